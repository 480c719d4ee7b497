#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "entry/entry_system.hpp"
#include "base/thread.hpp"
#include "base/log.hpp"

namespace zelvanor_launcher::entry::system {

std::vector<std::string> arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

namespace {
namespace log = base::log;
using base::fail;

std::string system_text(int error) { return std::system_category().message(error); }

// The handler only writes a byte into this pipe (all a handler may safely do); a thread reads it.
// A handler, unlike a blocked signal mask, goes back to the default in every child program.
int end_pipe[2] = {-1, -1};

void on_end_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(end_pipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

base::Result<std::filesystem::path> private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(fmt::format("couldn't create {} ({})", folder.string(), system_text(errno)));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    return fail(fmt::format("couldn't look at {} ({})", folder.string(), system_text(errno)));
  }
  // Someone else's folder, a link, or one others may enter could hand our files to them.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return fail(fmt::format("{} isn't a private folder of this user", folder.string()));
  }
  return folder;
}

base::Result<std::filesystem::path> temporary_root() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  auto named = private_folder(base / fmt::format("zelvanor-launcher-{}", ::geteuid()));
  if (named) return named;
  log::warn(BACKEND_TARGET, "{}; using a new temporary folder", named.error());
  std::string pattern = (base / "zelvanor-launcher-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(fmt::format("couldn't create a temporary folder in {} ({})", base.string(), system_text(errno)));
  }
  return std::filesystem::path(pattern);
}

bool watch_end_requests(std::function<void()> on_end) {
  if (end_pipe[0] != -1) return false;  // once per process
  if (::pipe2(end_pipe, O_CLOEXEC) != 0) return false;
  // A full pipe already holds a request; the handler must never block.
  ::fcntl(end_pipe[1], F_SETFL, O_NONBLOCK);
  try {
    // It reads for as long as the process lives, so the end of a run never waits for it.
    base::thread::start_detached(
        "end-requests",
        [on_end = std::move(on_end)] {
          for (;;) {
            char byte = 0;
            const ssize_t n = ::read(end_pipe[0], &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            on_end();
          }
        },
        {}, base::thread::AtExit::Leave);
  } catch (const std::exception&) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  // Installed before the window library starts, which then leaves these signals to us.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  return true;
}

void show_failure(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()), text.data());
}

}  // namespace zelvanor_launcher::entry::system
