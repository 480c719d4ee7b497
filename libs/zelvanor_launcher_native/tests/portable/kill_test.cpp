// An update killed with SIGKILL at random points never loses an old file: each is whole in the
// install folder or in a staging folder's backup; nothing outside the app and staging folders
// changes. Recovery afterwards leaves the folder holding exactly one version, the one the record
// names, and no staging folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include <zipfixture/zipfixture.hpp>
#include "portable/place_and_commit.hpp"
#include "portable/trees.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace fs = std::filesystem;
namespace portable = zelvanor_launcher_native::portable;
using testsupport::read_file;
using base::Status;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_native::manifest::Manifest;
using zelvanor_launcher_native::manifest::Record;
using zipfixture::Entry;

using namespace std::chrono_literals;

namespace {

constexpr int RUNS = 20;
constexpr int FILES = 120;

std::string content(int version, int i) {
  std::string line = fmt::format("version {} file {}\n", version, i);
  std::string out;
  while (out.size() < 6000 + static_cast<std::size_t>(i) * 100) out += line;
  return out;
}

std::vector<Entry> archive(int version) {
  std::vector<Entry> out;
  out.push_back(Entry::file("orvo.exe", content(version, -1)));
  for (int i = 0; i < FILES; ++i) {
    // Every other file in the old version only, so removal of old files is crossed too.
    if (version == 2 && i % 2 == 1) continue;
    out.push_back(Entry::file(fmt::format("part{}/file{}.dat", i % 7, i), content(version, i % 40), i % 3 == 0));
  }
  return out;
}

Status save(const fs::path& manifest, const Record& record) {
  return Manifest(zelvanor_launcher_native::manifest::Apps{{"orvo", record}}).save(manifest);
}

// The files of one version as the app folder holds them.
std::map<std::string, std::string> files_of(int version) {
  std::map<std::string, std::string> out;
  for (const Entry& e : archive(version)) out[e.name] = e.data;
  return out;
}

struct World {
  testsupport::TempDir t{"zl-kill"};
  fs::path base = fs::canonical(t.path());
  zelvanor_launcher_native::paths::Paths paths = zelvanor_launcher_native::paths::Paths::under(base / "Launcher");
  fs::path folder = paths.data / "apps" / "orvo";
  fs::path manifest = paths.data / "installed.json";
  fs::path v1_zip = base / "v1.zip";
  fs::path v2_zip = base / "v2.zip";
  Record v1;

  // A copy of `first`'s files, without a new install (and its flushes).
  explicit World(const World& first) {
    fs::copy(first.base, base, fs::copy_options::recursive);
    v1 = first.v1;
    v1.path = folder / fs::relative(first.v1.path, first.folder);
    for (auto& f : v1.files) f = folder / fs::relative(f, first.folder);
    if (!save(manifest, v1)) throw std::runtime_error("couldn't save the record");
  }

  World() {
    zipfixture::write(v1_zip, archive(1));
    zipfixture::write(v2_zip, archive(2));
    t.write("elsewhere/keep.txt", "not ours");
    t.write("Launcher/data/settings.txt", "settings");
    const TovikApp& app = *TovikApp::by_id("orvo");
    auto r = portable::install(app, v1_zip, "1.0.0", std::nullopt, paths, std::nullopt, false,
                               [this](const Record& rec) { return save(manifest, rec); });
    if (!r) throw std::runtime_error(r.error().text());
    v1 = *r;
  }

  // Asked while the child changes the staging folders.
  bool journal_written() const {
    std::error_code ec;
    for (fs::directory_iterator it(paths.cache / "staging", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code e;
      if (fs::exists(it->path() / "journal", e)) return true;
    }
    return false;
  }

  // Forks a child that runs the update and kills it after `delay` (never, when none), counted
  // from the start or, with `from_journal`, from when its journal appears: the update's last
  // part, where the app folder changes. Gives the time from the journal to the end when uncut.
  std::chrono::microseconds update(std::optional<std::chrono::microseconds> delay, bool from_journal = false) {
    pid_t pid = ::fork();
    if (pid == 0) {
      auto r = portable::install(*TovikApp::by_id("orvo"), v2_zip, "2.0.0", v1, paths, std::nullopt, false,
                                 [this](const Record& rec) { return save(manifest, rec); });
      ::_exit(r ? 0 : 1);
    }
    std::optional<std::chrono::steady_clock::time_point> journal;
    if (from_journal || !delay) {
      int status = 0;
      while (!journal_written() && ::waitpid(pid, &status, WNOHANG) == 0) std::this_thread::sleep_for(50us);
      // A busy machine may not let this thread look before the update is over.
      if (journal_written()) journal = std::chrono::steady_clock::now();
    }
    if (delay) {
      std::this_thread::sleep_for(*delay);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!delay && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) throw std::runtime_error("update failed");
    return journal ? std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - *journal)
                   : std::chrono::microseconds{0};
  }

};

// Everything but the app folder, the staging folders and the record, which the update may change.
// A record write killed half-way leaves its temporary file beside the record; that is the
// record writer's, not the update's.
std::map<std::string, std::string> outside_of_the_install(const World& w) {
  auto files = portable_test::tree(w.base, {w.folder, w.paths.cache / "staging", w.manifest});
  std::erase_if(files, [](const auto& entry) {
    return entry.first.starts_with("Launcher/data/.") && entry.first.find(".tmp-") != std::string::npos;
  });
  return files;
}

TEST(PortableInstallKill, AnUpdateKilledAnywhereNeverLosesAnOldFile) {
  // Only the order of the steps matters against a kill, not flushes: a memory file system keeps
  // the test quick on a busy disk.
  testsupport::Env env;
  if (fs::is_directory("/dev/shm")) env.set("TMPDIR", "/dev/shm");

  // How long a whole update takes here, so that the kills spread over all of it.
  std::chrono::microseconds whole{0};
  std::chrono::microseconds tail{0};
  {
    World w;
    const auto start = std::chrono::steady_clock::now();
    tail = w.update(std::nullopt);
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(Manifest::load(w.manifest).apps.at("orvo").version, "2.0.0");
  }

  const auto seed = std::random_device{}();
  if (tail.count() == 0) tail = whole / 5;
  SCOPED_TRACE(fmt::format("seed {}, whole update {} us", seed, whole.count()));
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> when(0, whole.count() * 11 / 10);
  std::uniform_int_distribution<std::int64_t> late(0, tail.count() * 11 / 10);
  int kept_old = 0;
  int committed = 0;
  int mended = 0;  // runs whose folder didn't hold one version whole until recovery
  const World first;
  for (int run = 0; run < RUNS; ++run) {
    World w(first);
    const auto outside = outside_of_the_install(w);
    // Half the kills anywhere, half where the app folder changes.
    const bool from_journal = run % 2 == 1;
    const std::chrono::microseconds delay{from_journal ? late(random) : when(random)};
    SCOPED_TRACE(fmt::format("run {} killed {} us after {}", run, delay.count(), from_journal ? "the journal" : "the start"));
    (void)w.update(delay, from_journal);

    EXPECT_EQ(outside_of_the_install(w), outside);
    const std::string version = Manifest::load(w.manifest).apps.at("orvo").version;
    const int v = version == "2.0.0" ? 2 : 1;
    ASSERT_TRUE(version == "1.0.0" || version == "2.0.0") << version;
    v == 2 ? ++committed : ++kept_old;

    // Every file the record names is whole, in place or (for the old version) in a backup.
    const auto stagings = portable_test::staging_folders(w.paths);
    for (const Entry& e : archive(v)) {
      const fs::path in_place = w.folder / e.name;
      if (fs::exists(in_place) && read_file(in_place) == e.data) continue;
      bool backed_up = false;
      for (const fs::path& s : stagings) {
        const fs::path copy = s / "backup" / e.name;
        backed_up = backed_up || (v == 1 && fs::exists(copy) && read_file(copy) == e.data);
      }
      EXPECT_TRUE(backed_up) << e.name << " of version " << v << " is lost";
    }

    if (portable_test::tree(w.folder) != files_of(v)) ++mended;
    // The next start: the folder holds the recorded version whole and nothing else.
    const auto forget = [](std::string_view) -> Status { return {}; };
    EXPECT_EQ(portable::recover(w.paths, Manifest::load(w.manifest).apps, {}, forget), std::vector<std::string>{});
    EXPECT_EQ(Manifest::load(w.manifest).apps.at("orvo").version, version);
    const auto now = portable_test::tree(w.folder);
    EXPECT_TRUE(now == files_of(v)) << "the folder doesn't hold version " << v << " whole: " << now.size()
                                    << " files";
    EXPECT_EQ(portable_test::staging_folders(w.paths), std::vector<fs::path>{});
    EXPECT_EQ(outside_of_the_install(w), outside);
  }
  std::printf("%d runs: %d kept the old version, %d committed the new one, %d put right by recovery (a whole "
              "update: %lld us, from its journal on: %lld us)\n",
              RUNS, kept_old, committed, mended, static_cast<long long>(whole.count()),
              static_cast<long long>(tail.count()));
}

}  // namespace
