// Result files that are whole or absent. The text of a result file is written
// to a hidden temporary file beside its final name and renamed over that name
// only after it was written, flushed and closed: an interrupted run or a
// failed write leaves the previous file as it was, and two runs writing one
// name at once leave one run's whole file. Every writer of result files (array
// files, parameter copies, the CARS files, the converter's files) goes through
// write_result_file, from any number of threads at once.
//
// Header-only: the parameter record's object module, which links nothing
// else, writes its parameter copies through it too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>

namespace vantrel_internal {

namespace result_file_detail {

// ---- The list of pending temporary files ----------------------------------------
//
// Every temporary file that exists, and is not yet renamed or removed, stands
// in one list, so that an ending signal removes them all, whichever threads
// are writing them. Each entry lives in the frame of its write. The list is
// guarded by a lock that the signal handler takes too: a thread holds it only
// with the ending signals blocked in that thread, so that the handler never
// waits for its own thread, and only to create, rename or remove one file. A
// file is created and listed under one holding of the lock, so the handler
// sees every temporary file there is.

struct pending_entry {
  char path[4096];
  pending_entry* next;
};

inline std::atomic_flag list_lock = ATOMIC_FLAG_INIT;
inline pending_entry* pending_list = nullptr;  // guarded by list_lock
// Numbers the temporary files of this process.
inline std::atomic<unsigned long> serial{0};

// Spins a little, then sleeps 20 us between tries (nanosleep may be called in
// a signal handler), so that a thread that waits does not keep a processor.
inline void take_list_lock() {
  for (int tries = 0; list_lock.test_and_set(std::memory_order_acquire); ++tries) {
    if (tries < 64) continue;
    const timespec pause{0, 20000};
    nanosleep(&pause, nullptr);
  }
}

inline sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal_number);
  return set;
}

// The list held by a thread outside the signal handler, with the ending
// signals blocked in this thread meanwhile.
class list_guard {
 public:
  list_guard() {
    const sigset_t ending = ending_signals();
    pthread_sigmask(SIG_BLOCK, &ending, &saved_);
    take_list_lock();
  }
  ~list_guard() {
    list_lock.clear(std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  list_guard(const list_guard&) = delete;
  list_guard& operator=(const list_guard&) = delete;

 private:
  sigset_t saved_;
};

// Removes every pending temporary file, for a process about to end: the list
// stays taken, so that no thread makes a new one before the end. Safe in a
// signal handler; must not be called while this thread holds the list.
inline void remove_every_pending_file() {
  take_list_lock();
  for (const pending_entry* entry = pending_list; entry != nullptr; entry = entry->next) unlink(entry->path);
}

// SIGINT, SIGTERM or SIGHUP: the temporary files go, then the signal ends the
// process as it would have. The handler stays until then, so that the same
// signal arriving in another thread meanwhile waits for the list instead of
// ending the process before the files are removed.
inline void remove_pending_and_end(int signal_number) {
  remove_every_pending_file();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Only signals that would end the process are taken over; an ignored signal
// or a handler of the program's own stays as it is. Once per process.
inline void take_over_ending_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (sigaction(signal_number, nullptr, &old) != 0) continue;
      if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = remove_pending_and_end;
      action.sa_mask = ending_signals();
      sigaction(signal_number, &action, nullptr);
    }
  });
}

// Whether the final name may be replaced by a renamed temporary file: it does
// not exist yet, or it is a plain file that could be opened for writing now.
// A symbolic link, a device, a directory or a file that cannot be written is
// opened directly instead, so that it fails or is written through as before.
inline bool replaceable(const std::string& path, struct stat& existing, bool& exists) {
  if (path.empty() || path.back() == '/') return false;
  if (lstat(path.c_str(), &existing) != 0) {
    exists = false;
    return errno == ENOENT;
  }
  exists = true;
  return S_ISREG(existing.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The temporary file of one write, listed from its creation until it is
// renamed over the final name or removed; one that is neither when the write
// ends (a failure, an exception) is removed then.
class temporary_file {
 public:
  // A fresh hidden file ".<name>.<pid>-<serial>.tmp" beside the final name,
  // with the permissions of the file it replaces (a new one gets 0666 less
  // the umask, as the final file would). None when none can be made; the
  // final name is then written directly.
  explicit temporary_file(const std::string& final_path) : entry_{} {
    struct stat existing {};
    bool exists = false;
    if (!replaceable(final_path, existing, exists)) return;
    const std::size_t slash = final_path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    const std::string name = final_path.substr(directory.size());
    take_over_ending_signals();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = directory + "." + name + "." + std::to_string(getpid()) + "-" +
                                    std::to_string(serial.fetch_add(1)) + ".tmp";
      if (candidate.size() >= sizeof entry_.path) return;
      std::memcpy(entry_.path, candidate.c_str(), candidate.size() + 1);
      const int error = create(exists ? static_cast<int>(existing.st_mode & 0777) : -1);
      // EEXIST: left by an earlier process of the same id, and left alone.
      if (error != EEXIST) return;
    }
  }
  ~temporary_file() {
    if (!listed_) return;
    list_guard guard;
    unlink(entry_.path);
    unlist();
  }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  bool made() const { return listed_; }
  const char* path() const { return entry_.path; }

  // Renames the complete temporary file over the final name; when that
  // fails, the temporary file is removed and the result is false.
  bool commit(const std::string& final_path) {
    if (!listed_) return true;
    list_guard guard;
    const bool renamed = rename(entry_.path, final_path.c_str()) == 0;
    if (!renamed) unlink(entry_.path);
    unlist();
    return renamed;
  }

 private:
  // Creates the file at entry_.path and lists it, under one holding of the
  // list; `mode` < 0 keeps the permissions open(2) gives. The errno of a
  // failure, else 0.
  int create(int mode) {
    list_guard guard;
    const int fd = open(entry_.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    if (mode >= 0) fchmod(fd, static_cast<mode_t>(mode));
    close(fd);
    entry_.next = pending_list;
    pending_list = &entry_;
    listed_ = true;
    return 0;
  }
  // Takes the entry out of the list; the list must be held.
  void unlist() {
    pending_entry** link = &pending_list;
    while (*link != &entry_) link = &(*link)->next;
    *link = entry_.next;
    listed_ = false;
  }

  pending_entry entry_;
  bool listed_ = false;
};

}  // namespace result_file_detail

// Writes the result file `path` through `write_text`, which receives `out`
// opened on the file (with `mode` and truncation) and writes the text. True
// when the whole text reached the file; false when it could not be opened,
// written, closed or renamed into place, in which case the previous file at
// `path` is unchanged, no temporary file remains and the caller reports the
// failure. Threads may write result files at once.
template <typename Writer>
bool write_result_file(std::ofstream& out, const std::string& path, Writer write_text,
                       std::ios::openmode mode = std::ios::out) {
  result_file_detail::temporary_file temporary(path);
  out.clear();
  out.open(temporary.made() ? std::string(temporary.path()) : path, mode | std::ios::out | std::ios::trunc);
  if (out.fail()) return false;
  write_text(static_cast<std::ostream&>(out));
  // Closing flushes; a full device may show up only here.
  out.close();
  if (out.fail()) return false;
  return temporary.commit(path);
}

}  // namespace vantrel_internal
