#pragma once
// Release notes as release pages publish them: not general Markdown, only the line shapes that
// generated notes use (headings, "* "/"- " change lines ending in a pull-request link and an
// author, the closing "**Full Changelog**: " line). The text comes from outside: any bytes are
// read without failing, only the first MAX_NOTES_BYTES of it, and every step is a loop over
// the lines, never recursion.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvanor_launcher_ui::notes {

// The release readers keep at most this much of a release's notes; the renderer holds to it too.
inline constexpr std::size_t MAX_NOTES_BYTES = 65536;
// More change lines than this fold all but the first FOLD_KEEP of them into a closed section.
inline constexpr std::size_t FOLD_LIMIT = 7;
inline constexpr std::size_t FOLD_KEEP = 6;

inline constexpr std::string_view CHANGELOG_PREFIX = "**Full Changelog**: ";

// One parsed line; its texts borrow from the notes text.
struct NoteLine {
  enum class Kind : std::uint8_t { Heading, Bullet, Paragraph, Blank };
  Kind kind = Kind::Blank;
  std::string_view text;
  std::optional<std::string_view> link;  // Bullet only: "https://..." after its last " in "

  bool operator==(const NoteLine&) const = default;
};

struct Parsed {
  std::vector<NoteLine> lines;
  std::vector<std::string_view> changelog_links;  // safe links of "**Full Changelog**: " lines, in order
};

// Whether nothing but white space was published.
bool is_empty(std::string_view notes);

// Splits at line feeds (a carriage return before one is dropped) and classifies each trimmed line.
Parsed parse(std::string_view notes);

// How the lines are shown: `in_place` lines first; when `more_changes` is not 0, the rest
// (from the seventh change line to the end, whatever their kind) sit in a closed section
// headed "Show {n} more changes" with n = `more_changes`.
struct Fold {
  std::size_t in_place = 0;
  std::size_t more_changes = 0;
};
Fold fold(std::span<const NoteLine> lines);

// A change line's text as drawn: everything from its last " by @" removed.
std::string_view bullet_text(std::string_view text);
// The label of a change line's link: "#" and the link's text after its last "/".
std::string link_label(std::string_view link);

}  // namespace zelvanor_launcher_ui::notes
