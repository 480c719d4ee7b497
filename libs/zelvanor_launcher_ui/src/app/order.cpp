// Which rows the list shows and in which order.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>

#include "app/engine.hpp"
#include "app_internal.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

using model::AppEntry;
using model::AppStatus;
using settings::Filter;
using settings::SortKey;
using zelvanor_launcher_core::protocol::LatestRelease;
namespace version = zelvanor_launcher_core::version;

// Turns the entries into the list of app ids to show: visible_ids drops rows by filter, community
// setting and search text, sorts the rest by the chosen key, and in the grid moves installed apps
// to the front. The small helpers supply the values to compare, and give null or an empty optional
// when an entry has no version or date. fold_case brings search text and names into the same
// lower-case form, so a plain substring search ignores case. Nothing is cached here: each call
// works from the entries, settings and search text as they stand.
int status_rank(AppStatus s) {
  switch (s) {
    case AppStatus::UpdateAvailable: return 0;
    case AppStatus::Installed: return 1;
    case AppStatus::UpToDate: return 2;
    case AppStatus::Available: return 3;
    case AppStatus::Checking: return 4;
    case AppStatus::NotAvailableHere: return 5;
    case AppStatus::ComingSoon: return 6;
  }
  return 6;
}

// The pointer leads into the entry itself, so it is good only while that entry stays in place.
// Null means not installed, or installed with no known version.
const version::Version* installed_version(const AppEntry& e) {
  return e.installed && e.installed->version ? &*e.installed->version : nullptr;
}

// Null when there is no answer yet and also when the answer is of another kind, such as Failed.
// The version and date helpers below build on this.
const zelvanor_launcher_core::release::Release* found(const AppEntry& e) {
  if (!e.latest) return nullptr;
  const auto* f = e.latest->get_if<LatestRelease::Found>();
  return f != nullptr ? &f->release : nullptr;
}

const version::Version* latest_version(const AppEntry& e) {
  const auto* r = found(e);
  return r != nullptr && r->version ? &*r->version : nullptr;
}

std::optional<std::int64_t> released_at(const AppEntry& e) {
  const auto* r = found(e);
  return r != nullptr ? r->published_at : std::nullopt;
}

// Entries without a value come after those with one, in both directions.
template <class T, class Cmp>
std::weak_ordering by_present(const T* a, const T* b, bool descending, Cmp cmp) {
  if (a == nullptr || b == nullptr) {
    if (a == nullptr && b == nullptr) return std::weak_ordering::equivalent;
    return a == nullptr ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  const std::weak_ordering o = cmp(*a, *b);
  // The direction is applied only here, past the null cases, which keeps rows without a value
  // last: ascending gives 1.0, 2.0, none and descending gives 2.0, 1.0, none.
  return descending ? 0 <=> o : o;
}

// The first byte carries the length mark and the top bits, each later byte six more bits. For é
// (0xE9) that is 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// One code point in, one out, without a locale. Code points outside the ranges below come back
// unchanged.
char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  // 0xD7 is the multiplication sign: it sits among the capitals but has no small form.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 'i';  // İ (its full form adds a combining dot, which a search can do without)
    if (c == 0x178) return 0xFF;
    // In these two stretches the capital is the odd number, in the rest of the block the even one:
    // 0x139 gives 0x13A, while 0x100 gives 0x101.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Small letters without a capital next to them. Without this line the even 0x138 would become
    // 0x139, which is a capital.
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (odd_upper) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  // The small form of 0x4C0 lies at the far end of the run, so the pairing by odd and even starts
  // only at 0x4C1.
  if (c == 0x4C0) return 0x4CF;
  if (c >= 0x4C1 && c <= 0x4CE) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x1E00 && c <= 0x1EFF && c != 0x1E9E) return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x1E9E) return 0xDF;
  return c;
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte, or 0xF8 and above, gives 0 and counts as invalid.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A character cut off by the end of the text is invalid too, and this test keeps the loop
    // below from reading past the end.
    bool valid = len != 0 && i + len <= text.size();
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!valid) {
      out += text[i];  // not UTF-8: kept byte for byte
      // Only one byte is skipped, so good characters right after a bad byte are still lowered.
      ++i;
      continue;
    }
    append_utf8(out, lower(c));
    i += len;
  }
  return out;
}

// Worked out on each call and not stored, so a change of capabilities or platform shows at once.
AppStatus UiState::status_of(const AppEntry& entry) const {
  return entry.status(capabilities.can_install, platform);
}

// A hidden app matches the Hidden filter and no other. That also keeps it out of update_count and
// the update notices, which ask for Filter::Updates.
bool UiState::in_filter(const AppEntry& entry, Filter filter) const {
  const bool hidden = settings.hidden.contains(entry.app->id);
  if (filter == Filter::Hidden) return hidden;
  if (hidden) return false;
  const AppStatus status = status_of(entry);
  switch (filter) {
    case Filter::All: return true;
    case Filter::Installed: return model::counts_as_installed(status);
    case Filter::Updates: return status == AppStatus::UpdateAvailable;
    case Filter::NotInstalled: return !model::counts_as_installed(status);
    case Filter::Hidden: return hidden;
  }
  return true;
}

std::vector<std::string> UiState::visible_ids() const {
  // Trimmed first, so a search of spaces alone counts as no search.
  const std::string needle = fold_case(base::utf8::trim(search));
  struct Row {
    const AppEntry* entry;
    // The index in entries, used as the Suite order and as the tie-breaker for the other keys.
    std::size_t position;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AppEntry& e = entries[i];
    if (!in_filter(e, settings.filter)) continue;
    if (settings.hide_community_apps && e.app->community) continue;
    if (!needle.empty() && fold_case(e.app->name).find(needle) == std::string::npos &&
        fold_case(e.app->category).find(needle) == std::string::npos) {
      continue;
    }
    rows.push_back({&e, i});
  }

  const bool grid = settings.view == settings::ViewMode::Grid;
  SortKey key = settings.sort;
  bool descending = settings.sort_descending;
  // The grid has three orders. Released and Frequent always run descending, Name keeps the stored
  // direction, and a stored key such as Status falls back to Name ascending. Only the local copies
  // change, so the other view finds its stored order intact.
  if (grid) {
    if (key == SortKey::Released || key == SortKey::Frequent) {
      descending = true;
    } else if (key != SortKey::Name) {
      key = SortKey::Name;
      descending = false;
    }
  }

  auto launches = [&](const AppEntry& e) -> std::uint32_t {
    const auto it = settings.launches.find(e.app->id);
    return it == settings.launches.end() ? 0 : it->second;
  };
  auto primary = [&](const Row& a, const Row& b) -> std::weak_ordering {
    auto directed = [&](std::weak_ordering o) { return descending ? 0 <=> o : o; };
    switch (key) {
      case SortKey::Suite: return directed(a.position <=> b.position);
      case SortKey::Name: return directed(std::string_view(a.entry->app->name) <=> std::string_view(b.entry->app->name));
      case SortKey::Status:
        return directed(status_rank(status_of(*a.entry)) <=> status_rank(status_of(*b.entry)));
      case SortKey::Installed:
        return by_present(installed_version(*a.entry), installed_version(*b.entry), descending,
                          [](const version::Version& x, const version::Version& y) { return version::compare(x, y); });
      case SortKey::Latest:
        return by_present(latest_version(*a.entry), latest_version(*b.entry), descending,
                          [](const version::Version& x, const version::Version& y) { return version::compare(x, y); });
      case SortKey::Released: {
        // Kept in locals because by_present takes pointers, which must stay valid through the
        // call.
        const auto ta = released_at(*a.entry);
        const auto tb = released_at(*b.entry);
        return by_present(ta ? &*ta : nullptr, tb ? &*tb : nullptr, descending,
                          [](std::int64_t x, std::int64_t y) { return x <=> y; });
      }
      case SortKey::Frequent: return directed(launches(*a.entry) <=> launches(*b.entry));
    }
    return std::weak_ordering::equivalent;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    const std::weak_ordering o = primary(a, b);
    if (o != 0) return o < 0;
    // Ties keep the suite order, even when the key itself runs descending.
    return a.position < b.position;
  });
  if (grid) {
    // Runs after the sort and must be stable, so both groups keep their sorted order: A, B, C, D
    // with B and D installed becomes B, D, A, C.
    std::stable_partition(rows.begin(), rows.end(),
                          [&](const Row& r) { return model::counts_as_installed(status_of(*r.entry)); });
  }

  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const Row& r : rows) ids.emplace_back(r.entry->app->id);
  return ids;
}

}  // namespace zelvanor_launcher_ui::app
