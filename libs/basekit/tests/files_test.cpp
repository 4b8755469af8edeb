/*
 * Tests the file functions of basekit against a real file system: replacing a file as a whole,
 * cleaning up temporaries, reading, deleting, glob matching and walking folders. Most tests run in
 * a fresh temporary folder and compare its full listing, so a stray temporary file shows up as a
 * failure. Failures are provoked for real, with size limits, killed child processes and overlong
 * paths, and the exact error text is part of what is checked. Work that would disturb the test
 * process runs in a forked child.
 */
#include "basekit/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "progtest/too_deep.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, made before it and removed with all its content afterwards.
class BasekitFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "basekit-files-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, which then holds
    // the real name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // Lists one level, dot files included, so temporaries are seen. Directory order is unspecified,
  // hence the sort.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
  // Turns a failed read into its error text in angle brackets, so that a comparison fails with the
  // reason shown.
  static std::string Read(const std::string& path) {
    auto content = basekit::ReadFile(path);
    return content ? *content : "<" + content.error().Text() + ">";
  }
  // The mask can be read only by setting it, so it is 0 for a moment and then put back. It belongs
  // to the whole process: a file created by another thread in between would get too wide a mode.
  static mode_t Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  std::string dir_;
};

TEST_F(BasekitFiles, WriteReplacesTheWholeFile) {
  const std::string path = Path("state.json");
  ASSERT_TRUE(basekit::Write(path, std::string(1000, 'x')).has_value());
  // Writing a shorter text after 1000 characters would leave a tail if the old file were
  // overwritten without being cut.
  ASSERT_TRUE(basekit::Write(path, "short").has_value());
  EXPECT_EQ(Read(path), "short");
  ASSERT_TRUE(basekit::Write(path, "").has_value());
  EXPECT_EQ(Read(path), "");
  const std::vector<std::uint8_t> bytes{0, 1, 255};
  ASSERT_TRUE(basekit::Write(path, bytes).has_value());
  // The explicit length is needed because the first byte is zero, which would otherwise end the
  // literal.
  EXPECT_EQ(Read(path), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(Names(), std::vector<std::string>{"state.json"});  // no temporary file stays
}

TEST_F(BasekitFiles, WriteGivesTheNewFileItsModeNarrowedByUmask) {
  const mode_t mask = Umask();
  struct stat info {};
  ASSERT_TRUE(basekit::Write(Path("open"), "x").has_value());
  ASSERT_EQ(::stat(Path("open").c_str(), &info), 0);
  // With a umask of 022, for example, 0666 becomes 0644, while 0600 below stays 0600.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  ASSERT_TRUE(basekit::Write(Path("secret"), "x", 0600).has_value());
  ASSERT_EQ(::stat(Path("secret").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600 & ~mask);
}

TEST_F(BasekitFiles, WriteFailsCleanly) {
  const std::string missing = Path("nofolder/x.json");
  const auto written = basekit::Write(missing, "x");
  ASSERT_FALSE(written.has_value());
  // The message carries the path the caller gave, not that of a temporary file.
  EXPECT_EQ(written.error().Text(), "open " + missing + ": no such file or directory");
  EXPECT_FALSE(fs::exists(Path("nofolder")));

  fs::create_directory(Path("folder"));
  EXPECT_EQ(basekit::Write(Path("folder"), "x").error().Text(), "open " + Path("folder") + ": is a directory");
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
}

TEST_F(BasekitFiles, WriteFailureLeavesTheOldFileAndNoTemporary) {
  const std::string path = Path("big.bin");
  ASSERT_TRUE(basekit::Write(path, "old").has_value());
  // In a child, so that the file size limit touches nothing else.
  const auto write_too_much = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The limit is far below the 100000 bytes written. Ignoring SIGXFSZ turns the signal, which
    // would end the process, into an ordinary "file too large" error. The hard limit is lowered
    // too, and an unprivileged process could not raise it again.
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto written = basekit::Write(path, std::string(100000, 'n'));
    const bool ok = !written && written.error().Text() == "write " + path + ": file too large" &&
                    Read(path) == "old" && Names() == std::vector<std::string>{"big.bin"};
    // Test failures recorded in the child would not reach the parent, so the verdict travels as
    // the exit code.
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(write_too_much(), testing::ExitedWithCode(0), "");
}

TEST_F(BasekitFiles, WriteThroughALinkReplacesItsTarget) {
  fs::create_directory(Path("real"));
  ASSERT_TRUE(basekit::Write(Path("real/scheme.json"), "old").has_value());
  // The target is relative and is resolved from the folder that holds the link.
  fs::create_symlink("real/scheme.json", Path("in-use.json"));
  ASSERT_TRUE(basekit::Write(Path("in-use.json"), "new").has_value());
  // Renaming a temporary onto the given path would destroy the link and leave the target old, so
  // Write has to resolve the link first.
  EXPECT_TRUE(fs::is_symlink(Path("in-use.json")));
  EXPECT_EQ(Read(Path("real/scheme.json")), "new");
}

TEST_F(BasekitFiles, ReplaceTakesTheLinksPlaceAndLeavesItsTarget) {
  fs::create_directory(Path("real"));
  ASSERT_TRUE(basekit::Write(Path("real/scheme.json"), "old").has_value());
  fs::create_symlink("real/scheme.json", Path("in-use.json"));
  fs::create_symlink("real", Path("folder-link"));
  fs::create_symlink("nowhere", Path("dangling"));
  // Covers a link to a file, a link to a folder, a link to nothing and a name not yet in use. In
  // every case a plain file must stand there afterwards.
  for (const std::string name : {"in-use.json", "folder-link", "dangling", "plain.json"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(basekit::Replace(Path(name), "new " + name, 0640).has_value());
    EXPECT_FALSE(fs::is_symlink(Path(name)));
    EXPECT_EQ(Read(Path(name)), "new " + name);
  }
  EXPECT_EQ(Read(Path("real/scheme.json")), "old");
  EXPECT_TRUE(fs::is_directory(Path("real")));
  // A link to a folder is replaced above, but a real folder is refused.
  EXPECT_EQ(basekit::Replace(Path("real"), "x").error().Text(), "open " + Path("real") + ": is a directory");
  EXPECT_EQ(basekit::Replace(Path("missing/x.json"), "x").error().Text(),
            "open " + Path("missing/x.json") + ": no such file or directory");
}

// A writer killed at any moment leaves the old or the new content, never an empty or torn file.
TEST_F(BasekitFiles, WriteSurvivesKillsAtAnyMoment) {
  const std::string path = Path("state.json");
  // The two contents differ in both letter and length, so a cut or mixed file equals neither.
  const std::string first(64 * 1024, 'a');
  const std::string second(40 * 1024, 'b');
  ASSERT_TRUE(basekit::Write(path, first).has_value());
  // The fixed seed repeats the same sequence of delays on every run, though not the same
  // interleaving.
  std::mt19937 random(20240501);
  int changes = 0;
  for (int kill = 0; kill < 200; ++kill) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // Tells the parent once it writes in a loop, so that a busy machine still kills it mid-loop.
      (void)basekit::Write(path, first);
      (void)!::write(ready[1], "r", 1);
      // The child leaves this loop only by being killed, so it never goes on into the parent's
      // checks or the folder clean-up.
      for (;;) {
        (void)basekit::Write(path, second);
        (void)basekit::Write(path, first);
      }
    }
    ::close(ready[1]);
    char byte;
    // Blocks until the child reports. If the child dies first, the read returns 0 rather than
    // hanging, because the parent has closed its own copy of the write end.
    const ssize_t started = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    // Spreads the kills over 0 to 3999 us, so that they hit different steps of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked only after the child has been killed and reaped, so a failure here leaves no writer
    // running.
    ASSERT_EQ(started, 1) << "the writer did not start";
    const std::string content = Read(path);
    ASSERT_TRUE(content == first || content == second) << "after kill " << kill << ": " << content.size() << " bytes";
    // The child writes `first` before it reports, so finding `second` shows that the kill came
    // after a later write.
    changes += content == second;
    int leftovers = 0;
    for (const auto& name : Names()) {
      if (name == "state.json") continue;
      ASSERT_TRUE(basekit::IsWriteLeftover(name)) << name;
      ++leftovers;
      // Removing the temporary keeps the count below to this one kill. The child writes one file
      // at a time, so a kill can strand at most one.
      fs::remove(Path(name));
    }
    ASSERT_LE(leftovers, 1) << "after kill " << kill;
  }
  EXPECT_GT(changes, 0);  // some kills did land after a write of the second content
}

TEST_F(BasekitFiles, LeftoverNames) {
  // The accepted shape is a dot, the target's name, a dot, six letters or digits, and ".tmp". The
  // rejected names below lack the leading dot, lack a target name or have a dash among the six.
  EXPECT_TRUE(basekit::IsWriteLeftover(".state.json.Ab12Cd.tmp"));
  EXPECT_FALSE(basekit::IsWriteLeftover("state.json"));
  EXPECT_FALSE(basekit::IsWriteLeftover(".Ab12Cd.tmp"));
  EXPECT_FALSE(basekit::IsWriteLeftover(".state.json.Ab12-d.tmp"));
  EXPECT_FALSE(basekit::IsWriteLeftover("x.state.json.Ab12Cd.tmp"));
}

TEST_F(BasekitFiles, RemoveWriteLeftoversTakesOnlyWritesOwnTemporaries) {
  const std::vector<std::string> leftovers = {".state.json.Ab12Cd.tmp", ".state.json.000000.tmp", ".blob.zzzzzz.tmp"};
  // Near misses, for instance with no random part, with five or seven characters instead of six,
  // with a dash, without the leading dot or with a further suffix.
  const std::vector<std::string> kept = {
      "state.json", ".state.json.tmp", ".state.json.Ab12C.tmp", ".state.json.Ab12Cde.tmp", ".state.json.Ab-2Cd.tmp",
      "state.json.Ab12Cd.tmp", ".state.json.Ab12Cd.tmp.bak", ".Ab12Cd.tmp", "notes.tmp",
  };
  for (const auto& name : leftovers) ASSERT_TRUE(basekit::Write(Path(name), "x"));
  for (const auto& name : kept) ASSERT_TRUE(basekit::Write(Path(name), "x"));
  // A folder and a link whose names fit the shape must stay as well: only regular files are taken.
  fs::create_directory(Path(".folder.json.Ab12Cd.tmp"));
  fs::create_symlink(Path("state.json"), Path(".link.json.Ab12Cd.tmp"));
  fs::create_directory(Path("below"));
  ASSERT_TRUE(basekit::Write(Path("below/.state.json.Ab12Cd.tmp"), "x"));

  auto removed = basekit::RemoveWriteLeftovers(Path("*"));
  ASSERT_TRUE(removed) << removed.error().Text();
  EXPECT_EQ(*removed, leftovers.size());
  std::vector<std::string> expected = kept;
  // These three stay in place too, so the expected listing is `kept` plus them.
  for (const char* name : {".folder.json.Ab12Cd.tmp", ".link.json.Ab12Cd.tmp", "below"}) expected.emplace_back(name);
  std::ranges::sort(expected);
  EXPECT_EQ(Names(), expected);
  EXPECT_TRUE(fs::exists(Path("below/.state.json.Ab12Cd.tmp")));  // the folder only, not below it
}

TEST_F(BasekitFiles, RemoveWriteLeftoversOfNamedFilesOnly) {
  for (const char* name : {".labels.json.Ab12Cd.tmp", ".limits.json.Ab12Cd.tmp", ".7.json.Ab12Cd.tmp", ".7.txt.Ab12Cd.tmp"}) {
    ASSERT_TRUE(basekit::Write(Path(name), "x"));
  }
  // The pattern is matched against the target's name inside the temporary's name: "labels.json"
  // takes ".labels.json.Ab12Cd.tmp". The fallback 99 turns an error into a plain mismatch.
  EXPECT_EQ(basekit::RemoveWriteLeftovers(Path("labels.json")).value_or(99), 1u);
  // Two are left to match, those for limits.json and 7.json; the one for 7.txt does not fit.
  EXPECT_EQ(basekit::RemoveWriteLeftovers(Path("*.json")).value_or(99), 2u);
  EXPECT_EQ(Names(), std::vector<std::string>{".7.txt.Ab12Cd.tmp"});

  // A missing folder holds nothing to remove and counts as 0, whereas a file in the folder's place
  // is an error, as checked below.
  EXPECT_EQ(basekit::RemoveWriteLeftovers(Path("missing/*")).value_or(99), 0u);
  EXPECT_EQ(basekit::RemoveWriteLeftovers(Path("[")).error().Text(), "syntax error in pattern");
  ASSERT_TRUE(basekit::Write(Path("file"), "x"));
  EXPECT_EQ(basekit::RemoveWriteLeftovers(Path("file/*")).error().Text(), "open " + Path("file") + ": not a directory");
}

TEST_F(BasekitFiles, ExistsAndDelete) {
  ASSERT_TRUE(basekit::Write(Path("file"), "x").has_value());
  fs::create_directory(Path("folder"));
  fs::create_symlink(Path("file"), Path("link"));
  fs::create_symlink(Path("gone"), Path("dangling"));
  EXPECT_TRUE(basekit::Exists(Path("file")));
  // Links are followed: one to a file exists, one to nothing does not. A folder never counts, and
  // a path that runs through a file is simply absent.
  EXPECT_TRUE(basekit::Exists(Path("link")));
  EXPECT_FALSE(basekit::Exists(Path("dangling")));
  EXPECT_FALSE(basekit::Exists(Path("folder")));
  EXPECT_FALSE(basekit::Exists(Path("missing")));
  EXPECT_FALSE(basekit::Exists(Path("file/below")));

  EXPECT_TRUE(basekit::Delete(Path("missing")).has_value());
  // Success here does not mean that something was removed: a missing file and a folder both give
  // it, and the folder stays.
  EXPECT_TRUE(basekit::Delete(Path("folder")).has_value());
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  EXPECT_TRUE(basekit::Delete(Path("file")).has_value());
  EXPECT_FALSE(fs::exists(Path("file")));
}

TEST_F(BasekitFiles, ReadFileErrors) {
  EXPECT_EQ(basekit::ReadFile(Path("missing")).error().Text(), "open " + Path("missing") + ": no such file or directory");
  // A folder can be opened for reading, and only the read fails, which is why this message starts
  // with "read" and not "open".
  EXPECT_EQ(basekit::ReadFile(dir_).error().Text(), "read " + dir_ + ": is a directory");
}

// A pipe hands over what its writer has written so far: ReadFull must keep reading until the buffer
// is full, and come back short only at the end.
TEST(BasekitReadFull, FillsAcrossShortReadsAndStopsAtTheEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const basekit::Fd read_end(ends[0]);
  basekit::Fd write_end(ends[1]);
  // These three bytes are in the pipe before the reader starts, so filling a block of 5 has to go
  // on to the writer's "defg".
  ASSERT_EQ(::write(write_end.Get(), "abc", 3), 3);
  std::thread writer([&] {
    EXPECT_EQ(::write(write_end.Get(), "defg", 4), 4);
    // Without this close the later reads would wait forever instead of seeing the end.
    write_end.Close();
  });
  std::vector<std::uint8_t> block(5);
  const auto first = basekit::ReadFull(read_end.Get(), block, "pipe");
  // Joined before the first ASSERT, since returning from the test with a joinable std::thread
  // would terminate the process.
  writer.join();
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_EQ(*first, 5u);
  EXPECT_EQ(std::string(block.begin(), block.end()), "abcde");
  const auto last = basekit::ReadFull(read_end.Get(), block, "pipe");
  ASSERT_TRUE(last.has_value());
  // Seven bytes in blocks of five come as 5, then 2, then 0 at the end. The short read rewrites
  // only the front of the block.
  EXPECT_EQ(*last, 2u);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 2), "fg");
  EXPECT_EQ(basekit::ReadFull(read_end.Get(), block, "pipe").value(), 0u);
}

TEST_F(BasekitFiles, ReadFullErrorNamesThePath) {
  const basekit::Fd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(folder.Get(), 0);
  std::vector<std::uint8_t> block(4);
  // The descriptor alone does the reading; the path is passed for the message.
  EXPECT_EQ(basekit::ReadFull(folder.Get(), block, dir_).error().Text(), "read " + dir_ + ": is a directory");
}

TEST(BasekitFd, ClosesWhatItHolds) {
  // F_GETFD fails on a closed descriptor and has no effect on an open one.
  const auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int first = -1;
  int second = -1;
  {
    basekit::Fd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    first = held.Get();
    ASSERT_TRUE(is_open(first));
    // The second open runs before Reset closes the first descriptor, so the two numbers differ and
    // can be checked separately.
    held.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    second = held.Get();
    EXPECT_TRUE(is_open(second));
    EXPECT_FALSE(is_open(first));
  }
  EXPECT_FALSE(is_open(second));
  basekit::Fd none;
  EXPECT_EQ(none.Get(), -1);
  // Closing an empty holder is allowed and leaves it at -1.
  none.Close();
  EXPECT_EQ(none.Get(), -1);
}

TEST(BasekitFileNames, BaseNameAndTrimExtension) {
  // Only the last extension goes, and a dot in a folder's name does not count. A name that is all
  // extension becomes empty, while a trailing slash is dropped first.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/etc/vantrel/device-presets/12.json", "12"},
      {"a.tar.gz", "a.tar"},
      {"dir/.json", ""},
      {"dir/README", "README"},
      {"dir/sub/", "sub"},
      {"dir.d/file", "file"},
      {"", ""},
      {"/", "/"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(basekit::BaseNameAndTrimExtension(path), want) << path;
}

TEST(BasekitFileNames, MatchGlob) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    int want;  // 1 match, 0 no match, -1 malformed pattern
  };
  // `?` takes a whole character, so the two-byte é matches once, and `*` does not cross a slash. A
  // malformed pattern is reported even when the name already differs before the bad part, as with
  // "x[" on "y". The last case would take exponential time in a matcher that backtracks over every
  // star.
  const Case cases[] = {
      {"*.json", "a.json", 1},         {"*.json", ".json", 1},         {"*.json", "a.json.tmp", 0},
      {"*.JSON", "a.json", 0},         {"a?c", "abc", 1},              {"a?c", "ac", 0},
      {"a?c", "a\u00e9c", 1},          {"[a-c]x", "bx", 1},            {"[^a-c]x", "bx", 0},
      {"[^a-c]x", "dx", 1},            {"[ab]", "b", 1},               {"[\\]]", "]", 1},
      {"\\*", "*", 1},                 {"\\*", "a", 0},                {"*a*b", "xaYb", 1},
      {"*a*b", "xaYbc", 0},            {"*", "", 1},                   {"", "", 1},
      {"", "a", 0},                    {"a*", "a/b", 0},               {"[", "a", -1},
      {"[a-", "a", -1},                {"[]a]", "a", -1},              {"a\\", "a", -1},
      {"[^]", "a", -1},                {"x[", "y", -1},
      {"a*a*a*a*a*a*a*a*b", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), 0},
  };
  for (const auto& c : cases) {
    const auto got = basekit::MatchGlob(c.pattern, c.name);
    if (c.want < 0) {
      ASSERT_FALSE(got.has_value()) << c.pattern;
      EXPECT_EQ(got.error().Text(), "syntax error in pattern");
    } else {
      ASSERT_TRUE(got.has_value()) << c.pattern;
      EXPECT_EQ(*got, c.want == 1) << c.pattern << " on " << c.name;
    }
  }
}

TEST_F(BasekitFiles, WalkIsDepthFirstInNameOrder) {
  fs::create_directories(Path("conf/sub"));
  fs::create_directories(Path("conf/empty"));
  for (const char* name : {"conf/b.json", "conf/a.json", "conf/sub/c.json", "conf/sub/d.txt", "conf/z.json",
                           "conf/.state.json.Ab12Cd.tmp"}) {
    ASSERT_TRUE(basekit::Write(Path(name), "{}").has_value());
  }
  fs::create_symlink("sub", Path("conf/link.json"));  // a link is an entry of its own, never followed
  // The pattern is tested against the last part of each path, so "*.json" also finds sub/c.json.
  // Folder "sub" sorts between link.json and z.json, and its content appears at that place.
  const auto found = basekit::Walk(Path("conf"), "*.json");
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  const std::vector<std::string> want{Path("conf/a.json"), Path("conf/b.json"), Path("conf/link.json"),
                                      Path("conf/sub/c.json"), Path("conf/z.json")};
  EXPECT_EQ(*found, want);
  // A trailing slash on the root must not show up doubled in the results.
  EXPECT_EQ(*basekit::Walk(Path("conf") + "/", "c.json"), std::vector<std::string>{Path("conf/sub/c.json")});
  // A root that is itself a file yields just that file.
  EXPECT_EQ(*basekit::Walk(Path("conf/a.json"), "*"), std::vector<std::string>{Path("conf/a.json")});
}

TEST_F(BasekitFiles, WalkStopsAtTheFirstError) {
  EXPECT_EQ(basekit::Walk(Path("missing"), "*").error().Text(), "lstat " + Path("missing") + ": no such file or directory");
  EXPECT_EQ(basekit::Walk(dir_, "[").error().Text(), "syntax error in pattern");
  std::vector<basekit::Error> skipped;
  EXPECT_FALSE(basekit::Walk(Path("missing"), "*", skipped)) << "an unusable root still fails";
  EXPECT_TRUE(skipped.empty());
}

TEST_F(BasekitFiles, WalkCanPassOverWhatItCannotRead) {
  ASSERT_TRUE(basekit::Write(Path("a.json"), "{}"));
  // This folder sits between a.json and c.json in name order, so c.json is found only if the walk
  // goes on after the error.
  const progtest::TooDeepFolder deep(Path("b"), "x.json");
  ASSERT_TRUE(basekit::Write(Path("c.json"), "{}"));

  const auto stopped = basekit::Walk(dir_, "*.json");
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Text().starts_with("lstat " + Path("b/"))) << stopped.error().Text();
  EXPECT_TRUE(stopped.error().Text().ends_with(": file name too long")) << stopped.error().Text();

  std::vector<basekit::Error> skipped;
  // With the third argument, an unreadable entry is added to the list instead of ending the walk.
  const auto found = basekit::Walk(dir_, "*.json", skipped);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(*found, (std::vector<std::string>{Path("a.json"), Path("c.json")}));
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].Text(), stopped.error().Text());
}

}  // namespace

// A replacement written in pieces: the old file stays whole until Commit; one given up, or one whose
// write fails, leaves no temporary file; a leftover is one RemoveWriteLeftovers takes.
TEST_F(BasekitFiles, FileReplacementPutsThePiecesInPlaceOnlyAtCommit) {
  const std::string path = Path("next.img");
  ASSERT_TRUE(basekit::Write(path, "old"));
  {
    // Left without a Commit, so the end of this block has to remove the temporary and leave the
    // old content.
    auto file = basekit::FileReplacement::Create(path);
    ASSERT_TRUE(file) << file.error().Text();
    ASSERT_TRUE(file->Append("new "));
    ASSERT_TRUE(file->Append("image"));
    EXPECT_EQ(Read(path), "old");
    EXPECT_TRUE(basekit::IsWriteLeftover(fs::path(file->TemporaryPath()).filename().string()));
    // The two names are the old file and the temporary beside it.
    EXPECT_EQ(Names().size(), 2u);
  }
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"next.img"});

  auto file = basekit::FileReplacement::Create(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Append("new image"));
  // The move hands the temporary over. The emptied `file` lives on to the end of the test and must
  // not disturb the committed result.
  auto moved = std::move(*file);
  ASSERT_TRUE(moved.Commit());
  EXPECT_EQ(Read(path), "new image");
  EXPECT_EQ(Names(), std::vector<std::string>{"next.img"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~Umask());

  auto leftover = basekit::FileReplacement::Create(path);
  ASSERT_TRUE(leftover);
  ASSERT_TRUE(leftover->Append("cut"));
  // Copies the piece under a second fitting name, as an interrupted writer would have left it.
  fs::copy_file(leftover->TemporaryPath(), Path(".next.img.Zz99Yy.tmp"));
  // Both go, including the one still held by `leftover`. The clean-up cannot tell a live temporary
  // from an abandoned one, so it must not run while a replacement is being written.
  EXPECT_EQ(basekit::RemoveWriteLeftovers(path).value_or(99), 2u);

  const auto write_too_much = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto big = basekit::FileReplacement::Create(path);
    const auto written = big->Append(std::string(100000, 'n'));
    // After a failed Append, Commit must fail too, or a cut file would take the old one's place.
    // The temporary has to be gone while `big` still exists, because std::exit does not run the
    // destructors of locals.
    const bool ok = !written && written.error().Text() == "write " + path + ": file too large" && !big->Commit() &&
                    Read(path) == "new image" && Names() == std::vector<std::string>{"next.img"};
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(write_too_much(), testing::ExitedWithCode(0), "");
}
