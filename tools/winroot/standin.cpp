#include "standin.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "zelvanor_launcher_core/ascii.hpp"

extern char** environ;

namespace winroot::standin {

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

void record(const Invocation& inv) {
  nlohmann::json call;
  call["program"] = inv.program;
  call["args"] = inv.args;
  std::error_code ec;
  call["cwd"] = std::filesystem::current_path(ec).string();
  nlohmann::json env = nlohmann::json::object();
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  call["env"] = env;
  std::string line = call.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // One write on an O_APPEND file, so lines from programs running at once don't interleave.
  int fd = ::open((inv.state + "/calls.jsonl").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::write(fd, line.data(), line.size()) < 0) {
    // nothing to report to: the caller sees a missing record
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv, const Handler& handler) {
  Invocation inv;
  const std::string name = zelvanor_launcher_core::ascii::to_lower(
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string());
  inv.program = name;
  for (int i = 1; i < argc; ++i) inv.args.emplace_back(argv[i]);
  if (const char* s = std::getenv("WINROOT_STATE")) inv.state = s;
  if (inv.state.empty()) {
    std::cerr << name << ": WINROOT_STATE is not set\n";
    return 3;
  }
  record(inv);

  const std::string base = inv.state + "/answers/" + name;
  if (auto ms = read_file(base + ".sleep_ms")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(ms->c_str())));
  }
  std::string out;
  int code = 0;
  if (auto fixed = read_file(base + ".stdout")) {
    out = *fixed;
  } else if (handler) {
    code = handler(inv, out);
  }
  if (auto exit = read_file(base + ".exit")) code = std::atoi(exit->c_str());
  std::cout << out << std::flush;
  if (auto err = read_file(base + ".stderr")) std::cerr << *err << std::flush;
  return code;
}

}  // namespace winroot::standin
