/*
 * Runs RunStreamer against a fake NDI library that fails at a chosen point of the start. Each run
 * must return 1 and log the reason once, after the banner has been printed and the server task
 * started, but before any search for sources.
 */
#include "src/streamer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>

#include "progtest/temp_folder.h"
#include "tests/fake_ndi.h"
#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using testing::FakeNdi;
using testing::Recorder;
using testing::TestClock;

TEST(NdiRelayStreamer, WhenNdiCannotBeUsedTheStartEndsWithStatusOne) {
  struct Case {
    const char* what;
    std::function<void(FakeNdi&)> fault;
    const char* line;
  };
  const Case cases[] = {
      {"the library is not ready", [](FakeNdi& ndi) { ndi.initialize_result = false; }, "Cannot initialise the NDI library"},
      {"no finder", [](FakeNdi& ndi) { ndi.find_create_gives = false; }, "Cannot create the NDI finder"},
  };
  // The null set makes this call a read. The mask is put back after the loop, so whatever a run
  // does to it stays inside this test.
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so a last.txt found afterwards can only come from that run.
    progtest::TempFolder folder("ndirelay_streamer");
    TestClock clock;
    Recorder recorder(clock, 2);
    FakeNdi ndi(clock);
    c.fault(ndi);
    std::string printed;
    const int status = RunStreamer({"-p", "0", "-file_path", folder.PathOf("last.txt"), "-input_channels", "2"}, ndi,
                                   recorder.logger, clock, [&](std::string_view text) { printed += text; });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(printed, "NDI ALSA Version: 1111\nfake NDI 0\nProgram is running. Press Ctrl+C to exit.\n");
    EXPECT_EQ(recorder.Count(c.line), 1u);
    EXPECT_EQ(recorder.Count("Input channels: 2\n"), 1u);
    EXPECT_EQ(ndi.CallCount("wait_for_sources 2000"), 0u) << "no search";
    EXPECT_TRUE(folder.Has("last.txt")) << "the server task had started, and its stop keeps the file";
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace ndirelay
