// Loaded into a program of the suite (LD_PRELOAD) by the thread team tests:
// counts the threads that the program creates and, when it exits, writes the
// count with the main thread (the size of the team of its parallel regions,
// whose threads OpenMP keeps from the first region on) to the file that
// VANTREL_THREAD_CENSUS names.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> created{0};

using create_function = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

__attribute__((destructor)) void write_census() {
  const char* path = std::getenv("VANTREL_THREAD_CENSUS");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%d\n", created.load() + 1);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  static const auto next = reinterpret_cast<create_function>(dlsym(RTLD_NEXT, "pthread_create"));
  const int result = next(thread, attributes, start, argument);
  if (result == 0) ++created;
  return result;
}
