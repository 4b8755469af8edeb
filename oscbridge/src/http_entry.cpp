#include "src/http_entry.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>

#include "jsontext/reader.h"
#include "webserve/router.h"

namespace oscbridge {
namespace {

// The end of the JSON object that begins the text (after blanks), or nothing. Only brackets outside
// strings count, so that the first value can be cut off whatever follows it.
std::optional<std::size_t> FirstObjectEnd(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || text[start] != '{') return std::nullopt;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

Argument FromJson(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    case nlohmann::json::value_t::null:
      return Nil{};
    default:
      return Nested{value.dump()};
  }
}

basekit::Result<std::string> ReadLimited(webserve::Context& c) {
  std::string body;
  std::array<char, 8192> piece;
  for (;;) {
    auto got = c.ReadBody(piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return body;
    if (body.size() + *got > kMaxOscBody) return basekit::Fail("body too large");
    body.append(piece.data(), *got);
  }
}

void Cors(webserve::Context& c) {
  const std::string_view origin = c.Header("Origin");
  if (!origin.empty()) {
    c.SetHeader("Access-Control-Allow-Origin", std::string(origin));
    c.SetHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE");
    c.SetHeader("Access-Control-Allow-Headers", "Accept, Accept-Language, Content-Type, YourOwnHeader");
  }
  c.Next();
}

}  // namespace

basekit::Result<Message> MessageFromJson(std::string_view body) {
  const auto end = FirstObjectEnd(body);
  if (!end) return basekit::Fail("the body is not a JSON object");
  auto parsed = jsontext::Parse(body.substr(0, *end));
  if (!parsed) return std::unexpected(parsed.error());
  Message message;
  if (auto address = jsontext::Read(*parsed, "Address", message.address); !address) return std::unexpected(address.error());
  if (const nlohmann::json* arguments = jsontext::FindKey(*parsed, "Arguments"); arguments && !arguments->is_null()) {
    if (!arguments->is_array()) return basekit::Fail("Arguments is not an array");
    for (const auto& argument : *arguments) message.arguments.push_back(FromJson(argument));
  }
  return message;
}

void RegisterOscEntry(webserve::Router& router, std::function<bool(Message)> dispatch) {
  router.Use(Cors);
  router.Handle("OPTIONS", "/osc", [](webserve::Context& c) { c.Status(200); });
  router.POST("/osc", [dispatch = std::move(dispatch)](webserve::Context& c) {
    // Refused before it is read, when its length says so; a body sent in chunks is counted as read.
    const std::string_view declared = c.Header("Content-Length");
    std::uint64_t length = 0;
    if (std::from_chars(declared.data(), declared.data() + declared.size(), length).ec == std::errc() &&
        length > kMaxOscBody) {
      return c.Status(413);
    }
    auto body = ReadLimited(c);
    if (!body) return c.Status(body.error().Text() == "body too large" ? 413 : 500);
    auto message = MessageFromJson(*body);
    if (!message) return c.Status(500);
    c.Status(dispatch(std::move(*message)) ? 200 : 503);
  });
  router.NoRoute([](webserve::Context& c) { c.Status(404); });
}

}  // namespace oscbridge
