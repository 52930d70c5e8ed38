// The inputs of the calculation programs in a directory of a test: the
// record as p.dat, a g_of_theta table reaching theta 1.1 as g.txt, and the
// record's focal field, made by uniform_focus, where stored_focus_radiation
// reads it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "background_program.hpp"
#include "parameters/vantrel_parameters.hpp"
#include "program_runner.hpp"

namespace test_support {

// `threads` for uniform_focus (0 leaves OMP_NUM_THREADS as it is).
inline void write_program_inputs(const temp_dir& dir, vantrel_parameters record, int threads = 0) {
  record.save(dir / "p.dat");
  write_file(dir / "g.txt", "0 1 0\n1.1 0.5 0\n");
  start_options options;
  options.threads = threads;
  ASSERT_EQ(run_with("uniform_focus", {"p.dat", "stored"}, dir.path(), options).status, 0);
  std::filesystem::create_directories(dir / "successive");
  std::filesystem::rename(dir / "stored_focus_lambda_0.8", dir / "successive/focus1_lambda_0.8");
}

}  // namespace test_support
