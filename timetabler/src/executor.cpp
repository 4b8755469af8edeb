/*
 * Turns an execution into one OSC datagram and sends it to each of its hosts. Submit queues
 * executions; the worker threads take them out and run Execute, which types the parameters,
 * encodes the message once, then resolves and sends host by host. Several workers may run at once
 * and share resolver_ and log_, so both must bear concurrent calls, and datagrams of different
 * executions need not leave in the order of Submit.
 */
#include "src/executor.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "basekit/logger.h"

namespace timetabler {
namespace {

bool IsDecimalInteger(const std::string& text) {
  // A sign alone or an empty text leaves no digit to read and is no integer.
  std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Decimal or hexadecimal (with a p exponent) floating-point notation, inf, infinity and nan in any
// case, within the 32-bit range.
std::optional<float> ParseFloat32(const std::string& text) {
  // strtof would skip leading space and accept nan(...); such texts are to stay strings.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text.find('(') != std::string::npos) {
    return std::nullopt;
  }
  std::string_view body(text);
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  const bool hex = body.starts_with("0x") || body.starts_with("0X");
  // strtof would read 0x10 as 16; without a p exponent it stays text.
  if (hex && body.find_first_of("pP") == std::string_view::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  // 1e50 overflows to infinity with ERANGE and stays text, while a written inf sets no ERANGE and
  // passes. A value too small for a float is taken as strtof rounds it.
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;  // beyond the float32 range
  return value;
}

std::string Render(const std::vector<std::string>& parameters) {
  std::string out = "[";
  for (std::size_t i = 0; i < parameters.size(); ++i) out += (i > 0 ? " " : "") + parameters[i];
  return out + "]";
}

// Only the first address found is tried, on a socket opened for this one datagram. A failure at
// any step leaves no log line.
void SendDatagram(const std::string& destination, int port, const std::string& datagram) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(destination.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) return;
  const int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    (void)sendto(fd, datagram.data(), datagram.size(), 0, found->ai_addr, found->ai_addrlen);
    close(fd);
  }
  freeaddrinfo(found);
}

}  // namespace

OscArgument TypedParameter(const std::string& text) {
  if (IsDecimalInteger(text)) {
    std::int64_t value = 0;
    // from_chars accepts a minus but no plus, so +5 is read from its second character.
    const char* begin = text.c_str() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.c_str() + text.size(), value);
    if (error == std::errc() && end == text.c_str() + text.size() && value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(value);
    }
  }
  if (auto value = ParseFloat32(text)) return *value;
  return text;
}

std::string EncodeOsc(const std::string& address, const std::vector<OscArgument>& arguments) {
  // An upper bound, cut to the real size at the end: 5 bytes per argument cover its type tag and a
  // 4-byte number, and the rest covers the padding to multiples of 4. For /player/volume with the
  // integer 50 it is 14 + 8 + 5 + 8 = 35, of which the message takes 16 + 4 + 4 = 24.
  std::size_t size = address.size() + 8 + arguments.size() * 5 + 8;
  for (const OscArgument& argument : arguments) {
    if (const auto* text = std::get_if<std::string>(&argument)) size += text->size() + 4;
  }
  std::string buffer(size, '\0');
  osc::OutboundPacketStream out(buffer.data(), buffer.size());
  out << osc::BeginMessage(address.c_str());
  for (const OscArgument& argument : arguments) {
    if (const auto* integer = std::get_if<std::int32_t>(&argument)) {
      out << osc::int32{*integer};
    } else if (const auto* real = std::get_if<float>(&argument)) {
      out << *real;
    } else {
      out << std::get<std::string>(argument).c_str();
    }
  }
  out << osc::EndMessage;
  buffer.resize(out.Size());
  return buffer;
}

Executor::Executor(std::shared_ptr<HostResolver> resolver, basekit::Logger& log, int port, int workers)
    : resolver_(std::move(resolver)), log_(log), port_(port) {
  for (int i = 0; i < workers; ++i) {
    workers_.emplace_back([this](std::stop_token stop) {
      while (auto execution = queue_.Receive(stop)) Execute(*execution);
    });
  }
}

Executor::~Executor() {
  queue_.Close();
  // Destroying a jthread joins it, so no worker uses the queue or the resolver once this returns.
  workers_.clear();  // each worker ends once the queue is empty
}

bool Executor::Submit(Execution execution) {
  if (queue_.TrySend(std::move(execution))) return true;
  log_.Warning("too many task executions waiting, one dropped");
  return false;
}

void Executor::Execute(const Execution& execution) {
  std::vector<OscArgument> arguments;
  for (const std::string& parameter : execution.action.Parameters) arguments.push_back(TypedParameter(parameter));
  std::string datagram;
  try {
    datagram = EncodeOsc(execution.action.Address, arguments);
  } catch (const std::exception&) {
    return;  // oscpack refuses what it cannot encode
  }
  for (const std::string& host : execution.hosts) {
    // The name as written stays the destination unless Avahi gives an address, so after an Avahi
    // error getaddrinfo still tries it.
    std::string destination = host;
    if (resolver_ == nullptr) {
      log_.Warning("no local dns resolver available, fallback to hostname %s", host);
    } else if (auto resolved = resolver_->Resolve(host)) {
      destination = *resolved;
    } else {
      log_.Error("avahi resolve error : %+v", resolved.error());
    }
    log_.Info("executing task : %s, %s on host : %s", execution.action.Address, Render(execution.action.Parameters), host);
    SendDatagram(destination, port_, datagram);
  }
}

}  // namespace timetabler
