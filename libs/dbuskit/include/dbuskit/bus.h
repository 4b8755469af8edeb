#pragma once
// Bus: one connection to a D-Bus bus with its own event-loop thread, which dispatches signals and
// the calls of exported objects while any other thread makes calls (a call waits for its reply
// through that thread, so a peer may call one of our objects in the meantime and is answered).
//
//   auto bus = dbuskit::Bus::System();                         // the process's shared connection
//   auto reply = (*bus)->Call({"net.connman", "/", "net.connman.Manager"}, "GetTechnologies");
//   auto changes = (*bus)->Subscribe(dbuskit::SignalRule({{"sender", "net.connman"},
//                                                         {"member", "PropertyChanged"}}));
//   auto signal = (*changes)->Messages().Receive(stop);
//
// Every D-Bus error becomes a basekit::Error whose text is the error's message, or its name when the
// message is empty, so peers' own texts ("In progress", "Already disabled") reach callers unchanged.
// Never let the last owner of a Bus go inside one of its own handlers: the destructor joins the
// event-loop thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basekit/channel.h"
#include "basekit/error.h"
#include "dbuskit/value.h"

namespace sdbus {
class IConnection;
}

namespace dbuskit {

// An object of a peer: bus name, object path and interface.
struct Target {
  std::string destination;
  std::string path;
  std::string interface;
};

// A signal as it arrived.
struct Message {
  std::string sender;  // the unique name of the connection that sent it
  std::string path;
  std::string interface;
  std::string member;
  std::vector<Value> body;
};

// The error an exported method answers with: a D-Bus error name and its message.
struct CallError {
  std::string name;
  std::string message;
};

// The error of a D-Bus call as the system reports it: the message, or the name when it is empty.
basekit::Error ToError(std::string_view name, std::string_view message);

// A match rule for signals: "type='signal',sender='net.connman',member='PropertyChanged'".
std::string SignalRule(std::initializer_list<std::pair<std::string_view, std::string_view>> fields);

class Bus;

// One call of an exported method, as its handler sees it.
class Invocation {
 public:
  Invocation(Bus& bus, std::string sender, std::vector<Value> args)
      : bus_(bus), sender_(std::move(sender)), args_(std::move(args)) {}

  const std::string& Sender() const { return sender_; }
  const std::vector<Value>& Args() const { return args_; }
  // Whether the caller is the current owner of the bus name `name`; false when the name has no owner
  // or the bus cannot tell.
  bool CallerOwns(std::string_view name) const;

 private:
  Bus& bus_;
  std::string sender_;
  std::vector<Value> args_;
};

using MethodResult = std::expected<std::vector<Value>, CallError>;

// A method of an exported object. The bus refuses calls whose arguments do not match
// `in_signature` before the handler runs. Handlers run on the bus's event-loop thread.
struct Method {
  std::string name;
  std::string in_signature;
  std::string out_signature;
  std::function<MethodResult(const Invocation&)> handler;
};

// An object exported on a bus; withdrawn from the bus when destroyed.
class Exported {
 public:
  virtual ~Exported() = default;
};

// The signals of one match rule, in arrival order. The rule's handler copies each one into the
// channel, which never refuses one, and never waits: a handler that waited for room would stall the
// event loop, and with it every call made on the connection meanwhile. Destroying the subscription
// removes the rule and closes the channel.
class Subscription {
 public:
  virtual ~Subscription() = default;
  virtual basekit::Channel<Message>& Messages() = 0;
};

// Replies of RequestName and ReleaseName, and RequestName's flag for "do not wait in the queue".
inline constexpr uint32_t kNameFlagDoNotQueue = 4;
inline constexpr uint32_t kNamePrimaryOwner = 1;
inline constexpr uint32_t kNameExists = 3;
inline constexpr uint32_t kNameReleased = 1;

class Bus {
 public:
  // The process's one shared connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set); made
  // at the first call and kept while anyone holds it.
  static basekit::Result<std::shared_ptr<Bus>> System();
  // A connection of its own to the system bus.
  static basekit::Result<std::unique_ptr<Bus>> PrivateSystem();
  // A connection of its own to the bus at `address` ("unix:path=/tmp/x/bus").
  static basekit::Result<std::unique_ptr<Bus>> AtAddress(const std::string& address);

  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  const std::string& UniqueName() const { return unique_name_; }

  // Calls `method` and waits for the reply body. A zero timeout is the bus library's default.
  basekit::Result<std::vector<Value>> Call(const Target& target, std::string_view method,
                                           const std::vector<Value>& args = {},
                                           std::chrono::microseconds timeout = {});
  // org.freedesktop.DBus.Properties of the target's interface. Get gives the property's value (its
  // variant unwrapped); Set wraps `value` in a variant.
  basekit::Result<Value> GetProperty(const Target& target, std::string_view name);
  basekit::Result<void> SetProperty(const Target& target, std::string_view name, const Value& value);

  basekit::Result<std::unique_ptr<Subscription>> Subscribe(const std::string& match_rule);
  basekit::Result<void> Emit(const std::string& path, const std::string& interface, const std::string& member,
                             const std::vector<Value>& args);
  basekit::Result<std::unique_ptr<Exported>> Export(const std::string& path, const std::string& interface,
                                                    std::vector<Method> methods);

  // The bus's own name calls: the reply code (kNamePrimaryOwner, kNameExists, kNameReleased, ...).
  basekit::Result<uint32_t> RequestName(std::string_view name, uint32_t flags);
  basekit::Result<uint32_t> ReleaseName(std::string_view name);
  // The unique name of the current owner of `name`; an error when it has none.
  basekit::Result<std::string> NameOwner(std::string_view name);

 private:
  explicit Bus(std::unique_ptr<sdbus::IConnection> connection);
  static basekit::Result<std::unique_ptr<Bus>> Started(std::function<std::unique_ptr<sdbus::IConnection>()> open);

  std::unique_ptr<sdbus::IConnection> connection_;
  std::string unique_name_;
};

}  // namespace dbuskit
