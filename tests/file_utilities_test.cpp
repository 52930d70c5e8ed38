/*
 * Checks the file helpers through their visible effects. The counters return how many numbers a
 * file holds, and the fit order is that count minus one plus a printed line. read_number_sequence
 * takes numbers from a stream up to a limit. An unreadable file ends the process with status 255
 * and a message on standard error. my_mkdir returns 1 or 0 and reports failures on standard error.
 * The counting tests share count_cases, and the mkdir tests switch the working directory through
 * the working_directory guard.
 */
#include "numerics/file_utilities.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_runner.hpp"
#include "text_channels.hpp"
#include "unseekable_stream.hpp"

using namespace vantrel_internal;

namespace {

using test_support::list_dir;
using test_support::stream_capture;
using test_support::temp_dir;
using test_support::text_by_name;
using test_support::text_channel;
using test_support::write_file;
namespace fs = std::filesystem;

// Collects what is written to a standard stream while it lives.
// Runs the test in another working directory, restored afterwards.
class working_directory {
 public:
  // saved_ is filled in the initialiser list, before the body changes directory, so the destructor
  // returns to the directory the test started in.
  explicit working_directory(const std::string& path) : saved_(fs::current_path()) { fs::current_path(path); }
  ~working_directory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

struct count_case {
  std::string text;
  int expected;
};

const std::vector<count_case> count_cases = {
    {"1 2 3", 3}, {"1 2 3\n", 3}, {"1\n2\n\n3 4", 4}, {"7", 1}, {"1.5e3\t-2\r\n+.5 \n", 3}, {"1 2 x 3", 2},
    {"x 1 2", 0}, {"", 0},        {"  \n\n\t \n", 0},
};

TEST(FileUtilities, GetNumberOfDataPointsCountsNumbers) {
  temp_dir dir;
  const std::string name = dir / "numbers.txt";
  for (const count_case& c : count_cases) {
    write_file(name, c.text);
    stream_capture out(std::cout);
    EXPECT_EQ(get_number_of_data_points(name), c.expected) << "text \"" << c.text << "\"";
    EXPECT_EQ(out.text(), "") << "text \"" << c.text << "\"";
  }
}

TEST(FileUtilities, DeterminePolyFitOrderReportsTheDegree) {
  temp_dir dir;
  const std::string name = dir / "coeffs.txt";
  for (const count_case& c : count_cases) {
    write_file(name, c.text);
    stream_capture out(std::cout);
    const int order = determine_poly_fit_order(name);
    // For an empty or blank file the count is 0, so the order is -1 and the printed line ends in
    // "-1".
    EXPECT_EQ(order, c.expected - 1) << "text \"" << c.text << "\"";
    EXPECT_EQ(out.text(),
              "File: " + name + " -  polynomial fit order " + std::to_string(c.expected - 1) + "\n")
        << "text \"" << c.text << "\"";
  }
}

TEST(FileUtilities, ReadNumberSequenceTakesTheNumbersInOnePass) {
  // The size_t maximum stands for no limit. A limit of 3 on five numbers keeps the first three,
  // and a limit of 0 gives an empty vector.
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  struct sequence_case {
    std::string text;
    std::size_t limit;
    std::vector<double> numbers;
  };
  const std::vector<sequence_case> cases = {
      {"1 2 3", all, {1, 2, 3}}, {"1.5e3\t-2\r\n+.5 \n", all, {1500, -2, 0.5}},
      {"1 2 x 3", all, {1, 2}},  {"", all, {}},
      {"  \n\t", all, {}},       {"1 2 3 4 5", 3, {1, 2, 3}},
      {"1 2", 3, {1, 2}},        {"1 2 3", 0, {}},
  };
  for (const sequence_case& c : cases) {
    std::istringstream seekable(c.text);
    // The same text is read through a stream that cannot seek, and both results must be equal. So
    // the numbers have to be taken in one forward pass.
    test_support::unseekable_stream unseekable(c.text);
    for (std::istream* in :
         {static_cast<std::istream*>(&seekable), static_cast<std::istream*>(&unseekable)}) {
      EXPECT_EQ(read_number_sequence(*in, c.limit), c.numbers)
          << "text \"" << c.text << "\", limit " << c.limit << (in == &seekable ? "" : ", unseekable");
    }
  }
}

// The counters open their file once, so a pipe or a FIFO counts as the file.
TEST(FileUtilities, CountersReadPipesAndFifos) {
  temp_dir dir;
  for (const count_case& c : count_cases) {
    for (text_channel channel : {text_channel::pipe, text_channel::fifo}) {
      const std::string label = "text \"" + c.text + "\" through a " + channel_name(channel);
      {
        const text_by_name numbers(channel, dir / "numbers", c.text);
        EXPECT_EQ(get_number_of_data_points(numbers.path()), c.expected) << label;
      }
      const text_by_name coeffs(channel, dir / "coeffs", c.text);
      stream_capture out(std::cout);
      EXPECT_EQ(determine_poly_fit_order(coeffs.path()), c.expected - 1) << label;
      EXPECT_EQ(out.text(), "File: " + coeffs.path() + " -  polynomial fit order " +
                                std::to_string(c.expected - 1) + "\n")
          << label;
    }
  }
}

TEST(FileUtilities, ReadOnlyCoefficientFileIsValidInput) {
  temp_dir dir;
  const std::string name = dir / "read_only.txt";
  write_file(name, "1 2 3\n");
  // The mode 0444 leaves the file read-only, and both helpers are still expected to read it.
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  stream_capture out(std::cout);
  EXPECT_EQ(determine_poly_fit_order(name), 2);
  EXPECT_EQ(get_number_of_data_points(name), 3);
  EXPECT_EQ(out.text(), "File: " + name + " -  polynomial fit order 2\n");
}

TEST(FileUtilitiesDeathTest, UnreadableFilesEndTheProcess) {
  temp_dir dir;
  const std::string missing = dir / "missing.txt";
  const std::string message = "File error: Unable to read " + missing + "!\n";
  // EXPECT_EXIT runs each call in a child process, and standard error must equal the message
  // exactly.
  EXPECT_EXIT(file_read_error(missing), ::testing::ExitedWithCode(255), ::testing::Eq(message));
  EXPECT_EXIT(get_number_of_data_points(missing), ::testing::ExitedWithCode(255), ::testing::Eq(message));
  EXPECT_EXIT(determine_poly_fit_order(missing), ::testing::ExitedWithCode(255), ::testing::Eq(message));
  // The failed reads did not create the file.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(FileUtilities, MyMkdirCreatesDirectoriesAndParents) {
  struct mkdir_case {
    std::string name;                  // relative to a fresh working directory
    std::string made;                  // the directory that must exist afterwards
    std::vector<std::string> entries;  // the working directory's entries afterwards
  };
  // The names full of shell characters must come out as one directory with exactly that name, and
  // no other entry may appear. A trailing slash is dropped from the directory made, and a path
  // with slashes creates its parents.
  const std::vector<mkdir_case> cases = {
      {"a/b/c/", "a/b/c", {"a"}},
      {"a/b/c", "a/b/c", {"a"}},
      {"single", "single", {"single"}},
      {"with blank/", "with blank", {"with blank"}},
      {"a b;touch x$(echo y)", "a b;touch x$(echo y)", {"a b;touch x$(echo y)"}},
      {"'q' \"r\" `touch z` & > w/", "'q' \"r\" `touch z` & > w", {"'q' \"r\" `touch z` & > w"}},
  };
  for (const mkdir_case& c : cases) {
    temp_dir dir;
    working_directory in(dir.path());
    stream_capture err(std::cerr);
    EXPECT_EQ(my_mkdir(c.name), 1) << "name \"" << c.name << "\"";
    EXPECT_TRUE(fs::is_directory(c.made)) << "name \"" << c.name << "\"";
    EXPECT_EQ(list_dir(dir.path()), c.entries) << "name \"" << c.name << "\"";
    EXPECT_EQ(err.text(), "") << "name \"" << c.name << "\"";
  }
}

TEST(FileUtilities, MyMkdirAcceptsAnExistingDirectory) {
  temp_dir dir;
  fs::create_directories(dir / "a/b");
  write_file(dir / "a/b/kept.txt", "1");
  stream_capture err(std::cerr);
  // An existing directory, with or without a trailing slash, gives 1 and no message, and its
  // contents are kept.
  EXPECT_EQ(my_mkdir(dir / "a/b/"), 1);
  EXPECT_EQ(my_mkdir(dir / "a/b"), 1);
  EXPECT_EQ(my_mkdir(dir.path()), 1);
  EXPECT_EQ(list_dir(dir / "a/b"), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(err.text(), "");
}

TEST(FileUtilities, MyMkdirReportsFailure) {
  temp_dir dir;
  write_file(dir / "file", "not a directory");
  // A path through a regular file, the file itself and the empty name each give 0. Each also
  // prints the error line with the name exactly as it was passed.
  const std::vector<std::string> names = {dir / "file/sub/", dir / "file/", dir / "file", ""};
  for (const std::string& name : names) {
    stream_capture err(std::cerr);
    EXPECT_EQ(my_mkdir(name), 0) << "name \"" << name << "\"";
    EXPECT_EQ(err.text(), "directory creation error! - directory: " + name + "\n")
        << "name \"" << name << "\"";
  }
  // The failed calls must leave the regular file in place.
  EXPECT_TRUE(fs::is_regular_file(dir / "file"));
}

}  // namespace
