/*
 * Writes commands, events and backend options as JSON and reads them back strictly. A tagged union
 * is one object with its "type" beside the fields of the active alternative. The FIELDS tables
 * list those fields once, and union_json and read_union walk the same table in both directions.
 * Plain records have hand-written pairs that read through Fields, which refuses unknown keys.
 * Codec ties each member type to its two functions, and errors collect the path of keys and
 * indexes on their way out.
 */
#include "zelvanor_launcher_core/protocol_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "zelvanor_launcher_core/platform_json.hpp"
#include "zelvanor_launcher_core/release_json.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace zelvanor_launcher_core::protocol {

using base::Result;
using base::Status;
using base::fail;
using base::fail_from;
namespace utf8 = base::utf8;
namespace {

using json::Value;

// ---- names -------------------------------------------------------------------------------------

template <class U>
inline constexpr std::size_t SIZE = std::variant_size_v<typename U::Variant>;

// The names must stand in the order of the variant's alternatives: the active index picks the name
// in writing, and the name's position picks the alternative in reading. Too many names do not
// compile, but a missing one only leaves an empty text at the end.
constexpr std::array<std::string_view, SIZE<Command>> COMMAND_NAMES = {
    "Check",  "Detect", "FetchVersions",  "Install",  "InstallReplacing", "Uninstall", "Launch",
    "Reveal", "Pause",  "Cancel",         "UpdateLauncher", "Reserved",   "Configure"};
constexpr std::array<std::string_view, SIZE<Event>> EVENT_NAMES = {
    "Latest",    "Versions",     "LauncherRelease", "QuitForUpdate", "Notices",    "Installed",    "Progress",
    "Partial",   "DownloadKept", "ConfirmReplace",  "Finished",      "Screenshot", "CheckStarted", "CheckFinished",
    "ChoicesNotSaved"};
constexpr std::array<std::string_view, SIZE<JobPhase>> PHASE_NAMES = {"Downloading", "Reconnecting", "Verifying",
                                                                      "Waiting",     "Installing",   "Removing"};
constexpr std::array<std::string_view, SIZE<LatestRelease>> LATEST_NAMES = {"Found", "NoRelease", "Failed"};
constexpr std::array<std::string_view, SIZE<VersionTrack>> TRACK_NAMES = {"Stable", "Nightly", "Pinned"};
constexpr std::array<std::string_view, 2> SOURCE_NAMES = {"Feed", "GitHub"};
constexpr std::array<std::string_view, 4> ANSWER_KIND_NAMES = {"Feed", "Api", "Web", "Held"};
constexpr std::array<std::string_view, 4> ERROR_KIND_NAMES = {"Other", "Paused", "Cancelled", "InstallCancelled"};
// In the name tables of plain enumerations, the position is the enumerator's value.
constexpr std::array<std::string_view, 9> ORIGIN_NAMES = {"Launcher", "ApplicationsFolder", "WindowsInstaller",
                                                          "Deb",      "Rpm",                "ArchPackage",
                                                          "Flatpak",  "AppImage",           "SystemBinary"};
// These checks compare the last enumerator with the table length, so an added enumerator without a
// name stops the build. They do not notice two names in swapped places.
static_assert(static_cast<std::size_t>(status::InstallOrigin::SystemBinary) + 1 == ORIGIN_NAMES.size());
static_assert(static_cast<std::size_t>(AnswerSource::GitHub) + 1 == SOURCE_NAMES.size());
static_assert(static_cast<std::size_t>(AnswerKind::Held) + 1 == ANSWER_KIND_NAMES.size());
static_assert(static_cast<std::size_t>(base::ErrorKind::InstallCancelled) + 1 == ERROR_KIND_NAMES.size());

// Finds the name table of a union type. The last branch takes whatever is not listed, so a new
// union needs a branch of its own or it would get the track names.
template <class U>
constexpr const auto& names_of() {
  if constexpr (std::is_same_v<U, Command>) return COMMAND_NAMES;
  else if constexpr (std::is_same_v<U, Event>) return EVENT_NAMES;
  else if constexpr (std::is_same_v<U, JobPhase>) return PHASE_NAMES;
  else if constexpr (std::is_same_v<U, LatestRelease>) return LATEST_NAMES;
  else return TRACK_NAMES;
}

// Prepares foreign text for an error message: invalid UTF-8 is repaired, the length is capped, and
// dump adds quotes and escapes, so a line break in it cannot split the message.
std::string shown(std::string_view text) { return Value(utf8::cap(utf8::decode_lossy(text), 64)).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

// ---- plain values ------------------------------------------------------------------------------

std::string wrong_type(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(v), expected);
}

Result<std::string> read_text(const Value& v) {
  if (!v.is_string()) return fail(wrong_type(v, "a string"));
  const auto& s = v.get_ref<const std::string&>();
  // Texts become paths, ids and command-line pieces; a NUL would cut them short somewhere else.
  if (s.find('\0') != std::string::npos) return fail("invalid value: a string holding a NUL character");
  return s;
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return fail(wrong_type(v, "a boolean"));
  return v.get<bool>();
}

// Unsigned comes first, since is_number_integer is true for both kinds. What then reaches the
// second test is a signed number, reported as a wrong value: -1 gives "invalid value: integer
// `-1`, expected u64". Other types are reported as a wrong type.
Result<std::uint64_t> read_u64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return fail(fmt::format("invalid value: {}, expected u64", json::describe(v)));
  return fail(wrong_type(v, "u64"));
}

Result<std::int64_t> read_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Numbers above the signed maximum are refused before the cast, which would make them
    // negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(fmt::format("invalid value: {}, expected i64", json::describe(v)));
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail(wrong_type(v, "i64"));
}

// Returns the position of an exactly matching name. The callers use it directly as an enumerator's
// value or a variant index, which is why the order of the tables matters.
template <std::size_t N>
Result<std::size_t> read_name(const Value& v, const std::array<std::string_view, N>& names, std::string_view what) {
  ZL_TRY(auto text, read_text(v));
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return fail(fmt::format("unknown {} {}", what, shown(text)));
}

// Turns null into an empty optional and hands anything else to `read`. It deals with null only;
// whether the key may be missing is up to the Fields method that calls it.
template <class F>
auto read_optional(const Value& v, F&& read) -> Result<std::optional<typename decltype(read(v))::value_type>> {
  using T = typename decltype(read(v))::value_type;
  if (v.is_null()) return std::optional<T>();
  ZL_TRY(auto got, read(v));
  return std::optional<T>(std::move(got));
}

// Reads the elements in order and stops at the first failure, adding its index. Together with the
// key from Fields, a message then starts like "`releases`: [2]: ".
template <class F>
auto read_list(const Value& v, F&& read) -> Result<std::vector<typename decltype(read(v))::value_type>> {
  using T = typename decltype(read(v))::value_type;
  if (!v.is_array()) return fail(wrong_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto got = read(v[i]);
    if (!got) return fail(fmt::format("[{}]: {}", i, got.error()));
    out.push_back(std::move(*got));
  }
  return out;
}

// Keys are held to the same NUL rule as texts, because read_text sees only the values. A failing
// item is reported with its key in front.
template <class F>
auto read_map(const Value& v, F&& read)
    -> Result<std::map<std::string, typename decltype(read(v))::value_type, std::less<>>> {
  using T = typename decltype(read(v))::value_type;
  if (!v.is_object()) return fail(wrong_type(v, "a map"));
  std::map<std::string, T, std::less<>> out;
  for (const auto& [key, item] : v.items()) {
    if (key.find('\0') != std::string::npos) return fail("invalid value: a key holding a NUL character");
    auto got = read(item);
    if (!got) return fail(fmt::format("{}: {}", shown(key), got.error()));
    out.emplace(key, std::move(*got));
  }
  return out;
}

// The members of one object. Each is taken at most once; `finish` refuses the ones left over.
class Fields {
 public:
  // Keeps a pointer to the value and no copy, so the value must outlive the returned object.
  static Result<Fields> open(const Value& v, std::string_view expected) {
    if (!v.is_object()) return fail(wrong_type(v, expected));
    return Fields(v);
  }

  // Fails if the key is absent; null counts as present and goes to `read`. A failure of `read`
  // gets the key in front, which is how nested messages build up their path.
  template <class F>
  auto required(std::string_view key, F&& read) -> decltype(read(std::declval<const Value&>())) {
    const Value* v = take(key);
    if (v == nullptr) return fail(fmt::format("missing field `{}`", key));
    auto got = read(*v);
    if (!got) return fail(fmt::format("`{}`: {}", key, got.error()));
    return got;
  }

  // The fallback is for an absent key only. A null is still passed to `read`, so a boolean field
  // given as null fails instead of taking the fallback. The key is looked up again in required(),
  // which take() allows for.
  template <class T, class F>
  Result<T> or_default(std::string_view key, T fallback, F&& read) {
    if (take(key) == nullptr) return fallback;
    return required(key, std::forward<F>(read));
  }

  // Has to run after the last field was taken. Called too early it would refuse good keys, and
  // left out it would let misspelled ones pass unnoticed.
  Status finish() const {
    for (const auto& [key, v] : object_->items()) {
      bool known = false;
      for (const auto& t : taken_) known = known || t == key;
      if (!known) return fail(fmt::format("unknown field {}", shown(key)));
    }
    return {};
  }

 private:
  explicit Fields(const Value& v) : object_(&v) {}
  // Finds a member and notes its key for finish(), once even if asked twice. An absent key is not
  // noted.
  const Value* take(std::string_view key) {
    const auto it = object_->find(key);
    if (it == object_->end()) return nullptr;
    bool seen = false;
    for (const auto& t : taken_) seen = seen || t == key;
    if (!seen) taken_.emplace_back(key);
    return &*it;
  }

  const Value* object_;
  std::vector<std::string> taken_;
};

// ---- enumerations ------------------------------------------------------------------------------

Value to_json(AnswerSource s) { return Value(SOURCE_NAMES[static_cast<std::size_t>(s)]); }
Result<AnswerSource> read_source(const Value& v) {
  ZL_TRY(auto i, read_name(v, SOURCE_NAMES, "answer source"));
  return static_cast<AnswerSource>(i);
}

Value to_json(AnswerKind k) { return Value(ANSWER_KIND_NAMES[static_cast<std::size_t>(k)]); }
Result<AnswerKind> read_answer_kind(const Value& v) {
  ZL_TRY(auto i, read_name(v, ANSWER_KIND_NAMES, "answer kind"));
  return static_cast<AnswerKind>(i);
}

Value to_json(status::InstallOrigin o) { return Value(ORIGIN_NAMES[static_cast<std::size_t>(o)]); }
Value to_json(base::ErrorKind k) { return Value(ERROR_KIND_NAMES[static_cast<std::size_t>(k)]); }
Result<base::ErrorKind> read_error_kind(const Value& v) {
  ZL_TRY(auto i, read_name(v, ERROR_KIND_NAMES, "error kind"));
  return static_cast<base::ErrorKind>(i);
}

Result<status::InstallOrigin> read_origin(const Value& v) {
  ZL_TRY(auto i, read_name(v, ORIGIN_NAMES, "install origin"));
  return static_cast<status::InstallOrigin>(i);
}

Result<platform::PackageKind> read_kind(const Value& v) { return platform::package_kind_from_json(v); }

// ---- records -----------------------------------------------------------------------------------

Result<version::Version> read_version(const Value& v) {
  ZL_TRY(auto text, read_text(v));
  auto parsed = version::Version::parse_strict(text);
  if (!parsed) return fail(fmt::format("invalid semantic version {}", shown(text)));
  return std::move(*parsed);
}

Value to_json(const feed::Notice& n) {
  Value out = Value::object();
  // An empty optional is written as null and not left out, because the reader demands that the key
  // be there.
  out["created_at"] = n.created_at ? Value(*n.created_at) : Value(nullptr);
  out["id"] = n.id;
  out["title"] = n.title;
  out["body"] = n.body;
  out["link"] = n.link ? Value(*n.link) : Value(nullptr);
  return out;
}

// All five keys must be present, with null for the two optional ones, and finish() then refuses
// extras. A field added to the struct has to be added here and in the writer together.
Result<feed::Notice> read_notice(const Value& v) {
  ZL_TRY(auto f, Fields::open(v, "struct Notice"));
  feed::Notice n;
  ZL_TRY(n.created_at, f.required("created_at", [](const Value& x) { return read_optional(x, read_i64); }));
  ZL_TRY(n.id, f.required("id", read_text));
  ZL_TRY(n.title, f.required("title", read_text));
  ZL_TRY(n.body, f.required("body", read_text));
  ZL_TRY(n.link, f.required("link", [](const Value& x) { return read_optional(x, read_text); }));
  ZL_CHECK(f.finish());
  return n;
}

Value to_json(const status::Installed& i) {
  Value out = Value::object();
  out["location"] = i.location;
  out["package_id"] = i.package_id ? Value(*i.package_id) : Value(nullptr);
  out["scope"] = i.scope ? Value(*i.scope) : Value(nullptr);
  // Written as text and read back by read_version, so the text must be one that the strict parser
  // accepts.
  out["version"] = i.version ? Value(i.version->text()) : Value(nullptr);
  out["updated_elsewhere"] = i.updated_elsewhere;
  out["origin"] = to_json(i.origin);
  return out;
}

// The keys here and in the writer above must stay the same set: one missing there fails as a
// missing field, one missing here as an unknown field.
Result<status::Installed> read_installed(const Value& v) {
  ZL_TRY(auto f, Fields::open(v, "struct Installed"));
  status::Installed i;
  ZL_TRY(i.location, f.required("location", read_text));
  ZL_TRY(i.package_id, f.required("package_id", [](const Value& x) { return read_optional(x, read_text); }));
  ZL_TRY(i.scope, f.required("scope", [](const Value& x) { return read_optional(x, read_text); }));
  ZL_TRY(i.version, f.required("version", [](const Value& x) { return read_optional(x, read_version); }));
  ZL_TRY(i.updated_elsewhere, f.required("updated_elsewhere", read_bool));
  ZL_TRY(i.origin, f.required("origin", read_origin));
  ZL_CHECK(f.finish());
  return i;
}

Result<release::Release> read_release(const Value& v) { return release::release_from_json(v); }

Value to_json(const PartialDownload& p) {
  Value out = Value::object();
  out["on_disk"] = p.on_disk;
  out["expected"] = p.expected;
  return out;
}

Result<PartialDownload> read_partial(const Value& v) {
  ZL_TRY(auto f, Fields::open(v, "struct PartialDownload"));
  PartialDownload p;
  ZL_TRY(p.on_disk, f.required("on_disk", read_u64));
  ZL_TRY(p.expected, f.required("expected", read_u64));
  ZL_CHECK(f.finish());
  return p;
}

// {"ok": value}, or {"error": text} with the failure's "kind" beside it unless it is Other.
template <class T, class W>
Value result_json(const Result<T>& r, W&& write) {
  Value out = Value::object();
  if (r) {
    // A result without a value still needs its "ok" key, as the key alone marks success; null
    // stands in for the value.
    if constexpr (std::is_void_v<T>) {
      out["ok"] = nullptr;
    } else {
      out["ok"] = write(*r);
    }
  } else {
    out["error"] = r.error().text();
    // Leaving the kind out for Other matches read_result, which falls back to Other when the key
    // is absent.
    if (r.error().kind() != base::ErrorKind::Other) out["kind"] = to_json(r.error().kind());
  }
  return out;
}

// Returns a result within a result. The outer one fails if the JSON is malformed; the inner one is
// the outcome that was sent. {"error":"x","kind":"Paused"} therefore reads as an outer success
// holding a failure of kind Paused with the text "x".
template <class F>
auto read_result(const Value& v, F&& read) -> Result<Result<typename decltype(read(v))::value_type>> {
  using T = typename decltype(read(v))::value_type;
  ZL_TRY(auto f, Fields::open(v, "a map with \"ok\" or \"error\""));
  // Both keys together would leave the outcome open, so that is refused before either is read. An
  // object with other keys only goes on and fails below for want of "ok".
  if (v.empty() || (v.contains("ok") && v.contains("error"))) return fail("expected exactly one of \"ok\" and \"error\"");
  if (v.contains("error")) {
    ZL_TRY(auto text, f.required("error", read_text));
    ZL_TRY(auto kind, f.or_default("kind", base::ErrorKind::Other, read_error_kind));
    ZL_CHECK(f.finish());
    // Wrapped in Result<T> explicitly, so that the failure becomes the inner result and not a
    // failure of the reading itself.
    return Result<T>(fail(kind, std::move(text)));
  }
  ZL_TRY(auto value, f.required("ok", read));
  // A "kind" beside "ok" was not taken, so it is refused here as an unknown field.
  ZL_CHECK(f.finish());
  return Result<T>(std::move(value));
}

// ---- Base64 (standard alphabet, padded; one text for each byte string) --------------------------

std::string base64(const std::vector<std::uint8_t>& bytes) {
  return base::ascii::base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> read_base64(const Value& v) {
  ZL_TRY(auto text, read_text(v));
  // Decoding yields nothing for a bad text, which becomes an error; an empty list of bytes is a
  // different, valid outcome.
  const auto bytes = base::ascii::unbase64(text);
  if (!bytes) return fail("invalid Base64");
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

Value to_json(const InstallLocations& l) {
  Value out = Value::object();
  out["root"] = l.root ? Value(*l.root) : Value(nullptr);
  Value per_app = Value::object();
  for (const auto& [app, folder] : l.per_app) per_app[app] = folder;
  out["per_app"] = std::move(per_app);
  return out;
}

// ---- field codecs ------------------------------------------------------------------------------

Value to_json(const VersionTrack& t);
Value to_json(const JobPhase& p);
Value to_json(const LatestRelease& l);
Result<VersionTrack> read_track(const Value& v);
Result<JobPhase> read_phase(const Value& v);
Result<LatestRelease> read_latest(const Value& v);

// How one field type is written and read.
template <class T>
struct Codec;

// For types that Value can be built from directly. The reader is a template argument, so the two
// functions need no object.
template <class T, Result<T> (*READ)(const Value&)>
struct Plain {
  static Value write(const T& x) { return Value(x); }
  static Result<T> read(const Value& v) { return READ(v); }
};
template <>
struct Codec<std::string> : Plain<std::string, read_text> {};
template <>
struct Codec<bool> : Plain<bool, read_bool> {};
template <>
struct Codec<std::uint64_t> : Plain<std::uint64_t, read_u64> {};
template <>
struct Codec<std::int64_t> : Plain<std::int64_t, read_i64> {};

// Written by its `to_json`, read by READ.
template <class T, Result<T> (*READ)(const Value&)>
struct Record {
  static Value write(const T& x) { return to_json(x); }
  static Result<T> read(const Value& v) { return READ(v); }
};
template <>
struct Codec<AnswerSource> : Record<AnswerSource, read_source> {};
template <>
struct Codec<AnswerKind> : Record<AnswerKind, read_answer_kind> {};
template <>
struct Codec<feed::Notice> : Record<feed::Notice, read_notice> {};
template <>
struct Codec<status::Installed> : Record<status::Installed, read_installed> {};
template <>
struct Codec<PartialDownload> : Record<PartialDownload, read_partial> {};
template <>
struct Codec<release::Release> : Record<release::Release, read_release> {};
template <>
struct Codec<JobPhase> : Record<JobPhase, read_phase> {};
template <>
struct Codec<LatestRelease> : Record<LatestRelease, read_latest> {};
template <>
struct Codec<BackendOptions> : Record<BackendOptions, options_from_json> {};

// Wraps the codec of the inner type, so optionals of records, lists or results work without code
// of their own. An empty one is written as null.
template <class T>
struct Codec<std::optional<T>> {
  static Value write(const std::optional<T>& x) { return x ? Codec<T>::write(*x) : Value(nullptr); }
  static Result<std::optional<T>> read(const Value& v) { return read_optional(v, Codec<T>::read); }
};

// Writes the elements in order through their own codec; an empty list becomes [] and not null.
template <class T>
struct Codec<std::vector<T>> {
  static Value write(const std::vector<T>& list) {
    Value out = Value::array();
    for (const auto& x : list) out.push_back(Codec<T>::write(x));
    return out;
  }
  static Result<std::vector<T>> read(const Value& v) { return read_list(v, Codec<T>::read); }
};

// {"ok": value} or {"error": text}, the value in the codec C.
template <class C>
struct ResultOf {
  using T = typename decltype(C::read(std::declval<const Value&>()))::value_type;
  // The value type comes from the codec's reader, so one type can be sent in different forms by
  // naming another codec.
  static Value write(const Result<T>& r) { return result_json(r, C::write); }
  static Result<Result<T>> read(const Value& v) { return read_result(v, C::read); }
};
template <class T>
struct Codec<Result<T>> : ResultOf<Codec<T>> {};

// Bytes as one Base64 text.
struct Base64 {
  // Has to be named in the field table: a vector of bytes would otherwise ask for a codec of the
  // single byte, and none is defined.
  static Value write(const std::vector<std::uint8_t>& bytes) { return Value(base64(bytes)); }
  static Result<std::vector<std::uint8_t>> read(const Value& v) { return read_base64(v); }
};

// ---- field tables ------------------------------------------------------------------------------

// One member of an alternative: its key, the member and its codec. A `defaulted` field may be
// left out and then reads as the member type's default.
template <class S, class M, class C, bool DEFAULTED>
struct Field {
  const char* key;
  M S::*member;
  using Code = C;
  static constexpr bool defaulted = DEFAULTED;
};

// Makes a table entry for a required field. Owner and member type are deduced from the member
// pointer; the codec is that of the member type unless one is given first, as for the screenshot's
// picture.
template <class C = void, class S, class M>
constexpr auto field(const char* key, M S::*member) {
  return Field<S, M, std::conditional_t<std::is_void_v<C>, Codec<M>, C>, false>{key, member};
}
// The same for a field that may be absent in reading. Writing ignores the mark and puts the key in
// any case.
template <class S, class M>
constexpr auto defaulted(const char* key, M S::*member) {
  return Field<S, M, Codec<M>, true>{key, member};
}

// The fields of each alternative, in the order they are written and read; none unless listed.
template <class T>
inline constexpr auto FIELDS = std::tuple<>();

// Sets the table of one alternative. An alternative without an entry keeps the empty table: it is
// written as its "type" alone, and a further key is refused in reading. A member that is forgotten
// here is silently left out of the JSON and keeps its default when read.
#define ZL_FIELDS(T, ...) \
  template <>             \
  inline constexpr auto FIELDS<T> = std::tuple(__VA_ARGS__)

// A pinned track thus reads {"type":"Pinned","tag":"v1.2.0"}.
ZL_FIELDS(VersionTrack::Pinned, field("tag", &VersionTrack::Pinned::tag));

ZL_FIELDS(JobPhase::Downloading,
          field("done", &JobPhase::Downloading::done),
          field("total", &JobPhase::Downloading::total));
ZL_FIELDS(JobPhase::Reconnecting,
          field("done", &JobPhase::Reconnecting::done),
          field("total", &JobPhase::Reconnecting::total));

ZL_FIELDS(LatestRelease::Found, field("release", &LatestRelease::Found::release));
ZL_FIELDS(LatestRelease::Failed, field("text", &LatestRelease::Failed::text));

// {"type":"Check"} alone is accepted here, with `force` at its type's default.
ZL_FIELDS(Command::Check, defaulted("force", &Command::Check::force));
ZL_FIELDS(Command::FetchVersions, field("app", &Command::FetchVersions::app));
ZL_FIELDS(Command::Install, field("app", &Command::Install::app));
ZL_FIELDS(Command::InstallReplacing,
          field("app", &Command::InstallReplacing::app),
          field("path", &Command::InstallReplacing::path));
ZL_FIELDS(Command::Uninstall, field("app", &Command::Uninstall::app));
ZL_FIELDS(Command::Launch, field("app", &Command::Launch::app));
ZL_FIELDS(Command::Reveal, field("app", &Command::Reveal::app));
ZL_FIELDS(Command::Pause, field("app", &Command::Pause::app));
ZL_FIELDS(Command::Cancel, field("app", &Command::Cancel::app));
ZL_FIELDS(Command::Reserved, field("text", &Command::Reserved::text));
ZL_FIELDS(Command::Configure, field("options", &Command::Configure::options));

ZL_FIELDS(Event::Latest,
          field("app", &Event::Latest::app),
          field("latest", &Event::Latest::latest),
          field("source", &Event::Latest::source));
ZL_FIELDS(Event::Versions, field("app", &Event::Versions::app), field("releases", &Event::Versions::releases));
ZL_FIELDS(Event::LauncherRelease, field("release", &Event::LauncherRelease::release));
ZL_FIELDS(Event::Notices,
          field("announcements", &Event::Notices::announcements),
          field("alerts", &Event::Notices::alerts));
ZL_FIELDS(Event::Installed, field("app", &Event::Installed::app), field("installed", &Event::Installed::installed));
ZL_FIELDS(Event::Progress, field("app", &Event::Progress::app), field("phase", &Event::Progress::phase));
ZL_FIELDS(Event::Partial, field("app", &Event::Partial::app), field("partial", &Event::Partial::partial));
ZL_FIELDS(Event::DownloadKept, field("app", &Event::DownloadKept::app), field("kept", &Event::DownloadKept::kept));
ZL_FIELDS(Event::ConfirmReplace,
          field("app", &Event::ConfirmReplace::app),
          field("path", &Event::ConfirmReplace::path));
ZL_FIELDS(Event::Finished, field("app", &Event::Finished::app), field("outcome", &Event::Finished::outcome));
// The picture is a result whose bytes travel as Base64, so a failed screenshot arrives as an error
// text in the same field.
ZL_FIELDS(Event::Screenshot,
          field("app", &Event::Screenshot::app),
          field("name", &Event::Screenshot::name),
          field<ResultOf<Base64>>("picture", &Event::Screenshot::picture));
ZL_FIELDS(Event::CheckFinished,
          field("checked_at", &Event::CheckFinished::checked_at),
          field("github_held_until", &Event::CheckFinished::github_held_until),
          field("answers", &Event::CheckFinished::answers));
ZL_FIELDS(Event::ChoicesNotSaved, field("text", &Event::ChoicesNotSaved::text));

#undef ZL_FIELDS

// ---- tagged unions -----------------------------------------------------------------------------

template <class U>
Value tag_of(const U& u) {
  Value out = Value::object();
  // The index of the active alternative picks the name, which relies on the tables' order.
  out["type"] = names_of<U>()[u.index()];
  return out;
}

// The table entries arrive as const references, which have to be stripped before Code can be
// named.
template <class F>
using code_of = typename std::remove_cvref_t<F>::Code;

// Writes an alternative's fields into an object that holds its "type" already.
template <class T>
void put(Value& o, const T& a) {
  // Expands to one assignment for each table entry, run from left to right, so the keys follow the
  // table. With an empty table it does nothing.
  std::apply([&](const auto&... f) { ((o[f.key] = code_of<decltype(f)>::write(a.*f.member)), ...); }, FIELDS<T>);
}

// Writes the "type" first, then lets the active alternative add its fields beside it. A field that
// is itself a union comes back here through its codec and forms a nested object.
template <class U>
Value union_json(const U& u) {
  Value out = tag_of(u);
  std::visit([&](const auto& a) { put(out, a); }, u.value);
  return out;
}

Value to_json(const VersionTrack& t) { return union_json(t); }
Value to_json(const JobPhase& p) { return union_json(p); }
Value to_json(const LatestRelease& l) { return union_json(l); }

template <class T, class F>
Status read_field(Fields& fields, const F& f, T& out) {
  using C = typename F::Code;
  using M = std::remove_reference_t<decltype(out.*f.member)>;
  // The choice is made while compiling, from the table entry. The fallback is a fresh M(), not the
  // value an initialiser in the struct may have given the member.
  if constexpr (F::defaulted) {
    ZL_TRY(out.*f.member, fields.or_default(f.key, M(), C::read));
  } else {
    ZL_TRY(out.*f.member, fields.required(f.key, C::read));
  }
  return {};
}

// Reads an alternative's fields into `out`; the "type" is taken already. The alternatives are read
// in place rather than each through a Result of its own, which kept this file's build slow.
template <class T>
Status read_fields(Fields& fields, T& out) {
  Status status;
  // The && stops at the first failure and leaves it in `status`, so later fields are not read. For
  // an empty table the status stays at success.
  std::apply([&](const auto&... f) { (void)((status = read_field(fields, f, out)) && ...); }, FIELDS<T>);
  return status;
}

template <class U, std::size_t I>
Status read_alternative(Fields& f, U& out) {
  return read_fields(f, out.value.template emplace<I>());
}

template <class U, std::size_t... I>
Status read_alternative(std::size_t index, Fields& f, U& out, std::index_sequence<I...>) {
  // Bridges a number known only at run time to a template argument: entry n is the reader for
  // alternative n. The index is used unchecked; it is in range because read_name searched a table
  // with as many names as the variant has alternatives.
  static constexpr std::array<Status (*)(Fields&, U&), sizeof...(I)> READERS = {&read_alternative<U, I>...};
  return READERS[index](f, out);
}

// Takes "type" first, since it decides which fields are expected, and checks for leftovers last.
// For {"type":"Install","app":"x"} read_name returns 3, reader 3 makes that alternative active and
// reads "app", and finish() finds both keys taken. Because "type" is a key like the others, no
// alternative can have a field of that name.
template <class U>
Result<U> read_union(const Value& v, std::string_view what) {
  ZL_TRY(auto f, Fields::open(v, fmt::format("a {} object with a \"type\"", what)));
  ZL_TRY(auto index, f.required("type", [&](const Value& t) { return read_name(t, names_of<U>(), what); }));
  U out;
  ZL_CHECK(read_alternative(index, f, out, std::make_index_sequence<SIZE<U>>()));
  ZL_CHECK(f.finish());
  return out;
}

Result<VersionTrack> read_track(const Value& v) { return read_union<VersionTrack>(v, "version track"); }
Result<JobPhase> read_phase(const Value& v) { return read_union<JobPhase>(v, "job phase"); }
Result<LatestRelease> read_latest(const Value& v) { return read_union<LatestRelease>(v, "latest release"); }

// Unlike the other records, both keys may be absent: {} gives no root and no folders. The root may
// also be null, which is what the writer puts for none.
Result<InstallLocations> read_locations(const Value& v) {
  ZL_TRY(auto f, Fields::open(v, "struct InstallLocations"));
  InstallLocations l;
  ZL_TRY(l.root, f.or_default("root", std::optional<std::string>(), [](const Value& x) { return read_optional(x, read_text); }));
  ZL_TRY(l.per_app, f.or_default("per_app", decltype(l.per_app)(), [](const Value& x) { return read_map(x, read_text); }));
  ZL_CHECK(f.finish());
  return l;
}

const json::ReadOptions& message_read_options() {
  // Duplicate keys are refused in messages, so a repeated field cannot quietly replace an earlier
  // one. The object is static because the builder keeps a reference to its options while parsing.
  static const json::ReadOptions options{false, json::Duplicates::Reject, MAX_MESSAGE_DEPTH, 0};
  return options;
}

}  // namespace

// Writes all members, even those at their defaults, so the text does not depend on what the reader
// falls back to.
json::Value to_json(const BackendOptions& o) {
  Value out = Value::object();
  out["prereleases"] = o.prereleases;
  out["install_locations"] = to_json(o.install_locations);
  Value kinds = Value::array();
  for (const auto k : o.preferred_kinds) kinds.push_back(platform::to_json(k));
  out["preferred_kinds"] = std::move(kinds);
  Value versions = Value::object();
  for (const auto& [app, track] : o.versions) versions[app] = to_json(track);
  out["versions"] = std::move(versions);
  out["launcher_version"] = to_json(o.launcher_version);
  return out;
}

json::Value to_json(const Command& command) { return union_json(command); }
json::Value to_json(const Event& event) { return union_json(event); }

// Each member may be left out, so {} is a full set: no prereleases, no folders, kinds or tracks,
// and a default launcher track. Unknown keys are still refused. As the codec for these options, it
// also reads the "options" of a Configure command.
Result<BackendOptions> options_from_json(const json::Value& v) {
  ZL_TRY(auto f, Fields::open(v, "struct BackendOptions"));
  BackendOptions o;
  ZL_TRY(o.prereleases, f.or_default("prereleases", false, read_bool));
  ZL_TRY(o.install_locations, f.or_default("install_locations", InstallLocations(), read_locations));
  ZL_TRY(o.preferred_kinds, f.or_default("preferred_kinds", std::vector<platform::PackageKind>(),
                                         [](const Value& x) { return read_list(x, read_kind); }));
  ZL_TRY(o.versions, f.or_default("versions", decltype(o.versions)(), [](const Value& x) { return read_map(x, read_track); }));
  ZL_TRY(o.launcher_version, f.or_default("launcher_version", VersionTrack(), read_track));
  ZL_CHECK(f.finish());
  return o;
}

Result<Command> command_from_json(const json::Value& value) { return read_union<Command>(value, "command"); }
Result<Event> event_from_json(const json::Value& value) { return read_union<Event>(value, "event"); }

// Text that breaks the depth or duplicate rules fails in json::parse, before any field is looked
// at. A failure there has no key in front, unlike those from the reading of fields.
Result<Command> parse_command(std::string_view text) {
  ZL_TRY(auto doc, json::parse(text, message_read_options()));
  return command_from_json(doc);
}

Result<Event> parse_event(std::string_view text) {
  ZL_TRY(auto doc, json::parse(text, message_read_options()));
  return event_from_json(doc);
}

// Line breaks inside texts are escaped by JSON, so one message is exactly one line. The line end
// itself is not added.
std::string write_line(const Command& command) { return json::write_compact(to_json(command)); }
std::string write_line(const Event& event) { return json::write_compact(to_json(event)); }

}  // namespace zelvanor_launcher_core::protocol
