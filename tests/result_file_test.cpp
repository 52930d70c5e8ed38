// write_result_file: a result file is the previous whole file or the new whole
// file, never a part, and no temporary file stays behind a failure that the
// writer sees. Names that are not plain files are written directly as before.
#include "numerics/result_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_runner.hpp"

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
      ".r.bar." + std::to_string(getpid()) + "-" + std::to_string(result_file_detail::serial) + ".tmp";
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
