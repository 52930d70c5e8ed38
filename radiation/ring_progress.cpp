/*
 * Prints the theta-ring progress texts in ring order under one named critical section, so threads
 * reaching rings out of order never repeat or skip one.
 */
#include "radiation/ring_progress.hpp"

#include "numerics/calculator_support.hpp"

void ring_progress::print_up_to(int ring) {
  const long long total = static_cast<long long>(n_theta_) * n_phi_;
  // printed_ is the next ring to report; with n_phi_ 10, ring 2 reports 21 of the total, and rings
  // past n_theta_ print nothing.
  for (; printed_ <= ring && printed_ < n_theta_; ++printed_)
    report_progress(static_cast<long long>(printed_) * n_phi_ + 1, total);
}

void ring_progress::reach(int ring) {
  if (!enabled_) return;
#pragma omp critical(far_field_progress)
  print_up_to(ring);
}

void ring_progress::finish() {
  if (!enabled_) return;
#pragma omp critical(far_field_progress)
  print_up_to(n_theta_ - 1);
  report_done();
}
