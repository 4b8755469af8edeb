#include "src/codec.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cstring>
#include <string_view>

#include "basekit/format.h"

namespace oscbridge {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::size_t Padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The padded length of the string at `at`: its bytes, the NUL and up to three more, all inside.
basekit::Result<std::size_t> StringLength(Bytes data, std::size_t at, std::string_view what) {
  const void* nul = std::memchr(data.data() + at, 0, data.size() - at);
  if (nul == nullptr) return basekit::Fail(basekit::Format("%s runs past the end", what));
  const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data.data());
  const std::size_t length = Padded(end - at + 1);
  if (length > data.size() - at) return basekit::Fail(basekit::Format("%s padding runs past the end", what));
  // oscpack finds a string's end by its last padding byte: padding that is not all NUL would make it
  // read the rest of the datagram out of step with these checks.
  for (std::size_t i = end; i < at + length; ++i) {
    if (data[i] != 0) return basekit::Fail(basekit::Format("%s padding is not NUL", what));
  }
  return length;
}

basekit::Result<void> CheckMessage(Bytes data) {
  if (data.size() % 4 != 0) return basekit::Fail("message size is not a multiple of four");
  auto address = StringLength(data, 0, "address");
  if (!address) return std::unexpected(address.error());
  std::size_t at = *address;
  if (at >= data.size() || data[at] != ',') return basekit::Fail("type tags do not begin with ','");
  auto tags_length = StringLength(data, at, "type tags");
  if (!tags_length) return std::unexpected(tags_length.error());
  const std::string_view tags(reinterpret_cast<const char*>(data.data() + at + 1), std::strlen(reinterpret_cast<const char*>(data.data() + at + 1)));
  at += *tags_length;
  for (const char tag : tags) {
    std::size_t need = 0;
    switch (tag) {
      case 'i':
      case 'f':
        need = 4;
        break;
      case 'h':
      case 'd':
      case 't':
        need = 8;
        break;
      case 'T':
      case 'F':
      case 'N':
        break;
      case 's': {
        if (at >= data.size()) return basekit::Fail("string argument runs past the end");
        auto length = StringLength(data, at, "string argument");
        if (!length) return std::unexpected(length.error());
        need = *length;
        break;
      }
      case 'b': {
        if (data.size() - at < 4) return basekit::Fail("blob size runs past the end");
        const std::uint32_t size = BigEndian32(data.data() + at);
        if (size > 0x7FFFFFF0u || Padded(size) > data.size() - at - 4) return basekit::Fail("blob runs past the end");
        need = 4 + Padded(size);
        break;
      }
      default:
        return basekit::Fail(basekit::Format("unsupported type tag %q", std::string(1, tag)));
    }
    if (need > data.size() - at) return basekit::Fail(basekit::Format("argument %q runs past the end", std::string(1, tag)));
    at += need;
  }
  return {};
}

basekit::Result<void> CheckBundle(Bytes data, int depth) {
  if (depth > kMaxBundleDepth) return basekit::Fail("bundles nested too deep");
  static constexpr char kHeader[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
  if (data.size() < 16 || std::memcmp(data.data(), kHeader, 8) != 0) return basekit::Fail("bundle header is not \"#bundle\"");
  for (std::size_t at = 16; at < data.size();) {
    if (data.size() - at < 4) return basekit::Fail("bundle element size runs past the end");
    const std::uint32_t size = BigEndian32(data.data() + at);
    if (size == 0 || size % 4 != 0 || size > data.size() - at - 4) return basekit::Fail("bad bundle element size");
    const Bytes element = data.subspan(at + 4, size);
    if (element[0] == '/') {
      if (auto checked = CheckMessage(element); !checked) return checked;
    } else if (element[0] == '#') {
      if (auto checked = CheckBundle(element, depth + 1); !checked) return checked;
    } else {
      return basekit::Fail("bundle element is neither a message nor a bundle");
    }
    at += 4 + size;
  }
  return {};
}

Argument Read(const osc::ReceivedMessageArgument& argument) {
  switch (argument.TypeTag()) {
    case 'i':
      return std::int32_t{argument.AsInt32Unchecked()};
    case 'h':
      return std::int64_t{argument.AsInt64Unchecked()};
    case 'f':
      return argument.AsFloatUnchecked();
    case 'd':
      return argument.AsDoubleUnchecked();
    case 's':
      return std::string(argument.AsStringUnchecked());
    case 'b': {
      const void* bytes = nullptr;
      osc::osc_bundle_element_size_t size = 0;
      argument.AsBlobUnchecked(bytes, size);
      return Blob{std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))};
    }
    case 'T':
      return true;
    case 'F':
      return false;
    case 't':
      return TimeTag{argument.AsTimeTagUnchecked()};
    default:
      return Nil{};
  }
}

Message Read(const osc::ReceivedMessage& received) {
  Message message{received.AddressPattern(), {}};
  message.arguments.reserve(received.ArgumentCount());
  for (auto it = received.ArgumentsBegin(); it != received.ArgumentsEnd(); ++it) message.arguments.push_back(Read(*it));
  return message;
}

void Collect(const osc::ReceivedBundle& bundle, std::vector<Message>& out) {
  std::vector<osc::ReceivedBundleElement> nested;
  for (auto it = bundle.ElementsBegin(); it != bundle.ElementsEnd(); ++it) {
    if (it->IsBundle()) {
      nested.push_back(*it);
    } else {
      out.push_back(Read(osc::ReceivedMessage(*it)));
    }
  }
  for (const auto& element : nested) Collect(osc::ReceivedBundle(element), out);
}

}  // namespace

basekit::Result<std::vector<Message>> DecodePacket(std::span<const std::uint8_t> datagram) {
  if (datagram.empty() || datagram.size() > kMaxDatagram) return basekit::Fail("not an OSC packet");
  const bool is_message = datagram[0] == '/';
  if (!is_message && datagram[0] != '#') return basekit::Fail("not an OSC packet");
  if (auto checked = is_message ? CheckMessage(datagram) : CheckBundle(datagram, 1); !checked) {
    return std::unexpected(checked.error());
  }
  try {
    const osc::ReceivedPacket packet(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    std::vector<Message> messages;
    if (packet.IsMessage()) {
      messages.push_back(Read(osc::ReceivedMessage(packet)));
    } else {
      Collect(osc::ReceivedBundle(packet), messages);
    }
    return messages;
  } catch (const osc::Exception& e) {
    return basekit::Fail(e.what());
  }
}

basekit::Result<std::string> EncodeMessage(const Message& message) {
  std::size_t size = Padded(message.address.size() + 1) + Padded(message.arguments.size() + 2);
  for (const Argument& argument : message.arguments) {
    if (const auto* text = std::get_if<std::string>(&argument)) {
      size += Padded(text->size() + 1);
    } else {
      size += 4;
    }
  }
  std::string buffer(size, '\0');
  try {
    osc::OutboundPacketStream out(buffer.data(), buffer.size());
    out << osc::BeginMessage(message.address.c_str());
    for (const Argument& argument : message.arguments) {
      if (const auto* text = std::get_if<std::string>(&argument)) {
        out << text->c_str();
      } else if (const auto* integer = std::get_if<std::int32_t>(&argument)) {
        out << osc::int32{*integer};
      } else if (const auto* real = std::get_if<float>(&argument)) {
        out << *real;
      } else if (const auto* flag = std::get_if<bool>(&argument)) {
        out << *flag;
      } else {
        return basekit::Fail(basekit::Format("cannot reply %v", argument));
      }
    }
    out << osc::EndMessage;
    buffer.resize(out.Size());
    return buffer;
  } catch (const osc::Exception& e) {
    return basekit::Fail(e.what());
  }
}

}  // namespace oscbridge
