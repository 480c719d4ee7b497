// Child processes on Windows: CreateProcessW with the composed command line, the standard streams
// on pipes or the null device, and only those handles inherited.
//
// Sections: the environment block · standard streams · the inherited-handle list · start · waiting,
// reading and the system folder.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process_system.hpp"
#include "tovik_update/win32.hpp"
#include "base/files.hpp"

namespace tovik_update::process {

using base::fail;
using win32::OwnedHandle;

std::string system_error_text(int code) { return win32::error_text(static_cast<DWORD>(code)); }

namespace system {

// "Path" and "PATH" are one variable here; this value also makes child_environment sort its
// entries.
const EnvNames ENV_NAMES = EnvNames::IgnoreCase;
const PathStyle PATH_STYLE = PathStyle::Windows;

namespace {

HANDLE to_handle(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle from_handle(HANDLE h) { return reinterpret_cast<Handle>(h); }

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Must run straight after the failed call, since a later system call may overwrite the thread's
// last error.
auto last_error() { return fail(system_error_text(static_cast<int>(::GetLastError()))); }
auto error(DWORD code) { return fail(system_error_text(static_cast<int>(code))); }

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return env;
  // Entries lie end to end and an empty one ends the block. "A=1" has 3 characters, so the next
  // entry starts 4 further on.
  for (const wchar_t* entry = block; *entry != L'\0';) {
    std::wstring_view text(entry);
    env.push_back(win32::narrow(text));
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

// "NAME=value\0...\0\0" for CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& e : entries) {
    block += win32::wide(e);
    block.push_back(L'\0');
  }
  // The block needs two terminators even without entries. "A=1" and "B=2" give "A=1\0B=2\0\0"; no
  // entries give "\0\0". The result is therefore never empty, and start can take an empty string
  // to mean an unchanged environment.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return sa;
}

// The child's end of one standard stream, and for a pipe the parent's end.
struct StreamEnds {
  OwnedHandle child;
  OwnedHandle parent;
};

// Opens one standard stream. The child's end is inheritable, as CreateProcessW can only pass on
// such handles; it stays unset when there is nothing to inherit. The parent's end is set only for
// an output pipe.
Result<StreamEnds> stream(Stdio mode, DWORD which) {
  SECURITY_ATTRIBUTES sa = inheritable();
  StreamEnds ends;
  const bool input = which == STD_INPUT_HANDLE;
  switch (mode) {
    case Stdio::Null: {
      HANDLE h = ::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return last_error();
      ends.child = OwnedHandle(h);
      break;
    }
    case Stdio::Pipe: {
      HANDLE read_end = nullptr;
      HANDLE write_end = nullptr;
      if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return last_error();
      ends.child = OwnedHandle(input ? read_end : write_end);
      ends.parent = OwnedHandle(input ? write_end : read_end);
      // The parent's end stays here: no child (nor a grandchild) holds it by accident.
      if (!::SetHandleInformation(ends.parent.get(), HANDLE_FLAG_INHERIT, 0)) return last_error();
      if (input) ends.parent.reset();  // nothing is ever written to a child's input here
      break;
    }
    case Stdio::Inherit: {
      HANDLE own = ::GetStdHandle(which);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) break;  // none to pass on
      HANDLE copy = nullptr;
      HANDLE self = ::GetCurrentProcess();
      // An inheritable duplicate leaves the flags of this process's own handle alone. If
      // duplication fails, the child goes without the stream and start carries on.
      if (::DuplicateHandle(self, own, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) ends.child = OwnedHandle(copy);
      break;
    }
  }
  return ends;
}

// The attribute list that limits what the child inherits to its three streams.
class HandleList {
 public:
  // Keeps its own copy of the handles because the attribute list stores a pointer to them, not
  // their values. The object must therefore live until CreateProcessW has returned.
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  ~HandleList() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  Status prepare() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // The first call only reports the size needed. 64-bit elements keep the storage aligned, and
    // the extra one covers the division's remainder: 50 bytes give 50 / 8 + 1 = 7 elements, or 56
    // bytes.
    storage_.resize(size / sizeof(std::uint64_t) + 1);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return last_error();
    // Set before the update, so the destructor also deletes the list when the update fails.
    ready_ = true;
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    return {};
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<std::uint64_t> storage_;
  bool ready_ = false;
};

// Call only once a wait has shown that the child ended; a running process would yield the
// placeholder STILL_ACTIVE as its code.
Exit exit_of(HANDLE child) {
  DWORD code = 0;
  ::GetExitCodeProcess(child, &code);
  return {false, code};
}

}  // namespace

// Checks the strings, opens the three streams, then creates the process with just those handles
// inherited. On success the caller owns the process handle and the read ends, to be given back
// through release and close.
Result<Started> start(const ProcessCommand& command) {
  const std::string program = base::files::to_utf8(command.program);
  if (program.empty()) return error(ERROR_FILE_NOT_FOUND);
  if (has_nul(program)) return error(ERROR_INVALID_PARAMETER);
  for (const Arg& a : command.args) {
    // The command line ends at its first NUL, so an embedded one would silently cut off the rest.
    if (has_nul(a.text)) return error(ERROR_INVALID_PARAMETER);
  }
  for (const auto& [n, v] : command.env) {
    // The first "=" after the start ends a name: "A=B" set to "c" would reach the child as A with
    // the value "B=c".
    if (n.empty() || n.find('=') != std::string::npos || has_nul(n) || has_nul(v)) return error(ERROR_INVALID_PARAMETER);
  }

  ZL_TRY(StreamEnds in, stream(command.stdin_mode, STD_INPUT_HANDLE));
  ZL_TRY(StreamEnds out, stream(command.stdout_mode, STD_OUTPUT_HANDLE));
  ZL_TRY(StreamEnds err, stream(command.stderr_mode, STD_ERROR_HANDLE));

  std::vector<HANDLE> inherited;
  for (const StreamEnds* s : {&in, &out, &err}) {
    bool seen = false;
    for (HANDLE h : inherited) seen = seen || h == s->child.get();
    if (s->child.valid() && !seen) inherited.push_back(s->child.get());
  }
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in.child.get();
  info.StartupInfo.hStdOutput = out.child.get();
  info.StartupInfo.hStdError = err.child.get();
  HandleList handles(inherited);
  DWORD flags = command.creation_flags | CREATE_UNICODE_ENVIRONMENT;
  // Without any stream to pass on, the list is skipped and CreateProcessW is told to inherit
  // nothing.
  if (!inherited.empty()) {
    ZL_CHECK(handles.prepare());
    info.lpAttributeList = handles.list();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  // A bare name is searched for as Windows does; a path is started as it is, never through a shell.
  const bool bare = program.find_first_of("\\/:") == std::string::npos;
  const std::wstring application = command.program.native();
  // Kept in a mutable string because CreateProcessW may write to its command line buffer.
  std::wstring line = win32::wide(windows_command_line(command));
  std::wstring env_block;
  if (!command.env.empty() || !command.env_remove.empty()) {
    env_block = environment_block(child_environment(inherited_environment(), command, ENV_NAMES));
  }
  std::wstring cwd = command.cwd ? command.cwd->native() : std::wstring();

  PROCESS_INFORMATION pi{};
  // With a null application name, Windows takes the program from the start of the line and
  // searches for it. A null environment block gives the child this process's variables.
  const BOOL ok = ::CreateProcessW(bare ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                                   inherited.empty() ? FALSE : TRUE, flags,
                                   env_block.empty() ? nullptr : env_block.data(),
                                   command.cwd ? cwd.c_str() : nullptr, &info.StartupInfo, &pi);
  if (!ok) return last_error();
  ::CloseHandle(pi.hThread);
  Started started;
  started.child = from_handle(pi.hProcess);
  // Ownership of the read end moves to the caller, so it outlives this function's stream objects.
  started.out = out.parent.valid() ? from_handle(out.parent.release()) : NO_HANDLE;
  started.err = err.parent.valid() ? from_handle(err.parent.release()) : NO_HANDLE;
  return started;
}

Result<std::optional<Exit>> poll(Handle child) {
  // A zero timeout only looks. Asking the wait rather than the exit code keeps a child that exits
  // with 259, the value of STILL_ACTIVE, from seeming to run on.
  switch (::WaitForSingleObject(to_handle(child), 0)) {
    case WAIT_OBJECT_0:
      return std::optional<Exit>(exit_of(to_handle(child)));
    case WAIT_TIMEOUT:
      return std::optional<Exit>();
    default:
      return last_error();
  }
}

// Leaves the handle open; the caller still has to release it.
Result<Exit> wait(Handle child) {
  if (::WaitForSingleObject(to_handle(child), INFINITE) != WAIT_OBJECT_0) return last_error();
  return exit_of(to_handle(child));
}

// TerminateProcess only requests the end, hence the wait after it. The handle stays open for
// release.
void kill(Handle child) {
  ::TerminateProcess(to_handle(child), 1);
  ::WaitForSingleObject(to_handle(child), INFINITE);
}

// Closing the handle doesn't end the process. The handle comes by value, so the caller must not
// release it twice.
void release(Handle child) {
  if (child != NO_HANDLE) ::CloseHandle(to_handle(child));
}

std::ptrdiff_t read(Handle pipe, char* buffer, std::size_t size) {
  DWORD got = 0;
  // Bounds the request so that a 64-bit size can't lose its upper bits in a DWORD; a larger buffer
  // is just filled in part.
  const DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
  if (::ReadFile(to_handle(pipe), buffer, want, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
  // The writer closed its end: the end of the stream.
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

void close(Handle& pipe) {
  if (pipe != NO_HANDLE) ::CloseHandle(to_handle(pipe));
  pipe = NO_HANDLE;
}

std::optional<std::string> system_root() {
  DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", nullptr, 0);
  if (n == 0) return std::nullopt;
  // The first call counts the terminating NUL and the second doesn't: for "C:\Windows" n is 11,
  // then 10, and the resize drops the extra character.
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(L"SystemRoot", value.data(), n);
  value.resize(n);
  return win32::narrow(value);
}

}  // namespace system
}  // namespace tovik_update::process
