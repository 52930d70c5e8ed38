// The processors other processes leave idle, from the threads that Linux
// counts as running: those of the whole machine (/proc/loadavg) less those of
// this process (/proc/self/task), whose own waiting threads may still run.
#include "numerics/idle_processors.hpp"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Threads running or ready to run on the whole machine, or -1 if unknown.
int running_threads_of_the_machine() {
  std::ifstream loadavg("/proc/loadavg");
  double one_minute = 0, five_minutes = 0, fifteen_minutes = 0;
  int running = -1;
  // "0.52 0.61 0.70 3/215 4242": the count stands before the '/'.
  loadavg >> one_minute >> five_minutes >> fifteen_minutes >> running;
  return loadavg ? running : -1;
}

int running_threads_of_this_process() {
  int running = 0;
  std::error_code error;
  const std::filesystem::directory_iterator end;
  for (std::filesystem::directory_iterator task("/proc/self/task", error); !error && task != end;
       task.increment(error)) {
    std::ifstream stat(task->path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which stands in parentheses.
    const std::size_t name_end = line.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'R') ++running;
  }
  return running;
}

// The fewest threads running on the whole machine in a few looks over half a
// millisecond, or -1 if unknown: a process that runs now and then, which
// takes part of a processor at most, is not counted. One look counted such a
// process in half the looks on an otherwise idle machine here.
int steadily_running_threads_of_the_machine() {
  constexpr int looks = 5;
  int fewest = running_threads_of_the_machine();
  for (int look = 1; look < looks && fewest > 0; ++look) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    fewest = std::min(fewest, running_threads_of_the_machine());
  }
  return fewest;
}

}  // namespace

int threads_with_a_processor_each() {
  const int offered = std::max(1, omp_get_max_threads());
  const int machine = steadily_running_threads_of_the_machine();
  if (machine < 0) return offered;
  const int others = std::max(0, machine - running_threads_of_this_process());
  return std::clamp(omp_get_num_procs() - others, 1, offered);
}

int use_idle_processors() {
  const int threads = threads_with_a_processor_each();
  omp_set_num_threads(threads);
  return threads;
}
