/*
 * Checks the values the launcher core passes around: the remembered answer about the latest
 * release, backend options, install folders, and the Command and Event variants. An answer enters
 * through take_latest, which decides whether it displaces the stored one, and known_latest turns
 * the stored one into the KnownLatest form. The tests share no state, but the first is a sequence
 * in which each step relies on what the previous calls left in one optional.
 */
#include "zelvanor_launcher_core/protocol.hpp"

#include <gtest/gtest.h>

namespace protocol = zelvanor_launcher_core::protocol;
namespace status = zelvanor_launcher_core::status;
namespace version = zelvanor_launcher_core::version;
using status::KnownLatest;

TEST(Protocol, LatestAnswersAndKnownLatest) {
  using protocol::LatestRelease;
  zelvanor_launcher_core::release::Release r;
  r.tag = "v1.2.0";
  r.version = version::parse(r.tag);

  // Empty means no answer has arrived yet, which known_latest reports as Unknown rather than
  // Failed.
  std::optional<LatestRelease> known;
  EXPECT_TRUE(protocol::known_latest(known, true).is<KnownLatest::Unknown>());
  protocol::take_latest(known, LatestRelease::Failed{"offline"});
  EXPECT_TRUE(protocol::known_latest(known, true).is<KnownLatest::Failed>());
  protocol::take_latest(known, LatestRelease::Found{r});
  // A failure is stored only while there is no better answer: it filled the empty optional above,
  // but here it must not displace Found.
  protocol::take_latest(known, LatestRelease::Failed{"offline"});  // keeps the release
  ASSERT_TRUE(known->is<LatestRelease::Found>());
  // Kept in a named local because get_if hands back a pointer into it.
  const auto k = protocol::known_latest(known, true);
  const auto* found = k.get_if<KnownLatest::Release>();
  ASSERT_NE(found, nullptr);
  // The release has no assets, so this true comes from the flag given to known_latest, not from a
  // search for a fitting package.
  EXPECT_TRUE(found->installable_here);
  ASSERT_NE(found->version, nullptr);
  EXPECT_EQ(found->version->text(), "1.2.0");
  // Unlike Failed, NoRelease is a real answer, so it displaces even a found release.
  protocol::take_latest(known, LatestRelease::NoRelease{});  // replaces it
  EXPECT_TRUE(protocol::known_latest(known, true).is<KnownLatest::NoRelease>());
}

TEST(Protocol, BackendOptionsEquality) {
  using protocol::VersionTrack;
  using zelvanor_launcher_core::platform::PackageKind;
  protocol::BackendOptions a;
  a.preferred_kinds = {PackageKind::Msi, PackageKind::PortableZip};
  a.install_locations.per_app.emplace("orvo", "D:\\Orvo");
  a.install_locations.per_app.emplace("benlo", "D:\\Benlo");
  a.versions.emplace("orvo", VersionTrack::Pinned{"v1.0.0"});
  protocol::BackendOptions b;
  b.preferred_kinds = {PackageKind::Msi, PackageKind::PortableZip};
  b.install_locations.per_app.emplace("benlo", "D:\\Benlo");  // other insertion order
  b.install_locations.per_app.emplace("orvo", "D:\\Orvo");
  b.versions.emplace("orvo", VersionTrack::Pinned{"v1.0.0"});
  EXPECT_EQ(a, b);

  // Restarting from b, already shown equal to a, leaves one difference per check. The first is
  // order alone: the same two kinds swapped make the options unequal.
  auto c = b;
  c.preferred_kinds = {PackageKind::PortableZip, PackageKind::Msi};
  EXPECT_NE(a, c);
  c = b;
  c.versions["orvo"] = VersionTrack::Pinned{"v1.0.1"};
  EXPECT_NE(a, c);
  c = b;
  c.launcher_version = VersionTrack::Nightly{};
  EXPECT_NE(a, c);
  c = b;
  c.install_locations.root = "";  // present but empty differs from absent
  EXPECT_NE(a, c);
}

TEST(Protocol, InstallFolderAndRevealLabel) {
  protocol::InstallLocations l;
  EXPECT_FALSE(l.folder("orvo"));
  l.root = "D:\\Apps";
  // The root comes back as it stands, with no app name appended; a per_app entry takes precedence
  // over it.
  EXPECT_EQ(l.folder("orvo"), "D:\\Apps");
  l.per_app.emplace("orvo", "E:\\Orvo");
  EXPECT_EQ(l.folder("orvo"), "E:\\Orvo");
  EXPECT_EQ(l.folder("Orvo"), "D:\\Apps");  // byte for byte

  using zelvanor_launcher_core::platform::Os;
  EXPECT_EQ(protocol::Capabilities::reveal_label_for(Os::Windows), "Show in Explorer");
  EXPECT_EQ(protocol::Capabilities::reveal_label_for(Os::MacOs), "Show in Finder");
  EXPECT_EQ(protocol::Capabilities::reveal_label_for(Os::Linux), "Show in Files");
  EXPECT_EQ(protocol::Capabilities::reveal_label_for(Os::FreeBsd), "Show in Files");
}

TEST(Protocol, MessagesAreOrderedVariants) {
  // The variant index is the message's place in the protocol.
  EXPECT_EQ(protocol::Command(protocol::Command::Configure{}).index(), 12u);
  // Index 12 of 13 makes Configure the last command, so inserting or moving a message shows up in
  // these numbers.
  EXPECT_EQ(std::variant_size_v<protocol::Command::Variant>, 13u);
  EXPECT_EQ(std::variant_size_v<protocol::Event::Variant>, 15u);
  EXPECT_EQ(protocol::Event(protocol::Event::CheckFinished{1, 2}).index(), 13u);

  protocol::Command cmd = protocol::Command::InstallReplacing{"orvo", "C:\\Orvo"};
  const auto copy = cmd;
  cmd.get_if<protocol::Command::InstallReplacing>()->path.clear();
  EXPECT_EQ(copy.get_if<protocol::Command::InstallReplacing>()->path, "C:\\Orvo");  // deep copy

  using base::fail;
  const protocol::Event versions = protocol::Event::Versions{"orvo", fail("offline")};
  const protocol::Event finished = protocol::Event::Finished{"orvo", fail("cancelled")};
  const protocol::Event shot = protocol::Event::Screenshot{"orvo", "main", std::vector<std::uint8_t>{1, 2}};
  EXPECT_EQ(versions, versions);
  // Same text on both sides, but one holds it as a success value and the other as a failure. The
  // outer parentheses keep the macro from splitting at the comma inside the braces.
  EXPECT_NE(finished, (protocol::Event::Finished{"orvo", std::string("cancelled")}));  // success vs failure
  EXPECT_EQ(shot.get_if<protocol::Event::Screenshot>()->picture.value().size(), 2u);
  EXPECT_TRUE(finished.is<protocol::Event::Finished>());
}
