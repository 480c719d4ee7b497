// Reading the feed document into its raw records.
// Sections: the document-level SAX filter (DocumentSax) · value kinds · member readers (convert,
// lenient, lenient_vec, lenient_map) · the top-level members · read_document.
#include <array>
#include <cstddef>
#include <exception>

#include <nlohmann/json.hpp>

#include "zelvanor_launcher_core/feed.hpp"

namespace zelvanor_launcher_core::feed {
namespace {

using Json = nlohmann::json;  // objects keep the last of repeated keys and iterate in byte order

// The top container counts as level 1, so 128 open containers pass and the next one stops the
// parse.
constexpr std::size_t MAX_DEPTH = 128;
// The order is fixed: top_member switches on these positions, and a document written as an array
// lists its sections in the same order.
constexpr std::array<std::string_view, 4> TOP_KEYS = {"release_info", "app_renames", "repo_renames",
                                                      "important_notices"};

// nlohmann's DOM builder, plus the document-level rules: an object or an array on top, none of
// the four keys twice, at most four top-level elements, bounded nesting.
class DocumentSax {
 public:
  // The DOM is built straight into root, which has to outlive this object.
  explicit DocumentSax(Json& root) : dom_(root, false) {}

  // Here and in the other scalar events value() runs first, so a refused value never reaches the
  // DOM. Returning false from any event ends the parse.
  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return value() && dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return value() && dom_.string(v); }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t n) {
    // Set before container() raises the depth, because count_top_element needs to know the kind of
    // the top container from its first child on.
    if (depth_ == 0) top_object_ = true;
    if (!container()) return false;
    return dom_.start_object(n);
  }
  bool start_array(std::size_t n) {
    if (!container()) return false;
    return dom_.start_array(n);
  }
  // The depth cannot fall below zero, since the parser reports an end only for a container whose
  // start was accepted.
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  bool key(Json::string_t& k) {
    // Depth 1 means the top object itself; objects inside a top array report their keys at depth 2
    // or more. Repeated keys further down are allowed and the last one wins. Unknown top keys pass
    // and are ignored later.
    if (depth_ == 1) {
      for (std::size_t i = 0; i < TOP_KEYS.size(); ++i) {
        if (k == TOP_KEYS[i]) {
          if (seen_[i]) return false;
          seen_[i] = true;
        }
      }
    }
    return dom_.key(k);
  }

  // Syntax errors end as a false result of sax_parse, not as an exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // A scalar value: never the document itself; counted among the top-level array's elements.
  bool value() { return depth_ > 0 && count_top_element(); }

  // The new container is counted as its parent's element before the depth rises; the other way
  // round it would be counted one level too deep.
  bool container() {
    if (depth_ > 0 && !count_top_element()) return false;
    return ++depth_ <= MAX_DEPTH;
  }

  bool count_top_element() {
    // The fifth element of a top array is the first to be refused. Objects are exempt, so extra
    // top keys do no harm.
    if (depth_ == 1 && !top_object_) return ++top_elements_ <= TOP_KEYS.size();
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
  bool top_object_ = false;
  std::size_t top_elements_ = 0;
  std::array<bool, 4> seen_{};
};

// ---- Value kinds.

std::optional<std::string> opt_text(Json& v) {
  if (!v.is_string()) return std::nullopt;
  // Moves the text out of the DOM and leaves an empty string there, so each member may be read
  // only once.
  return std::move(v.get_ref<std::string&>());
}

// Unlike opt_text, this makes a missing text and a value of another kind the same: empty.
std::string text(Json& v) { return v.is_string() ? std::move(v.get_ref<std::string&>()) : std::string(); }

// Only a literal true counts; 1 and "true" give false.
bool flag(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// Only integers written without fraction or exponent that fit 64 unsigned bits.
std::uint64_t count(const Json& v) {
  // 1024 gives 1024, while -5 gives 0, as do 1e3 and numbers too large for 64 bits, which nlohmann
  // stores as floating point.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return 0;
}

// Hands each member present to `f` with its index among `names`: an object by key, an array by
// position. False when the value is no record (including an array with too many elements).
template <std::size_t N, class F>
bool fields(Json& v, const std::array<std::string_view, N>& names, F&& f) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        if (it.key() == names[i]) {
          f(i, it.value());
          break;
        }
      }
    }
    return true;
  }
  // The array form has no keys, so position i stands for names[i]: ["orvo.msi", 1024] fills the
  // name and size of an asset. A shorter array leaves the remaining members at their defaults.
  if (v.is_array()) {
    if (v.size() > N) return false;
    for (std::size_t i = 0; i < v.size(); ++i) f(i, v[i]);
    return true;
  }
  return false;
}

// lenient_vec finds convert by ordinary lookup, and argument-dependent lookup does not reach into
// an unnamed namespace. The overloads it uses therefore have to be declared ahead of it.
bool convert(Json& v, RawAsset& out);
bool convert(Json& v, RawRelease& out);
bool convert(Json& v, RawAppRename& out);
bool convert(Json& v, RawRepoRename& out);
bool convert(Json& v, RawNotice& out);

// The case numbers are positions in names, here and in the other overloads. Reordering a table
// means reordering its switch, and it also changes the array form.
bool convert(Json& v, RawAsset& out) {
  static constexpr std::array<std::string_view, 4> names = {"name", "size_bytes", "download_url", "sha256"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    switch (i) {
      case 0: out.name = opt_text(m); break;
      case 1: out.size_bytes = count(m); break;
      case 2: out.download_url = opt_text(m); break;
      default: out.sha256 = opt_text(m); break;
    }
  });
}

// Elements that are no record are dropped and the others keep their order; a value that is no
// array gives an empty list. An empty object still converts, to a record of defaults, which is
// left to the checks in Feed::parse.
template <class R>
std::vector<R> lenient_vec(Json& v) {
  std::vector<R> out;
  if (!v.is_array()) return out;
  out.reserve(v.size());
  for (Json& e : v) {
    R r;
    if (convert(e, r)) out.push_back(std::move(r));
  }
  return out;
}

bool convert(Json& v, RawRelease& out) {
  static constexpr std::array<std::string_view, 7> names = {"tag",        "name",           "published_at", "html_url",
                                                            "prerelease", "notes_markdown", "assets"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    switch (i) {
      case 0: out.tag = opt_text(m); break;
      case 1: out.name = opt_text(m); break;
      case 2: out.published_at = opt_text(m); break;
      case 3: out.html_url = opt_text(m); break;
      case 4: out.prerelease = flag(m); break;
      case 5: out.notes_markdown = opt_text(m); break;
      default: out.assets = lenient_vec<RawAsset>(m); break;
    }
  });
}

bool convert(Json& v, RawApp& out) {
  static constexpr std::array<std::string_view, 3> names = {"repo", "latest_release", "app_last_fetched"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    switch (i) {
      case 0: out.repo = opt_text(m); break;
      case 1: {
        // A latest_release that is null or no record leaves the app without a release but does not
        // spoil the app itself.
        out.latest_release.reset();
        RawRelease r;
        if (!m.is_null() && convert(m, r)) out.latest_release = std::move(r);
        break;
      }
      default: out.app_last_fetched = opt_text(m); break;
    }
  });
}

// Members whose value converts, by name in byte order (nlohmann's objects iterate so).
std::map<std::string, RawApp> lenient_map(Json& v) {
  std::map<std::string, RawApp> out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    RawApp app;
    // Keys arrive in ascending order, so the end is always the right hint and each insertion is
    // cheap. An app whose value is no record is left out.
    if (convert(it.value(), app)) out.emplace_hint(out.end(), it.key(), std::move(app));
  }
  return out;
}

bool convert(Json& v, RawReleaseInfo& out) {
  static constexpr std::array<std::string_view, 2> names = {"apps", "last_fetched"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    if (i == 1) {
      out.last_fetched = opt_text(m);
      return;
    }
    out.apps = lenient_map(m);
  });
}

bool convert(Json& v, RawAppRename& out) {
  static constexpr std::array<std::string_view, 6> names = {"old_name",       "old_name_lower", "new_name",
                                                            "new_name_lower", "description",    "renamed_at"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    switch (i) {
      case 0: out.old_name = text(m); break;
      case 1: out.old_name_lower = text(m); break;
      case 2: out.new_name = text(m); break;
      case 3: out.new_name_lower = text(m); break;
      case 4: out.description = text(m); break;
      default: out.renamed_at = opt_text(m); break;
    }
  });
}

bool convert(Json& v, RawRepoRename& out) {
  static constexpr std::array<std::string_view, 3> names = {"old_name", "new_name", "renamed_at"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    switch (i) {
      case 0: out.old_name = text(m); break;
      case 1: out.new_name = text(m); break;
      default: out.renamed_at = opt_text(m); break;
    }
  });
}

bool convert(Json& v, RawNotice& out) {
  static constexpr std::array<std::string_view, 4> names = {"title", "body", "maybe_web_link", "created_at"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    switch (i) {
      case 0: out.title = text(m); break;
      case 1: out.body = text(m); break;
      case 2: out.maybe_web_link = opt_text(m); break;
      default: out.created_at = opt_text(m); break;
    }
  });
}

bool convert(Json& v, RawNotices& out) {
  static constexpr std::array<std::string_view, 2> names = {"announcements", "alerts"};
  return fields(v, names, [&](std::size_t i, Json& m) {
    if (i == 0) {
      out.announcements = lenient_vec<RawNotice>(m);
    } else {
      out.alerts = lenient_vec<RawNotice>(m);
    }
  });
}

// A record member that does not convert takes the record's default.
template <class R>
R lenient(Json& v) {
  R r;
  if (!convert(v, r)) r = R{};
  return r;
}

// Index is a position in TOP_KEYS. A section of the wrong kind becomes empty and does not fail the
// document.
void top_member(RawResponse& out, std::size_t index, Json& v) {
  switch (index) {
    case 0: out.release_info = lenient<RawReleaseInfo>(v); break;
    case 1: out.app_renames = lenient_vec<RawAppRename>(v); break;
    case 2: out.repo_renames = lenient_vec<RawRepoRename>(v); break;
    default: out.important_notices = lenient<RawNotices>(v); break;
  }
}

}  // namespace

// None for anything but one complete JSON object or array that meets the rules of DocumentSax.
// Past that point unusable members are dropped or defaulted, so a partly wrong document still
// gives a response.
std::optional<RawResponse> read_document(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  // Also refuses text that opens with a byte order mark, which nlohmann's lexer would skip.
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
  // nlohmann's lexer ends the input at a NUL byte, which would let trailing text through; a NUL
  // is never part of JSON text.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Json root;
  try {
    DocumentSax sax(root);
    // The last argument asks for strict parsing, so text after the closing bracket fails the
    // document.
    if (!Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true)) {
      return std::nullopt;
    }
    RawResponse out;
    if (root.is_object()) {
      // Sections that are absent keep the defaults of RawResponse.
      for (std::size_t i = 0; i < TOP_KEYS.size(); ++i) {
        if (auto it = root.find(TOP_KEYS[i]); it != root.end()) top_member(out, i, *it);
      }
    } else {
      // DocumentSax has already limited the array to four elements. Without that limit, each
      // further one would fall into top_member's default case and overwrite the notices.
      for (std::size_t i = 0; i < root.size(); ++i) top_member(out, i, root[i]);
    }
    // Everything in out was moved or copied from root, so nothing in it refers to the DOM that is
    // destroyed here.
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zelvanor_launcher_core::feed
