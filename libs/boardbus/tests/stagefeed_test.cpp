// The bootloader client over the simulated microcontroller's system bootloader.

#include "boardbus/stagefeed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "basekit/text.h"
#include "simboard/simboard.h"

namespace stagefeed {
namespace {

using ::testing::ElementsAreArray;

// Starts with the simulated bootloader already active, without GPIO lines, and sends the start
// command. Each test thus begins where the bootloader waits for a command.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    auto board = simboard::SimBoard::Start({.pacing = false});
    ASSERT_TRUE(board) << board.error().Text();
    board_ = std::move(*board);
    // This must come before SendStartCmd(), which only the bootloader acknowledges.
    board_->Edit([](simboard::BoardState& s) { s.bootloader.active = true; });
    receiver_ = std::make_unique<Receiver>(board_->Path(), log_);
    ASSERT_TRUE(receiver_->OpenSerial());
    ASSERT_TRUE(receiver_->SendStartCmd());
  }
  // What the bootloader read since the start command.
  Bytes Received() {
    const Bytes all = board_->State().bootloader.received;
    return Bytes(all.begin() + 1, all.end());
  }
  // Afterwards the record holds only what the next command sends, so a test can compare it byte
  // for byte.
  void Clear() {
    board_->Edit([](simboard::BoardState& s) { s.bootloader.received.clear(); });
  }
  std::string Logged() {
    std::lock_guard lock(mutex_);
    return basekit::Join(lines_, "");
  }

  // The sink of log_ uses mutex_ and lines_, so both are declared before it. receiver_ is last and
  // is destroyed first, while the logger and the board it works with still exist.
  std::mutex mutex_;
  std::vector<std::string> lines_;
  basekit::Logger log_{basekit::LogStyle::kLeveled, [this](std::string_view line) {
                         std::lock_guard lock(mutex_);
                         lines_.emplace_back(line);
                       }};
  std::unique_ptr<simboard::SimBoard> board_;
  std::unique_ptr<Receiver> receiver_;
};

TEST_F(Client, GetGivesTheVersionAndTheCommands) {
  // The first byte is the version, 0x31, and the eleven after it are command codes. 0x44 among
  // them is the extended erase that the next test sends.
  auto [ok, data] = receiver_->SendGetCmd();
  ASSERT_TRUE(ok);
  EXPECT_EQ(data, (Bytes{0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82, 0x92}));
}

TEST_F(Client, ExtendedEraseSendsItsCodesAndPages) {
  Clear();
  ASSERT_TRUE(receiver_->SendExtendedEraseCmd(0xFFFF, 0));
  // 0x44 is followed by its complement 0xBB, then the code 0xFFFF, high byte first, and the XOR of
  // those two bytes: 0xFF ^ 0xFF = 0x00.
  EXPECT_EQ(board_->State().bootloader.received, (Bytes{0x44, 0xBB, 0xFF, 0xFF, 0x00}));

  // The flash is filled with zeros first, since an erase of a flash that is already 0xFF would
  // prove nothing.
  board_->Edit([](simboard::BoardState& s) { s.bootloader.flash.assign(s.bootloader.flash.size(), 0x00); });
  Clear();
  // The first argument is the number of pages less one and the second is the first page, so this
  // erases pages 0 to 63.
  ASSERT_TRUE(receiver_->SendExtendedEraseCmd(63, 0));
  const simboard::BoardState state = board_->State();
  ASSERT_EQ(state.bootloader.received.size(), 2u + 2 + 128 + 1);  // code, n, 64 pages, one checksum
  EXPECT_EQ(state.bootloader.received[4], 0x00);
  EXPECT_EQ(state.bootloader.received[5], 0x00);
  // The page numbers start at index 4 with two bytes each, high byte first. The last one sits at
  // 130 and 131, and its low byte is 63.
  EXPECT_EQ(state.bootloader.received[2 + 2 + 126 + 1], 63);
  EXPECT_EQ(state.bootloader.flash, Bytes(state.bootloader.flash.size(), 0xFF));

  Clear();
  ASSERT_TRUE(receiver_->SendExtendedEraseCmd(0, 63));
  // One page is sent as the count 0x0000, then page 63 as 0x003F. The checksum covers both: 0x00 ^
  // 0x00 ^ 0x00 ^ 0x3F = 0x3F.
  EXPECT_EQ(board_->State().bootloader.received, (Bytes{0x44, 0xBB, 0x00, 0x00, 0x00, 0x3F, 0x3F}));
}

TEST_F(Client, WriteAndReadBackTheFlash) {
  Bytes block(256);
  // The product wraps at 256, yet all 256 values differ because 3 is odd. A shifted or swapped
  // byte would therefore show.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 3);
  ASSERT_TRUE(receiver_->SendWriteMemoryCmd(0x08000100, block));
  auto [ok, read] = receiver_->SendReadMemoryCmd(0x08000100, 255);
  ASSERT_TRUE(ok);
  EXPECT_EQ(read, block);  // count 255 reads 256 bytes
  // The block was written from offset 256 on, so the start of the flash is still erased. Count 3
  // reads four bytes.
  auto [small_ok, small] = receiver_->SendReadMemoryCmd(0x08000000, 3);
  ASSERT_TRUE(small_ok);
  EXPECT_EQ(small, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  // Programming bytes that are not erased is refused.
  EXPECT_FALSE(receiver_->SendWriteMemoryCmd(0x08000100, block));
  // The bytes at this address are still erased, so only the alignment can be the reason for the
  // refusal.
  EXPECT_FALSE(receiver_->SendWriteMemoryCmd(0x08000002, Bytes(4, 1)));  // not word-aligned
}

TEST_F(Client, ANackAtEachStepFailsTheCommand) {
  // Read and write are acknowledged three times: after the command, after the address, and after
  // the count or the data.
  for (int step = 1; step <= 3; ++step) {
    // The fault is set anew before each command, and the step counts from there.
    board_->Edit([&](simboard::BoardState& s) { s.bootloader.nack_at = step; });
    EXPECT_FALSE(receiver_->SendReadMemoryCmd(0x08000000, 0).first) << "read, step " << step;
    board_->Edit([&](simboard::BoardState& s) { s.bootloader.nack_at = step; });
    // Each step has an address of its own, 0x08000410 to 0x08000430, so a refusal cannot come from
    // bytes programmed by an earlier round.
    EXPECT_FALSE(receiver_->SendWriteMemoryCmd(0x08000400 + 0x10 * static_cast<std::uint32_t>(step), Bytes(4, 7)))
        << "write, step " << step;
  }
  // Erase and Get have no address to send, which leaves two acknowledgements.
  for (int step = 1; step <= 2; ++step) {
    board_->Edit([&](simboard::BoardState& s) { s.bootloader.nack_at = step; });
    EXPECT_FALSE(receiver_->SendExtendedEraseCmd(0xFFFF, 0)) << "erase, step " << step;
    board_->Edit([&](simboard::BoardState& s) { s.bootloader.nack_at = step; });
    EXPECT_FALSE(receiver_->SendGetCmd().first) << "get, step " << step;
  }
  // The bootloader is back to waiting for a command: the next one succeeds.
  EXPECT_TRUE(receiver_->SendGetCmd().first);
}

TEST_F(Client, ASlowEraseADroppedByteAndSilenceAreTimeouts) {
  // The erase takes longer than the receiver waits for its acknowledgement, so the call fails
  // although the board does finish.
  board_->Edit([](simboard::BoardState& s) { s.bootloader.erase_time = std::chrono::milliseconds(800); });
  EXPECT_FALSE(receiver_->SendExtendedEraseCmd(0xFFFF, 0));
  // The log tells a time-out from a NACK, which the false result alone does not.
  EXPECT_NE(Logged().find("[ERROR] Timeout"), std::string::npos);
  // Without this pause the late ACK could arrive during the next command and be taken for its
  // answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the late ACK arrives and is skipped

  board_->Edit([](simboard::BoardState& s) { s.bootloader.drop_byte_in = 1; });
  EXPECT_FALSE(receiver_->SendGetCmd().first);

  board_->Edit([](simboard::BoardState& s) { s.bootloader.silent_from = 1; });
  // On failure the data of the pair is empty, so a caller gets no partial block.
  auto [ok, data] = receiver_->SendReadMemoryCmd(0x08000000, 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(data.empty());
}

TEST_F(Client, ProtectionsOfTheFlash) {
  // While the flash is write protected, writes and erases are refused.
  board_->Edit([](simboard::BoardState& s) { s.bootloader.write_protected = true; });
  EXPECT_FALSE(receiver_->SendWriteMemoryCmd(0x08000000, Bytes(4, 1)));
  EXPECT_FALSE(receiver_->SendExtendedEraseCmd(0xFFFF, 0));
  board_->Edit([](simboard::BoardState& s) { s.bootloader.write_protected = false; });
  // The same write passes once the flag is cleared. This also shows that the refused attempt
  // programmed nothing, as bytes no longer erased would be refused.
  EXPECT_TRUE(receiver_->SendWriteMemoryCmd(0x08000000, Bytes(4, 1)));
  // Readout protection: only Get, Get Version, Get ID and Readout Unprotect are served.
  board_->Edit([](simboard::BoardState& s) { s.bootloader.readout_protected = true; });
  EXPECT_FALSE(receiver_->SendReadMemoryCmd(0x08000000, 3).first);
  // Get still being answered shows that the refused read left the bootloader ready for commands.
  EXPECT_TRUE(receiver_->SendGetCmd().first);
}

TEST_F(Client, CloseEndsTheReceiverAndFreesThePort) {
  receiver_->Close();
  EXPECT_FALSE(receiver_->IsRunning());
  // The closed receiver still exists here, so it is Close() and not the destructor that has to
  // free the port.
  Receiver next(board_->Path(), log_);
  ASSERT_TRUE(next.OpenSerial()) << Logged();
  // No start command is needed: the simulated bootloader is still in the session that SetUp()
  // began.
  EXPECT_TRUE(next.SendGetCmd().first) << Logged() << " received " << board_->State().bootloader.received.size();
}

}  // namespace
}  // namespace stagefeed
