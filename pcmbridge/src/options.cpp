/*
 * Turns the argument list into a Command, reading letters and their values from left to right over
 * the default options. The first request to stop or first error ends the parse, so later arguments
 * are not looked at.
 */
#include "src/options.h"

#include <cstdlib>
#include <ostream>

namespace pcmbridge {

void printUsage(std::ostream& out) {
  out << "Usage :\n"
      << "\t-d ALSA Device - default set to 'hw:0,0'\n"
      << "\t-v print version and exit\n"
      << "\t-t TrackTarget value - default set  144\n"
      << "\t-b Alsa Buffer period value - default to 2\n"
      << "\t-o out channels value - default to 2\n"
      << "\t-i input channels value - default to 2\n"
      << "\t-s ALSA threads sleeping time in microseconds - default to 100\n"
      << "\t-h print this help and exit\n"
      << std::flush;
}

Command parseCommandLine(const std::vector<std::string>& args, std::ostream& out) {
  Command command;
  Options& o = command.options;
  // Prints the help and marks the command as finished; callers return its result directly.
  auto usage = [&](int status) {
    printUsage(out);
    command.exit = true;
    command.status = status;
    return command;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An option is exactly a dash and one letter, so a value joined to it, as in "-b4", is
    // refused.
    if (arg.size() != 2 || arg[0] != '-') return usage(2);
    const char letter = arg[1];
    if (letter == 'v') {
      out << "pcmbridge version " << kVersion << std::endl;
      command.exit = true;
      return command;
    }
    if (letter == 'h') return usage(0);
    // Stays null for -d alone, which later marks the value as text instead of a number.
    int* number = nullptr;
    switch (letter) {
      case 'd': break;
      case 't': number = &o.trackTarget; break;
      case 'b': number = &o.bufferPeriods; break;
      case 'o': number = &o.outputChannels; break;
      case 'i': number = &o.inputChannels; break;
      case 's': number = &o.sleepMicroseconds; break;
      default: return usage(2);
    }
    if (i + 1 >= args.size()) return usage(2);
    // The next argument is taken whatever it looks like, so "-t -5" sets -5 and "-d -h" names a
    // device "-h".
    const std::string& value = args[++i];
    if (number == nullptr) {
      o.device = value;
    } else {
      *number = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    }
  }
  return command;
}

}  // namespace pcmbridge
