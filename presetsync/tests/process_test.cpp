// The built program: its help, and how it ends when the upper folder cannot be written or listed.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "basekit/format.h"
#include "progtest/program.h"
#include "progtest/temp_folder.h"

namespace presetsync {
namespace {

using ::testing::HasSubstr;

// Set once before the tests run; a test that mounts something must skip itself while this is
// false.
bool privateMounts = false;

class PrivateMounts : public ::testing::Environment {
 public:
  // Before any thread of the test exists: unshare refuses a process with several.
  void SetUp() override {
    // The order matters: the process first gets its own mount table, then every mount in it is
    // made private. Without the second step a mount made by a test could still spread to the rest
    // of the system.
    privateMounts = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
};
// Registered during static initialisation so that SetUp runs before the first test. GoogleTest
// takes ownership and deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateMounts);

// The GUID of 1 is below kFirstCustomGuid, so the preset counts as a factory one and only the
// revision decides.
std::string Preset(float rev) { return basekit::Format(R"({"header": {"name": "P", "guid": 1, "rev": %v}})", rev); }

class Process : public ::testing::Test {
 protected:
  // The program object is kept after it ends so that a test can read its output; the next run
  // replaces it.
  std::optional<int> RunProgram(const std::vector<std::string>& args) {
    program_ = std::make_unique<progtest::Program>(PRESETSYNC_BINARY, args, progtest::NextRunFiles(folder_.Root()));
    return program_->Wait();
  }

  progtest::TempFolder folder_{"presetsync-process"};
  std::unique_ptr<progtest::Program> program_;
};

TEST_F(Process, HelpPrintsItsTwoLinesAndTheOptions) {
  EXPECT_EQ(RunProgram({"-help"}), 0);
  EXPECT_EQ(program_->Out(),
            "this program iterate over vantrel's factory presets files in 2 folders and compare there revisions\n"
            "if the rev in lower file is greater than the one in the upper file, it overwrite the upper with the "
            "lower\n\n");
  EXPECT_THAT(program_->Err(), HasSubstr("Usage of "));
  EXPECT_THAT(program_->Err(), HasSubstr("lower overlay folder (default \"/lower/etc/vantrel/factory-presets\")"));
  EXPECT_EQ(RunProgram({"-nosuch"}), 2);
}

// A read-only mount is used because root, which the test needs, is not held back by permission
// bits. Two files show that the first failure does not end the walk.
TEST_F(Process, AnUpperFolderThatCannotBeWrittenIsLoggedAndTheRunGoesOn) {
  if (!privateMounts) GTEST_SKIP() << "needs root for a private mount namespace";
  folder_.Put("lower/a.json", Preset(2));
  folder_.Put("lower/b.json", Preset(2));
  folder_.Put("upper/a.json", Preset(1));
  folder_.Put("upper/b.json", Preset(1));
  const std::string upper = folder_.PathOf("upper");
  // Read-only can be set for a mount, not for a plain folder, so the folder is first bound onto
  // itself and then remounted; the first call would ignore the read-only flag.
  ASSERT_EQ(mount(upper.c_str(), upper.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(nullptr, upper.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  const auto status = RunProgram({"-lower", folder_.PathOf("lower"), "-upper", upper, "-v"});
  // Undone before the checks, so that the temporary folder can be removed even when one fails.
  umount2(upper.c_str(), MNT_DETACH);
  EXPECT_EQ(status, 0);
  const std::string err = program_->Err();
  for (const char* name : {"a.json", "b.json"}) {
    EXPECT_THAT(err, HasSubstr(basekit::Format("[ERROR] error writing upper file %s : ", name)));
  }
  EXPECT_THAT(err, HasSubstr("read-only file system"));
  EXPECT_THAT(err, HasSubstr("[INFO] update finished, updated 0 file/s"));
  EXPECT_EQ(folder_.Read("upper/a.json"), Preset(1));
}

// A plain file at the upper path exists, so it is not taken for a missing folder, which would end
// with 0; opening it as a folder then fails.
TEST_F(Process, AnUpperFolderThatCannotBeListedEndsWithStatusOne) {
  folder_.Put("lower/a.json", Preset(2));
  const std::string upper = folder_.Put("upper", "not a folder");
  EXPECT_EQ(RunProgram({"-lower", folder_.PathOf("lower"), "-upper", upper}), 1);
  EXPECT_THAT(program_->Err(), HasSubstr("error listing files in upper folder: open " + upper + ": not a directory"));
}

}  // namespace
}  // namespace presetsync
