/*
 * Holds what all calls to the simulator share: the device state, the call log, the faults and the
 * count of open streams, guarded by one mutex. A call passes through Enter, which logs it and
 * applies a fault if one is due; a stream then registers itself and asks StreamEnd whether it must
 * close. A single condition variable is notified when calls arrive, streams open or close, or the
 * simulator stops, and each waiter checks its own condition again. The free functions above Core
 * parse request texts and build the state it starts with.
 */
#include "core.h"

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "basekit/files.h"
#include "basekit/format.h"
#include "basekit/logger.h"
#include "basekit/text.h"
#include "jsontext/writer.h"
#include "notifier.h"

namespace simhal::internal {

namespace {

// A simhal that serves a development stack for days keeps a bounded log.
constexpr std::size_t kMaxCalls = 100000;

// Enter uses this to apply end_stream to streaming methods only; on other methods the flag has no
// effect.
bool IsStream(std::string_view method) {
  return method == "GetAutosendData" || method == "OpenNotificationStream" || method == "OpenGpioStream";
}

// Whether one of the two HAL services has the method.
bool Served(std::string_view method) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const char* service : {"serverProtoFiles.DspFunctions", "serverProtoFiles.DeviceFunctions"}) {
    const auto* descriptor = pool->FindServiceByName(service);
    if (descriptor != nullptr && descriptor->FindMethodByName(std::string(method)) != nullptr) return true;
  }
  return false;
}

// Callers run this before they lock or change anything, so a misspelled method throws and leaves
// the state as it was.
void CheckServed(std::string_view method) {
  if (!Served(method)) throw std::invalid_argument("simhal serves no method " + std::string(method));
}

}  // namespace

// ---- Texts of requests ----------------------------------------------------------------------------

basekit::Result<int> ParseInteger(std::string_view text) {
  auto number = basekit::ParseInt(text);
  if (!number) return basekit::Fail(number.error());
  // The check comes before the cast because narrowing would wrap: 2147483648 would turn into
  // -2147483648.
  if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) {
    return basekit::Fail(basekit::Format("strconv.Atoi: parsing %q: value out of range", text));
  }
  return static_cast<int>(*number);
}

basekit::Result<float> ParseReal(std::string_view text) {
  std::string_view digits = text;
  // std::from_chars accepts a leading minus but no plus, so "+1.5" is cut to "1.5" first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  float value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Range is checked before syntax, so that "1e99", well formed but too large for a float, gets
  // the range message and not the syntax one.
  if (error == std::errc::result_out_of_range) {
    return basekit::Fail(basekit::Format("strconv.ParseFloat: parsing %q: value out of range", text));
  }
  // Infinities and NaN are refused too: no DSP value can hold them.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return basekit::Fail(basekit::Format("strconv.ParseFloat: parsing %q: invalid syntax", text));
  }
  return value;
}

// ---- State ----------------------------------------------------------------------------------------

basekit::Result<std::string> MeterTable(std::string_view table) {
  const std::string upper = basekit::ToUpper(table);
  if (upper != "INPUT" && upper != "OUTPUT" && upper != "LIMITER") {
    return basekit::Fail(basekit::Format(
        "wrong table name : %s , allowed values are : 'input' , 'output' , 'limiter' ( output limits) ", table));
  }
  return basekit::ToLower(table);
}

// Example: "CHL003" in table "Output" gives the number 3 and the key {"output", 2}. The key holds
// the table in lower case and the channel from 0, so different spellings of one meter share one
// entry.
basekit::Result<MeterKey> Meter(const State& state, std::string_view channel, std::string_view table) {
  // The DSP's rule: the decimal number that follows "chl", counted from 1.
  const std::string lower = basekit::ToLower(channel);
  const auto start = lower.find("chl");
  if (start == std::string::npos) return basekit::Fail(basekit::Format("invalid channel name %s", channel));
  std::string_view number = std::string_view(lower).substr(start + 3);
  // Stops at a second "chl", so "chl1chl2" reads as channel 1; without a second one the whole rest
  // is kept.
  number = number.substr(0, number.find("chl"));
  auto parsed = basekit::ParseInt(number);
  if (!parsed) return basekit::Fail(parsed.error());
  auto name = MeterTable(table);
  if (!name) return basekit::Fail(name.error());
  // Limiter meters are counted by output channels. If the inputs cannot be counted the count is 0,
  // and every input channel is refused.
  const int count = *name == "input" ? state.scheme.CountChannels("INPUT").value_or(0) : state.scheme.OutputChannels();
  if (*parsed < 1 || *parsed > count) return basekit::Fail(basekit::Format("invalid channel name %s", channel));
  return MeterKey{*name, static_cast<int>(*parsed) - 1};
}

State InitialState(Scheme scheme, Presets presets, const Options& options) {
  State state;
  const Structure& structure = scheme.structure();
  const int channels = scheme.OutputChannels();
  const int inputs = scheme.CountChannels("INPUT").value_or(0);

  state.info.set_model("12");
  state.info.set_serialnumber("SIM0000001");
  state.info.set_firmwaremicro("1.4.2");
  state.info.set_ssprojectname(structure.project_name);
  state.info.set_ssprojectrevision(structure.project_revision);
  state.info.set_samplerate(basekit::Format("%d", structure.fs));
  state.info.set_parameterfilename(structure.project_name + ".prm");
  state.info.set_parameterrevision(structure.project_revision);

  for (const char* name : {"DSP", "MICROCONTROLLER", "AMPLIFIER_MODULE", "NETWORK_AUDIO"}) {
    auto* component = state.hardware.add_components();
    component->set_name(name);
    component->set_expected(true);
    component->set_detected(true);
  }
  state.hardware.set_match(true);

  // Temperatures differ per channel so that a reading of the wrong channel shows.
  for (int i = 0; i < channels; ++i) state.channels.push_back({.temperature = 35 + i});
  state.gpio = {0, 0, 0, 0};

  for (int i = 0; i < channels; ++i) {
    serverProtoFiles::OutConfMessage output;
    output.set_channel(basekit::ChannelKey(i + 1));
    output.set_qty("1");
    output.set_matchqty("0");
    output.set_matchguid("0");
    output.set_guid("0");
    output.set_balancing("false");
    output.set_speakerimpedance("8");
    state.outputs.push_back(output);
  }

  // Eight flat filters: 400 taps, the first 1, the others 0.
  for (int slot = 0; slot < 8; ++slot) {
    serverProtoFiles::FirMessage fir;
    fir.set_name("Flat");
    fir.set_tapsnumber(400);
    fir.set_slot(slot);
    fir.add_taps(1);
    for (int tap = 1; tap < 400; ++tap) fir.add_taps(0);
    state.fir.push_back(fir);
  }

  // Each measured impedance starts equal to its reference value, one pair for each output channel.
  for (int i = 0; i < channels; ++i) {
    auto* reference = state.impedances.mutable_values()->add_impedances();
    reference->set_value(8);
    reference->set_tolerance(20);
    state.measured_impedances.push_back(8);
  }
  state.impedances.set_interval(60);
  state.impedances.set_silencethr(-60);
  state.impedances.set_sinefreq(18000);
  state.impedances.set_sinegain(-30);

  state.autosend_interval_ms = static_cast<int>(options.autosend_interval.count());
  // Every meter gets its entry here. With 2 inputs and 4 outputs that makes 10: 2 for the inputs,
  // 4 for the outputs and 4 for the limiters.
  for (int i = 0; i < inputs; ++i) state.autosend_entries[{"input", i}] = {-144, 24};
  for (int i = 0; i < channels; ++i) {
    state.autosend_entries[{"output", i}] = {-144, 24};
    state.autosend_entries[{"limiter", i}] = {-144, 24};
  }

  // The scheme is moved only now because the project texts, sample rate and channel counts above
  // are read from it.
  state.scheme = std::move(scheme);
  state.presets = std::move(presets);
  return state;
}

// ---- Core -----------------------------------------------------------------------------------------

Core::Core(const Options& options, State initial)
    : state(std::move(initial)),
      options_(options),
      log_(options.log) {
  // Without an address the notifier stays null, and the Announce methods test for that before they
  // send.
  if (!options.notification_address.empty()) notifier_ = std::make_unique<Notifier>(options.notification_address, log_);
}

Core::~Core() = default;

// The caller holds the mutex, which also keeps the lines of the log file whole and in the same
// order as the log in memory. The file is opened and closed for each call, so a line is written
// out before the call is answered, and it keeps calls that the bounded log has dropped.
void Core::Record(std::string_view method, std::string request) {
  if (!options_.call_log_file.empty()) {
    jsontext::Writer line;
    line.BeginObject();
    line.Field("method", method);
    line.Field("request", request);
    line.EndObject();
    std::ofstream out(options_.call_log_file, std::ios::app);
    out << line.Finish().value_or("{}") << '\n';
  }
  calls_.push_back({std::string(method), std::move(request)});
  if (calls_.size() > kMaxCalls) calls_.pop_front();
}

// Faults set through SetFault go before those of the control file. With times 2, the first call
// leaves 1, the second brings it to 0 and removes the fault, and the third finds none. A negative
// count is never lowered. A fault set with times 0 is removed unused and the search goes on. The
// caller holds the mutex.
std::optional<Fault> Core::TakeFault(const std::string& method) {
  for (auto* faults : {&faults_, &file_faults_}) {
    auto found = faults->find(method);
    if (found == faults->end()) continue;
    Fault fault = found->second;
    if (fault.times == 0) {
      faults->erase(found);
      continue;
    }
    if (fault.times > 0 && --found->second.times == 0) faults->erase(found);
    return fault;
  }
  return std::nullopt;
}

// Returns nothing when the handler should go on and answer, or the status it should return at
// once. An OK status is therefore not the same as no status: it ends a stream right after it
// opens. The caller must not hold the mutex, which is taken here.
std::optional<grpc::Status> Core::Enter(std::string_view method, const google::protobuf::Message& request,
                                        grpc::ServerContext* context) {
  std::string text = request.ShortDebugString();
  if (log_ != nullptr) log_->Debug("%s %s", method, text);
  // Must come before the lock, as it takes the same non-recursive mutex, and before TakeFault, so
  // that a control file just written already applies to this call.
  ReloadControl();
  std::unique_lock lock(mutex);
  // Logged and announced before any delay, so WaitForCalls can see a call that is still being held
  // back.
  Record(method, std::move(text));
  wake.notify_all();
  // The fault is used up before the delay: a call cancelled while it waits still counts as one of
  // its times.
  auto fault = TakeFault(std::string(method));
  if (!fault) return std::nullopt;
  if (fault->delay.count() > 0 && !Sleep(lock, std::chrono::steady_clock::now() + fault->delay, context)) {
    return stopped_ ? grpc::Status(grpc::StatusCode::UNAVAILABLE, "simhal is stopping") : grpc::Status::CANCELLED;
  }
  if (!fault->status.ok()) {
    if (log_ != nullptr) log_->Info("%s fails as asked: %s", method, fault->status.error_message());
    return fault->status;
  }
  if (fault->end_stream && IsStream(method)) return grpc::Status::OK;
  return std::nullopt;
}

// Enters and returns with the lock held; the wait releases it, so other calls go on meanwhile.
// True means the deadline was reached, false that the simulator stopped or the client cancelled. A
// delay of 250 ms with no other wake-up looks again after about 100, 200 and 250 ms.
bool Core::Sleep(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
                 grpc::ServerContext* context) {
  for (;;) {
    if (stopped_ || context->IsCancelled()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    // A client's cancel wakes nobody; look again at least every 100 ms.
    wake.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
  }
}

void Core::ReloadControl() {
  if (options_.control_file.empty()) return;
  std::lock_guard lock(mutex);
  // The file is compared by its text: two writes within one tick of the file clock keep its time.
  const auto read = basekit::ReadFile(options_.control_file);
  const std::optional<std::string> text = read ? std::optional(*read) : std::nullopt;
  // Unchanged text is not applied again. Otherwise a fault with times 1 would come back on the
  // next call after it was used up.
  if (text == control_text_) return;
  // Remembered before parsing, so a file that does not parse is warned about once and not on every
  // call.
  control_text_ = text;
  // A file that cannot be read drops its faults, but the meter levels it set stay.
  if (!text) {
    file_faults_.clear();
    return;
  }
  auto control = ParseControl(*text);
  // On a parse error the faults of the last good text stay in force.
  if (!control) {
    if (log_ != nullptr) log_->Warning("Cannot read control file %s : %v", options_.control_file, control.error());
    return;
  }
  // The new text replaces the file's faults as a whole, and their counts start afresh. Faults set
  // through SetFault are kept apart and not touched.
  file_faults_.clear();
  for (const auto& [method, fault] : control->faults) {
    if (!Served(method)) {
      if (log_ != nullptr) log_->Warning("Control file %s names no method of simhal: %s", options_.control_file, method);
      continue;
    }
    file_faults_[method] = fault;
  }
  // Levels are only written, never removed: a meter that disappears from the file keeps its last
  // level. An unknown meter is skipped with a warning and the rest still apply.
  for (const auto& meter : control->meters) {
    auto key = Meter(state, meter.channel, meter.table);
    if (!key) {
      if (log_ != nullptr) log_->Warning("Control file %s : %v", options_.control_file, key.error());
      continue;
    }
    state.meter_levels[*key] = meter.level;
  }
  wake.notify_all();
}

// Takes no lock although it reads the shared state, so the caller holds the mutex. Changes are
// taken from the scheme even without a notifier, and then passed over.
void Core::Announce() {
  for (const ValueChange& change : state.scheme.TakeChanges()) {
    if (!notifier_) continue;
    notifier_->Send({.message_type = "dsp",
                     .path = change.address.section + "." + change.address.channel + "." + change.address.block,
                     .value_type = "float",
                     .value = basekit::Format("%f", change.value),
                     .subsystem = "DSP",
                     .priority = 0});
  }
}

// Sends the power state as it is now, so the caller changes it first and still holds the mutex.
void Core::AnnouncePower() {
  if (!notifier_) return;
  notifier_->Send({.message_type = "Power",
                   .path = "Power",
                   .value_type = "int",
                   .value = state.power ? "1" : "0",
                   .subsystem = "MICROCONTROLLER",
                   .priority = 1});
}

void Core::AnnounceMicro(std::string message_type, std::string path, std::string value) {
  if (!notifier_) return;
  notifier_->Send({.message_type = std::move(message_type),
                   .path = std::move(path),
                   .value_type = "string",
                   .value = std::move(value),
                   .subsystem = "MICROCONTROLLER",
                   .priority = 1});
}

// Remembers the method's generation at opening. If that is 4 and EndStreams raises it to 5, this
// stream must end, while one opened afterwards starts at 5 and stays open.
Core::Stream::Stream(Core& core, std::string method) : core_(core), method_(std::move(method)) {
  std::lock_guard lock(core_.mutex);
  generation_ = core_.ended_[method_].generation;
  ++core_.open_streams_[method_];
  core_.wake.notify_all();
}

// Takes the mutex, so a stream must not be destroyed by a thread that still holds it; that would
// deadlock.
Core::Stream::~Stream() {
  std::lock_guard lock(core_.mutex);
  --core_.open_streams_[method_];
  core_.wake.notify_all();
}

// Call with the mutex held. Stopping wins over EndStreams, and EndStreams over a client's cancel,
// so a stream ended on request reports the requested status even if its client has also cancelled.
std::optional<grpc::Status> Core::StreamEnd(const Stream& stream, grpc::ServerContext* context) const {
  if (stopped_) return grpc::Status(grpc::StatusCode::UNAVAILABLE, "simhal is stopping");
  if (auto ended = ended_.find(stream.method()); ended != ended_.end() && ended->second.generation > stream.generation()) {
    return ended->second.status;
  }
  if (context->IsCancelled()) return grpc::Status::CANCELLED;
  return std::nullopt;
}

std::vector<Call> Core::Calls(std::string_view method) const {
  std::lock_guard lock(mutex);
  std::vector<Call> calls;
  // An empty method name selects the whole log.
  if (method.empty()) return {calls_.begin(), calls_.end()};
  for (const auto& call : calls_) {
    if (call.method == method) calls.push_back(call);
  }
  return calls;
}

bool Core::WaitForCalls(std::string_view method, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex);
  // The condition is tested before the first wait, so calls logged earlier count too. Calls that
  // were cleared or dropped from the bounded log do not.
  return wake.wait_for(lock, timeout, [&] {
    return std::ranges::count_if(calls_, [&](const Call& call) { return call.method == method; }) >= count;
  });
}

void Core::ClearCalls() {
  std::lock_guard lock(mutex);
  calls_.clear();
}

// Replaces an earlier fault of the method together with what was left of its count.
void Core::SetFault(std::string_view method, Fault fault) {
  CheckServed(method);
  std::lock_guard lock(mutex);
  faults_[std::string(method)] = std::move(fault);
}

// Clears only the faults set through SetFault; those from the control file stay until its text
// changes.
void Core::ClearFaults() {
  std::lock_guard lock(mutex);
  faults_.clear();
}

// Only marks the streams as ended and wakes them; each closes when it next asks StreamEnd. The
// result is the number open at this moment, and it falls later as the Stream objects are
// destroyed. One status is kept for each method, so a second call replaces it for streams that
// have not looked yet.
int Core::EndStreams(std::string_view method, grpc::Status status) {
  CheckServed(method);
  std::lock_guard lock(mutex);
  Ended& ended = ended_[std::string(method)];
  ++ended.generation;
  ended.status = std::move(status);
  wake.notify_all();
  auto open = open_streams_.find(method);
  return open == open_streams_.end() ? 0 : open->second;
}

int Core::OpenStreams(std::string_view method) const {
  std::lock_guard lock(mutex);
  auto open = open_streams_.find(method);
  return open == open_streams_.end() ? 0 : open->second;
}

bool Core::WaitForStreams(std::string_view method, int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex);
  return wake.wait_for(lock, timeout, [&] {
    auto open = open_streams_.find(method);
    return open != open_streams_.end() && open->second >= count;
  });
}

// Sets the flag and returns without waiting. Delayed calls and open streams wake, see it and
// finish with UNAVAILABLE. The flag is set under the mutex so that a waiter cannot miss the change
// between its test and its wait.
void Core::Stop() {
  std::lock_guard lock(mutex);
  stopped_ = true;
  wake.notify_all();
}

}  // namespace simhal::internal
