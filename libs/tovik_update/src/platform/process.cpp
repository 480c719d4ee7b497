#include "tovik_update/process.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "zelvanor_launcher_core/utf8.hpp"
#include "tovik_update/paths.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tovik_update::process {

namespace utf8 = zelvanor_launcher_core::utf8;
using zelvanor_launcher_core::fail;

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

std::string quote_windows_arg(std::string_view arg) {
  std::string out;
  append_quoted(out, arg, false);
  return out;
}

std::string windows_command_line(const ProcessCommand& command) {
  // The program name is read up to the next quote, backslashes and all, so it is quoted without escapes.
  std::string line = "\"" + command.program.string() + "\"";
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

std::string system_error_text(int code) { return paths::os_error(code); }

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

}  // namespace

#ifndef _WIN32

namespace {

struct Started {
  pid_t pid = -1;
  int out = -1;  // read ends of the pipes, when asked for
  int err = -1;
};

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The inherited environment with the command's additions put over it.
std::vector<std::string> environment(const ProcessCommand& command) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : command.env) {
      if (n == name) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  // A name given twice takes its last value, as setting it twice would.
  for (std::size_t i = 0; i < command.env.size(); ++i) {
    const auto& [n, v] = command.env[i];
    bool later = false;
    for (std::size_t j = i + 1; j < command.env.size(); ++j) later = later || command.env[j].first == n;
    if (!later) env.push_back(n + "=" + v);
  }
  return env;
}

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_;
};

class Attributes {
 public:
  Attributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~Attributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts the command; on failure the system error text.
Result<Started> start(const ProcessCommand& command) {
  auto err = [](int code) { return fail(system_error_text(code)); };
  std::string program = command.program.string();
  if (program.empty()) return err(ENOENT);
  // A bare name is looked up on PATH like any exec would; nothing is ever handed to a shell.
  const bool bare = program.find('/') == std::string::npos;
  if (!bare && command.cwd && command.program.is_relative()) {
    // The child changes folder before exec; a relative program means the launcher's folder, as on Windows.
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec) return err(ec.value());
    program = (here / command.program).string();
  }
  if (has_nul(program)) return err(EINVAL);
  for (const Arg& a : command.args) {
    if (has_nul(a.text)) return err(EINVAL);
  }
  for (const auto& [n, v] : command.env) {
    if (n.empty() || n.find('=') != std::string::npos || has_nul(n) || has_nul(v)) return err(EINVAL);
  }

  FileActions actions;
  Attributes attributes;
  if (!actions.ok() || !attributes.ok()) return err(ENOMEM);

  Started started;
  int child_ends[3] = {-1, -1, -1};
  auto cleanup = [&] {
    for (int& fd : child_ends) close_fd(fd);
    close_fd(started.out);
    close_fd(started.err);
  };
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  for (int fd = 0; fd < 3; ++fd) {
    int rc = 0;
    if (modes[fd] == Stdio::Null) {
      rc = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (modes[fd] == Stdio::Pipe) {
      int p[2];
      // Close-on-exec, so no other child (nor a grandchild) ever holds these ends by accident.
      if (::pipe2(p, O_CLOEXEC) != 0) {
        int e = errno;
        cleanup();
        return err(e);
      }
      int parent_end = fd == 0 ? p[1] : p[0];
      child_ends[fd] = fd == 0 ? p[0] : p[1];
      if (fd == 1) started.out = parent_end;
      else if (fd == 2) started.err = parent_end;
      else ::close(parent_end);  // nothing is ever written to a child's input here
      rc = posix_spawn_file_actions_adddup2(actions.get(), child_ends[fd], fd);
    }
    if (rc != 0) {
      cleanup();
      return err(rc);
    }
  }
  if (command.cwd) {
    int rc = posix_spawn_file_actions_addchdir_np(actions.get(), command.cwd->c_str());
    if (rc != 0) {
      cleanup();
      return err(rc);
    }
  }

  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env = environment(command);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const Arg& a : command.args) argv.push_back(const_cast<char*>(a.text.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = bare ? posix_spawnp(&started.pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data())
                : posix_spawn(&started.pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  for (int& fd : child_ends) close_fd(fd);
  if (rc != 0) {
    cleanup();
    return err(rc);
  }
  return started;
}

// Blocks until the child has ended; the outcome is ignored.
void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void read_all(int fd, ReaderState& state) {
  try {
    std::string buffer;
    char chunk[8192];
    while (buffer.size() < OUTPUT_CAP) {
      ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, OUTPUT_CAP - buffer.size()));
      if (n > 0) {
        buffer.append(chunk, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // end of stream, or a read error: keep what we have
      }
    }
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    state.data = std::move(buffer);
    state.ok = true;
  } catch (...) {
    state.ok = false;
  }
  ::close(fd);
  state.done.store(true, std::memory_order_release);
}

// Exit codes as Windows would report them; a signal has no code, so it is named instead.
std::string status_text(int status) {
  if (WIFEXITED(status)) return exit_status_text(static_cast<std::uint32_t>(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("status: {}", status);
}

}  // namespace

Result<std::string> run_command(ProcessCommand command, std::string_view label, std::chrono::nanoseconds limit) {
  using Clock = std::chrono::steady_clock;
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;

  auto started = start(command);
  if (!started) return fail(fmt::format("couldn't start {} ({})", label, started.error()));
  const pid_t pid = started->pid;

  auto out_state = std::make_shared<ReaderState>();
  auto err_state = std::make_shared<ReaderState>();
  std::thread out_reader;
  std::thread err_reader;
  try {
    out_reader = std::thread([fd = started->out, s = out_state] { read_all(fd, *s); });
    started->out = -1;
    err_reader = std::thread([fd = started->err, s = err_state] { read_all(fd, *s); });
    started->err = -1;
  } catch (const std::system_error& e) {
    // Without both readers the child could block on a full pipe; end it rather than risk a hang.
    ::kill(pid, SIGKILL);
    reap(pid);
    close_fd(started->out);
    close_fd(started->err);
    // A grandchild may still hold the pipe; the reader ends when it lets go.
    if (out_reader.joinable()) out_reader.detach();
    return fail(fmt::format("couldn't start {} ({})", label, e.what()));
  }

  const auto t0 = Clock::now();
  auto limit_reached = [&] { return Clock::now() - t0 >= limit; };
  auto abandon_readers = [&] {
    out_reader.detach();
    err_reader.detach();
  };

  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && !limit_reached()) {
      std::this_thread::sleep_for(POLL_PERIOD);
      continue;
    }
    // Past the limit, or the child's state can't be read.
    ::kill(pid, SIGKILL);
    reap(pid);
    abandon_readers();
    return fail(limit_text(label, limit));
  }

  while (!out_state->done.load(std::memory_order_acquire) || !err_state->done.load(std::memory_order_acquire)) {
    if (limit_reached()) {
      // The child is gone; whatever still holds its pipes is not ours to end.
      abandon_readers();
      return fail(limit_text(label, limit));
    }
    std::this_thread::sleep_for(POLL_PERIOD);
  }
  out_reader.join();
  err_reader.join();

  std::string out = utf8::decode_lossy(out_state->ok ? out_state->data : std::string());
  std::string err = utf8::decode_lossy(err_state->ok ? err_state->data : std::string());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return out;
  std::string_view trimmed = utf8::trim(err);
  if (!trimmed.empty()) return fail(std::string(trimmed));
  return fail(fmt::format("{} failed ({})", label, status_text(status)));
}

Status spawn_detached(ProcessCommand command) {
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Null;
  command.stderr_mode = Stdio::Null;
  auto started = start(command);
  if (!started) return fail(fmt::format("couldn't start it ({})", started.error()));
  const pid_t pid = started->pid;
  try {
    std::thread([pid] { reap(pid); }).detach();
  } catch (const std::system_error&) {
    // The program runs; it is only left unreaped until the launcher ends.
  }
  return {};
}

Result<std::filesystem::path> windows_system_program(std::string_view relative) {
  const char* root = std::getenv("SystemRoot");
  std::optional<std::string_view> value;
  if (root) value = root;
  auto path = system_program_path(value, relative, PathStyle::Posix);
  if (!path) return fail(path.error());
  return std::filesystem::path(*path);
}

#endif  // !_WIN32

}  // namespace tovik_update::process
