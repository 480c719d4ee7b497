#pragma once
// The pictures the window draws: each suite app's picture (in colour, or a grey copy for apps that
// are not installed), the launcher's brand mark and wordmark, and the single-colour marks of
// outside services, all embedded and handed to the toolkit as image sources.
#include <optional>
#include <string_view>

#include "tovik_window/context.hpp"

namespace zelvanor_launcher_ui::icons {

// "bytes://app-icons/{id}.png" for the four suite apps; none for any other id (case counts).
std::optional<tovik_window::ImageSource> app(std::string_view id);
// "bytes://brand/mark.png": the launcher's square mark (the tray's), 128 by 128 pixels.
tovik_window::ImageSource brand_mark();
// The product wordmark, made for a 134.56204 by 14 point box and drawn into it unscaled in its
// aspect: white artwork (for the dark theme) when `white`, else dark artwork (for the light theme).
tovik_window::ImageSource wordmark(bool white);
// The white SVG mark of a service: "X", "YouTube", "Discord", "Website", "TikTok", "GitHub",
// "LinkedIn", "Instagram" (exactly these); none for any other name.
std::optional<tovik_window::ImageSource> social(std::string_view name);
// The app's picture: in colour, or its grey copy made once per context and kept in the context's
// temporary memory under ("grey-app-icon", id). None without an embedded picture.
std::optional<tovik_window::Image> app_image(tovik_window::Context& ctx, std::string_view id, bool colored);
// Every pixel's red, green and blue replaced by its luminance (0.299 R + 0.587 G + 0.114 B,
// rounded half away from zero); alpha unchanged.
tovik_window::ColorImage grey(tovik_window::ColorImage image);

}  // namespace zelvanor_launcher_ui::icons
