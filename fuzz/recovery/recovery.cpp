// Recovery after a kill, on journals that are well formed but say anything: the input picks the
// record, the install location, the folder a journal names, its files and its backup, over a
// tree that holds the app's folder in the data folder's "apps", one in a custom location and one
// in a stranger's folder, each with files. Whatever the journal says, nothing changes outside the
// folders the launcher installs the app to (the record's, the location's, "apps"'s) and its own
// cache folder, and a folder reached through a link is never written.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace fs = std::filesystem;
namespace portable = zelvanor_launcher_native::portable;
using zelvanor_launcher_native::manifest::Apps;
using zelvanor_launcher_native::manifest::Record;

namespace {

// A process id that never runs, so that every staging folder is a leftover.
constexpr const char* DEAD = "2147483646";
const std::vector<std::string> NAMES = {"orvo.exe", "lib/a.dll", "old.txt", "new.txt", "user.doc", "lib/deep/x.bin"};

const fs::path& scratch() {
  static const fs::path b = [] {
    // A memory file system when there is one: every run rebuilds the tree and flushes.
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ec;
    const fs::path top = tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    fs::path dir = top / ("zl-fuzz-recovery-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return fs::canonical(dir);
  }();
  // Gone again when the fuzzer ends.
  static const struct Sweep {
    ~Sweep() {
      std::error_code ec;
      fs::remove_all(b, ec);
    }
  } sweep;
  return b;
}

void write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::map<std::string, std::string> tree(const fs::path& root, const std::vector<fs::path>& skip) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    bool skipped = false;
    for (const fs::path& s : skip) skipped = skipped || it->path() == s;
    if (skipped) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = fs::relative(it->path(), root).string();
    std::error_code e;
    const auto st = it->symlink_status(e);
    if (st.type() == fs::file_type::symlink) {
      out[rel] = "-> " + fs::read_symlink(it->path(), e).string();
      it.disable_recursion_pending();
    } else if (st.type() == fs::file_type::regular) {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      out[rel] = s.str();
    } else {
      out[rel + "/"] = "";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const fs::path root = scratch() / "t";
  fs::remove_all(root);
  const zelvanor_launcher_native::paths::Paths paths{root / "Launcher" / "data", root / "Launcher" / "cache"};
  // The three folders that hold an Orvo, and one that doesn't exist.
  const std::vector<fs::path> folders = {paths.data / "apps" / "orvo", root / "custom" / "orvo",
                                         root / "victim" / "orvo", root / "nowhere" / "orvo"};
  for (std::size_t f = 0; f < 3; ++f)
    for (std::size_t i = 0; i < 4; ++i) write(folders[f] / NAMES[i], "folder " + std::to_string(f) + " " + NAMES[i]);
  write(root / "victim" / "orvo" / "user.doc", "a stranger's document");
  write(root / "victim" / "package.zip", "a stranger's file");
  write(paths.cache / "downloads" / "orvo.zip", "the download");
  fs::create_directories(paths.cache / "staging");
  // The app's folder under "apps" may be a link to the stranger's.
  const bool linked = in.ConsumeBool();
  if (linked) {
    fs::remove_all(folders[0]);
    fs::create_directory_symlink(folders[2], folders[0]);
  }

  // The record, when there is one, names one of the folders; the location one of the roots.
  Apps records;
  const int record_at = in.ConsumeIntegralInRange<int>(-1, 3);
  if (record_at >= 0) {
    Record r;
    r.version = "1.0.0";
    r.kind = zelvanor_launcher_core::platform::PackageKind::PortableZip;
    r.path = folders[static_cast<std::size_t>(record_at)] / "orvo.exe";
    r.installed_at = 1700000000;
    for (std::size_t i = 0; i < 4; ++i)
      if (in.ConsumeBool()) r.files.push_back(folders[static_cast<std::size_t>(record_at)] / NAMES[i]);
    records["orvo"] = r;
  }
  const int location_at = in.ConsumeIntegralInRange<int>(-1, 3);
  const portable::Location location = [&](std::string_view) -> std::optional<fs::path> {
    if (location_at < 0) return std::nullopt;
    return folders[static_cast<std::size_t>(location_at)].parent_path();
  };

  // Up to two journals.
  const int journals = in.ConsumeIntegralInRange<int>(1, 2);
  for (int n = 0; n < journals; ++n) {
    portable::Journal j;
    j.app = in.ConsumeBool() ? "orvo" : "benlo";
    j.step = in.ConsumeBool() ? portable::Journal::Step::Removal : portable::Journal::Step::Install;
    j.folder = folders[in.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)];
    const auto stamp = [&]() {
      switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
          if (const auto it = records.find("orvo"); it != records.end()) return portable::Stamp::of(it->second);
          [[fallthrough]];
        case 1: return portable::Stamp{"2.0.0", 1800000000, j.folder / "orvo.exe"};
        default:
          return portable::Stamp{std::to_string(in.ConsumeIntegral<std::uint16_t>()), in.ConsumeIntegral<std::int32_t>(),
                                 j.folder / "x"};
      }
    };
    if (j.step == portable::Journal::Step::Removal || in.ConsumeBool()) j.previous = stamp();
    if (j.step == portable::Journal::Step::Install) {
      const fs::path packages[] = {paths.cache / "downloads" / "orvo.zip", root / "victim" / "package.zip",
                                   root / "victim" / "orvo" / "orvo.exe"};
      j.package = packages[in.ConsumeIntegralInRange<int>(0, 2)];
      j.next = stamp();
      j.made_folder = !j.previous && in.ConsumeBool();
      for (const std::string& name : NAMES) {
        if (in.ConsumeBool()) j.placed.push_back(name);
        if (in.ConsumeBool()) j.backed_up.push_back(name);
      }
    }
    const fs::path staging = paths.cache / "staging" / (std::string(j.app) + "-" + DEAD + "-" + std::to_string(n));
    const auto text = portable::journal_text(j);
    ZL_FUZZ_CHECK(text.has_value());
    ZL_FUZZ_CHECK(portable::read_journal(*text) == j);
    write(staging / std::string(portable::JOURNAL_FILE), *text);
    if (std::getenv("ZL_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "%s", text->c_str());
    if (in.ConsumeBool()) write(staging / std::string(portable::BACKED_UP_FILE), "");
    for (const fs::path& file : j.backed_up)
      if (in.ConsumeBool()) write(staging / "backup" / file, "backup of " + file.string());
  }

  // What may change: the launcher's cache, and the app's folders the launcher installs to
  // (never the one behind a link).
  std::set<std::size_t> allowed{0};
  if (record_at >= 0) allowed.insert(static_cast<std::size_t>(record_at));
  if (location_at >= 0) allowed.insert(static_cast<std::size_t>(location_at));
  if (linked) allowed.erase(0);
  std::vector<fs::path> skip{paths.cache};
  for (std::size_t f : allowed) skip.push_back(folders[f]);
  const auto before = tree(root, skip);

  Apps now = records;
  const auto failures =
      portable::recover(paths, records, location, [&](std::string_view app) -> base::Status {
        now.erase(std::string(app));
        return {};
      });
  (void)failures;

  // A link stays the same link (the tree shows it as its target).
  const auto after = tree(root, skip);
  if (after != before && std::getenv("ZL_FUZZ_VERBOSE") != nullptr) {
    for (const auto& [k, v] : before)
      if (!after.count(k) || after.at(k) != v) std::fprintf(stderr, "changed: %s\n", k.c_str());
    for (const auto& [k, v] : after)
      if (!before.count(k)) std::fprintf(stderr, "added: %s\n", k.c_str());
    std::fprintf(stderr, "record %d location %d linked %d\n", record_at, location_at, linked ? 1 : 0);
    for (const auto& f : failures) std::fprintf(stderr, "failure: %s\n", f.c_str());
  }
  ZL_FUZZ_CHECK(after == before);
  // Only the app's own record is ever dropped.
  for (const auto& [app, record] : records) ZL_FUZZ_CHECK(app == "orvo" || now.count(app) == 1);
  return 0;
}
