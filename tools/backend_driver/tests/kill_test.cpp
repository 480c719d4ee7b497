// The backend killed with SIGKILL at random moments of a portable update, then started again:
// the app folder holds one version whole, "installed.json" names that version, no staging folder
// of a dead process is left, and a recorded update has left no download behind.
//
// ZELVANOR_LAUNCHER_KILL_RUNS sets the number of kills (default 30); the seed is printed on a
// failure and can be given back with ZELVANOR_LAUNCHER_KILL_SEED (the second world takes seed + 1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <tuple>

#include "flow.hpp"
#include "zelvanor_launcher_native/manifest.hpp"

using namespace driver_test;
namespace fs = std::filesystem;
using zelvanor_launcher_native::manifest::Manifest;
using zelvanor_launcher_native::manifest::Record;

namespace {

constexpr int FILES = 200;

std::string old_data(int i) { return fmt::format("old file {}\n", i) + std::string(300, 'o'); }
std::string new_data(int i) { return fmt::format("new file {}\n", i) + std::string(500, 'n'); }
std::string name_of(int i) { return fmt::format("data/{}/f{}.txt", i % 10, i); }

// The files of each version, relative to the app folder.
std::map<std::string, std::string> old_version() {
  std::map<std::string, std::string> out{{"orvo.exe", orvo_exe() + "\nthe old build"}};
  for (int i = 0; i < FILES; ++i) out[name_of(i)] = old_data(i);
  for (int i = 0; i < 20; ++i) out[fmt::format("old-only/{}.txt", i)] = old_data(i);
  return out;
}
std::map<std::string, std::string> new_version() {
  std::map<std::string, std::string> out{{"orvo.exe", orvo_exe()}};
  for (int i = 0; i < FILES; ++i) out[name_of(i)] = new_data(i);
  return out;
}

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out[fs::relative(it->path(), root).string()] = testsupport::read_file(it->path());
  }
  return out;
}

bool journal_written(const fs::path& staging) {
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e;
    if (fs::exists(it->path() / "journal", e)) return true;
  }
  return false;
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

struct World {
  Flow flow;
  fs::path template_root = flow.dir() / "template";
  fs::path folder = flow.root() / "data" / "apps" / "orvo";
  fs::path staging = flow.root() / "cache" / "staging";
  fs::path downloads = flow.root() / "cache" / "downloads";

  World() {
    std::vector<zipfixture::Entry> entries;
    for (const auto& [name, data] : new_version()) entries.push_back(zipfixture::Entry::file(name, data, name.size() % 2 == 0));
    flow.set_file("orvo.zip", zipfixture::build(entries));
    flow.set_feed(flow.standard_feed());
    // Orvo 0.9.0 installed by the launcher, every path in the form the install uses.
    fs::create_directories(flow.root());
    const fs::path root = fs::canonical(flow.root());
    Record record{"0.9.0", zelvanor_launcher_core::platform::PackageKind::PortableZip,
                  root / "data/apps/orvo/orvo.exe", 1700000000, {}, false};
    for (const auto& [name, data] : old_version()) {
      flow.dir().write(template_root / "data/apps/orvo" / name, data);
      record.files.push_back(root / "data/apps/orvo" / name);
    }
    Manifest manifest;
    manifest.apps["orvo"] = record;
    if (!manifest.save(template_root / "data" / "installed.json")) throw std::runtime_error("couldn't save the record");
  }

  void reset() {
    fs::remove_all(flow.root());
    fs::copy(template_root, flow.root(), fs::copy_options::recursive);
  }

  // Starts the driver and an update of Orvo; kills the driver `delay` after the download starts,
  // or after the update's journal appears. Without a delay the update runs to its end; gives how
  // long it took from the download's start to the journal and from there to the end.
  std::pair<std::chrono::microseconds, std::chrono::microseconds> update(std::optional<std::chrono::microseconds> delay,
                                                                           bool from_journal) {
    auto d = flow.start();
    d->send(Command::Check{true});
    d->until([](const Event& e) { return e.is<Event::CheckFinished>(); });
    d->send(Command::Install{"orvo"});
    // Nothing is written before the download starts.
    d->until([](const Event& e) { return is_for<Event::Progress>(e, "orvo"); });
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> journal;
    if (!delay || from_journal) {
      const auto deadline = start + EVENT_TIMEOUT;
      while (!journal_written(staging) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      journal = std::chrono::steady_clock::now();
    }
    if (delay) {
      std::this_thread::sleep_for(*delay);
      d->kill();
      return {};
    }
    const auto events = d->until([](const Event& e) { return is_for<Event::Finished>(e, "orvo"); });
    const auto end = std::chrono::steady_clock::now();
    const auto* f = events.back().get_if<Event::Finished>();
    EXPECT_TRUE(f != nullptr && f->outcome) << DriverProcess::describe(events) << d->error_text();
    EXPECT_EQ(d->finish(), 0);
    using std::chrono::duration_cast;
    return {duration_cast<std::chrono::microseconds>(*journal - start),
            duration_cast<std::chrono::microseconds>(end - *journal)};
  }

  // The next start: replay, recovery and detection, then the driver ends.
  void restart() {
    auto d = flow.start();
    std::vector<Event> events;
    EXPECT_EQ(d->finish(&events), 0) << d->error_text();
  }
};

struct Tally {
  int kept_old = 0;
  int committed = 0;
  int mended = 0;  // kills after which the folder didn't hold one version whole until the next start
  std::chrono::microseconds to_journal{0}, tail{0};
};

// One world's share of the kills, after one uncut update that measures where to aim them.
void kill_runs(World& w, int runs, std::uint32_t seed, Tally& t) {
  SCOPED_TRACE(fmt::format("seed {} (ZELVANOR_LAUNCHER_KILL_SEED)", seed));
  w.reset();
  std::tie(t.to_journal, t.tail) = w.update(std::nullopt, false);
  ASSERT_TRUE(tree(w.folder) == new_version()) << "the uncut update";
  ASSERT_FALSE(fs::exists(w.downloads / ORVO_ZIP));

  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> anywhere(0, (t.to_journal + t.tail).count() * 11 / 10);
  std::uniform_int_distribution<std::int64_t> late(0, t.tail.count() * 11 / 10);
  for (int run = 0; run < runs; ++run) {
    w.reset();
    // Half the kills anywhere, half in the part where the app folder changes.
    const bool from_journal = run % 2 == 1;
    const std::chrono::microseconds delay{from_journal ? late(random) : anywhere(random)};
    SCOPED_TRACE(fmt::format("run {}: killed {} us after {}", run, delay.count(),
                             from_journal ? "the journal" : "the download started"));
    (void)w.update(delay, from_journal);
    const auto cut = tree(w.folder);

    w.restart();
    const auto apps = Manifest::load(w.flow.root() / "data" / "installed.json").apps;
    ASSERT_EQ(apps.count("orvo"), 1u);
    const std::string version = apps.at("orvo").version;
    ASSERT_TRUE(version == "0.9.0" || version == "1.0.0") << version;
    const auto expected = version == "1.0.0" ? new_version() : old_version();
    version == "1.0.0" ? ++t.committed : ++t.kept_old;
    if (cut != expected) ++t.mended;
    const auto now = tree(w.folder);
    EXPECT_TRUE(now == expected) << "the folder doesn't hold version " << version << " whole (" << now.size()
                                 << " files)";
    std::vector<fs::path> left;
    std::error_code ec;
    for (fs::directory_iterator it(w.staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      left.push_back(it->path());
    }
    EXPECT_EQ(left, std::vector<fs::path>{}) << "staging folders of dead processes";
    if (version == "1.0.0") {
      EXPECT_FALSE(fs::exists(w.downloads / ORVO_ZIP)) << "the installed download stayed";
    }
  }
}

TEST(BackendKill, AnUpdateKilledAnywhereLeavesOneVersionWholeAfterTheNextStart) {
  // Only the order of the steps matters against a kill, not the flushes: a memory file system
  // keeps the runs quick on a busy disk.
  testsupport::Env env;
  if (fs::is_directory("/dev/shm")) env.set("TMPDIR", "/dev/shm");
  const int runs = env_int("ZELVANOR_LAUNCHER_KILL_RUNS", 30);
  const auto seed =
      static_cast<std::uint32_t>(env_int("ZELVANOR_LAUNCHER_KILL_SEED", static_cast<int>(std::random_device{}() >> 1)));
  // Two worlds of their own (folders, servers, drivers) share the kills, side by side.
  World first;
  World second;
  Tally a, b;
  std::thread other([&] { kill_runs(second, runs / 2, seed + 1, b); });
  kill_runs(first, runs - runs / 2, seed, a);
  other.join();
  std::printf("%d kills: %d kept %s, %d recorded %s, %d put right at the next start (uncut: %lld us from the "
              "download to the journal, %lld us from there)\n",
              runs, a.kept_old + b.kept_old, "0.9.0", a.committed + b.committed, "1.0.0", a.mended + b.mended,
              static_cast<long long>(a.to_journal.count()), static_cast<long long>(a.tail.count()));
}

}  // namespace
