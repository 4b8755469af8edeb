#include "src/run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/communicator.h"
#include "boardbus/dsp/scheme.h"
#include "boardbus/dsploader.h"
#include "boardbus/micro.h"
#include "src/echo_prog.h"
#include "src/fir_programmer.h"
#include "src/force_copy.h"
#include "src/gain_correction.h"
#include "src/releases.h"
#include "src/state_sections.h"

namespace fwprime {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr std::uint8_t kMicro = 0x80;
constexpr std::uint8_t kDsp = 0x88;
constexpr std::uint8_t kGetModel = 0x9A;
constexpr std::uint8_t kReset = 0x9D;
constexpr std::uint8_t kSetAutosendInterval = 0xA5;

double SecondsSince(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }

std::string Folder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// A code the microcontroller keeps in one byte; a larger one would be stored as another code.
basekit::Result<std::uint8_t> OneByteCode(std::int64_t code) {
  if (code < 0 || code > 255) return basekit::Fail(basekit::Format("model code %d out of range 0-255", code));
  return static_cast<std::uint8_t>(code);
}

class Initialisation {
 public:
  Initialisation(const Options& options, Logs& logs, const Paths& paths)
      : o_(options), logs_(logs), log_(logs.leveled), plain_(logs.plain), paths_(paths) {}

  int Run() {
    const auto start = Steady::now();
    models_ = LoadModels();
    const std::string cfg = o_.cfg.empty() ? DetectModel() : o_.cfg;
    const ConfigMetadataStruct config = LoadConfig(cfg);
    if (auto programmed = ProgramMicro(o_.microVersion, o_.microFolder, o_.port, o_.doublecheck, config, logs_, paths_);
        !programmed) {
      plain_.Fatal("Cannot program micro : %+v", programmed.error());
    }
    const DSPFirmwareVersion release = ChooseDsp(config);
    OpenMain();
    LoadDsp(release);
    std::this_thread::sleep_for(2s);  // the DSP starts its program before it takes FIR data
    log_.Info("writing FLAT FIR filters");
    FirProgrammer(comm_, log_);
    const std::uint8_t model_code = WriteIdentity(config);
    const dsp::Structure scheme = ReadScheme(release);
    if (o_.skiprback) {
      log_.Debug("skipping readback programming");
    } else {
      log_.Info("writing autosend tables ...");
      EchoFunc(comm_, scheme, config, log_);
    }
    WriteSettings(config);
    Restart();
    CorrectGains(release, model_code);
    if (o_.writeConfig) WriteSections();
    CopyScheme(release);
    log_.Info("firmware programming ended in %f seconds", SecondsSince(start));
    (void)comm_.Close();
    return 0;
  }

 private:
  ModelMetadataStruct LoadModels() {
    log_.Debug("loading amplifier model & info from file %s ...", o_.mod);
    auto models = LoadModelJson(o_.mod, log_);
    if (!models) plain_.Fatal("[ERROR] error loading amplifier model & info from file %s : %v", o_.mod, models.error());
    return *models;
  }

  // The model whose code the microcontroller holds; its name in lower case names the configuration.
  std::string DetectModel() {
    auto comm = wirebus::NewCommunicator(o_.port, kReplyTimeoutMs, kBaud, log_);
    if (!comm) log_.Fatal("[ERROR] cannot open Wirebus connection to read current model");
    const wirebus::Reply reply = comm->conn().Send(kGetModel, kMicro, {});
    if (!reply.ok()) log_.Fatal("[ERROR] cannot read current model byte from micro");
    const auto found = std::find_if(models_.ModelCodes.begin(), models_.ModelCodes.end(), [&](const ModelCode& code) {
      return !reply.data.empty() && code.Value == reply.data[0];
    });
    if (found == models_.ModelCodes.end()) plain_.Fatal("[ERROR] cannot find current model byte in models .json");
    log_.Info("automatically detect model %s", found->Model);
    (void)comm->Close();
    return basekit::ToLower(found->Model);
  }

  ConfigMetadataStruct LoadConfig(const std::string& cfg) {
    const std::vector<std::string> names = listMachineConfFiles(o_.modPath);
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return name.find(cfg) != std::string::npos; })) {
      plain_.Fatal("[ERROR] cannot find model '%s.json' configuration file in %s", cfg, o_.modPath);
    }
    const std::string path = (std::filesystem::path(o_.modPath) / (basekit::ToLower(cfg) + ".json")).string();
    auto config = LoadMachineConfigJson(path, log_);
    if (!config) plain_.Fatal("[ERROR] error loading model configurations from file %s : %v", path, config.error());
    return *config;
  }

  DSPFirmwareVersion ChooseDsp(const ConfigMetadataStruct& config) {
    log_.Debug("starting writing dsp program ...");
    basekit::Result<DSPFirmwareVersion> release;
    if (!o_.dspVersion.empty()) {
      log_.Debug("searching for dsp fw version : %s", o_.dspVersion);
      release = GetSpecificDSPFirmwareRelease(o_.dspFolder, o_.dspVersion, config, plain_);
    } else {
      log_.Debug("searching for latest dsp fw version");
      release = GetLatestDSPFirmwareRelease(o_.dspFolder, config, plain_);
    }
    if (!release) plain_.Fatal("[ERROR] cannot find a valid dsp firmware package : %+v", release.error());
    return *release;
  }

  void OpenMain() {
    auto comm = wirebus::NewCommunicator(o_.port, kReplyTimeoutMs, kBaud, log_);
    if (!comm) log_.Fatal("cannot open serial connection: %s", comm.error());
    comm_ = std::move(*comm);
  }

  // The release's own files, wherever below -dspFolder it was found.
  void LoadDsp(const DSPFirmwareVersion& release) {
    log_.Info("using dsp: %s", release.BootFile);
    if (auto loaded = dsploader::ProgLoader(Folder(release.BootFile), BootBaseName(release), 128, comm_, log_); !loaded) {
      plain_.Fatal("[ERROR] error writing program to dsp : %+v", loaded.error());
    }
    log_.Info("dsp program written correctly");
    log_.Info("writing dsp parameters ...");
    if (auto loaded = dsploader::ParamLoader(Folder(release.PrmFile), PrmBaseName(release), 64, comm_, log_); !loaded) {
      plain_.Fatal("[ERROR] error writing dsp parameters : %+v", loaded.error());
    }
    log_.Info("parameters written correctly");
  }

  // Model, serial number, modules and channel count are essential; the threshold is not.
  std::uint8_t WriteIdentity(const ConfigMetadataStruct& config) {
    log_.Info("writing model : %s", config.Model);
    const std::int64_t model = GetModelValue(models_, config.Model);
    if (model == -1) plain_.Fatal("[ERROR] error : model code %s not found ", config.Model);
    auto model_code = OneByteCode(model);
    if (!model_code) plain_.Fatal("[ERROR] error writing model : %v", model_code.error());
    if (const wirebus::Reply set = comm_.MicroCmdSetModel(wirebus::Bytes{*model_code}); !set.ok()) {
      plain_.Fatal("[ERROR] error writing model : %v", *set.error);
    }

    if (!o_.sn.empty()) {
      log_.Info("writing serial-number : %s", o_.sn);
      const wirebus::Bytes serial(o_.sn.begin(), o_.sn.end());
      if (const wirebus::Reply set = comm_.MicroCmdSetSerialNumber(serial); !set.ok()) {
        plain_.Fatal("[ERROR] error writing serial-number : %v", *set.error);
      }
    }

    log_.Debug("writing modules types: 1 = %s, 2 = %s", config.Module1, config.Module2);
    std::uint8_t modules[2];
    const std::string* names[2] = {&config.Module1, &config.Module2};
    for (int i = 0; i < 2; ++i) {
      const std::int64_t code = GetAmpliValue(models_, *names[i]);
      auto byte = OneByteCode(code == -1 ? 255 : code);  // a module the list does not name is 255
      if (!byte) plain_.Fatal("[ERROR] error writing module type : %v", byte.error());
      modules[i] = *byte;
    }
    for (std::uint8_t i = 0; i < 2; ++i) {
      if (const wirebus::Reply set = comm_.MicroCmdSetModuleAmpli(wirebus::Bytes{i, modules[i]}); !set.ok()) {
        plain_.Fatal("[ERROR] error writing module type : %v", *set.error);
      }
    }

    const std::size_t channels = config.ChannelsIn.size();
    log_.Debug("writing channels number : %d", channels);
    if (const wirebus::Reply set = comm_.MicroCmdSetNChannel(wirebus::Bytes{static_cast<std::uint8_t>(channels)});
        !set.ok()) {
      plain_.Fatal("[ERROR] error writing channels number : %v", *set.error);
    }

    log_.Debug("writing temperature threshold : %d", config.TempThreshold);
    if (const wirebus::Reply set = comm_.MicroCmdSetTempTH(wirebus::Bytes{config.TempThreshold}); !set.ok()) {
      log_.Debug("[ERROR] error writing temperature threshold : %v", *set.error);
    }
    return *model_code;
  }

  dsp::Structure ReadScheme(const DSPFirmwareVersion& release) {
    auto text = basekit::ReadFile(release.JsonFile);
    if (!text) plain_.Fatal("[ERROR] error reading file %s : %v", release.JsonFile, text.error());
    dsp::Structure scheme;
    if (auto decoded = dsp::DecodeDspStruct(*text, scheme, {}, log_); !decoded) {
      plain_.Fatal("[ERROR] error decoding %s : %v", release.JsonFile, decoded.error());
    }
    return scheme;
  }

  void WriteSettings(const ConfigMetadataStruct& config) {
    log_.Debug("setting autosend interval to %d ms ", config.AutosendTimer);
    const wirebus::Bytes interval = {static_cast<std::uint8_t>(config.AutosendTimer >> 8),
                                     static_cast<std::uint8_t>(config.AutosendTimer)};
    if (const wirebus::Reply set = comm_.conn().Send(kSetAutosendInterval, kDsp, interval); !set.ok()) {
      plain_.Fatal("[ERROR] error setting autosend interval to %d ms : %v", config.AutosendTimer, *set.error);
    }

    for (std::size_t j = 0; j < config.Channelsout.size(); ++j) {
      const std::uint8_t db = config.Channelsout[j].Attenuation;
      log_.Debug("setting channel %d attenuation at %d dB", j, db);
      if (const wirebus::Reply set = comm_.MicroCmdSetAttenuation(wirebus::Bytes{static_cast<std::uint8_t>(j), db});
          !set.ok()) {
        plain_.Fatal("[ERROR] error setting channel %d attenuation at %d dB : %v", j, db, *set.error);
      }
    }

    if (GetModelBoard(models_, config.Model).empty()) plain_.Fatal("[ERROR] error : board type not found");

    if (config.HasAes) {
      log_.Info("programming AES relè : %s", config.Model);
      if (const wirebus::Reply set = comm_.MicroCmdSetAES(wirebus::Bytes{0}); !set.ok()) {
        log_.Debug("[ERROR] error programming AES relè : %v", *set.error);
      }
    }

    if (!o_.sn.empty()) {
      log_.Debug("sending power on command ( for first board init ) ");
      // MAIN_WRONG_STATUS, already on, is what was asked for: the controller takes it as success.
      if (auto on = micro::Controller(comm_, log_).Power(1); !on) {
        log_.Debug("error sending power on command : %v", on.error());
      }
    }
  }

  void Restart() {
    log_.Info("restarting firmware ( timeout %d seconds )...", o_.timeout);
    if (const wirebus::Reply sent = comm_.conn().Send(kReset, kMicro, {}); !sent.ok()) {
      log_.Debug("[ERROR] error sending reset command : %v", *sent.error);
    }
    const auto since = Steady::now();
    if (auto ready = comm_.GetMachReady(o_.timeout); !ready) {
      plain_.Fatal("[ERROR] firmware restart error : %+v", ready.error());
    }
    log_.Info("firmware restarted in %f seconds", SecondsSince(since));
  }

  void CorrectGains(const DSPFirmwareVersion& release, std::uint8_t model_code) {
    log_.Debug("checking adc type...");
    const AdcType adc = GetADCType(comm_, log_);
    if (adc.error) {
      log_.Debug("cannot identify ADC : %+v", *adc.error);
      log_.Debug("gaincorrection will not be attenuated");
      return;
    }
    log_.Debug("adc type : %s", adc.name);
    basekit::RealClock clock;
    if (auto set = SetGainCorrection(comm_, release.JsonFile, adc.name, static_cast<float>(o_.attenuation), model_code,
                                     log_, clock);
        !set) {
      log_.Info("error setting gain correction : %+v", set.error());
    }
  }

  void WriteSections() {
    basekit::RealClock clock;
    micro::Controller controller(comm_, log_);
    const micro::DeviceInfo info = controller.GetDeviceInfo();
    MicroConfigurationSection micro = NewMicroConfigurationSection(clock);
    RecordMicroVersion(micro, info.FirmwareVersion);
    DSPConfigurationSection dsp = NewDSPConfigurationSection(clock);
    RecordDSPProject(dsp, info.Project.SigmaStudioProjectRev, info.Project.SigmaStudioProjectName, info.Param.ParamRev);

    const std::string micro_path = paths_.configurations + "/micro.json";
    log_.Debug("writing micro configuration into %s", micro_path);
    if (auto written = WriteInto(micro_path, micro); !written) {
      log_.Debug("[ERROR] cannot write firmware version into %s : %v", micro_path, written.error());
    }
    const std::string dsp_path = paths_.configurations + "/dsp.json";
    log_.Debug("writing DSP configuration into %s", dsp_path);
    if (auto written = WriteInto(dsp_path, dsp); !written) {
      log_.Debug("[ERROR] cannot write DSP firmware version into %s : %v", dsp_path, written.error());
    }
  }

  void CopyScheme(const DSPFirmwareVersion& release) {
    if (o_.s.empty()) return;
    log_.Debug("now creating dspService scheme copy of %s", JsonBaseName(release));
    if (auto copied = ForceCopyFile(release.JsonFile, o_.s); !copied) {
      log_.Debug("[ERROR] error creating dsp scheme copy of %s : %+v", release.JsonFile, copied.error());
    }
  }

  const Options& o_;
  Logs& logs_;
  basekit::Logger& log_;
  basekit::Logger& plain_;
  const Paths& paths_;
  ModelMetadataStruct models_;
  wirebus::Communicator comm_;
};

// The configuration of -onlyMicro: only the firmware type is known.
ConfigMetadataStruct OnlyMicroConfig() {
  ConfigMetadataStruct config;
  config.MicroFW = "tarsin.bin";
  return config;
}

}  // namespace

std::vector<std::string> listMachineConfFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) return {};
  std::sort(names.begin(), names.end());
  return names;
}

int Run(const CommandLine& line, Logs& logs, const Paths& paths) {
  const Options& o = line.options;
  if (o.version) {
    std::cout << kVersion << "\n";
    return 0;
  }
  if (o.onlyMicro) {
    if (auto programmed = ProgramMicro(o.microVersion, o.microFolder, o.port, o.doublecheck, OnlyMicroConfig(), logs, paths);
        !programmed) {
      logs.plain.Fatal("Cannot program micro : %+v", programmed.error());
    }
    return 0;
  }
  logs.leveled.SetLevel(o.verbose ? basekit::LogLevel::kDebug : basekit::LogLevel::kInfo);
  if (o.mod.empty()) {
    std::cerr << line.usage;
    return 0;
  }
  return Initialisation(o, logs, paths).Run();
}

}  // namespace fwprime
