// Resumable, checked downloads and the files around them.
//
//   download files   part_path, partial_bytes, discard, sha256_file, matches_published,
//                    clean_downloads
//   running digest   the SHA-256 of the partial file, kept while writing
//   the body sink    received bytes gathered into blocks that one thread writes and another
//                    hashes, beside the transfer
//   one attempt      Attempt: the request, the answer's head, the body
//   the download     Download: preparation, the passes, verification, the rename, the end
//
// The file calls are those of the file layer (base/files.hpp).
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "tovik_update/http.hpp"
#include "tovik_update/sha256.hpp"
#include "base/thread.hpp"
#include "base/ascii.hpp"
#include "base/log.hpp"

namespace tovik_update::http {

using base::fail;
namespace log = base::log;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int GIVE_UP_AFTER = 8;
// The sink's blocks: large writes, and at most BLOCKS * BLOCK bytes in memory per download.
constexpr std::size_t BLOCK = 2u << 20;
constexpr std::size_t BLOCKS = 4;
// Reads of files that are hashed whole.
constexpr std::size_t READ_BUFFER = 1u << 20;

bool digest_equals(std::string_view actual, std::string_view expected) {
  return base::ascii::iequals(actual, expected);
}

bool valid_digest(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::uint64_t file_length(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

std::chrono::milliseconds pause_after(int failures) {
  int n = failures < 1 ? 1 : failures;
  std::int64_t seconds = n >= 6 ? 30 : (std::int64_t{1} << (n - 1));
  return std::chrono::seconds(std::min<std::int64_t>(seconds, 30));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Hashes `length` bytes of an open file from its position; false when it holds fewer or can't
// be read.
std::error_code hash_file(const base::files::File& file, sha256::Hasher& hasher, std::uint64_t length, std::uint64_t& hashed) {
  std::vector<char> buf(READ_BUFFER);
  hashed = 0;
  while (hashed < length) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - hashed));
    if (auto ec = file.read(buf.data(), want, got)) return ec;
    if (got == 0) break;
    hasher.update(buf.data(), got);
    hashed += got;
  }
  return {};
}

}  // namespace

// ---- download files ----

fs::path part_path(const fs::path& target, std::uint64_t size) {
  auto name = base::files::to_utf8(target.filename()) + fmt::format(".{}.part", size);
  return target.parent_path() / base::files::from_utf8(name);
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
  auto unreadable = [&](const std::error_code& ec) {
    return fail(fmt::format("couldn't read {} ({})", base::files::to_utf8(path), ec.message()));
  };
  base::files::File file;
  if (auto ec = base::files::File::open(path, base::files::File::Mode::Read, file)) return unreadable(ec);
  sha256::Hasher hasher;
  std::uint64_t hashed = 0;
  if (auto ec = hash_file(file, hasher, std::numeric_limits<std::uint64_t>::max(), hashed)) return unreadable(ec);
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
    const auto kind = base::files::own_kind(entry.path());
    if (!kind || *kind != base::files::Own::File) continue;
    std::error_code e;
    auto written = entry.last_write_time(e);
    if (e) continue;
    if (written > now || now - written < 60s) continue;
    auto age = now - written;
    auto name = base::files::to_utf8(entry.path().filename());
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
      log::info(log_target, "removing stale download {}", base::files::to_utf8(entry.path()));
      fs::remove(entry.path(), e);
    }
  }
}

namespace {

// ---- running digest ----

// The SHA-256 of the partial file's bytes, kept up to date while writing so that a finished
// download is not read a second time.
struct RunningDigest {
  std::unique_ptr<sha256::Hasher> hasher;
  std::uint64_t bytes = 0;
  bool valid = false;

  void restart() {
    hasher = std::make_unique<sha256::Hasher>();
    bytes = 0;
    valid = true;
  }
  void add(const char* data, std::size_t n) {
    hasher->update(data, n);
    bytes += n;
  }
  // Makes the digest cover the first `length` bytes of the file, reading them when it doesn't.
  void resume(const fs::path& part, std::uint64_t length) {
    if (valid && bytes == length) return;
    restart();
    base::files::File file;
    std::uint64_t hashed = 0;
    if (base::files::File::open(part, base::files::File::Mode::Read, file) || hash_file(file, *hasher, length, hashed) || hashed != length) {
      valid = false;
      return;
    }
    bytes = hashed;
  }
  // Whether the digest covers exactly `length` bytes and equals `expected`; spends it.
  std::optional<bool> matches(std::uint64_t length, std::string_view expected) {
    if (!valid || bytes != length) return std::nullopt;
    valid = false;
    return digest_equals(hasher->finish_hex(), expected);
  }
};

// ---- the body sink ----

// Where an attempt's body goes. Received bytes are copied into blocks; a full block goes to one
// thread that writes it to the partial file (with write-behind) and to another that adds it to
// the running digest, so the transfer, the writes and the hash run side by side. At most BLOCKS
// blocks exist; the receiving thread waits for a free one when the disk is the slower part.
class Sink {
 public:
  // `digest`: brought up to date with every byte taken, or null when it isn't kept.
  Sink(base::files::File& file, std::uint64_t offset, RunningDigest* digest) : file_(file), offset_(offset), digest_(digest) {
    try {
      writer_ = base::thread::start("download-write", [this] { work(to_write_, true); }, [this](const std::string&) { gone(); });
      if (digest_) {
        hasher_ = base::thread::start("download-hash", [this] { work(to_hash_, false); }, [this](const std::string&) { gone(); });
      }
    } catch (const std::exception&) {
      // No threads to be had: write and hash on the receiving thread instead.
      stop_threads();
    }
  }
  ~Sink() { (void)finish(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Takes a received chunk; false once a write has failed.
  bool take(std::string_view chunk) {
    while (!chunk.empty()) {
      if (!current_ && !next_block()) return false;
      const std::size_t n = std::min(chunk.size(), BLOCK - current_->size);
      std::memcpy(current_->data.get() + current_->size, chunk.data(), n);
      current_->size += n;
      chunk.remove_prefix(n);
      if (current_->size == BLOCK) hand_on();
    }
    std::lock_guard lock(mutex_);
    return !failure_;
  }

  // Hands on the last block, waits until every block is written and hashed, and gives the
  // first write failure.
  std::error_code finish() {
    if (current_ && current_->size > 0) hand_on();
    stop_threads();
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  // Aligned so that the file can take the data around the system's cache.
  struct AlignedFree {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{base::files::File::ALIGN}); }
  };
  struct Block {
    std::unique_ptr<char[], AlignedFree> data;
    std::size_t size = 0;
    std::uint64_t offset = 0;
    int users = 0;  // the writer and the hasher, until each is done with it
  };

  bool next_block() {
    std::unique_lock lock(mutex_);
    if (blocks_.size() < BLOCKS && free_.empty()) {
      blocks_.push_back(std::make_unique<Block>());
      blocks_.back()->data.reset(static_cast<char*>(::operator new[](BLOCK, std::align_val_t{base::files::File::ALIGN})));
      free_.push_back(blocks_.back().get());
    }
    ready_.wait(lock, [&] { return !free_.empty() || failure_; });
    if (failure_) return false;
    current_ = free_.front();
    free_.pop_front();
    current_->size = 0;
    current_->offset = offset_;
    return true;
  }

  void hand_on() {
    Block* b = current_;
    current_ = nullptr;
    offset_ += b->size;
    if (!threaded_) {
      process(*b, true);
      if (digest_) process(*b, false);
      std::lock_guard lock(mutex_);
      free_.push_back(b);
      return;
    }
    std::lock_guard lock(mutex_);
    b->users = digest_ ? 2 : 1;
    to_write_.push_back(b);
    if (digest_) to_hash_.push_back(b);
    ready_.notify_all();
  }

  // Writes or hashes one block; a failed write stops further writes but not the hand-over.
  void process(const Block& b, bool write) {
    if (!write) {
      digest_->add(b.data.get(), b.size);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (failure_) return;
    }
    if (auto ec = file_.write_all(std::string_view(b.data.get(), b.size))) {
      std::lock_guard lock(mutex_);
      failure_ = ec;
      ready_.notify_all();
      return;
    }
    file_.write_behind(b.offset, b.size);
  }

  void work(std::deque<Block*>& queue, bool write) {
    for (;;) {
      Block* b = nullptr;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue.empty() || closing_; });
        if (queue.empty()) return;
        b = queue.front();
        queue.pop_front();
      }
      process(*b, write);
      std::lock_guard lock(mutex_);
      if (--b->users == 0) free_.push_back(b);
      ready_.notify_all();
    }
  }

  // A worker that died leaves its blocks unreleased; nothing more may wait for them.
  void gone() {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::make_error_code(std::errc::io_error);
    if (digest_) digest_->valid = false;
    ready_.notify_all();
  }

  void stop_threads() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      ready_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    if (hasher_.joinable()) hasher_.join();
    threaded_ = false;
  }

  base::files::File& file_;
  std::uint64_t offset_;
  RunningDigest* digest_;
  bool threaded_ = true;
  Block* current_ = nullptr;  // filled by the receiving thread

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::deque<Block*> free_, to_write_, to_hash_;
  bool closing_ = false;
  std::error_code failure_;
  std::thread writer_, hasher_;
};

// ---- one attempt ----

// What a retried failure says of the way to the file. A download that keeps failing for a
// connection that drops or can't be made pauses, to be resumed; one that keeps being refused
// (a certificate, the proxy, the server) says by whom and what to do.
struct Cause {
  enum class Kind { Dropping, Certificate, SecureChannel, Proxy, Server };
  Kind kind = Kind::Dropping;
  std::string detail;     // the client's own text, or the failure text for Server
  long proxy_status = 0;  // the proxy's answer to CONNECT, for Proxy
};

// How an attempt, or a pass of the download, ended.
struct Outcome {
  enum class Kind { Complete, Verify, Stopped, Fatal, Retry };
  Kind kind = Kind::Complete;
  StopState stop = StopState::Running;  // for Stopped
  std::string text;                     // for Fatal and Retry
  bool progress = false;                // for Retry: the attempt added bytes
  Cause cause;                          // for Retry

  static Outcome complete() { return {}; }
  static Outcome verify() { return {Kind::Verify, StopState::Running, {}, false, {}}; }
  static Outcome stopped(StopState s) {
    return {Kind::Stopped, s == StopState::Running ? StopState::Paused : s, {}, false, {}};
  }
  static Outcome fatal(std::string text) { return {Kind::Fatal, StopState::Running, std::move(text), false, {}}; }
  static Outcome retry(std::string text, bool progress = false, Cause cause = {}) {
    return {Kind::Retry, StopState::Running, std::move(text), progress, std::move(cause)};
  }
  static Outcome refused(std::string text) {
    Cause cause{Cause::Kind::Server, text, 0};
    return retry(std::move(text), false, std::move(cause));
  }
};

Cause cause_of(const NoAnswer& why, std::string detail) {
  using K = NoAnswer::Kind;
  Cause c;
  c.detail = std::move(detail);
  switch (why.kind) {
    case K::Certificate: c.kind = Cause::Kind::Certificate; break;
    case K::SecureChannel: c.kind = Cause::Kind::SecureChannel; break;
    case K::Proxy:
      c.kind = Cause::Kind::Proxy;
      c.proxy_status = why.proxy_status;
      break;
    case K::NameLookup:
    case K::Connect:
    case K::Timeout:
    case K::Other: break;
  }
  return c;
}

// The end of a download that gave up on a refusal: what stopped it and what to do.
std::string refused_text(const Cause& c, std::string_view url) {
  const std::string where = host(url);
  switch (c.kind) {
    case Cause::Kind::Certificate:
      return fmt::format(
          "The download stopped: {} offered a security certificate this computer doesn't trust ({}). Check that "
          "the date and time are right; on a network that inspects secure connections, ask its administrator to "
          "have its certificate trusted. Then press Resume.",
          where, c.detail);
    case Cause::Kind::SecureChannel:
      return fmt::format(
          "The download stopped: no secure connection to {} could be made ({}). Check your network and proxy "
          "settings, then press Resume.",
          where, c.detail);
    case Cause::Kind::Proxy:
      if (c.proxy_status != 0)
        return fmt::format(
            "The download stopped: the proxy refused to connect to {} (HTTP {}). Check the proxy settings, then "
            "press Resume.",
            where, c.proxy_status);
      return fmt::format(
          "The download stopped: the proxy couldn't be reached ({}). Check the proxy settings, then press Resume.",
          c.detail);
    case Cause::Kind::Server:
      return fmt::format("The download from {} stopped: {}. Try again later, then press Resume.", where, c.detail);
    case Cause::Kind::Dropping: break;
  }
  return std::string(PAUSED);
}

// What every pass of one download shares.
struct Job {
  const Http& http;
  const Options& options;
  std::string url;
  fs::path target;
  fs::path part;
  std::uint64_t size;
  std::string digest;
  const Stop& stop;
  const Progress& progress;
  RunningDigest running;

  void report(Transfer::Kind kind, std::uint64_t done, std::uint64_t total) const {
    if (progress) progress(Transfer{kind, done, total});
  }
};

struct Range {
  std::uint64_t start = 0;
  std::uint64_t total = 0;
};

// "bytes START-END/TOTAL" of a 206; "*" as the total means the expected size.
std::optional<Range> content_range(const Head& head, std::uint64_t size) {
  auto cr = head.header("content-range");
  if (!cr || !readable(*cr)) return std::nullopt;
  std::string_view v = trim(*cr);
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  auto slash = v.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto range = v.substr(0, slash);
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto start = parse_u64(trim(range.substr(0, dash)));
  if (!start) return std::nullopt;
  auto t = trim(v.substr(slash + 1));
  if (t == "*") return Range{*start, size};
  auto total = parse_u64(t);
  if (!total) return std::nullopt;
  return Range{*start, *total};
}

// One request for the rest of the file, from the bytes on disk.
class Attempt {
 public:
  Attempt(Job& job, std::uint64_t on_disk) : job_(job), on_disk_(on_disk) {}

  Outcome run() {
    Request req;
    req.url = job_.url;
    req.profile = Http::choose(Profile::Download, job_.url);
    req.decode = false;
    req.headers.push_back({"Accept-Encoding", "identity"});
    if (on_disk_ > 0) req.headers.push_back({"Range", fmt::format("bytes={}-", on_disk_)});

    auto answer = job_.http.fetch(
        req, [this](const Head& head) { return on_head(head); }, [this](std::string_view chunk) { return on_data(chunk); },
        [this] { return job_.stop.stopping(); }, &why_);
    return end(answer);
  }

 private:
  bool on_head(const Head& head) {
    if (auto refused = accept_head(head)) {
      outcome_ = std::move(*refused);
      return false;
    }
    return true;
  }

  // Nothing when the body is wanted, with the partial file open; else how the attempt ends.
  std::optional<Outcome> accept_head(const Head& head) {
    std::uint64_t start = 0;
    switch (head.status) {
      case 200: {
        total_ = job_.size;
        auto cl = head.header("content-length");
        if (cl && readable(*cl))
          if (auto n = parse_u64(*cl); n && *n != 0) total_ = *n;
        break;
      }
      case 206: {
        auto range = content_range(head, job_.size);
        if (!range) return Outcome::retry("the server sent an unreadable partial response");
        start = range->start;
        total_ = range->total;
        break;
      }
      case 401:
      case 403:
        return Outcome::refused(fmt::format("the server refused the download (HTTP {})", head.status));
      case 404:
      case 410:
        return Outcome::fatal("the file is no longer on the release page");
      case 416:
        if (on_disk_ > 0) return Outcome::verify();
        [[fallthrough]];
      default:
        return Outcome::refused(fmt::format("HTTP {}", head.status));
    }
    if (job_.size != 0 && total_ != job_.size)
      return Outcome::fatal(fmt::format("the server offered {} bytes, but the release lists {}", total_, job_.size));
    if (auto enc = head.header("content-encoding"); enc && readable(*enc) &&
                                                    !base::ascii::iequals(*enc, "identity"))
      return Outcome::fatal(fmt::format("unexpected Content-Encoding '{}' on binary artifact download", *enc));

    limit_ = total_ == 0 ? DEFAULT_LIMIT : total_;
    const bool append = head.status == 206 && start == on_disk_ && start != 0;
    if (append && on_disk_ > limit_)
      return Outcome::fatal(fmt::format("the download exceeds the permitted size of {} bytes", limit_));
    // A 200, or a 206 from 0: the body is the whole file. Bytes from any other offset would land
    // in the wrong place, so the partial file is emptied and the next try asks from 0.
    const auto mode = append ? base::files::File::Mode::Append : base::files::File::Mode::Create;
    // The body goes to the disk around the system's cache when the file's end allows it: it is
    // written once and hashed on the way, never read back.
    const bool direct = (append ? on_disk_ : 0) % base::files::File::ALIGN == 0;
    if (auto ec = base::files::File::open(job_.part, mode, file_, direct))
      return Outcome::fatal(fmt::format("couldn't save the download ({})", ec.message()));
    offset_ = append ? on_disk_ : 0;
    if (head.status == 206 && start != on_disk_ && start != 0) {
      job_.running.valid = false;
      return Outcome::retry(fmt::format("the server resumed at byte {} instead of {}", start, on_disk_));
    }
    if (append) {
      job_.running.resume(job_.part, offset_);
    } else {
      job_.running.restart();
    }
    sink_.emplace(file_, offset_, job_.running.valid ? &job_.running : nullptr);
    written_ = offset_;
    job_.report(Transfer::Kind::Downloading, offset_, total_);
    return std::nullopt;
  }

  bool on_data(std::string_view chunk) {
    if (job_.stop.stopping()) {
      outcome_ = Outcome::stopped(job_.stop.state());
      return false;
    }
    written_ = saturating_add(written_, chunk.size());
    if (written_ > limit_) {
      outcome_ = Outcome::fatal(fmt::format("the server sent more than the permitted size of {} bytes", limit_));
      return false;
    }
    if (chunk.size() > DOWNLOAD_BUFFER) {
      outcome_ = Outcome::fatal("read past the buffer");
      return false;
    }
    if (!sink_->take(chunk)) return false;  // the write failure is read when the attempt ends
    job_.report(Transfer::Kind::Downloading, written_, total_);
    return true;
  }

  // How the attempt ends once the answer is over: every byte taken is written first.
  Outcome end(const Result<Answer>& answer) {
    std::error_code write_failure;
    if (sink_) write_failure = sink_->finish();
    if (write_failure) {
      job_.running.valid = false;
      (void)file_.flush();
      return Outcome::fatal(fmt::format("couldn't save the download ({}). Is the disk full?", write_failure.message()));
    }
    if (!answer) {
      return Outcome::retry(fmt::format("couldn't connect: {}", answer.error()), false, cause_of(why_, answer.error().text()));
    }
    if (!outcome_ && answer->stopped) outcome_ = Outcome::stopped(job_.stop.state());
    if (outcome_) {
      if (file_.is_open()) (void)file_.flush();
      return std::move(*outcome_);
    }
    if (answer->body_error) {
      (void)file_.flush();
      return Outcome::retry(fmt::format("the connection dropped: {}", *answer->body_error), written_ > offset_);
    }
    if (auto ec = file_.flush()) {
      job_.running.valid = false;
      return Outcome::fatal(fmt::format("couldn't save the download ({})", ec.message()));
    }
    if (total_ != 0 && written_ < total_)
      return Outcome::retry(fmt::format("the connection closed early ({} of {} bytes)", written_, total_),
                            written_ > offset_);
    return Outcome::complete();
  }

  Job& job_;
  const std::uint64_t on_disk_;
  NoAnswer why_;
  std::optional<Outcome> outcome_;
  base::files::File file_;
  std::optional<Sink> sink_;  // after file_: it writes to it until it goes
  std::uint64_t offset_ = 0, written_ = 0, total_ = 0, limit_ = 0;
};

// ---- the download ----

class Download {
 public:
  explicit Download(Job job) : job_(std::move(job)) {}

  Status run() {
    const Options& o = job_.options;
    if (o.require_digest && !valid_digest(job_.digest))
      return fail("the release publishes no valid checksum for this file, so it wasn't downloaded");
    if (job_.target.has_parent_path()) {
      std::error_code ec;
      fs::create_directories(job_.target.parent_path(), ec);
      if (ec) return fail(fmt::format("couldn't create {} ({})", base::files::to_utf8(job_.target.parent_path()), ec.message()));
    }
    if (found_complete()) {
      job_.report(Transfer::Kind::Downloading, job_.size, job_.size);
      return {};
    }
    return passes();
  }

 private:
  // A target already in place and matching, its last write renewed so the cleanup keeps it.
  bool found_complete() const {
    std::error_code ec;
    if (!fs::is_regular_file(job_.target, ec)) return false;
    base::files::File file;
    if (base::files::File::open(job_.target, base::files::File::Mode::Append, file)) return false;
    fs::last_write_time(job_.target, fs::file_time_type::clock::now(), ec);
    return !ec && matches_published(job_.target, job_.digest);
  }

  Status passes() {
    const Clock& clock = job_.options.clock;
    for (;;) {
      if (job_.stop.stopping()) return stopped(job_.stop.state());
      const std::uint64_t on_disk = file_length(job_.part);
      if (!first_) {
        job_.report(Transfer::Kind::Reconnecting, on_disk, job_.size);
        const auto deadline = clock.now() + pause_after(failures_);
        while (clock.now() < deadline) {
          if (job_.stop.stopping()) return stopped(job_.stop.state());
          clock.sleep(100ms);
        }
      }

      if (job_.size != 0 && on_disk > job_.size) {
        std::error_code e;
        fs::remove(job_.part, e);
        job_.running.valid = false;
        if (e) return failed(fmt::format("couldn't save the download ({})", e.message()));
        continue;
      }
      const Outcome out = job_.size != 0 && on_disk == job_.size ? Outcome::verify() : Attempt(job_, on_disk).run();
      switch (out.kind) {
        case Outcome::Kind::Complete:
        case Outcome::Kind::Verify:
          if (auto done = verify()) return *done;
          continue;
        case Outcome::Kind::Stopped:
          return stopped(out.stop);
        case Outcome::Kind::Fatal:
          return failed(out.text);
        case Outcome::Kind::Retry:
          log::info(job_.options.log_target, "{}: {}; retrying", job_.url, out.text);
          failures_ = out.progress ? 1 : failures_ + 1;
          first_ = false;
          if (failures_ >= GIVE_UP_AFTER) {
            if (job_.stop.stopping()) return stopped(job_.stop.state());
            log::warn(job_.options.log_target, "{}: no progress after {} attempts; pausing", job_.url, failures_);
            // A dropping connection pauses for a resume; a refusal says why, in the words of
            // the last attempt. Either way the partial file stays.
            if (out.cause.kind == Cause::Kind::Dropping) return stopped(StopState::Paused);
            return failed(refused_text(out.cause, job_.url));
          }
          continue;
      }
    }
  }

  // The end of the download when the complete partial file matches (the rename) or when it
  // fails a second time; nothing to start once more from nothing.
  std::optional<Status> verify() {
    const std::uint64_t length = file_length(job_.part);
    auto quick = job_.running.matches(length, job_.digest);
    if (quick ? *quick : matches_published(job_.part, job_.digest)) return place();
    std::error_code e;
    fs::remove(job_.part, e);
    job_.running.valid = false;
    if (restarted_) return fail("the download doesn't match its published checksum, so it wasn't installed");
    restarted_ = true;
    log::warn(job_.options.log_target, "checksum mismatch for {}; downloading again from the start", job_.url);
    failures_ = 0;
    first_ = true;
    return std::nullopt;
  }

  // The verified file takes the target's place; a target held open elsewhere is waited for.
  Status place() {
    const Options& o = job_.options;
    bool halted = job_.stop.stopping();
    std::error_code e;
    if (!halted) {
      e = base::files::retry_while_busy(
          [&] { return o.rename ? o.rename(job_.part, job_.target) : base::files::rename_replacing(job_.part, job_.target); },
          [&](std::chrono::milliseconds wait, const std::error_code& busy) {
            log::info(o.log_target, "{} is busy ({}); retrying the rename", base::files::to_utf8(job_.target), busy.message());
            o.clock.sleep(wait);
            halted = job_.stop.stopping();
            return !halted;
          });
    }
    if (halted) {
      const StopState s = job_.stop.state();
      if (s == StopState::Cancelled) {
        std::error_code removed;
        fs::remove(job_.part, removed);
      }
      return stop_failure(s);
    }
    if (!e) return {};
    return fail(fmt::format("couldn't save the download ({})", e.message()));
  }

  // A pause keeps the partial file; a cancel throws it away.
  Status stopped(StopState s) {
    if (s == StopState::Cancelled) {
      std::error_code e;
      fs::remove(job_.part, e);
    }
    return stop_failure(s == StopState::Cancelled ? s : StopState::Paused);
  }

  // Any other end: logged, and the partial file kept for a later resume.
  Status failed(std::string text) {
    log::warn(job_.options.log_target, "download of {} failed: {}", job_.url, text);
    return fail(std::move(text));
  }

  Job job_;
  int failures_ = 0;
  bool first_ = true;
  bool restarted_ = false;
};

}  // namespace

Status Http::download(std::string_view url, const fs::path& target, std::uint64_t size, std::string_view digest,
                      const Stop& stop, const Progress& progress) const {
  return Download(Job{*this, *options_, std::string(url), target, part_path(target, size), size, std::string(digest), stop,
                      progress, {}})
      .run();
}

}  // namespace tovik_update::http
