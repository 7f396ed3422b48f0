#include "commands/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "store/file_store.h"

namespace vantrel::commands {
namespace {

// What a file that is not a regular one is, for the message.
std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

std::string too_large(const std::filesystem::path& path, std::uint64_t size, std::uint64_t limit) {
  return quote_path(path) + " is too large to read: " + std::to_string(size) +
         " bytes, more than the limit of " + std::to_string(limit) + " bytes";
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  // Opening without blocking: a FIFO with no writer would otherwise hold the
  // call (and the window) forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) {
    return fail(quote_path(path) + " is " + std::string(kind_of(info.st_mode)) +
                ", not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return fail(too_large(path, size, limit));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() > limit) return fail(too_large(path, bytes.size(), limit));
  }
  return bytes;
}

}  // namespace vantrel::commands
