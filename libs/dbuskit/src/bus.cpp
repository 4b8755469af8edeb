#include "dbuskit/bus.h"

#include <sdbus-c++/sdbus-c++.h>

#include <limits>
#include <mutex>

#include "codec.h"

namespace dbuskit {
namespace {

const Target kBusDaemon{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"};

basekit::Error FromException(const sdbus::Error& error) { return ToError(error.getName(), error.getMessage()); }

class SignalSubscription final : public Subscription {
 public:
  SignalSubscription() : messages_(std::numeric_limits<std::size_t>::max()) {}
  ~SignalSubscription() override {
    // The rule goes first: removing it waits for a handler that runs now, so none runs afterwards.
    slot_.reset();
    messages_.Close();
  }

  basekit::Channel<Message>& Messages() override { return messages_; }

  void Deliver(sdbus::Message& raw) {
    Message message{raw.getSender(), raw.getPath(), raw.getInterfaceName(), raw.getMemberName(), {}};
    try {
      message.body = codec::ReadAll(raw);
    } catch (const sdbus::Error&) {
      return;  // a body of a type we do not read (a file descriptor): no signal of our peers has one
    }
    messages_.TrySend(std::move(message));
  }

  sdbus::Slot slot_;

 private:
  basekit::Channel<Message> messages_;
};

class ExportedObject final : public Exported {
 public:
  explicit ExportedObject(std::unique_ptr<sdbus::IObject> object) : object_(std::move(object)) {}
  ~ExportedObject() override { object_->unregister(); }

 private:
  std::unique_ptr<sdbus::IObject> object_;
};

void Answer(Bus& bus, const Method& method, sdbus::MethodCall call) {
  MethodResult result;
  try {
    Invocation invocation(bus, call.getSender(), codec::ReadAll(call));
    result = method.handler(invocation);
  } catch (const sdbus::Error& error) {
    result = std::unexpected(CallError{error.getName(), error.getMessage()});
  } catch (const std::exception& error) {
    result = std::unexpected(CallError{"org.freedesktop.DBus.Error.Failed", error.what()});
  }
  if (call.doesntExpectReply()) return;
  try {
    if (!result) {
      call.createErrorReply(sdbus::Error(result.error().name, result.error().message)).send();
      return;
    }
    auto reply = call.createReply();
    codec::WriteAll(reply, *result);
    reply.send();
  } catch (const sdbus::Error&) {
    // The caller has gone, or the handler's values do not match the reply's signature: nothing to tell.
  }
}

}  // namespace

basekit::Error ToError(std::string_view name, std::string_view message) {
  return basekit::Error(std::string(message.empty() ? name : message));
}

std::string SignalRule(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string rule = "type='signal'";
  for (const auto& [key, value] : fields) {
    rule += ",";
    rule += key;
    rule += "='";
    rule += value;
    rule += "'";
  }
  return rule;
}

bool Invocation::CallerOwns(std::string_view name) const {
  auto owner = bus_.NameOwner(name);
  return owner && *owner == sender_;
}

Bus::Bus(std::unique_ptr<sdbus::IConnection> connection)
    : connection_(std::move(connection)), unique_name_(connection_->getUniqueName()) {
  connection_->enterEventLoopAsync();
}

Bus::~Bus() { connection_->leaveEventLoop(); }

basekit::Result<std::unique_ptr<Bus>> Bus::Started(std::function<std::unique_ptr<sdbus::IConnection>()> open) {
  std::unique_ptr<Bus> bus;
  try {
    bus.reset(new Bus(open()));
  } catch (const sdbus::Error& error) {
    return std::unexpected(FromException(error));
  }
  // A call made before the loop thread runs is sent from the caller's thread while the loop waits to
  // start, so a peer that calls back meanwhile is never answered. A signal to ourselves, delivered
  // only by the running loop, tells that it has started.
  const std::string path = "/dbuskit/loop";
  auto probe = bus->Subscribe(SignalRule({{"sender", bus->UniqueName()}, {"path", path}}));
  if (!probe) return std::unexpected(probe.error());
  if (auto sent = bus->Emit(path, "dbuskit.Loop", "Started", {}); !sent) return std::unexpected(sent.error());
  if (!(*probe)->Messages().ReceiveFor(std::chrono::seconds(30))) {
    return basekit::Fail("the D-Bus event loop did not start");
  }
  return bus;
}

basekit::Result<std::shared_ptr<Bus>> Bus::System() {
  static std::mutex mutex;
  static std::weak_ptr<Bus> shared;
  std::lock_guard lock(mutex);
  if (auto bus = shared.lock()) return bus;
  auto bus = PrivateSystem();
  if (!bus) return std::unexpected(bus.error());
  std::shared_ptr<Bus> made = std::move(*bus);
  shared = made;
  return made;
}

basekit::Result<std::unique_ptr<Bus>> Bus::PrivateSystem() {
  return Started([] { return sdbus::createSystemBusConnection(); });
}

basekit::Result<std::unique_ptr<Bus>> Bus::AtAddress(const std::string& address) {
  return Started([&] { return sdbus::createSessionBusConnectionWithAddress(address); });
}

basekit::Result<std::vector<Value>> Bus::Call(const Target& target, std::string_view method,
                                              const std::vector<Value>& args, std::chrono::microseconds timeout) {
  try {
    auto proxy = sdbus::createProxy(*connection_, target.destination, target.path);
    auto call = proxy->createMethodCall(target.interface, std::string(method));
    codec::WriteAll(call, args);
    auto reply = proxy->callMethod(call, static_cast<uint64_t>(timeout.count()));
    return codec::ReadAll(reply);
  } catch (const sdbus::Error& error) {
    return std::unexpected(FromException(error));
  }
}

basekit::Result<Value> Bus::GetProperty(const Target& target, std::string_view name) {
  auto reply = Call({target.destination, target.path, "org.freedesktop.DBus.Properties"}, "Get",
                    {Value::String(target.interface), Value::String(std::string(name))});
  if (!reply) return std::unexpected(reply.error());
  if (reply->size() != 1) return basekit::Fail("unexpected reply to Get of " + std::string(name));
  return Value((*reply)[0].Unwrapped());
}

basekit::Result<void> Bus::SetProperty(const Target& target, std::string_view name, const Value& value) {
  auto reply = Call({target.destination, target.path, "org.freedesktop.DBus.Properties"}, "Set",
                    {Value::String(target.interface), Value::String(std::string(name)), Value::Variant(value)});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

basekit::Result<std::unique_ptr<Subscription>> Bus::Subscribe(const std::string& match_rule) {
  auto subscription = std::make_unique<SignalSubscription>();
  try {
    auto* target = subscription.get();
    subscription->slot_ = connection_->addMatch(match_rule, [target](sdbus::Message& raw) { target->Deliver(raw); });
  } catch (const sdbus::Error& error) {
    return std::unexpected(FromException(error));
  }
  return std::unique_ptr<Subscription>(std::move(subscription));
}

basekit::Result<void> Bus::Emit(const std::string& path, const std::string& interface, const std::string& member,
                                const std::vector<Value>& args) {
  try {
    auto object = sdbus::createObject(*connection_, path);
    auto signal = object->createSignal(interface, member);
    codec::WriteAll(signal, args);
    object->emitSignal(signal);
  } catch (const sdbus::Error& error) {
    return std::unexpected(FromException(error));
  }
  return {};
}

basekit::Result<std::unique_ptr<Exported>> Bus::Export(const std::string& path, const std::string& interface,
                                                       std::vector<Method> methods) {
  try {
    auto object = sdbus::createObject(*connection_, path);
    for (auto& method : methods) {
      // Registered without argument names: the library refuses input names without output names.
      object->registerMethod(interface, method.name, method.in_signature, method.out_signature,
                             [this, method](sdbus::MethodCall call) { Answer(*this, method, std::move(call)); });
    }
    object->finishRegistration();
    return std::unique_ptr<Exported>(std::make_unique<ExportedObject>(std::move(object)));
  } catch (const sdbus::Error& error) {
    return std::unexpected(FromException(error));
  }
}

basekit::Result<uint32_t> Bus::RequestName(std::string_view name, uint32_t flags) {
  auto reply = Call(kBusDaemon, "RequestName", {Value::String(std::string(name)), Value::Uint32(flags)});
  if (!reply) return std::unexpected(reply.error());
  if (reply->size() != 1 || !(*reply)[0].Get<uint32_t>()) return basekit::Fail("unexpected reply to RequestName");
  return *(*reply)[0].Get<uint32_t>();
}

basekit::Result<uint32_t> Bus::ReleaseName(std::string_view name) {
  auto reply = Call(kBusDaemon, "ReleaseName", {Value::String(std::string(name))});
  if (!reply) return std::unexpected(reply.error());
  if (reply->size() != 1 || !(*reply)[0].Get<uint32_t>()) return basekit::Fail("unexpected reply to ReleaseName");
  return *(*reply)[0].Get<uint32_t>();
}

basekit::Result<std::string> Bus::NameOwner(std::string_view name) {
  auto reply = Call(kBusDaemon, "GetNameOwner", {Value::String(std::string(name))});
  if (!reply) return std::unexpected(reply.error());
  if (reply->size() != 1 || !(*reply)[0].Text()) return basekit::Fail("unexpected reply to GetNameOwner");
  return *(*reply)[0].Text();
}

}  // namespace dbuskit
