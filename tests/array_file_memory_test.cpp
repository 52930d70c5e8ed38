// Memory that runs out while an array file is read: it reaches the program's
// new handler; where none is set, the reader says so with a status of its
// own and the calculators end the run with the programs' memory message.
// Each case runs in a process of its own under an address-space limit a
// little above what the process holds, with a text whose array does not fit
// under it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <complex>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "focus/array_file.hpp"
#include "numerics/input_arrays.hpp"
#include "program_runner.hpp"

using namespace vantrel_internal;

namespace {

using test_support::temp_dir;
using test_support::write_file;

// 2000000 zeros, 4 MB of text for an array of 32 MB.
const int rows = 1000;
const int columns = 2000;
std::string zeros_text() {
  std::string text = std::to_string(rows) + " x " + std::to_string(columns) + "\n[ ";
  for (int k = 0; k < rows * columns; ++k) text += "0 ";
  return text + "]\n";
}

// Limits the address space to what the process maps now and 16 MB more,
// once the OpenMP threads, whose stacks the limit would not hold, are there.
void limit_address_space() {
  int threads = 0;
#pragma omp parallel reduction(+ : threads)
  threads += 1;
  ASSERT_GT(threads, 0);
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (16 << 20);
  setrlimit(RLIMIT_AS, &limit);
}

[[noreturn]] void handler_that_ends_the_run() {
  std::cerr << "the new handler ended the run";
  std::exit(3);
}

// Reads the array file under the limit, in a program with the given new
// handler (or none), and ends with what the reader said.
[[noreturn]] void read_with_the_reader(const std::string& path, std::new_handler handler = nullptr) {
  std::set_new_handler(handler);
  limit_address_space();
  std::ifstream in(path);
  blitz::Array<std::complex<double>, 2> a;
  const array_read_status status = read_array(in, a);
  std::cerr << (status == array_read_status::out_of_memory ? "out of memory" : "another status")
            << (a.numElements() == 0 && in.fail() ? ", nothing read" : ", values left");
  std::exit(0);
}

// Reads the array file under the limit as the calculators read their inputs,
// in a program with the given new handler (or none).
void read_as_the_calculators(const std::string& path, std::new_handler handler = nullptr) {
  std::set_new_handler(handler);
  limit_address_space();
  std::ifstream infile;
  std::stringstream err_stream;
  blitz::Array<std::complex<double>, 2> a;
  read_array_file(infile, err_stream, path, a, rows, columns);
}

class array_file_memory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space limit under the address sanitizer";
#endif
    // A process of its own, started afresh: the OpenMP runtime does not
    // survive a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_file(dir / "E.bar", zeros_text());
  }
  temp_dir dir;
};

TEST_F(array_file_memory, reader_reports_it_with_a_status_of_its_own) {
  EXPECT_EXIT(read_with_the_reader(dir / "E.bar"), ::testing::ExitedWithCode(0),
              "^out of memory, nothing read$");
}

TEST_F(array_file_memory, reader_leaves_it_to_the_programs_new_handler) {
  EXPECT_EXIT(read_with_the_reader(dir / "E.bar", handler_that_ends_the_run), ::testing::ExitedWithCode(3),
              "^the new handler ended the run$");
}

TEST_F(array_file_memory, calculators_end_with_the_memory_message) {
  EXPECT_EXIT(read_as_the_calculators(dir / "E.bar"), ::testing::ExitedWithCode(255),
              "^Input error: Not enough memory for the arrays of this parameter record!\n$");
}

TEST_F(array_file_memory, calculators_leave_it_to_the_programs_new_handler) {
  EXPECT_EXIT(read_as_the_calculators(dir / "E.bar", handler_that_ends_the_run), ::testing::ExitedWithCode(3),
              "^the new handler ended the run$");
}

}  // namespace
