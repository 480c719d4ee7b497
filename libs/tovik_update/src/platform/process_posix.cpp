// Child processes on POSIX: posix_spawn with an argument vector, close-on-exec pipes, waitpid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "platform/process_system.hpp"
#include "tovik_update/paths.hpp"

extern char** environ;

namespace tovik_update::process {

using base::fail;

std::string system_error_text(int code) { return base::files::os_error(code); }

namespace system {

const EnvNames ENV_NAMES = EnvNames::Exact;
const PathStyle PATH_STYLE = PathStyle::Posix;

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// A posix_spawn object initialised here and destroyed at scope end.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &object_; }
  bool ok() const { return ok_; }

 private:
  T object_;
  bool ok_;
};

using FileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using Attributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Where stand-in programs leave their 32-bit exit codes: one folder per process, made on first use
// and removed at its end.
class ExitCodes {
 public:
  ExitCodes() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovik-exit-codes-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  }
  ~ExitCodes() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ExitCodes(const ExitCodes&) = delete;
  ExitCodes& operator=(const ExitCodes&) = delete;
  const std::string& dir() const { return dir_; }

  // The code a stand-in left for this child, when it agrees with the status the system kept.
  std::optional<std::uint32_t> take(pid_t pid, std::uint32_t status_code) const {
    if (dir_.empty()) return std::nullopt;
    const std::string file = dir_ + "/" + std::to_string(pid);
    auto text = base::files::read_file(file);
    ::unlink(file.c_str());
    if (!text || !*text || (*text)->empty() || (*text)->size() > 11) return std::nullopt;
    char* end = nullptr;
    const long long code = std::strtoll((*text)->c_str(), &end, 10);
    if (*end != '\0' || code < INT32_MIN || code > UINT32_MAX) return std::nullopt;
    const auto full = static_cast<std::uint32_t>(code);
    if ((full & 0xFF) != status_code) return std::nullopt;
    return full;
  }

 private:
  std::string dir_;
};

const ExitCodes& exit_codes() {
  // Never destroyed: a detached reaper thread may still ask it while the process exits. The
  // folder itself goes at exit; a reader that finds no file falls back to the system's code.
  static const ExitCodes* const codes = [] {
    auto* made = new ExitCodes();
    std::atexit([] {
      std::error_code ec;
      if (!exit_codes().dir().empty()) std::filesystem::remove_all(exit_codes().dir(), ec);
    });
    return made;
  }();
  return *codes;
}

Exit exit_of(pid_t pid, int status) {
  if (WIFSIGNALED(status)) {
    (void)exit_codes().take(pid, 0x100);  // only clears what a stand-in may have left
    return {true, static_cast<std::uint32_t>(WTERMSIG(status))};
  }
  const auto code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  return {false, exit_codes().take(pid, code).value_or(code)};
}

}  // namespace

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

  int out = -1;
  int err_end = -1;
  int child_ends[3] = {-1, -1, -1};
  auto cleanup = [&] {
    for (int& fd : child_ends) close_fd(fd);
    close_fd(out);
    close_fd(err_end);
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
      if (fd == 1) out = parent_end;
      else if (fd == 2) err_end = parent_end;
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

  // The stand-ins read their arguments from the line Windows would give them, never from argv.
  ProcessCommand described = command;
  described.program = program;
  described.set_env(std::string(STAND_IN_COMMAND_LINE), windows_command_line(described));
  if (!exit_codes().dir().empty()) described.set_env(std::string(STAND_IN_EXIT_CODES), exit_codes().dir());
  std::vector<std::string> env = child_environment(inherited_environment(), described, ENV_NAMES);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const Arg& a : command.args) argv.push_back(const_cast<char*>(a.text.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = bare ? posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data())
                : posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  for (int& fd : child_ends) close_fd(fd);
  if (rc != 0) {
    cleanup();
    return err(rc);
  }
  return Started{pid, out, err_end};
}

Result<std::optional<Exit>> poll(Handle child) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(static_cast<pid_t>(child), &status, WNOHANG);
    if (r == static_cast<pid_t>(child)) return std::optional<Exit>(exit_of(static_cast<pid_t>(child), status));
    if (r == 0) return std::optional<Exit>();
    if (errno != EINTR) return fail(system_error_text(errno));
  }
}

Result<Exit> wait(Handle child) {
  int status = 0;
  while (::waitpid(static_cast<pid_t>(child), &status, 0) < 0) {
    if (errno != EINTR) return fail(system_error_text(errno));
  }
  return exit_of(static_cast<pid_t>(child), status);
}

void kill(Handle child) {
  ::kill(static_cast<pid_t>(child), SIGKILL);
  (void)wait(child);
}

void release(Handle) {}

std::ptrdiff_t read(Handle pipe, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(pipe), buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void close(Handle& pipe) {
  if (pipe != NO_HANDLE) ::close(static_cast<int>(pipe));
  pipe = NO_HANDLE;
}

std::optional<std::string> system_root() {
  const char* root = std::getenv("SystemRoot");
  if (root == nullptr) return std::nullopt;
  return std::string(root);
}

}  // namespace system
}  // namespace tovik_update::process
