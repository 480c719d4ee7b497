// Stand-in for System32\msiexec.exe that installs real packages: it reads the package with msitools
// (msiinfo for its tables, msiextract for its files), copies the files of every component to their
// folders, writes the registry values of the package's Registry table, and the registrations
// Windows Installer keeps for the scope: the Uninstall record, and the product's packed-code key
// (the user's own, the administrator-managed one when "$WINROOT_STATE/msiexec/managed" exists, or
// the machine's). What it did is kept in "$WINROOT_STATE/msiexec/products", so that /x can undo it.
//
// Understands /i PACKAGE, /x CODE|PACKAGE, /l*v LOG, /passive, /quiet, /qn, /norestart and
// PROPERTY=VALUE (INSTALLFOLDER, ALLUSERS, MSIINSTALLPERUSER, and any directory id). Exit codes as
// msiexec's: 1605 for an unknown product, 1619 for a package that can't be opened, 1620 for one
// that can't be read, 1622 for a log that can't be written, 1639 for a bad command line, 1603 for
// anything else that fails.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin.hpp"
#include "tovik_update/account.hpp"
#include "tovik_update/detect.hpp"
#include "tovik_update/msi_context.hpp"
#include "tovik_update/process.hpp"
#include "tovik_update/registry.hpp"
#include "base/ascii.hpp"

namespace {

namespace fs = std::filesystem;
namespace registry = tovik_update::registry;
namespace msi_context = tovik_update::msi_context;
using registry::Root;
using base::ascii::iequals;
using base::ascii::istarts_with;

constexpr int UNKNOWN_PRODUCT = 1605;
constexpr int PACKAGE_OPEN_FAILED = 1619;
constexpr int PACKAGE_INVALID = 1620;
constexpr int LOG_FAILURE = 1622;
constexpr int INVALID_COMMAND_LINE = 1639;
constexpr int INSTALL_FAILURE = 1603;

// Thrown from any depth of install or uninstall; msiexec() logs the reason and returns the code.
// It isn't a std::exception, so it needs its own catch.
struct Failure {
  int code;
  std::string why;
};

// Changes ASCII letters only, whatever the locale.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// An empty variable counts as unset, so callers go on to their next choice.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// ---- the package, through msitools ----

using Row = std::vector<std::string>;

// Keeps empty pieces, also the last one: "a\t\tb\t" at tabs gives "a", "", "b", "". Table columns
// therefore keep their positions when a cell is empty. Dropping '\r' lets CRLF output split
// cleanly at '\n'.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

// A tool that fails or runs past 60 seconds ends the whole action with 1620, also when it is
// msiextract during an install.
std::string run_tool(const std::string& tool, const std::vector<std::string>& args) {
  tovik_update::process::ProcessCommand command(tool);
  for (const std::string& a : args) command.arg(a);
  auto out = tovik_update::process::run_command(std::move(command), tool, std::chrono::seconds(60));
  if (!out) throw Failure{PACKAGE_INVALID, tool + ": " + out.error().text()};
  return *out;
}

// A table as msiinfo exports it: column names, types, the table name line, then rows. `tables` is
// what "msiinfo tables" lists.
std::vector<Row> table(const fs::path& package, const std::vector<std::string>& tables, const std::string& name) {
  // A package needn't have every table. One that isn't listed counts as empty instead of making
  // the export fail.
  if (std::find(tables.begin(), tables.end(), name) == tables.end()) return {};
  std::vector<Row> rows;
  auto lines = split(run_tool("msiinfo", {"export", package.string(), name}), '\n');
  for (std::size_t i = 3; i < lines.size(); ++i) {
    if (!lines[i].empty()) rows.push_back(split(lines[i], '\t'));
  }
  return rows;
}

// "short|long" names: the long one; "target:source": the target.
std::string long_name(std::string name) {
  // The source part goes first, then the short name: "ORVO~1|Orvo Tools:SRC" becomes "ORVO~1|Orvo
  // Tools", then "Orvo Tools". A plain name or "." stays as it is.
  if (auto colon = name.find(':'); colon != std::string::npos) name = name.substr(0, colon);
  if (auto bar = name.find('|'); bar != std::string::npos) name = name.substr(bar + 1);
  return name;
}

// The package's tables in memory, keyed by their ids. Registry rows stay raw, because their text
// can only be formatted once the scope and the folders are known.
struct Package {
  std::map<std::string, std::string> properties;
  bool x64 = false;
  std::map<std::string, std::pair<std::string, std::string>> directories;  // id -> parent, name
  struct Component {
    std::string directory;
    // Picks the registry view for this component's values; the package's own x64 picks the view
    // for the Uninstall key.
    bool x64 = false;
  };
  std::map<std::string, Component> components;
  struct File {
    std::string component;
    std::string name;
  };
  std::map<std::string, File> files;
  std::vector<Row> registry;

  // An absent property reads as an empty string, so callers treat the two alike.
  std::string property(const std::string& name) const {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
  }
};

// Reads all tables before returning and changes nothing on disk. Rows with too few columns are
// skipped.
Package read_package(const fs::path& path) {
  Package p;
  const std::vector<std::string> tables = split(run_tool("msiinfo", {"tables", path.string()}), '\n');
  auto table = [&](const std::string& name) { return ::table(path, tables, name); };
  for (const Row& r : table("Property")) {
    if (r.size() >= 2) p.properties[r[0]] = r[1];
  }
  // The product code names the record file and the registry keys, so nothing can be installed
  // without it.
  if (p.property("ProductCode").empty()) throw Failure{PACKAGE_INVALID, "the package has no ProductCode"};
  for (const std::string& line : split(run_tool("msiinfo", {"suminfo", path.string()}), '\n')) {
    // The summary's template holds platform and languages, as in "x64;1033".
    if (istarts_with(line, "Template:")) p.x64 = line.find("x64") != std::string::npos;
  }
  for (const Row& r : table("Directory")) {
    if (r.size() >= 3) p.directories[r[0]] = {r[1], long_name(r[2])};
  }
  for (const Row& r : table("Component")) {
    // Columns 2 and 3 are the directory and the attribute bits. Bit 256 marks a 64-bit component:
    // 260 has it, 4 doesn't.
    if (r.size() >= 4) p.components[r[0]] = {r[2], (std::atoi(r[3].c_str()) & 256) != 0};
  }
  for (const Row& r : table("File")) {
    if (r.size() >= 3) p.files[r[0]] = {r[1], long_name(r[2])};
  }
  p.registry = table("Registry");
  return p;
}

// ---- where things go ----

struct Target {
  // Decides which folders standard() gives, and in install() the registry root and the context.
  bool per_machine = false;
  std::map<std::string, std::string> properties;  // the command line's, upper-case names
  // Not owned: the Package must outlive the Target, as the local one in install() does.
  const Package* package = nullptr;

  // The folder a standard folder id stands for, in this scope.
  std::optional<fs::path> standard(const std::string& id) const {
    // Both program folder ids lead here in a per-user install, so 32-bit and 64-bit files share
    // "Programs".
    auto per_user_programs = []() -> std::optional<fs::path> {
      if (auto l = env("LOCALAPPDATA")) return fs::path(*l) / "Programs";
      return std::nullopt;
    };
    if (id == "ProgramFiles64Folder") {
      if (!per_machine) return per_user_programs();
      // ProgramW6432 comes first because ProgramFiles names the 32-bit folder in a 32-bit process.
      if (auto v = env("ProgramW6432")) return fs::path(*v);
      if (auto v = env("ProgramFiles")) return fs::path(*v);
      return std::nullopt;
    }
    if (id == "ProgramFilesFolder") {
      if (!per_machine) return per_user_programs();
      if (auto v = env("ProgramFiles(x86)")) return fs::path(*v);
      if (auto v = env("ProgramFiles")) return fs::path(*v);
      return std::nullopt;
    }
    if (id == "LocalAppDataFolder") {
      // With the variable unset this falls through to nullopt, and folder() then tries the
      // Directory table.
      if (auto v = env("LOCALAPPDATA")) return fs::path(*v);
    }
    if (id == "AppDataFolder") {
      if (auto v = env("APPDATA")) return fs::path(*v);
    }
    return std::nullopt;
  }

  // A directory's folder: a property set on the command line wins, then the standard folders,
  // then the parent's folder with the directory's name.
  fs::path folder(const std::string& id, int depth = 0) const {
    // Parents that lead back to a directory would recurse without end; more than 64 levels counts
    // as such a loop.
    if (depth > 64) throw Failure{INSTALL_FAILURE, "the Directory table has a cycle"};
    if (auto it = properties.find(id); it != properties.end() && !it->second.empty()) return fs::path(it->second);
    // Must come before the table lookup: the rows of standard folders lead up to a root that has
    // no folder of its own. With ProgramW6432 at "/p", a per-machine directory "Orvo" whose parent
    // is ProgramFiles64Folder becomes "/p/Orvo".
    if (auto s = standard(id)) return *s;
    auto it = package->directories.find(id);
    if (it == package->directories.end() || it->second.first.empty()) {
      throw Failure{INSTALL_FAILURE, "no folder for the directory " + id};
    }
    fs::path parent = folder(it->second.first, depth + 1);
    // The name "." means the directory is its parent's folder, so it adds no level.
    return it->second.second == "." ? parent : parent / it->second.second;
  }

  // A directory's names below its standard folder ("Zelvanor/Orvo/bin").
  fs::path extracted(const std::string& id, int depth = 0) const {
    // Unlike folder(), this ignores command-line properties, because msiextract lays files out by
    // the package's tables alone.
    if (depth > 64) throw Failure{INSTALL_FAILURE, "the Directory table has a cycle"};
    auto it = package->directories.find(id);
    // The walk ends at a row without a parent, or at an id without a row. A standard folder on the
    // way adds nothing when its name is ".".
    if (it == package->directories.end() || it->second.first.empty()) return {};
    fs::path parent = extracted(it->second.first, depth + 1);
    return it->second.second == "." ? parent : parent / it->second.second;
  }
};

// [Property], [DirectoryId] (its folder with a trailing separator), [#FileKey] (the file's path).
std::string format(const std::string& text, const Target& t) {
  // Works in one pass from left to right. Text put in for a reference isn't scanned again, so
  // brackets inside a property's value stay as they are.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '[') {
      out.push_back(text[i++]);
      continue;
    }
    auto close = text.find(']', i);
    // A '[' that is never closed is ordinary text, and the rest is copied unchanged.
    if (close == std::string::npos) {
      out += text.substr(i);
      break;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    i = close + 1;
    // An unknown file key adds nothing and isn't an error.
    if (!name.empty() && (name[0] == '#' || name[0] == '!')) {
      auto f = t.package->files.find(name.substr(1));
      if (f != t.package->files.end()) {
        out += (t.folder(t.package->components.at(f->second.component).directory) / f->second.name).string();
      }
    } else if (!name.empty() && name[0] == '\\') {
      // An escaped character: "[\[]" gives "[".
      out += name.substr(1);
    } else if (t.package->directories.count(name)) {
      // Directory ids are tried before properties. A property set for the directory still counts,
      // because folder() looks at it first. Joining with an empty name adds the trailing
      // separator.
      out += (t.folder(name) / "").string();
    } else if (auto p = t.properties.find(name); p != t.properties.end()) {
      // The command line's value hides the package's own.
      out += p->second;
    } else {
      out += t.package->property(name);
    }
  }
  return out;
}

// The prefix gives the type: "#x0aff" is the bytes 0A FF, "#%" an expandable string, "##5" the
// string "#5", and "#5" the number 5. The plain "#" test has to follow the longer prefixes, or it
// would catch them all.
registry::Value registry_value(const std::string& text) {
  if (text.starts_with("#x") || text.starts_with("#X")) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return registry::binary(std::move(bytes));
  }
  if (text.starts_with("#%")) return registry::sz(text.substr(2), registry::Type::ExpandSz);
  if (text.starts_with("##")) return registry::sz(text.substr(1));
  // "#-1" becomes 0xFFFFFFFF. Text without a number makes stol throw, which msiexec() reports as
  // 1603.
  if (text.starts_with("#")) return registry::dword(static_cast<std::uint32_t>(std::stol(text.substr(1))));
  if (text.find("[~]") != std::string::npos) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t p = text.find("[~]"); ; p = text.find("[~]", start)) {
      std::string part = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
      if (!part.empty()) parts.push_back(part);
      if (p == std::string::npos) break;
      start = p + 3;
    }
    return registry::multi_sz(parts);
  }
  return registry::sz(text);
}

// ---- the product database of the stand-in ----

fs::path product_file(const std::string& state, const std::string& code, int context) {
  return winroot::standin::msiexec_record(state, code, context);
}

void check(const tovik_update::process::Status& s) {
  if (!s) throw Failure{INSTALL_FAILURE, s.error().text()};
}

// Records the value only after the write succeeded. The root is stored as a number, which
// remove_product casts back.
void write_registry(Root root, const std::string& key, const std::string& name, const registry::Value& v,
                    nlohmann::json& record) {
  check(registry::write(root, key, name, v));
  record["registry"].push_back({{"root", static_cast<int>(root)}, {"key", key}, {"name", name}});
}

// ---- install and remove ----

struct Log {
  std::ofstream out;
  void line(const std::string& text) {
    // Without a log option no file is open: the first write fails, and the stream's error state
    // then skips the later lines. Flushing each line keeps the log readable up to the point where
    // a run stops.
    if (out) out << text << "\r\n" << std::flush;
  }
};

// Undoes a record in order: files, folders, single values, whole keys. Files and folders that are
// already gone are passed over through the error code.
void remove_product(const nlohmann::json& record) {
  for (const auto& f : record["files"]) {
    std::error_code ec;
    fs::remove(fs::path(f.get<std::string>()), ec);
  }
  auto dirs = record["dirs"].get<std::vector<std::string>>();
  // Folders were recorded outermost first, so going backwards reaches "Orvo/bin" before "Orvo". A
  // folder that still holds something, such as a user's own file, stays.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    std::error_code ec;
    if (fs::is_empty(*it, ec)) fs::remove(*it, ec);
  }
  for (const auto& r : record["registry"]) {
    Root root = static_cast<Root>(r["root"].get<int>());
    std::string key = r["key"].get<std::string>();
    (void)registry::remove(root, key, r["name"].get<std::string>());
    auto values = registry::value_names(root, key);
    auto subkeys = registry::subkeys(root, key);
    // The key goes only when both listings succeed and are empty, so values and subkeys from
    // elsewhere keep it. With several values under one key, removing the last one makes it empty.
    if (values && values->empty() && subkeys && subkeys->empty()) (void)registry::remove_key(root, key);
  }
  // These are the Uninstall and product keys that install() fills itself; they go without a test
  // for emptiness.
  for (const auto& k : record["keys"]) {
    (void)registry::remove_key(static_cast<Root>(k["root"].get<int>()), k["key"].get<std::string>());
  }
}

int install(const std::string& state, const fs::path& path, const std::map<std::string, std::string>& props,
            Log& log) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw Failure{PACKAGE_OPEN_FAILED, "can't open the package " + path.string()};
  // Read before the old product is removed, so a package that can't be read leaves the installed
  // one in place.
  const Package package = read_package(path);
  Target t;
  t.package = &package;
  t.properties = props;
  // Being present on the command line is enough: "ALLUSERS=" overrides a package's "1" with an
  // empty value and gives a per-user install.
  auto all_users = props.count("ALLUSERS") ? props.at("ALLUSERS") : package.property("ALLUSERS");
  auto per_user_flag = props.count("MSIINSTALLPERUSER") ? props.at("MSIINSTALLPERUSER") : package.property("MSIINSTALLPERUSER");
  // "1" is per machine. "2" is per machine too unless MSIINSTALLPERUSER is "1". Anything else is
  // per user.
  t.per_machine = all_users == "1" || (all_users == "2" && per_user_flag != "1");

  const std::string code = package.property("ProductCode");
  const bool managed = !t.per_machine && fs::exists(fs::path(state) / "msiexec" / "managed");
  // The numbers are Windows Installer's contexts: 1 for user managed, 2 for user unmanaged, 4 for
  // machine. The "managed" file has no effect on a per-machine install.
  const int context = t.per_machine ? 4 : managed ? 1 : 2;
  log.line("Product: " + package.property("ProductName") + " " + package.property("ProductVersion") + " " + code +
           (t.per_machine ? " for all users" : " for this user"));

  // A product installed again in the same context replaces what was there.
  fs::path record_file = product_file(state, code, context);
  if (auto old = winroot::standin::read_file(record_file.string())) {
    auto j = nlohmann::json::parse(*old, nullptr, false);
    // A damaged old record is passed over here and overwritten at the end, while uninstall() fails
    // on one.
    if (!j.is_discarded()) remove_product(j);
  }

  // remove_product indexes all four arrays, so they must exist even when nothing is added to them.
  nlohmann::json record = {{"code", code},       {"context", context},        {"package", path.string()},
                           {"files", nlohmann::json::array()}, {"dirs", nlohmann::json::array()},
                           {"registry", nlohmann::json::array()}, {"keys", nlohmann::json::array()}};

  // The process id keeps runs at the same time apart. A folder left by an earlier process with the
  // same id is cleared first.
  fs::path scratch = fs::path(state) / "msiexec" / ("extract-" + std::to_string(::getpid()));
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch);
  run_tool("msiextract", {"-C", scratch.string(), path.string()});
  // msiextract names some standard folders ("Program Files") and not others; find each file by the
  // folders below its standard folder.
  std::vector<fs::path> extracted;
  for (const auto& e : fs::recursive_directory_iterator(scratch)) {
    if (e.is_regular_file()) extracted.push_back(e.path());
  }
  for (const auto& [key, file] : package.files) {
    const std::string& dir = package.components.at(file.component).directory;
    // The leading slash makes the match begin at a whole folder name: "/bin/orvo.exe" fits
    // "Orvo/bin/orvo.exe" but not "Orvo/sbin/orvo.exe".
    const std::string tail = "/" + (t.extracted(dir) / file.name).string();
    fs::path from;
    for (const fs::path& p : extracted) {
      // With the tail "/Orvo/bin/orvo.exe", the extracted "Program Files/Orvo/bin/orvo.exe"
      // matches, whatever stands before "Orvo". If several files match, the last one is taken.
      if (("/" + fs::relative(p, scratch).string()).ends_with(tail)) from = p;
    }
    fs::path to_dir = t.folder(dir);
    fs::path to = to_dir / file.name;
    std::vector<fs::path> created;
    // Collects the missing folders from the inside out, each put in front, so the outermost comes
    // first. This must run before create_directories, after which none would be missing. Folders
    // that existed before aren't recorded, so removal leaves them alone.
    for (fs::path p = to_dir; !p.empty() && !fs::exists(p); p = p.parent_path()) created.insert(created.begin(), p);
    fs::create_directories(to_dir);
    for (const fs::path& c : created) record["dirs"].push_back(c.string());
    if (from.empty()) throw Failure{INSTALL_FAILURE, "msiextract gave no " + tail};
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    record["files"].push_back(to.string());
    log.line("File: " + to.string());
  }
  fs::remove_all(scratch, ec);

  for (const Row& r : package.registry) {
    // Columns 1 to 5 are root, key, name, value and component.
    if (r.size() < 6) continue;
    const int root_number = std::atoi(r[1].c_str());
    const auto component = package.components.find(r[5]);
    const bool x64 = component != package.components.end() && component->second.x64;
    // The value goes to the registry view of its own component, so one package can write to both
    // views.
    const Root machine = x64 ? Root::LocalMachine64 : Root::LocalMachine32;
    Root root;
    if (root_number == -1 || root_number == 4) {  // per-user or per-machine; wixl writes HKMU as 4
      root = t.per_machine ? machine : Root::CurrentUser;
    } else if (root_number == 1) {
      root = Root::CurrentUser;
    } else if (root_number == 2) {
      root = machine;
    } else if (root_number == 0) {
      root = Root::ClassesRoot;
    } else {
      // Other roots, such as 3 for HKEY_USERS, are skipped without an error.
      continue;
    }
    std::string name = format(r[3], t);
    // These names are markers in the Registry table, not value names; clearing them avoids a value
    // that is called "+".
    if (name == "+" || name == "-" || name == "*") name.clear();
    write_registry(root, format(r[2], t), name, registry_value(format(r[4], t)), record);
  }

  // Stays empty when the package has no directory with exactly this id.
  const std::string install_folder = package.directories.count("INSTALLFOLDER") ? t.folder("INSTALLFOLDER").string() : "";
  const Root uninstall_root = t.per_machine ? (package.x64 ? Root::LocalMachine64 : Root::LocalMachine32) : Root::CurrentUser;
  const std::string uninstall_key = std::string(tovik_update::detect::UNINSTALL_KEY) + "\\" + code;
  for (auto [name, value] : std::initializer_list<std::pair<const char*, std::string>>{
           {"DisplayName", package.property("ProductName")},
           {"DisplayVersion", package.property("ProductVersion")},
           {"Publisher", package.property("Manufacturer")},
           {"InstallLocation", install_folder},
           {"UninstallString", "MsiExec.exe /X" + code}}) {
    // Written directly, not through write_registry: the whole key is recorded below, so its values
    // need no entries of their own.
    check(registry::write(uninstall_root, uninstall_key, name, registry::sz(value)));
  }
  check(registry::write(uninstall_root, uninstall_key, "WindowsInstaller", registry::dword(1)));
  record["keys"].push_back({{"root", static_cast<int>(uninstall_root)}, {"key", uninstall_key}});

  const std::string packed = *msi_context::packed_code(code);
  // The machine and managed contexts both use the 64-bit view, also for a 32-bit package. Only the
  // unmanaged user context moves to the user's root.
  Root products_root = Root::LocalMachine64;
  std::string products_key;
  if (context == 4) {
    products_key = msi_context::machine_products_key(packed);
  } else if (context == 1) {
    // The managed key lies under the machine's root, so it takes the user's SID to tell users
    // apart.
    auto sid = tovik_update::account::current_user_sid();
    if (!sid) throw Failure{INSTALL_FAILURE, sid.error().text()};
    products_key = msi_context::managed_products_key(*sid, packed);
  } else {
    products_root = Root::CurrentUser;
    products_key = msi_context::user_products_key(packed);
  }
  check(registry::write(products_root, products_key, "ProductName", registry::sz(package.property("ProductName"))));
  record["keys"].push_back({{"root", static_cast<int>(products_root)}, {"key", products_key}});

  // Written last because the record gathers entries up to the product key above. This file is what
  // /x and the scope probe look for.
  fs::create_directories(record_file.parent_path());
  std::ofstream(record_file, std::ios::trunc) << record.dump(2);
  log.line("Installation completed successfully.");
  return 0;
}

int uninstall(const std::string& state, const std::string& what) {
  std::string code = what;
  std::error_code ec;
  // Anything that isn't a GUID in braces is taken as a package path, and the product code is read
  // from that package.
  if (!tovik_update::install::is_braced_guid(what)) {
    if (!fs::is_regular_file(what, ec)) throw Failure{PACKAGE_OPEN_FAILED, "can't open the package " + what};
    code = read_package(what).property("ProductCode");
  }
  // The current user's contexts come before the machine's, as Windows Installer picks them.
  for (int context : {1, 2, 4}) {
    // Removes the first context found and stops. A product in contexts 2 and 4 loses 2 on the
    // first /x and 4 on the second; a third gives 1605.
    fs::path file = product_file(state, code, context);
    auto text = winroot::standin::read_file(file.string());
    if (!text) continue;
    auto record = nlohmann::json::parse(*text, nullptr, false);
    if (record.is_discarded()) throw Failure{INSTALL_FAILURE, "damaged record " + file.string()};
    remove_product(record);
    // Deleted after the removal, so if that throws, the record is still there for another /x.
    fs::remove(file, ec);
    return 0;
  }
  throw Failure{UNKNOWN_PRODUCT, "this action is only valid for products that are currently installed"};
}

// Checks the whole command line before it opens the log or changes anything, then runs one install
// or one removal. Failures inside the action become exit codes here.
int msiexec(const winroot::standin::Invocation& inv, std::string& out) {
  std::vector<std::string> args;
  if (inv.command_line) {
    args = winroot::standin::msiexec_arguments(*inv.command_line);
  } else {
    for (const std::string& a : inv.args) args.push_back(winroot::standin::msiexec_unquote(a));
  }
  std::optional<std::string> install_package, remove_target, log_file;
  std::map<std::string, std::string> props;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the following argument and moves the index past it, so an operand isn't read as an
    // option. When "/i" comes last there is none, and the result is 1639.
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (iequals(a, "/i") || iequals(a, "/package")) {
      install_package = next();
      if (!install_package) return INVALID_COMMAND_LINE;
    } else if (iequals(a, "/x") || iequals(a, "/uninstall")) {
      remove_target = next();
      if (!remove_target) return INVALID_COMMAND_LINE;
    } else if (istarts_with(a, "/l")) {
      // Matches by prefix, so "/l*v" and "/L*V" both take the next argument as the log's path.
      log_file = next();
      if (!log_file) return INVALID_COMMAND_LINE;
    } else if (iequals(a, "/passive") || iequals(a, "/quiet") || iequals(a, "/qn") || iequals(a, "/qb") ||
               iequals(a, "/norestart")) {
    } else if (auto eq = a.find('='); eq != std::string::npos && eq > 0 && a[0] != '/') {
      // Split at the first '=', so the value may contain more of them. Upper-case names let
      // "AllUsers=1" match ALLUSERS; a repeated property keeps its last value.
      props[upper(a.substr(0, eq))] = a.substr(eq + 1);
    } else {
      out = "msiexec: unknown option " + a + "\r\n";
      return INVALID_COMMAND_LINE;
    }
  }
  // Equal means both or neither were given; exactly one action is needed.
  if (install_package.has_value() == remove_target.has_value()) return INVALID_COMMAND_LINE;

  Log log;
  if (log_file) {
    // Opened before the action, so a log that can't be written stops the run while nothing has
    // changed.
    log.out.open(*log_file, std::ios::trunc);
    if (!log.out) return LOG_FAILURE;
  }
  log.line("=== Verbose logging started (winroot msiexec stand-in) ===");
  int code = 0;
  // Tested after the command line and the log, so a bad command line still gives 1639 and an
  // unwritable log 1622 when an exit code is scripted.
  if (inv.scripted_exit) {
    code = *inv.scripted_exit;
    log.line("Scripted outcome; nothing was changed.");
  } else {
    try {
      code = install_package ? install(inv.state, *install_package, props, log) : uninstall(inv.state, *remove_target);
    } catch (const Failure& f) {
      log.line("Error: " + f.why);
      code = f.code;
    } catch (const std::exception& e) {
      log.line(std::string("Error: ") + e.what());
      // Errors from the file system, JSON and number parsing arrive here as standard exceptions.
      code = INSTALL_FAILURE;
    }
  }
  // Written for success, failure and scripted outcomes alike, so a log that was opened ends with
  // the exit code.
  log.line("MainEngineThread is returning " + std::to_string(code));
  return code;
}

}  // namespace

int main(int argc, char** argv) { return winroot::standin::main(argc, argv, msiexec); }
