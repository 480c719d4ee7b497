#pragma once
// The system calls under tovik_update::process, one member per system (process_posix.cpp,
// process_win32.cpp). process.cpp builds run_command, spawn_detached and run_to_exit on them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tovik_update/process.hpp"

namespace tovik_update::process::system {

// A process id on POSIX, a process or pipe HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle NO_HANDLE = -1;

struct Started {
  Handle child = NO_HANDLE;
  Handle out = NO_HANDLE;  // read ends of the pipes, when asked for
  Handle err = NO_HANDLE;
};

// How a child ended: its exit code, or on POSIX the signal that ended it.
struct Exit {
  bool signalled = false;
  std::uint32_t code = 0;  // the exit code, or the signal number
};

// How this system compares variable names, and how programs under "SystemRoot" are joined.
extern const EnvNames ENV_NAMES;
extern const PathStyle PATH_STYLE;

// Starts the command with the standard streams as its modes say; the failure is the system error text.
Result<Started> start(const ProcessCommand& command);
// The exit once the child has ended, nothing while it runs; a failure when its state can't be read.
Result<std::optional<Exit>> poll(Handle child);
// Blocks until the child has ended.
Result<Exit> wait(Handle child);
// Ends a running child and waits for it.
void kill(Handle child);
// Lets go of an ended child (or of one left to run).
void release(Handle child);

// Reads from a pipe: the byte count, 0 at its end, negative on an error.
std::ptrdiff_t read(Handle pipe, char* buffer, std::size_t size);
void close(Handle& pipe);

// The value of "SystemRoot", when set.
std::optional<std::string> system_root();

}  // namespace tovik_update::process::system
