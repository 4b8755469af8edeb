// The storage area's routes over a scripted key/value store: exact replies, the calls with their
// requests, refusals (a failed delete answers 400) and a store that is down.

#include <gtest/gtest.h>

#include "areas/route_table.h"
#include "areas/storage/itemstore_controller.h"
#include "itemstore.pb.h"

namespace serpiogate {
namespace {

using namespace testing;
using storage::ItemstoreController;

const std::string kService = "/itemstoreproto.ItemstoreService/";

TEST(StorageAreaTest, RoutesAgainstTheStore) {
  const ScriptedRoute cases[] = {
      {"one value", "GET", "/storage?key=theme", "", Replies(kService + "GetItem", R"(Value: "dark")"), 200,
       R"({"Value":"dark"})", {R"(GetItem{Value: "theme"})"}},
      {"a key that holds nothing", "GET", "/storage?key=absent", "", nullptr, 200, R"({"Value":""})",
       {R"(GetItem{Value: "absent"})"}},
      {"every item, in the store's order", "GET", "/storage", "",
       Replies(kService + "GetAll", R"(Items { Key: "b" Data: "2" } Items { Key: "a" Data: "<1>" })"), 200,
       R"({"Items":[{"Key":"b","Data":"2"},{"Key":"a","Data":"\u003c1\u003e"}]})", {"GetAll{}"}},
      {"an empty store", "GET", "/storage?key=", "", nullptr, 200, R"({"Items":[]})", {"GetAll{}"}},
      {"reading fails", "GET", "/storage?key=k", "", Refuses(kService + "GetItem", "database closed"), 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = database closed"})", {R"(GetItem{Value: "k"})"}},

      {"delete one", "DELETE", "/storage?key=k", "", nullptr, 200, "", {R"(DeleteItem{Value: "k"})"}},
      {"delete all", "DELETE", "/storage", "", nullptr, 200, "", {"DeleteAll{}"}},
      {"a failed delete answers 400", "DELETE", "/storage?key=k", "", Refuses(kService + "DeleteItem", "database closed"),
       400, R"({"status":400,"msg":"rpc error: code = Unknown desc = database closed"})", {R"(DeleteItem{Value: "k"})"}},
      {"a failed delete of all answers 400", "DELETE", "/storage", "", Refuses(kService + "DeleteAll", "database closed"),
       400, R"({"status":400,"msg":"rpc error: code = Unknown desc = database closed"})", {"DeleteAll{}"}},

      {"store a value", "PUT", "/storage?key=k", R"({"Value":"abc"})", nullptr, 200, "",
       {R"(SetItem{Key: "k" Data: "abc"})"}},
      {"an empty key is sent as such", "PUT", "/storage", R"({"value":"abc"})", Refuses(kService + "SetItem", "key required"),
       500, R"({"status":500,"msg":"rpc error: code = Unknown desc = key required"})", {R"(SetItem{Data: "abc"})"}},
      {"a value that is no text", "PUT", "/storage?key=k", R"({"Value":["abc"]})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal array into field Value of type string"})", {}},
      {"no body", "PUT", "/storage?key=k", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
  };
  RunScriptedRoutes<ItemstoreController>("storage", "ITEMSTORE", cases);
}

TEST(StorageAreaTest, AStoreThatIsDownAnswers) {
  ExpectUnavailable<ItemstoreController>("storage", "ITEMSTORE", "GET", "/storage?key=k");
  ExpectUnavailable<ItemstoreController>("storage", "ITEMSTORE", "GET", "/storage");
  // A delete answers 400 with the call's text.
  std::string address;
  {
    fakegrpc::FakeServer gone;
    address = gone.Address();
  }
  AreaFixture<ItemstoreController> area("storage", "ITEMSTORE", address);
  const auto answer = area.Serve("DELETE", "/storage?key=k");
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(answer.body.starts_with(R"({"status":400,"msg":"rpc error: code = Unavailable desc = )")) << answer.body;
}

}  // namespace
}  // namespace serpiogate
