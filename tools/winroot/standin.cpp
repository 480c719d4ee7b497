/*
 * Runs one fake command-line program: it logs the call, chooses an answer and exits with the
 * chosen code. The call is recorded before an answer is sought, so one that is delayed or fails in
 * its handler still leaves its line. A queued answer goes field by field ahead of the fixed files,
 * and the handler supplies output only when neither gives standard output. Processes running at
 * once meet in the state folder, where a file lock guards each queue and the call log relies on
 * single appends.
 */
#include "standin.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tovik_update/process.hpp"
#include "base/ascii.hpp"

extern char** environ;

namespace winroot::standin {

// Gives nullopt only when the file can't be opened. An empty file gives an empty string, so an
// empty ".stdout" fixture still counts as an answer and keeps the handler from running.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void append_line(const std::string& path, std::string_view line) {
  // One write on an O_APPEND file, so lines from programs running at once don't interleave.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string text(line);
  text.push_back('\n');
  if (::write(fd, text.data(), text.size()) < 0) {
    // nothing to report to: the caller sees a missing record
  }
  ::close(fd);
}

namespace {

// An absent field falls back to the fixed file for that field; the delay is added to the fixed one
// instead.
struct Queued {
  std::optional<std::string> out;
  std::optional<std::string> err;
  std::optional<int> exit_code;
  long delay_ms = 0;
};

// Takes the first line of the queue file, under a lock, so that two calls never take the same one.
std::optional<Queued> pop_queued(const std::string& path) {
  // Opened without O_CREAT, so a missing queue simply means there is no queued answer.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Queued> taken;
  if (::flock(fd, LOCK_EX) == 0) {
    std::string all = read_file(path).value_or("");
    auto nl = all.find('\n');
    // "A\nB\n" splits into "A" and "B\n". Without a newline the whole text is the first line and
    // nothing remains.
    std::string first = all.substr(0, nl);
    std::string rest = nl == std::string::npos ? std::string() : all.substr(nl + 1);
    // With exceptions off, malformed text gives a discarded value. Such a line yields no answer
    // but is still removed below.
    auto j = nlohmann::json::parse(first, nullptr, false);
    if (!first.empty() && !j.is_discarded() && j.is_object()) {
      Queued q;
      if (j.contains("stdout")) q.out = j["stdout"].get<std::string>();
      if (j.contains("stderr")) q.err = j["stderr"].get<std::string>();
      if (j.contains("exit")) q.exit_code = j["exit"].get<int>();
      q.delay_ms = j.value("delay_ms", 0L);
      taken = q;
    }
    // The rest is written back into the same file, because the lock belongs to that open file: if
    // a new file were renamed over it, a waiting process would get its lock on the old one.
    if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && !rest.empty()) {
      if (::write(fd, rest.data(), rest.size()) < 0) {
        // the next call finds the queue shorter; nothing else to do
      }
    }
  }
  ::close(fd);
  return taken;
}

void record(const Invocation& inv) {
  nlohmann::json call;
  call["program"] = inv.program;
  call["args"] = inv.args;
  if (inv.command_line) call["command_line"] = *inv.command_line;
  // The error_code form keeps a vanished working folder from throwing.
  std::error_code ec;
  call["cwd"] = std::filesystem::current_path(ec).string();
  nlohmann::json env = nlohmann::json::object();
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Splits at the first "=", so "A=b=c" is stored as A with the value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  call["env"] = env;
  // Invalid UTF-8 in arguments or environment is replaced, since dump would otherwise throw. The
  // indent of -1 keeps the record on one line.
  append_line(inv.state + "/calls.jsonl", call.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The line the caller handed over, when it is the one for this program: a line left in the
// environment by some other start names another program.
std::optional<std::string> handed_over_line(const char* argv0) {
  const char* line = std::getenv(std::string(tovik_update::process::STAND_IN_COMMAND_LINE).c_str());
  if (line == nullptr || argv0 == nullptr) return std::nullopt;
  std::string_view text(line);
  std::string_view program = text.substr(0, program_end(text));
  // Quotes are dropped only for the comparison; the returned line keeps them. The size check stops
  // a lone quote from counting as both ends.
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"') program = program.substr(1, program.size() - 2);
  if (program != argv0) return std::nullopt;
  return std::string(text);
}

// POSIX keeps 8 bits of an exit status; the full code goes where the caller's process layer reads it.
int finish(int code) {
  if (const char* dir = std::getenv(std::string(tovik_update::process::STAND_IN_EXIT_CODES).c_str())) {
    // The file is named after this process's id, and truncating clears what an earlier process
    // with the same id left there.
    std::ofstream(std::string(dir) + "/" + std::to_string(::getpid()), std::ios::trunc) << code;
  }
  // A code of 256 becomes 0 here, which would look like success; the file above still holds 256.
  return code & 0xFF;
}

}  // namespace

std::string msiexec_record(const std::string& state, std::string_view product_code, int context) {
  std::string code(product_code);
  // Only ASCII letters change, so "{ab-1}" and "{AB-1}" in context 4 share "{AB-1}-4.json".
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return state + "/msiexec/products/" + code + "-" + std::to_string(context) + ".json";
}

int main(int argc, char** argv, const Handler& handler) {
  Invocation inv;
  const std::string name = base::ascii::to_lower(
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string());
  inv.program = name;
  for (int i = 1; i < argc; ++i) inv.args.emplace_back(argv[i]);
  inv.command_line = handed_over_line(argc > 0 ? argv[0] : nullptr);
  if (const char* s = std::getenv("WINROOT_STATE")) inv.state = s;
  if (inv.state.empty()) {
    std::cerr << name << ": WINROOT_STATE is not set\n";
    return finish(3);
  }
  record(inv);

  const std::string base = inv.state + "/answers/" + name;
  std::optional<Queued> queued = pop_queued(base + ".queue");
  long delay = queued ? queued->delay_ms : 0;
  // The two delays add up: 200 queued and 300 in the file wait 500 ms. Text that isn't a number
  // counts as 0.
  if (auto ms = read_file(base + ".sleep_ms")) delay += std::atol(ms->c_str());
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

  // Each stream falls back on its own, so a queue line holding only "exit" still prints the fixed
  // ".stdout" file.
  std::optional<std::string> fixed_out = queued && queued->out ? queued->out : read_file(base + ".stdout");
  std::optional<std::string> fixed_err = queued && queued->err ? queued->err : read_file(base + ".stderr");
  if (queued && queued->exit_code) {
    // Set before the handler runs, so that the handler can see it and leave its changes undone.
    inv.scripted_exit = queued->exit_code;
  } else if (auto exit = read_file(base + ".exit")) {
    inv.scripted_exit = std::atoi(exit->c_str());
  }

  std::string out;
  int code = 0;
  // Fixed output bypasses the handler along with its side effects, and the code stays 0 unless one
  // is scripted.
  if (fixed_out) {
    out = *fixed_out;
  } else if (handler) {
    code = handler(inv, out);
  }
  if (inv.scripted_exit) code = *inv.scripted_exit;
  std::cout << out << std::flush;
  if (fixed_err) std::cerr << *fixed_err << std::flush;
  return finish(code);
}

}  // namespace winroot::standin
