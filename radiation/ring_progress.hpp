// The progress report of the far field: before theta step i the text of
// report_progress(i * Nphi + 1, Ntheta * Nphi), in order, then "Done". When
// the rings are computed by many threads at once, each text is printed when
// the work of its ring begins, together with any text before it not yet printed.
#pragma once

class ring_progress {
 public:
  ring_progress(bool enabled, int n_theta, int n_phi) : enabled_(enabled), n_theta_(n_theta), n_phi_(n_phi) {}

  // Prints the texts of rings [first not yet printed, ring]; safe from any thread.
  void reach(int ring);
  // Prints the texts not yet printed, then "Done".
  void finish();

 private:
  void print_up_to(int ring);

  bool enabled_;
  int n_theta_, n_phi_;
  int printed_ = 0;
};
