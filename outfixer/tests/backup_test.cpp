// A backup written by the built preset service, mended by the built outfixer, then restored: the
// retired loudspeaker preset is gone from that channel and nothing else of the backup changed.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "basekit/files.h"
#include "device-preset-service.grpc.pb.h"
#include "fakegrpc/fake_server.h"
#include "jsontext/reader.h"
#include "presetdoc/document.h"
#include "progtest/port.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"
#include "service.grpc.pb.h"
#include "simhal/simhal.h"
#include "standins/tuneplay.h"

namespace outfixer {
namespace {

using namespace std::chrono_literals;
namespace pb = ::devicepresetserviceproto;

class BackupMend : public ::testing::Test {
 protected:
  BackupMend() {
    auto hal = simhal::SimHal::Start({});
    EXPECT_TRUE(hal) << hal.error().Text();
    hal_ = std::move(*hal);
    folder_.Put("conf/device-presets.json", "{}");
    folder_.Put("conf/dsp.json", R"({"onboard-file-name": "SIMAMP-4"})");
    folder_.Put("conf/amplifier.json", R"({"serial": "SN123"})");
    folder_.Put("conf/groups.json", "[]");
    // CHL001 names a retired preset and, apart from "disabled", starts with values that differ
    // from the reset ones, so a field left unmended shows. Its quantities, balancing and state
    // must survive. CHL002 names no retired preset and must come through unchanged.
    folder_.Put("conf/output-configuration.json",
                R"({"CHL001": {"preset": "TL7RD_HF_Natural", "guid": "77", "match": "TL7RD_LF_Natural",
                               "match-guid": "78", "match-qty": "1", "qty": "2", "speaker-impedance": "8",
                               "balancing": "true", "multi": true, "disabled": false, "state": 1},
                    "CHL002": {"preset": "NONE", "guid": "0", "match-guid": "0", "qty": "1", "state": 0}})");
    folder_.Put("conf/wifi.json", R"({"ap-name": "Amp", "ap-pwd": "secret-pass"})");
    folder_.Put("conf/ethernet.json", R"({"method": "dhcp"})");
    folder_.Put("conf/bluetooth.json", R"({"alias": "Amp"})");
    // Putting an empty file there makes the folder exist before the service is told to write its
    // backup into it.
    folder_.Put("backup/.keep", "");
  }

  std::map<std::string, std::string> Environment() const {
    return {
        {"DSP_GRPC_SERVER_URL", hal_->Address()},         {"NETKEEPER_GRPC_SERVER_URL", network_.Address()},
        {"BLUETOOTH_GRPC_SERVER_URL", bluetooth_.Address()}, {"TUNEPLAY_GRPC_SERVER_URL", player_.Address()},
        {"LABELSMITH_GRPC_SERVER_URL", labels_.Address()},  {"NOTIFICATION_GRPC_SERVER_URL", hub_.Address()},
    };
  }

  // These members outlive the service process, since the test holds that as a local, which is
  // destroyed before the fixture.
  progtest::TempFolder folder_{"outfixer-backup"};
  std::unique_ptr<simhal::SimHal> hal_;
  fakegrpc::FakeServer network_;
  fakegrpc::FakeServer bluetooth_;
  standins::Tuneplay player_;
  fakegrpc::FakeServer labels_;
  fakegrpc::FakeServer hub_;
};

TEST_F(BackupMend, TheMendedBackupRestoresWithoutTheRetiredPreset) {
  // The port is chosen here because the service takes it on its command line and the client needs
  // the same one.
  const int port = progtest::FreePort();
  progtest::Program vault(PRESETVAULT_BINARY,
                          {"-http", std::to_string(port), "-conf", folder_.PathOf("conf/device-presets.json"), "-presets",
                           folder_.PathOf("presets"), "-backup", folder_.PathOf("backup"), "-verbose"},
                          progtest::Files(folder_.PathOf("vault")), Environment());
  ASSERT_TRUE(vault.Started()) << vault.StartError();
  auto channel = grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials());
  // Started says only that the process runs; the server inside may need longer before it accepts a
  // connection.
  ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + 20s)) << vault.Err();
  auto vault_stub = pb::DevicePresetService::NewStub(channel);
  {
    // A ClientContext serves a single call, hence a new one in its own block for each rpc.
    grpc::ClientContext context;
    pb::Boolean done;
    const grpc::Status status = vault_stub->Backup(&context, pb::EmptyMessage(), &done);
    ASSERT_TRUE(status.ok()) << status.error_message() << vault.Err();
  }
  const std::string path = folder_.PathOf("backup/backup-preset.json");
  const std::string before = basekit::ReadFile(path).value_or("");
  // Without this the test could pass on a backup that never held the retired preset.
  ASSERT_NE(before.find("TL7RD_HF_Natural"), std::string::npos) << before;

  progtest::Program fixer(OUTFIXER_BINARY, {"-p", path}, progtest::Files(folder_.PathOf("fixer")));
  // Waiting for the exit also ensures that the file is completely written before it is read again
  // below.
  ASSERT_EQ(fixer.Wait(20s), 0) << fixer.Out() << fixer.Err();

  // The same document with that channel reset: written by the same writer, which gives the service's
  // own text back unchanged.
  presetdoc::DevicePreset expected;
  ASSERT_TRUE(jsontext::Unmarshal(before, expected));
  // Rules out differences of spelling or field order, so that a mismatch in the later comparison
  // can come only from the mend.
  ASSERT_EQ(presetdoc::Marshal(expected).value_or(""), before);
  confsections::OutputConfigurationStruct& chl001 = expected.OutputConfiguration->at("CHL001");
  // Six fields are set by hand, not through the tool's code. The tool also sets Disabled to false,
  // which it already is in this channel.
  chl001.GUID = "0";
  chl001.Match = "NONE";
  chl001.MatchGUID = "0";
  chl001.Preset = "NONE";
  chl001.SpeakerImpedance = "0";
  chl001.Multi = false;
  // The two fallbacks differ on purpose: if both the read and the marshalling failed, "" and "?"
  // would still not compare equal.
  EXPECT_EQ(basekit::ReadFile(path).value_or(""), presetdoc::Marshal(expected).value_or("?"));

  {
    grpc::ClientContext context;
    pb::Boolean done;
    const grpc::Status status = vault_stub->Restore(&context, pb::EmptyMessage(), &done);
    ASSERT_TRUE(status.ok()) << status.error_message() << vault.Err();
  }
  // Asks simhal directly, so the check covers what the service really sent to the hardware daemon
  // on restore.
  auto hal_stub = serverProtoFiles::DspFunctions::NewStub(
      grpc::CreateChannel(hal_->Address(), grpc::InsecureChannelCredentials()));
  grpc::ClientContext context;
  serverProtoFiles::OutConf outputs;
  ASSERT_TRUE(hal_stub->GetOutputConfiguration(&context, serverProtoFiles::EmptyRequest(), &outputs).ok());
  // Stops the test here if channels are missing, as conf(0) must not be read from an empty list.
  ASSERT_GE(outputs.conf_size(), 2);
  EXPECT_EQ(outputs.conf(0).channel(), "CHL001");
  EXPECT_EQ(outputs.conf(0).preset(), "NONE");
  EXPECT_EQ(outputs.conf(0).guid(), "0");
  EXPECT_EQ(outputs.conf(0).qty(), "2");  // kept
  EXPECT_FALSE(basekit::Exists(path));   // a restored backup is gone
}

}  // namespace
}  // namespace outfixer
