#include "store/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "store/json_reader.h"
#include "store/json_writer.h"

namespace vantrel {
namespace {

std::string system_message(int error) { return std::strerror(error); }

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; returns the errno of a failed close, or 0.
  int close() {
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3f);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto len = utf8_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Syncs a directory, so that the names in it (a rename into it, a new
// directory) survive a power loss. A file system that cannot sync a directory
// at all (EINVAL, ENOTSUP) is no failure: nothing more can be done there.
Status sync_directory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = fd.get() < 0 ? errno : ::fsync(fd.get()) != 0 ? errno : 0;
  if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP) error = 0;
  if (error != 0) return fail("could not flush " + quote_path(dir) + ": " + system_message(error));
  return {};
}

// The parent of `dir` for syncing its entry: "." for a bare name.
std::filesystem::path parent_of(const std::filesystem::path& dir) {
  std::filesystem::path parent = dir.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The bytes of `pieces` from one place on, as they are written out.
class PieceCursor {
 public:
  explicit PieceCursor(std::span<const std::string_view> pieces) : pieces_(pieces) {
    for (std::string_view p : pieces) left_ += p.size();
  }
  std::size_t left() const { return left_; }

  // Up to `limit` bytes from here on as iovecs, without moving.
  void gather(std::vector<iovec>& iov, std::size_t limit) const {
    iov.clear();
    std::size_t taken = 0;
    for (std::size_t p = piece_, at = offset_;
         p < pieces_.size() && iov.size() < IOV_MAX && taken < limit; ++p, at = 0) {
      const std::size_t n = std::min(pieces_[p].size() - at, limit - taken);
      if (n == 0) continue;
      iov.push_back(iovec{const_cast<char*>(pieces_[p].data() + at), n});
      taken += n;
    }
  }
  // Copies the next `n` bytes (at most left()) to `out`, without moving.
  void copy(char* out, std::size_t n) const {
    for (std::size_t p = piece_, at = offset_; n > 0; ++p, at = 0) {
      const std::size_t take = std::min(pieces_[p].size() - at, n);
      std::memcpy(out, pieces_[p].data() + at, take);
      out += take;
      n -= take;
    }
  }
  void advance(std::size_t n) {
    left_ -= n;
    while (n > 0) {
      const std::size_t rest = pieces_[piece_].size() - offset_;
      if (n < rest) {
        offset_ += n;
        return;
      }
      n -= rest;
      ++piece_;
      offset_ = 0;
    }
  }

 private:
  std::span<const std::string_view> pieces_;
  std::size_t piece_ = 0;   // the piece of the next byte to write
  std::size_t offset_ = 0;  // and its place in that piece
  std::size_t left_ = 0;
};

// Bytes go to the file in batches of this size.
constexpr std::size_t kBatch = std::size_t{8} << 20;

// Writes the rest of `bytes` through the page cache. Returns the errno of a
// failed write, or 0.
//
// The device is told to start on each batch as soon as it is written (a
// hint, not a sync: the caller's fsync is what makes the file durable). A
// long file then does not pile up as dirty pages in the cache for the fsync
// to wait on all at once, and the writer is not held back for its dirty pages
// while it writes.
int write_buffered(int fd, PieceCursor& bytes, off_t written) {
  std::vector<iovec> iov;
  while (bytes.left() > 0) {
    bytes.gather(iov, kBatch);
    const ssize_t n = ::writev(fd, iov.data(), static_cast<int>(iov.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.advance(static_cast<std::size_t>(n));
    ::sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);
    written += n;
  }
  return 0;
}

// A long file is written past the page cache, straight from a buffer of its
// own to the device. Through the cache, a new file needs as many fresh pages
// as it is long, which the kernel takes in large blocks for large writes; on
// a virtual machine whose host takes back the guest's free memory (a balloon
// that reports free pages) the first touch of each page of such a block
// waits for the host: a 185 MB save spent 1-3 s copying into the cache
// whenever the machine's free memory had lain unused a few seconds, the
// first saves after start-up always. Written directly, its bytes have gone
// to the device when each write returns; the fsync that follows still makes
// the file durable (its size and blocks recorded, the device's own cache
// flushed), as for any other write. Below this size the cache costs little.
constexpr std::size_t kDirectFrom = std::size_t{1} << 20;
// The alignment of the buffer, the offsets and the lengths of direct writes:
// a page, which every block size the file systems use divides.
constexpr std::size_t kDirectAlign = 4096;

// The buffer the direct writes copy through, made once and kept, so that its
// pages are the process's own from the first save on.
struct DirectBuffer {
  std::mutex lock;
  char* data = nullptr;
};

DirectBuffer& direct_buffer() {
  static DirectBuffer buffer;
  return buffer;
}

bool set_direct(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// Writes what it can of `bytes` directly: whole aligned batches, the last one
// cut to a multiple of the alignment. Where the file system refuses direct
// writes, at the start or midway, the caller writes the rest through the
// cache. Returns the errno of a failed write, or 0; `written` counts the
// bytes written.
int write_direct(int fd, PieceCursor& bytes, off_t& written) {
  if (bytes.left() < kDirectFrom) return 0;
  DirectBuffer& buffer = direct_buffer();
  const std::lock_guard guard(buffer.lock);
  if (buffer.data == nullptr) {
    buffer.data = static_cast<char*>(std::aligned_alloc(kDirectAlign, kBatch));
    if (buffer.data == nullptr) return 0;
  }
  if (!set_direct(fd, true)) return 0;
  int error = 0;
  while (bytes.left() >= kDirectAlign) {
    const std::size_t n = std::min(kBatch, bytes.left() / kDirectAlign * kDirectAlign);
    bytes.copy(buffer.data, n);
    const ssize_t done = ::write(fd, buffer.data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      // Refused as direct (not supported here after all, or an alignment
      // this device does not take): nothing was written, the cache takes it.
      if (errno != EINVAL) error = errno;
      break;
    }
    bytes.advance(static_cast<std::size_t>(done));
    written += done;
    if (static_cast<std::size_t>(done) != n) break;  // a short write: the rest through the cache
  }
  if (!set_direct(fd, false) && error == 0) error = errno;
  return error;
}

// Writes all of `pieces` to `fd`, going on after a partial write. Returns
// the errno of a failed write, or 0.
int write_all(int fd, std::span<const std::string_view> pieces) {
  PieceCursor bytes(pieces);
  off_t written = 0;
  if (const int error = write_direct(fd, bytes, written); error != 0) return error;
  return write_buffered(fd, bytes, written);
}

// Removes the name `temp` whatever stands there, without following it. An
// empty directory is removed too; one with something in it is left alone
// (what it holds is not this program's to delete) and the write refused.
Status clear_temporary(const std::filesystem::path& temp) {
  if (::unlink(temp.c_str()) == 0 || errno == ENOENT) return {};
  int error = errno;
  if (error == EISDIR || error == EPERM) {
    if (::rmdir(temp.c_str()) == 0 || errno == ENOENT) return {};
    error = errno;
    if (error == ENOTEMPTY || error == EEXIST) {
      return fail("could not create " + quote_path(temp) +
                  ": a directory that is not empty stands at that name");
    }
  }
  return fail("could not create " + quote_path(temp) + ": " + system_message(error));
}

// Writes the text of each snapshot at `positions` into texts[position]. The
// first save after opening writes every snapshot, most of the file: that
// work is shared among a few threads, each writing whole snapshots into their
// own strings, so the bytes are the same as written one after another.
void write_snapshot_texts(const std::vector<Snapshot>& snapshots,
                          std::span<const std::size_t> positions,
                          std::vector<JsonFileStore::SnapshotText>& texts) {
  constexpr std::size_t kMaxThreads = 8;
  // Below this many nodes in all, starting threads costs more than it saves.
  constexpr std::size_t kNodesPerThread = 20'000;
  std::size_t nodes = 0;
  for (std::size_t i : positions) nodes += snapshots[i].data.nodes.size();
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted =
      std::min({kMaxThreads, hardware, positions.size(), nodes / kNodesPerThread});

  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto work = [&] {
    try {
      for (std::size_t k = next++; k < positions.size(); k = next++) {
        texts[positions[k]].text = json::write_pretty_snapshot(snapshots[positions[k]]);
      }
    } catch (...) {
      const std::lock_guard guard(failure_lock);
      if (!failure) failure = std::current_exception();
      next = positions.size();  // the others stop at their next snapshot
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones started and this one do the rest
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string quote_path(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string& s = path.native();
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const auto len = utf8_length(s, i);
    if (len == 0) {  // a byte that is not UTF-8
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(s, i, len);
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >> 4) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

Result<std::filesystem::path> storage_path(const PathService& paths) {
  auto dir = paths.app_data_dir();
  if (!dir) return fail("no app data directory: " + dir.error());
  std::filesystem::path wanted = *dir;
  if (!wanted.has_filename() && wanted.has_relative_path()) wanted = wanted.parent_path();

  const auto cannot_create = [&](int error) {
    return fail("could not create " + quote_path(*dir) + ": " + system_message(error));
  };
  // The directories that do not exist yet, the innermost first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = wanted; !p.empty(); p = p.parent_path()) {
    struct stat info {};
    if (::stat(p.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return cannot_create(ENOTDIR);
      break;
    }
    if (p == p.parent_path()) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) == 0) continue;
    const int error = errno;
    std::error_code ec;
    if (error == EEXIST && std::filesystem::is_directory(*it, ec)) continue;  // made meanwhile
    return cannot_create(error);
  }
  // A new directory is durable once it is synced and so is its parent, which
  // holds its name; without this the first plan could vanish with a power
  // loss, directory and all.
  for (const std::filesystem::path& created : missing) {
    if (auto synced = sync_directory(created); !synced) return fail(std::move(synced).error());
  }
  if (!missing.empty()) {
    if (auto synced = sync_directory(parent_of(missing.back())); !synced)
      return fail(std::move(synced).error());
  }
  return *dir / kPlanFileName;
}

namespace {

std::string too_large(const std::filesystem::path& path, std::uint64_t size, std::uint64_t limit) {
  return quote_path(path) + " is too large to read: " + std::to_string(size) +
         " bytes, more than the limit of " + std::to_string(limit) + " bytes";
}

// What a file that is not a regular one is, for the message.
std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// The rest of an open file whose size is `size` (as far as fstat knows). A
// file that grows past `limit` while it is read is refused all the same.
Result<std::string> read_open_file(const Fd& fd, const std::filesystem::path& path,
                                   std::uint64_t size, std::uint64_t limit) {
  std::string bytes;
  // A little spare room lets the JSON reader parse the text in place.
  if (size > 0) bytes.reserve(static_cast<std::size_t>(size) + 64);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_message(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) return fail(too_large(path, bytes.size(), limit));
  }
  return bytes;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, bool* missing) {
  if (missing) *missing = false;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    if (missing) *missing = error == ENOENT;
    return fail(system_message(error));
  }
  struct stat info {};
  const bool known = ::fstat(fd.get(), &info) == 0 && info.st_size > 0;
  return read_open_file(fd, path, known ? static_cast<std::uint64_t>(info.st_size) : 0,
                        std::numeric_limits<std::uint64_t>::max());
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit,
                                      bool* missing) {
  if (missing) *missing = false;
  // Opening without blocking: a FIFO with no writer would otherwise hold the
  // call (and the window) forever. A symbolic link is followed, since what it
  // leads to is checked once open: a plan kept elsewhere and linked in is a
  // regular file all the same, and a link to a device is refused as one.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0) {
    const int error = errno;
    if (missing) *missing = error == ENOENT;
    // A socket cannot be opened at all ("No such device or address"): say
    // what stands there, as for the kinds that can.
    if (error != ENOENT && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return fail(quote_path(path) + " is " + std::string(kind_of(info.st_mode)) +
                  ", not a regular file");
    }
    return fail(system_message(error));
  }
  if (::fstat(fd.get(), &info) != 0) return fail(system_message(errno));
  if (!S_ISREG(info.st_mode)) {
    return fail(quote_path(path) + " is " + std::string(kind_of(info.st_mode)) +
                ", not a regular file");
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return fail(too_large(path, size, limit));
  return read_open_file(fd, path, size, limit);
}

Result<Contents> JsonFileStore::load() {
  bool missing = false;
  auto bytes = read_regular_file(path_, kMaxReadBytes, &missing);
  if (!bytes) {
    if (missing) return Contents{};
    return fail(std::move(bytes).error());
  }
  auto contents = json::read_contents(*bytes);
  if (!contents) return fail(quote_path(path_) + " is corrupt: " + contents.error());
  return contents;
}

void JsonFileStore::keep_to_directory(const DirectoryIdentity& identity) { directory_ = identity; }

Status JsonFileStore::check_directory() const {
  if (!directory_) return {};
  std::filesystem::path dir = path_.parent_path();
  if (dir.empty()) dir = ".";
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0 && info.st_dev == directory_->device &&
      info.st_ino == directory_->inode)
    return {};
  return fail("not saved: the data directory " + quote_path(dir) +
              " was moved or replaced while this plan was open");
}

Status JsonFileStore::save(const Contents& contents) {
  if (auto same = check_directory(); !same) return same;
  snapshot_texts_.clear();  // without revisions no text can be told current
  return atomic_write_bytes(path_, json::write_pretty(contents));
}

Status JsonFileStore::save_tracked(const Contents& contents,
                                   std::span<const std::uint64_t> snapshot_revisions) {
  if (snapshot_revisions.size() != contents.snapshots.size()) return save(contents);
  if (auto same = check_directory(); !same) return same;
  // A revision names one value of one snapshot, so the earlier text of the
  // same revision is that value's text.
  std::vector<SnapshotText> old = std::move(snapshot_texts_);
  snapshot_texts_.clear();
  std::unordered_map<std::uint64_t, std::size_t> by_revision;
  by_revision.reserve(old.size());
  for (std::size_t i = 0; i < old.size(); ++i) by_revision.emplace(old[i].revision, i);

  std::vector<SnapshotText> fresh;
  fresh.reserve(contents.snapshots.size());
  std::vector<std::size_t> unwritten;  // positions whose text is written afresh
  for (std::size_t i = 0; i < contents.snapshots.size(); ++i) {
    const std::uint64_t revision = snapshot_revisions[i];
    const auto found = by_revision.find(revision);
    if (found != by_revision.end()) {
      fresh.push_back(std::move(old[found->second]));
      by_revision.erase(found);  // a text moves once; a repeated revision is written afresh
    } else {
      fresh.push_back(SnapshotText{revision, {}});
      unwritten.push_back(i);
    }
  }
  old.clear();
  write_snapshot_texts(contents.snapshots, unwritten, fresh);

  std::vector<std::string_view> texts;
  texts.reserve(fresh.size());
  for (const SnapshotText& entry : fresh) texts.emplace_back(entry.text);
  std::string text;
  const std::vector<std::string_view> pieces = json::write_pretty_pieces(contents, texts, text);
  snapshot_texts_ = std::move(fresh);
  return atomic_write_bytes(path_, pieces);
}

Status atomic_write_bytes(const std::filesystem::path& target, std::string_view bytes) {
  return atomic_write_bytes(target, std::span<const std::string_view>(&bytes, 1));
}

Status atomic_write_bytes(const std::filesystem::path& target,
                          std::span<const std::string_view> pieces) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == ".." || !valid_utf8(name)) {
    return fail(quote_path(target) + " has no file name");
  }
  const std::filesystem::path temp = dir / ("." + name + ".tmp");

  // The new file keeps the permissions of the one it replaces; a first file
  // takes the creation bits and the process's mask.
  struct stat replaced {};
  const bool replaces = ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);

  // Whatever stands at the temporary name was not made by this write: a file
  // left by a crash, or something planted there (a FIFO that would hold the
  // open, a hard link whose other name would be written through, a symbolic
  // link). Its name is removed, never followed, and the file is created
  // afresh; should anything take the name meanwhile, the exclusive create
  // fails instead of opening it.
  if (auto cleared = clear_temporary(temp); !cleared) return cleared;
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               0666));
  if (fd.get() < 0 || (replaces && ::fchmod(fd.get(), replaced.st_mode & 0777) != 0))
    return fail("could not create " + quote_path(temp) + ": " + system_message(errno));

  if (const int error = write_all(fd.get(), pieces); error != 0) {
    return fail("could not write " + quote_path(temp) + ": " + system_message(error));
  }
  if (::fsync(fd.get()) != 0) {
    return fail("could not flush " + quote_path(temp) + ": " + system_message(errno));
  }
  if (const int error = fd.close(); error != 0) {
    return fail("could not write " + quote_path(temp) + ": " + system_message(error));
  }

  int last_error = 0;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // The rename is durable only once the directory is synced: until then a
    // power loss can bring the old file back, so a failed sync is a failed
    // write (the new file is in place, and the next write syncs again).
    if (::rename(temp.c_str(), target.c_str()) == 0) return sync_directory(dir);
    last_error = errno;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
  }
  ::unlink(temp.c_str());
  return fail("could not rename " + quote_path(temp) + " to " + quote_path(target) + ": " +
              system_message(last_error));
}

}  // namespace vantrel
