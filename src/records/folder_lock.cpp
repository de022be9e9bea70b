/*
 * Holds an exclusive flock on the working folder through a descriptor kept open for the object's
 * lifetime.
 */
#include "records/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "model/stop.hpp"

namespace lumband {

FolderLock::FolderLock() {
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  // Close-on-exec keeps an exec'd program from inheriting the descriptor and holding the lock.
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) stop(" cannot lock the folder " + here + ": " + std::strerror(errno));
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may overwrite errno before the message is built.
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) stop(" the folder " + here + " is busy: another lumband run is writing there");
    stop(" cannot lock the folder " + here + ": " + std::strerror(err));
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lumband
