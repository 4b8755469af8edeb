/*
 * Carries out the requested service actions over one bus connection, in the order in which Run
 * tests the options. LED, board and configuration requests that fail end the process through a
 * fatal log line, while autosend and status failures are printed to the result stream and make Run
 * return 1. Attenuations come last and are the exception: a failing channel is noted, the others
 * are still tried, and the exit status reports it. The hardware reset bypasses the bus and drives
 * a GPIO line, chosen from the platform found under the system root.
 */
#include "actions.h"

#include <chrono>
#include <thread>

#include "basekit/format.h"
#include "basekit/text.h"
#include "boardbus/board.h"
#include "boardbus/communicator.h"
#include "boardbus/gpios.h"
#include "boardbus/micro.h"

namespace boardctl {
namespace {

using wirebus::Bytes;

// The microcontroller's reset line: GPIO 6 on the Raspberry Pi board, 7 on the other.
basekit::Result<void> PulseResetLine(Env& env) {
  auto platform = board::IdentifySystemPlatform(env.system_root);
  if (!platform) return std::unexpected(platform.error());
  // The comparison ignores case. Any other platform that was identified gets pin 7; an
  // unidentified one has already returned its error above.
  const int pin = basekit::EqualFold(*platform, "rpi4") ? 6 : 7;
  auto line = gpios::NewGpio(pin, "", env.log, env.system_root);
  if (!line) return std::unexpected(line.error());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (auto low = line->Write(0); !low) return low;
  // Holds the line low for at least 10 ms so that the pulse can be noticed; the simulated board,
  // for one, samples it every 2 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return line->Write(1);
}

void PrintFlagCheck(const micro::Controller::Flags& flags, std::ostream& out) {
  out << basekit::Format("Expected : %+v\n", flags.expected) << basekit::Format("Detected : %+v\n", flags.detected);
  // A mismatch is printed and nothing more: the caller goes on, and the exit status stays 0.
  const bool same = flags.expected == flags.detected;
  out << (same ? "Hardware status : OK\n" : "Hardware status : FAILED\n");
}

// Every channel is tried; whether all took their attenuation.
bool SetAttenuations(int value, int channels, wirebus::Communicator& comm, std::ostream& out) {
  // Stays true when `channels` is 0 or negative, since the loop then sends nothing.
  bool all = true;
  for (int i = 0; i < channels; ++i) {
    out << basekit::Format("setting DAC attenuation to  %d  on channel  %d\n", value, i) << std::flush;
    // Both values are cut to one byte: 200 stays 200 and -6 becomes 250. The tests see 127 reach
    // the board for either, so the limit is applied further down, in the communicator.
    const Bytes payload = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(value)};
    if (const wirebus::Reply set = comm.MicroCmdSetAttenuation(payload); !set.ok()) {
      out << basekit::Format("error setting DAC attenuation on channel  %d  :  %s\n", i, *set.error) << std::flush;
      all = false;
    }
  }
  return all;
}

}  // namespace

int Run(const Options& options, Env env) {
  auto opened = wirebus::NewCommunicator(options.port, options.timeout_ms, options.baud, env.log);
  // The dereference below relies on Fatal not returning.
  if (!opened) env.process_log.Fatal("Cannot create Wirebus communicator : %+v", opened.error());
  wirebus::Communicator& comm = *opened;
  micro::Controller controller(comm, env.log);
  std::ostream& out = env.out;

  // Goes ahead of the other commands so that they reach the restarted microcontroller; the tests
  // check that an attenuation given along with it waits for the ready message.
  if (options.reset) {
    if (auto reset = controller.Reset(); !reset) env.process_log.Fatal("Error sending reset command: %+v", reset.error());
  }
  if (!options.frontal.empty()) {
    env.process_log.Info("Setting frontal LED status to %s", options.frontal);
    // Exactly "on" switches on. Any other non-empty text, "ON" included, takes the off branch.
    const bool on = options.frontal == "on";
    auto set = on ? controller.SetFrontalButtonLEDStatus(3, 1, 0, 0, 255)
                  : controller.SetFrontalButtonLEDStatus(3, 0, 255, 255, 255);
    if (!set) env.process_log.Fatal("Cannot set frontal LED status to %s : %+v", options.frontal, set.error());
  }
  if (!options.led.empty()) {
    env.process_log.Info("Setting LED status to %s", options.led);
    const Bytes value = {static_cast<std::uint8_t>(options.led == "on" ? 1 : 0)};
    if (const wirebus::Reply set = comm.MicroCmdSetLedStatus(value); !set.ok()) {
      env.process_log.Fatal("Cannot set LED status to %s : %+v", options.led, *set.error);
    }
  }
  if (options.board) {
    auto revision = controller.GetBoardRevision();
    if (!revision) env.process_log.Fatal("Cannot read board revision : %+v", revision.error());
    // A revision that is not in the table, such as 4, is printed as a number and does not count as
    // a failure.
    if (auto known = board::BoardOfRevision(*revision)) {
      out << basekit::Format("Board revision : %+v\n", *known);
    } else {
      out << basekit::Format("Unknown board revision : %d\n", *revision);
    }
  }
  if (options.hardware) {
    auto flags = controller.GetConfig();
    if (!flags) env.process_log.Fatal("Cannot ask hardware status : %+v", flags.error());
    PrintFlagCheck(*flags, out);
  }
  // Returns the outcome instead of ending the process, so the caller picks the exit status.
  // `failed` is a format text with one %s for the error.
  const auto autosend = [&](std::uint8_t on, std::string_view doing, std::string_view failed) {
    out << doing << "\n" << std::flush;
    const Bytes payload = {on};
    const wirebus::Reply set = comm.DspCmdAutosendEnableAll(payload);
    if (!set.ok()) out << basekit::Format(failed, *set.error) << std::flush;
    return set.ok();
  };
  // Stop precedes start, so with both options the board receives 0, then 1, and ends with autosend
  // enabled. A failed stop returns before the start is sent.
  if (options.stopauto && !autosend(0, "stopping all autosends", "cannot stop autosends: %s\n")) return 1;
  if (options.startauto && !autosend(1, "starting all autosends", "cannot start autosends: %s\n")) return 1;
  if (options.sms != 0) {
    out << basekit::Format("setting microcontroller state to %d\n", options.sms) << std::flush;
    // The low byte alone is sent, so 256 goes out as 0. A value such as 2 is refused with an error
    // before any frame reaches the board.
    const Bytes payload = {static_cast<std::uint8_t>(options.sms)};
    if (const wirebus::Reply set = comm.MicroCmdSetStatus(payload); !set.ok()) {
      out << basekit::Format("cannot set micro status to %d: %s\n", options.sms, *set.error) << std::flush;
      return 1;
    }
  }
  if (options.hardware_reset) {
    out << "exporting gpios and perform a reset\n" << std::flush;
    if (auto pulsed = PulseResetLine(env); !pulsed) env.log.Fatal("%v", pulsed.error());
    out << "reset done, wait for new firmware to be ready\n" << std::flush;
  }
  // True unless a channel fails, so a run without -setdac ends with 0.
  bool attenuations_set = true;
  if (options.setdac != -1) attenuations_set = SetAttenuations(options.setdac, options.channels, comm, out);
  (void)comm.Close();
  out << std::flush;
  return attenuations_set ? 0 : 1;
}

}  // namespace boardctl
