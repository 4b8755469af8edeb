#pragma once
// BoardhalClient: the preset service's wrapper of the hardware daemon (DSP and device functions).
// One plain call is one rpc; failures are logged in the service's words and returned. Every
// operation refreshes the connection first (connection.h); the wrapper is shared by all handlers.

#include <memory>
#include <string>
#include <vector>

#include "basekit/error.h"
#include "clients/connection.h"
#include "clients/defaulted.h"
#include "confsections/fir.h"
#include "confsections/groups.h"
#include "confsections/output_configuration.h"

namespace basekit {
class Logger;
}

namespace serverProtoFiles {
class PresetMetadata;  // a caller that reads the factory presets includes "service.pb.h"
}

namespace presetvault {

class BoardhalClient {
 public:
  BoardhalClient(std::string address, basekit::Logger& log);
  ~BoardhalClient();
  BoardhalClient(const BoardhalClient&) = delete;
  BoardhalClient& operator=(const BoardhalClient&) = delete;

  const std::string& Address() const { return connection_.Address(); }
  void RefreshConnection();

  // The DSP scheme with its present values, as JSON text; "" on failure.
  Defaulted<std::string> GetDSPScheme();
  // The device's model number; -1 when the call fails or the model is not a number.
  Defaulted<int> GetModelID();
  // Writes one DSP section through the verifying call: its reply must read as true.
  basekit::Result<void> WriteAudioSection(const std::string& section, const std::string& content);
  // Writes one DSP section through the call that checks nothing; neither reply nor error is looked at.
  void WriteAudioSectionWithoutErrorsChecks(const std::string& section, const std::string& content);
  // Writes a group into a slot. The daemon takes 8 channels, 8 filter maps of 8 entries, 8 filter
  // records, 8 polarities and 8 mutes; other counts fail before any call ("malformed group : ...").
  basekit::Result<void> WriteGroup(int slot, const confsections::SingleGroup& group);
  basekit::Result<void> WriteOutputConfiguration(const std::string& channel,
                                                 const confsections::OutputConfigurationStruct& configuration);
  basekit::Result<void> ApplyOutputConfiguration();
  // The AES input mode; false when the call fails or the reply is not a truth value.
  Defaulted<bool> GetAES();
  basekit::Result<void> SetAES(bool on);
  // The editor that changed the device last: "SERPIO", "TALMORA" or the number; "SERPIO" on failure.
  Defaulted<std::string> GetLastEditor();
  // The number of amplifier channels; 4 when the call fails or the reply is not a number.
  Defaulted<int> GetNumberOfChannels();
  // Programs the filter into `slot` (the filter's own Slot is not sent).
  basekit::Result<void> SetFIR(int slot, const confsections::FirFilter& filter);
  // Header and attributes of every factory preset, in the daemon's order; empty on failure.
  Defaulted<std::vector<serverProtoFiles::PresetMetadata>> ListFactoryPresets();
  basekit::Result<void> DeleteFactoryPreset(int guid);
  // The mode of channels 0 to 7: always 8 entries, 0 for a channel that could not be read; the error
  // is the last one met.
  Defaulted<std::vector<int>> GetChannelsPBTLState();
  // Sets a channel (from 0) to mode 0, 1 or 2; another mode fails without a call.
  basekit::Result<void> SetPBTL(int channel, int mode);

 private:
  struct Stubs;
  basekit::Logger& log_;
  RefreshingConnection<Stubs> connection_;
};

std::unique_ptr<BoardhalClient> NewBoardhalClient(std::string address, basekit::Logger& log);

}  // namespace presetvault
