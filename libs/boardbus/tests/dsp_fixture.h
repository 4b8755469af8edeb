/*
 * Starts a simulated board, connects a communicator to it and opens DSP handlers on scheme files
 * in a temporary folder. Tests copy a scheme, open it, then compare the requests the board
 * received, its state and the captured log. The log can be written from the coherence check's
 * thread, so its lines are kept under a mutex.
 */
#pragma once
// A DSP handler created on a copy of a scheme fixture, over the unpaced simulated board.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>

#include "basekit/clock.h"
#include "basekit/files.h"
#include "basekit/text.h"
#include "boardbus/dsp/handler.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace dsp::testing {

inline const std::string kSource = VANTREL_SOURCE_DIR;
inline const std::string kScheme4x4 = kSource + "/testkit/simboard/fixtures/scheme-4x4.json";
inline const std::string kSchemeHal = kSource + "/testkit/simhal/fixtures/scheme.json";

class DspOverSimBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.SetLevel(basekit::LogLevel::kDebug);
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    auto comm = wirebus::NewCommunicator(board_->Path(), 1000, 115200, log_);
    ASSERT_TRUE(comm) << comm.error().Text();
    comm_ = std::move(*comm);
  }

  // The fixture copied to dsp.json, changed on the way when asked.
  std::string CopyScheme(const std::string& fixture, const std::function<void(nlohmann::json&)>& change = {}) {
    std::string text = basekit::ReadFile(fixture).value_or("");
    // Without a change the text is copied as it stands. With one it is parsed and dumped again,
    // which sorts the object keys.
    if (change) {
      nlohmann::json scheme = nlohmann::json::parse(text);
      change(scheme);
      text = scheme.dump();
    }
    return folder_.Put("dsp.json", text);
  }

  std::unique_ptr<Communicator> Open(const std::string& path, bool check_coherence = false) {
    auto handler = NewDspHandler(path, comm_, folder_.PathOf("bypass.json"), check_coherence, false, log_, clock_);
    // Fatal assertions cannot be used in a function that returns a value, so a failure is recorded
    // here and callers assert on the null pointer.
    EXPECT_TRUE(handler) << handler.error().Text();
    return handler ? std::move(*handler) : nullptr;
  }

  std::string Logged() {
    std::lock_guard lock(mutex_);
    return basekit::Join(lines_, "");
  }

  simboard::DspBlock DspBlockOf(std::uint16_t number) const {
    // The state is kept in a local so that the iterator stays valid. An unknown number gives a
    // default block.
    const simboard::BoardState state = board_->State();
    auto found = state.dsp.undeclared.find(number);
    return found == state.dsp.undeclared.end() ? simboard::DspBlock{} : found->second;
  }

  std::vector<simboard::Request> DspRequests(std::uint8_t command) const {
    std::vector<simboard::Request> found;
    for (const simboard::Request& request : board_->Requests()) {
      if (request.address == 0x88 && request.command == command) found.push_back(request);
    }
    return found;
  }

  // Declared before log_, whose callback uses both the mutex and the lines, so that they outlive
  // it on destruction.
  std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         std::lock_guard lock(mutex_);
                         lines_.emplace_back(line);
                       }};
  progtest::TempFolder folder_{"dsp-handler"};
  basekit::ManualClock clock_;
  std::unique_ptr<simboard::SimBoard> board_;
  wirebus::Communicator comm_;
};

}  // namespace dsp::testing
