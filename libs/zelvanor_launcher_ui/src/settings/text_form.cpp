// The stored text of the record: written through the notation's value tree in the exact field
// order, read from a whole tree so that a text is taken entirely or not at all.
#include <array>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tovik_notation/notation.hpp"
#include "base/log.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace zelvanor_launcher_ui::settings {

namespace log = base::log;
namespace platform = zelvanor_launcher_core::platform;
using tovik_notation::Value;
using base::fail;
using base::Status;
using Kind = Value::Kind;
constexpr std::string_view LOG_TARGET = "zelvanor_launcher_ui::settings";

namespace {

// The words for an enum's values, indexed by the value itself. Writing goes through `of` and
// reading through Reader::variant, so one table serves both ways. The words must stand in the
// order of the enumerators, which have to count up from 0; a word moved or renamed here changes
// what already stored texts mean or makes them unreadable.
template <class E, std::size_t N>
struct Names {
  std::array<std::string_view, N> names;
  // The value must be below N, as the index is not checked; a new enumerator needs its word in the
  // table first.
  std::string_view of(E v) const { return names[static_cast<std::size_t>(v)]; }
};

constexpr Names<ViewMode, 2> VIEW_MODES{{"Grid", "Table"}};
constexpr Names<Filter, 5> FILTERS{{"All", "Installed", "Updates", "NotInstalled", "Hidden"}};
constexpr Names<SortKey, 7> SORT_KEYS{{"Suite", "Name", "Status", "Installed", "Latest", "Released", "Frequent"}};
constexpr Names<ThemeChoice, 3> THEMES{{"System", "Dark", "Light"}};
constexpr Names<CheckEvery, 4> CHECK_EVERY{{"Hour", "FourHours", "Day", "Never"}};

// ---- writing ----

Value text(std::string_view s) { return Value::of_string(std::string(s)); }
Value word(std::string_view s) { return Value::identifier(std::string(s)); }

// Stable is what remains once the other two are ruled out, so a further kind of track would be
// written as `Stable` until it gets its own branch here and in Reader::track.
Value track_value(const VersionTrack& track) {
  if (track.is<VersionTrack::Nightly>()) return word("Nightly");
  if (const auto* pinned = track.get_if<VersionTrack::Pinned>()) return Value::tuple("Pinned", {text(pinned->tag)});
  return word("Stable");
}

// `value_of` turns each mapped value into a tree node; passing `text`, `track_value` or the
// integer lambda is what lets one function write all the maps.
template <class V, class F>
Value map_value(const KeyedBy<V>& map, F&& value_of) {
  std::vector<tovik_notation::Entry> entries;
  for (const auto& [key, v] : map) entries.push_back({text(key), value_of(v)});
  return Value::map(std::move(entries));
}

Value set_value(const TextSet& set) {
  std::vector<Value> items;
  for (const auto& s : set) items.push_back(text(s));
  return Value::list(std::move(items));
}

// Builds the whole record as one value. The field names have to match those compared in
// Reader::settings and Reader::locations, because a name that the reader does not know is skipped
// without an error and its setting would fall back to the default. The structs carry no name,
// which the reader accepts unless the text itself asks for names.
Value tree(const Settings& s) {
  const auto& loc = s.install_locations;
  std::vector<Value> kinds;
  for (const PackageKind k : s.preferred_kinds) kinds.push_back(word(platform::name(k)));
  // Widening to 64 signed bits loses nothing for either use: the launch counts are 32-bit unsigned
  // and the last check is already a signed 64-bit number.
  const auto integer = [](auto n) { return Value::of_integer(tovik_notation::Integer::from(static_cast<std::int64_t>(n))); };
  return Value::record(
      std::nullopt,
      {
          {"install_locations",
           Value::record(std::nullopt, {{"root", loc.root ? Value::some(text(*loc.root)) : Value::none()},
                                        {"per_app", map_value(loc.per_app, text)}})},
          {"view", word(VIEW_MODES.of(s.view))},
          {"filter", word(FILTERS.of(s.filter))},
          {"sort", word(SORT_KEYS.of(s.sort))},
          {"sort_descending", Value::of_bool(s.sort_descending)},
          {"theme", word(THEMES.of(s.theme))},
          {"language", text(s.language)},
          {"close_to_tray", Value::of_bool(s.close_to_tray)},
          {"show_on_current_desktop", Value::of_bool(s.show_on_current_desktop)},
          {"check_every", word(CHECK_EVERY.of(s.check_every))},
          {"auto_update", Value::of_bool(s.auto_update)},
          {"notify", Value::of_bool(s.notify)},
          {"prereleases", Value::of_bool(s.prereleases)},
          {"versions", map_value(s.versions, track_value)},
          {"launcher_version", track_value(s.launcher_version)},
          {"preferred_kinds", Value::list(std::move(kinds))},
          {"dismissed_notices", set_value(s.dismissed_notices)},
          {"notified", map_value(s.notified, text)},
          {"last_check", s.last_check ? Value::some(integer(*s.last_check)) : Value::none()},
          {"hide_community_apps", Value::of_bool(s.hide_community_apps)},
          {"hidden", set_value(s.hidden)},
          {"tray_hint_shown", Value::of_bool(s.tray_hint_shown)},
          {"launches", map_value(s.launches, integer)},
      });
}

// ---- reading ----

class Reader {
 public:
  // Only a reference is kept, so the document that owns the extensions must live as long as the
  // reader.
  explicit Reader(const tovik_notation::Extensions& ext) : ext_(ext) {}

  // Starts from a default Settings and overwrites the fields found in the text, so a field that is
  // absent keeps its default. A known field with a wrong value fails the whole read, and the
  // partly filled record is dropped with it.
  Result<Settings> settings(const Value& v) {
    Settings s;
    ZL_CHECK(fields(v, "Settings", "", [&](std::string_view name, const Value& f) -> Result<bool> {
      // The field's name doubles as its path in error messages, and the map readers extend it with
      // the key.
      const std::string at(name);
      // Each ZL_CHECK is the body of an unbraced `if` with an `else` after it, so the macro has to
      // expand to a single statement for this chain to hold together.
      if (name == "install_locations") ZL_CHECK(locations(f, s.install_locations));
      else if (name == "view") ZL_CHECK(put(s.view, variant(f, VIEW_MODES, at)));
      else if (name == "filter") ZL_CHECK(put(s.filter, variant(f, FILTERS, at)));
      else if (name == "sort") ZL_CHECK(put(s.sort, sort_key(f)));
      else if (name == "sort_descending") ZL_CHECK(put(s.sort_descending, boolean(f, at)));
      else if (name == "theme") ZL_CHECK(put(s.theme, variant(f, THEMES, at)));
      else if (name == "language") ZL_CHECK(put(s.language, string(f, at)));
      else if (name == "close_to_tray") ZL_CHECK(put(s.close_to_tray, boolean(f, at)));
      else if (name == "show_on_current_desktop") ZL_CHECK(put(s.show_on_current_desktop, boolean(f, at)));
      else if (name == "check_every") ZL_CHECK(put(s.check_every, variant(f, CHECK_EVERY, at)));
      else if (name == "auto_update") ZL_CHECK(put(s.auto_update, boolean(f, at)));
      else if (name == "notify") ZL_CHECK(put(s.notify, boolean(f, at)));
      else if (name == "prereleases") ZL_CHECK(put(s.prereleases, boolean(f, at)));
      else if (name == "versions") ZL_CHECK(put(s.versions, map(f, at, [&](const Value& e, const std::string& where) { return track(e, where); })));
      else if (name == "launcher_version") ZL_CHECK(put(s.launcher_version, track(f, at)));
      else if (name == "preferred_kinds") ZL_CHECK(put(s.preferred_kinds, kinds(f)));
      else if (name == "dismissed_notices") ZL_CHECK(put(s.dismissed_notices, set(f, at)));
      else if (name == "notified") ZL_CHECK(put(s.notified, map(f, at, [&](const Value& e, const std::string& where) { return string(e, where); })));
      else if (name == "last_check") ZL_CHECK(put(s.last_check, last_check(f)));
      else if (name == "hide_community_apps") ZL_CHECK(put(s.hide_community_apps, boolean(f, at)));
      else if (name == "hidden") ZL_CHECK(put(s.hidden, set(f, at)));
      else if (name == "tray_hint_shown") ZL_CHECK(put(s.tray_hint_shown, boolean(f, at)));
      else if (name == "launches") ZL_CHECK(put(s.launches, map(f, at, [&](const Value& e, const std::string& where) { return count(e, where); })));
      else return false;
      return true;
    }));
    return s;
  }

 private:
  // Stores a value that was read and reduces its result to a status, so fields of different types
  // fit the same chain; on an error the target is left as it was.
  template <class T>
  static Status put(T& target, Result<T> read) {
    ZL_TRY(target, std::move(read));
    return {};
  }

  // Returns the bare error, which converts to a Result of whatever type the calling reader yields.
  static tl::unexpected<base::Error> wrong(std::string_view at, std::string_view expected,
                                                             const Value& found) {
    return fail(fmt::format("`{}`: expected {}, found {}", at, expected, tovik_notation::describe(found)));
  }

  // The fields of a struct of type `type` at field path `at` (empty for the record itself), its
  // name optional unless the text asks for names: each handed to `read` (which answers whether it
  // knew the name), repeats refused.
  template <class F>
  Status fields(const Value& v, std::string_view type, std::string_view at, F&& read) {
    const std::string what = at.empty() ? std::string("the settings") : fmt::format("`{}`", at);
    // `()` and a tuple without items count as a struct with no fields, so such a text reads as all
    // defaults.
    const bool empty = v.kind == Kind::Unit || (v.kind == Kind::Tuple && v.items.empty());
    if (!empty && v.kind != Kind::Struct) {
      return fail(fmt::format("{}: expected a struct `{}`, found {}", what, type, tovik_notation::describe(v)));
    }
    // A name that is present must match in every case; one that is missing is an error only when
    // the text switched on explicit struct names.
    if (v.name ? *v.name != type : ext_.explicit_struct_names) {
      return fail(fmt::format("{}: expected the struct name `{}`, found {}", what, type,
                              v.name ? fmt::format("`{}`", *v.name) : std::string("none")));
    }
    // Holds views of the names in the tree, which outlives this loop. Repeats are refused for
    // unknown names as well, since the check comes before `read` sees the name.
    std::set<std::string_view> seen;
    for (const auto& [name, value] : v.fields) {
      if (!seen.insert(name).second) return fail(fmt::format("{}: duplicate field `{}`", what, name));
      ZL_CHECK(read(name, value));  // unknown fields were read whole by the notation, then skipped
    }
    return {};
  }

  Status locations(const Value& v, InstallLocations& out) {
    return fields(v, "InstallLocations", "install_locations", [&](std::string_view name, const Value& f) -> Result<bool> {
      if (name == "root") {
        // Two results are at play: an error ends the read, while a null pointer is a valid `None`
        // and clears the root.
        ZL_TRY(const Value* inner, optional(f, "install_locations.root"));
        if (inner) {
          ZL_TRY(out.root, string(*inner, "install_locations.root"));
        } else {
          out.root.reset();
        }
      } else if (name == "per_app") {
        ZL_TRY(out.per_app, map(f, "install_locations.per_app",
                                [&](const Value& e, const std::string& where) { return string(e, where); }));
      } else {
        return false;
      }
      return true;
    });
  }

  // The value inside an optional, or null for None; with implicit_some a bare value is Some.
  Result<const Value*> optional(const Value& v, std::string_view at) {
    // The pointer leads into the tree being read, so it must not be kept beyond the document. With
    // implicit_some, `root: "x"` reads the same as `root: Some("x")`.
    if (v.kind == Kind::Option) return v.inner();
    if (ext_.implicit_some) return &v;
    return wrong(at, "`None` or `Some(...)`", v);
  }

  static Result<bool> boolean(const Value& v, std::string_view at) {
    if (v.kind != Kind::Bool) return wrong(at, "a bool", v);
    return v.boolean;
  }

  static Result<std::string> string(const Value& v, std::string_view at) {
    if (v.kind != Kind::String) return wrong(at, "a text", v);
    return v.text;
  }

  // Finds the word in the table and casts its position back to the enum, the reverse of Names::of.
  // For `Table` in VIEW_MODES the match is at index 1, which becomes the ViewMode with value 1.
  // The match is exact, and a quoted "Table" is refused because it is a text and not a name.
  template <class E, std::size_t N>
  static Result<E> variant(const Value& v, const Names<E, N>& names, std::string_view at) {
    if (v.kind == Kind::Name) {
      for (std::size_t i = 0; i < N; ++i) {
        if (names.names[i] == v.text) return static_cast<E>(i);
      }
    }
    return wrong(at, fmt::format("one of {}", fmt::join(names.names, ", ")), v);
  }

  static Result<SortKey> sort_key(const Value& v) {
    // Accepted on reading only: SORT_KEYS does not hold this word, so the next store writes
    // `Suite` in its place.
    if (v.kind == Kind::Name && v.text == "InspiredBy") return SortKey::Suite;  // the order's former name
    return variant(v, SORT_KEYS, "sort");
  }

  static Result<VersionTrack> track(const Value& v, std::string_view at) {
    if (v.kind == Kind::Name && v.text == "Stable") return VersionTrack{VersionTrack::Stable{}};
    if (v.kind == Kind::Name && v.text == "Nightly") return VersionTrack{VersionTrack::Nightly{}};
    // Exactly one text is allowed inside, as in `Pinned("v2")`, which is the form that track_value
    // writes; an unnamed tuple fails the comparison with the name.
    if (v.kind == Kind::Tuple && v.name == "Pinned" && v.items.size() == 1 && v.items[0].kind == Kind::String) {
      return VersionTrack{VersionTrack::Pinned{v.items[0].text}};
    }
    return wrong(at, "`Stable`, `Nightly` or `Pinned(\"tag\")`", v);
  }

  // The list's order is kept, and so are repeats. One kind that parse_package_kind does not know
  // fails the whole read, so it has to understand each word that platform::name gives to the
  // writer.
  static Result<std::vector<PackageKind>> kinds(const Value& v) {
    if (v.kind != Kind::List) return wrong("preferred_kinds", "a list", v);
    std::vector<PackageKind> out;
    for (const Value& item : v.items) {
      if (item.kind != Kind::Name) return wrong("preferred_kinds", "a package kind", item);
      auto kind = platform::parse_package_kind(item.text);
      if (!kind) return fail(fmt::format("`preferred_kinds`: {}", kind.error()));
      out.push_back(*kind);
    }
    return out;
  }

  static Result<TextSet> set(const Value& v, std::string_view at) {
    if (v.kind != Kind::List) return wrong(at, "a list of texts", v);
    TextSet out;
    for (const Value& item : v.items) {
      ZL_TRY(std::string s, string(item, at));
      out.insert(std::move(s));  // a repeated text is kept once
    }
    return out;
  }

  // The mapped type is taken from what `value_of` returns: a callback that yields
  // Result<std::uint32_t> makes this a KeyedBy<std::uint32_t>. The callback also gets the entry's
  // path, so that an error deep in a map names the key it belongs to.
  template <class F>
  static auto map(const Value& v, std::string_view at, F&& value_of)
      -> Result<KeyedBy<typename std::invoke_result_t<F, const Value&, const std::string&>::value_type>> {
    using V = typename std::invoke_result_t<F, const Value&, const std::string&>::value_type;
    if (v.kind != Kind::Map) return wrong(at, "a map", v);
    KeyedBy<V> out;
    for (const auto& [key, value] : v.entries) {
      // Keys have to be texts even where the notation would allow other values as keys.
      ZL_TRY(std::string k, string(key, fmt::format("{} key", at)));
      const std::string where = fmt::format("{}[{}]", at, tovik_notation::quote_lossy(k));
      ZL_TRY(V parsed, value_of(value, where));
      out.insert_or_assign(std::move(k), std::move(parsed));  // a repeated key takes its last value
    }
    return out;
  }

  static Result<std::uint32_t> count(const Value& v, std::string_view at) {
    if (v.kind != Kind::Integer) return wrong(at, "an integer", v);
    const auto n = v.integer.as_u64();
    // The limit is that of the 32-bit counter: 4294967295 passes and 4294967296 is refused instead
    // of wrapping to 0 in the cast below.
    if (!n || *n > std::numeric_limits<std::uint32_t>::max()) {
      // The sign is put back by hand, since the magnitude is stored apart from it.
      return fail(fmt::format("`{}`: {}{} is out of range 0 to 4294967295", at, v.integer.negative ? "-" : "",
                              v.integer.magnitude));
    }
    return static_cast<std::uint32_t>(*n);
  }

  // The outer result tells whether the field could be read, the inner optional whether a check has
  // been recorded; `None` is a success with an empty optional.
  Result<std::optional<std::int64_t>> last_check(const Value& v) {
    ZL_TRY(const Value* inner, optional(v, "last_check"));
    if (!inner) return std::optional<std::int64_t>();
    if (inner->kind != Kind::Integer) return wrong("last_check", "an integer", *inner);
    const auto n = inner->integer.as_i64();
    if (!n) return fail("`last_check`: out of the signed 64-bit range");
    return std::optional<std::int64_t>(*n);
  }

  const tovik_notation::Extensions& ext_;
};

}  // namespace

// These give the same words as the stored text, not translated ones for display.
std::string_view name(ViewMode v) { return VIEW_MODES.of(v); }
std::string_view name(Filter v) { return FILTERS.of(v); }
std::string_view name(SortKey v) { return SORT_KEYS.of(v); }
std::string_view name(ThemeChoice v) { return THEMES.of(v); }
std::string_view name(CheckEvery v) { return CHECK_EVERY.of(v); }

Result<std::string> encode(const Settings& settings) { return tovik_notation::write(tree(settings)); }

Result<Settings> decode(std::string_view text) {
  // The document needs a name of its own here because the reader refers to its extensions while it
  // walks the value.
  ZL_TRY(const tovik_notation::Document doc, tovik_notation::read(text));
  return Reader(doc.extensions).settings(doc.value);
}

// Hands the encoded text to `set_text` under STORE_KEY. When encoding fails the callback is not
// called, so whatever was stored before stays in place.
void store(const Settings& settings, const SetText& set_text) {
  auto text = encode(settings);
  if (!text) {
    log::error(LOG_TARGET, "encoding the data in the settings notation failed: {}", text.error());
    return;
  }
  set_text(STORE_KEY, std::move(*text));
}

// Gives usable settings in every case. Nothing stored yields the defaults silently; a text that
// cannot be decoded yields them with a warning, and none of its readable fields are taken over.
// The stored text itself is not touched here, but a later store replaces it.
Settings load(std::optional<std::string_view> stored) {
  if (!stored) return Settings{};
  auto decoded = decode(*stored);
  if (!decoded) {
    log::warn(LOG_TARGET, "decoding the stored settings failed, the defaults stay: {}", decoded.error());
    return Settings{};
  }
  return std::move(*decoded);
}

}  // namespace zelvanor_launcher_ui::settings
