#pragma once
// The handlers of the routes that answer with a daemon's reply message as it came: in the direct
// form (the plain record's JSON) or converted by MarshalProto, whole or element by element.
//
//   {"GET", "/hostname", Direct([&service] { return service.GetHostname(); }), ...},
//   {"GET", "/services", Converted([&service] { return service.ListServices(); }), ...},
//   {"GET", "/v2/services", ConvertedEach([&service] { return service.ListServices(); },
//                                         [](const Services& list) { return list.services(); }), ...},

#include <nlohmann/json.hpp>

#include <utility>

#include "frame/answers.h"
#include "frame/marshal_proto.h"
#include "frame/web.h"
#include "webserve/context.h"
#include "webserve/handler.h"

namespace serpiogate::proto_answers {

// 200 with the reply in the direct form; a failed call is a 500 with its text.
template <class Call>
Handler Direct(Call call) {
  return [call = std::move(call)](Context& c) {
    auto reply = call();
    if (!reply) return InternalError(c, reply.error());
    ReplyDirect(c, *reply);
  };
}

// 200 with the reply converted whole; a failed call or conversion is a 500 with its text.
template <class Call>
Handler Converted(Call call) {
  return [call = std::move(call)](Context& c) {
    auto reply = call();
    if (!reply) return InternalError(c, reply.error());
    auto value = MarshalProto(*reply);
    if (!value) return InternalError(c, value.error());
    ReplyValue(c, *value);
  };
}

// 200 with a JSON array of the elements that `elements` picks from the reply, each converted on
// its own: one that cannot be converted is left out and does not fail the answer.
template <class Call, class Elements>
Handler ConvertedEach(Call call, Elements elements) {
  return [call = std::move(call), elements = std::move(elements)](Context& c) {
    auto reply = call();
    if (!reply) return InternalError(c, reply.error());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& element : elements(*reply)) {
      if (auto value = MarshalProto(element)) list.push_back(std::move(*value));
    }
    ReplyValue(c, list);
  };
}

}  // namespace serpiogate::proto_answers
