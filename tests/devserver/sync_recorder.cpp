// A preloaded library that records, for every file and directory under one
// root, what a process does to it: opens, writes, syncs, renames, unlinks and
// new directories, in the order they happened, to a log that a killed process
// leaves complete up to its last record. From the log a test rebuilds what a
// disk that keeps only synced data would hold after a power cut at that
// moment. The recorder is the disk: the syncs it records are not passed on.
//
//   VANTREL_SYNC_ROOT   absolute directory whose contents are recorded
//   VANTREL_SYNC_LOG    the log file (outside the root)
//   VANTREL_SYNC_FAULT  optional, one of
//                         skip-file-sync        file syncs succeed, do nothing
//                         skip-dir-sync         directory syncs succeed, do nothing
//                         skip-dir-sync=PATH    the same for that directory only
//                         fail-dir-sync=E[,N]   the first N (default all)
//                                               directory syncs fail with errno E
//   VANTREL_SYNC_DELAY_US  optional: each sync takes this long before and
//                          after it is recorded, as a device would, so that
//                          cuts land on either side of it
//
// Record layout (native byte order): SyncRecord, then `first` bytes (a path or
// the data written), then `second` bytes (the new path of a rename).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "tests/devserver/sync_record.h"

namespace {

using vantrel::testing::SyncOp;
using vantrel::testing::SyncRecord;

template <typename F>
F next_symbol(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

struct Real {
  int (*open)(const char*, int, ...) = next_symbol<decltype(open)>("open");
  int (*openat)(int, const char*, int, ...) = next_symbol<decltype(openat)>("openat");
  ssize_t (*write)(int, const void*, size_t) = next_symbol<decltype(write)>("write");
  ssize_t (*writev)(int, const iovec*, int) = next_symbol<decltype(writev)>("writev");
  ssize_t (*pwrite)(int, const void*, size_t, off_t) = next_symbol<decltype(pwrite)>("pwrite64");
  int (*fsync)(int) = next_symbol<decltype(fsync)>("fsync");
  int (*fdatasync)(int) = next_symbol<decltype(fdatasync)>("fdatasync");
  int (*close)(int) = next_symbol<decltype(close)>("close");
  int (*rename)(const char*, const char*) = next_symbol<decltype(rename)>("rename");
  int (*unlink)(const char*) = next_symbol<decltype(unlink)>("unlink");
  int (*mkdir)(const char*, mode_t) = next_symbol<decltype(mkdir)>("mkdir");
  int (*ftruncate)(int, off_t) = next_symbol<decltype(ftruncate)>("ftruncate64");
};

Real& real() {
  static Real r;
  return r;
}

struct Fault {
  bool skip_file_sync = false;
  bool skip_dir_sync = false;
  std::string skip_dir;  // only this directory, when set
  int fail_errno = 0;
  long fail_count = -1;  // -1: every one
  useconds_t delay_us = 0;
};

struct Recorder {
  std::mutex mutex;
  std::string root;  // without a trailing separator
  int log = -1;
  Fault fault;
  std::set<int> fds;  // open descriptors of recorded paths, with their paths below
  std::string paths[4096];

  Recorder() {
    const char* r = std::getenv("VANTREL_SYNC_ROOT");
    const char* l = std::getenv("VANTREL_SYNC_LOG");
    if (r == nullptr || l == nullptr || r[0] != '/') return;
    root = r;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    log = real().open(l, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) std::abort();
    if (const char* d = std::getenv("VANTREL_SYNC_DELAY_US"))
      fault.delay_us = static_cast<useconds_t>(std::strtoul(d, nullptr, 10));
    if (const char* f = std::getenv("VANTREL_SYNC_FAULT")) {
      const std::string_view rule = f;
      if (rule == "skip-file-sync") {
        fault.skip_file_sync = true;
      } else if (rule == "skip-dir-sync") {
        fault.skip_dir_sync = true;
      } else if (rule.starts_with("skip-dir-sync=")) {
        fault.skip_dir_sync = true;
        fault.skip_dir = rule.substr(std::strlen("skip-dir-sync="));
      } else if (rule.starts_with("fail-dir-sync=")) {
        char* end = nullptr;
        fault.fail_errno =
            static_cast<int>(std::strtol(f + std::strlen("fail-dir-sync="), &end, 10));
        if (*end == ',') fault.fail_count = std::strtol(end + 1, nullptr, 10);
      } else if (!rule.empty()) {
        std::abort();
      }
    }
  }

  // The absolute form of `path` when it lies under the root (or is the root).
  bool recorded(const char* path, std::string& out) const {
    if (log < 0 || path == nullptr) return false;
    if (path[0] == '/') {
      out = path;
    } else {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
      out = std::string(cwd) + "/" + path;
    }
    return out == root || (out.starts_with(root) && out[root.size()] == '/');
  }

  void emit(SyncOp op, int fd, std::int64_t value, std::string_view first,
            std::string_view second = {}) {
    SyncRecord head{static_cast<std::uint32_t>(op), fd, value,
                    static_cast<std::uint32_t>(first.size()),
                    static_cast<std::uint32_t>(second.size())};
    iovec parts[3] = {{&head, sizeof head},
                      {const_cast<char*>(first.data()), first.size()},
                      {const_cast<char*>(second.data()), second.size()}};
    // One call, so that a kill leaves whole records and at most one torn one
    // at the end, which the reader drops.
    std::size_t total = sizeof head + first.size() + second.size();
    iovec* at = parts;
    int count = 3;
    while (total > 0) {
      const ssize_t n = real().writev(log, at, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        std::abort();
      }
      total -= static_cast<std::size_t>(n);
      auto left = static_cast<std::size_t>(n);
      while (count > 0 && left >= at->iov_len) {
        left -= at->iov_len;
        ++at;
        --count;
      }
      if (count > 0) {
        at->iov_base = static_cast<char*>(at->iov_base) + left;
        at->iov_len -= left;
      }
    }
  }

  bool tracked(int fd) const { return fd >= 0 && fds.count(fd) > 0; }

  void opened(int fd, int flags, const std::string& path) {
    if (fd < 0) return;
    fds.insert(fd);
    emit(SyncOp::kOpen, fd, flags, path);
    if (fd < 4096) paths[fd] = path;
  }

  // What to do with a sync of `fd`: 0 to record it, 1 to skip it silently,
  // -1 to fail it (errno set).
  int sync_fault(int fd) {
    struct stat info {};
    const bool dir = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    if (!dir) return fault.skip_file_sync ? 1 : 0;
    if (fault.skip_dir_sync &&
        (fault.skip_dir.empty() || (fd < 4096 && paths[fd] == fault.skip_dir)))
      return 1;
    if (fault.fail_errno != 0 && fault.fail_count != 0) {
      if (fault.fail_count > 0) --fault.fail_count;
      errno = fault.fail_errno;
      return -1;
    }
    return 0;
  }

  int sync(int fd, int (*pass)(int)) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!tracked(fd)) return pass(fd);
    switch (sync_fault(fd)) {
      case 1: return 0;
      case -1: return -1;
      default:
        if (fault.delay_us > 0) ::usleep(fault.delay_us);
        emit(SyncOp::kSync, fd, 0, {});
        if (fault.delay_us > 0) ::usleep(fault.delay_us);
        return 0;
    }
  }

  // Records the data of a successful write of `n` bytes at `offset`.
  void wrote(int fd, std::int64_t offset, const iovec* iov, int count, ssize_t n) {
    if (n <= 0) return;
    std::string data;
    auto left = static_cast<std::size_t>(n);
    for (int i = 0; i < count && left > 0; ++i) {
      const std::size_t take = std::min(left, iov[i].iov_len);
      data.append(static_cast<const char*>(iov[i].iov_base), take);
      left -= take;
    }
    emit(SyncOp::kWrite, fd, offset, data);
  }
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int open_recorded(int dirfd, const char* path, int flags, mode_t mode) {
  Recorder& r = recorder();
  std::string full;
  const bool mine =
      (dirfd == AT_FDCWD || (path != nullptr && path[0] == '/')) && r.recorded(path, full);
  if (!mine) return real().openat(dirfd, path, flags, mode);
  std::lock_guard<std::mutex> guard(r.mutex);
  const int fd = real().openat(dirfd, path, flags, mode);
  r.opened(fd, flags, full);
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_recorded(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_recorded(dirfd, path, flags, mode);
}

// The large-file names are the same calls on this platform.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

ssize_t write(int fd, const void* data, size_t size) {
  const iovec one{const_cast<void*>(data), size};
  return writev(fd, &one, 1);
}

ssize_t writev(int fd, const iovec* iov, int count) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> guard(r.mutex);
  if (!r.tracked(fd))
    return count == 1 ? real().write(fd, iov->iov_base, iov->iov_len)
                      : real().writev(fd, iov, count);
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  const ssize_t n = real().writev(fd, iov, count);
  r.wrote(fd, offset, iov, count, n);
  return n;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> guard(r.mutex);
  const ssize_t n = real().pwrite(fd, data, size, offset);
  if (r.tracked(fd)) {
    const iovec one{const_cast<void*>(data), size};
    r.wrote(fd, offset, &one, 1, n);
  }
  return n;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return pwrite64(fd, data, size, offset);
}

int ftruncate64(int fd, off_t length) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> guard(r.mutex);
  const int rc = real().ftruncate(fd, length);
  if (rc == 0 && r.tracked(fd)) r.emit(SyncOp::kTruncate, fd, length, {});
  return rc;
}

int ftruncate(int fd, off_t length) { return ftruncate64(fd, length); }

int fsync(int fd) { return recorder().sync(fd, real().fsync); }

int fdatasync(int fd) { return recorder().sync(fd, real().fdatasync); }

int close(int fd) {
  Recorder& r = recorder();
  std::lock_guard<std::mutex> guard(r.mutex);
  const bool mine = r.tracked(fd);
  const int rc = real().close(fd);
  if (mine) {
    r.fds.erase(fd);
    r.emit(SyncOp::kClose, fd, 0, {});
  }
  return rc;
}

int rename(const char* from, const char* to) {
  Recorder& r = recorder();
  std::string a, b;
  if (!r.recorded(from, a) || !r.recorded(to, b)) return real().rename(from, to);
  std::lock_guard<std::mutex> guard(r.mutex);
  const int rc = real().rename(from, to);
  if (rc == 0) r.emit(SyncOp::kRename, -1, 0, a, b);
  return rc;
}

int unlink(const char* path) {
  Recorder& r = recorder();
  std::string full;
  if (!r.recorded(path, full)) return real().unlink(path);
  std::lock_guard<std::mutex> guard(r.mutex);
  const int rc = real().unlink(path);
  if (rc == 0) r.emit(SyncOp::kUnlink, -1, 0, full);
  return rc;
}

int mkdir(const char* path, mode_t mode) {
  Recorder& r = recorder();
  std::string full;
  if (!r.recorded(path, full)) return real().mkdir(path, mode);
  std::lock_guard<std::mutex> guard(r.mutex);
  const int rc = real().mkdir(path, mode);
  if (rc == 0) r.emit(SyncOp::kMkdir, -1, 0, full);
  return rc;
}

}  // extern "C"
