/*
 * Holds the line format of the messages between launcher and backend in place. Tables pair a
 * command or event with its exact JSON line; each pair is written, compared as text, read back and
 * compared as a value. Further tests cover the single accepted Base64 form, the fields a command
 * may omit, and malformed messages with a part of the error each must give. Because lines are
 * compared as text, key order and spacing are part of the format.
 */
#include "zelvanor_launcher_core/protocol_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace protocol = zelvanor_launcher_core::protocol;
namespace release = zelvanor_launcher_core::release;
namespace version = zelvanor_launcher_core::version;
namespace status = zelvanor_launcher_core::status;
using protocol::Command;
using protocol::Event;
using base::fail;
using base::Result;
using zelvanor_launcher_core::platform::PackageKind;

namespace {

// The publication date, notes and prerelease flag keep their defaults, which the line below shows
// as null, an empty string and false.
release::Release small_release() {
  release::Release r;
  r.name = "Orvo 1.2";
  r.tag = "v1.2.0";
  r.version = version::parse(r.tag);
  r.html_url = "https://github.com/quenz/orvo/releases/tag/v1.2.0";
  r.assets.push_back({"orvo-1.2.0-windows-x64.zip", 42, "https://github.com/quenz/orvo/releases/download/v1.2.0/orvo-1.2.0-windows-x64.zip",
                      std::string(64, 'b')});
  return r;
}

// The written form of the release above; the two must change together. The tag keeps its v while
// the version is written without it.
constexpr const char* SMALL_RELEASE =
    R"({"name":"Orvo 1.2","tag":"v1.2.0","version":"1.2.0","published_at":null,)"
    R"("html_url":"https://github.com/quenz/orvo/releases/tag/v1.2.0","notes":"","prerelease":false,"assets":[)"
    R"({"name":"orvo-1.2.0-windows-x64.zip","size":42,)"
    R"("url":"https://github.com/quenz/orvo/releases/download/v1.2.0/orvo-1.2.0-windows-x64.zip",)"
    R"("sha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}]})";

// SMALL_RELEASE is a pointer and can't be joined to neighbouring literals at compile time, so the
// three pieces are put together here.
std::string with_release(const std::string& before, const std::string& after) { return before + SMALL_RELEASE + after; }

// Sets values that differ from the defaults, so a field lost on the way would show. Only the
// launcher's track is the plain stable one.
protocol::BackendOptions full_options() {
  protocol::BackendOptions o;
  o.prereleases = true;
  o.install_locations.root = "C:\\Apps";
  // Holds a backslash and an en dash: the line doubles the first as JSON requires and carries the
  // second as plain UTF-8.
  o.install_locations.per_app["wefta"] = "D:\\W \xE2\x80\x93 x";
  o.preferred_kinds = {PackageKind::PortableZip, PackageKind::Msi};
  // Entered before benlo but written after it, since the versions come out in key order. The
  // preferred kinds are a list and keep the order given.
  o.versions["orvo"] = protocol::VersionTrack::Pinned{"v1.0.0"};
  o.versions["benlo"] = protocol::VersionTrack::Nightly{};
  o.launcher_version = protocol::VersionTrack::Stable{};
  return o;
}

// The scope is left unset and has to appear as null. The version carries both a prerelease and a
// build part, which must survive the round trip.
status::Installed msi_install() {
  status::Installed i;
  i.location = "C:\\Program Files\\Orvo\\bin\\orvo.exe";
  i.package_id = "{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}";
  i.version = version::Version::parse_strict("2.1.0-rc.1+b.7");
  i.updated_elsewhere = true;
  i.origin = status::InstallOrigin::WindowsInstaller;
  return i;
}

// The line has no final line feed, because write_line doesn't add one.
struct CommandCase {
  Command command;
  std::string line;
};

struct EventCase {
  Event event;
  std::string line;
};

}  // namespace

// Every command, each in its stable line form, both ways.
TEST(ProtocolJson, CommandsWriteTheirLineAndReadBack) {
  // The empty Configure writes out every option with its default, although a reader accepts them
  // missing. The check mark in Reserved shows that text outside ASCII is not escaped.
  const std::vector<CommandCase> cases = {
      {Command::Check{true}, R"({"type":"Check","force":true})"},
      {Command::Detect{}, R"({"type":"Detect"})"},
      {Command::FetchVersions{"zelvanor-launcher"}, R"({"type":"FetchVersions","app":"zelvanor-launcher"})"},
      {Command::Install{"orvo"}, R"({"type":"Install","app":"orvo"})"},
      {Command::InstallReplacing{"orvo", "C:\\Apps\\Orvo"},
       R"({"type":"InstallReplacing","app":"orvo","path":"C:\\Apps\\Orvo"})"},
      {Command::Uninstall{"benlo"}, R"({"type":"Uninstall","app":"benlo"})"},
      {Command::Launch{"castren"}, R"({"type":"Launch","app":"castren"})"},
      {Command::Reveal{"wefta"}, R"({"type":"Reveal","app":"wefta"})"},
      {Command::Pause{"orvo"}, R"({"type":"Pause","app":"orvo"})"},
      {Command::Cancel{"orvo"}, R"({"type":"Cancel","app":"orvo"})"},
      {Command::UpdateLauncher{}, R"({"type":"UpdateLauncher"})"},
      {Command::Reserved{"\xE2\x9C\x93"}, "{\"type\":\"Reserved\",\"text\":\"\xE2\x9C\x93\"}"},
      {Command::Configure{{}},
       R"({"type":"Configure","options":{"prereleases":false,"install_locations":{"root":null,"per_app":{}},)"
       R"("preferred_kinds":[],"versions":{},"launcher_version":{"type":"Stable"}}})"},
      {Command::Configure{full_options()},
       R"({"type":"Configure","options":{"prereleases":true,"install_locations":{"root":"C:\\Apps",)"
       "\"per_app\":{\"wefta\":\"D:\\\\W \xE2\x80\x93 x\"}},"
       R"("preferred_kinds":["PortableZip","Msi"],"versions":{"benlo":{"type":"Nightly"},)"
       R"("orvo":{"type":"Pinned","tag":"v1.0.0"}},"launcher_version":{"type":"Stable"}}})"},
  };
  for (const auto& c : cases) {
    // The text is compared before reading back. A writer and reader that changed in the same way
    // would pass a round trip alone.
    EXPECT_EQ(protocol::write_line(c.command), c.line);
    auto back = protocol::parse_command(c.line);
    ASSERT_TRUE(back) << c.line << ": " << back.error();
    EXPECT_EQ(*back, c.command) << c.line;
  }
}

TEST(ProtocolJson, EventsWriteTheirLineAndReadBack) {
  // The two entries cover a present and an absent date and link. The line feed in the body is
  // written as an escape, so the message still fits on one line.
  protocol::Event::Notices notices;
  notices.announcements.push_back({std::int64_t{-3}, "n1", "Title", "Body\nline", std::string("https://example.org/x")});
  notices.alerts.push_back({std::nullopt, "a1", "", "", std::nullopt});
  // Numbers sit at the edges of their types: the largest unsigned 64-bit total would lose digits
  // as a double, and the lowest signed value is written as a subtraction because its positive half
  // does not fit the type. An error carries a kind only when one was set, so both forms of
  // "paused" appear. The picture bytes FF D8 FF encode as /9j/ and 00 10 as ABA=, while an empty
  // picture is a success with an empty string.
  const std::vector<EventCase> cases = {
      {Event::Latest{"orvo", protocol::LatestRelease::Found{small_release()}, protocol::AnswerSource::Feed},
       with_release(R"({"type":"Latest","app":"orvo","latest":{"type":"Found","release":)", R"(},"source":"Feed"})")},
      {Event::Latest{"benlo", protocol::LatestRelease::NoRelease{}, protocol::AnswerSource::GitHub},
       R"({"type":"Latest","app":"benlo","latest":{"type":"NoRelease"},"source":"GitHub"})"},
      {Event::Latest{"wefta", protocol::LatestRelease::Failed{"secure connections aren't available"}, protocol::AnswerSource::GitHub},
       R"({"type":"Latest","app":"wefta","latest":{"type":"Failed","text":"secure connections aren't available"},"source":"GitHub"})"},
      {Event::Versions{"orvo", std::vector<release::Release>{small_release()}},
       with_release(R"({"type":"Versions","app":"orvo","releases":{"ok":[)", "]}}")},
      {Event::Versions{"orvo", fail("GitHub's request limit was reached")},
       R"({"type":"Versions","app":"orvo","releases":{"error":"GitHub's request limit was reached"}})"},
      {Event::LauncherRelease{small_release()}, with_release(R"({"type":"LauncherRelease","release":)", "}")},
      {Event::QuitForUpdate{}, R"({"type":"QuitForUpdate"})"},
      {notices,
       R"({"type":"Notices","announcements":[{"created_at":-3,"id":"n1","title":"Title","body":"Body\nline",)"
       R"("link":"https://example.org/x"}],"alerts":[{"created_at":null,"id":"a1","title":"","body":"","link":null}]})"},
      {Event::Installed{"orvo", msi_install()},
       R"({"type":"Installed","app":"orvo","installed":{"location":"C:\\Program Files\\Orvo\\bin\\orvo.exe",)"
       R"("package_id":"{8B3F2C6E-1D4A-4C59-9E7B-2A6D0F1C3E58}","scope":null,"version":"2.1.0-rc.1+b.7",)"
       R"("updated_elsewhere":true,"origin":"WindowsInstaller"}})"},
      {Event::Installed{"orvo", std::nullopt}, R"({"type":"Installed","app":"orvo","installed":null})"},
      {Event::Progress{"orvo", protocol::JobPhase::Downloading{5, 18446744073709551615ull}},
       R"({"type":"Progress","app":"orvo","phase":{"type":"Downloading","done":5,"total":18446744073709551615}})"},
      {Event::Progress{"orvo", protocol::JobPhase::Reconnecting{1, 2}},
       R"({"type":"Progress","app":"orvo","phase":{"type":"Reconnecting","done":1,"total":2}})"},
      {Event::Progress{"orvo", protocol::JobPhase::Verifying{}}, R"({"type":"Progress","app":"orvo","phase":{"type":"Verifying"}})"},
      {Event::Progress{"orvo", protocol::JobPhase::Waiting{}}, R"({"type":"Progress","app":"orvo","phase":{"type":"Waiting"}})"},
      {Event::Progress{"orvo", protocol::JobPhase::Installing{}}, R"({"type":"Progress","app":"orvo","phase":{"type":"Installing"}})"},
      {Event::Progress{"orvo", protocol::JobPhase::Removing{}}, R"({"type":"Progress","app":"orvo","phase":{"type":"Removing"}})"},
      {Event::Partial{"orvo", protocol::PartialDownload{10, 20}},
       R"({"type":"Partial","app":"orvo","partial":{"on_disk":10,"expected":20}})"},
      {Event::Partial{"orvo", std::nullopt}, R"({"type":"Partial","app":"orvo","partial":null})"},
      {Event::DownloadKept{"orvo", false}, R"({"type":"DownloadKept","app":"orvo","kept":false})"},
      {Event::ConfirmReplace{"orvo", "C:\\Apps\\Orvo"}, R"({"type":"ConfirmReplace","app":"orvo","path":"C:\\Apps\\Orvo"})"},
      {Event::Finished{"orvo", Result<std::string>("Orvo installed: 1.2.0")},
       R"({"type":"Finished","app":"orvo","outcome":{"ok":"Orvo installed: 1.2.0"}})"},
      {Event::Finished{"orvo", fail("paused")}, R"({"type":"Finished","app":"orvo","outcome":{"error":"paused"}})"},
      {Event::Finished{"orvo", fail(base::ErrorKind::Paused, "paused")},
       R"({"type":"Finished","app":"orvo","outcome":{"error":"paused","kind":"Paused"}})"},
      {Event::Finished{"orvo", fail(base::ErrorKind::Cancelled, "cancelled")},
       R"({"type":"Finished","app":"orvo","outcome":{"error":"cancelled","kind":"Cancelled"}})"},
      {Event::Finished{"orvo", fail(base::ErrorKind::InstallCancelled, "install cancelled")},
       R"({"type":"Finished","app":"orvo","outcome":{"error":"install cancelled","kind":"InstallCancelled"}})"},
      {Event::Screenshot{"orvo", "main", std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0x10}},
       R"({"type":"Screenshot","app":"orvo","name":"main","picture":{"ok":"/9j/ABA="}})"},
      {Event::Screenshot{"orvo", "main", std::vector<std::uint8_t>{}}, R"({"type":"Screenshot","app":"orvo","name":"main","picture":{"ok":""}})"},
      {Event::Screenshot{"orvo", "main", fail("HTTP 404")},
       R"({"type":"Screenshot","app":"orvo","name":"main","picture":{"error":"HTTP 404"}})"},
      {Event::CheckStarted{}, R"({"type":"CheckStarted"})"},
      {Event::CheckFinished{-9223372036854775807 - 1, std::int64_t{1700000000}, protocol::AnswerKind::Web},
       R"({"type":"CheckFinished","checked_at":-9223372036854775808,"github_held_until":1700000000,"answers":"Web"})"},
      {Event::CheckFinished{5, std::nullopt, protocol::AnswerKind::Feed},
       R"({"type":"CheckFinished","checked_at":5,"github_held_until":null,"answers":"Feed"})"},
      {Event::CheckFinished{5, std::nullopt, protocol::AnswerKind::Api},
       R"({"type":"CheckFinished","checked_at":5,"github_held_until":null,"answers":"Api"})"},
      {Event::CheckFinished{5, std::nullopt, protocol::AnswerKind::Held},
       R"({"type":"CheckFinished","checked_at":5,"github_held_until":null,"answers":"Held"})"},
      {Event::ChoicesNotSaved{"no room"}, R"({"type":"ChoicesNotSaved","text":"no room"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(protocol::write_line(c.event), c.line);
    auto back = protocol::parse_event(c.line);
    ASSERT_TRUE(back) << c.line << ": " << back.error();
    // Compares whole values, so a field that is written properly but ignored on reading is caught
    // here.
    EXPECT_EQ(*back, c.event) << c.line;
  }
}

// Base64 of one, two and three trailing bytes, and the forms that name no byte string.
TEST(ProtocolJson, PicturesUseOneBase64FormOnly) {
  // One byte gives AQ== and two give AQI=. Four bytes are a full group plus one more, AQIDBA==, so
  // padding after a complete group is covered as well.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{1}, std::vector<std::uint8_t>{1, 2}, std::vector<std::uint8_t>{1, 2, 3, 4}}) {
    const Event e = Event::Screenshot{"orvo", "x", bytes};
    auto back = protocol::parse_event(protocol::write_line(e));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, e);
  }
  // Missing or misplaced padding is refused, and so is the minus sign from the URL alphabet. AR==
  // has spare bits that are not zero: a lenient decoder would drop them and read the same byte 1
  // as from AQ==, giving one picture two spellings.
  for (const char* picture : {"AQ", "AQ=", "AR==", "A===", "AQ==AQ==", "A=A=", "AQ\xC3\xA9=", "AQI-"}) {
    const std::string line = std::string(R"({"type":"Screenshot","app":"o","name":"x","picture":{"ok":")") + picture + "\"}}";
    EXPECT_FALSE(protocol::parse_event(line)) << picture;
  }
}

// A person types commands by hand: fields with a default may be left out.
TEST(ProtocolJson, FieldsWithDefaultsMayBeLeftOut) {
  EXPECT_EQ(protocol::parse_command(R"({"type":"Check"})"), Command(Command::Check{false}));
  EXPECT_EQ(protocol::parse_command(R"({"type":"Configure","options":{}})"), Command(Command::Configure{}));
  protocol::BackendOptions o;
  o.install_locations.root = "/apps";
  // White space around the message is accepted. Inside install_locations the missing per_app
  // becomes an empty map, so defaults apply at inner levels too.
  EXPECT_EQ(protocol::parse_command(R"( {"type":"Configure","options":{"install_locations":{"root":"/apps"}}} )"),
            Command(Command::Configure{o}));
}

// What the reader refuses, and that it says where.
TEST(ProtocolJson, RefusesMalformedMessages) {
  // An empty error part is found in whatever text comes back, so such a row checks only that the
  // message is refused.
  struct Refusal {
    const char* text;
    const char* error;  // a part of the error text
  };
  // Type names match with case, and a field the command doesn't know is an error, so a misspelt
  // option can't pass unnoticed. Inside lists and maps the error names the place, such as [0] or
  // the app's key. A NUL is refused even when it is written as an escape inside a string.
  std::vector<Refusal> commands = {
      {"", ""},
      {"[]", "expected a command object"},
      {R"({"app":"orvo"})", "missing field `type`"},
      {R"({"type":"install","app":"orvo"})", "unknown command \"install\""},
      {R"({"type":7})", "`type`: invalid type: integer `7`"},
      {R"({"type":"Install"})", "missing field `app`"},
      {R"({"type":"Install","app":"orvo","force":true})", "unknown field \"force\""},
      {R"({"type":"Install","app":"orvo","app":"benlo"})", "duplicate field `app`"},
      {R"({"type":"Install","app":null})", "`app`: invalid type: null, expected a string"},
      {R"({"type":"Install","app":"or\u0000vo"})", "NUL character"},
      {R"({"type":"Check","force":1})", "`force`: invalid type: integer `1`, expected a boolean"},
      {R"({"type":"Check"} {"type":"Check"})", ""},
      {"\xEF\xBB\xBF{\"type\":\"Detect\"}", "byte-order mark"},
      {R"({"type":"Configure"})", "missing field `options`"},
      {R"({"type":"Configure","options":{"preferred_kinds":["Zip"]}})", "[0]:"},
      {R"({"type":"Configure","options":{"versions":{"orvo":{"type":"Pinned"}}}})", "\"orvo\": missing field `tag`"},
      {R"({"type":"Configure","options":{"versions":{"orvo":"Stable"}}})", "expected a version track object"},
      {R"({"type":"Configure","options":{"install_locations":{"per_app":{"orvo":5}}}})", "\"orvo\": invalid type"},
      {R"({"type":"Configure","options":{"prereleases":true,"pre":1}})", "unknown field \"pre\""},
  };
  // The outer object is one level and the arrays add MAX_MESSAGE_DEPTH more, which is one past the
  // limit. The depth error has to come before the complaint about the unknown field x.
  const std::string deep = R"({"type":"Reserved","text":"x","x":)" + std::string(protocol::MAX_MESSAGE_DEPTH, '[') +
                           std::string(protocol::MAX_MESSAGE_DEPTH, ']') + "}";
  // Only the pointer is stored, so the string must stay alive and unchanged until the loop below
  // is done.
  commands.push_back({deep.c_str(), "recursion limit exceeded"});
  for (const auto& r : commands) {
    auto got = protocol::parse_command(r.text);
    ASSERT_FALSE(got) << r.text;
    EXPECT_NE(got.error().text().find(r.error), std::string::npos) << r.text << " gave: " << got.error();
  }
  // The date 9223372036854775808 is one above the largest signed 64-bit value. Unlike the command
  // fields with defaults, github_held_until must be present even when it is null. An outcome holds
  // either ok or error, and kind is allowed only beside error. The installed version is read
  // strictly, so 1.2 without a third number fails.
  const std::vector<Refusal> events = {
      {R"({"type":"Progress","app":"o","phase":{"type":"Downloading","done":-1,"total":2}})", "expected u64"},
      {R"({"type":"Progress","app":"o","phase":{"type":"Downloading","done":1.5,"total":2}})", "expected u64"},
      {R"({"type":"CheckFinished","checked_at":9223372036854775808,"github_held_until":null,"answers":"Feed"})", "expected i64"},
      {R"({"type":"CheckFinished","checked_at":1,"answers":"Feed"})", "missing field `github_held_until`"},
      {R"({"type":"CheckFinished","checked_at":1,"github_held_until":null})", "missing field `answers`"},
      {R"({"type":"CheckFinished","checked_at":1,"github_held_until":null,"answers":"Pages"})", "unknown answer kind \"Pages\""},
      {R"({"type":"Finished","app":"o","outcome":{}})", "exactly one"},
      {R"({"type":"Finished","app":"o","outcome":{"ok":"a","error":"b"}})", "exactly one"},
      {R"({"type":"Finished","app":"o","outcome":{"fine":"a"}})", "missing field `ok`"},
      {R"({"type":"Finished","app":"o","outcome":{"error":"b","kind":"Stopped"}})", "unknown error kind \"Stopped\""},
      {R"({"type":"Finished","app":"o","outcome":{"ok":"a","kind":"Paused"}})", "unknown field \"kind\""},
      {R"({"type":"Latest","app":"o","latest":{"type":"NoRelease"},"source":"Mirror"})", "unknown answer source \"Mirror\""},
      {R"({"type":"Installed","app":"o","installed":{"location":"x","package_id":null,"scope":null,"version":"1.2",)"
       R"("updated_elsewhere":false,"origin":"Launcher"}})",
       "invalid semantic version \"1.2\""},
      {R"({"type":"Latest","app":"o","latest":{"type":"Found","release":{"tag":"v1"}},"source":"Feed"})", "missing field"},
  };
  for (const auto& r : events) {
    auto got = protocol::parse_event(r.text);
    ASSERT_FALSE(got) << r.text;
    // Looks for the part anywhere in the text, so the words around it may change without breaking
    // the test.
    EXPECT_NE(got.error().text().find(r.error), std::string::npos) << r.text << " gave: " << got.error();
  }
}
