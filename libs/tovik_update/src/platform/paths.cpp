#include "tovik_update/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "tovik_update/folders.hpp"

namespace tovik_update::paths {

namespace fs = std::filesystem;
using zelvanor_launcher_core::fail;

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

Result<std::optional<std::string>> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(os_error(errno));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(os_error(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(text));
}

std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (unsigned char c : path.string()) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

Paths Paths::under(const fs::path& root) { return Paths{root / "data", root / "cache"}; }

bool portable_marker(const fs::path& program) {
  // Only an empty path or a bare root has no parent; a bare file name lies in the current folder.
  if (!program.has_relative_path()) return false;
  fs::path parent = program.parent_path();
  std::error_code ec;
  // status() follows links; a folder of that name does not count.
  return fs::is_regular_file(fs::status(parent / "portable.txt", ec));
}

Result<Paths> resolve(const Layout& layout) {
  if (layout.program && portable_marker(*layout.program)) {
    return Paths::under(layout.program->parent_path() / layout.portable_root);
  }
  auto data = layout.base();
  if (!data) return fail("no per-user data folder on this system");
  auto cache = layout.base();
  if (!cache) return fail("no per-user cache folder on this system");
  return Paths{*data / layout.per_user, *cache / layout.per_user};
}

Result<Paths> Paths::for_exe(const AppDescriptor& app, const fs::path& program) {
  std::string root;
  for (char c : app.display_name) {
    if (c != ' ') root += c;
  }
  root += "Data";
  return resolve(Layout{program, root, app.display_name, &folders::local_app_data});
}

Result<Paths> Paths::per_user(std::string_view name) {
  return resolve(Layout{std::nullopt, {}, std::string(name), &folders::local_app_data});
}

namespace {

constexpr unsigned kMaxNames = 65536;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kTemporaryMode = 0600;

std::string temp_name() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(gen)];
  return name;
}

// The mode a normally created file gets: 0666 less the umask. Read from /proc because umask(2)
// can only be read by changing it, which would race with other threads creating files.
mode_t normal_mode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned v = 0;
        if (std::sscanf(line, "Umask: %o", &v) == 1) {
          mask = static_cast<mode_t>(v);
          break;
        }
      }
      std::fclose(f);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

bool write_all(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct OpenTemp {
  int fd = -1;
  fs::path path;
  ~OpenTemp() {
    if (fd >= 0) ::close(fd);
  }
  // Removes the temporary file after a failure; a failure to remove it is not reported.
  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    ::unlink(path.c_str());
  }
};

}  // namespace

Status write_atomic(const fs::path& target, std::string_view bytes) {
  if (target.empty() || !target.has_filename()) return fail("no parent folder");
  fs::path parent = target.parent_path();

  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(fmt::format("couldn't create {} ({})", parent.string(), os_error(ec.value())));
  }

  fs::path dir = parent;
  if (!dir.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) {
      return fail(fmt::format("couldn't create a temporary file in {} ({})", parent.string(),
                              os_error(ec.value())));
    }
    dir = cwd / parent;
  }

  OpenTemp tmp;
  for (unsigned attempt = 0;; ++attempt) {
    if (attempt == kMaxNames) {
      return fail(fmt::format("couldn't create a temporary file in {} (too many temporary files exist at path {})",
                              parent.string(), quoted(dir)));
    }
    fs::path candidate = dir / temp_name();
    int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kTemporaryMode);
    if (fd >= 0) {
      tmp.fd = fd;
      tmp.path = std::move(candidate);
      break;
    }
    int err = errno;
    if (err == EEXIST || err == EADDRINUSE) continue;
    return fail(fmt::format("couldn't create a temporary file in {} ({} at path {})", parent.string(),
                            os_error(err), quoted(candidate)));
  }

  int err = 0;
  if (!write_all(tmp.fd, bytes, err)) {
    tmp.discard();
    return fail(fmt::format("couldn't write {} ({} at path {})", tmp.path.string(), os_error(err), quoted(tmp.path)));
  }

  if (::fsync(tmp.fd) != 0) {
    err = errno;
    tmp.discard();
    return fail(fmt::format("couldn't sync {} ({})", tmp.path.string(), os_error(err)));
  }

  // The temporary file was private; it gets a normal file's mode before it takes the target's place.
  auto replace_failed = [&](int e) {
    tmp.discard();
    return fail(fmt::format("couldn't replace {} (failed to persist temporary file: {})", target.string(),
                            os_error(e)));
  };
  if (::fchmod(tmp.fd, normal_mode()) != 0) return replace_failed(errno);
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) {
    err = errno;
    ::fchmod(tmp.fd, kTemporaryMode);
    return replace_failed(err);
  }

  ::close(tmp.fd);
  tmp.fd = -1;
  return {};
}

}  // namespace tovik_update::paths
