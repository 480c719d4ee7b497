// Resumable, checked downloads and the files around them.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "tovik_update/http.hpp"
#include "tovik_update/sha256.hpp"
#include "zelvanor_launcher_core/ascii.hpp"
#include "zelvanor_launcher_core/log.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tovik_update::http {

using zelvanor_launcher_core::fail;
namespace log = zelvanor_launcher_core::log;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t BUFFER = 262144;
constexpr int GIVE_UP_AFTER = 8;

bool digest_equals(std::string_view actual, std::string_view expected) {
  return zelvanor_launcher_core::ascii::iequals(actual, expected);
}

bool valid_digest(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::FILE* open_file(const fs::path& p, const char* mode) {
#ifdef _WIN32
  std::wstring m(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(p.c_str(), m.c_str());
#else
  return std::fopen(p.c_str(), mode);
#endif
}

bool seek_end(std::FILE* f) {
#ifdef _WIN32
  return _fseeki64(f, 0, SEEK_END) == 0;
#else
  return fseeko(f, 0, SEEK_END) == 0;
#endif
}

// Flushes our buffers and the system's to the disk; errno on failure.
int flush_to_disk(std::FILE* f) {
  if (std::fflush(f) != 0) return errno;
#ifdef _WIN32
  if (_commit(_fileno(f)) != 0) return errno;
#else
  if (fsync(fileno(f)) != 0) return errno;
#endif
  return 0;
}

std::uint64_t file_length(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

// Windows' "in use" (32) and "access denied" (5), and what Linux reports in their place.
bool rename_busy(const std::error_code& ec) {
#ifdef _WIN32
  return ec.value() == 32 || ec.value() == 5;
#else
  return ec == std::errc::device_or_resource_busy || ec == std::errc::text_file_busy ||
         ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
#endif
}

std::chrono::milliseconds pause_after(int failures) {
  int n = failures < 1 ? 1 : failures;
  std::int64_t seconds = n >= 6 ? 30 : (std::int64_t{1} << (n - 1));
  if (seconds > 30) seconds = 30;
  return std::chrono::seconds(seconds);
}

// The SHA-256 of the partial file, kept up to date while writing so a finished download needs
// no second read.
struct RunningDigest {
  std::unique_ptr<sha256::Hasher> hasher;
  std::uint64_t bytes = 0;
  bool valid = false;

  void restart() {
    hasher = std::make_unique<sha256::Hasher>();
    bytes = 0;
    valid = true;
  }
  // Makes the digest cover the first `length` bytes of the file.
  void resume(const fs::path& part, std::uint64_t length) {
    if (valid && bytes == length) return;
    restart();
    std::ifstream in(part, std::ios::binary);
    std::vector<char> buf(BUFFER);
    while (bytes < length && in) {
      auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(buf.size(), length - bytes));
      in.read(buf.data(), want);
      auto got = in.gcount();
      if (got <= 0) break;
      hasher->update(buf.data(), static_cast<std::size_t>(got));
      bytes += static_cast<std::uint64_t>(got);
    }
    if (bytes != length) valid = false;
  }
  // Whether the digest covers exactly `length` bytes and equals `expected`; spends it.
  std::optional<bool> matches(std::uint64_t length, std::string_view expected) {
    if (!valid || bytes != length) return std::nullopt;
    valid = false;
    return digest_equals(hasher->finish_hex(), expected);
  }
};

struct Outcome {
  enum class Kind { Complete, Verify, Stopped, Fatal, Retry } kind = Kind::Complete;
  std::string text;
  bool progress = false;
};

Outcome make(Outcome::Kind k, std::string text = {}, bool progress = false) { return {k, std::move(text), progress}; }

struct FileCloser {
  std::FILE* f = nullptr;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

}  // namespace

// ---- files ----

fs::path part_path(const fs::path& target, std::uint64_t size) {
  auto name = target.filename().string() + fmt::format(".{}.part", size);
  return target.parent_path() / name;
}

std::optional<std::uint64_t> partial_bytes(const fs::path& target, std::uint64_t size) {
  std::error_code ec;
  auto n = fs::file_size(part_path(target, size), ec);
  if (ec || n == 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

void discard(const fs::path& target, std::uint64_t size) {
  std::error_code ec;
  fs::remove(part_path(target, size), ec);
  fs::remove(target, ec);
}

Result<std::string> sha256_file(const fs::path& path) {
  FileCloser file{open_file(path, "rb")};
  if (!file.f) return fail(fmt::format("couldn't read {} ({})", path.string(), errno_text(errno)));
  sha256::Hasher hasher;
  std::vector<char> buf(BUFFER);
  for (;;) {
    auto n = std::fread(buf.data(), 1, buf.size(), file.f);
    if (n > 0) hasher.update(buf.data(), n);
    if (n < buf.size()) {
      if (std::ferror(file.f)) return fail(fmt::format("couldn't read {} ({})", path.string(), errno_text(errno ? errno : EIO)));
      break;
    }
  }
  return hasher.finish_hex();
}

bool matches_published(const fs::path& path, std::string_view digest) {
  auto actual = sha256_file(path);
  return actual && digest_equals(*actual, digest);
}

void clean_downloads(const fs::path& folder, std::chrono::seconds partial_limit, std::chrono::seconds other_limit,
                     std::string_view log_target) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto& entry = *it;
    std::error_code e;
    auto status = entry.symlink_status(e);
    if (e || !fs::is_regular_file(status)) continue;
    auto written = entry.last_write_time(e);
    if (e) continue;
    if (written > now || now - written < 60s) continue;
    auto age = now - written;
    auto name = entry.path().filename().string();
    bool remove = false;
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
      auto stem = std::string_view(name).substr(0, name.size() - 5);
      auto dot = stem.rfind('.');
      bool well_formed = dot != std::string_view::npos && dot + 1 < stem.size();
      if (well_formed)
        for (char c : stem.substr(dot + 1))
          if (c < '0' || c > '9') well_formed = false;
      remove = !well_formed || age > partial_limit;
    } else {
      remove = age > other_limit;
    }
    if (remove) {
      log::info(log_target, "removing stale download {}", entry.path().string());
      fs::remove(entry.path(), e);
    }
  }
}

// ---- the download ----

Status Http::download(std::string_view url_view, const fs::path& target, std::uint64_t size, std::string_view digest,
                      const Stop& stop, const Progress& progress_cb) const {
  const Options& o = *options_;
  const std::string url(url_view);
  const std::string_view target_log = o.log_target;
  auto progress = [&](Transfer::Kind kind, std::uint64_t done, std::uint64_t total) {
    if (progress_cb) progress_cb(Transfer{kind, done, total});
  };

  if (o.require_digest && !valid_digest(digest))
    return fail("the release publishes no valid checksum for this file, so it wasn't downloaded");

  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(fmt::format("couldn't create {} ({})", target.parent_path().string(), ec.message()));
  }

  if (fs::is_regular_file(target, ec)) {
    bool touched = false;
    if (FileCloser f{open_file(target, "r+b")}; f.f) {
      std::error_code te;
      fs::last_write_time(target, fs::file_time_type::clock::now(), te);
      touched = !te;
    }
    if (touched && matches_published(target, digest)) {
      progress(Transfer::Kind::Downloading, size, size);
      return {};
    }
  }

  const fs::path part = part_path(target, size);
  int failures = 0;
  bool first = true;
  bool restarted = false;
  RunningDigest running;

  auto finish = [&](std::string text) -> Status {
    if (text == "paused") return fail(text);
    if (text == "cancelled") {
      std::error_code e;
      fs::remove(part, e);
      return fail(text);
    }
    log::warn(target_log, "download of {} failed: {}", url, text);
    return fail(std::move(text));
  };

  auto attempt = [&](std::uint64_t on_disk) -> Outcome {
    Request req;
    req.url = url;
    req.profile = choose(Profile::Download, url);
    req.decode = false;
    req.headers.push_back({"Accept-Encoding", "identity"});
    if (on_disk > 0) req.headers.push_back({"Range", fmt::format("bytes={}-", on_disk)});

    std::optional<Outcome> outcome;
    FileCloser file;
    std::uint64_t offset = 0, written = 0, total = 0, limit = 0;

    auto on_head = [&](const Head& head) -> bool {
      std::uint64_t start = 0;
      switch (head.status) {
        case 200: {
          total = size;
          auto cl = head.header("content-length");
          if (cl && readable(*cl))
            if (auto n = parse_u64(*cl); n && *n != 0) total = *n;
          break;
        }
        case 206: {
          auto bad = [&] {
            outcome = make(Outcome::Kind::Retry, "the server sent an unreadable partial response");
            return false;
          };
          auto cr = head.header("content-range");
          if (!cr || !readable(*cr)) return bad();
          std::string_view v = trim(*cr);
          if (v.rfind("bytes ", 0) != 0) return bad();
          v.remove_prefix(6);
          auto slash = v.find('/');
          if (slash == std::string_view::npos) return bad();
          auto range = v.substr(0, slash);
          auto dash = range.find('-');
          if (dash == std::string_view::npos) return bad();
          auto s = parse_u64(trim(range.substr(0, dash)));
          if (!s) return bad();
          start = *s;
          auto t = trim(v.substr(slash + 1));
          if (t == "*") {
            total = size;
          } else if (auto n = parse_u64(t)) {
            total = *n;
          } else {
            return bad();
          }
          break;
        }
        case 401:
        case 403:
          outcome = make(Outcome::Kind::Retry, fmt::format("the server refused the download (HTTP {})", head.status));
          return false;
        case 404:
        case 410:
          outcome = make(Outcome::Kind::Fatal, "the file is no longer on the release page");
          return false;
        case 416:
          if (on_disk > 0) {
            outcome = make(Outcome::Kind::Verify);
            return false;
          }
          [[fallthrough]];
        default:
          outcome = make(Outcome::Kind::Retry, fmt::format("HTTP {}", head.status));
          return false;
      }
      if (size != 0 && total != size) {
        outcome = make(Outcome::Kind::Fatal, fmt::format("the server offered {} bytes, but the release lists {}", total, size));
        return false;
      }
      if (auto enc = head.header("content-encoding"); enc && readable(*enc)) {
        if (!zelvanor_launcher_core::ascii::iequals(*enc, "identity")) {
          outcome = make(Outcome::Kind::Fatal,
                         fmt::format("unexpected Content-Encoding '{}' on binary artifact download", *enc));
          return false;
        }
      }
      limit = total == 0 ? DEFAULT_LIMIT : total;
      bool append = head.status == 206 && start == on_disk && start != 0;
      if (append) {
        if (on_disk > limit) {
          outcome = make(Outcome::Kind::Fatal, fmt::format("the download exceeds the permitted size of {} bytes", limit));
          return false;
        }
        file.f = open_file(part, "r+b");
        if (file.f && !seek_end(file.f)) {
          std::fclose(file.f);
          file.f = nullptr;
        }
        offset = on_disk;
      } else {
        // A 200, or a 206 from 0: the body is the whole file. Bytes from any other offset would
        // land in the wrong place, so the partial file is emptied and the next try asks from 0.
        file.f = open_file(part, "wb");
        offset = 0;
      }
      if (!file.f) {
        outcome = make(Outcome::Kind::Fatal, fmt::format("couldn't save the download ({})", errno_text(errno)));
        return false;
      }
      std::setvbuf(file.f, nullptr, _IONBF, 0);
      if (head.status == 206 && start != on_disk && start != 0) {
        running.valid = false;
        outcome = make(Outcome::Kind::Retry,
                       fmt::format("the server resumed at byte {} instead of {}", start, on_disk));
        return false;
      }
      if (append) running.resume(part, offset);
      else running.restart();
      written = offset;
      progress(Transfer::Kind::Downloading, offset, total);
      return true;
    };

    auto on_data = [&](std::string_view chunk) -> bool {
      if (auto s = stop.check(); !s) {
        outcome = make(Outcome::Kind::Stopped, s.error());
        return false;
      }
      std::uint64_t n = chunk.size();
      written = (written > std::numeric_limits<std::uint64_t>::max() - n) ? std::numeric_limits<std::uint64_t>::max()
                                                                          : written + n;
      if (written > limit) {
        outcome = make(Outcome::Kind::Fatal, fmt::format("the server sent more than the permitted size of {} bytes", limit));
        return false;
      }
      if (n > BUFFER) {
        outcome = make(Outcome::Kind::Fatal, "read past the buffer");
        return false;
      }
      if (std::fwrite(chunk.data(), 1, chunk.size(), file.f) != chunk.size()) {
        running.valid = false;
        outcome = make(Outcome::Kind::Fatal, fmt::format("couldn't save the download ({}). Is the disk full?", errno_text(errno)));
        return false;
      }
      if (running.valid) {
        running.hasher->update(chunk.data(), chunk.size());
        running.bytes += n;
      }
      progress(Transfer::Kind::Downloading, written, total);
      return true;
    };

    auto interrupted = [&] { return stop.stopping(); };

    auto answer = fetch(req, on_head, on_data, interrupted);
    if (!answer) return make(Outcome::Kind::Retry, fmt::format("couldn't connect: {}", answer.error()));
    if (!outcome && answer->stopped) {
      auto s = stop.check();
      outcome = make(Outcome::Kind::Stopped, s ? std::string("paused") : s.error());
    }
    if (outcome) {
      if (file.f) flush_to_disk(file.f);
      return *outcome;
    }
    if (answer->body_error) {
      flush_to_disk(file.f);
      return make(Outcome::Kind::Retry, fmt::format("the connection dropped: {}", *answer->body_error), written > offset);
    }
    if (int e = flush_to_disk(file.f); e != 0) {
      running.valid = false;
      return make(Outcome::Kind::Fatal, fmt::format("couldn't save the download ({})", errno_text(e)));
    }
    if (total != 0 && written < total)
      return make(Outcome::Kind::Retry, fmt::format("the connection closed early ({} of {} bytes)", written, total),
                  written > offset);
    return make(Outcome::Kind::Complete);
  };

  auto place = [&]() -> Status {
    auto wait = 100ms;
    for (;;) {
      if (auto s = stop.check(); !s) {
        if (s.error() == "cancelled") {
          std::error_code e;
          fs::remove(part, e);
        }
        return s;
      }
      std::error_code e;
      if (o.rename) e = o.rename(part, target);
      else fs::rename(part, target, e);
      if (!e) return {};
      if (rename_busy(e) && wait <= 4s) {
        log::info(target_log, "{} is busy ({}); retrying the rename", target.string(), e.message());
        o.clock.sleep(wait);
        wait *= 2;
        continue;
      }
      return fail(fmt::format("couldn't save the download ({})", e.message()));
    }
  };

  for (;;) {
    if (auto s = stop.check(); !s) return finish(s.error());
    const std::uint64_t on_disk = file_length(part);
    if (!first) {
      progress(Transfer::Kind::Reconnecting, on_disk, size);
      const auto deadline = o.clock.now() + pause_after(failures);
      while (o.clock.now() < deadline) {
        if (auto s = stop.check(); !s) return finish(s.error());
        o.clock.sleep(100ms);
      }
    }

    bool verify = false;
    if (size != 0 && on_disk == size) {
      verify = true;
    } else if (size != 0 && on_disk > size) {
      std::error_code e;
      fs::remove(part, e);
      running.valid = false;
      if (e) return finish(fmt::format("couldn't save the download ({})", e.message()));
      continue;
    } else {
      Outcome out = attempt(on_disk);
      switch (out.kind) {
        case Outcome::Kind::Complete:
        case Outcome::Kind::Verify:
          verify = true;
          break;
        case Outcome::Kind::Stopped:
        case Outcome::Kind::Fatal:
          return finish(out.text);
        case Outcome::Kind::Retry:
          log::info(target_log, "{}: {}; retrying", url, out.text);
          failures = out.progress ? 1 : failures + 1;
          first = false;
          if (failures >= GIVE_UP_AFTER) {
            if (auto s = stop.check(); !s) return finish(s.error());
            log::warn(target_log, "{}: no progress after {} attempts; pausing", url, failures);
            return finish("paused");
          }
          continue;
      }
    }

    if (verify) {
      const std::uint64_t length = file_length(part);
      auto quick = running.matches(length, digest);
      bool ok = quick ? *quick : matches_published(part, digest);
      if (ok) return place();
      std::error_code e;
      fs::remove(part, e);
      running.valid = false;
      if (restarted) return fail("the download doesn't match its published checksum, so it wasn't installed");
      restarted = true;
      log::warn(target_log, "checksum mismatch for {}; downloading again from the start", url);
      failures = 0;
      first = true;
    }
  }
}

}  // namespace tovik_update::http
