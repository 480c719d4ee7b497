#pragma once
// Base addresses of the outside world, in one place. Every reader and link rule builds on these.
#include <string_view>

namespace zelvanor_launcher_core::addresses {

// GitHub's website; repository pages, release pages and downloads lie under it.
inline constexpr std::string_view GITHUB_WEB_ORIGIN = "https://github.com";

// The maker's website; an app's page is "/apps/{id}" under it.
inline constexpr std::string_view MAKER_WEBSITE = "https://zelvanor.org";

// Where app screenshots are published: "{base}/v1/{app id}/{picture}.jpg".
inline constexpr std::string_view SCREENSHOT_ASSETS = "https://zelvanor.org/screenshots";

// Reverse-domain prefix of the publishing account; an app's application id is "{prefix}.{id}".
inline constexpr std::string_view BUNDLE_ID_PREFIX = "io.github.quenz";

}  // namespace zelvanor_launcher_core::addresses
