#pragma once
// The one handler form of every area: read the call's arguments from the request in order, make
// one call of the area's service, answer with its result
// (route_docs::Answer: 500 with the failure's text, else 200 with the record or empty). An argument
// that does not parse answers 400 with the parser's text and stops, so that the later ones are not
// read (a path value is checked before the body). A route is then one row of its group's table:
//
//   const CallsOf of(service);
//   Register(root, {
//       {"GET", "/boardid", of(&MicroService::BoardId), Get("The board identifier", {}, "data.GenericResponse")},
//       {"PUT", "/boardid/:value", of(&MicroService::SetBoardId, PathInt64("value")),
//        Put("Sets the board identifier", {kValue}, true)},
//   });

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "areas/route_docs.h"
#include "basekit/error.h"
#include "basekit/text.h"
#include "frame/answers.h"
#include "frame/binding.h"
#include "frame/numbers.h"
#include "frame/web.h"
#include "webserve/context.h"
#include "webserve/handler.h"
#include "webserve/operation.h"
#include "webserve/router.h"

namespace serpiogate::route_calls {

// ---- Arguments: each reads one value from the request, or gives the parser's error ----

inline auto PathText(std::string name) {
  return [name = std::move(name)](Context& c) -> basekit::Result<std::string> { return c.Param(name); };
}

inline auto QueryText(std::string name) {
  return [name = std::move(name)](Context& c) -> basekit::Result<std::string> { return c.Query(name); };
}

// A float32: "strconv.ParseFloat: parsing ...".
inline auto PathFloat32(std::string name) {
  return [name = std::move(name)](Context& c) { return ParseFloat32(c.Param(name)); };
}

// Base 10, signed, 64 bits: "strconv.ParseInt: parsing ...".
inline auto PathInt64(std::string name) {
  return [name = std::move(name)](Context& c) { return ParseInt(c.Param(name), 64); };
}

// A plain integer: "strconv.Atoi: parsing ...".
inline auto PathAtoi(std::string name) {
  return [name = std::move(name)](Context& c) { return basekit::ParseInt(c.Param(name)); };
}

// The JSON body decoded into a `Record`.
template <class Record>
auto Body() {
  return [](Context& c) -> basekit::Result<Record> {
    Record body;
    if (auto bound = BindJSON(c, body); !bound) return std::unexpected(bound.error());
    return body;
  };
}

// One member of the decoded body, such as &BooleanDto::Value.
template <class Record, class T>
auto BodyMember(T Record::* member) {
  return [member](Context& c) -> basekit::Result<T> {
    auto body = Body<Record>()(c);
    if (!body) return std::unexpected(body.error());
    return std::move(*body).*member;
  };
}

// ---- The handler ----

namespace internal {

template <class Call, class Bound>
void Bind(Context& c, const Call& call, Bound&& bound) {
  route_docs::Answer(c, std::apply(call, std::forward<Bound>(bound)));
}

template <class Call, class Bound, class Arg, class... Rest>
void Bind(Context& c, const Call& call, Bound&& bound, const Arg& arg, const Rest&... rest) {
  auto value = arg(c);
  if (!value) return BadRequest(c, value.error());
  Bind(c, call, std::tuple_cat(std::forward<Bound>(bound), std::make_tuple(std::move(*value))), rest...);
}

}  // namespace internal

// The handler that reads `args` in order and answers with `call(values...)`.
template <class Call, class... Args>
Handler Calls(Call call, Args... args) {
  return [call = std::move(call), ... args = std::move(args)](Context& c) {
    internal::Bind(c, call, std::tuple<>(), args...);
  };
}

// `call` with its successful result passed through `shape` (into the record a route form answers).
template <class Call, class Shape>
auto Shaped(Call call, Shape shape) {
  return [call = std::move(call), shape = std::move(shape)](auto&&... values) {
    auto result = std::invoke(call, std::forward<decltype(values)>(values)...);
    using Out = std::invoke_result_t<const Shape&, typename decltype(result)::value_type&&>;
    if (!result) return basekit::Result<Out>(std::unexpected(result.error()));
    return basekit::Result<Out>(shape(std::move(*result)));
  };
}

// The handlers of one service's methods.
template <class Service>
class CallsOf {
 public:
  explicit CallsOf(Service& service) : service_(service) {}

  // Answers with the method's result as it is.
  template <class Method, class... Args>
  Handler operator()(Method method, Args... args) const {
    return Calls(std::bind_front(method, &service_), std::move(args)...);
  }
  // Answers with the method's result shaped by `shape`.
  template <class Method, class Shape, class... Args>
  Handler Then(Method method, Shape shape, Args... args) const {
    return Calls(Shaped(std::bind_front(method, &service_), std::move(shape)), std::move(args)...);
  }
  // Answers with the method's result as the one member of `Record`, such as BooleanResponse{value}.
  template <class Record, class Method, class... Args>
  Handler As(Method method, Args... args) const {
    return Then(method, [](auto&& value) { return Record{std::forward<decltype(value)>(value)}; }, std::move(args)...);
  }

 private:
  Service& service_;
};

// ---- The table ----

struct RouteRow {
  std::string_view method;
  std::string_view path;  // below the group's path; empty for the group's own
  Handler handler;
  Operation doc;
};

// Registers the rows in their order.
inline void Register(RouterGroup& group, std::initializer_list<RouteRow> rows) {
  for (const auto& row : rows) group.Handle(row.method, row.path, row.handler, row.doc);
}

}  // namespace serpiogate::route_calls
