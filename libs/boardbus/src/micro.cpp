#include "boardbus/micro.h"

#include "basekit/text.h"
#include "boardbus/errors.h"

namespace micro {
namespace {

constexpr std::size_t kProjectHeaderSize = 40;
constexpr std::size_t kParamHeaderSize = 36;
constexpr std::size_t kNameSize = 32;
constexpr std::size_t kFlagCount = 64;
constexpr std::size_t kImpedances = 8;
constexpr std::uint8_t kWrongStatus = 0x04;

basekit::Result<void> Done(const wirebus::Reply& reply) {
  if (reply.ok()) return {};
  return std::unexpected(*reply.error);
}

// The first data byte; a failure keeps its code byte as the value.
Reading FirstByte(const wirebus::Reply& reply) {
  if (!reply.ok()) return {reply.data.empty() ? 0 : reply.data[0], reply.error};
  if (reply.data.empty()) return {0, basekit::Error("error : received empty response from micro")};
  return {reply.data[0], std::nullopt};
}

// A code point below 256 as UTF-8.
void AppendCodePoint(std::string& text, std::uint8_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string TrimmedName(std::span<const std::uint8_t> bytes) {
  return std::string(basekit::Trim(std::string(bytes.begin(), bytes.end())));
}

}  // namespace

basekit::Fields FormatFields(const ProjectHeader& h) {
  return {{"SigmaStudioProjectName", h.SigmaStudioProjectName},
          {"SigmaStudioProjectRev", h.SigmaStudioProjectRev},
          {"SampleRate", h.SampleRate}};
}

basekit::Fields FormatFields(const ParamHeader& h) { return {{"ParamFileName", h.ParamFileName}, {"ParamRev", h.ParamRev}}; }

basekit::Fields FormatFields(const DeviceInfo& i) {
  return {{"Model", i.Model}, {"SerialNumber", i.SerialNumber}, {"FirmwareVersion", i.FirmwareVersion},
          {"ProjectHeader", i.Project}, {"ParamHeader", i.Param}};
}

std::string convertVersion(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) text += (i == 0 ? "" : ".") + std::to_string(bytes[i]);
  return text;
}

std::string convertSliceToStringLiteral(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) text += std::to_string(byte);
  return text;
}

DeviceInfo Controller::GetDeviceInfo() {
  DeviceInfo info;
  const wirebus::Reply version = comm_.MicroCmdVersion();
  if (version.ok()) {
    info.FirmwareVersion = version.data.empty() ? "" : convertVersion(std::span(version.data).subspan(1));
  } else {
    log_.Error("error getting micro firmware version: %+v", *version.error);
    info.FirmwareVersion = version.error->Text();
  }

  const wirebus::Reply project = comm_.DspCmdGetProjHeader();
  if (!project.ok()) {
    log_.Error("error getting project header : %+v", *project.error);
    info.Project = {project.error->Text(), project.error->Text(), project.error->Text()};
  } else if (project.data.size() != kProjectHeaderSize) {
    info.Project = {"unknown error", "unknown error", "unknown error"};
  } else {
    const std::span<const std::uint8_t> data(project.data);
    info.Project = {TrimmedName(data.first(kNameSize)), convertVersion(data.subspan(33, 3)),
                    convertSliceToStringLiteral(data.subspan(36, 4))};
  }

  const wirebus::Reply param = comm_.DspCmdGetParamHeader();
  if (!param.ok()) {
    log_.Error("error getting param header : %+v", *param.error);
    info.Param = {param.error->Text(), param.error->Text()};
  } else if (param.data.size() != kParamHeaderSize) {
    info.Param = {"unknown error", "unknown error"};
  } else {
    const std::span<const std::uint8_t> data(param.data);
    info.Param = {TrimmedName(data.first(kNameSize)), convertVersion(data.subspan(33, 3))};
  }

  const Reading model = FirstByte(comm_.MicroCmdGetModel());
  if (!model.ok()) log_.Error("error getting model :%+v", *model.error);
  info.Model = std::to_string(model.value);

  const wirebus::Reply serial = comm_.MicroCmdGetSerialNumber();
  if (serial.ok()) {
    // One character per byte, the byte being its code point.
    for (std::uint8_t byte : serial.data) AppendCodePoint(info.SerialNumber, byte);
  } else {
    log_.Error("error getting serial number : %+v", *serial.error);
    info.SerialNumber = serial.error->Text();
  }
  return info;
}

basekit::Result<void> Controller::Reset() {
  if (auto sent = Done(comm_.MicroCmdReset()); !sent) return sent;
  auto ready = comm_.GetMachReady(restart_seconds_);
  if (!ready) return std::unexpected(ready.error());
  return {};
}

basekit::Result<void> Controller::Power(std::uint8_t on) {
  const wirebus::Reply reply = comm_.MicroCmdPower(Bytes{on});
  if (!reply.ok() && reply.data == Bytes{kWrongStatus}) return {};
  return Done(reply);
}

wirebus::Reply Controller::GetPower() { return comm_.MicroCmdGetPower(); }

Reading Controller::GetChannelTemperature(std::uint8_t module, std::uint8_t channel) {
  Reading reading = FirstByte(comm_.MicroCmdGetTemp(Bytes{module, channel}));
  if (reading.ok() && reading.value == 0) reading.value = 90;
  return reading;
}

Reading Controller::GetChannelProtection(std::uint8_t module, std::uint8_t channel) {
  return FirstByte(comm_.MicroCmdGetProtect(Bytes{module, channel}));
}

Reading Controller::GetChannelMode(std::uint8_t channel) { return FirstByte(comm_.MicroCmdGetChMode(Bytes{channel})); }

basekit::Result<void> Controller::SetChannelMode(std::uint8_t channel, std::uint8_t mode) {
  return Done(comm_.MicroCmdSetChMode(Bytes{channel, mode}));
}

basekit::Result<void> Controller::SetTemperatureThreshold(int threshold) {
  return Done(comm_.MicroCmdSetTempTH(Bytes{static_cast<std::uint8_t>(threshold & 0xFF)}));
}

Reading Controller::GetTemperatureThreshold() { return FirstByte(comm_.MicroCmdGetTempTH()); }

basekit::Result<void> Controller::SetModel(std::span<const std::uint8_t> code) { return Done(comm_.MicroCmdSetModel(code)); }

basekit::Result<void> Controller::SetAttenuation(std::uint8_t channel, std::uint8_t db) {
  return Done(comm_.MicroCmdSetAttenuation(Bytes{channel, db}));
}

Reading Controller::GetAttenuation(std::uint8_t channel) { return FirstByte(comm_.MicroCmdGetAttenuation(channel)); }

wirebus::Reply Controller::GetADCChannel(std::uint8_t channel) { return comm_.MicroCmdGetAdcCh(Bytes{channel}); }

basekit::Result<void> Controller::EraseEeprom() { return Done(comm_.MicroCmdEraseEeprom()); }

basekit::Result<void> Controller::SetAES(std::uint8_t value) { return Done(comm_.MicroCmdSetAES(Bytes{value})); }

basekit::Result<void> Controller::SetSerialNumber(std::span<const std::uint8_t> serial) {
  return Done(comm_.MicroCmdSetSerialNumber(serial));
}

basekit::Result<void> Controller::SetLedStatus(std::uint8_t value) { return Done(comm_.MicroCmdSetLedStatus(Bytes{value})); }

Reading Controller::GetLedStatus() { return FirstByte(comm_.MicroCmdGetLedStatus()); }

Reading Controller::GetAes() { return FirstByte(comm_.MicroCmdGetAes()); }

wirebus::Subscription<Bytes> Controller::GetResetButtonEventsInSecs() { return comm_.GetResetButtonEventsInSecs(); }

basekit::Result<void> Controller::SetFrontalButtonLEDStatus(int a, int b, int c, int d, int e) {
  const Bytes leds = {static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>(b & 0xFF),
                      static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(d & 0xFF),
                      static_cast<std::uint8_t>(e & 0xFF)};
  return Done(comm_.MicroCmdSetLEDButton(leds));
}

basekit::Result<void> Controller::SendOSReady(std::uint8_t value) { return Done(comm_.MicroCmdOSReady(Bytes{value})); }

basekit::Result<Controller::Flags> Controller::GetConfig() {
  const wirebus::Reply reply = comm_.MicroCmdGetConfig();
  if (!reply.ok()) return std::unexpected(*reply.error);
  const Bytes flags = wirebus::GetBits(reply.data, true);
  if (flags.size() != kFlagCount) {
    return basekit::Fail(basekit::Format("wrong response data size, length=%d, expected=%d", flags.size(), kFlagCount));
  }
  return Flags{Bytes(flags.begin() + 32, flags.end()), Bytes(flags.begin(), flags.begin() + 32)};
}

basekit::Result<std::uint8_t> Controller::GetBoardRevision() {
  const Reading revision = FirstByte(comm_.MicroCmdGetBoardRevision());
  if (!revision.ok()) return std::unexpected(*revision.error);
  return static_cast<std::uint8_t>(revision.value);
}

wirebus::Subscription<Bytes> Controller::GetAutosendGpioState() { return comm_.GetAutoreadPinState(); }

basekit::Result<std::vector<std::uint64_t>> Controller::GetImpedances() {
  const wirebus::Reply reply = comm_.MicroCmdSendVi();
  if (!reply.ok()) return std::unexpected(*reply.error);
  if (reply.data.size() < kImpedances * 4) {
    return basekit::Fail(basekit::Format("error : invalid impedance data %+v", reply.data));
  }
  std::vector<std::uint64_t> impedances;
  for (std::size_t i = 0; i < kImpedances; ++i) {
    const std::uint8_t* at = reply.data.data() + 4 * i;
    impedances.push_back(static_cast<std::uint64_t>(at[0]) << 24 | static_cast<std::uint64_t>(at[1]) << 16 |
                         static_cast<std::uint64_t>(at[2]) << 8 | at[3]);
  }
  return impedances;
}

}  // namespace micro
