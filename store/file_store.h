// The plan file: where it lives, reading it, and the one safe write path.
//
// Every write of a file goes through atomic_write_bytes: the bytes go to a
// temporary file beside the target (".<name>.tmp"), are synced to the device,
// and the temporary file is renamed over the target, so a reader sees either
// the old complete file or the new complete file, never a partial one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/model.h"
#include "store/result.h"
#include "store/store.h"

namespace vantrel {

inline constexpr std::string_view kPlanFileName = "plan.json";

// The platform's answer to "where does this application keep per-user data".
class PathService {
 public:
  virtual ~PathService() = default;
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
};

// A fixed directory: the loopback harness's --data-dir, and tests.
class FixedPathService final : public PathService {
 public:
  explicit FixedPathService(std::filesystem::path dir) : dir_(std::move(dir)) {}
  Result<std::filesystem::path> app_data_dir() const override { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The plan file's path inside the data directory, which is created (with its
// parents) when missing. Each directory created is synced, and so is the
// parent of the outermost one, before the path is returned; a failure of those
// syncs is "could not flush <quoted directory>: <system message>".
Result<std::filesystem::path> storage_path(const PathService& paths);

// Which directory a path named when it was looked at: its device and inode.
struct DirectoryIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The file backend of the store.
class JsonFileStore final : public PlanStore {
 public:
  explicit JsonFileStore(std::filesystem::path path) : path_(std::move(path)) {}

  // A missing file is the default document. The file is read like a file
  // the user chose (read_regular_file): what is not a regular file, or is
  // larger than kMaxReadBytes, is refused with its quoted path at once; an
  // otherwise unreadable one gives the system's message; an invalid one
  // `"<path>" is corrupt: <reader message>`.
  Result<Contents> load() override;
  // Writes the pretty text with atomic_write_bytes, every snapshot's text
  // written afresh.
  Status save(const Contents& contents) override;
  // The same text, reusing the text of every snapshot whose revision was
  // also given to the previous save: only the snapshots that changed since
  // are written again. Nothing is compared: the revisions say what changed.
  Status save_tracked(const Contents& contents,
                      std::span<const std::uint64_t> snapshot_revisions) override;

  const std::filesystem::path& path() const { return path_; }

  // The pretty text of a snapshot as last saved, by the snapshot's revision.
  struct SnapshotText {
    std::uint64_t revision;
    std::string text;
  };

  // From now on a save writes only while the plan file's directory is still
  // `identity` (the directory the process locked): once it has been moved or
  // replaced at its path, every save fails with `not saved: the data
  // directory "<dir>" was moved or replaced while this plan was open` and
  // writes nothing, rather than write into a plan another process may serve.
  void keep_to_directory(const DirectoryIdentity& identity);

 private:
  Status check_directory() const;

  std::filesystem::path path_;
  std::vector<SnapshotText> snapshot_texts_;  // in the order of the last save
  std::optional<DirectoryIdentity> directory_;
};

// Writes `bytes` to `target` through a synced temporary file and a rename
// (five attempts, waiting 20, 40, 60, 80 and 100 ms after the failed ones).
// Whatever stands at the temporary name is removed first, never followed (an
// empty directory too; one that is not empty fails the write, "could not
// create <quoted temporary path>: a directory that is not empty stands at that
// name"), and the temporary file is created anew without blocking, so a write
// never opens, blocks on or writes through a file it did not create. The new
// file takes
// the permission bits of the regular file it replaces. After the rename the
// directory is synced too, so the new name survives a power loss: a failure
// of that sync fails the write ("could not flush <quoted directory>: ..."),
// unless the file system cannot sync directories at all (EINVAL, ENOTSUP).
// A file of a megabyte or more is written past the page cache where the file
// system allows it (through the cache where it does not), synced all the same.
Status atomic_write_bytes(const std::filesystem::path& target, std::string_view bytes);
// The same, for the concatenation of `pieces`, written without joining them.
Status atomic_write_bytes(const std::filesystem::path& target,
                          std::span<const std::string_view> pieces);

// A path between double quotation marks, with `"` and `\` preceded by `\` and
// non-printing characters written as escapes; for messages.
std::string quote_path(const std::filesystem::path& path);

// Reads a whole file. `missing` is set when the failure is that the file does
// not exist. The message is the system's, without the path.
Result<std::string> read_file(const std::filesystem::path& path, bool* missing = nullptr);

// Far above any plan the program writes (a plan of 5,000 nodes and 100 full
// snapshots is about 185 MB), low enough that a mistaken pick cannot take
// the memory of the machine.
inline constexpr std::uint64_t kMaxReadBytes = std::uint64_t{1} << 30;

// The whole of a regular file of at most `limit` bytes, for a file the user
// chose. Anything else is refused without waiting on it: a FIFO, a device, a
// socket or a directory ("<path>" is a FIFO, not a regular file), or a larger
// file ("<path>" is too large to read: N bytes, more than the limit of L
// bytes). Other failures are the system's message alone; `missing` is set
// when the failure is that nothing stands at `path`. A symbolic link is
// followed and what it leads to is checked.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      std::uint64_t limit = kMaxReadBytes, bool* missing = nullptr);

}  // namespace vantrel
