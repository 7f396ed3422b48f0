// The records the sync recorder (sync_recorder.cpp) writes and the power-loss
// test reads.
#pragma once

#include <cstdint>

namespace vantrel::testing {

enum class SyncOp : std::uint32_t {
  kOpen = 1,  // fd, value = open flags, first = path
  kWrite,     // fd, value = offset, first = the bytes written
  kTruncate,  // fd, value = new length
  kSync,      // fd
  kClose,     // fd
  kRename,    // first = old path, second = new path
  kUnlink,    // first = path
  kMkdir,     // first = path
};

struct SyncRecord {
  std::uint32_t op;
  std::int32_t fd;
  std::int64_t value;
  std::uint32_t first;   // bytes of the first payload
  std::uint32_t second;  // bytes of the second payload
};

}  // namespace vantrel::testing
