#pragma once
// Unpacking a portable ZIP archive into an empty folder under fixed safety rules and limits.
// Shared by the launcher's portable app installs and its own portable self-update.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tovik_update::portable {

using base::Result;

// At most this many entries, folders included.
inline constexpr std::size_t MAX_ENTRIES = 10000;
// The declared unpacked sizes of all files together at most 4 GiB.
inline constexpr std::uint64_t MAX_TOTAL_SIZE = 4294967296;
// Names: the longest component (bytes; the Linux limit, below Windows' 255 UTF-16 units), the
// most components, and the longest path below the destination and the destination together, in
// bytes of UTF-8 with "/" between components. An archive within them unpacks in bounded time and
// within every system's limits.
inline constexpr std::size_t MAX_COMPONENT = 255;
inline constexpr std::size_t MAX_DEPTH = 128;
inline constexpr std::size_t MAX_PATH_TEXT = 2048;

// Failure texts; the system's and the ZIP reader's own texts pass through unchanged.
namespace text {
inline constexpr std::string_view TOO_MANY_FILES = "The portable ZIP contains too many files.";
inline constexpr std::string_view UNSAFE_PATH = "The portable ZIP contains an unsafe path.";
inline constexpr std::string_view UNSAFE_PATH_OR_LINK = "The portable ZIP contains an unsafe path or link.";
inline constexpr std::string_view DUPLICATE_PATHS = "The portable ZIP contains duplicate paths.";
inline constexpr std::string_view TOO_LARGE = "The portable ZIP is too large.";
inline constexpr std::string_view UNEXPECTED_SIZE = "The portable ZIP has an unexpected unpacked size.";
// "couldn't read the portable ZIP ({0})" with the reader's text.
std::string unreadable(std::string_view reason);
}  // namespace text

struct Extracted {
  std::vector<std::filesystem::path> files;    // every file written, relative, in archive order
  std::vector<std::filesystem::path> entries;  // every entry, folders and files alike
};

// Unpacks `zip` into `destination`, an existing empty folder. Every path written lies below it;
// nothing is ever overwritten; every name (the rules, the bounds above, duplicates) is checked
// before anything is written, and the sizes before or while writing. Entries are
// streamed one at a time through an 8192-byte buffer. On failure what was written stays (the
// caller removes the folder).
Result<Extracted> extract(const std::filesystem::path& zip, const std::filesystem::path& destination);

}  // namespace tovik_update::portable
