// Reading a file the user chose, for read_text_file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "store/result.h"

namespace vantrel::commands {

// Far above any plan the program writes (a plan of 5,000 nodes and 100 full
// snapshots is about 185 MB), low enough that a mistaken pick cannot take
// the memory of the machine.
inline constexpr std::uint64_t kMaxReadBytes = std::uint64_t{1} << 30;

// The whole of a regular file of at most `limit` bytes. Anything else is
// refused without waiting on it: a FIFO, a device, a socket or a directory
// ("<path>" is a FIFO, not a regular file), or a larger file ("<path>" is too
// large to read: N bytes, more than the limit of L bytes). Other failures are
// the system's message alone.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      std::uint64_t limit = kMaxReadBytes);

}  // namespace vantrel::commands
