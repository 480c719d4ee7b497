/*
 * Turns release notes into a flat list of typed lines and helps to show them shortened. parse caps
 * the text, splits it at newlines and lets classify sort each line, with changelog links set aside
 * from the lines. fold then finds where a long list is cut, while bullet_text and link_label
 * shorten a bullet and its link. Line texts and links are views into the caller's notes, so that
 * text has to outlive the result.
 */
#include <algorithm>

#include "zelvanor_launcher_core/links.hpp"
#include "base/utf8.hpp"
#include "zelvanor_launcher_ui/notes_parse.hpp"

namespace zelvanor_launcher_ui::notes {
namespace {

namespace utf8 = base::utf8;

// The first MAX_NOTES_BYTES, not ending inside a UTF-8 sequence.
std::string_view capped(std::string_view notes) {
  if (notes.size() <= MAX_NOTES_BYTES) return notes;
  std::size_t end = MAX_NOTES_BYTES;
  // A continuation byte at the cut means a character spans it, so the cut moves back to the lead
  // byte and drops that character whole; a UTF-8 sequence has at most three such bytes.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(notes[end]) & 0xC0) == 0x80; ++back) --end;
  return notes.substr(0, end);
}

// The line's kind; none for a changelog line with a safe link, which goes to `changelog_links`.
std::optional<NoteLine> classify(std::string_view raw, std::vector<std::string_view>& changelog_links) {
  const std::string_view line = utf8::trim(raw);
  if (line.empty()) return NoteLine{NoteLine::Kind::Blank, {}, std::nullopt};
  if (line.front() == '#') {
    // A line of hashes alone gives npos, which min turns into the line's size, so the heading's
    // text is empty.
    const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
    return NoteLine{NoteLine::Kind::Heading, utf8::trim(line.substr(hashes)), std::nullopt};
  }
  if (line.starts_with("* ") || line.starts_with("- ")) {
    const std::string_view rest = line.substr(2);
    constexpr std::string_view IN = " in ";
    constexpr std::string_view SCHEME = "https://";
    // The last match counts; if a space follows within the link, the words are prose and the
    // bullet keeps its whole text.
    const std::size_t at = rest.rfind(" in https://");
    if (at != std::string_view::npos) {
      const std::string_view link = rest.substr(at + IN.size());
      if (link.find(' ', SCHEME.size()) == std::string_view::npos) {
        return NoteLine{NoteLine::Kind::Bullet, rest.substr(0, at), link};
      }
    }
    return NoteLine{NoteLine::Kind::Bullet, rest, std::nullopt};
  }
  if (line.starts_with(CHANGELOG_PREFIX)) {
    const std::string_view link = utf8::trim(line.substr(CHANGELOG_PREFIX.size()));
    if (zelvanor_launcher_core::links::safe_web_link(link)) {
      changelog_links.push_back(link);
      return std::nullopt;
    }
  }
  return NoteLine{NoteLine::Kind::Paragraph, line, std::nullopt};
}

}  // namespace

bool is_empty(std::string_view notes) { return utf8::trim(capped(notes)).empty(); }

Parsed parse(std::string_view notes) {
  Parsed out;
  std::string_view text = capped(notes);
  while (true) {
    const std::size_t lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (auto line = classify(raw, out.changelog_links)) out.lines.push_back(*line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

Fold fold(std::span<const NoteLine> lines) {
  const std::size_t bullets = static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const NoteLine& l) { return l.kind == NoteLine::Kind::Bullet; }));
  if (bullets <= FOLD_LIMIT) return {lines.size(), 0};
  std::size_t seen = 0;
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    if (lines[i].kind == NoteLine::Kind::Bullet && ++seen == FOLD_LIMIT) break;
  }
  // Lines ahead of the FOLD_LIMIT-th bullet stay, and with them FOLD_LIMIT - 1 bullets; the hidden
  // count agrees only while FOLD_KEEP equals that number.
  return {i, bullets - FOLD_KEEP};
}

std::string_view bullet_text(std::string_view text) {
  const std::size_t by = text.rfind(" by @");
  return by == std::string_view::npos ? text : text.substr(0, by);
}

std::string link_label(std::string_view link) {
  const std::size_t slash = link.rfind('/');
  std::string out = "#";
  out += slash == std::string_view::npos ? link : link.substr(slash + 1);
  return out;
}

}  // namespace zelvanor_launcher_ui::notes
