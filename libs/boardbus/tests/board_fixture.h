/*
 * Gives each test its own simulated board and a Communicator opened on that board's path, while
 * log lines are collected in lines_ under lines_mutex_.
 */
#pragma once
// A Communicator over the simulated board on a pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "basekit/text.h"
#include "boardbus/communicator.h"
#include "simboard/simboard.h"

namespace wirebus::testing {

class OverSimBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("BUS_LOG")) log_.SetLevel(basekit::LogLevel::kDebug);
    // A failed ASSERT in SetUp keeps the test body from running, so tests can use board_ and comm_
    // unchecked.
    auto started = simboard::SimBoard::Start({});
    ASSERT_TRUE(started) << started.error().Text();
    board_ = std::move(*started);
    auto comm = NewCommunicator(board_->Path(), 3000, 115200, log_);
    ASSERT_TRUE(comm) << comm.error().Text();
    comm_ = std::move(*comm);
  }

  static std::string ErrorOf(const Reply& reply) { return reply.error ? reply.error->Text() : ""; }

  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         std::lock_guard lock(lines_mutex_);
                         lines_.emplace_back(line);
                         if (std::getenv("BUS_LOG")) std::fprintf(stderr, "%.*s", static_cast<int>(line.size()), line.data());
                       }};
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
  std::unique_ptr<simboard::SimBoard> board_;
  // Declared last and so destroyed first, while the board, the collected lines and the logger
  // still exist.
  Communicator comm_;
};

}  // namespace wirebus::testing
