#pragma once
// A board bus Communicator over the unpaced simulated board, with the leveled log captured.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "basekit/logger.h"
#include "basekit/text.h"
#include "boardbus/communicator.h"
#include "progtest/temp_folder.h"
#include "simboard/simboard.h"

namespace fwprime::testhelp {

class OverSimBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.SetLevel(basekit::LogLevel::kDebug);
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    auto comm = wirebus::NewCommunicator(board_->Path(), 2000, 115200, log_);
    ASSERT_TRUE(comm) << comm.error().Text();
    comm_ = std::move(*comm);
  }

  // Each line without its date and time.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string Logged() { return basekit::Join(Lines(), "\n"); }
  void ClearLog() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  std::vector<simboard::Request> RequestsOf(std::uint8_t address, std::uint8_t command) const {
    std::vector<simboard::Request> found;
    for (const simboard::Request& request : board_->Requests()) {
      if (request.address == address && request.command == command) found.push_back(request);
    }
    return found;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         line.remove_prefix(std::min<std::size_t>(20, line.size()));
                         if (line.ends_with('\n')) line.remove_suffix(1);
                         std::lock_guard lock(mutex_);
                         lines_.emplace_back(line);
                       }};
  progtest::TempFolder folder_{"fw_prime_tool"};
  std::unique_ptr<simboard::SimBoard> board_;
  wirebus::Communicator comm_;
};

}  // namespace fwprime::testhelp
