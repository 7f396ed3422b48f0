/*
 * Claims the data directory for one process and builds the state served from it. open_app_state
 * resolves the path, locks the parent directory and only then opens the store. The directory
 * identity taken at locking goes to the file store, and the lock moves into the ServedPlan beside
 * the state. Any failing step returns early, and a lock already taken is then released by its
 * destructor.
 */
#include "host/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vantrel::host {

std::string setup_failure_text(std::string_view message) {
  std::string text(kSetupFailurePrefix);
  text += message;
  return text;
}

Result<DataDirLock> DataDirLock::acquire(const std::filesystem::path& dir) {
  // Close-on-exec keeps a program started later from inheriting the descriptor and holding the
  // lock after this process has ended.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("could not lock " + quote_path(dir) + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return fail(quote_path(dir) + " is in use by another Vantrel process");
    return fail("could not lock " + quote_path(dir) + ": " + std::strerror(error));
  }
  struct stat info {};
  // Asked of the descriptor, not the path, so the identity is that of the locked directory even if
  // the path is renamed meanwhile.
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("could not lock " + quote_path(dir) + ": " + std::strerror(error));
  }
  return DataDirLock(fd, DirectoryIdentity{static_cast<std::uint64_t>(info.st_dev),
                                           static_cast<std::uint64_t>(info.st_ino)});
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
DataDirLock::DataDirLock(DataDirLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
  }
  return *this;
}

DataDirLock::~DataDirLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

Result<ServedPlan> open_app_state(const PathService& paths) {
  auto plan_path = storage_path(paths);
  if (!plan_path) return fail(std::move(plan_path).error());
  auto lock = DataDirLock::acquire(plan_path->parent_path());
  if (!lock) return fail(std::move(lock).error());
  auto file = std::make_unique<JsonFileStore>(std::move(*plan_path));
  file->keep_to_directory(lock->identity());
  auto store = Store::open(std::move(file));
  if (!store) return fail(std::move(store).error());
  return ServedPlan(std::move(*lock), std::make_unique<AppState>(std::move(*store)));
}

}  // namespace vantrel::host
