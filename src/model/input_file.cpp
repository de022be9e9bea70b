#include "model/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "model/stop.hpp"

namespace lumband {

namespace {

// What a file that is not a regular file is, for the message that refuses it.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

}  // namespace

std::string load_input_file(const std::string& name, const std::string& shown, std::size_t max_bytes,
                            std::string_view noun) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) stop(" cannot open " + shown + ": " + std::strerror(errno));
  // The descriptor is closed however the reading ends, a failed allocation too.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) stop(" cannot read " + shown + ": " + std::strerror(errno));
  // A folder keeps the system's own words.
  if (S_ISDIR(st.st_mode)) stop(" cannot read " + shown + ": " + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) stop(" cannot read " + shown + ": not a regular file but " + kind_of(st.st_mode));
  // A binary by mistake is refused before it is read whole.
  const auto too_large = [&] {
    stop(" cannot read " + shown + ": larger than 1 MB, which no " + std::string(noun) + " is");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) too_large();
  // A regular file never blocks; the flag goes, as for any plain read.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Read straight into the text, on the heap: the loader's stack stays small.
  std::string text;
  const std::size_t chunk = 1 << 16;
  for (;;) {
    const std::size_t have = text.size();
    text.resize(have + chunk);
    const ssize_t got = ::read(fd, text.data() + have, chunk);
    if (got < 0 && errno == EINTR) {
      text.resize(have);
      continue;
    }
    if (got < 0) stop(" cannot read " + shown + ": " + std::strerror(errno));
    text.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
    // The file may grow while it is read.
    if (text.size() > max_bytes) too_large();
  }
  return text;
}

}  // namespace lumband
