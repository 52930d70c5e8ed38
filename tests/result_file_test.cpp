// write_result_file: a result file is the previous whole file or the new whole
// file, never a part, and no temporary file stays behind a failure that the
// writer sees. Names that are not plain files are written directly as before.
#include "numerics/result_file.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.hpp"

using namespace vantrel_internal;

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string old_text = "the previous whole file\n";
const std::string new_text = "the new text, longer than the previous one\n";

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out;
  return write_result_file(out, path, [&text](std::ostream& o) { o << text; });
}

// Entries whose names begin with a dot: temporary files left behind.
std::vector<std::string> hidden_entries(const std::string& directory) {
  std::vector<std::string> hidden;
  for (const std::string& name : list_dir(directory))
    if (name[0] == '.') hidden.push_back(name);
  return hidden;
}

mode_t permission_bits(const std::string& path) {
  struct stat s {};
  stat(path.c_str(), &s);
  return s.st_mode & 0777;
}

}  // namespace

TEST(ResultFile, WritesANewFileWithTheUsualPermissions) {
  temp_dir dir;
  const mode_t mask = umask(022);
  EXPECT_TRUE(write_text(dir / "r.bar", new_text));
  umask(mask);
  EXPECT_EQ(read_file(dir / "r.bar"), new_text);
  EXPECT_EQ(permission_bits(dir / "r.bar"), 0644u);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
}

TEST(ResultFile, ReplacesAnExistingFileAndKeepsItsPermissions) {
  temp_dir dir;
  write_file(dir / "r.bar", old_text);
  ASSERT_EQ(chmod((dir / "r.bar").c_str(), 0640), 0);
  EXPECT_TRUE(write_text(dir / "r.bar", new_text));
  EXPECT_EQ(read_file(dir / "r.bar"), new_text);
  EXPECT_EQ(permission_bits(dir / "r.bar"), 0640u);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
}

TEST(ResultFile, AFailedWriteLeavesThePreviousFileAndNoTemporaryFile) {
  temp_dir dir;
  write_file(dir / "r.bar", old_text);
  std::ofstream out;
  const bool written = write_result_file(out, dir / "r.bar", [](std::ostream& o) {
    o << "half of the text";
    o.setstate(std::ios::badbit);  // as a write that failed
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(read_file(dir / "r.bar"), old_text);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
}

// The name holds the previous file until the new text is complete; the text
// goes to a hidden file beside it meanwhile.
TEST(ResultFile, TheNameHoldsThePreviousFileWhileTheTextIsWritten) {
  temp_dir dir;
  write_file(dir / "r.bar", old_text);
  std::string seen_during;
  std::vector<std::string> hidden_during;
  std::ofstream out;
  const bool written = write_result_file(out, dir / "r.bar", [&](std::ostream& o) {
    o << new_text << std::flush;
    seen_during = read_file(dir / "r.bar");
    hidden_during = hidden_entries(dir.path());
  });
  EXPECT_TRUE(written);
  EXPECT_EQ(seen_during, old_text);
  ASSERT_EQ(hidden_during.size(), 1u);
  EXPECT_EQ(hidden_during[0].rfind(".r.bar.", 0), 0u) << hidden_during[0];
  EXPECT_EQ(read_file(dir / "r.bar"), new_text);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
}

// Two writes of one name at once (a writer inside a writer) each get their
// own temporary file, both standing while the inner one writes; the name ends
// with the whole text of the last to finish.
TEST(ResultFile, WritesOfOneNameAtOnceUseTheirOwnTemporaryFiles) {
  temp_dir dir;
  std::vector<std::string> hidden_during_inner;
  std::ofstream outer;
  const bool written = write_result_file(outer, dir / "r.bar", [&](std::ostream& o) {
    o << old_text;
    std::ofstream inner;
    EXPECT_TRUE(write_result_file(inner, dir / "r.bar", [&](std::ostream& i) {
      i << new_text;
      hidden_during_inner = hidden_entries(dir.path());
    }));
    EXPECT_EQ(read_file(dir / "r.bar"), new_text);
  });
  EXPECT_TRUE(written);
  ASSERT_EQ(hidden_during_inner.size(), 2u) << "the inner write did not go to a temporary file of its own";
  for (const std::string& name : hidden_during_inner) EXPECT_EQ(name.rfind(".r.bar.", 0), 0u) << name;
  EXPECT_EQ(read_file(dir / "r.bar"), old_text);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
}

// A temporary file left by an earlier process of the same id, under the very
// name this process would try next, is stepped over and kept as it is.
TEST(ResultFile, ALeftoverTemporaryFileOfTheSameIdIsLeftAlone) {
  temp_dir dir;
  const std::string leftover =
      ".r.bar." + std::to_string(getpid()) + "-" + std::to_string(result_file_detail::serial.load()) + ".tmp";
  write_file(dir / leftover, old_text);
  std::vector<std::string> hidden_during;
  std::ofstream out;
  const bool written = write_result_file(out, dir / "r.bar", [&](std::ostream& o) {
    o << new_text;
    hidden_during = hidden_entries(dir.path());
  });
  EXPECT_TRUE(written);
  ASSERT_EQ(hidden_during.size(), 2u) << "the write did not go to a temporary file of its own";
  EXPECT_EQ(read_file(dir / "r.bar"), new_text);
  EXPECT_EQ(read_file(dir / leftover), old_text);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{leftover, "r.bar"}));
}

TEST(ResultFile, NamesThatAreNotPlainFilesAreWrittenDirectly) {
  temp_dir dir;
  // A symbolic link is written through: the link stays, its target changes.
  write_file(dir / "target.bar", old_text);
  fs::create_symlink(dir / "target.bar", dir / "link.bar");
  EXPECT_TRUE(write_text(dir / "link.bar", new_text));
  EXPECT_TRUE(fs::is_symlink(dir / "link.bar"));
  EXPECT_EQ(read_file(dir / "target.bar"), new_text);
  // A device that takes no text fails, as before.
  if (file_exists("/dev/full")) {
    fs::create_symlink("/dev/full", dir / "full.bar");
    EXPECT_FALSE(write_text(dir / "full.bar", new_text));
  }
  // A directory cannot be opened as a file.
  fs::create_directory(dir / "sub.bar");
  EXPECT_FALSE(write_text(dir / "sub.bar", new_text));
  EXPECT_TRUE(fs::is_directory(dir / "sub.bar"));
  // A missing directory part.
  EXPECT_FALSE(write_text(dir / "missing/r.bar", new_text));
  EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
}

namespace {

// Writes the new text under a file size limit of 10 bytes, so that the write
// fails on the way as on a full disk; exit status 0 when the failure was seen.
[[noreturn]] void write_beyond_a_size_limit(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 10;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::exit(write_text(path, new_text) ? 1 : 0);
}

// Writes the new text as a user without privileges (root is not bound by
// permissions); exit status 0 when the write was refused.
[[noreturn]] void write_without_privileges(const std::string& path) {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::exit(2);
  std::exit(write_text(path, new_text) ? 1 : 0);
}

}  // namespace

// A file that cannot be written is not replaced, although its directory
// would let a new file be renamed over it.
TEST(ResultFileDeathTest, AFileThatCannotBeWrittenIsNotReplaced) {
  temp_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  write_file(dir / "r.bar", old_text);
  ASSERT_EQ(chmod((dir / "r.bar").c_str(), 0444), 0);
  EXPECT_EXIT(write_without_privileges(dir / "r.bar"), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(dir / "r.bar"), old_text);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
}

TEST(ResultFileDeathTest, AWriteThatFailsHalfwayLeavesThePreviousFile) {
  temp_dir dir;
  write_file(dir / "r.bar", old_text);
  EXPECT_EXIT(write_beyond_a_size_limit(dir / "r.bar"), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(dir / "r.bar"), old_text);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
}

namespace {

bool ignored(int signal_number) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

// A signal that ends the process while the text is written removes the
// temporary file; SIGKILL cannot be caught and leaves it, hidden.
TEST(ResultFileDeathTest, AnEndingSignalRemovesTheTemporaryFile) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    // A signal that the test itself ignores (SIGINT of a background job) is
    // ignored by the writer too.
    if (ignored(signal_number)) continue;
    temp_dir dir;
    write_file(dir / "r.bar", old_text);
    EXPECT_EXIT(
        {
          std::ofstream out;
          write_result_file(out, dir / "r.bar", [&](std::ostream& o) {
            o << new_text << std::flush;
            raise(signal_number);
          });
          std::exit(0);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_EQ(read_file(dir / "r.bar"), old_text);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
  }
  temp_dir dir;
  write_file(dir / "r.bar", old_text);
  EXPECT_EXIT(
      {
        std::ofstream out;
        write_result_file(out, dir / "r.bar", [](std::ostream&) { raise(SIGKILL); });
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(read_file(dir / "r.bar"), old_text);
  EXPECT_EQ(hidden_entries(dir.path()).size(), 1u);
}

// A rename that fails (the final name became a directory with a file in it
// while the text was written; rename(2) answers EISDIR) is a failure the
// writer reports; its temporary file goes, and the directory stays as it was.
TEST(ResultFile, ARenameThatFailsLeavesNoTemporaryFile) {
  temp_dir dir;
  std::ofstream out;
  const bool written = write_result_file(out, dir / "r.bar", [&](std::ostream& o) {
    o << new_text;
    fs::create_directory(dir / "r.bar");
    write_file(dir / "r.bar/inside", old_text);
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"r.bar"});
  EXPECT_TRUE(fs::is_directory(dir / "r.bar"));
  EXPECT_EQ(read_file(dir / "r.bar/inside"), old_text);
}

namespace {

const int saving_threads = 8;
const int saves_per_thread = 40;

// Saves the file r<thread>.bar again and again, each time with a text of its
// own, and checks each save; false at the first that is not whole.
bool save_again_and_again(const temp_dir& dir, int thread) {
  const std::string path = dir / ("r" + std::to_string(thread) + ".bar");
  for (int n = 0; n < saves_per_thread; ++n) {
    const std::string text = "thread " + std::to_string(thread) + ", save " + std::to_string(n) + "\n";
    if (!write_text(path, text) || read_file(path) != text) return false;
  }
  return true;
}

}  // namespace

// Threads of one process saving files at once each get their own temporary
// files and leave whole files and no temporary file.
TEST(ResultFile, ThreadsSavingAtOnceLeaveWholeFiles) {
  temp_dir dir;
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < saving_threads; ++t)
    threads.emplace_back([&, t] { whole += save_again_and_again(dir, t) ? 1 : 0; });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(whole, saving_threads);
  EXPECT_EQ(list_dir(dir.path()).size(), static_cast<std::size_t>(saving_threads));
  EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
}

namespace {

// The child's part: half of the threads save again and again until the end;
// the other half save a few files whole, then stop inside the write of their
// file w<thread>.bar, its temporary file standing, and the parent hears
// through `ready` when all of them stopped there.
[[noreturn]] void save_from_threads_until_ended(const temp_dir& dir, int ready) {
  std::atomic<int> stopped{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < saving_threads; ++t)
    threads.emplace_back([&, t] {
      if (t % 2 == 0) {
        for (;;) save_again_and_again(dir, t);
      }
      save_again_and_again(dir, t);
      std::ofstream out;
      write_result_file(out, dir / ("w" + std::to_string(t) + ".bar"), [&](std::ostream& o) {
        o << new_text << std::flush;
        if (++stopped == saving_threads / 2 && write(ready, "!", 1) != 1) std::_Exit(3);
        for (;;) pause();
      });
    });
  for (std::thread& thread : threads) thread.join();
  std::_Exit(2);
}

}  // namespace

// A process whose threads save result files is ended by SIGTERM, SIGINT or
// SIGHUP from outside: every temporary file goes, those of the writes that
// were stopped and those of the writes that were running; the files saved
// whole stay.
TEST(ResultFileDeathTest, AnEndingSignalRemovesTheTemporaryFilesOfEveryThread) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    if (ignored(signal_number)) continue;
    temp_dir dir;
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_ends[0]);
      save_from_threads_until_ended(dir, pipe_ends[1]);
    }
    close(pipe_ends[1]);
    pollfd ready{pipe_ends[0], POLLIN, 0};
    const bool stopped = poll(&ready, 1, 20000) == 1;
    close(pipe_ends[0]);
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(stopped) << "the writers did not all stop inside their writes";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
    for (const std::string& name : list_dir(dir.path()))
      EXPECT_EQ(name[0], 'r') << name << ": a file whose write was ended";
    for (int t = 1; t < saving_threads; t += 2)
      EXPECT_EQ(read_file(dir / ("r" + std::to_string(t) + ".bar")),
                "thread " + std::to_string(t) + ", save " + std::to_string(saves_per_thread - 1) + "\n");
  }
}
