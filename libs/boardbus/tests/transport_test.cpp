// The transport over the simulated board on a real pseudo-terminal: replies, time-outs, retries,
// concurrent senders, broken answers, late answers, noise, the relays and reopening the device.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "boardbus/communicator.h"
#include "boardbus/errors.h"
#include "boardbus/wirebus.h"
#include "simboard/simboard.h"

namespace wirebus {
namespace {

using namespace std::chrono_literals;
using simboard::Answer;
using simboard::Fault;

// SetUp() scripts an answer for kVersion only. A test that sends one of the other commands scripts
// its answer itself.
constexpr std::uint8_t kVersion = 0x80;
constexpr std::uint8_t kGetTempTh = 0x88;
constexpr std::uint8_t kReset = 0x9D;
constexpr std::int64_t kPatient = 3000;  // ms: answers that must come never meet it, even on a loaded machine

// Each test talks to a fresh simulated board. Script() sets a lasting answer for a command, while
// ScriptOnce() puts one in front of it for a single request. After a scripted fault the board thus
// falls back to the lasting answer.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = simboard::SimBoard::Start({});
    ASSERT_TRUE(started) << started.error().Text();
    board_ = std::move(*started);
    // Setting BUS_LOG in the environment shows the transport's log on stderr down to debug level.
    // Without it the sink prints nothing.
    if (std::getenv("BUS_LOG")) log_.SetLevel(basekit::LogLevel::kDebug);
    board_->Script(kMicroAddress, kVersion, Answer::Data({1, 4, 10}));
  }

  // The error text is streamed only when the expectation fails, so error() is not asked of a good
  // result. A failed open is recorded as a test failure and gives a null pointer.
  std::unique_ptr<Wirebus> Open(std::int64_t timeout_ms = kPatient) {
    auto bus = SetUpConnection(board_->Path(), timeout_ms, 115200, log_);
    EXPECT_TRUE(bus) << bus.error().Text();
    return bus ? std::move(*bus) : nullptr;
  }

  // Gives an empty string for a reply without error, so tables of cases can compare texts
  // directly.
  static std::string ErrorOf(const Reply& reply) { return reply.error ? reply.error->Text() : ""; }

  // The precision in the format is needed because a string_view does not have to end in a null
  // byte.
  basekit::Logger log_{basekit::LogStyle::kLeveled, [](std::string_view line) { if (std::getenv("BUS_LOG")) fprintf(stderr, "%.*s", int(line.size()), line.data()); }};
  std::unique_ptr<simboard::SimBoard> board_;
};

TEST_F(Transport, ARequestGetsItsParsedReply) {
  auto bus = Open();
  const Reply version = bus->Send(kVersion, kMicroAddress, {});
  EXPECT_TRUE(version.ok()) << ErrorOf(version);
  EXPECT_EQ(version.data, (Bytes{1, 4, 10}));
  // Looks at the other side as well: the board must have seen the right address and command with
  // no payload, not just have sent a matching answer.
  ASSERT_TRUE(board_->WaitForRequests(1, 1s));
  const simboard::Request request = board_->Requests()[0];
  EXPECT_EQ(request.address, kMicroAddress);
  EXPECT_EQ(request.command, kVersion);
  EXPECT_TRUE(request.payload.empty());

  // A result code other than success gives both: the raw code stays in the data and its name
  // becomes the error text.
  board_->Script(kMicroAddress, kReset, Answer::Result(0x04));
  const Reply reset = bus->Send(kReset, kMicroAddress, {});
  EXPECT_EQ(reset.data, (Bytes{0x04}));
  EXPECT_EQ(ErrorOf(reset), "MAIN_WRONG_STATUS");
  // A command the board does not know.
  // Its answer, result 0xFF, has no reader of its own on this side either.
  EXPECT_NE(ErrorOf(bus->Send(0x71, kMicroAddress, {})).find("[2 0 192 0 2 113 255 76 4]"), std::string::npos);
}

TEST_F(Transport, NoAnswerIsTheTimeOutCodeAndZeroWaitsHalfASecond) {
  board_->Script(kMicroAddress, kVersion, Answer::Data({1}).With(Fault::kNoAnswer));
  // A time-out of 0 is not taken literally: the transport replaces it with 500 ms, as the next
  // line checks.
  auto bus = Open(0);
  ASSERT_EQ(bus->TimeOut(), 500);
  const auto sent = std::chrono::steady_clock::now();
  const Reply reply = bus->Send(kVersion, kMicroAddress, {});
  // The lower bound shows that the transport really waited and did not report a time-out early.
  // The steady clock is not moved by changes of the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 500ms);
  // A time-out is reported twice, as a code in the data and as an error with text.
  EXPECT_EQ(reply.data, (Bytes{WIREBUS_CMDTOUT_ERR}));
  EXPECT_EQ(ErrorOf(reply), "response timeout [ timeout 500 ms ] ");
}

TEST_F(Transport, SendWithRetryMovesOnAfterBrokenAnswersOnly) {
  struct Case {
    std::string_view name;
    std::vector<Answer> once;
    unsigned count;
    Bytes data;
    std::string_view error;
    std::size_t requests;
  };
  // Only an answer that is broken or missing costs another attempt. Result 0x30 is a whole answer
  // that carries an error, so one request is sent although three are allowed. When the attempts
  // run out, the data is empty and the text names the count.
  const Case cases[] = {
      {"count 0 sends nothing", {}, 0, {}, "max retry attempt reached (0)", 0},
      {"bad checksum, then good", {Answer::Data({7}).With(Fault::kBadChecksum)}, 3, {1, 4, 10}, "", 2},
      {"no answer, then good", {Answer::Data({7}).With(Fault::kNoAnswer)}, 2, {1, 4, 10}, "", 2},
      {"a device error ends the attempts", {Answer::Data({}, 0x30)}, 3, {0x30}, "AUTOSEND_ITEM_NOT_PRESENT", 1},
      {"every attempt broken",
       {Answer::Data({7}).With(Fault::kBadChecksum), Answer::Data({7}).With(Fault::kBadChecksum)},
       2, {}, "max retry attempt reached (2)", 2},
  };
  // A short time-out, since the case without an answer has to wait it out.
  auto bus = Open(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_->ClearRequests();
    // No case scripts more single answers than it makes requests, so none is left over for the
    // next case.
    for (const Answer& answer : c.once) board_->ScriptOnce(kMicroAddress, kVersion, answer);
    const Reply reply = bus->SendWithRetry(kVersion, kMicroAddress, {}, c.count);
    EXPECT_EQ(reply.data, c.data);
    EXPECT_EQ(ErrorOf(reply), c.error);
    // With 0 expected requests there is nothing to wait for. The exact comparison below also
    // catches a request too many.
    if (c.requests > 0) board_->WaitForRequests(c.requests, 1s);
    EXPECT_EQ(board_->Requests().size(), c.requests);
  }
}

TEST_F(Transport, ConcurrentSendersEachGetTheirOwnReply) {
  for (std::uint8_t command : {0x80, 0x82, 0x84, 0x88}) {
    // Each answer carries its own command as first byte, so a reply handed to the wrong sender is
    // noticed.
    board_->Script(kMicroAddress, command, Answer::Data({command, 0x55}));
  }
  auto bus = Open();
  std::vector<std::jthread> senders;
  std::atomic<int> wrong{0};
  for (std::uint8_t command : {0x80, 0x82, 0x84, 0x88}) {
    // The command is captured by value because the loop variable changes while the threads run.
    senders.emplace_back([&, command] {
      for (int i = 0; i < 15; ++i) {
        const Reply reply = bus->Send(command, kMicroAddress, {});
        if (!reply.ok() || reply.data != Bytes{command, 0x55}) ++wrong;
      }
    });
  }
  // Destroying a jthread joins it, so clearing the vector waits for all 60 requests before the
  // counter is read. It is also needed for lifetime: wrong is declared after senders and would be
  // destroyed before them.
  senders.clear();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Transport, EveryBrokenAnswerIsFollowedByAGoodOneThatArrives) {
  const Fault faults[] = {Fault::kBadChecksum, Fault::kLengthZero,  Fault::kLengthOne,   Fault::kLengthMax,
                          Fault::kNoEndByte,   Fault::kTruncated,   Fault::kNoiseBefore, Fault::kNoiseInside,
                          Fault::kWrongSender, Fault::kOtherCommand, Fault::kNoAnswer,   Fault::kDuplicate};
  // Faults that leave no usable answer cost the whole time-out, so it is kept short.
  auto bus = Open(250);
  for (Fault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    // The data 9, 9 differs from the lasting answer 1, 4, 10, so the two cannot be confused.
    board_->ScriptOnce(kMicroAddress, kVersion, Answer::Data({9, 9}).With(fault));
    const Reply broken = bus->Send(kVersion, kMicroAddress, {});
    // Noise in front of a frame and a second copy behind it leave the first frame intact, so these
    // two still succeed. The other faults must give an error.
    if (fault == Fault::kNoiseBefore || fault == Fault::kDuplicate) {
      EXPECT_EQ(broken.data, (Bytes{9, 9})) << ErrorOf(broken);  // the frame itself is whole
    } else {
      EXPECT_FALSE(broken.ok());
    }
    // The next one, of another command so that a duplicate cannot pass for it, arrives.
    board_->ScriptOnce(kMicroAddress, kGetTempTh, Answer::Data({85}));
    const Reply good = bus->Send(kGetTempTh, kMicroAddress, {});
    EXPECT_EQ(good.data, (Bytes{85})) << ErrorOf(good);
  }
}

TEST_F(Transport, ALateAnswerIsNotTakenByTheNextRequestWhileMetersFlow) {
  // Only the first reading is -3, the other 47 are zero.
  const std::int8_t readings[48] = {-3};
  board_->SendEvery(simboard::MeterFrame(0xA2, readings), 5ms);
  auto bus = Open(1000);
  auto meters = bus->getAutoReadData();
  // Waits for one meter frame, so the stream is known to be flowing before the requests start.
  ASSERT_TRUE(meters.ReceiveFor(2s));

  // With a time-out of 1000 ms the first request gives up at about 1000, and its answer comes at
  // 1500. The second request, sent at about 1000, gets its own answer at 1800. The late one thus
  // falls into its wait and has to be passed over.
  board_->ScriptOnce(kMicroAddress, kVersion, Answer::Data({1, 1, 1}).After(1500ms));
  EXPECT_EQ(bus->Send(kVersion, kMicroAddress, {}).data, (Bytes{WIREBUS_CMDTOUT_ERR}));
  // The late answer arrives while this request still waits for its own, slower one.
  board_->ScriptOnce(kMicroAddress, kGetTempTh, Answer::Data({85}).After(800ms));
  const Reply own = bus->Send(kGetTempTh, kMicroAddress, {});
  EXPECT_EQ(own.data, (Bytes{85})) << ErrorOf(own);
  // Nothing of the late answer is left for the next request either.
  EXPECT_EQ(bus->Send(kVersion, kMicroAddress, {}).data, (Bytes{1, 4, 10}));
  // The meters must still reach their subscriber after the time-out and the skipped answer.
  auto reading = meters.ReceiveFor(2s);
  ASSERT_TRUE(reading);
  EXPECT_FLOAT_EQ(reading->Input[0].Value, -3.0f);
}

TEST_F(Transport, MetersInASeededNoiseStreamAreAllFound) {
  // The fixed seed makes the noise the same in each run. Only the sender thread uses the
  // generator, so it needs no lock.
  std::mt19937 random(7);
  auto bus = Open();
  auto meters = bus->getAutoReadData();
  constexpr int kMeters = 60;
  // Declared after the bus and the subscription, so it is joined before they are destroyed, even
  // when an assertion leaves the test early.
  std::jthread sender([&] {
    for (int i = 0; i < kMeters; ++i) {
      simboard::Bytes noise(random() % 40);
      // At least a quarter of the noise is 0x02, the byte a frame starts with, so the parser keeps
      // meeting false starts and must find the real frame after them.
      for (auto& byte : noise) byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0x02 : random());
      board_->Send(noise);
      std::int8_t readings[48] = {};
      // The first reading carries the number of the frame, so a lost, doubled or swapped one
      // shows. 59 is the largest and fits a signed byte.
      readings[0] = static_cast<std::int8_t>(i);
      board_->Send(simboard::MeterFrame(0xA3, readings));
    }
  });
  for (int i = 0; i < kMeters; ++i) {
    auto reading = meters.ReceiveFor(5s);
    ASSERT_TRUE(reading) << "meter " << i;
    EXPECT_FLOAT_EQ(reading->Input[0].Value, static_cast<float>(i));
  }
}

TEST_F(Transport, RelaysHandOnMetersPinsButtonsAndMachineReady) {
  auto bus = Open();
  // The subscriptions have to exist before the frames are sent, because messages without a
  // subscriber are dropped.
  auto meters = bus->getAutoReadData();
  auto pins = bus->getPinStateAutosend();
  auto buttons = bus->getResetButtonPushedSecs();

  std::int8_t readings[48];
  // The readings run from -24 to 23, sixteen each for Input, Output and Limiter. Output[15] is
  // reading 31, so 31 - 24 = 7, and Limiter[15] is reading 47, which gives 23.
  for (int i = 0; i < 48; ++i) readings[i] = static_cast<std::int8_t>(i - 24);
  board_->Send(simboard::MeterFrame(0xA4, readings));
  auto meter = meters.ReceiveFor(2s);
  ASSERT_TRUE(meter);
  ASSERT_EQ(meter->Input.size(), 16u);
  ASSERT_EQ(meter->Limiter.size(), 16u);
  EXPECT_EQ(meter->Input[0].Table, "Input");
  EXPECT_EQ(meter->Input[0].Channel, "CHL001");
  EXPECT_FLOAT_EQ(meter->Input[0].Value, -24.0f);
  EXPECT_EQ(meter->Output[15].Channel, "CHL016");
  EXPECT_FLOAT_EQ(meter->Output[15].Value, 7.0f);
  EXPECT_FLOAT_EQ(meter->Limiter[15].Value, 23.0f);

  // A short meter frame gives the readings its bytes hold, checksum and end byte included.
  board_->Send(simboard::Frame(kDspSender, 0xA2, simboard::Bytes{0xFF, 0x01, 0x02}));
  meter = meters.ReceiveFor(2s);
  ASSERT_TRUE(meter);
  // Three payload bytes, the checksum and the end byte make five readings. They do not fill the
  // sixteen of Input, so Output stays empty. 0xFF is read as a signed byte, -1.
  EXPECT_EQ(meter->Input.size(), 5u);
  EXPECT_TRUE(meter->Output.empty());
  EXPECT_FLOAT_EQ(meter->Input[0].Value, -1.0f);

  board_->Send(simboard::PinStateFrame(kDspSender, 0b1010));
  board_->Send(simboard::PinStateFrame(kMicroSender, 0b0111));
  // The pins come highest bit first: 0b1010 becomes 1, 0, 1, 0. Frames from the DSP and from the
  // microcontroller reach the same subscription in the order they were sent.
  EXPECT_EQ(pins.ReceiveFor(2s).value_or(Bytes{}), (Bytes{1, 0, 1, 0}));
  EXPECT_EQ(pins.ReceiveFor(2s).value_or(Bytes{}), (Bytes{0, 1, 1, 1}));

  board_->Send(simboard::ResetButtonFrame(1, 12));
  EXPECT_EQ(buttons.ReceiveFor(2s).value_or(Bytes{}), (Bytes{1, 12}));

  // The communicator takes over the bus, so the pointer bus is empty from here on.
  Communicator communicator(std::move(bus));
  std::jthread ready([&] {
    board_->WaitForRequests(0, 0ms);
    // Gives GetMachReady() time to begin waiting before the message is sent from this thread.
    std::this_thread::sleep_for(50ms);
    board_->Send(simboard::MachineReadyFrame());
  });
  EXPECT_EQ(communicator.GetMachReady(5).value_or(false), true);
  ready.join();
  // The first call used up the only message, so this one has to run into its time-out of one
  // second.
  auto late = communicator.GetMachReady(1);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "restart timeout [ timeout 1 seconds ] ");
}

TEST_F(Transport, WithoutASubscriptionUnsolicitedMessagesAreDropped) {
  auto bus = Open();
  board_->Send(simboard::ResetButtonFrame(1, 3));
  // The reply comes behind the button frame on the same line, so once it is here the frame has
  // been read and dropped. The subscription made afterwards must therefore stay empty.
  EXPECT_EQ(bus->Send(kVersion, kMicroAddress, {}).data, (Bytes{1, 4, 10}));  // the button frame came first
  auto buttons = bus->getResetButtonPushedSecs();
  EXPECT_FALSE(buttons.ReceiveFor(100ms));
}

TEST_F(Transport, ATransportOpenedRightAfterCloseGetsEveryByte) {
  for (int round = 0; round < 5; ++round) {
    auto bus = Open();
    ASSERT_TRUE(bus->Close());
    // The closed transport is still alive while the new one works. If its reader went on reading
    // the device, it would take bytes from the new one's replies.
    auto next = Open();
    for (int i = 0; i < 5; ++i) {
      const Reply reply = next->Send(kVersion, kMicroAddress, {});
      ASSERT_EQ(reply.data, (Bytes{1, 4, 10})) << "round " << round << ": " << ErrorOf(reply);
    }
  }
}

TEST_F(Transport, ARequestAfterCloseFailsAndSendsNothing) {
  auto bus = Open();
  ASSERT_TRUE(bus->Close());
  EXPECT_EQ(ErrorOf(bus->Send(kVersion, kMicroAddress, {})), "error : connection closed");
  // False is the expected result: no request reached the board within 100 ms.
  EXPECT_FALSE(board_->WaitForRequests(1, 100ms));
}

TEST_F(Transport, AClientAtAnotherSpeedGetsNoAnswer) {
  auto bus = SetUpConnection(board_->Path(), 300, 57600, log_);
  ASSERT_TRUE(bus) << bus.error().Text();
  EXPECT_EQ(board_->ClientBaud(), 57600);
  // Opening at another speed succeeds, and the mismatch shows only as a time-out when a request is
  // sent.
  EXPECT_EQ((*bus)->Send(kVersion, kMicroAddress, {}).data, (Bytes{WIREBUS_CMDTOUT_ERR}));
  (*bus)->Close();
  // The process-wide speed followed the last rate given: set it back for the other tests.
  ASSERT_TRUE(SetUpConnection(board_->Path(), 300, 115200, log_));
}

TEST(Communicator, OpeningFailuresNameEveryCause) {
  basekit::Logger log(basekit::LogStyle::kLeveled, [](std::string_view) {});
  auto missing = NewCommunicator("/dev/no-such-tty", 0, 0, log);
  ASSERT_FALSE(missing);
  // Each layer puts its own text in front of the cause, from NewCommunicator() down to the
  // system's error. The comparison is exact and includes the blanks at the end.
  EXPECT_EQ(missing.error().Text(),
            "error on NewCommunicator() : error on communicator init : error on open port : error opening serial "
            "connection  : open /dev/no-such-tty: no such file or directory  ");
  // An empty name has an error of its own, without the system's text that a missing device gives.
  auto unnamed = openSerialPort("", 0);
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().Text(), "error opening serial connection : invalid port name \"\"");
}

}  // namespace
}  // namespace wirebus
