/*
 * Exercises FileHandler on a real file in a temporary folder and checks the bytes on disk, the
 * logged messages and the text of the runtime_error thrown. The destructor is itself under test:
 * it deletes the file unless Keep() was called, so where a handler's scope ends decides what a
 * test sees. Most tests run in one thread of one process. One forks a child so that file
 * permissions apply, and one sets three threads on a single handler.
 */
#include "src/file_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "progtest/temp_folder.h"
#include "tests/recording_logger.h"

namespace ndirelay {
namespace {

using testing::TestClock;
using testing::Recorder;

// The runtime error's text of `action`, or nullopt when it throws none.
template <class F>
std::optional<std::string> ErrorOf(F&& action) {
  // Only std::runtime_error is turned into text; an exception of another type passes through and
  // fails the test.
  try {
    action();
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Declaration order matters: path is computed from folder and recorder is built from clock, so
// each must follow the member it uses.
class NdiRelayFileHandler : public ::testing::Test {
 protected:
  progtest::TempFolder folder{"ndirelay_file"};
  std::string path = folder.PathOf("last_connection_data.txt");
  TestClock clock;
  Recorder recorder{clock, 0};
};

TEST_F(NdiRelayFileHandler, ConstructorKeepsAFileAndReadJoinsItsLines) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    std::string read;
  };
  const Case cases[] = {
      {"no file", std::nullopt, ""},
      {"a name", "STUDIO (A)", "STUDIO (A)"},
      {"a name with its line feed", "STUDIO (A)\n", "STUDIO (A)"},
      {"two lines", "A\nB", "AB"},
      {"an empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keep() lets the previous round's file outlive its handler, so it is removed here; removing a
    // file that does not exist is no error.
    std::filesystem::remove(path);
    if (c.before) folder.Put("last_connection_data.txt", *c.before);
    FileHandler file(path, recorder.logger);
    file.Keep();
    ASSERT_TRUE(folder.Has("last_connection_data.txt"));
    EXPECT_EQ(folder.Read("last_connection_data.txt"), c.before.value_or("")) << "left unchanged";
    // The line feeds are dropped, not turned into blanks: "A\nB" is read as "AB", while the file
    // itself still holds all three bytes.
    EXPECT_EQ(file.read(), c.read);
  }
}

TEST_F(NdiRelayFileHandler, WriteReplacesTheWholeContent) {
  struct Case {
    std::vector<std::string> writes;
    std::string after;
  };
  const Case cases[] = {
      {{""}, ""},
      {{"STUDIO (A)"}, "STUDIO (A)"},
      {{"A MUCH LONGER SOURCE NAME", "SHORT"}, "SHORT"},
      {{"STUDIO (A)", ""}, ""},
  };
  for (const Case& c : cases) {
    // Without Keep() the destructor deletes the file at the end of each round, so the checks have
    // to run while the handler still lives.
    FileHandler file(path, recorder.logger);
    for (const std::string& text : c.writes) file.write(text);
    // "SHORT" after the longer name must leave 5 bytes; writing over the old text without cutting
    // it would leave the tail of the longer one.
    EXPECT_EQ(folder.Read("last_connection_data.txt"), c.after);
    EXPECT_EQ(std::filesystem::file_size(path), c.after.size()) << "no line end is added";
  }
}

TEST_F(NdiRelayFileHandler, DestructorDeletesTheFileUnlessKept) {
  { FileHandler file(path, recorder.logger); }
  EXPECT_FALSE(folder.Has("last_connection_data.txt"));
  EXPECT_EQ(recorder.Count("Chiamato distruttore del fileHandler ..."), 1u);

  {
    FileHandler file(path, recorder.logger);
    file.write("STUDIO (A)");
    file.Keep();
  }
  EXPECT_EQ(folder.Read("last_connection_data.txt"), "STUDIO (A)");
}

TEST_F(NdiRelayFileHandler, DestructorAfterTheFileWasRemovedLogsAndCompletes) {
  {
    FileHandler file(path, recorder.logger);
    // The file goes behind the handler's back, so the destructor has nothing to delete. It has to
    // log that and not throw, since an exception leaving a destructor ends the program.
    std::filesystem::remove(path);
  }
  EXPECT_EQ(recorder.Count("Errore durante la cancellazione del file"), 1u);
  EXPECT_TRUE(recorder.Texts().back().starts_with("~FileHandler:"));
}

TEST_F(NdiRelayFileHandler, MissingFolderFailsWithThePath) {
  const std::string missing = folder.PathOf("gone/last_connection_data.txt");
  // The constructor throws, so no handler exists and no destructor runs; the message is the fixed
  // text followed by the path.
  EXPECT_EQ(ErrorOf([&] { FileHandler file(missing, recorder.logger); }),
            "Impossibile creare il file del salvataggio delle sorgenti: " + missing);
  EXPECT_EQ(recorder.Count("Impossibile creare il file del salvataggio delle sorgenti"), 1u);
  EXPECT_TRUE(recorder.Texts()[0].starts_with("FileHandler:"));
}

TEST_F(NdiRelayFileHandler, FailedReadAndWriteLogThenThrow) {
  const std::string folder_path = folder.PathOf("sub");
  std::filesystem::create_directory(folder_path);
  FileHandler file(folder_path + "/last.txt", recorder.logger);
  file.Keep();
  // The folder must exist while the handler is built and go only afterwards, or the constructor
  // would fail instead of read() and write(). Keep() was called so that the destructor does not
  // try to delete the lost file.
  std::filesystem::remove_all(folder_path);

  EXPECT_EQ(ErrorOf([&] { file.read(); }), "Errore nell'apertura del file per la lettura");
  EXPECT_EQ(recorder.Count("Errore nell'apertura del file per la lettura"), 1u);
  EXPECT_EQ(ErrorOf([&] { file.write("STUDIO (A)"); }), "Errore nella scrittura sul file");
  EXPECT_EQ(recorder.Count("Errore nella scrittura sul file"), 1u);
  EXPECT_TRUE(recorder.Texts().back().starts_with("write:"));
}

// The constructor empties a file it may write but not read, and the next read fails. Run in a child
// process, as an unprivileged user when the test runs as root (root reads every file).
TEST_F(NdiRelayFileHandler, WritableButUnreadableFileIsEmptiedAndReadFails) {
  folder.Put("last_connection_data.txt", "STUDIO (A)");
  // The child may run as another user, who needs access to the folder as well as to the file;
  // chmod sets these bits regardless of the umask.
  ASSERT_EQ(::chmod(folder.Root().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0222), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the child gives up root. Its exit code tells the parent what happened: 10 the user
    // could not be changed, 11 the read succeeded, 12 the read failed with another text, 13
    // anything else was thrown, 0 as expected. _exit runs no destructors, so the child does not
    // clean up the fixture it shares with the parent.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(10);
    try {
      FileHandler file(path, recorder.logger);
      file.Keep();
      try {
        file.read();
        ::_exit(11);
      } catch (const std::runtime_error& e) {
        ::_exit(std::string(e.what()) == "Errore nell'apertura del file per la lettura" ? 0 : 12);
      }
    } catch (...) {
      ::_exit(13);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 0u) << "emptied by the constructor";
}

// Writers at once leave one whole text, and a reader never sees a mix, a part or nothing.
TEST_F(NdiRelayFileHandler, SimultaneousWritesLeaveOneWholeText) {
  // The texts differ in both letter and length, so a mixture or a cut-off text equals neither.
  const std::string first(4000, 'a');
  const std::string second = std::string(3000, 'b');
  FileHandler file(path, recorder.logger);
  // Written before the threads start, because the reader would otherwise meet the empty file the
  // constructor leaves and count it as torn.
  file.write(first);

  constexpr int kRounds = 200;
  std::atomic<int> torn{0};
  {
    // The jthreads join at the end of this block, so the count and the file are looked at only
    // when all three are done.
    std::jthread writer_a([&] {
      for (int i = 0; i < kRounds; ++i) file.write(first);
    });
    std::jthread writer_b([&] {
      for (int i = 0; i < kRounds; ++i) file.write(second);
    });
    std::jthread reader([&] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string text = file.read();
        if (text != first && text != second) ++torn;
      }
    });
  }
  EXPECT_EQ(torn, 0);
  const std::string after = folder.Read("last_connection_data.txt");
  EXPECT_TRUE(after == first || after == second);
}

}  // namespace
}  // namespace ndirelay
