#pragma once
// Shared body of the stand-in programs. Each call appends one JSON line to
// "$WINROOT_STATE/calls.jsonl" (program file name, arguments, the Windows command line when the
// caller handed one over, working folder, environment), then answers from
// "$WINROOT_STATE/answers/<program>.queue" (one JSON answer a line, taken in order) or the fixed
// "$WINROOT_STATE/answers/<program>.{stdout,stderr,exit,sleep_ms}" when present.
//
// A Windows program reads its arguments from one command line. The launcher's POSIX process layer
// hands the line it composed to every child in TOVIK_WINDOWS_COMMAND_LINE; the stand-ins parse that
// line the way the real program would, so a quoting fault on the launcher's side shows. Windows
// exit codes are 32 bits: a stand-in writes its code in decimal to "{TOVIK_WINDOWS_EXIT_CODES}/{its
// pid}", which the POSIX process layer reads back as the child's exit code. Nothing else reads
// either variable.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winroot/command_line.hpp"

namespace winroot::standin {

struct Invocation {
  std::string program;  // lower-case file name of argv[0], e.g. "tasklist.exe"
  std::vector<std::string> args;  // argv after the program
  // The Windows command line the caller composed, when it handed one over for this program.
  std::optional<std::string> command_line;
  std::string state;    // the state folder, empty when WINROOT_STATE is unset
  // An exit code a fixture scripted for this call; handlers that change things skip their work.
  std::optional<int> scripted_exit;
};

// Produces standard output and the exit code when no fixture answer replaces them.
using Handler = std::function<int(const Invocation&, std::string& out)>;

int main(int argc, char** argv, const Handler& handler);

std::optional<std::string> read_file(const std::string& path);
// Appends one line under an exclusive lock, so that programs running at once don't interleave.
void append_line(const std::string& path, std::string_view line);

// Where the msiexec stand-in keeps what it installed for a product code (any case) in a context
// (1, 2 or 4), so that /x can undo it and the PowerShell probe can report it.
std::string msiexec_record(const std::string& state, std::string_view product_code, int context);

}  // namespace winroot::standin
