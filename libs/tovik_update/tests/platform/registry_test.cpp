/*
 * Checks the file-backed registry store by writing, reading, listing and removing values through
 * the reg calls, first in this process and then through a separate command-line tool. The fixture
 * points the process-wide store location at a JSON file in a temporary folder before a test and
 * clears that override afterwards, so the calls in between carry no path. Forked children inherit
 * the override, while the tool is a new program and must be handed the same path. The value
 * decoders and the rules for choosing the location need no store file, so they are tested without
 * the fixture.
 */
#include "tovik_update/registry.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>
#include "zl_paths.hpp"

namespace fs = std::filesystem;
namespace reg = tovik_update::registry;
using reg::Root;
using reg::Type;
using reg::Value;

namespace {

class Registry : public ::testing::Test {
 protected:
  // Must run before the first reg call of a test, or the location falls back to the environment or
  // the per-user default and the test works on that store instead.
  void SetUp() override { reg::set_location(store_); }
  void TearDown() override { reg::set_location(std::nullopt); }
  // Declared before store_, because members are initialised in declaration order and store_ is
  // built from this folder.
  testsupport::TempDir dir_{"zl-registry"};
  // Nothing here creates "sub", so a successful first write also shows that the writer makes
  // missing parent folders.
  fs::path store_ = dir_ / "sub" / "registry.json";
};

// Folds the two layers of read() into one: an error is recorded as a test failure and then
// returned as nullopt. EXPECT_FALSE(get(...)) therefore passes only for a value that is absent,
// not for a read that failed. Tests that expect an error call reg::read directly.
std::optional<Value> get(Root root, std::string_view key, std::string_view name) {
  auto r = reg::read(root, key, name);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::nullopt;
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheFirstWritersCase) {
  ASSERT_TRUE(reg::write(Root::CurrentUser, "Software\\Quembrel\\Orvo", "InstallDir", reg::sz("C:\\Orvo")));
  // The path repeats the existing key in another case and adds a child, so it must extend the
  // first tree and not start a second one beside it.
  ASSERT_TRUE(reg::write(Root::CurrentUser, "SOFTWARE\\quembrel\\orvo\\Sub", "x", reg::dword(1)));
  // Has to overwrite InstallDir in place: the data becomes the D: path, while the listing below
  // still shows one name in its first spelling.
  ASSERT_TRUE(reg::write(Root::CurrentUser, "software\\QUEMBREL\\ORVO", "INSTALLDIR", reg::sz("D:\\Ørvö")));

  auto v = get(Root::CurrentUser, "software\\quembrel\\orvo", "installdir");
  ASSERT_TRUE(v);
  EXPECT_EQ(reg::as_string(*v), "D:\\Ørvö");
  EXPECT_THAT(*reg::value_names(Root::CurrentUser, "Software\\Quembrel\\Orvo"), ::testing::ElementsAre("InstallDir"));
  EXPECT_THAT(*reg::subkeys(Root::CurrentUser, "software"), ::testing::ElementsAre("Quembrel"));
  EXPECT_THAT(*reg::subkeys(Root::CurrentUser, "Software\\Quembrel\\Orvo"), ::testing::ElementsAre("Sub"));
  // An empty key path stands for the root itself, so this lists the top-level keys.
  EXPECT_THAT(*reg::subkeys(Root::CurrentUser, ""), ::testing::ElementsAre("Software"));
  // Non-ASCII letters fold too.
  ASSERT_TRUE(reg::write(Root::CurrentUser, "Software\\Ærø", "Ñame", reg::dword(7)));
  EXPECT_EQ(reg::as_dword(*get(Root::CurrentUser, "SOFTWARE\\æRØ", "ñAME")), 7u);
}

TEST_F(Registry, RootsAndViewsAreSeparateTrees) {
  // Both machine roots get the same key and value name with different data. If they shared a tree,
  // the second write would turn 64 into 32.
  ASSERT_TRUE(reg::write(Root::LocalMachine64, "Software\\X", "v", reg::dword(64)));
  ASSERT_TRUE(reg::write(Root::LocalMachine32, "Software\\X", "v", reg::dword(32)));
  EXPECT_EQ(reg::as_dword(*get(Root::LocalMachine64, "Software\\X", "v")), 64u);
  EXPECT_EQ(reg::as_dword(*get(Root::LocalMachine32, "Software\\X", "v")), 32u);
  EXPECT_FALSE(get(Root::CurrentUser, "Software\\X", "v"));
  EXPECT_FALSE(get(Root::ClassesRoot, "Software\\X", "v"));
  // Listing below a key that does not exist succeeds with an empty list. The arrow relies on that,
  // since an error result has no list to look at.
  EXPECT_TRUE(reg::subkeys(Root::ClassesRoot, "Software")->empty());
}

TEST_F(Registry, MissingStoreKeyAndValueReadAsNothing) {
  // No write has happened yet, so there is no store file at all; get() would record a failure if
  // that counted as an error.
  EXPECT_FALSE(get(Root::CurrentUser, "Software\\Nope", "v"));
  EXPECT_TRUE(reg::value_names(Root::CurrentUser, "Software\\Nope")->empty());
  EXPECT_FALSE(fs::exists(store_));  // reading creates nothing
  // The empty name is the key's default value. It is a value like the others, so it neither
  // answers for "v" nor is hidden by its absence.
  ASSERT_TRUE(reg::write(Root::CurrentUser, "Software\\Yes", "", reg::sz("default")));
  EXPECT_FALSE(get(Root::CurrentUser, "Software\\Yes", "v"));
  EXPECT_EQ(reg::as_string(*get(Root::CurrentUser, "Software\\Yes", "")), "default");
  // The star matters: without it the assertion would test whether the call succeeded, not whether
  // the key exists.
  EXPECT_TRUE(*reg::key_exists(Root::CurrentUser, "software\\yes"));
  EXPECT_FALSE(*reg::key_exists(Root::CurrentUser, "software\\no"));
}

TEST_F(Registry, RemovingValuesAndKeys) {
  // Sets up a key with a child, A\B\C, and a neighbour, A\BB, whose name only starts with the same
  // text as A\B.
  ASSERT_TRUE(reg::write(Root::CurrentUser, "A\\B\\C", "v", reg::dword(1)));
  ASSERT_TRUE(reg::write(Root::CurrentUser, "A\\B", "w", reg::dword(2)));
  ASSERT_TRUE(reg::write(Root::CurrentUser, "A\\BB", "w", reg::dword(3)));

  // True means something was removed and false means there was nothing to remove. A missing value
  // and a missing key both give false as a successful result, not an error.
  EXPECT_EQ(reg::remove(Root::CurrentUser, "a\\b", "W"), true);
  EXPECT_EQ(reg::remove(Root::CurrentUser, "a\\b", "W"), false);
  EXPECT_EQ(reg::remove(Root::CurrentUser, "no\\such", "W"), false);

  // Only a\b is named, yet A\B\C must go with it. Matching on the bare text "a\b" would also catch
  // A\BB, so the comparison has to respect the path separator.
  EXPECT_EQ(reg::remove_key(Root::CurrentUser, "a\\b"), true);
  EXPECT_FALSE(get(Root::CurrentUser, "A\\B\\C", "v"));
  EXPECT_EQ(reg::as_dword(*get(Root::CurrentUser, "A\\BB", "w")), 3u);  // a sibling with the same prefix stays
  EXPECT_EQ(reg::remove_key(Root::CurrentUser, "a\\b"), false);
  // There is no comparison with false here, unlike the line above: the result itself must be an
  // error, because an empty path would mean the whole root.
  EXPECT_FALSE(reg::remove_key(Root::CurrentUser, ""));
}

TEST(RegistryValues, DecodersTakeRawBytesApart) {
  // Builds raw value data. Text in it is UTF-16 with the low byte first, so {'h', 0} is the single
  // letter h.
  auto bytes = [](std::initializer_list<int> b) {
    std::vector<std::uint8_t> v;
    for (int x : b) v.push_back(static_cast<std::uint8_t>(x));
    return v;
  };
  // Each case goes through both decoders; nullopt in a field means that decoder must refuse the
  // value.
  struct Case {
    const char* what;
    Value value;
    std::optional<std::string> text;
    std::optional<std::uint32_t> number;
  };
  // Broken text is repaired, not refused. In the odd-length case the stray third byte becomes
  // U+FFFD, written EF BF BD in UTF-8, and so does the unit 0xD800, which has no partner. Numbers
  // are strict: three bytes are not padded to a DWORD, and four bytes typed as binary or text are
  // not a number. Read as text, 1, 0, 0, 0 is U+0001 followed by a NUL.
  const Case cases[] = {
      {"plain", reg::sz("a\"b c"), "a\"b c", std::nullopt},
      {"expand", reg::sz("%TEMP%", Type::ExpandSz), "%TEMP%", std::nullopt},
      {"no final NUL", Value{Type::Sz, bytes({'h', 0, 'i', 0})}, "hi", std::nullopt},
      {"several NULs", Value{Type::Sz, bytes({'h', 0, 0, 0, 0, 0})}, "h", std::nullopt},
      {"odd length", Value{Type::Sz, bytes({'h', 0, 'i'})}, "h\xEF\xBF\xBD", std::nullopt},
      {"lone surrogate", Value{Type::Sz, bytes({0x00, 0xD8, 'x', 0})}, "\xEF\xBF\xBDx", std::nullopt},
      {"surrogate pair", reg::sz("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80", std::nullopt},
      {"multi: first string", reg::multi_sz({"one", "two"}), "one", std::nullopt},
      {"dword", reg::dword(0x01020304), std::nullopt, 0x01020304u},
      {"big-endian dword", Value{Type::DwordBigEndian, bytes({1, 2, 3, 4})}, std::nullopt, 0x01020304u},
      {"short dword", Value{Type::Dword, bytes({1, 2, 3})}, std::nullopt, std::nullopt},
      {"dword as binary", Value{Type::Binary, bytes({1, 0, 0, 0})}, std::nullopt, std::nullopt},
      {"number typed as text is not a number", Value{Type::Sz, bytes({1, 0, 0, 0})}, "\x01", std::nullopt},
      {"unknown type", Value{static_cast<Type>(99), bytes({'a', 0})}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reg::as_string(c.value), c.text) << c.what;
    EXPECT_EQ(reg::as_dword(c.value), c.number) << c.what;
  }
  EXPECT_EQ(reg::as_qword(reg::qword(0x1122334455667788ull)), 0x1122334455667788ull);
  // A DWORD is not widened to a QWORD; the stored type has to match.
  EXPECT_EQ(reg::as_qword(reg::dword(1)), std::nullopt);
  // A list is stored as NUL-ended strings closed by one more NUL. The empty middle string puts
  // that double NUL right after "one", so reading stops there and "two" is lost.
  EXPECT_EQ(reg::as_multi_sz(reg::multi_sz({"one", "", "two"})), (std::vector<std::string>{"one"}));
  EXPECT_EQ(reg::as_multi_sz(reg::multi_sz({"a", "b"})), (std::vector<std::string>{"a", "b"}));
  // A last string without its NUL still counts.
  EXPECT_EQ(reg::as_multi_sz(Value{Type::MultiSz, bytes({'a', 0})}), (std::vector<std::string>{"a"}));
}

TEST_F(Registry, PlantedBytesSurviveTheStoreUnchanged) {
  // The store must keep a type number and a byte count it cannot interpret, so that malformed
  // values can be planted for other code to meet.
  Value odd{static_cast<Type>(42), {0xFF, 0x00, 0xD8}};
  ASSERT_TRUE(reg::write(Root::CurrentUser, "K", "odd", odd));
  EXPECT_EQ(get(Root::CurrentUser, "K", "odd"), odd);
}

TEST_F(Registry, DamagedStoreIsAnErrorAndIsLeftAlone) {
  // The stream on the next line does not create folders, so the parent must exist first.
  fs::create_directories(store_.parent_path());
  // The stream is a temporary, destroyed at the end of the statement, so the text is in the file
  // before the read below.
  std::ofstream(store_) << "{not json";
  auto r = reg::read(Root::CurrentUser, "K", "v");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), ::testing::StartsWith("the registry store " + store_.string() + " is damaged ("));
  // A write must fail too. Starting afresh from an empty store would succeed but destroy whatever
  // the damaged file still holds.
  EXPECT_FALSE(reg::write(Root::CurrentUser, "K", "v", reg::dword(1)));
  std::ifstream in(store_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
  // Four processes and three threads write ten values each. Both kinds are needed, since a lock
  // that holds between threads need not hold between processes, and the reverse.
  constexpr int PROCS = 4, THREADS = 3, WRITES = 10;
  std::vector<pid_t> children;
  // The children are forked before any thread starts, because a forked child keeps only the
  // calling thread and would inherit locks that other threads held at that moment.
  for (int p = 0; p < PROCS; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed expectation in a child would not reach the parent's test result, so the child
      // sums up its writes in its exit code. It leaves through _exit, which skips destructors and
      // exit handlers and so keeps the child from cleaning up the fixture's folder.
      bool ok = true;
      for (int i = 0; i < WRITES; ++i) {
        // Every writer uses names of its own, such as p0-3 or t0-3, so no write may replace
        // another and a missing name means a lost update.
        ok = ok && reg::write(Root::CurrentUser, "Shared", "p" + std::to_string(p) + "-" + std::to_string(i),
                              reg::dword(static_cast<std::uint32_t>(i)))
                       .has_value();
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < WRITES; ++i) {
        EXPECT_TRUE(reg::write(Root::CurrentUser, "Shared", "t" + std::to_string(t) + "-" + std::to_string(i),
                               reg::dword(static_cast<std::uint32_t>(i))));
      }
    });
  }
  // All writers must be finished before the count below, the threads by join and the children by
  // waitpid.
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // (4 + 3) * 10 = 70 names. A writer that loaded the store, added its value and saved without
  // excluding the others would drop some of them.
  EXPECT_EQ(reg::value_names(Root::CurrentUser, "Shared")->size(), std::size_t{(PROCS + THREADS) * WRITES});
  // Temporary files share the store's folder, and none may remain once the writers are done.
  for (const auto& e : fs::directory_iterator(store_.parent_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
  }
}

TEST(RegistryLocation, OverrideThenEnvironmentThenPerUserDefault) {
  testsupport::Env env;
  // With neither override nor variable, the path is built below XDG_CONFIG_HOME. The steps then
  // add the stronger sources one at a time while the weaker ones stay set, which proves the
  // precedence.
  env.set("XDG_CONFIG_HOME", "/home/u/.cfg").set("TOVIK_REGISTRY_FILE", std::nullopt);
  EXPECT_EQ(reg::location(), fs::path("/home/u/.cfg/tovik/registry.json"));
  env.set("TOVIK_REGISTRY_FILE", "/srv/reg.json");
  EXPECT_EQ(reg::location(), fs::path("/srv/reg.json"));
  reg::set_location(fs::path("/t/x.json"));
  EXPECT_EQ(reg::location(), fs::path("/t/x.json"));
  // The override is process-wide and there is no fixture here to clear it, so it would otherwise
  // leak into later tests.
  reg::set_location(std::nullopt);
}

// Runs tools/reg with the given arguments; the exit code and what it printed.
std::pair<int, std::string> run_reg(const fs::path& store, std::vector<std::string> args) {
  // The store option goes in front of the subcommand and its arguments.
  args.insert(args.begin(), {"--file", store.string()});
  auto run = testsupport::run_program(fs::path(ZL_BINARY_DIR) / "tools" / "reg" / "reg", std::move(args));
  return {run.exit_code, run.out};
}

TEST_F(Registry, ToolAddsQueriesAndDeletes) {
  using P = std::pair<int, std::string>;
  const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The data holds quotes and backslashes, which must arrive in the store exactly as given.
  EXPECT_EQ(run_reg(store_, {"add", key, "/v", "Zelvanor Launcher", "/t", "REG_SZ", "/d", "\"C:\\zl.exe\" --hidden"}).first, 0);
  EXPECT_EQ(reg::as_string(*get(Root::CurrentUser, "software\\microsoft\\windows\\currentversion\\run",
                                "zelvanor launcher")),
            "\"C:\\zl.exe\" --hidden");

  // 0x10 is read as hexadecimal, giving 16, and /reg:32 selects the 32-bit machine root. The next
  // call omits the switch and lands in the 64-bit one.
  EXPECT_EQ(run_reg(store_, {"add", "HKLM\\Software\\T", "/v", "d", "/t", "REG_DWORD", "/d", "0x10", "/reg:32"}).first, 0);
  EXPECT_EQ(reg::as_dword(*get(Root::LocalMachine32, "Software\\T", "d")), 16u);
  EXPECT_EQ(run_reg(store_, {"add", "HKLM\\Software\\T", "/v", "q", "/t", "REG_QWORD", "/d", "5"}).first, 0);
  EXPECT_EQ(reg::as_qword(*get(Root::LocalMachine64, "Software\\T", "q")), 5u);
  // The argument holds a backslash and a zero as two ordinary characters; the tool takes that pair
  // as the separator between the strings a and b.
  EXPECT_EQ(run_reg(store_, {"add", "HKCR\\x", "/v", "m", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}).first, 0);
  EXPECT_EQ(reg::as_multi_sz(*get(Root::ClassesRoot, "x", "m")), (std::vector<std::string>{"a", "b"}));
  // /ve addresses the default value, which is read back under the empty name.
  EXPECT_EQ(run_reg(store_, {"add", "HKCU\\x", "/ve", "/t", "REG_EXPAND_SZ", "/d", "%APPDATA%"}).first, 0);
  EXPECT_EQ(get(Root::CurrentUser, "x", ""), reg::sz("%APPDATA%", Type::ExpandSz));
  // A malformed value planted from the command line: a DWORD of three bytes.
  EXPECT_EQ(run_reg(store_, {"add", "HKCU\\x", "/v", "bad", "/t", "REG_DWORD", "/hex", "010203"}).first, 0);
  EXPECT_EQ(get(Root::CurrentUser, "x", "bad"), (Value{Type::Dword, {1, 2, 3}}));
  EXPECT_EQ(run_reg(store_, {"add", "HKCU\\x", "/v", "bin", "/t", "REG_BINARY", "/d", "00ff"}).first, 0);

  // The heading spells out the root and keeps the key as typed, X, while the value name appears as
  // stored, bin. The bytes entered as 00ff print in upper case.
  EXPECT_EQ(run_reg(store_, {"query", "hkcu\\X", "/v", "BIN"}), (P{0, "HKEY_CURRENT_USER\\X\n    bin    REG_BINARY    00FF\n"}));
  EXPECT_EQ(run_reg(store_, {"query", "HKLM\\Software\\T", "/reg:32"}),
            (P{0, "HKEY_LOCAL_MACHINE\\Software\\T\n    d    REG_DWORD    0x10\n"}));
  // Software has no values of its own, so only its heading and its one direct subkey appear; the
  // deeper levels are not listed.
  EXPECT_EQ(run_reg(store_, {"query", "HKCU\\Software"}),
            (P{0, "HKEY_CURRENT_USER\\Software\nHKEY_CURRENT_USER\\Software\\Microsoft\n"}));
  // Exit code 1 stands for something not found, and 2, at the end of this test, for a command the
  // tool does not know.
  EXPECT_EQ(run_reg(store_, {"query", "HKCU\\x", "/v", "nope"}).first, 1);

  EXPECT_EQ(run_reg(store_, {"delete", key, "/v", "zelvanor launcher", "/f"}).first, 0);
  // Dropping the first five characters removes "HKCU\" and leaves the path that reg expects.
  EXPECT_FALSE(get(Root::CurrentUser, key.substr(5), "Zelvanor Launcher"));
  // Without /v the key itself is deleted, together with everything below it.
  EXPECT_EQ(run_reg(store_, {"delete", "HKCU\\Software", "/f"}).first, 0);
  EXPECT_FALSE(*reg::key_exists(Root::CurrentUser, "Software\\Microsoft"));
  EXPECT_EQ(run_reg(store_, {"frobnicate", "HKCU\\x"}).first, 2);
}

}  // namespace
