#include "winroot/kit.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "zelvanor_launcher_core/ascii.hpp"

namespace winroot {

namespace fs = std::filesystem;

namespace {

struct Program {
  const char* relative;
  const char* built;
};

constexpr Program PROGRAMS[] = {
#include "winroot_programs.inc"
};

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("winroot: couldn't write " + path.string());
}

std::string lower(std::string_view s) { return zelvanor_launcher_core::ascii::to_lower(s); }

}  // namespace

Kit::Kit() : tmp_("winroot"), dir_(tmp_.path()), windows_(dir_ / "Windows"), state_(dir_ / "state") {
  fs::create_directories(state_ / "answers");
  for (const Program& p : PROGRAMS) {
    fs::path target = windows_ / p.relative;
    fs::create_directories(target.parent_path());
    fs::create_symlink(p.built, target);
  }
  fs::copy_file(fs::path(WINROOT_FIXTURES) / "tasklist.csv", state_ / "tasks.csv");
  env_.set("SystemRoot", windows_.string()).set("WINROOT_STATE", state_.string());
}

// The environment comes back before the folder goes (members end in reverse order).
Kit::~Kit() = default;

fs::path Kit::tool(std::string_view name) const {
  fs::path path = dir_ / "bin" / std::string(name);
  fs::create_directories(path.parent_path());
  if (!fs::exists(fs::symlink_status(path))) fs::create_symlink(WINROOT_RECORDER, path);
  return path;
}

void Kit::set_tasks(std::string_view csv_rows) const { write_file(state_ / "tasks.csv", csv_rows); }

void Kit::answer(std::string_view program, const Answer& a) const {
  fs::path base = state_ / "answers" / lower(program);
  auto put = [&](const char* ext, const std::optional<std::string>& text) {
    fs::path p = base;
    p += ext;
    if (text) {
      write_file(p, *text);
    } else {
      fs::remove(p);
    }
  };
  put(".stdout", a.out);
  put(".stderr", a.err);
  put(".exit", a.exit_code ? std::optional<std::string>(std::to_string(a.exit_code)) : std::nullopt);
  put(".sleep_ms", a.delay.count() ? std::optional<std::string>(std::to_string(a.delay.count())) : std::nullopt);
}

std::vector<Call> Kit::calls() const {
  std::vector<Call> calls;
  std::ifstream in(state_ / "calls.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) continue;  // a line still being written
    Call c;
    c.program = j.value("program", "");
    c.args = j.value("args", std::vector<std::string>{});
    c.cwd = j.value("cwd", "");
    c.env = j.value("env", std::map<std::string, std::string>{});
    calls.push_back(std::move(c));
  }
  return calls;
}

std::vector<Call> Kit::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto c = calls();
    if (c.size() >= count || std::chrono::steady_clock::now() >= deadline) return c;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> Kit::programs() {
  std::vector<std::string> names;
  for (const Program& p : PROGRAMS) names.emplace_back(p.relative);
  return names;
}

}  // namespace winroot
