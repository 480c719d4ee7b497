/*
 * Holds the fixed table of the suite's apps and derives names, asset stems and addresses from a
 * row. Lookups hand out pointers and spans into that constant table, so they stay valid for the
 * whole run and nobody frees them. Addresses are put together on each call, from an explicit value
 * in the row where there is one and otherwise from the app's id.
 */
#include "zelvanor_launcher_core/catalog.hpp"

namespace zelvanor_launcher_core::catalog {
namespace {

constexpr std::string_view REPO = "quenz/zelvanor";
constexpr std::string_view SUITE = "Zelvanor";

// The values are positional and must follow the field order of TovikApp. Every row shares REPO, so
// one repository rename in the feed moves all apps.
constexpr TovikApp row(std::string_view id, std::string_view name, std::string_view category, Rgb color, Ink ink) {
  return TovikApp{DEFAULT_PUBLISHER, std::nullopt, std::nullopt, std::nullopt, id, name, category, REPO, {}, {},
                  SUITE, color, false, ink};
}

// The inks keep the brand colour's hue and saturation; only the lightness moves, as little as the
// contrast needs.
constexpr std::array<TovikApp, 4> APPS = {
    row("orvo", "Orvo", "Documents", {0x33, 0x43, 0x9B}, {{0x33, 0x43, 0x9B}, {0x73, 0x81, 0xD1}}),
    row("benlo", "Benlo", "Spreadsheets", {0x1F, 0x7A, 0x6B}, {{0x1B, 0x6C, 0x5F}, {0x26, 0x96, 0x84}}),
    row("castren", "Castren", "Presentations", {0xB4, 0x50, 0x2E}, {{0x9E, 0x46, 0x28}, {0xCF, 0x67, 0x43}}),
    row("wefta", "Wefta", "PDF", {0x6B, 0x4E, 0x9E}, {{0x6B, 0x4E, 0x9E}, {0x92, 0x79, 0xBD}}),
};

}  // namespace

std::span<const TovikApp> TovikApp::all() { return APPS; }

// Exact, case-sensitive match; null for an unknown id.
const TovikApp* TovikApp::by_id(std::string_view id) {
  for (const TovikApp& app : APPS) {
    if (app.id == id) return &app;
  }
  return nullptr;
}

std::vector<std::string_view> TovikApp::names() const {
  std::vector<std::string_view> out{name};
  out.insert(out.end(), extra_names.begin(), extra_names.end());
  return out;
}

// The id is the first stem, and parse_asset_name tries stems in this order.
std::vector<std::string_view> TovikApp::stems() const {
  std::vector<std::string_view> out{id};
  out.insert(out.end(), extra_stems.begin(), extra_stems.end());
  return out;
}

std::string TovikApp::repo_url(std::string_view github_origin) const {
  std::string out(github_origin);
  out += '/';
  out += repo;
  return out;
}

std::string TovikApp::releases_url(std::string_view github_origin) const {
  return repo_url(github_origin) + "/releases";
}

std::string TovikApp::website_url() const {
  if (website) return std::string(*website);
  std::string out(addresses::MAKER_WEBSITE);
  out += "/apps/";
  out += id;
  return out;
}

std::string TovikApp::effective_bundle_id() const {
  if (bundle_id) return std::string(*bundle_id);
  std::string out(addresses::BUNDLE_ID_PREFIX);
  out += '.';
  out += id;
  return out;
}

}  // namespace zelvanor_launcher_core::catalog
