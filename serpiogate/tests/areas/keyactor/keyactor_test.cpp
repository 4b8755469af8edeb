// The remote-control area's routes against a fake executor that keeps its settings and refuses what
// the executor refuses: request, exact reply, and the calls the executor received.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "areas/area_fixture.h"
#include "areas/keyactor/keyactor_controller.h"
#include "basekit/format.h"
#include "basekit/text.h"
#include "fakegrpc/fake_server.h"
#include "keyactor.pb.h"

namespace serpiogate {
namespace {

using namespace keyactorproto;
using fakegrpc::Answer;
using testing::AreaFixture;
using testing::CallTexts;

// The executor's settings and its rules for them, on a fake server.
class FakeExecutor {
 public:
  // The defaults are what a case without setup reads back: type 0, not aligned, offset 1.5, no
  // receiver.
  struct State {
    int type = 0;
    bool aligned = false;
    // The offset is a float, and the replies show its short decimal form: 0.1f must come out as
    // 0.1, not as the longer digits it gets when widened to double.
    float offset = 1.5f;
    bool dongle = false;
    // The blocks that may be added; AddBlockToGroup copies entries from here into group.
    std::vector<BlockInfo> available;
    std::vector<BlockInfo> group;
  };

  // Each handler gets the state by reference while On holds the lock, so handlers read and write
  // it directly and must not lock again.
  FakeExecutor() {
    // INPUT stands before INPATCH on purpose of the check: the "blocks" case expects the same
    // sequence back, so a gateway that sorted the list would fail.
    state_.available = {Block("INPUT", "CHL001", "VOLUME01"), Block("INPATCH", "CHL001", "VOLUME01"),
                        Block("OUTPUT", "CHL002", "VOLUME01")};
    On<EmptyRequest, Boolean>("GetDongleStatus", [](State& s, const EmptyRequest&) -> Answer<Boolean> {
      Boolean reply;
      reply.set_value(s.dongle);
      return reply;
    });
    On<SetVolumeTypeRequest, EmptyRequest>("SetVolumeType", [](State& s, const SetVolumeTypeRequest& r) -> Answer<EmptyRequest> {
      // The check comes before the assignment, so a refused type leaves the old one in place. Type
      // 2 is refused here, and the gateway has to pass the text on unchanged.
      if (r.toset() != 0 && r.toset() != 1) return Refuse("error: wrong value (0: player , 1: dsp)");
      s.type = r.toset();
      return EmptyRequest();
    });
    On<EmptyRequest, SetVolumeTypeRequest>("GetVolumeType", [](State& s, const EmptyRequest&) -> Answer<SetVolumeTypeRequest> {
      SetVolumeTypeRequest reply;
      reply.set_toset(s.type);
      return reply;
    });
    On<EmptyRequest, BlockInfoList>("GetAllDspVolumeBlock", [](State& s, const EmptyRequest&) -> Answer<BlockInfoList> {
      return List(s.available);
    });
    On<BlockInfo, EmptyRequest>("AddBlockToGroup", [](State& s, const BlockInfo& r) -> Answer<EmptyRequest> {
      // Names match without regard to case, but the stored entry is the executor's own. A request
      // for output, chl002, volume01 therefore reads back as OUTPUT, CHL002, VOLUME01. Nothing
      // looks for the block in the group first, so adding it twice lists it twice.
      for (const auto& block : s.available) {
        if (basekit::EqualFold(block.section(), r.section()) && basekit::EqualFold(block.channel(), r.channel()) &&
            basekit::EqualFold(block.block(), r.block())) {
          s.group.push_back(block);
          return EmptyRequest();
        }
      }
      // The text repeats the names as requested, not in the executor's spelling. With only Section
      // INPUT sent, the other two are empty and the text reads "block INPUT.. to volume control
      // group: not found".
      return Refuse(basekit::Format("block %s.%s.%s to volume control group: not found", r.section(), r.channel(),
                                    r.block()));
    });
    On<EmptyRequest, BlockInfoList>("GetGroup", [](State& s, const EmptyRequest&) -> Answer<BlockInfoList> {
      return List(s.group);
    });
    On<EmptyRequest, EmptyRequest>("ResetGroup", [](State& s, const EmptyRequest&) -> Answer<EmptyRequest> {
      // Clearing an empty group is no error, so a reset succeeds whether or not anything was
      // added.
      s.group.clear();
      return EmptyRequest();
    });
    On<Boolean, EmptyRequest>("SetAlignedMode", [](State& s, const Boolean& r) -> Answer<EmptyRequest> {
      s.aligned = r.value();
      return EmptyRequest();
    });
    On<EmptyRequest, Boolean>("GetAlignedMode", [](State& s, const EmptyRequest&) -> Answer<Boolean> {
      Boolean reply;
      reply.set_value(s.aligned);
      return reply;
    });
    On<SetVolumeOffsetDBRequest, EmptyRequest>(
        "SetVolumeOffsetDB", [](State& s, const SetVolumeOffsetDBRequest& r) -> Answer<EmptyRequest> {
          // Both bounds are accepted: 0 and 100 pass, -1 and 150 are refused. As with the type,
          // the old offset survives a refusal.
          if (r.offset() < 0 || r.offset() > 100) return Refuse("invalid offset, must be >= 0 and <= 100");
          s.offset = r.offset();
          return EmptyRequest();
        });
    On<EmptyRequest, SetVolumeOffsetDBRequest>(
        "GetVolumeOffsetDB", [](State& s, const EmptyRequest&) -> Answer<SetVolumeOffsetDBRequest> {
          SetVolumeOffsetDBRequest reply;
          reply.set_offset(s.offset);
          return reply;
        });
  }

  fakegrpc::FakeServer& fake() { return fake_; }
  std::string Address() const { return fake_.Address(); }
  State Snapshot() {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // The change runs under the lock that the handlers take. The mutex is not recursive, so the
  // callback must work on the State it is given and not call back into this object's locking
  // methods.
  void Edit(const std::function<void(State&)>& change) {
    std::lock_guard lock(mutex_);
    change(state_);
  }

  // Public and static because the case table builds group entries with it before there is an
  // executor.
  static BlockInfo Block(std::string section, std::string channel, std::string block) {
    BlockInfo info;
    info.set_section(std::move(section));
    info.set_channel(std::move(channel));
    info.set_block(std::move(block));
    return info;
  }

 private:
  // The code is UNKNOWN because the expected replies carry it: the gateway turns this status into
  // "rpc error: code = Unknown desc = " followed by the text. A different code here would change
  // the reply of each refusal case.
  static grpc::Status Refuse(std::string text) { return {grpc::StatusCode::UNKNOWN, std::move(text)}; }
  static BlockInfoList List(const std::vector<BlockInfo>& blocks) {
    BlockInfoList list;
    // add_available appends an empty entry and returns a pointer to it; the assignment copies the
    // block in, so the reply shares nothing with the state once the lock is released.
    for (const auto& block : blocks) *list.add_available() = block;
    return list;
  }
  // Req and Rep are written out at each call, since a lambda does not let the compiler deduce them
  // through std::function. The wrapper adds the service prefix, the lock and the state to a
  // handler that knows only its own rule.
  template <class Req, class Rep>
  void On(const std::string& method, std::function<Answer<Rep>(State&, const Req&)> handler) {
    // The handler is captured by value because the parameter is gone when a request arrives.
    // Capturing this ties the registration to the object's address; the mutex member already keeps
    // the class from being copied or moved.
    fake_.On<Req, Rep>("/keyactorproto.KeyactorService/" + method, [this, handler](const Req& request) {
      std::lock_guard lock(mutex_);
      return handler(state_, request);
    });
  }

  // Guards state_, which the test reaches through Edit and the server through its handlers.
  std::mutex mutex_;
  State state_;
  // Declared last so that it is destroyed first: its handlers use mutex_ and state_, which must
  // still exist while the server goes away.
  fakegrpc::FakeServer fake_;
};

// One request with its expected outcome. The table fills the fields by position, so a new field
// belongs at the end or needs a change in each row.
struct Case {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  // Changes the executor before the request; nullptr keeps the defaults of State.
  std::function<void(FakeExecutor::State&)> setup;
  int status;
  std::string reply;
  // The full list of calls in order, not a subset. An empty list states that the gateway answered
  // by itself, as for a malformed body, without touching the executor.
  std::vector<std::string> calls;
};

TEST(KeyactorAreaTest, RoutesAgainstTheExecutor) {
  // One GET of the settings is put together from three calls, made in this order;
  // FailedCallsAnswer500 relies on the same order for its counts.
  const std::vector<std::string> kReadAll = {"GetVolumeType{}", "GetAlignedMode{}", "GetVolumeOffsetDB{}"};
  // The call texts leave out fields at their default value, so "SetVolumeType{}" means that 0 was
  // sent, while an empty list means nothing was. That is how {"Type":0} is told apart from "{}" or
  // a null. In the row with Offset, aligned and Type, the calls still go type, aligned, offset,
  // whatever the order of the keys.
  const Case cases[] = {
      {"settings", "GET", "/keyactor", "", nullptr, 200, R"({"Type":0,"Aligned":false,"Offset":1.5})", kReadAll},
      {"other settings", "GET", "/keyactor", "",
       [](auto& s) {
         s.type = 1;
         s.aligned = true;
         s.offset = 0.1f;
       },
       200, R"({"Type":1,"Aligned":true,"Offset":0.1})", kReadAll},
      {"an empty object calls nothing", "PUT", "/keyactor", "{}", nullptr, 200, "", {}},
      {"every setting, in a fixed order", "PUT", "/keyactor", R"({"Offset":3,"aligned":true,"Type":1})", nullptr, 200,
       "", {"SetVolumeType{ToSet: 1}", "SetAlignedMode{Value: true}", "SetVolumeOffsetDB{Offset: 3}"}},
      {"null leaves a setting alone", "PUT", "/keyactor", R"({"Type":null,"Aligned":false,"Offset":2.5})", nullptr,
       200, "", {"SetAlignedMode{}", "SetVolumeOffsetDB{Offset: 2.5}"}},
      {"type 0 is sent", "PUT", "/keyactor", R"({"Type":0})", nullptr, 200, "", {"SetVolumeType{}"}},
      {"a type the executor refuses", "PUT", "/keyactor", R"({"Type":2,"Offset":3})", nullptr, 500,
       R"x({"status":500,"msg":"rpc error: code = Unknown desc = error: wrong value (0: player , 1: dsp)"})x",
       {"SetVolumeType{ToSet: 2}"}},
      {"an offset the executor refuses, after the type", "PUT", "/keyactor", R"({"Type":1,"Offset":150})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = invalid offset, must be \u003e= 0 and \u003c= 100"})",
       {"SetVolumeType{ToSet: 1}", "SetVolumeOffsetDB{Offset: 150}"}},
      {"type as a text", "PUT", "/keyactor", R"({"Type":"1"})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal string into field Type of type int32"})", {}},
      {"aligned as a number", "PUT", "/keyactor", R"({"Aligned":1})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Aligned of type bool"})", {}},
      {"no body", "PUT", "/keyactor", "", nullptr, 400, R"({"status":400,"msg":"EOF"})", {}},
      {"blocks", "GET", "/keyactor/blocks", "", nullptr, 200,
       R"([{"Section":"INPUT","Channel":"CHL001","Block":"VOLUME01"},)"
       R"({"Section":"INPATCH","Channel":"CHL001","Block":"VOLUME01"},)"
       R"({"Section":"OUTPUT","Channel":"CHL002","Block":"VOLUME01"}])",
       {"GetAllDspVolumeBlock{}"}},
      {"no blocks", "GET", "/keyactor/blocks", "", [](auto& s) { s.available.clear(); }, 200, "[]",
       {"GetAllDspVolumeBlock{}"}},
      {"an empty group", "GET", "/keyactor/group", "", nullptr, 200, "[]", {"GetGroup{}"}},
      {"a group", "GET", "/keyactor/group", "",
       [](auto& s) { s.group = {FakeExecutor::Block("OUTPUT", "CHL002", "VOLUME01")}; }, 200,
       R"([{"Section":"OUTPUT","Channel":"CHL002","Block":"VOLUME01"}])", {"GetGroup{}"}},
      {"add a block as sent", "PUT", "/keyactor/group", R"({"section":"input","Channel":"chl001","Block":"volume01"})",
       nullptr, 200, "", {R"(AddBlockToGroup{Section: "input" Channel: "chl001" Block: "volume01"})"}},
      {"absent names are empty", "PUT", "/keyactor/group", R"({"Section":"INPUT"})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = block INPUT.. to volume control group: not found"})",
       {R"(AddBlockToGroup{Section: "INPUT"})"}},
      {"a block the executor does not offer", "PUT", "/keyactor/group",
       R"({"Section":"OUTPUT","Channel":"CHL009","Block":"VOLUME01"})", nullptr, 500,
       R"({"status":500,"msg":"rpc error: code = Unknown desc = block OUTPUT.CHL009.VOLUME01 to volume control group: not found"})",
       {R"(AddBlockToGroup{Section: "OUTPUT" Channel: "CHL009" Block: "VOLUME01"})"}},
      {"a block name as a number", "PUT", "/keyactor/group", R"({"Block":1})", nullptr, 400,
       R"({"status":400,"msg":"json: cannot unmarshal number into field Block of type string"})", {}},
      {"reset an empty group", "DELETE", "/keyactor/group", "", nullptr, 200, "", {"ResetGroup{}"}},
      {"no receiver", "GET", "/keyactor/dongle", "", nullptr, 200, R"({"Value":false})", {"GetDongleStatus{}"}},
      {"a receiver", "GET", "/keyactor/dongle", "", [](auto& s) { s.dongle = true; }, 200, R"({"Value":true})",
       {"GetDongleStatus{}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new executor for each row keeps settings and recorded calls from leaking into the next, so
    // rows can be added or moved freely.
    FakeExecutor executor;
    // The test for null is needed: calling an empty std::function throws std::bad_function_call.
    if (c.setup) executor.Edit(c.setup);
    AreaFixture<keyactor::KeyactorController> area("keyactor", "KEYACTOR", executor.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.reply);
    // Status and body alone would not show a surplus call or a wrong order. With
    // {"Type":2,"Offset":3} this check proves that the offset is no longer sent after the type was
    // refused.
    EXPECT_EQ(CallTexts(executor.fake()), c.calls);
  }
}

// Unlike the table, this test keeps one executor over several requests and reads the results back
// through the gateway.
TEST(KeyactorAreaTest, ChangesReachTheExecutor) {
  FakeExecutor executor;
  AreaFixture<keyactor::KeyactorController> area("keyactor", "KEYACTOR", executor.Address());
  // The type set before the refused offset stays set.
  EXPECT_EQ(area.Serve("PUT", "/keyactor", R"({"Type":1,"Offset":-1})").status, 500);
  // The settings are not written as a unit. Type 1 was stored by the first call, then -1 was
  // refused by the second, so the read shows the new type beside the old offset 1.5.
  EXPECT_EQ(area.Serve("GET", "/keyactor").body, R"({"Type":1,"Aligned":false,"Offset":1.5})");
  // An ASSERT, because the reads after it mean nothing if the block was not added. The lower-case
  // names also check that the reply shows the executor's spelling.
  ASSERT_EQ(area.Serve("PUT", "/keyactor/group", R"({"Section":"output","Channel":"chl002","Block":"volume01"})").status,
            200);
  EXPECT_EQ(area.Serve("GET", "/keyactor/group").body, R"([{"Section":"OUTPUT","Channel":"CHL002","Block":"VOLUME01"}])");
  ASSERT_EQ(area.Serve("DELETE", "/keyactor/group").status, 200);
  EXPECT_EQ(area.Serve("GET", "/keyactor/group").body, "[]");
}

// A failing call answers 500 with its status text; GET /keyactor answers no partial record.
TEST(KeyactorAreaTest, FailedCallsAnswer500) {
  // The count follows from the call order. GetAlignedMode is the second of the three reads, so its
  // failure leaves 2 calls; SetAlignedMode is the second of three writes, so the offset is not
  // sent and the count is 2 again.
  const struct {
    std::string method, target, body, failing;
    int calls;  // how many calls were made in all
  } cases[] = {
      {"GET", "/keyactor", "", "GetVolumeType", 1},
      {"GET", "/keyactor", "", "GetAlignedMode", 2},
      {"GET", "/keyactor", "", "GetVolumeOffsetDB", 3},
      {"PUT", "/keyactor", R"({"Type":1,"Aligned":true,"Offset":2})", "SetAlignedMode", 2},
      {"GET", "/keyactor/blocks", "", "GetAllDspVolumeBlock", 1},
      {"GET", "/keyactor/group", "", "GetGroup", 1},
      {"PUT", "/keyactor/group", "{}", "AddBlockToGroup", 1},
      {"DELETE", "/keyactor/group", "", "ResetGroup", 1},
      {"GET", "/keyactor/dongle", "", "GetDongleStatus", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.failing);
    FakeExecutor executor;
    // The failure is set before the request and applies once. A gateway that tried again would get
    // a good answer the second time, and both the 500 and the call count below would expose it.
    executor.fake().FailOnce("/keyactorproto.KeyactorService/" + c.failing, grpc::StatusCode::UNKNOWN, "executor busy");
    AreaFixture<keyactor::KeyactorController> area("keyactor", "KEYACTOR", executor.Address());
    const auto answer = area.Serve(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, R"({"status":500,"msg":"rpc error: code = Unknown desc = executor busy"})");
    // The failed call counts as well, which is why a route with one call expects 1 and not 0. The
    // cast avoids comparing a signed with an unsigned number.
    EXPECT_EQ(executor.fake().Calls().size(), static_cast<std::size_t>(c.calls));
  }
}

// An executor that is not there answers 500, never "no receiver".
TEST(KeyactorAreaTest, UnreachableExecutorIsNotFalse) {
  // False is a valid answer of this route, so a lost connection reported as false could not be
  // told from a missing receiver.
  testing::ExpectUnavailable<keyactor::KeyactorController>("keyactor", "KEYACTOR", "GET", "/keyactor/dongle");
}

}  // namespace
}  // namespace serpiogate
