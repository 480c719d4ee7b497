#pragma once
// How Windows programs read their one command line back into arguments: the C runtime's rules
// (most programs, PowerShell) and msiexec's own. The stand-ins parse the line the launcher composed
// with these, and tests use them to check the launcher's quoting.
#include <string>
#include <string_view>
#include <vector>

namespace winroot::standin {

// The arguments of a command line after its program name, split the way CommandLineToArgvW and
// the C runtime do (backslashes escape only before a quote, "" inside quotes is a quote).
std::vector<std::string> argv_arguments(std::string_view command_line);
// The arguments after the program name, split the way msiexec does: quotes group and are dropped,
// "" inside quotes is a quote, backslashes are plain characters (INSTALLFOLDER="C:\" is C:\).
std::vector<std::string> msiexec_arguments(std::string_view command_line);
// One argument as msiexec reads it, when it came as a whole (argv) rather than in a line.
std::string msiexec_unquote(std::string_view token);

// Where the program name at the start of a line ends (a quoted name ends at its closing quote).
std::size_t program_end(std::string_view command_line);

}  // namespace winroot::standin
