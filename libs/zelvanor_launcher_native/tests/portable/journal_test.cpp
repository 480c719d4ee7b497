// The journal of a portable update and the recovery that reads it after a kill.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <testsupport/testsupport.hpp>
#include <zipfixture/zipfixture.hpp>
#include "portable/place_and_commit.hpp"
#include "portable/trees.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace fs = std::filesystem;
namespace portable = zelvanor_launcher_native::portable;
using portable::Journal;
using portable::Stamp;
using testsupport::read_file;
using base::Status;
using zelvanor_launcher_core::catalog::TovikApp;
using zelvanor_launcher_native::manifest::Apps;
using zelvanor_launcher_native::manifest::Manifest;
using zelvanor_launcher_native::manifest::Record;
using zipfixture::Entry;

namespace {

// A file with the folders it needs.
void put(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  testsupport::write_file(file, text);
}

// Changes the first match only. A missing pattern fails the test but returns the text as it was,
// since replace at npos would throw.
std::string replaced_in(std::string s, std::string_view from, std::string_view to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The values are picked to strain the format: spaces, percent signs, a line break and a DEL
// character in paths, and a time before 1970. With a previous stamp set, made_folder has to stay
// false, as the reader refuses the two together.
Journal sample() {
  Journal j;
  j.app = "orvo";
  j.folder = "/data/apps/orvo";
  j.package = "/cache/downloads/orvo 100%.zip";
  j.previous = Stamp{"1.0.0", 1700000000, "/data/apps/orvo/orvo.exe"};
  j.next = Stamp{"2.0.0-beta.1+b 7", -5, "/data/apps/orvo/orvo.exe"};
  j.placed = {"orvo.exe", "lib/a line\nbreak.dll", "50%/\x7f.txt"};
  j.backed_up = {"orvo.exe", "old.txt"};
  return j;
}

TEST(PortableJournal, ReadsBackWhatItWroteAndRefusesAnythingElse) {
  const auto text = portable::journal_text(sample());
  ASSERT_TRUE(text) << text.error();
  // One header, app, folder and package make 4; two stamps of three values add 6; three placed and
  // two backed-up files add 5; the end line makes 16. A line break written raw inside the file
  // name would give 17.
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 16) << "one line per value";
  EXPECT_EQ(portable::read_journal(*text), sample());
  Journal first = sample();
  // A first install has no previous stamp, and only then may the journal say that the install made
  // the folder.
  first.previous.reset();
  first.made_folder = true;
  EXPECT_EQ(portable::read_journal(*portable::journal_text(first)), first);
  // A removal carries just the app, the step, the folder and the old record; the cases below show
  // that a package, a file or next values make it invalid.
  Journal removal;
  removal.app = "orvo";
  removal.step = Journal::Step::Removal;
  removal.folder = "/data/apps/orvo";
  removal.previous = sample().previous;
  const auto removal_text = portable::journal_text(removal);
  ASSERT_TRUE(removal_text);
  EXPECT_EQ(portable::read_journal(*removal_text), removal);
  const auto removal_with = [&](std::string_view line) {
    std::string s = *removal_text;
    // The last four characters are "end\n", so the extra line lands just before the end mark and
    // the journal stays complete.
    return s.insert(s.size() - 4, line);
  };

  const std::string good = *text;
  // Each case starts from a copy of the valid text and differs from it in one place, so the
  // refusal can be put down to that change.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // The reader accepts only what the writer produces. "%41" would decode to a plain "A", which is
  // never escaped, so it is refused. Likewise -5 is a valid time but +5 and 5s are not, and the
  // twenty-digit number exceeds a signed 64-bit integer. Cutting four characters drops "end\n",
  // which is how a half-written journal is recognised.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"cut off before its end", good.substr(0, good.size() - 4)},
      {"no final line break", good.substr(0, good.size() - 1)},
      {"text after its end", good + "placed x\n"},
      {"another format", replaced("journal 1", "journal 2")},
      {"an unknown key", replaced("package ", "packages ")},
      {"a repeated key", replaced("previous-version 1.0.0\n", "previous-version 1.0.0\napp orvo\n")},
      {"a file leaving its folder", replaced("placed orvo.exe", "placed ../orvo.exe")},
      {"an absolute file", replaced("backed-up old.txt", "backed-up /etc/passwd")},
      {"an empty file", replaced("backed-up old.txt", "backed-up ")},
      {"a raw control character", replaced("old.txt", "old\t.txt")},
      {"an escape it never writes", replaced("old.txt", "old%41.txt")},
      {"a short escape", replaced("old.txt", "old.txt%2")},
      {"a relative folder", replaced("folder /data", "folder data")},
      {"half an old record", replaced("previous-installed-at 1700000000\n", "")},
      {"a time that isn't a number", replaced("next-installed-at -5", "next-installed-at 5s")},
      {"a time with a plus", replaced("next-installed-at -5", "next-installed-at +5")},
      {"a time out of range", replaced("next-installed-at -5", "next-installed-at 99999999999999999999")},
      {"invalid UTF-8", replaced("old.txt", "old\xff.txt")},
      {"a made folder beside an old record", replaced("package ", "made-folder yes\npackage ")},
      {"a made folder said otherwise", replaced("package ", "made-folder no\npackage ")},
      {"an unknown step", replaced("app orvo\n", "app orvo\nstep update\n")},
      {"a removal with an install's values", replaced("app orvo\n", "app orvo\nstep remove\n")},
      {"a removal with a file", removal_with("placed orvo.exe\n")},
      {"a removal with a package", removal_with("package /p.zip\n")},
      {"a removal of no record", replaced_in(*removal_text, "previous-version 1.0.0\n", "")},
  };
  for (const auto& [what, bytes] : refused) EXPECT_FALSE(portable::read_journal(bytes)) << what;

  // The end mark is removed and put back after the extra lines. The sample already has three
  // placed files, so adding JOURNAL_ENTRIES more goes over the limit.
  std::string many = good.substr(0, good.size() - 4);
  for (std::size_t i = 0; i < portable::JOURNAL_ENTRIES; ++i) many += "placed f\n";
  EXPECT_FALSE(portable::read_journal(many + "end\n")) << "too many files";
  EXPECT_FALSE(portable::read_journal(std::string(portable::JOURNAL_LIMIT + 1, 'x'))) << "too large";
}

// A launcher folder with Orvo 1.0.0 installed, and an update to 2.0.0 run in a child process
// that ends (as a kill would) at a chosen point of the commit.
struct JournalLauncher {
  // The members below are derived from this one in declaration order, so it has to stay first.
  testsupport::TempDir t{"zl-journal"};
  fs::path base = fs::canonical(t.path());
  zelvanor_launcher_native::paths::Paths paths = zelvanor_launcher_native::paths::Paths::under(base / "Launcher");
  fs::path folder = paths.data / "apps" / "orvo";
  // The update's archive lies in the launcher's own downloads folder, because the tests check
  // whether recovery keeps or deletes it.
  fs::path package = paths.cache / "downloads" / "orvo-2.0.0.zip";
  Record v1;

  // Neither archive has a top folder or folder entries, so entry names equal installed paths and
  // of() can turn the lists straight into expected trees.
  const std::vector<Entry> V1 = {Entry::file("orvo.exe", "exe v1"), Entry::file("lib/a.dll", "a v1"),
                                 Entry::file("old-only.txt", "only in v1")};
  const std::vector<Entry> V2 = {Entry::file("orvo.exe", "exe v2"), Entry::file("lib/a.dll", "a v2"),
                                 Entry::file("lib/new.dll", "new in v2")};

  JournalLauncher() {
    fs::create_directories(package.parent_path());
    zipfixture::write(base / "v1.zip", V1);
    zipfixture::write(package, V2);
    // The commit really saves the manifest, so v1 and the record on disk agree before any update
    // is cut off.
    auto r = portable::install(*TovikApp::by_id("orvo"), base / "v1.zip", "1.0.0", std::nullopt, paths, std::nullopt,
                               false, [this](const Record& rec) { return save(rec); });
    if (!r) throw std::runtime_error(r.error().text());
    v1 = *r;
  }
  // Writes a manifest with orvo as its only app, replacing whatever was there.
  Status save(const Record& r) const { return Manifest(Apps{{"orvo", r}}).save(paths.manifest()); }
  // Read from disk each time: the child process changes its own copy of memory, so its results
  // reach the parent only through files.
  Apps records() const { return Manifest::load(paths.manifest()).apps; }
  portable::Forget forgetter() const {
    return [this](std::string_view app) -> Status {
      // Loads the current manifest before erasing, so that other records would survive the save.
      Manifest m = Manifest::load(paths.manifest());
      m.apps.erase(std::string(app));
      return m.save(paths.manifest());
    };
  }
  // The result lists failures, so an empty vector means that recovery had nothing to complain
  // about. With `only` set, staging folders of other apps are left alone.
  std::vector<std::string> recover(std::optional<std::string_view> only = std::nullopt) const {
    return portable::recover(paths, records(), {}, forgetter(), only);
  }

  enum class End { BeforeTheRecord, AfterTheRecord };
  // The child leaves through _exit inside the commit callback, so install never returns: no
  // rollback runs, and no destructor touches the temporary folder the parent still uses. What
  // stays on disk is what a kill at that moment would leave.
  void cut_off_update(End end) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      (void)portable::install(*TovikApp::by_id("orvo"), package, "2.0.0", v1, paths, std::nullopt, false,
                              [&](const Record& rec) -> Status {
                                // The process ends here in both cases; the difference is whether
                                // the manifest was written first.
                                if (end == End::AfterTheRecord && save(rec)) ::_exit(0);
                                ::_exit(0);
                              });
      ::_exit(1);
    }
    // The child must be reaped before recovery runs. Staging folder names carry a process id,
    // folders of running processes are skipped, and an unreaped child still counts as existing.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // A removal run in a child process that ends (as a kill would) just before it drops the record.
  void cut_off_removal() {
    const pid_t pid = ::fork();
    // The callback that should drop the record ends the process instead, so the record outlives
    // the files.
    if (pid == 0) {
      (void)portable::remove(*TovikApp::by_id("orvo"), v1, paths, [](std::string_view) -> Status { ::_exit(0); });
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  std::map<std::string, std::string> files() const { return portable_test::tree(folder); }
  static std::map<std::string, std::string> of(const std::vector<Entry>& entries) {
    std::map<std::string, std::string> out;
    for (const Entry& e : entries) out[e.name] = e.data;
    return out;
  }
};

TEST(PortableRecovery, AnUpdateCutOffBeforeItsRecordIsUndoneAndOneAfterItIsFinished) {
  {
    // Every new file in place, the record still naming 1.0.0: the old version comes back whole.
    JournalLauncher l;
    l.cut_off_update(JournalLauncher::End::BeforeTheRecord);
    EXPECT_EQ(l.files(), JournalLauncher::of(l.V2)) << "the kill came after the last new file";
    ASSERT_EQ(portable_test::staging_folders(l.paths).size(), 1u);
    // The record decides the direction. It still equals the journal's previous stamp, so the
    // update is undone; in the second half it equals the next stamp, so the update is finished.
    EXPECT_EQ(l.recover(), std::vector<std::string>{});
    EXPECT_EQ(l.files(), JournalLauncher::of(l.V1));
    EXPECT_EQ(l.records().at("orvo"), l.v1);
    EXPECT_EQ(portable_test::staging_folders(l.paths), std::vector<fs::path>{});
    EXPECT_TRUE(fs::exists(l.package)) << "a failed install keeps its download";
  }
  {
    // Recorded: the update stands, and its download goes as after any successful install.
    JournalLauncher l;
    l.cut_off_update(JournalLauncher::End::AfterTheRecord);
    EXPECT_EQ(l.records().at("orvo").version, "2.0.0");
    EXPECT_EQ(l.recover(), std::vector<std::string>{});
    EXPECT_EQ(l.files(), JournalLauncher::of(l.V2));
    EXPECT_EQ(portable_test::staging_folders(l.paths), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(l.package));
  }
}

TEST(PortableRecovery, LeavesLiveInstallsAndWhatItCannotPlace) {
  JournalLauncher l;
  l.cut_off_update(JournalLauncher::End::BeforeTheRecord);
  // Taken before other folders are added, while the cut-off update's folder is the only one there.
  const fs::path cut = portable_test::staging_folders(l.paths).at(0);
  const auto staging = l.paths.cache / "staging";
  // Folders of a running process (this test's parent), names that aren't a staging
  // folder's, and another app's folders when one app is asked for.
  for (const std::string& name : {fmt::format("orvo-{}-1", ::getppid()), std::string("orvo-old"), std::string("notes")})
    fs::create_directories(staging / name / "backup");
  // A copy of orvo's staging folder under another app's name. The id 2147483646 is far above the
  // highest process id Linux hands out, so no running process protects it.
  fs::copy(cut, staging / "benlo-2147483646-1", fs::copy_options::recursive);
  EXPECT_EQ(l.recover("benlo").size(), 1u) << "the journal names orvo";
  EXPECT_TRUE(fs::exists(staging / "benlo-2147483646-1")) << "kept for the user";
  EXPECT_EQ(l.files(), JournalLauncher::of(l.V2)) << "orvo's folder is not benlo's business";

  // A record that is neither the old nor the new one: nothing is guessed, the backup stays.
  fs::remove_all(staging / "benlo-2147483646-1");
  Record other = l.v1;
  // One second's difference is enough: the version is still 1.0.0, but the record now matches
  // neither stamp.
  other.installed_at += 1;
  const auto failures = portable::recover(l.paths, Apps{{"orvo", other}}, {}, l.forgetter());
  ASSERT_EQ(failures.size(), 1u);
  // The message has to name the staging folder, since that is where the user's old files are.
  EXPECT_NE(failures[0].find(cut.string()), std::string::npos) << failures[0];
  EXPECT_TRUE(fs::exists(cut / "backup" / "old-only.txt"));

  // Recovered at last; the others stay.
  EXPECT_EQ(l.recover(), std::vector<std::string>{});
  // The manifest on disk never changed, so with the real record the same folder can be undone
  // after all.
  EXPECT_FALSE(fs::exists(cut));
  for (const std::string& name : {fmt::format("orvo-{}-1", ::getppid()), std::string("orvo-old"), std::string("notes")})
    EXPECT_TRUE(fs::exists(staging / name)) << name;
}

TEST(PortableRecovery, AFolderWithoutAJournalGoesUnlessItHoldsABackup) {
  JournalLauncher l;
  const auto staging = l.paths.cache / "staging";
  // Holds only unpacked files, which can be had again from the archive, so nothing is lost by
  // deleting it.
  fs::create_directories(staging / "orvo-2147483646-1" / "unpacked");
  testsupport::write_file(staging / "orvo-2147483646-1" / "unpacked" / "orvo.exe", "x");
  fs::create_directories(staging / "orvo-2147483646-2" / "backup");
  testsupport::write_file(staging / "orvo-2147483646-2" / "backup" / "orvo.exe", "the user's recovery file");
  // A journal that is a link is not read.
  fs::create_directories(staging / "orvo-2147483646-3");
  // The link points to a file that exists, so it is refused for being a link and not for leading
  // nowhere.
  fs::create_symlink(l.paths.manifest(), staging / "orvo-2147483646-3" / "journal");
  // Two of the three folders stay, but just one of them is reported.
  EXPECT_EQ(l.recover().size(), 1u);
  EXPECT_FALSE(fs::exists(staging / "orvo-2147483646-1"));
  EXPECT_TRUE(fs::exists(staging / "orvo-2147483646-2" / "backup" / "orvo.exe"));
  EXPECT_TRUE(fs::exists(staging / "orvo-2147483646-3"));
  EXPECT_EQ(l.files(), JournalLauncher::of(l.V1));
}

TEST(PortableRecovery, ARemovalCutOffIsFinishedAndTheRecordDropped) {
  JournalLauncher l;
  l.cut_off_removal();
  EXPECT_EQ(l.files(), (std::map<std::string, std::string>{})) << "every file went before the record";
  ASSERT_EQ(l.records().count("orvo"), 1u);
  ASSERT_EQ(portable_test::staging_folders(l.paths).size(), 1u);
  // A removal journal may not list files, so their names have to come from the record. That is why
  // the record is dropped last, and why recovery can still finish the job here.
  EXPECT_EQ(l.recover(), std::vector<std::string>{});
  EXPECT_EQ(l.records().count("orvo"), 0u);
  EXPECT_FALSE(fs::exists(l.folder));
  EXPECT_EQ(portable_test::staging_folders(l.paths), std::vector<fs::path>{});

  // Cut off with half the files still there: they go too.
  JournalLauncher half;
  half.cut_off_removal();
  // Every V1 file is written back, with its folders, as if the removal had stopped before deleting
  // anything.
  for (const Entry& e : half.V1) put(half.folder / e.name, e.data);
  EXPECT_EQ(half.recover(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(half.folder));
  EXPECT_EQ(half.records().count("orvo"), 0u);
}

TEST(PortableRecovery, AFirstInstallCutOffLeavesNoAppFolder) {
  // JournalLauncher would install 1.0.0 first, and this test needs a launcher without any record.
  testsupport::TempDir t{"zl-journal"};
  const fs::path base = fs::canonical(t.path());
  const auto paths = zelvanor_launcher_native::paths::Paths::under(base / "Launcher");
  zipfixture::write(base / "v1.zip", {Entry::file("orvo.exe", "exe"), Entry::file("lib/deep/a.dll", "a")});
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Every file in place, killed before the record is stored.
    (void)portable::install(*TovikApp::by_id("orvo"), base / "v1.zip", "1.0.0", std::nullopt, paths, std::nullopt,
                            false, [](const Record&) -> Status { ::_exit(0); });
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Guards the later check: without files in place, a missing folder would prove nothing.
  ASSERT_TRUE(fs::exists(paths.data / "apps" / "orvo" / "lib" / "deep" / "a.dll"));
  // No record together with a journal that has no previous stamp means the install never finished,
  // so it is undone. There is no record to drop, so the forget callback does nothing.
  EXPECT_EQ(portable::recover(paths, {}, {}, [](std::string_view) -> Status { return {}; }), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(paths.data / "apps" / "orvo")) << "the folder the install made goes with its files";
  EXPECT_EQ(portable_test::staging_folders(paths), std::vector<fs::path>{});
}

TEST(PortableRecovery, AJournalNamingAFolderTheLauncherDoesNotInstallToIsSetAsideUntouched) {
  // A stranger's folder named after the app, and a journal that claims to have updated it: the
  // files it "placed" would go and its "backup" would be copied over the rest.
  JournalLauncher l;
  // The folder is called orvo, so its name alone gives no ground for refusal; its location has to.
  const fs::path victim = l.base / "victim" / "orvo";
  put(victim / "orvo.exe", "the stranger's program");
  put(victim / "letter.txt", "the stranger's letter");
  Journal planted;
  planted.app = "orvo";
  planted.folder = victim;
  planted.package = l.package;
  // No previous stamp is set, so without a record this looks like a first install to undo:
  // letter.txt would be deleted and orvo.exe overwritten from the backup.
  planted.next = Stamp{"9.9.9", 1, victim / "orvo.exe"};
  planted.placed = {"letter.txt"};
  planted.backed_up = {"orvo.exe"};
  const fs::path staging = l.paths.cache / "staging" / "orvo-2147483646-7";
  put(staging / "journal", *portable::journal_text(planted));
  put(staging / "backed-up", "");
  put(staging / "backup" / "orvo.exe", "the journal's bytes");
  const auto before = portable_test::tree(l.base / "victim");

  // Without a record of Orvo, and with one of another folder.
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "recorded elsewhere" : "no record");
    const auto apps = recorded ? l.records() : Apps{};
    // Setting a folder aside is not reported as a failure.
    EXPECT_EQ(portable::recover(l.paths, apps, {}, l.forgetter()), std::vector<std::string>{});
    EXPECT_EQ(portable_test::tree(l.base / "victim"), before);
    EXPECT_FALSE(fs::exists(staging));
    fs::path aside = staging;
    // The += operator appends to the last name without a separator, giving
    // orvo-2147483646-7.set-aside beside the original.
    aside += ".set-aside";
    EXPECT_EQ(testsupport::read_file(aside / "backup" / "orvo.exe"), "the journal's bytes") << "kept whole";
    EXPECT_EQ(l.recover(), std::vector<std::string>{}) << "and left alone from then on";
    // Putting the folder back gives the second round the same start. The rename would also throw
    // if the extra recovery had removed it.
    fs::rename(aside, staging);
  }

  // The folder the settings name for Orvo is the launcher's to put right.
  const auto location = [&](std::string_view) -> std::optional<fs::path> { return victim.parent_path(); };
  // The callback returns the parent, to which the app's name is added, so the journal's folder now
  // matches and the very same journal is carried out.
  EXPECT_EQ(portable::recover(l.paths, {}, location, l.forgetter()), std::vector<std::string>{});
  EXPECT_EQ(testsupport::read_file(victim / "orvo.exe"), "the journal's bytes");
  EXPECT_FALSE(fs::exists(victim / "letter.txt"));
}

}  // namespace
