#include "buspeers/dbusmock.h"

#include "buspeers/tools.h"
#include "peer.h"

namespace buspeers {
namespace {

using dbuskit::Value;

// The control interface python3-dbusmock offers beside the service's own interfaces. Extras of a
// template sit on other interfaces, such as org.bluez.Mock.
const char* const kMock = "org.freedesktop.DBus.Mock";

}  // namespace

basekit::Result<std::unique_ptr<DbusMock>> DbusMock::Start(const PrivateBus& bus, const std::string& template_name,
                                                           const std::string& bus_name) {
  std::unique_ptr<DbusMock> mock(new DbusMock());
  mock->bus_name_ = bus_name;
  const std::string log = mock->folder_.PathOf("dbusmock.log");
  auto python = internal::StartPeer({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", template_name},
                                    {}, log, bus.Env());
  if (!python) return std::unexpected(python.error());
  mock->mock_ = std::move(*python);
  // A process that has ended stops the wait too, so a failed start is reported at once and not
  // after the whole limit. Waiting 0 ms merely polls the process.
  if (!WaitUntil([&] { return bus.HasOwner(bus_name) || mock->mock_->Wait(std::chrono::milliseconds(0)).has_value(); })) {
    return basekit::Fail("python3-dbusmock did not take " + bus_name + ": " + mock->Log());
  }
  // The wait also succeeds when the process ended, so ownership is asked again to tell the two
  // outcomes apart.
  if (!bus.HasOwner(bus_name)) {
    return basekit::Fail("python3-dbusmock ended: " + mock->Log() +
                         " (python3-dbusmock is missing? install it with scripts/install-deps)");
  }
  auto connection = bus.Connect();
  if (!connection) return std::unexpected(connection.error());
  mock->connection_ = std::move(*connection);
  return mock;
}

basekit::Result<std::unique_ptr<DbusMock>> DbusMock::Bluez(const PrivateBus& bus) {
  auto mock = Start(bus, "bluez5", "org.bluez");
  if (!mock) return mock;
  const std::string manager_mock = "org.bluez.Mock";
  // The adapter comes first because AddDevice names hci0 as the adapter the phone belongs to.
  if (auto adapter = (*mock)->Call("/", manager_mock, "AddAdapter", {Value::String("hci0"), Value::String("amplifier")});
      !adapter) {
    return std::unexpected(adapter.error());
  }
  if (auto phone = (*mock)->Call("/", manager_mock, "AddDevice",
                                 {Value::String("hci0"), Value::String(kPhoneAddress), Value::String("Phone")});
      !phone) {
    return std::unexpected(phone.error());
  }
  return mock;
}

basekit::Result<std::unique_ptr<DbusMock>> DbusMock::Systemd(const PrivateBus& bus) {
  auto mock = Start(bus, "systemd", "org.freedesktop.systemd1");
  if (!mock) return mock;
  // The last argument is Python code run inside the mock; what it assigns to ret is the reply,
  // here a fixed job path to match the out signature "o". No unit is restarted.
  if (auto added = (*mock)->AddMethod("/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", "RestartUnit",
                                      "ss", "o", "ret = '/org/freedesktop/systemd1/job/1'");
      !added) {
    return std::unexpected(added.error());
  }
  return mock;
}

basekit::Result<std::unique_ptr<DbusMock>> DbusMock::ConnmanWifi(const PrivateBus& bus) {
  // The template is given as a file path here, where Bluez and Systemd name templates that come
  // with python3-dbusmock.
  return Start(bus, std::string(BUSPEERS_TEMPLATES) + "/connman_wifi.py", "net.connman");
}

DbusMock::~DbusMock() {
  // The connection goes before the process it talks to. After a failed Start either can still be
  // null, which reset and StopPeer both accept.
  connection_.reset();
  internal::StopPeer(mock_);
}

basekit::Result<std::vector<Value>> DbusMock::Call(const std::string& path, const std::string& interface,
                                                   const std::string& method, const std::vector<Value>& args) {
  return connection_->Call({bus_name_, path, interface}, method, args);
}

basekit::Result<void> DbusMock::AddMethod(const std::string& path, const std::string& interface,
                                          const std::string& name, const std::string& in_signature,
                                          const std::string& out_signature, const std::string& code) {
  auto added = Call(path, kMock, "AddMethod",
                    {Value::String(interface), Value::String(name), Value::String(in_signature),
                     Value::String(out_signature), Value::String(code)});
  if (!added) return std::unexpected(added.error());
  return {};
}

basekit::Result<void> DbusMock::UpdateProperties(const std::string& path, const std::string& interface,
                                                 const Value& properties) {
  auto updated = Call(path, kMock, "UpdateProperties", {Value::String(interface), properties});
  if (!updated) return std::unexpected(updated.error());
  return {};
}

basekit::Result<void> DbusMock::EmitSignal(const std::string& path, const std::string& interface,
                                           const std::string& name, const std::string& signature,
                                           const std::vector<Value>& args) {
  // A D-Bus array has one element type, so each argument is wrapped in a variant to let different
  // types share the list. The signature, for example "sv", tells the mock which types to send.
  std::vector<Value> wrapped;
  for (const auto& arg : args) wrapped.push_back(Value::Variant(arg));
  auto sent = Call(path, kMock, "EmitSignal",
                   {Value::String(interface), Value::String(name), Value::String(signature),
                    Value::Array("v", std::move(wrapped))});
  if (!sent) return std::unexpected(sent.error());
  return {};
}

basekit::Result<std::vector<MockCall>> DbusMock::GetCalls(const std::string& path) {
  auto reply = Call(path, kMock, "GetCalls");
  if (!reply) return std::unexpected(reply.error());
  std::vector<MockCall> calls;
  // A reply of another shape gives an empty list, not an error.
  if (reply->size() != 1) return calls;
  for (const auto& call : reply->at(0).Children()) {  // (tsav): time, method, arguments
    if (call.Children().size() != 3) continue;
    // Arguments are recorded as variants; unwrapping them lets a test compare with plain values
    // such as Value::String("replace").
    MockCall recorded{*call.Children()[1].Text(), {}};
    for (const auto& arg : call.Children()[2].Children()) recorded.args.push_back(arg.Unwrapped());
    calls.push_back(std::move(recorded));
  }
  return calls;
}

std::string DbusMock::Log() const { return internal::LogTail(folder_.PathOf("dbusmock.log")); }

}  // namespace buspeers
