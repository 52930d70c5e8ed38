// Work items handed out one at a time, in increasing order, to the threads of
// a parallel region. An item that waits only on items handed out before it
// cannot wait forever, and a thread that is late or slow holds up no one but
// the items that need its own.
#pragma once

#include <atomic>
#include <thread>

class work_queue {
 public:
  long long take() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<long long> next_{0};
};

// Waits until counter reaches value, giving the core away after a while.
inline void wait_until(const std::atomic<int>& counter, int value) {
  for (int spins = 0; counter.load(std::memory_order_acquire) < value; ++spins)
    if (spins >= 100) std::this_thread::yield();
}
