/*
 * Wraps the D-Bus calls and the ItemNew signal of Avahi that a discovery pass needs. A pass opens
 * a browser, drains its items with NextItem, resolves them, asks for interface names and frees the
 * browser. Replies are checked for shape before a value is taken out, so a malformed one becomes
 * an error or a skipped item. All browsers share one signal queue, so passes must run one after
 * another.
 */
#include "src/avahi.h"

namespace peerscout {
namespace {

using dbuskit::Value;

const dbuskit::Target kServer{"org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server"};

basekit::Error Unexpected(const char* call) { return basekit::Error(std::string("unexpected reply to ") + call); }

// TXT entries come as arrays of bytes, not as D-Bus strings; a child that is not a byte is left
// out.
std::string BytesOf(const Value& array) {
  std::string bytes;
  for (const auto& byte : array.Children()) {
    if (const auto* b = byte.Get<uint8_t>()) bytes += static_cast<char>(*b);
  }
  return bytes;
}

}  // namespace

basekit::Result<std::unique_ptr<AvahiClient>> AvahiClient::Create(std::shared_ptr<dbuskit::Bus> bus) {
  auto items = bus->Subscribe(dbuskit::SignalRule(
      {{"sender", "org.freedesktop.Avahi"}, {"interface", "org.freedesktop.Avahi.ServiceBrowser"}, {"member", "ItemNew"}}));
  if (!items) return std::unexpected(items.error());
  // Only whether the call succeeds matters; the version itself is not looked at.
  if (auto version = bus->Call(kServer, "GetAPIVersion"); !version) return std::unexpected(version.error());
  return std::unique_ptr<AvahiClient>(new AvahiClient(std::move(bus), std::move(*items)));
}

basekit::Result<std::string> AvahiClient::ServiceBrowserNew(const std::string& type) {
  // What is still queued belongs to browsers already freed; the new one's items come after the call.
  while (items_->Messages().TryReceive()) {
  }
  auto reply = bus_->Call(kServer, "ServiceBrowserNew",
                          {Value::Int32(-1), Value::Int32(0), Value::String(type), Value::String("local"), Value::Uint32(0)});
  if (!reply) return std::unexpected(reply.error());
  if (reply->size() != 1 || !reply->at(0).Text()) return std::unexpected(Unexpected("ServiceBrowserNew"));
  // This path is the key for the browser: NextItem compares signal paths with it and Free calls
  // it.
  return *reply->at(0).Text();
}

std::optional<BrowsedItem> AvahiClient::NextItem(const std::string& browser) {
  while (auto item = items_->Messages().TryReceive()) {
    const auto& body = item->body;  // interface, protocol, name, type, domain, flags
    // The size is tested first, so that the indexing after it stays in range. Whatever fails here
    // is taken off the queue for good.
    if (item->path != browser || body.size() != 6 || !body[0].Get<int32_t>() || !body[1].Get<int32_t>() ||
        !body[2].Text() || !body[3].Text() || !body[4].Text()) {
      continue;
    }
    return BrowsedItem{*body[0].Get<int32_t>(), *body[1].Get<int32_t>(), *body[2].Text(), *body[3].Text(), *body[4].Text()};
  }
  // Nothing is queued right now; items may still arrive, so Pass keeps polling.
  return std::nullopt;
}

basekit::Result<ResolvedService> AvahiClient::ResolveService(const BrowsedItem& item) {
  // The -1 after the domain leaves the address protocol open, so the answer can hold an IPv6
  // address, which Pass filters out.
  auto reply = bus_->Call(kServer, "ResolveService",
                          {Value::Int32(item.interface), Value::Int32(item.protocol), Value::String(item.name),
                           Value::String(item.type), Value::String(item.domain), Value::Int32(-1), Value::Uint32(0)});
  if (!reply) return std::unexpected(reply.error());
  // interface, protocol, name, type, domain, host, address protocol, address, port, TXT, flags
  const auto& r = *reply;
  // Only the fields copied below are checked for their type.
  if (r.size() != 11 || !r[0].Get<int32_t>() || !r[2].Text() || !r[5].Text() || !r[7].Text() || !r[8].Get<uint16_t>()) {
    return std::unexpected(Unexpected("ResolveService"));
  }
  ResolvedService resolved{*r[0].Get<int32_t>(), *r[2].Text(), *r[5].Text(), *r[7].Text(), *r[8].Get<uint16_t>(), {}};
  for (const auto& text : r[9].Children()) resolved.txt.push_back(BytesOf(text));
  return resolved;
}

basekit::Result<std::string> AvahiClient::InterfaceName(int32_t index) {
  auto reply = bus_->Call(kServer, "GetNetworkInterfaceNameByIndex", {Value::Int32(index)});
  if (!reply) return std::unexpected(reply.error());
  if (reply->size() != 1 || !reply->at(0).Text()) return std::unexpected(Unexpected("GetNetworkInterfaceNameByIndex"));
  return *reply->at(0).Text();
}

basekit::Result<void> AvahiClient::Free(const std::string& browser) {
  auto reply = bus_->Call({"org.freedesktop.Avahi", browser, "org.freedesktop.Avahi.ServiceBrowser"}, "Free");
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace peerscout
