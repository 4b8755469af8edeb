/*
 * Counts messages, bootstraps and connections, and writes the figures as JSON after each event.
 * Each On... method takes the mutex, changes its figures, moves DateEnd to the present and calls
 * SaveLocked before letting go, so a saved file shows one consistent state. The telemetry switch
 * governs only the writing: figures go on being counted in memory while it is off.
 */
#include "telemetry/statistics.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "basekit/files.h"
#include "jsontext/writer.h"

namespace cloudlink {

namespace {

// Atomic because SaveLocked reads it under the mutex of one Statistics object, while the setter
// takes no lock at all.
std::atomic<bool> telemetry_enabled{false};

// Read once at start: the origin of the " m=" seconds.
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

// The count is raised first, so 1 marks the first message, whose size is taken as it is. Sizes
// 100, 200, 50 give 100, then (200+100)/2 = 150, then (50+150)/2 = 100. The caller holds the
// mutex.
void Count(std::int64_t& count, std::int64_t& figure, std::int64_t size) {
  ++count;
  figure = count > 1 ? (size + figure) / 2 : size;
}

}  // namespace

void SetTelemetryEnabled(bool enabled) { telemetry_enabled.store(enabled); }
bool TelemetryEnabled() { return telemetry_enabled.load(); }

std::string TimeText(std::chrono::system_clock::time_point wall, std::chrono::nanoseconds since_start) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(wall.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(since_epoch);
  auto nanos = (since_epoch - seconds).count();
  // The cast to seconds truncates toward zero, so a time before the epoch leaves a negative
  // remainder. Borrowing one second makes it positive: -1.25 s splits into -1 s and -0.25 s, and
  // becomes -2 s and +0.75 s.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t t = seconds.count();
  std::tm local{};
  localtime_r(&t, &local);

  std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // Padding to nine digits keeps leading zeros: 7500000 ns gives "007500000", then ".0075". A
  // whole second skips this, as it would otherwise leave a lone dot.
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  // The sign is printed apart from the digits so that it survives when the hours are zero: -1800 s
  // is -30 minutes and gives "-0030".
  const long offset_minutes = local.tm_gmtoff / 60;
  text += fmt::format(" {}{:02}{:02} {}", offset_minutes < 0 ? '-' : '+', std::labs(offset_minutes) / 60,
                      std::labs(offset_minutes) % 60, local.tm_zone != nullptr ? local.tm_zone : "");

  const std::int64_t mono = since_start.count();
  // Negating in unsigned arithmetic stays defined even for the lowest 64-bit value, which has no
  // positive counterpart.
  const std::uint64_t magnitude = mono < 0 ? 0 - static_cast<std::uint64_t>(mono) : static_cast<std::uint64_t>(mono);
  text += fmt::format(" m={}{}.{:09}", mono < 0 ? '-' : '+', magnitude / 1'000'000'000, magnitude % 1'000'000'000);
  return text;
}

void Encode(jsontext::Writer& out, const TelemetryFigures& f) {
  out.BeginObject();
  out.Field("dateBegin", f.DateBegin);
  out.Field("dateEnd", f.DateEnd);
  out.Field("sentMessages", f.SentMessages);
  out.Field("receivedMessages", f.ReceivedMessages);
  out.Field("averageSentMessageSize", f.AverageSentMessageSize);
  out.Field("averageReceivedMessageSize", f.AverageReceivedMessageSize);
  out.Field("bootstrapAttempts", f.BootstrapAttempts);
  out.Field("connectionAttempts", f.ConnectionAttempts);
  out.EndObject();
}

Statistics::Statistics(std::string_view /*name*/, const basekit::Clock& clock, std::string path)
    : clock_(clock), path_(std::move(path)) {
  // DateBegin is set only here. No earlier file is read, so the figures start anew with each
  // object.
  figures_.DateBegin = Now();
  figures_.DateEnd = figures_.DateBegin;
}

std::string Statistics::Now() const {
  // The date comes from the wall clock but the " m=" part from the steady one, so differences
  // between " m=" values hold even when the date is adjusted.
  return TimeText(clock_.WallNow(), std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now() - process_start));
}

void Statistics::OnMessageSent(std::int64_t size) {
  std::lock_guard lock(mutex_);
  Count(figures_.SentMessages, figures_.AverageSentMessageSize, size);
  figures_.DateEnd = Now();
  SaveLocked();
}

void Statistics::OnMessageReceived(std::int64_t size) {
  std::lock_guard lock(mutex_);
  Count(figures_.ReceivedMessages, figures_.AverageReceivedMessageSize, size);
  figures_.DateEnd = Now();
  SaveLocked();
}

void Statistics::OnBootstrap() {
  std::lock_guard lock(mutex_);
  ++figures_.BootstrapAttempts;
  figures_.DateEnd = Now();
  SaveLocked();
}

void Statistics::OnConnection() {
  std::lock_guard lock(mutex_);
  ++figures_.ConnectionAttempts;
  figures_.DateEnd = Now();
  SaveLocked();
}

void Statistics::Save() {
  std::lock_guard lock(mutex_);
  SaveLocked();
}

TelemetryFigures Statistics::Figures() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

// The caller must hold mutex_. It is not recursive, so calling the public Save from a method that
// already holds it would deadlock.
void Statistics::SaveLocked() const {
  if (!TelemetryEnabled()) return;
  auto text = jsontext::Marshal(figures_, {.indent = jsontext::Indent::kOneSpace});
  if (text) (void)basekit::Write(path_, *text, 0644);  // the figures are informative: a failed save is dropped
}

}  // namespace cloudlink
