#include "tovik_update/process.hpp"

// Sections: pure forms (paths, quoting, environment, texts) · running a command under a limit ·
// detached children and runs to the exit code. The system calls are in process_posix.cpp and
// process_win32.cpp behind process_system.hpp.

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/process_system.hpp"
#include "base/thread.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"

namespace tovik_update::process {

namespace utf8 = base::utf8;
using base::fail;

// ---- pure forms ----

bool windows_absolute(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && sep(p[2])) {
    return true;
  }
  // "\\server\share", "\\?\C:\...", "\\.\device"
  return p.size() >= 2 && sep(p[0]) && sep(p[1]);
}

Result<std::string> system_program_path(std::optional<std::string_view> system_root, std::string_view relative,
                                        PathStyle style) {
  if (!system_root || system_root->empty()) return fail("Windows didn't provide its system folder");
  std::string root(*system_root);
  std::string rel(relative);
  char sep = '\\';
  if (style == PathStyle::Windows) {
    if (!windows_absolute(root)) return fail("Windows provided a non-absolute system folder");
  } else {
    if (root.front() != '/') return fail("Windows provided a non-absolute system folder");
    sep = '/';
    for (char& c : rel) {
      if (c == '\\') c = '/';
    }
  }
  if (root.back() != '\\' && root.back() != '/') root.push_back(sep);
  return root + rel;
}

namespace {

void append_quoted(std::string& out, std::string_view arg, bool force) {
  const bool quote = force || arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
  if (quote) out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // Backslashes only escape when a quote follows them.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (quote) {
    out.append(backslashes, '\\');
    out.push_back('"');
  }
}

}  // namespace

std::string quote_windows_arg(std::string_view arg, bool always) {
  std::string out;
  append_quoted(out, arg, always);
  return out;
}

std::string windows_command_line(const ProcessCommand& command) {
  // The program name is read up to the next quote, backslashes and all, so it is quoted without escapes.
  std::string line = "\"" + base::files::to_utf8(command.program) + "\"";
  for (const Arg& a : command.args) {
    line.push_back(' ');
    if (a.raw) {
      line += a.text;
    } else {
      append_quoted(line, a.text, false);
    }
  }
  return line;
}

std::string exit_status_text(std::uint32_t code) {
  if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

namespace {

// The name part of an environment entry; a leading "=" belongs to the name.
std::string_view env_name(std::string_view entry) {
  std::size_t eq = entry.empty() ? std::string_view::npos : entry.find('=', 1);
  return entry.substr(0, eq);
}

bool same_name(std::string_view a, std::string_view b, EnvNames names) {
  return names == EnvNames::IgnoreCase ? base::ascii::iequals(a, b) : a == b;
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<std::string>& inherited, const ProcessCommand& command,
                                           EnvNames names) {
  // An inherited entry goes when the command removes or sets its name.
  auto replaced = [&](std::string_view name) {
    for (const auto& [n, v] : command.env) {
      if (same_name(n, name, names)) return true;
    }
    for (const std::string& n : command.env_remove) {
      if (same_name(n, name, names)) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (const std::string& entry : inherited) {
    if (!replaced(env_name(entry))) env.push_back(entry);
  }
  // A name given twice takes its last value, as setting it twice would.
  for (std::size_t i = 0; i < command.env.size(); ++i) {
    const auto& [n, v] = command.env[i];
    bool later = false;
    for (std::size_t j = i + 1; j < command.env.size(); ++j) later = later || same_name(command.env[j].first, n, names);
    if (!later) env.push_back(n + "=" + v);
  }
  if (names == EnvNames::IgnoreCase) {
    std::stable_sort(env.begin(), env.end(), [](const std::string& a, const std::string& b) {
      return base::ascii::to_lower(env_name(a)) < base::ascii::to_lower(env_name(b));
    });
  }
  return env;
}

namespace {

std::int64_t whole_seconds(std::chrono::nanoseconds limit) {
  if (limit.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

std::string limit_text(std::string_view label, std::chrono::nanoseconds limit) {
  return fmt::format("{} didn't finish within {} seconds", label, whole_seconds(limit));
}

// What one reader thread hands back. Shared so that a reader outliving its call stays valid.
struct ReaderState {
  std::atomic<bool> done{false};
  bool ok = false;  // false: the reader ended abnormally
  std::string data;
};

void read_all(system::Handle pipe, ReaderState& state) {
  try {
    std::string buffer;
    char chunk[8192];
    while (buffer.size() < OUTPUT_CAP) {
      std::ptrdiff_t n = system::read(pipe, chunk, std::min(sizeof chunk, OUTPUT_CAP - buffer.size()));
      if (n <= 0) break;  // end of stream, or a read error: keep what we have
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // Drained past the cap, so the child never blocks on a full pipe.
    while (system::read(pipe, chunk, sizeof chunk) > 0) {
    }
    state.data = std::move(buffer);
    state.ok = true;
  } catch (...) {
    state.ok = false;
  }
  system::close(pipe);
  state.done.store(true, std::memory_order_release);
}

// Exit codes as Windows would report them; a signal has no code, so it is named instead.
std::string exit_text(const system::Exit& exit) {
  if (exit.signalled) return fmt::format("signal: {}", exit.code);
  return exit_status_text(exit.code);
}

std::string start_failure(std::string_view label, std::string_view error) {
  return fmt::format("couldn't start {} ({})", label, error);
}

// A started child with its two readers, between the start and the outcome.
struct Running {
  system::Handle child = system::NO_HANDLE;
  std::string label;
  std::chrono::nanoseconds limit{};
  std::shared_ptr<ReaderState> out = std::make_shared<ReaderState>();
  std::shared_ptr<ReaderState> err = std::make_shared<ReaderState>();
  std::thread out_reader;
  std::thread err_reader;
};

// Starts the command with both outputs piped and a reader on each.
Result<std::unique_ptr<Running>> start_captured(ProcessCommand command, std::string_view label,
                                                std::chrono::nanoseconds limit) {
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto started = system::start(command);
  if (!started) return fail(start_failure(label, started.error().text()));
  auto running = std::make_unique<Running>();
  running->child = started->child;
  running->label = std::string(label);
  running->limit = limit;
  try {
    running->out_reader = base::thread::start("process-out", [fd = started->out, s = running->out] { read_all(fd, *s); });
    started->out = system::NO_HANDLE;
    running->err_reader = base::thread::start("process-err", [fd = started->err, s = running->err] { read_all(fd, *s); });
    started->err = system::NO_HANDLE;
  } catch (const std::system_error& e) {
    // Without both readers the child could block on a full pipe; end it rather than risk a hang.
    system::kill(running->child);
    system::release(running->child);
    system::close(started->out);
    system::close(started->err);
    // A grandchild may still hold the pipe; the reader ends when it lets go.
    base::thread::let_go(std::move(running->out_reader));
    return fail(start_failure(label, e.what()));
  }
  return running;
}

// Waits for the child and its outputs under the limit, counted from here.
Result<std::string> finish(Running& run) {
  using Steady = std::chrono::steady_clock;
  const auto t0 = Steady::now();
  auto limit_reached = [&] { return Steady::now() - t0 >= run.limit; };
  auto abandon_readers = [&] {
    base::thread::let_go(std::move(run.out_reader));
    base::thread::let_go(std::move(run.err_reader));
  };

  system::Exit exit;
  for (;;) {
    auto state = system::poll(run.child);
    if (state && *state) {
      exit = **state;
      break;
    }
    if (state && !limit_reached()) {
      std::this_thread::sleep_for(POLL_PERIOD);
      continue;
    }
    // Past the limit, or the child's state can't be read.
    system::kill(run.child);
    system::release(run.child);
    abandon_readers();
    return fail(limit_text(run.label, run.limit));
  }
  system::release(run.child);

  while (!run.out->done.load(std::memory_order_acquire) || !run.err->done.load(std::memory_order_acquire)) {
    if (limit_reached()) {
      // The child is gone; whatever still holds its pipes is not ours to end.
      abandon_readers();
      return fail(limit_text(run.label, run.limit));
    }
    std::this_thread::sleep_for(POLL_PERIOD);
  }
  run.out_reader.join();
  run.err_reader.join();

  std::string out = utf8::decode_lossy(run.out->ok ? run.out->data : std::string());
  std::string err = utf8::decode_lossy(run.err->ok ? run.err->data : std::string());
  if (!exit.signalled && exit.code == 0) return out;
  std::string_view trimmed = utf8::trim(err);
  if (!trimmed.empty()) return fail(std::string(trimmed));
  return fail(fmt::format("{} failed ({})", run.label, exit_text(exit)));
}

ProcessCommand on_null_device(ProcessCommand command) {
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Null;
  return command;
}

}  // namespace

Result<std::string> run_command(ProcessCommand command, std::string_view label, std::chrono::nanoseconds limit) {
  ZL_TRY(auto running, start_captured(std::move(command), label, limit));
  return finish(*running);
}

Status run_command_then(ProcessCommand command, std::string_view label, std::chrono::nanoseconds limit,
                        std::function<void(Result<std::string>)> done) {
  ZL_TRY(std::shared_ptr<Running> running, start_captured(std::move(command), label, limit));
  auto report = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
  try {
    base::thread::start_detached(
        "process-wait", [running, report] { (*report)(finish(*running)); },
        [running, report](const std::string& what) { (*report)(fail(fmt::format("{} failed ({})", running->label, what))); });
  } catch (const std::system_error& e) {
    // Nobody would wait for it: end the child now and say so.
    system::kill(running->child);
    system::release(running->child);
    base::thread::let_go(std::move(running->out_reader));
    base::thread::let_go(std::move(running->err_reader));
    return fail(start_failure(label, e.what()));
  }
  return {};
}

Result<int> run_to_exit(const ProcessCommand& command, std::optional<std::string_view> label) {
  const std::string name = label ? std::string(*label) : utf8::decode_lossy(base::files::to_utf8(command.program.filename()));
  auto started = system::start(on_null_device(command));
  if (!started) return fail(start_failure(name, started.error().text()));
  auto exit = system::wait(started->child);
  system::release(started->child);
  ZL_CHECK(exit);
  if (exit->signalled) return fail(fmt::format("{} was ended by signal {}", name, exit->code));
  return static_cast<int>(exit->code);
}

Status spawn_detached(ProcessCommand command) {
  auto started = system::start(on_null_device(std::move(command)));
  if (!started) return fail(fmt::format("couldn't start it ({})", started.error()));
  const system::Handle child = started->child;
  try {
    // The program may outlive this process; the reaper never holds up its exit.
    base::thread::start_detached(
        "process-reap",
        [child] {
          (void)system::wait(child);
          system::release(child);
        },
        {}, base::thread::AtExit::Leave);
  } catch (const std::system_error&) {
    // The program runs; it is only left unreaped until the launcher ends.
  }
  return {};
}

Result<std::filesystem::path> windows_system_program(std::string_view relative) {
  std::optional<std::string> root = system::system_root();
  std::optional<std::string_view> value;
  if (root) value = *root;
  ZL_TRY(std::string path, system_program_path(value, relative, system::PATH_STYLE));
  return base::files::from_utf8(path);
}


}  // namespace tovik_update::process
