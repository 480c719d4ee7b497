// The release-notes parser and fold on arbitrary bytes: no crash, every parsed text lies inside
// the input, and the fold never shows more lines than it is given.
#include <algorithm>
#include <string>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "zelvanor_launcher_ui/notes_parse.hpp"

namespace notes = zelvanor_launcher_ui::notes;

namespace {

// Compares addresses, not characters: an equal text stored elsewhere fails. An empty part passes
// wherever it points, since an empty view may have no data at all.
bool inside(std::string_view part, std::string_view all) {
  return part.empty() || (part.data() >= all.data() && part.data() + part.size() <= all.data() + all.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all = zl_fuzz::text(data, size);
  const notes::Parsed p = notes::parse(all);
  // Longer notes are cut at this limit, so positions and line feeds are judged against the cut
  // text, not the whole input.
  const std::string_view read = all.substr(0, std::min(all.size(), notes::MAX_NOTES_BYTES));
  const std::size_t line_feeds = static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  // Each line ends up in exactly one of the two lists. "a\nb\n" has two line feeds and so three
  // entries, the last for the empty rest; empty input gives one.
  ZL_FUZZ_CHECK(p.lines.size() + p.changelog_links.size() == line_feeds + 1);

  std::size_t bullets = 0;
  for (const notes::NoteLine& line : p.lines) {
    ZL_FUZZ_CHECK(inside(line.text, read));
    ZL_FUZZ_CHECK(line.kind != notes::NoteLine::Kind::Blank || line.text.empty());
    if (line.link) {
      ZL_FUZZ_CHECK(line.kind == notes::NoteLine::Kind::Bullet && inside(*line.link, read));
      ZL_FUZZ_CHECK(line.link->starts_with("https://") && line.link->find(' ') == std::string_view::npos);
    }
    if (line.kind == notes::NoteLine::Kind::Bullet) {
      ++bullets;
      ZL_FUZZ_CHECK(inside(notes::bullet_text(line.text), line.text));
    }
  }
  for (std::string_view link : p.changelog_links) {
    ZL_FUZZ_CHECK(inside(link, read) && zelvanor_launcher_core::links::safe_web_link(link));
  }

  const notes::Fold f = notes::fold(p.lines);
  ZL_FUZZ_CHECK(f.in_place <= p.lines.size());
  // Nothing folded means that every line stays in place and the bullets are within the limit.
  if (f.more_changes == 0) {
    ZL_FUZZ_CHECK(f.in_place == p.lines.size() && bullets <= notes::FOLD_LIMIT);
  } else {
    std::size_t folded = 0;
    for (std::size_t i = f.in_place; i < p.lines.size(); ++i) {
      folded += p.lines[i].kind == notes::NoteLine::Kind::Bullet;
    }
    // The bullets from the cut onward must match the reported number, and those before it the
    // number kept. As more_changes is not 0 here, this also proves that in_place is a valid index
    // for the next check.
    ZL_FUZZ_CHECK(bullets > notes::FOLD_LIMIT && folded == f.more_changes && bullets - folded == notes::FOLD_KEEP);
    ZL_FUZZ_CHECK(p.lines[f.in_place].kind == notes::NoteLine::Kind::Bullet);
  }
  return 0;
}
