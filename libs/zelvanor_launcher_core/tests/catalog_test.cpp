/*
 * Pins the built-in app table row by row, together with the stems, names and addresses derived
 * from a row. A copied row is then changed to show that explicit values replace the derived ones.
 */
#include "zelvanor_launcher_core/catalog.hpp"

#include <gtest/gtest.h>

namespace catalog = zelvanor_launcher_core::catalog;
using catalog::TovikApp;

TEST(Catalog, RowsAndDerivedAddresses) {
  const auto apps = TovikApp::all();
  ASSERT_EQ(apps.size(), 4u);
  const char* const ids[] = {"orvo", "benlo", "castren", "wefta"};
  for (std::size_t i = 0; i < apps.size(); ++i) {
    EXPECT_EQ(apps[i].id, ids[i]);
    // Compares pointers: the lookup must return the table's own row.
    EXPECT_EQ(TovikApp::by_id(ids[i]), &apps[i]);
    EXPECT_EQ(apps[i].releases_url(), "https://github.com/quenz/zelvanor/releases");
    EXPECT_EQ(apps[i].publisher_name(), "Zelvanor");
    EXPECT_FALSE(apps[i].mac_package);
    EXPECT_FALSE(apps[i].community);
  }
  // Ids match by exact letter case, and an empty id finds nothing.
  EXPECT_EQ(TovikApp::by_id("Orvo"), nullptr);
  EXPECT_EQ(TovikApp::by_id(""), nullptr);

  const TovikApp& wefta = apps[3];
  EXPECT_EQ(wefta.name, "Wefta");
  EXPECT_EQ(wefta.category, "PDF");
  EXPECT_EQ(wefta.color, (catalog::Rgb{0x6B, 0x4E, 0x9E}));
  EXPECT_EQ(apps[0].stems(), std::vector<std::string_view>{"orvo"});
  EXPECT_EQ(apps[0].names(), std::vector<std::string_view>{"Orvo"});
  EXPECT_EQ(wefta.repo_url("https://git.example"), "https://git.example/quenz/zelvanor");
  EXPECT_EQ(wefta.website_url(), "https://zelvanor.org/apps/wefta");
  EXPECT_EQ(wefta.effective_bundle_id(), "io.github.quenz.wefta");

  // Works on a copy, leaving the shared table as it is for other tests.
  TovikApp own = wefta;
  own.website = "https://wefta.example";
  own.bundle_id = "org.example.Wefta";
  const std::string_view more[] = {"wefta-pdf"};
  own.extra_stems = more;
  EXPECT_EQ(own.website_url(), "https://wefta.example");
  EXPECT_EQ(own.effective_bundle_id(), "org.example.Wefta");
  // Extra stems follow the app's own id.
  EXPECT_EQ(own.stems(), (std::vector<std::string_view>{"wefta", "wefta-pdf"}));
}
