#pragma once
// Shared body of the stand-in programs. Each call appends one JSON line to
// "$WINROOT_STATE/calls.jsonl" (program file name, arguments, working folder, environment), then
// answers from "$WINROOT_STATE/answers/<program>.{stdout,stderr,exit,sleep_ms}" when present.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace winroot::standin {

struct Invocation {
  std::string program;  // lower-case file name of argv[0], e.g. "tasklist.exe"
  std::vector<std::string> args;
  std::string state;    // the state folder, empty when WINROOT_STATE is unset
};

// Produces standard output and the exit code when no fixture answer overrides them.
using Handler = std::function<int(const Invocation&, std::string& out)>;

int main(int argc, char** argv, const Handler& handler);

std::optional<std::string> read_file(const std::string& path);

}  // namespace winroot::standin
