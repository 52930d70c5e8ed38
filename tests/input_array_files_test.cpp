// The array files that the calculators read (pupil fields, dipole fields, the
// scrambler) and the stored focal field that stored_focus_radiation reads all
// go through one reader. One table of faulty files, generated from the
// extents each reader expects, is put in every place of every reader: each
// ends the run with status 255 and the message that names the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "exact_messages.hpp"
#include "focus/vantrel.hpp"
#include "program_runner.hpp"
#include "radiation/dipole_radiation.hpp"
#include "scrambled_focus/vantrelws.hpp"
#include "test_fields.hpp"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

using extents = std::vector<long long>;

// ---- Faulty files ---------------------------------------------------------------------

enum class reader_message { unreadable, dimensions, malformed };

// What stands at the file's name.
enum class entry_kind { text_file, directory, nothing };

struct file_case {
  std::string label;
  entry_kind entry;
  std::string text;
  reader_message message;
};

std::string joined(const extents& e) {
  std::string line;
  for (std::size_t d = 0; d < e.size(); ++d) line += (d == 0 ? "" : " x ") + std::to_string(e[d]);
  return line;
}

std::string extents_line(const extents& e) { return joined(e) + "\n"; }

long long count_of(const extents& e) {
  return std::accumulate(e.begin(), e.end(), 1LL, std::multiplies<long long>());
}

std::string ones(long long n) {
  std::string text;
  for (long long i = 0; i < n; ++i) text += "1 ";
  return text;
}

// The whole array: extents, then n values between brackets.
std::string array_text(const extents& e, long long n) { return extents_line(e) + "[ " + ones(n) + "]\n"; }

extents with_extent(extents e, std::size_t d, long long value) {
  e[d] = value;
  return e;
}

// A well-formed extents line of another rank or other extents gets the
// dimensions message, whatever follows it; a text that is no such array, or
// whose values do not fill the expected extents, the malformed message.
std::vector<file_case> faulty_files(const extents& e) {
  const long long n = count_of(e);
  const std::size_t last = e.size() - 1;
  const extents longer = with_extent(e, last, e[last] + 1);
  extents fewer_ranks(e.begin(), e.end() - 1);
  fewer_ranks.back() *= e[last];
  extents more_ranks = e;
  more_ranks.push_back(1);
  const extents reversed(e.rbegin(), e.rend());
  const extents all_ones(e.size(), 1);
  const extents huge(e.size(), 2000000000);
  const std::string word_among_values =
      extents_line(e) + "[ " + ones(n / 2) + "x " + ones(n - n / 2 - 1) + "]\n";
  const auto dimensions = reader_message::dimensions, malformed = reader_message::malformed;
  const entry_kind file = entry_kind::text_file;
  std::vector<file_case> cases = {
      {"missing", entry_kind::nothing, "", reader_message::unreadable},
      {"a directory", entry_kind::directory, "", malformed},
      {"empty", file, "", malformed},
      {"not an array", file, "a focal field\n", malformed},
      {"no extents", file, "[ " + ones(n) + "]\n", malformed},
      {"an extent missing", file, joined(extents(e.begin(), e.end() - 1)) + " x\n[ " + ones(n) + "]\n",
       malformed},
      {"a negative extent", file, array_text(with_extent(e, 0, -e[0]), n), malformed},
      {"no bracket", file, extents_line(e) + ones(n), malformed},
      {"no bracket after other extents", file, extents_line(longer) + " (1,0) (0,0) ]\n", malformed},
      {"values short", file, array_text(e, n - 1), malformed},
      {"values end early", file, extents_line(e) + "[ " + ones(n - 1), malformed},
      {"ends inside a complex value", file, extents_line(e) + "[     (1,0)     (0,0", malformed},
      {"a word among the values", file, word_among_values, malformed},
      {"a malformed complex value", file, extents_line(e) + "[ (1,0) (0;0) " + ones(n - 2) + "]\n",
       malformed},
      {"too many values", file, array_text(e, n + 1), malformed},
      {"one rank fewer", file, array_text(fewer_ranks, n), dimensions},
      {"one rank more", file, array_text(more_ranks, n), dimensions},
      {"last extent longer, all values", file, array_text(longer, count_of(longer)), dimensions},
      {"last extent longer, values short", file, array_text(with_extent(e, last, e[last] + 2), n),
       dimensions},
      {"first extent longer, values malformed", file,
       extents_line(with_extent(e, 0, e[0] + 1)) + "[ 1 one ]\n", dimensions},
      {"first extent shorter", file, array_text(with_extent(e, 0, e[0] - 1), n - n / e[0]), dimensions},
      {"other extents, no values", file, extents_line(longer) + "[", dimensions},
      {"all extents 1, value malformed", file, extents_line(all_ones) + "[ abc ]\n", dimensions},
      {"huge extents", file, extents_line(huge) + "[ 1 ]\n", dimensions},
  };
  if (e[last] > 1)
    cases.push_back({"last extent shorter", file,
                     array_text(with_extent(e, last, e[last] - 1), n - n / e[last]), dimensions});
  if (e.size() > 2) cases.push_back({"rank 1", file, array_text({n}, n), dimensions});
  if (reversed != e) cases.push_back({"extents reversed", file, array_text(reversed, n), dimensions});
  return cases;
}

std::string message_for(reader_message message, const std::string& name,
                        const std::string& dimensions_ending) {
  switch (message) {
    case reader_message::unreadable:
      return "!!!! Unable to read file " + name + "\n";
    case reader_message::dimensions:
      return "!!!! Dimensions of data in file " + name + dimensions_ending;
    case reader_message::malformed:
      break;
  }
  return "!!!! Data in file " + name + " are short or malformed!\n";
}

// ---- Readers --------------------------------------------------------------------------

// How a reader is given its files: by their full paths (the calculators'
// setters, here) or relative to the directory it runs in (the programs).
enum class file_names { full_paths, relative_paths };

struct input_reader {
  std::string name;  // of the test
  extents expected;
  std::vector<std::string> files;  // the files it reads, in order, relative to the run's directory
  file_names names;
  std::string dimensions_ending;  // after the file's name in the dimensions message
  // Reads `paths` (the files as the reader is given them) in `dir` and
  // expects the run to end with status 255 and exactly `message`.
  std::function<void(const temp_dir& dir, const std::vector<std::string>& paths, const std::string& message)>
      expect_refusal;
};

const std::string plain_ending = " do not match!\n";

// A calculator's setter, called in a death test; the calculator shows its
// parameter block when it is made, which is kept off the test's output.
using setter_call = void (*)(const std::vector<std::string>& paths);

input_reader calculator_reader(const std::string& name, const extents& expected,
                               const std::vector<std::string>& files, const std::string& dimensions_ending,
                               setter_call read) {
  return {name,
          expected,
          files,
          file_names::full_paths,
          dimensions_ending,
          [read](const temp_dir& dir, const std::vector<std::string>& paths, const std::string& message) {
            EXPECT_EXIT(read(paths), testing::ExitedWithCode(255), exactly(message, dir));
          }};
}

// A 3 x 5 pupil.
void vantrel_pupil_field(const std::vector<std::string>& paths) {
  testing::internal::CaptureStdout();
  vantrel calculator(make_record(1, 0, 1, 1, 0, 1, 1, 0, 1, 3, 1.0, 5));
  calculator.set_incident_field(paths[0], paths[1], paths[2]);
}

// A 3 x 1 x 5 grid of dipoles.
void dipole_field(const std::vector<std::string>& paths) {
  testing::internal::CaptureStdout();
  dipole_radiation calculator(make_record(3, -0.2, 0.2, 1, 0, 1, 5, -0.2, 0.2, 3, 1.0, 5));
  calculator.set_dipole_field(paths[0], paths[1], paths[2]);
}

// Five initial rings, three scrambled rings, five azimuths: a 5 x 5 pupil and
// a 3 x 5 scrambler.
std::unique_ptr<vantrelws> scrambled_calculator() {
  testing::internal::CaptureStdout();
  return std::make_unique<vantrelws>(make_record(1, 0, 1, 1, 0, 1, 1, 0, 1, 5, 1.0, 5),
                                     make_record(1, 0, 1, 1, 0, 1, 1, 0, 1, 3, 1.0, 5));
}

void scrambled_pupil_field(const std::vector<std::string>& paths) {
  scrambled_calculator()->set_incident_field(paths[0], paths[1], paths[2]);
}

void scrambler(const std::vector<std::string>& paths) {
  scrambled_calculator()->set_scrambler(paths[0], paths[1]);
}

// Every entry below a directory, with the text of each regular file.
std::map<std::string, std::string> everything_below(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    entries[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "";
  return entries;
}

// stored_focus_radiation as a user runs it, on a 3 x 1 x 1 focal grid: it
// shows its record, ends before it saves anything, and every file stays as
// it was.
input_reader stored_focal_field() {
  const std::string stored = "successive/focus1_lambda_0.8/";
  return {"stored_focus_radiation",
          {3, 1, 1},
          {stored + "E_focus_x.bar", stored + "E_focus_y.bar", stored + "E_focus_z.bar"},
          file_names::relative_paths,
          plain_ending,
          [](const temp_dir& dir, const std::vector<std::string>&, const std::string& message) {
            write_file(dir / "p.dat", tiny_record);
            const std::map<std::string, std::string> before = everything_below(dir.path());
            const program_result r =
                run_program(bin_path("stored_focus_radiation"), {"p.dat", "run"}, dir.path());
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, message);
            EXPECT_EQ(r.out, tiny_input_block);
            EXPECT_EQ(everything_below(dir.path()), before);
          }};
}

std::vector<input_reader> readers() {
  return {
      calculator_reader("vantrel_pupil_field", {3, 5}, {"x.bar", "y.bar", "z.bar"}, plain_ending,
                        vantrel_pupil_field),
      calculator_reader("dipole_radiation_dipole_field", {3, 1, 5}, {"x.bar", "y.bar", "z.bar"}, plain_ending,
                        dipole_field),
      calculator_reader("vantrelws_pupil_field", {5, 5}, {"x.bar", "y.bar", "z.bar"}, plain_ending,
                        scrambled_pupil_field),
      calculator_reader("vantrelws_scrambler", {3, 5}, {"re.bar", "im.bar"}, " do not match with 3 x 5!\n",
                        scrambler),
      stored_focal_field(),
  };
}

// Puts the case's file in place `slot` and well-formed files in the others;
// returns the paths as the reader is given them.
std::vector<std::string> arrange_files(const temp_dir& dir, const input_reader& reader, const file_case& c,
                                       std::size_t slot) {
  std::vector<std::string> paths;
  for (const std::string& file : reader.files) {
    fs::create_directories(fs::path(dir / file).parent_path());
    write_file(dir / file, array_text(reader.expected, count_of(reader.expected)));
    paths.push_back(reader.names == file_names::full_paths ? dir / file : file);
  }
  const std::string faulty = dir / reader.files[slot];
  fs::remove(faulty);
  if (c.entry == entry_kind::text_file) write_file(faulty, c.text);
  if (c.entry == entry_kind::directory) fs::create_directory(faulty);
  return paths;
}

// Test names show the reader.
void PrintTo(const input_reader& reader, std::ostream* out) { *out << reader.name; }

class InputArrayFiles : public testing::TestWithParam<input_reader> {};

}  // namespace

TEST_P(InputArrayFiles, EachFaultyFileEndsTheRunNamingIt) {
  const input_reader& reader = GetParam();
  for (const file_case& c : faulty_files(reader.expected)) {
    for (std::size_t slot = 0; slot < reader.files.size(); ++slot) {
      SCOPED_TRACE(c.label + " as " + reader.files[slot]);
      temp_dir dir;
      const std::vector<std::string> paths = arrange_files(dir, reader, c, slot);
      reader.expect_refusal(dir, paths, message_for(c.message, paths[slot], reader.dimensions_ending));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, InputArrayFiles, testing::ValuesIn(readers()),
                         [](const testing::TestParamInfo<input_reader>& reader) {
                           return reader.param.name;
                         });
