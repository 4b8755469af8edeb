// DspFunctions: the DSP side of the hardware daemon over the scheme, the presets and the meters.

#include <algorithm>
#include <chrono>

#include "basekit/format.h"
#include "basekit/text.h"
#include "core.h"
#include "jsontext/reader.h"
#include "rpc/status.h"
#include "service.grpc.pb.h"
#include "services.h"

namespace simhal::internal {

namespace {

namespace hal = ::serverProtoFiles;

// Works for any message that has section, channel and block accessors, so single requests and the
// info items of the multi-block calls share it. The braces fill BlockAddress by position, so the
// order here must follow its fields.
template <class Request>
BlockAddress Address(const Request& request) {
  return {request.section(), request.channel(), request.block()};
}

// Passes on only success or failure and drops the result's value. A handler that has to return the
// value must copy it into the reply before it calls this, as CountSectionChannels and GetFirSlot
// do.
template <class T>
grpc::Status Done(const basekit::Result<T>& result) {
  return result ? grpc::Status::OK : rpc::Unknown(result.error());
}

// Lets a handler return a bare error. The lambdas given to Serve declare no return type, so each
// return in one of them must deduce to the same type, grpc::Status; returning the error object
// itself next to grpc::Status::OK would not compile.
grpc::Status Done(const basekit::Error& error) { return rpc::Unknown(error); }

// The level a meter reads when nothing has set it: no signal.
constexpr float kSilence = -80;

// Keeps nothing of its own but a reference to the core: settings, presets, meters and FIR slots
// all sit in core_.state. The unary handlers put their work in a lambda run by core_.Serve, while
// GetAutosendData is a long-running stream and handles entry, locking and waiting itself.
class DspService final : public hal::DspFunctions::Service {
 public:
  explicit DspService(Core& core) : core_(core) {}

  // ---- Block values and filters ---------------------------------------------------------------

  grpc::Status GetValue(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                        hal::GenericResponse* reply) override {
    // The parameter name decides the reply's type. ON_OFF, compared without regard to case, is cut
    // to a whole number, so 1.0 goes out as "1"; any other parameter goes out as a float. A failed
    // lookup returns before the reply is touched.
    return core_.Serve("GetValue", context, *request, [&] {
      auto value = scheme().Value(Address(*request), request->parameter());
      if (!value) return Done(value.error());
      // A mute reads as the integer its clients parse (the routing matrix is read that way).
      if (basekit::EqualFold(request->parameter(), "ON_OFF")) {
        Answer(reply, "int", basekit::Format("%d", static_cast<int>(*value)));
      } else {
        Answer(reply, "float", basekit::Format("%f", *value));
      }
      return grpc::Status::OK;
    });
  }

  grpc::Status SetValue(grpc::ServerContext* context, const hal::DSPSetRequest* request,
                        hal::GenericResponse*) override {
    // The value arrives as text and is parsed first, so text that is not a number fails before the
    // scheme is asked to change anything.
    return core_.Serve("SetValue", context, *request, [&] {
      auto value = ParseReal(request->value());
      if (!value) return Done(value.error());
      return Done(scheme().SetValue(Address(*request), request->parameter(), *value));
    });
  }

  grpc::Status SetValueDelta(grpc::ServerContext* context, const hal::DSPSetRequest* request,
                             hal::GenericResponse*) override {
    // Here the request's value is a step and not a target. Sending the same request twice asks for
    // the step twice, unlike SetValue, so a client can't repeat it blindly.
    return core_.Serve("SetValueDelta", context, *request, [&] {
      auto step = ParseReal(request->value());
      if (!step) return Done(step.error());
      return Done(scheme().AddToValue(Address(*request), request->parameter(), *step));
    });
  }

  grpc::Status GetFilterType(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                             hal::GenericResponse* reply) override {
    // The filter type belongs to the block as a whole, so only the address is used and the
    // request's parameter field is ignored.
    return core_.Serve("GetFilterType", context, *request, [&] {
      auto type = scheme().FilterType(Address(*request));
      if (!type) return Done(type.error());
      Answer(reply, "string", *type);
      return grpc::Status::OK;
    });
  }

  grpc::Status SetFilterType(grpc::ServerContext* context, const hal::DSPSetRequest* request,
                             hal::GenericResponse*) override {
    // The value is passed on as text and not parsed as a number, since a filter type is a name.
    // The request's parameter field plays no part.
    return core_.Serve("SetFilterType", context, *request,
                       [&] { return Done(scheme().SetFilterType(Address(*request), request->value())); });
  }

  grpc::Status CopyChannelFilters(grpc::ServerContext* context, const hal::CopyChannelMessage* request,
                                  hal::GenericResponse*) override {
    return core_.Serve("CopyChannelFilters", context, *request, [&] {
      return Done(scheme().CopyFilters(request->section(), request->channel(), request->destination()));
    });
  }

  grpc::Status SetEQMultichannel(grpc::ServerContext* context, const hal::SetEQMultiChannelRequest* request,
                                 hal::GenericResponse*) override {
    // The addresses are gathered first and handed over in one SetEq call, so one set of frequency,
    // boost, Q and polarity goes to the whole list. An empty info list reaches the scheme as an
    // empty vector.
    return core_.Serve("SetEQMultichannel", context, *request, [&] {
      std::vector<BlockAddress> blocks;
      for (const auto& info : request->info()) blocks.push_back(Address(info));
      const auto& p = request->parameters();
      return Done(scheme().SetEq(blocks, static_cast<float>(p.freq()), p.boost(), p.q(), static_cast<float>(p.polarity())));
    });
  }

  // ---- Autosend meters ------------------------------------------------------------------------

  grpc::Status GetAutosendData(grpc::ServerContext* context, const hal::EmptyRequest* request,
                               grpc::ServerWriter<hal::AutosendData>* writer) override {
    // Enter may answer the call by itself; in that case its status is returned and no stream is
    // opened.
    if (auto answer = core_.Enter("GetAutosendData", *request, context)) return *answer;
    Core::Stream stream(core_, "GetAutosendData");
    // The lock is declared after the stream, so on return it is destroyed first and the stream's
    // destructor runs with the mutex released by this thread.
    std::unique_lock lock(core_.mutex);
    // This local copy is what reveals a change: the wait condition and the check after it compare
    // it with the shared value that SetAutosendInterval writes.
    int interval = state().autosend_interval_ms;
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
    for (;;) {
      // Three outcomes are told apart here. A returned status ends the stream; otherwise either
      // the interval was changed, which is handled first, or the deadline has come and a reading
      // is due.
      auto end = core_.Wait(lock, stream, next, context, [&] { return state().autosend_interval_ms != interval; });
      if (end) return *end;
      const auto now = std::chrono::steady_clock::now();
      // A new interval counts from now and sends no reading for the period cut short. With 1000 ms
      // running and a change to 100 ms after 300 ms, the next reading comes at 400 ms instead of
      // 1000 ms.
      if (state().autosend_interval_ms != interval) {
        interval = state().autosend_interval_ms;
        next = now + std::chrono::milliseconds(interval);
        continue;
      }
      // One reading of every started meter that has an entry, per interval.
      std::vector<hal::AutosendData> frames;
      // Started marks and entries are kept apart, and a meter is sent only when it has both.
      // Clients may therefore start a meter and add its entry in either order. The frames are
      // filled under the lock and sent later.
      for (const MeterKey& meter : state().autosend_started) {
        auto entry = state().autosend_entries.find(meter);
        if (entry == state().autosend_entries.end()) continue;
        auto level = state().meter_levels.find(meter);
        // A meter without a stored level counts as silent, and the entry's range still applies to
        // it: with a range of -60 to 0, the -80 goes out as -60.
        float value = level == state().meter_levels.end() ? kSilence : level->second;
        // std::clamp needs a lower bound that is not above the upper one, and AddAutosendEntry
        // stores the two unchecked. Taking the larger as the upper bound keeps that rule: a
        // minimum of -60 with a maximum of -90 gives the range -60 to -60.
        value = std::clamp(value, entry->second.min_db, std::max(entry->second.min_db, entry->second.max_db));
        auto& frame = frames.emplace_back();
        frame.set_table(meter.first);
        // The key counts channels from 0 while channel names count from 1, hence the added one.
        // ReadAutosendEntry does the same, so both report a meter under the same name.
        frame.set_channel(basekit::ChannelKey(meter.second + 1));
        frame.set_value(value);
      }
      // Stepping from the old deadline and not from now keeps the pace from drifting by the time
      // each round takes. At 100 ms, a round due at 1000 that wakes at 1040 is followed by one at
      // 1100.
      next += std::chrono::milliseconds(interval);
      // After a long delay the missed readings are skipped, not sent in a burst. At 100 ms, a
      // deadline of 1000 seen at 1350 would step to 1100, already past, so the next one becomes
      // 1450.
      if (next < now) next = now + std::chrono::milliseconds(interval);
      // Write can block on a slow client, so the mutex is given up first; otherwise one such
      // client would hold up whoever needs the state. The loop below uses only the copied frames,
      // not the meters or entries.
      lock.unlock();
      for (const auto& frame : frames) {
        // The callback is optional and runs before the write, so it also hears of a frame that the
        // client no longer receives. It is called without this thread holding the mutex.
        if (core_.options().on_autosend) core_.options().on_autosend(frame.table(), frame.channel(), frame.value());
        if (!writer->Write(frame)) return grpc::Status::OK;  // the client went away
      }
      // Runs while the mutex is still released. The lock has to be taken again afterwards, because
      // the next round hands it to Wait and reads the shared state under it.
      core_.ReloadControl();
      lock.lock();
    }
  }

  grpc::Status StartAutosendData(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                 hal::GenericResponse*) override {
    // Parameter 1 is the channel and parameter 2 the table, the order in which Meter takes them.
    // Starting only marks the meter: no frame goes out until AddAutosendEntry has given it a
    // range. A running stream picks the mark up at its next reading.
    return core_.Serve("StartAutosendData", context, *request, [&] {
      auto meter = Meter(state(), request->parameter1(), request->parameter2());
      if (meter) state().autosend_started.insert(*meter);
      return Done(meter);
    });
  }

  grpc::Status StopAutosendData(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                hal::GenericResponse*) override {
    // Removes only the started mark. The entry with its range stays, so a later start resumes with
    // the same limits. Stopping a meter that was not started still succeeds.
    return core_.Serve("StopAutosendData", context, *request, [&] {
      auto meter = Meter(state(), request->parameter1(), request->parameter2());
      if (meter) state().autosend_started.erase(*meter);
      return Done(meter);
    });
  }

  grpc::Status AddAutosendEntry(grpc::ServerContext* context, const hal::AutosendMessage* request,
                                hal::GenericResponse*) override {
    // Adding an entry for a meter that has one replaces its range. The limits are stored as they
    // come, even with the minimum above the maximum, and are put in order only when a level is
    // clamped for sending.
    return core_.Serve("AddAutosendEntry", context, *request, [&] {
      auto meter = Meter(state(), request->channel(), request->table());
      if (meter) state().autosend_entries[*meter] = {request->mindb(), request->maxdb()};
      return Done(meter);
    });
  }

  grpc::Status RemoveAutosendEntry(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                   hal::GenericResponse*) override {
    // The counterpart of StopAutosendData: it drops the range but keeps the started mark, so
    // frames resume as soon as an entry is added again. Removing an entry that does not exist is
    // no error.
    return core_.Serve("RemoveAutosendEntry", context, *request, [&] {
      auto meter = Meter(state(), request->parameter1(), request->parameter2());
      if (meter) state().autosend_entries.erase(*meter);
      return Done(meter);
    });
  }

  grpc::Status RemoveAllAutosendEntry(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                      hal::GenericResponse*) override {
    return core_.Serve("RemoveAllAutosendEntry", context, *request, [&] {
      auto table = MeterTable(request->parameter());
      // A meter key is a pair of table and channel, so entry.first.first is the table. Entries of
      // other tables stay, and so do the started marks of the removed ones.
      if (table) std::erase_if(state().autosend_entries, [&](const auto& entry) { return entry.first.first == *table; });
      return Done(table);
    });
  }

  grpc::Status SetAutosendInterval(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                   hal::GenericResponse*) override {
    // There is one interval for the whole state, so a change reaches every open autosend stream
    // and not just the caller's.
    return core_.Serve("SetAutosendInterval", context, *request, [&] {
      auto interval = ParseInteger(request->parameter());
      if (!interval) return Done(interval.error());
      // The lower bound matters to the streams: with an interval of 0 their deadline would never
      // move ahead and they would loop without pause.
      if (*interval < 1 || *interval > 65535) {
        return Done(basekit::Error("invalid interval value : interval must be  >= 1 ms and < 65536 ms"));
      }
      state().autosend_interval_ms = *interval;
      // Without this wake-up a stream could sleep on until its old deadline, which may be more
      // than a minute away, before it noticed the new interval.
      core_.wake.notify_all();
      return grpc::Status::OK;
    });
  }

  grpc::Status ReadAutosendEntry(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                 hal::AutosendMessage* reply) override {
    // Reports the stored range, not a level, whether or not the meter is started. The error
    // repeats the names as the client wrote them, while a good reply carries the channel and table
    // rebuilt from the parsed key.
    return core_.Serve("ReadAutosendEntry", context, *request, [&] {
      auto meter = Meter(state(), request->parameter1(), request->parameter2());
      if (!meter) return Done(meter.error());
      auto entry = state().autosend_entries.find(*meter);
      if (entry == state().autosend_entries.end()) {
        return Done(basekit::Error(basekit::Format("no autosend entry for channel %s, table %s", request->parameter1(),
                                                   request->parameter2())));
      }
      reply->set_channel(basekit::ChannelKey(meter->second + 1));
      reply->set_table(meter->first);
      reply->set_mindb(entry->second.min_db);
      reply->set_maxdb(entry->second.max_db);
      return grpc::Status::OK;
    });
  }

  // ---- Factory presets ------------------------------------------------------------------------

  grpc::Status LoadFactoryPreset(grpc::ServerContext* context, const hal::DSPSetFactoryPresetRequest* request,
                                 hal::GenericResponse*) override {
    // The path serves as a search key in the preset store, and nothing is applied to the channel
    // when it finds no preset.
    return core_.Serve("LoadFactoryPreset", context, *request, [&] {
      const FactoryPreset* preset = state().presets.Find(request->path());
      if (preset == nullptr) return Done(basekit::Error(basekit::Format("factory preset %s not found", request->path())));
      return Done(scheme().ApplyPreset(*preset, request->channel(), 0));
    });
  }

  grpc::Status SaveFactoryPresetToFile(grpc::ServerContext* context, const hal::DSPSetFactoryPresetRequest* request,
                                       hal::GenericResponse*) override {
    // Goes from the channel to the store: the channel's present settings are read back as a preset
    // and saved under the given path. If the read fails, nothing is saved and its error is
    // returned.
    return core_.Serve("SaveFactoryPresetToFile", context, *request, [&] {
      auto preset = scheme().ReadPreset(request->channel());
      if (preset) state().presets.Save(request->path(), *preset);
      return Done(preset);
    });
  }

  grpc::Status LoadJsonFactoryPreset(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                     hal::GenericResponse*) override {
    // Parameter 1 is the channel and parameter 2 the preset itself as JSON. The preset lives only
    // in this call and is not added to the store. Decoding comes first, so malformed JSON never
    // reaches the scheme.
    return core_.Serve("LoadJsonFactoryPreset", context, *request, [&] {
      FactoryPreset preset;
      if (auto decoded = jsontext::Unmarshal(request->parameter2(), preset); !decoded) return Done(decoded.error());
      return Done(scheme().ApplyPreset(preset, request->parameter1(), 0));
    });
  }

  grpc::Status ListFactoryPresets(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                  hal::FactoryPresetList* reply) override {
    return core_.Serve("ListFactoryPresets", context, *request, [&] {
      for (const auto& stored : state().presets.All()) reply->add_list(stored.file);
      return grpc::Status::OK;
    });
  }

  grpc::Status ListFactoryPresetMetadata(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                         hal::PresetMetadataList* reply) override {
    // Sends the header and attributes of each stored preset, in the order of the store. The casts
    // cut any fraction, so a value of 7.9 would be sent as 7.
    return core_.Serve("ListFactoryPresetMetadata", context, *request, [&] {
      for (const auto& stored : state().presets.All()) {
        const PresetHeader& h = stored.preset.header;
        const PresetAttribute& a = stored.preset.attribute;
        auto* entry = reply->add_data();
        auto* header = entry->mutable_header();
        header->set_name(h.name);
        header->set_guid(static_cast<int>(h.guid));
        header->set_family(static_cast<int>(h.family));
        header->set_rev(static_cast<int>(h.rev));
        header->set_validity(static_cast<int>(h.validity));
        for (int linked : h.linked) header->add_linked(linked);
        header->set_visible(h.visible);
        auto* attribute = entry->mutable_attribute();
        attribute->set_passfrequency(static_cast<int>(a.pass_frequency));
        attribute->set_maximumpower(static_cast<int>(a.maximum_power));
        attribute->set_lowimpedance(static_cast<int>(a.low_impedance));
        attribute->set_highimpedance(static_cast<int>(a.high_impedance));
        attribute->set_speakertype(static_cast<int>(a.speaker_type));
        attribute->set_sensibility(static_cast<int>(a.sensibility));
        attribute->set_adjustmentfactor(static_cast<int>(a.adjustment_factor));
      }
      return grpc::Status::OK;
    });
  }

  grpc::Status WriteFactoryPresetFile(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                      hal::GenericResponse*) override {
    // Parameter 1 holds the GUID as text, and parameter 2 is handed to the store as it came. A
    // GUID that is not an integer fails before the store is asked.
    return core_.Serve("WriteFactoryPresetFile", context, *request, [&] {
      auto guid = ParseInteger(request->parameter1());
      if (!guid) return Done(guid.error());
      return Done(state().presets.Write(*guid, request->parameter2()));
    });
  }

  grpc::Status ExportFactoryPresetFromChannel(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                              hal::GenericResponse* reply) override {
    // Gives the settings the channel has now, which may differ from the stored preset once loaded
    // there. ReadFactoryPreset gives the stored one; both go through PresetJson, so clients get
    // one format.
    return core_.Serve("ExportFactoryPresetFromChannel", context, *request, [&] {
      auto preset = scheme().ReadPreset(request->parameter());
      if (!preset) return Done(preset.error());
      Answer(reply, "json", PresetJson(*preset));
      return grpc::Status::OK;
    });
  }

  grpc::Status ReadFactoryPreset(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                 hal::GenericResponse* reply) override {
    // The first star opens the result and the second follows the pointer in it. Preset turns a
    // missing GUID into an error, so the pointer is not null here.
    return core_.Serve("ReadFactoryPreset", context, *request, [&] {
      auto preset = Preset(request->parameter());
      if (!preset) return Done(preset.error());
      Answer(reply, "json", PresetJson(**preset));
      return grpc::Status::OK;
    });
  }

  grpc::Status DeleteFactoryPreset(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                   hal::GenericResponse*) override {
    return core_.Serve("DeleteFactoryPreset", context, *request, [&] {
      auto guid = ParseInteger(request->parameter());
      if (!guid) return Done(guid.error());
      return Done(state().presets.Delete(*guid));
    });
  }

  grpc::Status GetFamilies(grpc::ServerContext* context, const hal::EmptyRequest* request,
                           hal::FactoryPresetFamilies* reply) override {
    // The family tree is sent as a flat list: each node carries its own id and that of its parent,
    // and the client rebuilds the tree from them.
    return core_.Serve("GetFamilies", context, *request, [&] {
      for (const auto& family : state().presets.Families()) {
        auto* node = reply->add_nodes();
        node->set_name(family.name);
        node->set_id(family.id);
        node->set_parent(family.parent);
      }
      return grpc::Status::OK;
    });
  }

  grpc::Status CalculateMaxQuantity(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                    hal::GenericResponse* reply) override {
    // Cuts the low impedance to whole ohms, then divides as integers, so the count rounds down: 8
    // ohm gives 4 speakers, 5 ohm gives 2. Below 2 ohm the division gives 0, which is raised to 1.
    return core_.Serve("CalculateMaxQuantity", context, *request, [&] {
      auto preset = Preset(request->parameter());
      if (!preset) return Done(preset.error());
      // Speakers in parallel on one channel down to the amplifier's 2 ohm minimum load.
      const int quantity = std::max(1, static_cast<int>((*preset)->attribute.low_impedance) / 2);
      Answer(reply, "int", basekit::Format("%d", quantity));
      return grpc::Status::OK;
    });
  }

  grpc::Status CalculateImpedance(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                  hal::GenericResponse* reply) override {
    // Returns the low impedance of a single speaker as the preset states it, without its fraction.
    // The number of speakers on the channel does not enter into it.
    return core_.Serve("CalculateImpedance", context, *request, [&] {
      auto preset = Preset(request->parameter());
      if (!preset) return Done(preset.error());
      Answer(reply, "int", basekit::Format("%d", static_cast<int>((*preset)->attribute.low_impedance)));
      return grpc::Status::OK;
    });
  }

  // ---- Scheme and sections --------------------------------------------------------------------

  grpc::Status GetValorizedDspScheme(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                     hal::GenericResponse* reply) override {
    return core_.Serve("GetValorizedDspScheme", context, *request, [&] {
      Answer(reply, "json", scheme().ValorizedJson());
      return grpc::Status::OK;
    });
  }

  grpc::Status ApplySectionOnDsp(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                 hal::GenericResponse* reply) override {
    return core_.Serve("ApplySectionOnDsp", context, *request, [&] {
      auto applied = scheme().ApplySection(request->parameter1(), request->parameter2(), true);
      if (!applied) return Done(applied.error());
      Answer(reply, "bool", "true");
      return grpc::Status::OK;
    });
  }

  grpc::Status ApplySectionOnDspNoErrorCheck(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                             hal::GenericResponse* reply) override {
    // Differs from ApplySectionOnDsp only in the last argument. Despite the name, a failure that
    // ApplySection reports is still returned to the client as an error.
    return core_.Serve("ApplySectionOnDspNoErrorCheck", context, *request, [&] {
      auto applied = scheme().ApplySection(request->parameter1(), request->parameter2(), false);
      if (!applied) return Done(applied.error());
      Answer(reply, "bool", "true");
      return grpc::Status::OK;
    });
  }

  grpc::Status GetScheme(grpc::ServerContext* context, const hal::EmptyRequest* request,
                         hal::GenericResponse* reply) override {
    return core_.Serve("GetScheme", context, *request, [&] {
      Answer(reply, "json", scheme().Json());
      return grpc::Status::OK;
    });
  }

  grpc::Status GetSectionChannel(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                 hal::GenericResponse* reply) override {
    return core_.Serve("GetSectionChannel", context, *request, [&] { return ChannelReply(*request, reply); });
  }

  grpc::Status ReadChannelFromRealDsp(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                                      hal::GenericResponse* reply) override {
    // The simulated DSP holds exactly what the scheme holds.
    return core_.Serve("ReadChannelFromRealDsp", context, *request, [&] { return ChannelReply(*request, reply); });
  }

  grpc::Status GetNumberOfChannels(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                   hal::GenericResponse* reply) override {
    return core_.Serve("GetNumberOfChannels", context, *request, [&] {
      Answer(reply, "int", basekit::Format("%d", scheme().OutputChannels()));
      return grpc::Status::OK;
    });
  }

  grpc::Status CountSectionChannels(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                    hal::Integer* reply) override {
    // The reply is filled only when the count succeeded; on failure it keeps its default and the
    // status carries the error.
    return core_.Serve("CountSectionChannels", context, *request, [&] {
      auto count = scheme().CountChannels(request->parameter());
      if (count) reply->set_value(*count);
      return Done(count);
    });
  }

  grpc::Status IsAmplified(grpc::ServerContext* context, const hal::EmptyRequest* request,
                           hal::Boolean* reply) override {
    // A fixed answer that does not depend on the scheme or the output configuration.
    return core_.Serve("IsAmplified", context, *request, [&] {
      reply->set_value(true);
      return grpc::Status::OK;
    });
  }

  // ---- Output configuration -------------------------------------------------------------------

  grpc::Status GetOutputConfiguration(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                      hal::OutConf* reply) override {
    return core_.Serve("GetOutputConfiguration", context, *request, [&] {
      for (const auto& output : state().outputs) *reply->add_conf() = output;
      return grpc::Status::OK;
    });
  }

  grpc::Status SetOutConfOnChannel(grpc::ServerContext* context, const hal::OutConfMessage* request,
                                   hal::GenericResponse*) override {
    // Changes only the stored configuration. The preset it names is not loaded until one of the
    // ApplyOutputConfiguration calls runs.
    return core_.Serve("SetOutConfOnChannel", context, *request, [&] {
      for (auto& output : state().outputs) {
        if (basekit::EqualFold(output.channel(), request->channel())) {
          // This has to be a copy taken before the assignment, which overwrites the entry with its
          // channel name. Names match without regard to case, so a request for "chl002" would
          // otherwise rename the stored "CHL002"; putting the old name back keeps the spelling.
          const std::string channel = output.channel();
          output = *request;
          output.set_channel(channel);
          return grpc::Status::OK;
        }
      }
      return Done(basekit::Error(basekit::Format("channel %s not found in output configuration", request->channel())));
    });
  }

  grpc::Status ApplyOutputConfiguration(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                        hal::GenericResponse*) override {
    // Outputs are applied in order and the first failure ends the run. Those before it have
    // already been applied and are not rolled back, and those after it are left alone.
    return core_.Serve("ApplyOutputConfiguration", context, *request, [&] {
      for (std::size_t i = 0; i < state().outputs.size(); ++i) {
        if (auto applied = ApplyOutput(i); !applied) return Done(applied.error());
      }
      return grpc::Status::OK;
    });
  }

  grpc::Status ApplyOutputConfigurationOnChannel(grpc::ServerContext* context,
                                                 const hal::SingleParameterRequest* request,
                                                 hal::GenericResponse*) override {
    return core_.Serve("ApplyOutputConfigurationOnChannel", context, *request, [&] {
      // The channel comes as its name ("CHL002") or as its number from 1 ("2").
      const std::string& channel = request->parameter();
      // A failed parse is no error here; it means that the channel was given by name.
      auto number = ParseInteger(channel);
      for (std::size_t i = 0; i < state().outputs.size(); ++i) {
        // Once the text parses as a number, only positions are compared: "2" picks index 1. "0" or
        // a number above the count of outputs matches nothing and ends in the not-found error
        // below.
        const bool named = number ? *number == static_cast<int>(i) + 1 : basekit::EqualFold(state().outputs[i].channel(), channel);
        if (named) return Done(ApplyOutput(i));
      }
      return Done(basekit::Error(basekit::Format("channel %s not found in output configuration", channel)));
    });
  }

  // ---- Programming, FIR slots -----------------------------------------------------------------

  grpc::Status Reinit(grpc::ServerContext* context, const hal::EmptyRequest* request, hal::GenericResponse*) override {
    // This call and the programming calls after it do no work: each goes through Accept, which
    // leaves the scheme and the state as they are.
    return Accept("Reinit", context, *request);
  }
  grpc::Status StartDspProg(grpc::ServerContext* context, const hal::EmptyRequest* request,
                            hal::GenericResponse*) override {
    return Accept("StartDspProg", context, *request);
  }
  grpc::Status SendDspProgBlock(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                hal::GenericResponse*) override {
    // The block's content is not stored or checked, nor is the order of the calls: a block sent
    // without StartDspProg is taken in the same way.
    return Accept("SendDspProgBlock", context, *request);
  }
  grpc::Status SendDspEndProg(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                              hal::GenericResponse*) override {
    return Accept("SendDspEndProg", context, *request);
  }
  grpc::Status StartDspParamProg(grpc::ServerContext* context, const hal::EmptyRequest* request,
                                 hal::GenericResponse*) override {
    return Accept("StartDspParamProg", context, *request);
  }
  grpc::Status SendDspParamBlock(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                 hal::GenericResponse*) override {
    return Accept("SendDspParamBlock", context, *request);
  }
  grpc::Status SendDspEndParamProg(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                                   hal::GenericResponse*) override {
    return Accept("SendDspEndParamProg", context, *request);
  }

  grpc::Status ProgDataFir(grpc::ServerContext* context, const hal::FirMessage* request,
                           hal::GenericResponse*) override {
    // Stores the whole message in its slot in place of the one before, so GetFirSlot can give it
    // back unchanged. A slot out of range stores nothing.
    return core_.Serve("ProgDataFir", context, *request, [&] {
      auto slot = FirSlot(request->slot());
      if (slot) state().fir[*slot] = *request;
      return Done(slot);
    });
  }

  grpc::Status GetFirSlot(grpc::ServerContext* context, const hal::SingleParameterRequest* request,
                          hal::FirMessage* reply) override {
    // The slot comes as text here, while ProgDataFir gets it as a number, so there is one more way
    // to fail: text that is not an integer.
    return core_.Serve("GetFirSlot", context, *request, [&] {
      auto number = ParseInteger(request->parameter());
      if (!number) return Done(number.error());
      auto slot = FirSlot(*number);
      if (slot) *reply = state().fir[*slot];
      return Done(slot);
    });
  }

  // ---- Bypass and reset -----------------------------------------------------------------------

  grpc::Status BypassBlock(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                           hal::GenericResponse*) override {
    return core_.Serve("BypassBlock", context, *request, [&] { return Done(scheme().Bypass(Address(*request))); });
  }

  grpc::Status RemoveBypassOnBlock(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                                   hal::GenericResponse*) override {
    return core_.Serve("RemoveBypassOnBlock", context, *request,
                       [&] { return Done(scheme().Restore(Address(*request))); });
  }

  grpc::Status ToggleBypass(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                            hal::GenericResponse*) override {
    return core_.Serve("ToggleBypass", context, *request,
                       [&] { return Done(scheme().ToggleBypass(Address(*request))); });
  }

  grpc::Status GetBlockBypassStatus(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                                    hal::GenericResponse* reply) override {
    // IsBypassed has no error path here, so the client gets "true" or "false" for whatever address
    // it sends, never an error from the lookup.
    return core_.Serve("GetBlockBypassStatus", context, *request, [&] {
      Answer(reply, "bool", scheme().IsBypassed(Address(*request)) ? "true" : "false");
      return grpc::Status::OK;
    });
  }

  grpc::Status GetBlockBypassLower(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                                   hal::FilterBlockParams* reply) override {
    // Reads the block that the scheme keeps for a bypassed address, so a client can see its values
    // while the bypass is on. If BypassedBlock finds none, its error is returned.
    return core_.Serve("GetBlockBypassLower", context, *request, [&] {
      auto block = scheme().BypassedBlock(Address(*request));
      if (!block) return Done(block.error());
      // Not every block need have all three parameters; one that is absent reads as 0 instead of
      // failing the call.
      auto value = [&](const char* name) {
        auto found = block->parameters.find(name);
        return found == block->parameters.end() ? 0.0f : found->second.value;
      };
      // The frequency is cut to a whole number, so 1000.7 is sent as 1000, while boost and Q keep
      // their fractions.
      reply->set_freq(static_cast<int>(value("FREQ")));
      reply->set_boost(value("BOOST"));
      reply->set_q(value("Q"));
      reply->set_type(block->type);
      return grpc::Status::OK;
    });
  }

  grpc::Status BypassMultipleBlocks(grpc::ServerContext* context, const hal::MultiInfoMessage* request,
                                    hal::GenericResponse*) override {
    // Blocks are bypassed one by one and the first failure ends the call. With three blocks and a
    // failure on the second, the first stays bypassed and the third is not tried. An empty list
    // succeeds.
    return core_.Serve("BypassMultipleBlocks", context, *request, [&] {
      for (const auto& info : request->info()) {
        if (auto bypassed = scheme().Bypass(Address(info)); !bypassed) return Done(bypassed.error());
      }
      return grpc::Status::OK;
    });
  }

  grpc::Status RemoveBypassOnMultipleBlocks(grpc::ServerContext* context, const hal::MultiInfoMessage* request,
                                            hal::GenericResponse*) override {
    // Stops at the first failure in the same way as BypassMultipleBlocks, leaving the blocks
    // already restored as they are.
    return core_.Serve("RemoveBypassOnMultipleBlocks", context, *request, [&] {
      for (const auto& info : request->info()) {
        if (auto restored = scheme().Restore(Address(info)); !restored) return Done(restored.error());
      }
      return grpc::Status::OK;
    });
  }

  grpc::Status GetBypassedMap(grpc::ServerContext* context, const hal::EmptyRequest* request,
                              hal::GenericResponse* reply) override {
    return core_.Serve("GetBypassedMap", context, *request, [&] {
      Answer(reply, "json", scheme().BypassedMapJson());
      return grpc::Status::OK;
    });
  }

  grpc::Status ResetBlock(grpc::ServerContext* context, const hal::DSPGetRequest* request,
                          hal::GenericResponse*) override {
    return core_.Serve("ResetBlock", context, *request, [&] { return Done(scheme().ResetBlock(Address(*request))); });
  }

  grpc::Status ResetAllBlocks(grpc::ServerContext* context, const hal::DoubleParameterRequest* request,
                              hal::GenericResponse*) override {
    return core_.Serve("ResetAllBlocks", context, *request, [&] {
      return Done(scheme().ResetChannel(request->parameter1(), request->parameter2()));
    });
  }

 private:
  // Both accessors return references into the core, so changes made through them are seen by the
  // other handlers and by running streams.
  State& state() { return core_.state; }
  Scheme& scheme() { return core_.state.scheme; }

  // A call that only has to be taken.
  grpc::Status Accept(std::string_view method, grpc::ServerContext* context, const google::protobuf::Message& request) {
    // Taking the request as the protobuf base class lets one helper serve both the empty and the
    // single-parameter requests. The request is passed on to Serve only; the lambda does not look
    // at it.
    return core_.Serve(method, context, request, [] { return grpc::Status::OK; });
  }

  // Shared by GetSectionChannel and ReadChannelFromRealDsp, which call it inside their Serve
  // lambdas. The reply is filled only when the channel was found.
  grpc::Status ChannelReply(const hal::DoubleParameterRequest& request, hal::GenericResponse* reply) {
    auto channel = scheme().ChannelJson(request.parameter1(), request.parameter2());
    if (!channel) return Done(channel.error());
    Answer(reply, "json", *channel);
    return grpc::Status::OK;
  }

  // Finds a stored preset by its GUID given as text. On success the pointer is never null. It
  // points to the store's preset and is not a copy, so use it within the call and don't keep it
  // past a change to the store.
  basekit::Result<const FactoryPreset*> Preset(std::string_view guid_text) {
    auto guid = ParseInteger(guid_text);
    if (!guid) return basekit::Fail(guid.error());
    const FactoryPreset* preset = state().presets.FindGuid(*guid);
    if (preset == nullptr) return basekit::Fail(basekit::Format("factory preset with GUID %d not found", *guid));
    return preset;
  }

  basekit::Result<std::size_t> FirSlot(int slot) {
    // Slots count from 0: with 8 slots, 7 is the last valid one, and 8 and -1 are refused. The
    // size is cast to int so that the comparison stays signed, and the slot becomes unsigned only
    // after the check, since -1 would turn into a huge index.
    if (slot < 0 || slot >= static_cast<int>(state().fir.size())) {
      return basekit::Fail(basekit::Format("invalid FIR slot %d", slot));
    }
    return static_cast<std::size_t>(slot);
  }

  // Loads the factory preset that the channel's output configuration names; GUID 0 names none.
  basekit::Result<void> ApplyOutput(std::size_t index) {
    // The index is not checked here. Both callers take it from a loop that stays below
    // outputs.size().
    const hal::OutConfMessage& output = state().outputs[index];
    auto guid = ParseInteger(output.guid());
    if (!guid) return basekit::Fail(guid.error());
    // Success without a change: a preset loaded earlier on this channel is not cleared. This has
    // to come before the lookup, so that outputs with no preset don't stop
    // ApplyOutputConfiguration with a not-found error.
    if (*guid == 0) return {};
    const FactoryPreset* preset = state().presets.FindGuid(*guid);
    if (preset == nullptr) return basekit::Fail(basekit::Format("factory preset with GUID %d not found", *guid));
    return scheme().ApplyPreset(*preset, output.channel(), 0);
  }

  // Not owned: the core has to outlive the service and the calls still running in it.
  Core& core_;
};

}  // namespace

// The caller owns the service but must keep the core alive for as long as the service exists,
// since only a reference to it is stored.
std::unique_ptr<grpc::Service> NewDspService(Core& core) { return std::make_unique<DspService>(core); }

}  // namespace simhal::internal
