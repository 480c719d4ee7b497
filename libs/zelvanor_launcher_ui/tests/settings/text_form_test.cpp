/*
 * Pins the text form of the settings record in both directions: encoding must give one exact line,
 * and decoding must give back an equal record or fail as a whole. Expectations compare complete
 * strings and complete records, so a changed default, name or field order shows up even where a
 * test is about something else. Two shared fixtures feed this, the default line and a record with
 * its fields moved off their defaults. The last two tests go one layer up, to loading and storing,
 * where a fault becomes a log message; the log capture must exist before the call it observes.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/log.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher_ui::settings {
// Failed expectations show the stored text.
inline void PrintTo(const Settings& s, std::ostream* os) {
  // The result may hold an error, in which case its text is printed in angle brackets. gtest finds
  // this printer by argument-dependent lookup, so it has to stay in the namespace of Settings.
  const auto text = encode(s);
  *os << (text ? *text : "<" + text.error().text() + ">");
}
}  // namespace zelvanor_launcher_ui::settings

namespace {

using namespace zelvanor_launcher_ui::settings;
namespace log = base::log;
using zelvanor_launcher_core::platform::PackageKind;

// The adjacent literals join with nothing between them, so each piece but the last must end in its
// own comma. Field order is part of the expectation.
const std::string DEFAULT_TEXT =
    R"((install_locations:(root:None,per_app:{}),view:Grid,filter:All,sort:Suite,sort_descending:false,)"
    R"(theme:System,language:"auto",close_to_tray:true,show_on_current_desktop:true,check_every:Hour,)"
    R"(auto_update:false,notify:true,prereleases:false,versions:{},launcher_version:Stable,preferred_kinds:[],)"
    R"(dismissed_notices:[],notified:{},last_check:None,hide_community_apps:false,hidden:[],tray_hint_shown:false,)"
    R"(launches:{}))";

// A failed decode is recorded with its text and error, then the defaults are returned so that the
// calling test can go on; the test fails even if it expected the defaults.
Settings decoded(std::string_view text) {
  auto r = decode(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
  return r ? *r : Settings{};
}

// Every field away from its default; maps filled out of key order.
Settings everything_set() {
  Settings s;
  // Quotes and backslashes both need escapes in the notation, so this path holds the two together.
  s.install_locations.root = "D:\\Apps \"Tovik\"";
  // "writer" is put before "calc" here, while the expected text has "calc" first: the output must
  // not depend on insertion order.
  s.install_locations.per_app = {{"writer", "E:\\W"}, {"calc", "C:\\Program Files\\Calc"}};
  s.view = ViewMode::Table;
  s.filter = Filter::NotInstalled;
  s.sort = SortKey::Frequent;
  s.sort_descending = true;
  s.theme = ThemeChoice::Light;
  s.language = "pt-BR";
  s.close_to_tray = false;
  s.show_on_current_desktop = false;
  s.check_every = CheckEvery::FourHours;
  s.auto_update = true;
  s.notify = false;
  s.prereleases = true;
  s.versions = {{"writer", VersionTrack{VersionTrack::Pinned{"v2.0.0-rc.1"}}},
                {"calc", VersionTrack{VersionTrack::Nightly{}}}};
  s.launcher_version = VersionTrack{VersionTrack::Pinned{"v0.13.2"}};
  // Unlike the maps and sets, this is an order of preference: PortableZip has to stay ahead of Msi
  // in the text.
  s.preferred_kinds = {PackageKind::PortableZip, PackageKind::Msi};
  s.dismissed_notices = {"notice:b", "notice:a\ttab"};
  s.notified = {{"writer", "2.1.0"}};
  s.last_check = -1709294400;
  s.hide_community_apps = true;
  s.hidden = {"pdf", "e\xCC\x81t\xC3\xA9"};
  s.tray_hint_shown = true;
  // The largest unsigned 32-bit value; one more, 4294967296, is among the rejected texts below.
  s.launches = {{"writer", 4294967295u}, {"calc", 0}};
  return s;
}

}  // namespace

TEST(SettingsText, DefaultRecordIsTheExactLine) {
  const Settings s;
  EXPECT_EQ(s.language, "auto");
  EXPECT_TRUE(s.close_to_tray && s.show_on_current_desktop && s.notify);
  EXPECT_TRUE(s.launcher_version.is<VersionTrack::Stable>());
  EXPECT_EQ(encode(s), DEFAULT_TEXT);
  EXPECT_EQ(decoded(DEFAULT_TEXT), s);
}

TEST(SettingsText, EveryFieldRoundTrips) {
  const Settings s = everything_set();
  const auto text = encode(s);
  ASSERT_TRUE(text) << text.error();
  // The raw literal is interrupted for the é, because \x escapes mean nothing inside a raw string;
  // its bytes come from an ordinary literal in between.
  EXPECT_EQ(*text,
            R"((install_locations:(root:Some("D:\\Apps \"Tovik\""),per_app:{"calc":"C:\\Program Files\\Calc",)"
            R"("writer":"E:\\W"}),view:Table,filter:NotInstalled,sort:Frequent,sort_descending:true,theme:Light,)"
            R"(language:"pt-BR",close_to_tray:false,show_on_current_desktop:false,check_every:FourHours,)"
            R"(auto_update:true,notify:false,prereleases:true,versions:{"calc":Nightly,"writer":Pinned("v2.0.0-rc.1")},)"
            R"(launcher_version:Pinned("v0.13.2"),preferred_kinds:[PortableZip,Msi],)"
            R"(dismissed_notices:["notice:a\ttab","notice:b"],notified:{"writer":"2.1.0"},last_check:Some(-1709294400),)"
            R"(hide_community_apps:true,hidden:["e\u{301}t)"
            "\xC3\xA9"
            R"(","pdf"],tray_hint_shown:true,launches:{"calc":0,"writer":4294967295}))");
  EXPECT_EQ(decoded(*text), s);
}

TEST(SettingsText, ReadsWhatTheNotationAllows) {
  Settings inspired;
  // Suite is already the default, so this record equals Settings{}; the case shows that InspiredBy
  // is read as another name for Suite.
  inspired.sort = SortKey::Suite;
  Settings with_root;
  with_root.install_locations.root = "C:\\x";
  with_root.last_check = 5;
  Settings lists;
  lists.hidden = {"a"};
  lists.notified = {{"k", "2"}};
  lists.versions = {{"w", VersionTrack{VersionTrack::Stable{}}}};
  lists.launches = {{"w", 4294967295u}};
  Settings unknown;
  unknown.view = ViewMode::Table;
  unknown.notify = false;
  struct Case {
    std::string text;
    Settings want;
  };
  // Each text is paired with a whole record, so a value that lands in the wrong field fails as
  // surely as one that is lost.
  const Case cases[] = {
      {"()", Settings{}},
      {"Settings()", Settings{}},
      {" Settings ( ) // nothing stored yet\n", Settings{}},
      {"(sort:InspiredBy)", inspired},
      // Missing fields take the record's defaults, not the type's zero.
      {"(language:\"auto\")", Settings{}},
      {"(install_locations:InstallLocations(root:Some(\"C:\\\\x\"),),last_check:Some(5),)", with_root},
      {"#![enable(implicit_some)]\n(install_locations:(root:\"C:\\\\x\"),last_check:5)", with_root},
      {"(install_locations:(extra:1,root:Some(r\"C:\\x\")),last_check:Some(0x5))", with_root},
      // A repeated map key takes its last value; a repeated set text is kept once.
      {"(hidden:[\"a\",\"a\"],notified:{\"k\":\"1\",\"k\":\"2\"},versions:{\"w\":Stable},launches:{\"w\":4294967295})",
       lists},
      // Unknown fields anywhere, with any well-formed value, are skipped.
      {"(future:Some([(a:1),{\"x\":b\"y\"}]),view:Table,/* c */ also_new:Pair(1,'c',-2.5e3),notify:false,last:inf)",
       unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.want) << c.text;
  EXPECT_EQ(encode(inspired), DEFAULT_TEXT);  // Suite is always written by its own name
}

TEST(SettingsText, AnyFaultRejectsTheWholeText) {
  // The brackets balance and the field is an unknown one, so the nesting depth is all that can
  // reject this text: the depth limit also holds for values that are skipped.
  const std::string deep = "(view:Table,junk:" + std::string(129, '[') + std::string(129, ']') + ")";
  // The numbers sit just past their ranges: 4294967296 is one above the unsigned 32-bit maximum,
  // 9223372036854775808 one above the signed 64-bit one. In the \xC3\x28 case the first byte opens
  // a two-byte UTF-8 sequence that the second does not continue.
  const std::string cases[] = {
      "(view:Table,view:Grid)",                       // repeated, though both are valid
      "(junk:1,junk:2)",
      "(install_locations:(root:None,root:None))",
      "(view:Cards)",
      "(view:\"Grid\")",
      "(notify:1)",
      "(notify:True)",
      "(preferred_kinds:[Msi,Exe])",
      "(preferred_kinds:[msi])",
      "(versions:{\"w\":Beta})",
      "(versions:{\"w\":Pinned})",
      "(versions:{\"w\":Pinned(1)})",
      "(versions:{w:Stable})",
      "(launches:{\"w\":4294967296})",
      "(launches:{\"w\":-1})",
      "(launches:{\"w\":1.0})",
      "(last_check:Some(9223372036854775808))",
      "(last_check:5)",                               // Some is needed without implicit_some
      "(last_check:Some(\"5\"))",
      "(language:None)",
      "(language:auto)",
      "(install_locations:(root:\"C:\"))",
      "(install_locations:Locations(root:None))",
      "(install_locations:[])",
      "Setting()",
      "Settings(1, 2)",
      "[]",
      "#![enable(explicit_struct_names)] ()",
      "#![enable(explicit_struct_names)] Settings(install_locations:(root:None))",
      "() ()",
      DEFAULT_TEXT + DEFAULT_TEXT,
      DEFAULT_TEXT.substr(0, DEFAULT_TEXT.size() / 2),
      "(junk:(a:1,2))",                               // a skipped value must still be well-formed
      deep,
      "(language:\"\xC3\x28\")",
      "",
  };
  for (const auto& text : cases) EXPECT_FALSE(decode(text)) << text;
  // The accepted counterpart of the two explicit_struct_names cases above: with both the outer and
  // the inner struct named, the same extension lets the text through.
  EXPECT_TRUE(decode("#![enable(explicit_struct_names)] Settings(install_locations:InstallLocations())"));
}

TEST(SettingsText, LoadKeepsTheDefaultsOfADamagedTextWithOneWarning) {
  log::Capture capture;
  // No stored text is the normal first start, so it gives the defaults and logs nothing.
  EXPECT_EQ(load(std::nullopt), Settings{});
  EXPECT_TRUE(capture.records().empty());

  // view:Table is valid by itself but is dropped with the rest: one bad field costs the whole
  // text, not just that field.
  EXPECT_EQ(load("(view:Table,notify:2)"), Settings{});
  const auto warnings = capture.messages(log::Level::Warn, "zelvanor_launcher_ui::settings");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("notify"), std::string::npos) << warnings[0];
  // Counts records of any level and source, so the warning found above is the only message.
  EXPECT_EQ(capture.records().size(), 1u);

  Settings table;
  table.view = ViewMode::Table;
  EXPECT_EQ(load("(view:Table)"), table);
}

TEST(SettingsText, StoreHandsTheTextToTheStoreOrLogsAndKeepsTheOldOne) {
  log::Capture capture;
  std::vector<std::pair<std::string, std::string>> stored;
  // The callback keeps its own copy of the key, since a string_view may not outlive the call.
  const SetText set = [&](std::string_view key, std::string text) { stored.emplace_back(key, std::move(text)); };
  store(Settings{}, set);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, "settings");
  EXPECT_EQ(stored[0].second, DEFAULT_TEXT);

  Settings broken;
  // The byte 0xFF cannot occur in UTF-8.
  broken.language = "\xFF";  // no text of the notation can hold it
  store(broken, set);
  // Still the entry from the first call: when encoding fails the callback is not called, so the
  // older text stays in place.
  EXPECT_EQ(stored.size(), 1u);
  const auto errors = capture.messages(log::Level::Error, "zelvanor_launcher_ui::settings");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("encoding the data in the settings notation failed"), std::string::npos);
}
