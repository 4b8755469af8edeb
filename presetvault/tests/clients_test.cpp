// The client wrappers against scripted peers: what each call sends, how replies are read, the
// defaults and texts of failures, and the connection refresh under concurrent calls.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <google/protobuf/empty.pb.h>

#include <thread>

#include "clients/boardhal_client.h"
#include "clients/btwarden_client.h"
#include "clients/labelsmith_client.h"
#include "clients/netkeeper_client.h"
#include "clients/notificator_client.h"
#include "clients/tuneplay_client.h"
#include "fakegrpc/fake_server.h"
#include "handler.pb.h"
#include "internal_proto_btwarden.pb.h"
#include "labelsmith.pb.h"
#include "netservices.pb.h"
#include "service.pb.h"
#include "support.h"
#include "technology.pb.h"
#include "tuneplay.pb.h"

namespace presetvault {
namespace {

namespace hal = ::serverProtoFiles;
using testing::CapturingLog;

// Each constant is a full gRPC path, "/package.Service/Method". The fake server scripts its
// replies and records its requests by this text, so it must match the called method exactly.
constexpr const char* kApplySection = "/serverProtoFiles.DspFunctions/ApplySectionOnDsp";
constexpr const char* kChannels = "/serverProtoFiles.DspFunctions/GetNumberOfChannels";
constexpr const char* kDeviceInfo = "/serverProtoFiles.DeviceFunctions/GetDeviceInfo";
constexpr const char* kWriteGroup = "/serverProtoFiles.DeviceFunctions/WriteGroupBySlot";
constexpr const char* kChannelMode = "/serverProtoFiles.DeviceFunctions/GetChannelMode";
constexpr const char* kSetChannelMode = "/serverProtoFiles.DeviceFunctions/SetChannelMode";
constexpr const char* kLastEditor = "/serverProtoFiles.DeviceFunctions/GetLastEditorFlag";
constexpr const char* kGetAes = "/serverProtoFiles.DeviceFunctions/GetAes";

// GenericResponse carries plain text, so a test can put a number, a boolean or something that
// reads as neither into the same reply.
hal::GenericResponse Result(const std::string& text) {
  hal::GenericResponse reply;
  reply.set_result(text);
  return reply;
}

// Only the length of Channels varies. The filter map is 8 by 8 and the other lists have 8 entries,
// so GroupOf(8) is well formed and GroupOf(7) is wrong in exactly one place.
confsections::SingleGroup GroupOf(std::size_t channels) {
  confsections::SingleGroup group;
  group.Channels.assign(channels, 1);
  group.Mute.assign(8, 0);
  group.Polarity.assign(8, 0);
  group.Filters.assign(8, std::vector<std::int32_t>(8, 2));
  group.FiltersParameters.assign(8, confsections::FilterBlock{.Freq = 100, .Boost = 1.5f, .Q = 0.7f});
  return group;
}

class BoardhalTest : public ::testing::Test {
 protected:
  // The order of these members matters: client_ is built from fake_'s address and capture_'s log,
  // so both must be constructed before it. Destruction runs in reverse, so the client goes while
  // its server and log still exist.
  fakegrpc::FakeServer fake_;
  CapturingLog capture_;
  BoardhalClient client_{fake_.Address(), capture_.log()};
};

TEST_F(BoardhalTest, AudioSectionRepliesMustReadAsTrue) {
  struct Case {
    std::string result;
    std::string error;  // "" for success
  };
  // "false" reads as a boolean without a parse error, so the message ends in "<nil>"; "yes" and ""
  // do not read at all, and the message ends in the parse error with the text quoted.
  const Case cases[] = {
      {"TRUE", ""},
      {"1", ""},
      {"false", "response from dspService call is not OK : <nil>"},
      {"yes", R"(response from dspService call is not OK : strconv.ParseBool: parsing "yes": invalid syntax)"},
      {"", R"(response from dspService call is not OK : strconv.ParseBool: parsing "": invalid syntax)"},
  };
  for (const Case& c : cases) {
    // One reply is queued for each call, so the n-th recorded request belongs to the n-th case.
    fake_.ReplyOnce(kApplySection, Result(c.result));
    auto written = client_.WriteAudioSection("MATRIX", "{}");
    if (c.error.empty()) {
      EXPECT_TRUE(written) << c.result;
    } else {
      ASSERT_FALSE(written) << c.result;
      EXPECT_EQ(written.error().Text(), c.error);
    }
  }
  const auto requests = fake_.Requests<hal::DoubleParameterRequest>(kApplySection);
  // One request per case shows that refused replies are not retried. The sizes must be equal
  // before requests[0] is read below.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].parameter1(), "MATRIX");
  EXPECT_EQ(requests[0].parameter2(), "{}");
}

TEST_F(BoardhalTest, NumbersThatDoNotReadFallBackWithTheError) {
  fake_.ReplyOnce(kChannels, Result("eight"));
  auto channels = client_.GetNumberOfChannels();
  // A reply that does not read still gives a usable value: the result holds the fallback 4 and the
  // error side by side, and a caller who must know the difference has to look at ok().
  EXPECT_EQ(channels.value, 4);
  ASSERT_FALSE(channels.ok());
  EXPECT_EQ(channels.error->Text(), R"(strconv.Atoi: parsing "eight": invalid syntax)");
  EXPECT_EQ(capture_.Count("Cannot cast number of channels eight into an integer, defaulting to 4 : "), 1);

  fake_.ReplyOnce(kChannels, Result("8"));
  EXPECT_EQ(client_.GetNumberOfChannels().value, 8);

  hal::DeviceInfoResponse info;
  info.set_model("x12");
  fake_.ReplyOnce(kDeviceInfo, info);
  // An unreadable model and a failed call both give -1, so the number alone does not tell which of
  // the two happened.
  EXPECT_EQ(client_.GetModelID().value, -1);
  info.set_model("12");
  fake_.ReplyOnce(kDeviceInfo, info);
  EXPECT_EQ(client_.GetModelID().value, 12);
  fake_.FailOnce(kDeviceInfo, grpc::StatusCode::UNAVAILABLE, "down");
  auto model = client_.GetModelID();
  EXPECT_EQ(model.value, -1);
  EXPECT_EQ(model.error->Text(), "rpc error: code = Unavailable desc = down");
  EXPECT_EQ(capture_.Count("Cannot obtain model ID : rpc error: code = Unavailable desc = down"), 1);
}

TEST_F(BoardhalTest, MalformedGroupsFailWithoutACall) {
  auto seven = client_.WriteGroup(2, GroupOf(7));
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error().Text(), "malformed group : invalid channels length 7");
  // The length in the message can mean either dimension: here row 3 has lost an entry and holds 7,
  // while further down a whole row is gone and 7 rows remain. Both give the same text.
  auto short_map = GroupOf(8);
  short_map.Filters[3].pop_back();
  EXPECT_EQ(client_.WriteGroup(2, short_map).error().Text(), "malformed group : invalid filter map length 7");
  auto few_maps = GroupOf(8);
  few_maps.Filters.pop_back();
  EXPECT_EQ(client_.WriteGroup(2, few_maps).error().Text(), "malformed group : invalid filter map length 7");
  // This count must come before the valid call below. Zero here shows that all three malformed
  // groups were refused before anything was sent.
  EXPECT_EQ(fake_.CallCount(kWriteGroup), 0);

  ASSERT_TRUE(client_.WriteGroup(2, GroupOf(8)));
  const auto sent = fake_.Requests<hal::GroupSlotRequest>(kWriteGroup);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].slot(), 2);
  EXPECT_EQ(sent[0].group().filters_size(), 8);
  EXPECT_EQ(sent[0].group().filters(0).filters_size(), 8);
  // Index 7 is the last filter block, so this also shows that the list of parameters arrived to
  // its end.
  EXPECT_FLOAT_EQ(sent[0].group().filtersparameters(7).boost(), 1.5f);
}

TEST_F(BoardhalTest, ChannelModes) {
  auto invalid = client_.SetPBTL(0, 3);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Text(), "channel mode 3 is not valid");
  // The mode is checked before the call, so an invalid one never gets to the peer.
  EXPECT_EQ(fake_.CallCount(kSetChannelMode), 0);
  ASSERT_TRUE(client_.SetPBTL(0, 2));
  const auto sent = fake_.Requests<hal::DoubleParameterRequest>(kSetChannelMode);
  ASSERT_EQ(sent.size(), 1u);
  // Channel and mode travel as decimal text, the channel first and counted from 0.
  EXPECT_EQ(sent[0].parameter1(), "0");
  EXPECT_EQ(sent[0].parameter2(), "2");

  // Channel 3 (from 0) fails, channel 5 does not read: 8 entries all the same, the last error.
  fake_.On<hal::SingleParameterRequest, hal::GenericResponse>(
      kChannelMode, [](const hal::SingleParameterRequest& request) -> fakegrpc::Answer<hal::GenericResponse> {
        // Requests count channels from 0 and the log lines count them from 1: parameter "3" shows
        // up below as channel 4, and parameter "5" as channel 6.
        if (request.parameter() == "3") return grpc::Status(grpc::StatusCode::UNKNOWN, "busy");
        if (request.parameter() == "5") return Result("two");
        return Result(request.parameter() == "1" ? "1" : "0");
      });
  auto modes = client_.GetChannelsPBTLState();
  // A channel that fails keeps its place with the value 0, so the index is still the channel
  // number. Entries 3 and 5 are such zeros and look just like a channel that answered "0".
  EXPECT_EQ(modes.value, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
  // Channel 3 fails first with "busy", but the error of channel 5 replaces it. The earlier failure
  // can be found only in the log.
  EXPECT_EQ(modes.error->Text(), R"(strconv.Atoi: parsing "two": invalid syntax)");
  EXPECT_EQ(capture_.Count("[WARNING] Cannot read PBTL state for channel 4 : "), 1);
  EXPECT_EQ(capture_.Count("[WARNING] Cannot parse PBTL state for channel 6 : "), 1);
}

TEST_F(BoardhalTest, EditorNamesAndTruthReplies) {
  struct Case {
    int flag;
    std::string name;
  };
  for (const Case& c : {Case{0, "SERPIO"}, Case{1, "TALMORA"}, Case{5, "5"}}) {
    hal::EditorFlag flag;
    // The cast lets the table hold plain numbers. Flags 0 and 1 come back as names, while 5 comes
    // back as its own digits.
    flag.set_lasteditor(static_cast<hal::EditorFlag::Editors>(c.flag));
    fake_.ReplyOnce(kLastEditor, flag);
    EXPECT_EQ(client_.GetLastEditor().value, c.name);
  }
  fake_.FailOnce(kLastEditor, grpc::StatusCode::UNAVAILABLE, "down");
  // A failed call gives the same name as flag 0, so the value alone does not show that the peer
  // was down.
  EXPECT_EQ(client_.GetLastEditor().value, "SERPIO");

  fake_.ReplyOnce(kGetAes, Result("1"));
  EXPECT_TRUE(client_.GetAES().value);
  // "on" is not among the texts that read as a boolean. The value falls back to false, and ok()
  // tells this false from one the peer really sent.
  fake_.ReplyOnce(kGetAes, Result("on"));
  auto aes = client_.GetAES();
  EXPECT_FALSE(aes.value);
  EXPECT_FALSE(aes.ok());
  EXPECT_EQ(capture_.Count(R"(Cannot parse response "on" into boolean : )"), 1);
}

TEST_F(BoardhalTest, FilterAndOutputConfigurationRequests) {
  // Slot is 6 while the call below passes 3, so the recorded request shows which of the two
  // numbers was used.
  confsections::FirFilter filter{.TapsNumber = 2, .Taps = {1.0f, 0.5f}, .Name = "Flat", .Slot = 6};
  ASSERT_TRUE(client_.SetFIR(3, filter));
  const auto fir = fake_.Requests<hal::FirMessage>("/serverProtoFiles.DspFunctions/ProgDataFir");
  ASSERT_EQ(fir.size(), 1u);
  EXPECT_EQ(fir[0].slot(), 3) << "the filter's own Slot is not sent";
  // Neither the call nor the fields set above ask for reversal; the client is expected to set this
  // flag itself.
  EXPECT_TRUE(fir[0].reverse());
  EXPECT_EQ(fir[0].taps_size(), 2);

  // The fields hold different values so that two of them swapped on the way into the message would
  // be noticed.
  confsections::OutputConfigurationStruct record{.GUID = "12", .MatchGUID = "13", .MatchQty = "2", .Multi = true,
                                                 .State = 3};
  ASSERT_TRUE(client_.WriteOutputConfiguration("CHL002", record));
  const auto out = fake_.Requests<hal::OutConfMessage>("/serverProtoFiles.DspFunctions/SetOutConfOnChannel");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].channel(), "CHL002");
  EXPECT_EQ(out[0].guid(), "12");
  EXPECT_EQ(out[0].matchguid(), "13");
  EXPECT_EQ(out[0].matchqty(), "2");
  EXPECT_TRUE(out[0].multi());
  EXPECT_EQ(out[0].state(), 3);
}

TEST(NetkeeperTest, TheFirstServiceOfTypeEthernet) {
  fakegrpc::FakeServer fake;
  CapturingLog capture;
  NetkeeperClient client(fake.Address(), capture.log());
  netkeeper::Services services;
  // The wifi entry comes first and there are two ethernet entries, so "e1" proves both the match
  // on the type and the choice of the first match.
  for (auto [type, id] : {std::pair{"wifi", "w1"}, {"ethernet", "e1"}, {"ethernet", "e2"}}) {
    auto* service = services.add_services();
    service->set_type(type);
    service->set_id(id);
  }
  // Reply, unlike ReplyOnce, has to serve more than one call here: the lookup by itself and the
  // lookup inside EnableEthernetDHCP.
  fake.Reply("/netkeeper.ServiceManager/ListServices", services);
  EXPECT_EQ(client.GetEthernetServiceID().value, "e1");
  ASSERT_TRUE(client.EnableEthernetDHCP());
  const auto config = fake.Requests<netkeeper::SetIPv4ConfigSettings>("/netkeeper.ServiceManager/SetIPv4Config");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].id(), "e1");
  EXPECT_EQ(config[0].method(), netkeeper::SetIPv4ConfigSettings::DHCP);

  netkeeper::Services capital;
  // The type is compared with regard to case, so "Ethernet" does not count as an ethernet service.
  // The failure also shows that the earlier "e1" is not remembered: the list is asked for again on
  // each DHCP call.
  capital.add_services()->set_type("Ethernet");
  fake.Reply("/netkeeper.ServiceManager/ListServices", capital);
  auto none = client.EnableEthernetDHCP();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "cannot find an ethernet interface");
  EXPECT_EQ(capture.Count("[ERROR] Cannot find an ethernet interface"), 1);

  ASSERT_TRUE(client.APPower(true, {.Name = "ap", .Pwd = "secret", .Prefix = "V-"}));
  ASSERT_TRUE(client.APPower(false, {}));
  ASSERT_TRUE(client.SetTechnology("wifi", false));
  EXPECT_EQ(fake.CallCount("/netkeeper.TechnologyManager/EnableAPMode"), 1);
  EXPECT_EQ(fake.CallCount("/netkeeper.TechnologyManager/DisableAPMode"), 1);
  EXPECT_EQ(fake.Requests<netkeeper::TechnologyName>("/netkeeper.TechnologyManager/Disable")[0].name(), "wifi");
  // The access point password passed to APPower above must not appear anywhere in the captured
  // log.
  EXPECT_EQ(capture.Count("secret"), 0);
}

TEST(SmallClientsTest, RequestsAndFailureTexts) {
  fakegrpc::FakeServer fake;
  CapturingLog capture;
  // One fake server can stand in for all three peers because their method paths differ.
  BtwardenClient bluetooth(fake.Address(), capture.log());
  TuneplayClient player(fake.Address(), capture.log());
  LabelsmithClient labels(fake.Address(), capture.log());

  btwarden::AdapterStatus status;
  status.set_alias("Amp");
  fake.Reply("/btwarden.BTWarden/GetAdapterStatus", status);
  EXPECT_EQ(bluetooth.GetAlias().value, "Amp");
  fake.FailOnce("/btwarden.BTWarden/SetAlias", grpc::StatusCode::UNKNOWN, "adapter gone");
  EXPECT_FALSE(bluetooth.SetAlias("New"));
  EXPECT_EQ(capture.Count("Cannot set bluetooth alias New : rpc error: code = Unknown desc = adapter gone"), 1);
  ASSERT_TRUE(bluetooth.SetPassword("123456"));
  EXPECT_EQ(fake.Requests<btwarden::StringMsg>("/btwarden.BTWarden/SetPassword")[0].value(), "123456");

  fake.FailOnce("/tuneplayproto.TuneplayService/GetMode", grpc::StatusCode::UNAVAILABLE, "down");
  // When the mode cannot be read, the wrapper falls back to "USB" instead of an empty text.
  EXPECT_EQ(player.GetMode().value, "USB");
  fake.FailOnce("/tuneplayproto.TuneplayService/SetVolume", grpc::StatusCode::UNKNOWN, "no");
  EXPECT_FALSE(player.SetVolume(70));
  EXPECT_EQ(capture.Count("Cannot set player volume to 70 : "), 1);

  ASSERT_TRUE(labels.WriteLabel("OUTPUT", "out", 2, "Left"));
  const auto label = fake.Requests<labelsmithproto::WriteLabelRequest>("/labelsmithproto.LabelsmithService/WriteLabel");
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0].inorout(), "out");
  EXPECT_EQ(label[0].channel(), 2);
  EXPECT_EQ(label[0].newname(), "Left");
}

TEST(NotificatorTest, EventsAndProgress) {
  fakegrpc::FakeServer fake;
  CapturingLog capture;
  NotificatorClient client(fake.Address(), "/usr/bin/presetvault", capture.log());
  // Both notifications go to the same method, so they are told apart by order: sent[0] is the
  // event and sent[1] the progress.
  ASSERT_TRUE(client.NotifyPresetEvent("Error", "12", EventPriority::kHigh));
  ASSERT_TRUE(client.NotifyLoadingProgress(5, 2, "MATRIX \"b\""));
  const auto sent = fake.Requests<protofiles::Notification>("/protofiles.NotificationService/BroadcastNotification");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].messagetype(), "DevicePreset");
  EXPECT_EQ(sent[0].path(), "Error");
  EXPECT_EQ(sent[0].valuetype(), "String");
  EXPECT_EQ(sent[0].value(), "12");
  EXPECT_EQ(sent[0].subsystem(), "PRESETVAULT");
  EXPECT_EQ(sent[0].priority(), protofiles::Notification::HIGH);
  EXPECT_EQ(sent[1].messagetype(), "TaskProgress");
  EXPECT_EQ(sent[1].path(), "DevicePresetLoading");
  EXPECT_EQ(sent[1].valuetype(), "Object");
  // The value is JSON kept as text and compared byte for byte, so the order of the keys and the
  // missing spaces count. The quotes in the section name must be escaped, or the text would no
  // longer be valid JSON.
  EXPECT_EQ(sent[1].value(), R"({"jobs":5,"completed":2,"current":"MATRIX \"b\""})");
  // Progress is sent under the program path given to the constructor, while the preset event above
  // uses a fixed subsystem name.
  EXPECT_EQ(sent[1].subsystem(), "/usr/bin/presetvault");
  EXPECT_EQ(sent[1].priority(), protofiles::Notification::MID);
}

// The peer is down when the calls start and comes up on the same address while they run: every
// call after it is up succeeds, whatever task it runs on, and the refresh line is logged.
TEST(RefreshTest, ConcurrentCallsReachAPeerThatCameUp) {
  // The port is chosen before any server exists, because the client has to be built with an
  // address where nobody listens yet.
  const int port = testing::FreePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  CapturingLog capture;
  TuneplayClient player(address, capture.log());
  // This failed call leaves the client with a connection that is not ready, which is the state the
  // calls below must recover from.
  EXPECT_FALSE(player.SetVolume(1)) << "nobody listens yet";

  fakegrpc::FakeServer fake(address);
  std::atomic<int> failed{0};
  {
    // A jthread joins when it is destroyed, so the end of this block waits for all six tasks.
    // Reading the counters before that would race with calls still running.
    std::vector<std::jthread> tasks;
    for (int task = 0; task < 6; ++task) {
      tasks.emplace_back([&] {
        for (int i = 0; i < 20; ++i) failed += player.SetVolume(i).has_value() ? 0 : 1;
      });
    }
  }
  EXPECT_EQ(failed.load(), 0);
  // 6 tasks with 20 calls each make 120. The call made before the server existed is not among
  // them, and no call arrived twice.
  EXPECT_EQ(fake.CallCount("/tuneplayproto.TuneplayService/SetVolume"), 120);
  // How many tasks find the connection not ready depends on timing, so only a lower bound can be
  // checked.
  EXPECT_GE(capture.Count("[INFO] Connection to " + address + " service not ready, refreshing ..."), 1);
}

// A peer that restarts is reached at once by the next call, not after gRPC's reconnection delay.
TEST(RefreshTest, APeerThatRestartedIsReachedAtOnce) {
  const int port = testing::FreePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  CapturingLog capture;
  BtwardenClient bluetooth(address, capture.log());
  {
    // The first server lives only inside this block. When it ends, the client is left with a
    // connection that had worked and is now dead.
    fakegrpc::FakeServer first(address);
    ASSERT_TRUE(bluetooth.SetPowerOnBoot(true));
  }
  // With nobody listening this call must fail. It comes between the two servers on purpose: after
  // a failed attempt gRPC waits before it connects again, and the next call must not be held up by
  // that wait.
  EXPECT_FALSE(bluetooth.SetPowerOnBoot(true));
  fakegrpc::FakeServer second(address);
  EXPECT_TRUE(bluetooth.SetPowerOnBoot(false));
  // The refresh line is logged as a warning by this client and as info by the player client in the
  // test above, so the level belongs to the expected text.
  EXPECT_GE(capture.Count("[WARNING] Connection to " + address + " service not ready, refreshing ..."), 1);
}

}  // namespace
}  // namespace presetvault
