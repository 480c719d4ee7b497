/*
 * Tests how Uninstall records in the registry become a list of installs, and which program paths
 * are tried for them. The fixture points the registry functions at a JSON file in a temporary
 * folder, so the tests write records with the same functions the search reads through. Most tests
 * go through search, which looks for one fixed product; the last one uses the update library's own
 * lookup with real files on disk. Each test writes its records first, since every lookup reads the
 * registry's current state.
 */
#include "tovik_update/detect.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/testsupport.hpp>

namespace detect = tovik_update::detect;
namespace registry = tovik_update::registry;
namespace fs = std::filesystem;
using registry::Root;
using testsupport::Env;
using testsupport::TempDir;
using namespace std::string_literals;

namespace {

constexpr const char* A = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}";
constexpr const char* B = "{3A9D5E71-0C2B-4B68-8F1E-6D4C2B7A9E05}";

class Registrations : public testing::Test {
 protected:
  void SetUp() override { registry::set_location(t_ / "registry.json"); }
  // The location is shared state outside the fixture, so it is reset here, while the temporary
  // folder still exists; t_ is destroyed only after TearDown.
  void TearDown() override { registry::set_location(std::nullopt); }

  static std::string key(const std::string& code) { return std::string(detect::UNINSTALL_KEY) + "\\" + code; }
  static void put(Root view, const std::string& code, const std::string& name, const registry::Value& v) {
    // A failed ASSERT in a helper returns from the helper only, so the test goes on and shows
    // further failures after this one.
    ASSERT_TRUE(registry::write(view, key(code), name, v));
  }
  // An Uninstall record with text values; an empty text leaves the value out.
  static void record(Root view, const std::string& code, const std::string& name, const std::string& publisher,
                     const std::string& version = "", const std::string& location = "") {
    for (auto [n, v] : {std::pair{"DisplayName", name}, {"Publisher", publisher}, {"DisplayVersion", version},
                        {"InstallLocation", location}}) {
      if (!v.empty()) put(view, code, n, registry::sz(v));
    }
  }
  // Passing false drops only the rule that codes must be braced GUIDs; publisher and display name
  // still have to match.
  static std::vector<detect::Registration> search(bool braced_only = true) {
    detect::Search s;
    s.product = {"Zelvanor", {"Orvo"}, {"orvo"}};
    s.braced_codes_only = braced_only;
    return detect::registrations(s);
  }
  // Keeps the order of the results, so comparing the codes checks the order as well.
  static std::vector<std::string> codes(const std::vector<detect::Registration>& found) {
    std::vector<std::string> out;
    for (const auto& r : found) out.push_back(r.product_code);
    return out;
  }

  TempDir t_;
};

}  // namespace

// The 32-bit view is written first, so the expected 64-bit one can't come from the order of
// writing. The three records share a code and collapse into one entry.
TEST_F(Registrations, OneEntryPerCodeFromTheFirstViewThatHasIt) {
  record(Root::LocalMachine32, A, "Orvo", "Zelvanor", "1.0.0");
  record(Root::LocalMachine64, A, "Orvo", "Zelvanor", "1.0.0");
  record(Root::CurrentUser, A, "Orvo", "Zelvanor", "1.0.0");
  auto found = search();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].view, Root::LocalMachine64);
}

TEST_F(Registrations, MatchingIsExactAndCodesMustBeBracedGuids) {
  // Lower-case hex digits are accepted. The third code lacks a dash but has a space before the
  // brace, which brings it to the 38 characters of a real braced GUID, so a test of length alone
  // would let it through.
  const std::string lower = "{5c0de1a2-77b4-4e1f-a3d2-9b8c7d6e5f40}";
  const std::string unbraced = "6D1E2F30-4A5B-4C6D-8E7F-90A1B2C3D4E5";
  const std::string short_dash = "{7E2F3041-5B6C4D7E-9F80-A1B2C3D4E5F6 }";
  record(Root::LocalMachine64, lower, "Orvo", "Zelvanor");
  record(Root::LocalMachine64, unbraced, "Orvo", "Zelvanor");
  record(Root::LocalMachine64, short_dash, "Orvo", "Zelvanor");
  // Near misses, each wrong in one point: the publisher's case, a trailing space, the display
  // name's case. A and B are reused in different views, so no record overwrites another.
  record(Root::LocalMachine64, A, "Orvo", "zelvanor");
  record(Root::LocalMachine64, B, "Orvo", "Zelvanor ");
  record(Root::LocalMachine32, A, "orvo", "Zelvanor");
  record(Root::CurrentUser, B, "Orvo", "");  // no publisher never matches
  EXPECT_EQ(codes(search()), std::vector<std::string>{lower});
  // With the code rule off, the two malformed codes appear too, while the records under A and B
  // still fail on name or publisher.
  EXPECT_EQ(codes(search(false)), (std::vector<std::string>{lower, unbraced, short_dash}));
}

TEST_F(Registrations, NewestFirstByPrecedenceKeepingFoundOrderForTies) {
  // 1.10.0 must beat 1.2.0, which a text comparison would get wrong, and its release candidate
  // must come after it. 2.0.0+a and 2.0.0+b tie because build metadata has no precedence. The text
  // that isn't a version sorts last.
  const char* versions[] = {"1.2.0", "2.0.0+a", "not a version", "1.10.0-rc.1", "1.10.0", "2.0.0+b"};
  std::vector<std::string> all;
  for (int i = 0; i < 6; ++i) {
    // The codes differ in their last digit and rise with i, so found order puts +a (1) before +b
    // (5).
    std::string code = "{00000000-0000-0000-0000-00000000000" + std::to_string(i) + "}";
    record(Root::CurrentUser, code, "Orvo", "Zelvanor", versions[i]);
    all.push_back(code);
  }
  auto found = search();
  std::vector<std::string> order;
  for (const auto& r : found) order.push_back(r.version ? r.version->text() : "-");
  EXPECT_EQ(order, (std::vector<std::string>{"2.0.0+a", "2.0.0+b", "1.10.0", "1.10.0-rc.1", "1.2.0", "-"}));
}

TEST_F(Registrations, RegistryValueRules) {
  // Gives the raw little-endian bytes, low byte first and without adding a terminator: 'O' becomes
  // 4F 00. This allows values that registry::sz wouldn't be asked to write.
  auto utf16 = [](std::u16string s) {
    std::vector<std::uint8_t> b;
    for (char16_t c : s) {
      b.push_back(static_cast<std::uint8_t>(c));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
  };
  // Each case is a DisplayName value and whether it still reads as "Orvo". The literals with zeros
  // inside need the s suffix, since without it the text would end at the first zero.
  struct Case {
    registry::Value name;
    bool matches;
  } cases[] = {
      {registry::sz("Orvo", registry::Type::ExpandSz), true},
      {registry::multi_sz({"Orvo"}), true},
      {{registry::Type::MultiSz, utf16(u"Orvo\0X\0\0"s)}, false},  // "Orvo\nX"
      {{registry::Type::Sz, utf16(u"Orvo")}, true},               // no terminator
      {{registry::Type::Sz, utf16(u"Orvo\0\0\0"s)}, true},
      {[&] {
         auto v = registry::sz("Orvo");
         // Brings the data to an odd number of bytes, so the text gains a character and no longer
         // equals the name.
         v.data.push_back(0x41);  // odd length: the stray byte reads as U+FFFD
         return v;
       }(),
       false},
      {{registry::Type::Binary, utf16(u"Orvo\0"s)}, false},
      {registry::dword(1), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Clears the previous case's values, so a match can't come from an older record. In the first
    // round the key doesn't exist yet, and removing it must still succeed.
    ASSERT_TRUE(registry::remove_key(Root::LocalMachine64, key(A)));
    put(Root::LocalMachine64, A, "Publisher", registry::sz("Zelvanor"));
    put(Root::LocalMachine64, A, "DisplayName", cases[i].name);
    // Present in every case to show that an unreadable version doesn't keep a record from
    // matching.
    put(Root::LocalMachine64, A, "DisplayVersion", registry::dword(2));
    auto found = search();
    EXPECT_EQ(found.size(), cases[i].matches ? 1u : 0u) << i;
    if (!found.empty()) {
      EXPECT_FALSE(found[0].version) << i;  // a DWORD version is no text
    }
  }
}

TEST(ExeCandidates, FoldersThenNamesThenStems) {
  detect::Product orvo{"Zelvanor", {"Orvo"}, {"orvo"}};
  // With neither a location nor program roots there is nothing to try.
  EXPECT_TRUE(detect::exe_candidates(orvo, std::nullopt, {}).empty());
  // The install location is joined with the program name directly, without a folder named after
  // the product.
  EXPECT_EQ(detect::exe_candidates(orvo, fs::path("L"), {}), std::vector<fs::path>{fs::path("L") / "orvo.exe"});
  detect::Product two{"Zelvanor", {"Orvo", "Orvo Writer"}, {"orvo", "orvow"}};
  // The location gives one path per stem. Each root gives one per display name and stem, so two
  // roots, two names and two stems add 8 to the first 2, making 10. The stem changes fastest and
  // the root slowest.
  EXPECT_EQ(detect::exe_candidates(two, fs::path("L"), {"R1", "R2"}),
            (std::vector<fs::path>{"L/orvo.exe", "L/orvow.exe", "R1/Orvo/orvo.exe", "R1/Orvo/orvow.exe",
                                   "R1/Orvo Writer/orvo.exe", "R1/Orvo Writer/orvow.exe", "R2/Orvo/orvo.exe",
                                   "R2/Orvo/orvow.exe", "R2/Orvo Writer/orvo.exe", "R2/Orvo Writer/orvow.exe"}));
}

// The update library looks for the launcher's own copy: any subkey name, its publisher, the
// machine views' App Paths before the folder, and program roots without de-duplication.
TEST_F(Registrations, UpdateLibraryVariant) {
  const tovik_update::AppDescriptor launcher{"zelvanor-launcher", "Zelvanor Launcher", "", "quenz/zelvanor", "0.14.0"};
  const fs::path pf = t_ / "Program Files";
  const fs::path folder = t_ / "installed";
  const fs::path by_app_paths = t_ / "elsewhere" / "zelvanor-launcher.exe";
  t_.write(folder / "zelvanor-launcher.exe", "");
  t_.write(by_app_paths, "");
  t_.write(pf / "Zelvanor Launcher" / "zelvanor-launcher.exe", "");
  Env env;
  // Both variables name the same folder, and the x86 one is unset so that the test machine's own
  // value adds no further root.
  env.set("ProgramW6432", pf.string()).set("ProgramFiles", pf.string()).set("ProgramFiles(x86)", std::nullopt);

  // The subkey name is no GUID, yet the record is expected below: this lookup doesn't ask for
  // braced codes.
  record(Root::CurrentUser, "ZelvanorLauncher", "Zelvanor Launcher", "Dovrane LLC", "0.14.0", folder.string());
  record(Root::LocalMachine64, B, "Zelvanor Launcher", "Zelvanor", "0.15.0");  // another publisher
  EXPECT_EQ(detect::windows::msi_installs(launcher),
            (std::vector<detect::windows::MsiInstall>{
                {"ZelvanorLauncher", folder / "zelvanor-launcher.exe", *tovik_update::version::parse("0.14.0")}}));

  // App Paths of a machine view wins over the folder, whatever view the registration is in.
  ASSERT_TRUE(registry::write(Root::LocalMachine32,
                              std::string(detect::APP_PATHS_KEY) + "\\zelvanor-launcher.exe", "",
                              registry::sz("\"" + by_app_paths.string() + "\"")));
  // The registry value is wrapped in quotes, and the expected path has none.
  EXPECT_EQ(detect::windows::msi_installs(launcher).at(0).exe, by_app_paths);
  // Without this the App Paths entry would keep winning and hide the sources tested next.
  ASSERT_TRUE(registry::remove_key(Root::LocalMachine32, std::string(detect::APP_PATHS_KEY)));

  // No location: the machine's folder record, then the program roots.
  ASSERT_TRUE(registry::remove(Root::CurrentUser, key("ZelvanorLauncher"), "InstallLocation"));
  // The program in the first folder still exists, but with its location gone only the program root
  // leads to one.
  EXPECT_EQ(detect::windows::msi_installs(launcher).at(0).exe, pf / "Zelvanor Launcher" / "zelvanor-launcher.exe");
  ASSERT_TRUE(registry::write(Root::LocalMachine32, "SOFTWARE\\Zelvanor Launcher", "InstallDir",
                              registry::sz(folder.string())));
  // The copy under the program root is still there, so this shows that the InstallDir record is
  // tried before the roots.
  EXPECT_EQ(detect::windows::msi_installs(launcher).at(0).exe, folder / "zelvanor-launcher.exe");
}
