// Result files that are whole or absent. The text of a result file is written
// to a hidden temporary file beside its final name and renamed over that name
// only after it was written, flushed and closed: an interrupted run or a
// failed write leaves the previous file as it was, and two runs writing one
// name at once leave one run's whole file. Every writer of result files (array
// files, parameter copies, the CARS files, the converter's files) goes through
// write_result_file.
//
// Header-only: the parameter record's object module, which links nothing
// else, writes its parameter copies through it too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

namespace result_file_detail {

// The temporary file being written, for the signal handler to remove.
inline char pending_path[4096];
inline volatile sig_atomic_t pending = 0;
inline unsigned long serial = 0;

// SIGINT, SIGTERM or SIGHUP during a write: the temporary file goes, then the
// signal ends the process as it would have (the handler resets on entry).
inline void remove_pending_and_end(int signal_number) {
  if (pending) unlink(pending_path);
  raise(signal_number);
}

// Only signals that would end the process are taken over; an ignored signal
// or a handler of the program's own stays as it is.
inline void take_over_ending_signals() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
  }
}

inline void set_pending(const std::string& path) {
  if (path.size() >= sizeof pending_path) return;
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending = 1;
}

inline void clear_pending() { pending = 0; }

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

// A fresh hidden file ".<name>.<pid>-<serial>.tmp" beside the final name, with
// the permissions of the file it replaces (a new one gets 0666 less the umask,
// as the final file would). Empty when none can be made; the final name is
// then written directly.
inline std::string reserve_temporary(const std::string& path) {
  struct stat existing {};
  bool exists = false;
  if (!replaceable(path, existing, exists)) return std::string();
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(directory.size());
  take_over_ending_signals();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate =
        directory + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // left by an earlier process of the same id
      return std::string();
    }
    set_pending(candidate);
    if (exists) fchmod(fd, existing.st_mode & 0777);
    close(fd);
    return candidate;
  }
  return std::string();
}

// Removes the temporary file of a write that failed.
inline void discard_temporary(const std::string& temporary) {
  if (temporary.empty()) return;
  unlink(temporary.c_str());
  clear_pending();
}

// Renames the complete temporary file over the final name.
inline bool commit_temporary(const std::string& temporary, const std::string& path) {
  if (temporary.empty()) return true;
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    discard_temporary(temporary);
    return false;
  }
  clear_pending();
  return true;
}

}  // namespace result_file_detail

// Writes the result file `path` through `write_text`, which receives `out`
// opened on the file (with `mode` and truncation) and writes the text. True
// when the whole text reached the file; false when it could not be opened,
// written or closed, in which case the previous file at `path` is unchanged,
// no temporary file remains and the caller reports the failure.
template <typename Writer>
bool write_result_file(std::ofstream& out, const std::string& path, Writer write_text,
                       std::ios::openmode mode = std::ios::out) {
  const std::string temporary = result_file_detail::reserve_temporary(path);
  out.clear();
  out.open(temporary.empty() ? path : temporary, mode | std::ios::out | std::ios::trunc);
  if (out.fail()) {
    result_file_detail::discard_temporary(temporary);
    return false;
  }
  write_text(static_cast<std::ostream&>(out));
  // Closing flushes; a full device may show up only here.
  out.close();
  if (out.fail()) {
    result_file_detail::discard_temporary(temporary);
    return false;
  }
  return result_file_detail::commit_temporary(temporary, path);
}
