#include "winroot/command_line.hpp"

namespace winroot::standin {

namespace {

bool space(char c) { return c == ' ' || c == '\t'; }

// The program name ends at the next quote when it starts with one, else at white space.
std::size_t after_program(std::string_view line) {
  std::size_t i = 0;
  if (i < line.size() && line[i] == '"') {
    auto close = line.find('"', 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !space(line[i])) ++i;
  return i;
}

// One argument from `i` by the C runtime's rules: 2n backslashes before a quote are n and the quote
// toggles quoting, 2n+1 are n and a literal quote; "" inside quotes is a quote.
std::string argv_token(std::string_view line, std::size_t& i) {
  std::string arg;
  bool quoted = false;
  while (i < line.size() && (quoted || !space(line[i]))) {
    std::size_t backslashes = 0;
    while (i < line.size() && line[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i < line.size() && line[i] == '"') {
      arg.append(backslashes / 2, '\\');
      if (backslashes % 2) {
        arg.push_back('"');
      } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        arg.push_back('"');
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    } else {
      arg.append(backslashes, '\\');
      if (i < line.size() && (quoted || !space(line[i]))) arg.push_back(line[i++]);
    }
  }
  return arg;
}

// One msiexec token from `i`: quotes group and are dropped, "" inside quotes is a quote. With
// `whole`, white space outside quotes belongs to the token too.
std::string msiexec_token(std::string_view line, std::size_t& i, bool whole) {
  std::string arg;
  bool quoted = false;
  for (; i < line.size() && (whole || quoted || !space(line[i])); ++i) {
    if (line[i] != '"') {
      arg.push_back(line[i]);
    } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
      arg.push_back('"');
      ++i;
    } else {
      quoted = !quoted;
    }
  }
  return arg;
}

// The tokens after the program name, separated by white space.
template <class Token>
std::vector<std::string> split(std::string_view line, Token token) {
  std::vector<std::string> args;
  std::size_t i = after_program(line);
  for (;;) {
    while (i < line.size() && space(line[i])) ++i;
    if (i >= line.size()) return args;
    args.push_back(token(line, i));
  }
}

}  // namespace

std::vector<std::string> argv_arguments(std::string_view line) { return split(line, argv_token); }

std::vector<std::string> msiexec_arguments(std::string_view line) {
  return split(line, [](std::string_view l, std::size_t& i) { return msiexec_token(l, i, false); });
}

std::string msiexec_unquote(std::string_view token) {
  std::size_t i = 0;
  return msiexec_token(token, i, true);
}

std::size_t program_end(std::string_view line) { return after_program(line); }

}  // namespace winroot::standin
