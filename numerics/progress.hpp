// The progress report of a calculation: percentages of the work done, then
// "Done", on standard output.
#pragma once

namespace vantrel_internal {

// Before each outer step: round(100 * done_plus_one / total) and "%\t", flushed.
void report_progress(long long done_plus_one, long long total);
// After the loops: "Done\n", flushed.
void report_done();

// Whether a calculation prints its progress report or stays silent.
enum class progress_report { printed, silent };

// The progress report of an outer loop of `steps` steps of `points_per_step`
// points each, when the steps are computed by many threads at once: the text
// of step i is printed when the work of step i begins, together with every
// text before it not yet printed, so the texts come in order, each once.
class step_progress {
 public:
  step_progress(progress_report report, long long steps, long long points_per_step)
      : enabled_(report == progress_report::printed), steps_(steps), points_per_step_(points_per_step) {}

  // Prints the texts of steps up to and including `step`; safe from any thread.
  void reach(long long step);
  // Prints the texts not yet printed, then "Done".
  void finish();

 private:
  void print_up_to(long long step);

  bool enabled_;
  long long steps_, points_per_step_;
  long long printed_ = 0;
};

}  // namespace vantrel_internal
