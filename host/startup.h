// The start-up sequence shared by the application and the loopback harness:
// find the plan file, lock its directory, open the store over it, and create
// the shared state.
//
// Platform-neutral: the platform supplies the data directory through a
// PathService and adds its own steps (the window title) after these.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "store/file_store.h"
#include "store/result.h"
#include "store/store.h"

namespace vantrel::host {

// What a failed start-up prints before the process ends: this prefix and the
// hook's message.
inline constexpr std::string_view kSetupFailurePrefix =
    "Failed to setup app: error encountered during setup hook: ";

// The full fatal text for a start-up hook that failed with `message`.
std::string setup_failure_text(std::string_view message);

// An exclusive advisory lock (flock) on the data directory itself, held
// through an open descriptor of it: one process serves the plan in a
// directory. The system releases it when the process ends, however it ends,
// and it leaves nothing behind in the directory.
class DataDirLock {
 public:
  // Fails with `"<dir>" is in use by another Vantrel process` while another
  // process (or another lock in this one) holds the directory.
  static Result<DataDirLock> acquire(const std::filesystem::path& dir);

  // The locked directory's device and inode.
  DirectoryIdentity identity() const { return identity_; }

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&& other) noexcept;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  ~DataDirLock();

 private:
  DataDirLock(int fd, DirectoryIdentity identity) : fd_(fd), identity_(identity) {}
  int fd_ = -1;
  DirectoryIdentity identity_;
};

// The opened plan of a serving process: the shared state, owned like a
// pointer, and the lock on its data directory, held for as long as the state
// lives (and released after it).
class ServedPlan {
 public:
  ServedPlan(DataDirLock lock, std::unique_ptr<AppState> state)
      : lock_(std::move(lock)), state_(std::move(state)) {}

  AppState& operator*() const { return *state_; }
  AppState* operator->() const { return state_.get(); }

 private:
  DataDirLock lock_;
  std::unique_ptr<AppState> state_;
};

// Resolves the plan file's path (creating the data directory when missing),
// locks the data directory, opens the store over a JsonFileStore for it (a
// missing file is an empty plan; the store saves only while the locked
// directory is still the one at its path) and returns the served plan. On failure the
// hook's message ("no app data directory: ...", "could not create ...", the
// lock's refusal, or the plan file's read or corrupt message); nothing is
// written in either case.
Result<ServedPlan> open_app_state(const PathService& paths);

}  // namespace vantrel::host
