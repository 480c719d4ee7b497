#pragma once
// Things that are not a readable data file, planted where one belongs: a pipe (whose plain open
// would wait for a writer forever), a link, a folder, a file far too large, and one that can't be
// read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace testsupport {

enum class Obstacle { Fifo, Link, Folder, Oversized, Unreadable };

inline std::string_view name(Obstacle o) {
  switch (o) {
    case Obstacle::Fifo: return "a pipe";
    case Obstacle::Link: return "a link";
    case Obstacle::Folder: return "a folder";
    case Obstacle::Oversized: return "a file of 200 MB";
    case Obstacle::Unreadable: return "an unreadable file";
  }
  return "?";
}

// The obstacles this process can plant: root reads any file, so no unreadable one then.
inline std::vector<Obstacle> all_obstacles() {
  std::vector<Obstacle> out{Obstacle::Fifo, Obstacle::Link, Obstacle::Folder, Obstacle::Oversized};
  if (::geteuid() != 0) out.push_back(Obstacle::Unreadable);
  return out;
}

// Plants `o` at `path` (its folder made). A link points to `link_target`, which is written with
// `content` first; an unreadable file holds `content`. A large file is sparse: cheap to make.
inline void plant(Obstacle o, const std::filesystem::path& path, const std::filesystem::path& link_target,
                  std::string_view content) {
  namespace fs = std::filesystem;
  fs::create_directories(path.parent_path());
  switch (o) {
    case Obstacle::Fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
      break;
    case Obstacle::Link:
      fs::create_directories(link_target.parent_path());
      write_file(link_target, content);
      fs::create_symlink(link_target, path);
      break;
    case Obstacle::Folder:
      fs::create_directories(path);
      write_file(path / "inside", "x");
      break;
    case Obstacle::Oversized:
      write_file(path, content);
      fs::resize_file(path, std::uint64_t{200} << 20);
      break;
    case Obstacle::Unreadable:
      write_file(path, content);
      fs::permissions(path, fs::perms::none);
      break;
  }
}

// What `plant` put there, as the set-aside copy should show it.
inline bool kept_as_planted(Obstacle o, const std::filesystem::path& kept) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(kept, ec);
  switch (o) {
    case Obstacle::Fifo: return st.type() == fs::file_type::fifo;
    case Obstacle::Link: return st.type() == fs::file_type::symlink;
    case Obstacle::Folder: return st.type() == fs::file_type::directory;
    case Obstacle::Oversized: return st.type() == fs::file_type::regular && fs::file_size(kept, ec) == (200u << 20);
    case Obstacle::Unreadable: return st.type() == fs::file_type::regular;
  }
  return false;
}

}  // namespace testsupport
