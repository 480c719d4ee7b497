/*
 * Builds a throwaway Windows folder for tests: symlinks to prebuilt programs under "Windows", a
 * state folder beside it, and environment variables that lead to both. After construction, control
 * runs through files in the state folder. Scripted answers, task rows and Windows Installer
 * contexts are written there for the programs to find, and what the programs did is read back from
 * JSON-lines logs. The readers parse the whole log again on each call and keep no position, so
 * they can be called at any time, also before a log exists.
 */
#include "winroot/kit.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "zl_paths.hpp"

namespace winroot {

namespace fs = std::filesystem;

namespace {

// The symlink's path below the Windows folder, and the file it points to.
struct Program {
  const char* relative;
  const char* built;
};

constexpr Program PROGRAMS[] = {
#include "winroot_programs.inc"
};

// A failed open also leaves the stream in a failed state, so the one check after the write covers
// both cases. Empty text still creates the file.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("winroot: couldn't write " + path.string());
}

// Answer files have lower-case names, so "MsiExec.exe" and "msiexec.exe" share one set.
std::string lower(std::string_view s) { return base::ascii::to_lower(s); }

}  // namespace

// dir_ is read from tmp_, and windows_ and state_ from dir_. Members are initialised in the order
// of their declaration, so the class must declare them in this order.
Kit::Kit() : tmp_("winroot"), dir_(tmp_.path()), windows_(dir_ / "Windows"), state_(dir_ / "state") {
  fs::create_directories(state_ / "answers");
  for (const Program& p : PROGRAMS) {
    fs::path target = windows_ / p.relative;
    fs::create_directories(target.parent_path());
    // Throws when the path exists, so a relative path listed twice in PROGRAMS fails here.
    fs::create_symlink(p.built, target);
  }
  fs::copy_file(fs::path(WINROOT_FIXTURES) / "tasklist.csv", state_ / "tasks.csv");
  env_.set("SystemRoot", windows_.string())
      .set("WINROOT_STATE", state_.string())
      .set("TOVIK_REGISTRY_FILE", registry_file().string());
}

// The environment comes back before the folder goes (members end in reverse order).
Kit::~Kit() = default;

// ProgramW6432 and ProgramFiles name the same folder, as a 64-bit process sees them on 64-bit
// Windows.
Kit::ProgramFolders Kit::use_program_folders() {
  ProgramFolders f{dir_ / "Users" / "AppData" / "Local", dir_ / "Program Files", dir_ / "Program Files (x86)"};
  for (const fs::path& p : {f.local_app_data, f.program_files, f.program_files_x86}) fs::create_directories(p);
  env_.set("LOCALAPPDATA", f.local_app_data.string())
      .set("ProgramW6432", f.program_files.string())
      .set("ProgramFiles", f.program_files.string())
      .set("ProgramFiles(x86)", f.program_files_x86.string());
  return f;
}

// Adds one JSON line per answer. A zero exit code or delay is left out, so an Answer with nothing
// set is queued as {}.
void Kit::queue(std::string_view program, const Answer& a) const {
  nlohmann::json line = nlohmann::json::object();
  if (a.out) line["stdout"] = *a.out;
  if (a.err) line["stderr"] = *a.err;
  if (a.exit_code) line["exit"] = a.exit_code;
  if (a.delay.count()) line["delay_ms"] = a.delay.count();
  std::ofstream out(state_ / "answers" / (lower(program) + ".queue"), std::ios::binary | std::ios::app);
  out << line.dump() << "\n";
  if (!out) throw std::runtime_error("winroot: couldn't queue an answer");
}

void Kit::msiexec_managed(bool managed) const {
  fs::create_directories(state_ / "msiexec");
  if (managed) {
    write_file(state_ / "msiexec" / "managed", "");
  } else {
    fs::remove(state_ / "msiexec" / "managed");
  }
}

void Kit::scope_contexts(std::string_view product_code, const std::vector<int>& contexts) const {
  fs::path file = state_ / "powershell" / "contexts.json";
  fs::create_directories(file.parent_path());
  nlohmann::json all = nlohmann::json::object();
  if (fs::exists(file)) {
    std::ifstream in(file);
    all = nlohmann::json::parse(in, nullptr, false);
    if (all.is_discarded()) all = nlohmann::json::object();
  }
  all[std::string(product_code)] = contexts;
  write_file(file, all.dump());
}

std::vector<std::string> Kit::batches() const {
  std::vector<std::string> out;
  std::ifstream in(state_ / "powershell" / "batches.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded()) out.push_back(j.value("batch", ""));
  }
  return out;
}

fs::path Kit::fixture(std::string_view name) { return fs::path(WINROOT_BUILT_FIXTURES) / std::string(name); }

fs::path Kit::tool(std::string_view name) const {
  fs::path path = dir_ / "bin" / std::string(name);
  fs::create_directories(path.parent_path());
  // symlink_status doesn't follow the link, so a link whose target is gone still counts as present
  // and isn't created a second time, which would throw.
  if (!fs::exists(fs::symlink_status(path))) fs::create_symlink(WINROOT_RECORDER, path);
  return path;
}

void Kit::set_tasks(std::string_view csv_rows) const { write_file(state_ / "tasks.csv", csv_rows); }

// Each unset field, and a zero exit code or delay, deletes its file, so nothing of an earlier
// answer remains. An exit code of 1603 for "MsiExec.exe" becomes "msiexec.exe.exit" holding
// "1603".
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
    c.command_line = j.value("command_line", "");
    c.cwd = j.value("cwd", "");
    c.env = j.value("env", std::map<std::string, std::string>{});
    calls.push_back(std::move(c));
  }
  return calls;
}

// Reads the log before it looks at the clock, so a zero timeout still gives one reading. At the
// deadline it returns what there is, so the caller must check the size.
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
