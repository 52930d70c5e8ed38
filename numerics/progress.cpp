#include "numerics/progress.hpp"

#include <cmath>
#include <iostream>

namespace vantrel_internal {

void report_progress(long long done_plus_one, long long total) {
  std::cout << std::round((static_cast<double>(done_plus_one) * 100.0) / static_cast<double>(total)) << "%\t"
            << std::flush;
}

void report_done() { std::cout << "Done\n" << std::flush; }

void step_progress::print_up_to(long long step) {
  for (; printed_ <= step && printed_ < steps_; ++printed_)
    report_progress(printed_ * points_per_step_ + 1, steps_ * points_per_step_);
}

// A critical section's name is a global name of the whole program (its
// lock), so it carries the namespace's name.
void step_progress::reach(long long step) {
  if (!enabled_) return;
#pragma omp critical(vantrel_internal_step_progress)
  print_up_to(step);
}

void step_progress::finish() {
  if (!enabled_) return;
#pragma omp critical(vantrel_internal_step_progress)
  print_up_to(steps_ - 1);
  report_done();
}

}  // namespace vantrel_internal
