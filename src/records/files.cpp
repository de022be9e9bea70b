#include "records/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "model/interrupt.hpp"
#include "model/progress.hpp"
#include "model/stop.hpp"

namespace lumband {

namespace {

[[noreturn]] void file_fault(const char* what, const std::string& name, int err) {
  std::string m = " cannot ";
  m += what;
  m += " file ";
  m += name;
  m += ": ";
  m += std::strerror(err);
  stop(m);
}

std::string default_name(int unit) {
  // The field-map files are never opened by name: each takes its number.
  if (unit >= 15 && unit <= 19) return "lumband_map" + std::to_string(unit) + ".out";
  return "fort." + std::to_string(unit);
}

// Opens name for writing from its start, as fopen(name, "w") does. A FIFO
// (a user's pipe to a plotter) takes its records once a reader has opened
// it, as before; but a blocking open(2) would wait for that reader through
// every signal, the handlers restarting it. So the open does not block: while
// the FIFO has no reader (ENXIO) it is tried again every 20 ms, and a pending
// signal ends the wait like any safe point of the run.
std::FILE* open_for_writing(const std::string& name) {
  for (;;) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The records are written blocking, as to any file.
      const int flags = fcntl(fd, F_GETFL);
      if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return nullptr;
      }
      std::FILE* fp = fdopen(fd, "w");
      if (!fp) {
        const int err = errno;
        ::close(fd);
        errno = err;
      }
      return fp;
    }
    if (errno == EINTR) continue;
    if (errno != ENXIO) return nullptr;
    if (const int sig = pending_interrupt()) throw Interrupted(sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Files::Slot& Files::slot(int unit) {
  // The numbers are the program's own: any other is a fault of the caller.
  if (unit < 0 || unit >= nunits || unit == console)
    throw std::logic_error("Files: no file number " + std::to_string(unit));
  return slots_[unit];
}

Files::Files(std::string* console_capture) : capture_(console_capture) {}

Files::Files(DiscardAll) : capture_(nullptr), discard_(true) {}

Files::~Files() {
  for (auto& s : slots_)
    if (s.fp) std::fclose(s.fp);
}

void Files::open(int unit, const std::string& name) {
  Slot& s = slot(unit);
  if (discard_) return;
  if (s.fp && s.name == name) return;  // already connected: nothing changes
  if (s.fp) close(unit);
  errno = 0;
  s.fp = open_for_writing(name);
  if (!s.fp) file_fault("create", name, errno);
  s.name = name;
}

void Files::close(int unit) {
  Slot& s = slot(unit);
  if (!s.fp) return;
  std::FILE* fp = s.fp;
  s.fp = nullptr;
  errno = 0;
  if (std::fclose(fp) != 0) file_fault("write", s.name, errno ? errno : EIO);
}

bool Files::is_open(int unit) const {
  return unit >= 0 && unit < nunits && slots_[unit].fp != nullptr;
}

void Files::write(int unit, std::string_view text) {
  if (discard_) {
    if (unit != console) slot(unit);  // the same numbers as a rank that writes
    return;
  }
  if (unit == console) {
    if (capture_) {
      capture_->append(text);
    } else {
      // The console is line-buffered: a line that fails to reach it (a pipe
      // closed by its reader) shows in the error flag, not in the count.
      progress_before_console();
      errno = 0;
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
        file_fault("write", "standard output", errno ? errno : EIO);
    }
    return;
  }
  Slot& s = slot(unit);
  if (!s.fp) open(unit, default_name(unit));
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), s.fp) != text.size())
    file_fault("write", s.name, errno ? errno : EIO);
}

void Files::flush() {
  if (discard_) return;
  errno = 0;
  if (std::fflush(stdout) != 0) file_fault("write", "standard output", errno ? errno : EIO);
  for (auto& s : slots_) {
    errno = 0;
    if (s.fp && std::fflush(s.fp) != 0) file_fault("write", s.name, errno ? errno : EIO);
  }
}

void Files::flush_all() {
  if (discard_) return;
  std::fflush(stdout);
  for (auto& s : slots_)
    if (s.fp) std::fflush(s.fp);
}

void Files::close_all() {
  if (discard_) return;
  // Console lines sit in the stdout buffer until here; a console that could
  // not take them (a full disk, a closed pipe) must not end the run as a success.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    file_fault("write", "standard output", errno ? errno : EIO);
  for (int u = 0; u < nunits; ++u)
    if (slots_[u].fp) close(u);
}

}  // namespace lumband
