#include "loopndi/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "progtest/temp_folder.h"

namespace loopndi {
namespace {

using namespace std::chrono_literals;

class LoopndiRegistry : public ::testing::Test {
 protected:
  progtest::TempFolder temp{"loopndi"};
  std::string folder = temp.PathOf("registry");
};

TEST_F(LoopndiRegistry, ListsLiveAnnouncementsInCreationOrder) {
  EXPECT_TRUE(List(folder).empty()) << "no folder yet";
  auto first = Announcement::Create(folder, "STUDIO (A)");
  ASSERT_TRUE(first) << first.error().Text();
  auto second = Announcement::Create(folder, "STUDIO (B)");
  ASSERT_TRUE(second);
  EXPECT_TRUE((*first)->Url().starts_with("127.0.0.1:"));
  EXPECT_NE((*first)->Url(), (*second)->Url());
  EXPECT_EQ(List(folder), (std::vector<Announced>{{"STUDIO (A)", (*first)->Url()}, {"STUDIO (B)", (*second)->Url()}}));

  first->reset();
  EXPECT_EQ(List(folder), (std::vector<Announced>{{"STUDIO (B)", (*second)->Url()}}));
}

TEST_F(LoopndiRegistry, DropsAnnouncementsWhoseProcessHasGone) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto announced = Announcement::Create(folder, "GONE");
    ::_exit(announced ? 0 : 1);  // ends without withdrawing the file
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // A live process's pid with another start time is a reused pid; a file that is no announcement.
  temp.Put("registry/00000000000000000001-1-1.announce", std::to_string(::getpid()) + "\n1\nREUSED\n127.0.0.1:9\n");
  temp.Put("registry/00000000000000000002-1-1.announce", "garbage");
  auto live = Announcement::Create(folder, "LIVE");
  ASSERT_TRUE(live);
  EXPECT_EQ(List(folder), (std::vector<Announced>{{"LIVE", (*live)->Url()}}));
}

TEST_F(LoopndiRegistry, RefusesNamesThatCannotBeAnnounced) {
  for (const std::string name : {"", "TWO\nLINES", "CR\r"}) EXPECT_FALSE(Announcement::Create(folder, name)) << name;
}

TEST_F(LoopndiRegistry, WaitReturnsOnAChangeOrAtTheTimeout) {
  auto first = Announcement::Create(folder, "STUDIO (A)");
  ASSERT_TRUE(first);
  const std::vector<Announced> known = List(folder);
  EXPECT_FALSE(WaitForChange(folder, known, 50ms));
  EXPECT_TRUE(WaitForChange(folder, {}, 10s)) << "differs from what the caller knows at once";

  std::unique_ptr<Announcement> second;
  std::jthread sender([&] {
    std::this_thread::sleep_for(100ms);
    second = std::move(*Announcement::Create(folder, "STUDIO (B)"));
  });
  EXPECT_TRUE(WaitForChange(folder, known, 60s));
  sender.join();
  EXPECT_EQ(List(folder).size(), 2u);
}

}  // namespace
}  // namespace loopndi
