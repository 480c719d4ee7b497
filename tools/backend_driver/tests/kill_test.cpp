// The backend killed with SIGKILL at random moments of a portable update, a first install and a
// removal, then started again: the app folder holds one version whole and "installed.json" names
// it, or there is no app folder and no record; no staging folder of a dead process is left, and a
// recorded install has left no download behind.
//
// ZELVANOR_LAUNCHER_KILL_RUNS sets the number of kills of each action (default 30); the seed is
// printed on a failure and can be given back with ZELVANOR_LAUNCHER_KILL_SEED (the second world
// takes seed + 1).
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

using Files = std::map<std::string, std::string>;

// The files of each version, relative to the app folder.
Files old_version() {
  Files out{{"orvo.exe", orvo_exe() + "\nthe old build"}};
  for (int i = 0; i < FILES; ++i) out[name_of(i)] = old_data(i);
  for (int i = 0; i < 20; ++i) out[fmt::format("old-only/{}.txt", i)] = old_data(i);
  return out;
}
Files new_version() {
  Files out{{"orvo.exe", orvo_exe()}};
  for (int i = 0; i < FILES; ++i) out[name_of(i)] = new_data(i);
  return out;
}

Files tree(const fs::path& root) {
  Files out;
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

enum class Action { Update, FirstInstall, Removal };

struct World {
  Action action;
  Flow flow;
  fs::path template_root = flow.dir() / "template";
  fs::path folder = flow.root() / "data" / "apps" / "orvo";
  fs::path staging = flow.root() / "cache" / "staging";
  fs::path downloads = flow.root() / "cache" / "downloads";

  explicit World(Action a) : action(a) {
    std::vector<zipfixture::Entry> entries;
    for (const auto& [name, data] : new_version()) entries.push_back(zipfixture::Entry::file(name, data, name.size() % 2 == 0));
    flow.set_file("orvo.zip", zipfixture::build(entries));
    flow.set_feed(flow.standard_feed());
    fs::create_directories(template_root / "data");
    if (action == Action::FirstInstall) return;
    // Orvo 0.9.0 installed by the launcher, every path in the form the install uses.
    fs::create_directories(flow.root());
    const fs::path root = fs::canonical(flow.root());
    Record record{"0.9.0", zelvanor_launcher_core::platform::PackageKind::PortableZip,
                  root / "data/apps/orvo/orvo.exe", 1700000000, {}, false};
    // The executable first, as an archive with it at the top records it.
    record.files.push_back(record.path);
    for (const auto& [name, data] : old_version()) {
      flow.dir().write(template_root / "data/apps/orvo" / name, data);
      if (name != "orvo.exe") record.files.push_back(root / "data/apps/orvo" / name);
    }
    Manifest manifest;
    manifest.apps["orvo"] = record;
    if (!manifest.save(template_root / "data" / "installed.json")) throw std::runtime_error("couldn't save the record");
  }

  void reset() {
    fs::remove_all(flow.root());
    fs::copy(template_root, flow.root(), fs::copy_options::recursive);
  }

  // Starts the driver and the action on Orvo; kills the driver `delay` after the download (or
  // the removal) starts, or after the app folder starts to change. Without a delay the action
  // runs to its end; gives how long it took from its start to that change and from there to the
  // end (a removal: three times the time until the folder is gone).
  std::pair<std::chrono::microseconds, std::chrono::microseconds> act(std::optional<std::chrono::microseconds> delay,
                                                                        bool from_journal) {
    auto d = flow.start();
    d->send(Command::Check{true});
    d->until([](const Event& e) { return e.is<Event::CheckFinished>(); });
    d->send(action == Action::Removal ? Command(Command::Uninstall{"orvo"}) : Command(Command::Install{"orvo"}));
    // Nothing is written before the download (or the removal's progress) starts.
    d->until([](const Event& e) { return is_for<Event::Progress>(e, "orvo"); });
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> journal, gone;
    const auto deadline = start + EVENT_TIMEOUT;
    const auto wait = [&](const auto& done) {
      while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(50));
      return std::chrono::steady_clock::now();
    };
    if (!delay || from_journal) {
      // The app folder starts to change: the journal is written, or (a removal without one) a
      // file goes.
      journal = wait([&] {
        return journal_written(staging) ||
               (action == Action::Removal && (!fs::exists(folder / "orvo.exe") || !fs::exists(folder / name_of(0))));
      });
    }
    // A removal's part that matters ends when the folder is gone; its job goes on for long after.
    if (!delay && action == Action::Removal) gone = wait([&] { return !fs::exists(folder); });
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
    const auto middle = journal.value_or(start);
    const auto tail = gone ? (*gone - middle) * 3 : end - middle;
    return {duration_cast<std::chrono::microseconds>(middle - start), duration_cast<std::chrono::microseconds>(tail)};
  }

  // The next start: replay, recovery and detection, then the driver ends.
  void restart() {
    auto d = flow.start();
    std::vector<Event> events;
    EXPECT_EQ(d->finish(&events), 0) << d->error_text();
  }
};

struct Tally {
  int whole = 0;     // a version whole and recorded
  int none = 0;      // no app folder and no record
  int half = 0;      // files of the app without the record that names them, or the reverse
  int empty = 0;     // an empty app folder without a record
  int mended = 0;    // kills after which the folder wasn't right until the next start
  int staging = 0;   // runs that left a staging folder
  int headless = 0;  // removals cut off with files left but the executable gone, before the next start
  std::chrono::microseconds to_journal{0}, tail{0};

  void add(const Tally& o) {
    whole += o.whole, none += o.none, half += o.half, empty += o.empty, mended += o.mended, staging += o.staging;
    headless += o.headless;
  }
};

// One world's share of the kills, after one uncut run that measures where to aim them.
void kill_runs(World& w, int runs, std::uint32_t seed, Tally& t) {
  SCOPED_TRACE(fmt::format("seed {} (ZELVANOR_LAUNCHER_KILL_SEED)", seed));
  w.reset();
  std::tie(t.to_journal, t.tail) = w.act(std::nullopt, false);
  if (w.action == Action::Removal) {
    ASSERT_FALSE(fs::exists(w.folder)) << "the uncut removal";
  } else {
    ASSERT_TRUE(tree(w.folder) == new_version()) << "the uncut install";
    ASSERT_FALSE(fs::exists(w.downloads / ORVO_ZIP));
  }

  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> anywhere(0, (t.to_journal + t.tail).count() * 11 / 10);
  std::uniform_int_distribution<std::int64_t> late(0, t.tail.count() * 11 / 10);
  for (int run = 0; run < runs; ++run) {
    w.reset();
    // Half the kills anywhere, half in the part where the app folder changes.
    const bool from_journal = run % 2 == 1;
    const std::chrono::microseconds delay{from_journal ? late(random) : anywhere(random)};
    SCOPED_TRACE(fmt::format("run {}: killed {} us after {}", run, delay.count(),
                             from_journal ? "the folder started to change" : "the action started"));
    (void)w.act(delay, from_journal);
    const bool folder_before = fs::exists(w.folder);
    const auto cut = tree(w.folder);
    // Until the next start, a removal cut off short leaves an app that detection still finds.
    if (w.action == Action::Removal && !cut.empty() && cut.count("orvo.exe") == 0) {
      ++t.headless;
      ADD_FAILURE() << "the executable went before the other " << cut.size() << " files";
    }

    w.restart();
    const auto apps = Manifest::load(w.flow.root() / "data" / "installed.json").apps;
    const auto now = tree(w.folder);
    std::error_code ec;
    const bool folder = fs::exists(w.folder, ec);
    if (apps.count("orvo") == 0) {
      if (!folder) {
        ++t.none;
        if (folder_before) ++t.mended;
      } else {
        now.empty() ? ++t.empty : ++t.half;
        ADD_FAILURE() << "no record, yet the folder is there with " << now.size() << " files";
      }
    } else {
      const std::string version = apps.at("orvo").version;
      const auto expected = version == "1.0.0" ? new_version() : old_version();
      const bool known = version == "1.0.0" || (version == "0.9.0" && w.action != Action::FirstInstall);
      EXPECT_TRUE(known) << version;
      if (known && now == expected) {
        ++t.whole;
        if (cut != expected) ++t.mended;
      } else {
        ++t.half;
        ADD_FAILURE() << "the folder doesn't hold version " << version << " whole (" << now.size() << " files)";
      }
      if (version == "1.0.0") {
        EXPECT_FALSE(fs::exists(w.downloads / ORVO_ZIP)) << "the installed download stayed";
      }
    }
    std::vector<fs::path> left;
    for (fs::directory_iterator it(w.staging, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      left.push_back(it->path());
    }
    if (!left.empty()) ++t.staging;
    EXPECT_EQ(left, std::vector<fs::path>{}) << "staging folders of dead processes";
  }
}

void kill_test(Action action, const char* what) {
  // Only the order of the steps matters against a kill, not the flushes: a memory file system
  // keeps the runs quick on a busy disk.
  testsupport::Env env;
  if (fs::is_directory("/dev/shm")) env.set("TMPDIR", "/dev/shm");
  const int runs = env_int("ZELVANOR_LAUNCHER_KILL_RUNS", 30);
  const auto seed =
      static_cast<std::uint32_t>(env_int("ZELVANOR_LAUNCHER_KILL_SEED", static_cast<int>(std::random_device{}() >> 1)));
  // Two worlds of their own (folders, servers, drivers) share the kills, side by side.
  World first(action);
  World second(action);
  Tally a, b;
  std::thread other([&] { kill_runs(second, runs / 2, seed + 1, b); });
  kill_runs(first, runs - runs / 2, seed, a);
  other.join();
  Tally all = a;
  all.add(b);
  std::printf("%s, %d kills: %d left a version whole, %d no app, %d half an app, %d an empty folder, %d a staging "
              "folder, %d files without the executable before the restart; %d put right at the next start (uncut: "
              "%lld us to the journal, %lld us from there)\n",
              what, runs, all.whole, all.none, all.half, all.empty, all.staging, all.headless, all.mended,
              static_cast<long long>(a.to_journal.count()), static_cast<long long>(a.tail.count()));
}

TEST(BackendKill, AnUpdateKilledAnywhereLeavesOneVersionWholeAfterTheNextStart) {
  kill_test(Action::Update, "update");
}

TEST(BackendKill, AFirstInstallKilledAnywhereLeavesTheAppWholeOrNoAppFolder) {
  kill_test(Action::FirstInstall, "first install");
}

TEST(BackendKill, ARemovalKilledAnywhereLeavesTheAppWholeOrGone) {
  kill_test(Action::Removal, "removal");
}

}  // namespace
