#include "areas/storage/itemstore_controller.h"

#include <string>

#include "areas/route_calls.h"
#include "areas/route_docs.h"
#include "frame/answers.h"
#include "frame/values.h"
#include "webserve/router.h"

namespace serpiogate::storage {

using namespace route_calls;
using namespace route_docs;

basekit::Result<void> ItemstoreController::Init(Router& router, std::string_view key) {
  if (auto started = service_.Init(); !started) return started;
  DefineStorageRecords(router);
  ItemstoreService& service = service_;
  auto root = router.Group("/" + std::string(key));
  const ParamDoc item = Query("key", "the item's key; empty or missing for every item");

  // One value, or every pair when "key" is empty or missing.
  const auto get = [&service](Context& c) {
    const std::string key = c.Query("key");
    if (key.empty()) return Answer(c, service.GetAll());
    Answer(c, service.GetItem(key));
  };
  // One pair, or every pair. A failed delete answers 400, as the web application has always seen it.
  const auto remove = [&service](Context& c) {
    const std::string key = c.Query("key");
    auto removed = key.empty() ? service.DeleteAll() : service.DeleteItem(key);
    if (!removed) return BadRequest(c, removed.error());
    Ok(c);
  };
  // The key is not checked here: the store refuses an empty one.
  const auto put = [&service](const std::string& key, const std::string& data) { return service.SetItem(key, data); };

  Register(root, {
      {"GET", "", get, Get("One item's value, or every item", {item}, "data.StringResponse")},
      {"DELETE", "", remove,
       Operation{.summary = "Deletes one item, or every item",
                 .params = {item},
                 .responses = {kEmpty, {400, "The store failed", "errors.Error"}}}},
      {"PUT", "", Calls(put, QueryText("key"), BodyMember(&StringDto::Value)),
       WithBody(Put("Stores a value under a key", {Query("key", "the item's key")}), "data.StringDto")},
  });
  return {};
}

}  // namespace serpiogate::storage
