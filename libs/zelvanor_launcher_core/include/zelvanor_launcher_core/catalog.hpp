#pragma once
// The built-in catalog of the four suite apps. Static data and pure functions.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvanor_launcher_core/addresses.hpp"

namespace zelvanor_launcher_core::catalog {

// The publisher a Windows Installer registration must show when a row names none.
inline constexpr std::string_view DEFAULT_PUBLISHER = "Zelvanor";

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// Text colours of an app: the brand colour itself reads on neither both palettes' backgrounds, so
// each theme has its own shade of it (at least 5:1 against the theme's two backgrounds).
struct Ink {
  Rgb light;
  Rgb dark;
  const Rgb& in(bool dark_theme) const { return dark_theme ? dark : light; }
  bool operator==(const Ink&) const = default;
};

struct TovikApp {
  std::optional<std::string_view> publisher;
  std::optional<std::string_view> bundle_id;  // see `effective_bundle_id`
  std::optional<std::string_view> website;    // see `website_url`
  std::optional<std::string_view> mac_package;  // none: no disk-image install is offered
  std::string_view id;  // lower case; the key in every message, record and file name
  std::string_view name;
  std::string_view category;
  std::string_view repo;  // "owner/name"
  std::span<const std::string_view> extra_stems;
  std::span<const std::string_view> extra_names;
  std::string_view suite;
  Rgb color;  // the brand colour, for pictures and fills
  bool community = false;  // a community app rather than a first-party one
  Ink ink;  // for text in the app's colour

  // The four rows in catalog order, which is also the order of the app list.
  static std::span<const TovikApp> all();
  // The row whose id equals the text byte for byte.
  static const TovikApp* by_id(std::string_view id);

  std::string_view publisher_name() const { return publisher.value_or(DEFAULT_PUBLISHER); }
  // `name`, then `extra_names`.
  std::vector<std::string_view> names() const;
  // `id`, then `extra_stems`: the stems that release file names start with.
  std::vector<std::string_view> stems() const;
  // "{github}/{repo}" and "{github}/{repo}/releases".
  std::string repo_url(std::string_view github_origin = addresses::GITHUB_WEB_ORIGIN) const;
  std::string releases_url(std::string_view github_origin = addresses::GITHUB_WEB_ORIGIN) const;
  // `website`, else the maker's page for the app.
  std::string website_url() const;
  // `bundle_id`, else the publishing account's prefix followed by "." and the id.
  std::string effective_bundle_id() const;
};

}  // namespace zelvanor_launcher_core::catalog
