// The command set: one operation per command of the microcontroller and the DSP, each with its
// payload check and rejection text.

#include <optional>

#include "basekit/format.h"
#include "boardbus/communicator.h"
#include "boardbus/errors.h"

namespace wirebus {
namespace {

using Payload = std::span<const std::uint8_t>;

// What a command asks of its payload's length; the text and the code of a refusal.
struct Length {
  enum class Rule { kExactly, kAtLeast, kNotEmpty };
  Rule rule;
  std::size_t size;
  std::string_view text;
  std::uint8_t code = kRefusedCode;

  bool Holds(Payload payload) const {
    switch (rule) {
      case Rule::kExactly:
        return payload.size() == size;
      case Rule::kAtLeast:
        return payload.size() >= size;
      case Rule::kNotEmpty:
        return !payload.empty();
    }
    return false;
  }
};

Length Exactly(std::size_t size, std::string_view text, std::uint8_t code = kRefusedCode) {
  return {Length::Rule::kExactly, size, text, code};
}
Length NotEmpty(std::string_view text) { return {Length::Rule::kNotEmpty, 0, text}; }

Reply Refused(std::string text, std::uint8_t code = kRefusedCode) { return Reply::Failure({code}, std::move(text)); }

std::optional<Reply> CheckLength(Payload payload, const Length& length) {
  if (length.Holds(payload)) return std::nullopt;
  return Refused(std::string(length.text), length.code);
}

// 0 or 1, as the power and status commands take.
std::optional<Reply> CheckOnOff(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "invalid payload : invalid length "))) return refused;
  if (payload[0] > 1) return Refused(basekit::Format("invalid payload %b : not 0x00 and not 0x01", payload[0]));
  return std::nullopt;
}

}  // namespace

Reply Communicator::Micro(std::uint8_t command, Payload payload) { return conn_->Send(command, kMicroAddress, payload); }
Reply Communicator::Dsp(std::uint8_t command, Payload payload) { return conn_->Send(command, kDspAddress, payload); }

// Commands without payload.
Reply Communicator::MicroCmdGetBoardRevision() { return Micro(0x70, {}); }
Reply Communicator::MicroCmdUpdate() { return Micro(0x7F, {}); }
Reply Communicator::MicroCmdVersion() { return Micro(0x80, {}); }
Reply Communicator::MicroCmdDefault() { return Micro(0x86, {}); }
Reply Communicator::MicroCmdGetTempTH() { return Micro(0x88, {}); }
Reply Communicator::MicroCmdEnableAutosendTemp() { return Micro(0x89, {}); }
Reply Communicator::MicroCmdGetModuleAmpli() { return Micro(0x8C, {}); }
Reply Communicator::MicroCmdGetNChannel() { return Micro(0x8E, {}); }
Reply Communicator::MicroCmdGetID() { return Micro(0x91, {}); }
Reply Communicator::MicroCmdGetModel() { return Micro(0x9A, {}); }
Reply Communicator::MicroCmdReset() { return Micro(0x9D, {}); }
Reply Communicator::MicroCmdEraseEeprom() { return Micro(0x9F, {}); }
Reply Communicator::MicroCmdGetSerialNumber() { return Micro(0xA2, {}); }
Reply Communicator::MicroCmdGetLedStatus() { return Micro(0xA6, {}); }
Reply Communicator::MicroCmdGetConfig() { return Micro(0xA9, {}); }
Reply Communicator::MicroCmdGetPower() { return Micro(0xAB, {}); }
Reply Communicator::MicroCmdGetAes() { return Micro(0xAD, {}); }
Reply Communicator::MicroCmdSendVi() { return Micro(0xB6, {}); }
Reply Communicator::DspCmdGetProjHeader() { return Dsp(0x80, {}); }
Reply Communicator::DspCmdGetParamHeader() { return Dsp(0x81, {}); }
Reply Communicator::DspCmdStartDspProg() { return Dsp(0x91, {}); }
Reply Communicator::DspCmdReinit() { return Dsp(0x94, {}); }
Reply Communicator::DspCmdStartParamProg() { return Dsp(0x99, {}); }
Reply Communicator::DspCmdEraseArea() { return Dsp(0xA7, {}); }

Reply Communicator::MicroCmdGetDebug() {
  Reply reply = Micro(0xA0, {});
  if (!reply.ok()) reply.data = {WIREBUS_CMDTOUT_ERR};
  return reply;
}

Reply Communicator::MicroCmdGetAttenuation(std::uint8_t channel) { return Micro(0x82, Bytes{channel}); }

Reply Communicator::MicroCmdSetAttenuation(Payload payload) {
  if (auto refused = CheckLength(payload, {Length::Rule::kAtLeast, 2, "error invalid payload lenght "})) return *refused;
  Bytes sent(payload.begin(), payload.end());
  if (sent[1] >= 128) sent[1] = 127;  // the attenuation in dB: the device takes at most 127
  return Micro(0x81, sent);
}

Reply Communicator::MicroCmdSetChMode(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "payload not valid : length min []byte{} payload is 2 "))) {
    return *refused;
  }
  if (payload[0] > 7) return Refused("error invalid channel ");
  if (payload[1] > 2) {
    return Refused(basekit::Format("error invalid mode '%d' ( allowed mode : 0 = SE , 1 = BTL ) ", payload[1]));
  }
  return Micro(0x83, payload);
}

Reply Communicator::MicroCmdGetChMode(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error  invalid payload lenght"))) return *refused;
  if (payload[0] > 7) return Refused("error  invalid  channel number");
  return Micro(0x84, payload);
}

// The channel byte goes with the request: checked as it is, it must tell the device which channel.
Reply Communicator::MicroCmdGetAdcCh(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error invalid payload lenght"))) return *refused;
  if (payload[0] > 9) return Refused("error : invalid payload ( wrong channel number : min 0, max 9 ) ");
  return Micro(0x85, payload);
}

Reply Communicator::MicroCmdSetTempTH(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error invalid payload lenght "))) return *refused;
  return Micro(0x87, payload);
}

Reply Communicator::MicroCmdSetModuleAmpli(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "error invalid payload lenght ", WIREBUS_CMDTOUT_ERR))) {
    return *refused;
  }
  return Micro(0x8B, payload);
}

Reply Communicator::MicroCmdSetNChannel(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error invalid payload lenght ", WIREBUS_CMDTOUT_ERR))) {
    return *refused;
  }
  return Micro(0x8D, payload);
}

Reply Communicator::MicroCmdSetID(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error  invalid payload lenght"))) return *refused;
  if (payload[0] == 255) return Refused("invalid board ID : min 0 ,max 254");
  return Micro(0x90, payload);
}

Reply Communicator::MicroCmdSetDebug(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "error invalid payload lenght  "))) return *refused;
  if (payload[0] > 3) return Refused(basekit::Format("error invalid payload (debug level) %d", payload[0]));
  if (payload[1] > 2) return Refused(basekit::Format("error invalid payload (wrong channel) %d", payload[1]));
  return Micro(0x94, payload);
}

Reply Communicator::MicroCmdStartFirmwareProg(Payload payload) {
  if (auto refused = CheckLength(payload, NotEmpty("error invalid payload lenght"))) return *refused;
  return Micro(0x95, payload);
}

Reply Communicator::MicroCmdBlockFirmware(Payload payload) {
  if (auto refused = CheckLength(payload, NotEmpty("error invalid payload lenght"))) return *refused;
  return Micro(0x96, payload);
}

Reply Communicator::MicroCmdEndFirmwareProg(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(4, "error invalid payload lenght"))) return *refused;
  return Micro(0x97, payload);
}

Reply Communicator::MicroCmdSetModel(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error  invalid payload lenght"))) return *refused;
  return Micro(0x99, payload);
}

Reply Communicator::MicroCmdGetTemp(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "error invalid payload lenght ", WIREBUS_CMDTOUT_ERR))) {
    return *refused;
  }
  return Micro(0x9B, payload);
}

Reply Communicator::MicroCmdGetProtect(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "error  invalid payload lenght"))) return *refused;
  if (payload[0] > 1 || payload[1] > 3) return Refused("error invalid module number ");
  return Micro(0x9C, payload);
}

Reply Communicator::MicroCmdPower(Payload payload) {
  if (auto refused = CheckOnOff(payload)) return *refused;
  return Micro(0x9E, payload);
}

Reply Communicator::MicroCmdSetSerialNumber(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(10, "error invalid payload lenght ", WIREBUS_CMDTOUT_ERR))) {
    return *refused;
  }
  return Micro(0xA1, payload);
}

Reply Communicator::MicroCmdSetAES(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error invalid payload lenght "))) return *refused;
  return Micro(0xA4, payload);
}

Reply Communicator::MicroCmdSetLedStatus(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error invalid payload lenght "))) return *refused;
  return Micro(0xA5, payload);
}

Reply Communicator::MicroCmdSetStatus(Payload payload) {
  if (auto refused = CheckOnOff(payload)) return *refused;
  return Micro(0xA7, payload);
}

Reply Communicator::MicroCmdOSReady(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error invalid payload length "))) return *refused;
  return Micro(0xAE, payload);
}

Reply Communicator::MicroCmdSetLEDButton(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(5, "error invalid payload length "))) return *refused;
  return Micro(0xAF, payload);
}

Reply Communicator::DspCmdSelectArea(std::uint8_t area) {
  if (area < 0x90 || area > 0x97) {
    return Reply::Failure({}, basekit::Format("selected invalid area '%X' : area must be >= 0x90 and <= 0x97 ", area));
  }
  return Dsp(0x90, Bytes{area});
}

Reply Communicator::DspCmdGetBlockFramData(std::uint32_t block) {
  return Dsp(0xAE, Bytes{static_cast<std::uint8_t>(block >> 8 & 0xFF), static_cast<std::uint8_t>(block & 0xFF)});
}

Reply Communicator::DspCmdBlockDspProg(Payload payload) {
  if (auto refused = CheckLength(payload, NotEmpty("error invalid payload lenght"))) return *refused;
  return Dsp(0x92, payload);
}

Reply Communicator::DspCmdEndDspProg(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(4, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x93, payload);
}

Reply Communicator::DspCmdSetParInfo(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(3, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x95, payload);
}

Reply Communicator::DspCmdGetParInfo(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x96, payload);
}

Reply Communicator::DspCmdSetParFloat(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(7, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x97, payload);
}

Reply Communicator::DspCmdGetParFloat(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(3, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x98, payload);
}

Reply Communicator::DspCmdBlockParam(Payload payload) {
  if (auto refused = CheckLength(payload, NotEmpty("error invalid payload lenght"))) return *refused;
  return Dsp(0x9A, payload);
}

Reply Communicator::DspCmdEndParamProg(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(4, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x9B, payload);
}

Reply Communicator::DspCmdAutoreadAdd(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(13, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x9C, payload);
}

Reply Communicator::DspCmdAutoreadRemove(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "error  invalid payload lenght"))) return *refused;
  return Dsp(0x9D, payload);
}

Reply Communicator::DspCmdAutoreadRemoveAll(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error , invalid payload lenght"))) return *refused;
  return Dsp(0x9F, payload);
}

Reply Communicator::DspCmdAutosendEnable(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(3, "error  invalid payload lenght"))) return *refused;
  return Dsp(0xA0, payload);
}

Reply Communicator::DspCmdAutoreadRead(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(2, "error  invalid payload lenght"))) return *refused;
  return Dsp(0xA1, payload);
}

Reply Communicator::DspCmdSetAutosendInterval(Payload payload) { return Dsp(0xA5, payload); }

Reply Communicator::DspCmdAutosendEnableAll(Payload payload) {
  if (auto refused = CheckLength(payload, Exactly(1, "error  invalid payload lenght"))) return *refused;
  return Dsp(0xA6, payload);
}

Reply Communicator::DspCmdProgDataFir(Payload payload) { return Dsp(0xA9, payload); }
Reply Communicator::DspCmdSetEqMultiChannel(Payload payload) { return Dsp(0xAB, payload); }

}  // namespace wirebus
