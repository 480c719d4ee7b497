// backend_driver: the real backend without a window. Commands come in as JSON lines on standard
// input, every event goes out as one JSON line on standard output (see README.md and --help).
//
// One thread calls the backend, as the window's thread would: it waits until the backend's wake
// callback or a thread that reads standard input wakes it, polls the backend when woken and sends
// each complete input line as it arrives.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/thread.hpp"
#include "input_lines.hpp"
#include "standard_input.hpp"
#include "zelvanor_launcher_core/catalog.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_core/protocol_json.hpp"
#include "zelvanor_launcher_native/backend.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/proxy.hpp"
#include "zelvanor_launcher_native/source.hpp"

namespace fs = std::filesystem;
namespace core = zelvanor_launcher_core;
namespace native = zelvanor_launcher_native;
namespace standard_input = backend_driver::standard_input;
namespace protocol = core::protocol;
using native::backend::NativeBackend;
using protocol::Command;
using protocol::Event;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr std::string_view HELP = R"(usage: backend_driver (--root DIR | --data DIR --cache DIR) [options]

Runs the launcher's backend without a window. Each line of standard input is one command
as JSON, for example
  {"type":"Configure","options":{"install_locations":{"root":"/tmp/apps"}}}
  {"type":"Check","force":true}
  {"type":"Install","app":"orvo"}
and every event the backend queues is written to standard output as one JSON line, as soon as
it is queued. The JSON form is the one of zelvanor_launcher_core/protocol_json.hpp.

Besides commands, standard input takes these lines:
  wait        read no further line until the backend is idle: no job, update check,
              detection run or version list running
  quit        cancel the running jobs, wait for them to end, and exit
  # ...       a comment; blank lines are skipped too
At the end of standard input the driver waits until the backend is idle, then exits.
A line that is neither is reported on standard error and skipped; the exit code is then 1.

Folders:
  --root DIR          the folders DIR/data and DIR/cache, as a portable launcher lays them out
  --data DIR          the data folder ("installed.json", the logs)
  --cache DIR         the cache folder (downloads, "releases.json", "feed.json")

For tests against servers on this computer:
  --trust-file FILE   PEM certificates that replace the system's trusted ones
  --resolve H:P:A     connect to address A for host H and port P (repeatable)
  --github-api URL    the GitHub REST API base, ending in '/' (default https://api.github.com/)
  --github-web URL    the GitHub web origin (default https://github.com)
  --mirror URL        the feed mirror in place of the built-in one; '' for none, so that
                      checks ask the maker's API (normal mode)
  --api-host URL      the maker's API, scheme and host, in place of the built-in one
  The feed URL of an update check is taken from ZELVANOR_LAUNCHER_FEED_URL when that names
  a loopback address, as in the launcher.

Other:
  --log LEVEL         write log records up to LEVEL (error, warn, info, debug, trace) to
                      standard error; default warn
  --help              this text

Exit codes: 0 done, 1 some input line was refused or output could not be written,
2 wrong arguments.
)";

struct Args {
  std::optional<fs::path> root;
  std::optional<fs::path> data;
  std::optional<fs::path> cache;
  std::optional<fs::path> trust_file;
  std::vector<std::string> resolve;
  std::optional<std::string> github_api;
  std::optional<std::string> github_web;
  std::optional<std::string> mirror;
  std::optional<std::string> api_host;
  base::log::Level log_level = base::log::Level::Warn;
};

[[noreturn]] void usage_error(std::string_view text) {
  fmt::print(stderr, "backend_driver: {}\n(see backend_driver --help)\n", text);
  std::exit(2);
}

std::optional<base::log::Level> level_named(std::string_view name) {
  using base::log::Level;
  const std::pair<std::string_view, Level> levels[] = {
      {"error", Level::Error}, {"warn", Level::Warn}, {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace}};
  for (const auto& [n, l] : levels) {
    if (n == name) return l;
  }
  return std::nullopt;
}

Args parse_args(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", HELP);
      std::exit(0);
    }
    if (i + 1 >= argc) usage_error(fmt::format("unknown argument or missing value: {}", arg));
    const std::string value = argv[++i];
    if (arg == "--root") {
      a.root = value;
    } else if (arg == "--data") {
      a.data = value;
    } else if (arg == "--cache") {
      a.cache = value;
    } else if (arg == "--trust-file") {
      a.trust_file = value;
    } else if (arg == "--resolve") {
      if (std::count(value.begin(), value.end(), ':') < 2) usage_error("--resolve takes HOST:PORT:ADDRESS");
      a.resolve.push_back(value);
    } else if (arg == "--github-api") {
      if (!value.ends_with('/')) usage_error("--github-api must end with '/'");
      a.github_api = value;
    } else if (arg == "--github-web") {
      a.github_web = value;
    } else if (arg == "--mirror") {
      a.mirror = value;
    } else if (arg == "--api-host") {
      if (value.ends_with('/')) usage_error("--api-host takes a scheme and host without a final '/'");
      a.api_host = value;
    } else if (arg == "--log") {
      auto level = level_named(value);
      if (!level) usage_error("--log takes error, warn, info, debug or trace");
      a.log_level = *level;
    } else {
      usage_error(fmt::format("unknown argument: {}", arg));
    }
  }
  if (a.root && (a.data || a.cache)) usage_error("give --root, or --data and --cache, not both");
  if (!a.root && (!a.data || !a.cache)) usage_error("give --root, or both --data and --cache");
  return a;
}

// The launcher's client (its proxy choice and token, read as at start-up) with the test seams.
NativeBackend::Parts parts_for(const Args& a) {
  NativeBackend::Parts parts;
  parts.http = [a] {
    native::http::Http::Options o;
    o.proxy = native::proxy::pick();
    if (const char* raw = std::getenv(std::string(native::http::TOKEN_VARIABLE).c_str())) o.token = std::string(raw);
    if (a.github_api) o.api_base = *a.github_api;
    o.trust_file = a.trust_file;
    o.resolve = a.resolve;
    return base::Result<native::http::Http>(native::http::Http(std::move(o)));
  };
  if (a.mirror) parts.mirror = *a.mirror;
  if (a.api_host) parts.api_host = *a.api_host;
  if (a.github_api || a.github_web) {
    native::source::Endpoints endpoints;
    if (a.github_api) endpoints.api_base = *a.github_api;
    if (a.github_web) endpoints.web_origin = *a.github_web;
    parts.source = [endpoints](const native::http::Http& http, const fs::path& cache_file) {
      return std::make_shared<native::source::GitHubSource>(http.clone(), cache_file, endpoints);
    };
  }
  return parts;
}

// What wakes the driver's thread: the backend's wake callback, and standard input as the reader
// thread gets it.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
  std::string input;  // read and not yet taken
  bool input_end = false;
};

// Never destroyed: a backend thread may still wake it while the program exits.
Inbox& inbox() {
  static Inbox* box = new Inbox;
  return *box;
}

void wake() {
  Inbox& box = inbox();
  {
    std::lock_guard lock(box.mutex);
    box.woken = true;
  }
  box.changed.notify_one();
}

// Reads standard input until its end and hands every piece to the inbox.
void read_input() {
  Inbox& box = inbox();
  standard_input::open_raw();
  char chunk[65536];
  while (true) {
    const long n = standard_input::read(chunk, sizeof chunk);
    std::lock_guard lock(box.mutex);
    if (n <= 0) {
      box.input_end = true;
      break;
    }
    box.input.append(chunk, static_cast<std::size_t>(n));
    box.changed.notify_one();
  }
  box.changed.notify_one();
}

// What the driver waits for before it takes the next line after `wait`, or exits.
class Driver {
 public:
  explicit Driver(std::unique_ptr<NativeBackend> backend) : backend_(std::move(backend)) {}

  // Prints every queued event; false when standard output is gone.
  bool flush_events() {
    for (const Event& e : backend_->poll()) {
      note(e);
      const std::string line = protocol::write_line(e) + "\n";
      if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) return false;
    }
    return true;
  }

  void send(Command command) {
    const bool job = command.is<Command::Install>() || command.is<Command::InstallReplacing>() ||
                     command.is<Command::Uninstall>();
    std::string app;
    if (const auto* c = command.get_if<Command::Install>()) app = c->app;
    if (const auto* c = command.get_if<Command::InstallReplacing>()) app = c->app;
    if (const auto* c = command.get_if<Command::Uninstall>()) app = c->app;
    if (const auto* c = command.get_if<Command::FetchVersions>()) {
      // Each version list the backend starts answers with one `Versions` event.
      if (c->app == protocol::LAUNCHER_ID || core::catalog::TovikApp::by_id(c->app) != nullptr) ++pending_versions_;
    }
    const bool check = command.is<Command::Check>() || command.is<Command::Configure>();
    backend_->send(std::move(command));
    if (job && running(app)) awaiting_finish_.insert(app);
    if (check && backend_->checking()) awaiting_check_ = true;
  }

  // Asks every running job to stop.
  void cancel_all() {
    for (const auto& id : backend_->running_jobs()) backend_->send(Command::Cancel{id});
  }

  // Nothing runs and every end event that the driver expects has come, or a worker that ended
  // without its end event has had a few seconds to send it.
  bool idle() {
    const bool busy = !backend_->running_jobs().empty() || backend_->checking() || backend_->detecting() ||
                      pending_versions_ > 0;
    if (busy) {
      quiet_since_.reset();
      return false;
    }
    if (awaiting_finish_.empty() && !awaiting_check_) return true;
    // A job clears its entry just before it queues `Finished`, a check its flag just before
    // `CheckFinished`; a worker that failed outright may never send it.
    const auto now = SteadyClock::now();
    if (!quiet_since_) quiet_since_ = now;
    if (now - *quiet_since_ < std::chrono::seconds(5)) return false;
    awaiting_finish_.clear();
    awaiting_check_ = false;
    return true;
  }

 private:
  bool running(const std::string& app) {
    const auto ids = backend_->running_jobs();
    return std::find(ids.begin(), ids.end(), app) != ids.end();
  }
  void note(const Event& e) {
    if (const auto* f = e.get_if<Event::Finished>()) awaiting_finish_.erase(f->app);
    if (e.is<Event::CheckFinished>()) awaiting_check_ = false;
    if (e.is<Event::Versions>() && pending_versions_ > 0) --pending_versions_;
  }

  std::unique_ptr<NativeBackend> backend_;
  std::set<std::string> awaiting_finish_;
  bool awaiting_check_ = false;
  std::size_t pending_versions_ = 0;
  std::optional<SteadyClock::time_point> quiet_since_;
};

// Longer lines are refused whole; no command comes near it.
constexpr std::size_t MAX_LINE = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  const Args args = parse_args(argc, argv);
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const base::log::Level max_level = args.log_level;
  base::log::set_filter([max_level](base::log::Level level, std::string_view) { return level <= max_level; });
  base::log::set_sink([](const base::log::Record& r) {
    fmt::print(stderr, "[{}] {}: {}\n", base::log::level_name(r.level), r.target, r.message);
  });

  const auto paths = args.root ? native::paths::Paths::under(*args.root) : native::paths::Paths{*args.data, *args.cache};
  auto backend = NativeBackend::create(paths, wake, parts_for(args));
  // What the launcher's start does right after the assembly.
  backend->replay_cache();
  backend->detect_all();
  Driver driver(std::move(backend));

  bool refused = false;
  bool output_gone = false;
  bool input_open = true;
  bool waiting = false;  // a `wait` or `quit` holds the remaining lines back
  bool quitting = false;
  backend_driver::InputLines lines(MAX_LINE);

  auto take_line = [&](backend_driver::InputLines::Line numbered) {
    if (!numbered.text) {
      refused = true;
      fmt::print(stderr, "backend_driver: line {} refused: longer than {} bytes\n", numbered.number, MAX_LINE);
      return;
    }
    std::string& line = *numbered.text;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') return;
    const std::string_view word = std::string_view(line).substr(first, line.find_last_not_of(" \t") - first + 1);
    if (word == "wait") {
      waiting = true;
      return;
    }
    if (word == "quit") {
      quitting = true;
      waiting = true;
      driver.cancel_all();
      return;
    }
    auto command = protocol::parse_command(line);
    if (!command) {
      refused = true;
      fmt::print(stderr, "backend_driver: line {} refused: {}\n", numbered.number, command.error());
      return;
    }
    driver.send(std::move(*command));
  };

  // Hands on complete lines until a `wait` or `quit` holds the rest back.
  auto take_lines = [&] {
    while (!waiting && !quitting) {
      auto line = lines.next();
      if (!line) break;
      take_line(std::move(*line));
    }
  };

  base::thread::let_go(std::thread(read_input));
  Inbox& box = inbox();
  while (true) {
    std::string got;
    bool ended = false;
    {
      std::unique_lock lock(box.mutex);
      const auto ready = [&] { return box.woken || !box.input.empty() || (input_open && box.input_end); };
      // While something is awaited, look at the backend's state now and then as well.
      if (waiting || quitting || !input_open) {
        box.changed.wait_for(lock, std::chrono::milliseconds(20), ready);
      } else {
        box.changed.wait(lock, ready);
      }
      box.woken = false;
      got.swap(box.input);
      ended = box.input_end;
    }
    if (!driver.flush_events()) {
      output_gone = true;
      break;
    }

    lines.add(got);
    if (ended && input_open) {
      input_open = false;
      lines.end();
    }
    take_lines();

    if (waiting || quitting || !input_open) {
      if (!driver.idle()) continue;
      if (!driver.flush_events()) {
        output_gone = true;
        break;
      }
      if (quitting) break;
      waiting = false;
      take_lines();
      if (!input_open && lines.empty() && !waiting && driver.idle()) break;
    }
  }
  // A job's thread still releases what it held (its HTTP client among them) after its last event;
  // that must be over before the libraries' exit-time clean-up runs.
  if (!base::thread::wait_for_detached(std::chrono::seconds(5))) {
    fmt::print(stderr, "backend_driver: a worker thread was still running at the end\n");
  }
  return refused || output_gone ? 1 : 0;
}
