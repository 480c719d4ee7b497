#include "zelvanor_launcher_core/protocol_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "zelvanor_launcher_core/platform_json.hpp"
#include "zelvanor_launcher_core/release_json.hpp"
#include "zelvanor_launcher_core/utf8.hpp"

namespace zelvanor_launcher_core::protocol {
namespace {

using json::Value;

// ---- names -------------------------------------------------------------------------------------

template <class U>
inline constexpr std::size_t SIZE = std::variant_size_v<typename U::Variant>;

constexpr std::array<std::string_view, SIZE<Command>> COMMAND_NAMES = {
    "Check",  "Detect", "FetchVersions",  "Install",  "InstallReplacing", "Uninstall", "Launch",
    "Reveal", "Pause",  "Cancel",         "UpdateLauncher", "Reserved",   "Configure"};
constexpr std::array<std::string_view, SIZE<Event>> EVENT_NAMES = {
    "Latest",    "Versions",     "LauncherRelease", "QuitForUpdate", "Notices",    "Installed",    "Progress",
    "Partial",   "DownloadKept", "ConfirmReplace",  "Finished",      "Screenshot", "CheckStarted", "CheckFinished"};
constexpr std::array<std::string_view, SIZE<JobPhase>> PHASE_NAMES = {"Downloading", "Reconnecting", "Verifying",
                                                                      "Waiting",     "Installing",   "Removing"};
constexpr std::array<std::string_view, SIZE<LatestRelease>> LATEST_NAMES = {"Found", "NoRelease", "Failed"};
constexpr std::array<std::string_view, SIZE<VersionTrack>> TRACK_NAMES = {"Stable", "Nightly", "Pinned"};
constexpr std::array<std::string_view, 2> SOURCE_NAMES = {"Feed", "GitHub"};
constexpr std::array<std::string_view, 9> ORIGIN_NAMES = {"Launcher", "ApplicationsFolder", "WindowsInstaller",
                                                          "Deb",      "Rpm",                "ArchPackage",
                                                          "Flatpak",  "AppImage",           "SystemBinary"};
static_assert(static_cast<std::size_t>(status::InstallOrigin::SystemBinary) + 1 == ORIGIN_NAMES.size());
static_assert(static_cast<std::size_t>(AnswerSource::GitHub) + 1 == SOURCE_NAMES.size());

template <class U>
constexpr const auto& names_of() {
  if constexpr (std::is_same_v<U, Command>) return COMMAND_NAMES;
  else if constexpr (std::is_same_v<U, Event>) return EVENT_NAMES;
  else if constexpr (std::is_same_v<U, JobPhase>) return PHASE_NAMES;
  else if constexpr (std::is_same_v<U, LatestRelease>) return LATEST_NAMES;
  else return TRACK_NAMES;
}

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

Result<std::uint64_t> read_u64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return fail(fmt::format("invalid value: {}, expected u64", json::describe(v)));
  return fail(wrong_type(v, "u64"));
}

Result<std::int64_t> read_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(fmt::format("invalid value: {}, expected i64", json::describe(v)));
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail(wrong_type(v, "i64"));
}

template <std::size_t N>
Result<std::size_t> read_name(const Value& v, const std::array<std::string_view, N>& names, std::string_view what) {
  ZL_TRY(auto text, read_text(v));
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return fail(fmt::format("unknown {} {}", what, shown(text)));
}

template <class F>
auto read_optional(const Value& v, F&& read) -> Result<std::optional<typename decltype(read(v))::value_type>> {
  using T = typename decltype(read(v))::value_type;
  if (v.is_null()) return std::optional<T>();
  ZL_TRY(auto got, read(v));
  return std::optional<T>(std::move(got));
}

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
  static Result<Fields> open(const Value& v, std::string_view expected) {
    if (!v.is_object()) return fail(wrong_type(v, expected));
    return Fields(v);
  }

  template <class F>
  auto required(std::string_view key, F&& read) -> decltype(read(std::declval<const Value&>())) {
    const Value* v = take(key);
    if (v == nullptr) return fail(fmt::format("missing field `{}`", key));
    auto got = read(*v);
    if (!got) return fail(fmt::format("`{}`: {}", key, got.error()));
    return got;
  }

  template <class T, class F>
  Result<T> or_default(std::string_view key, T fallback, F&& read) {
    if (take(key) == nullptr) return fallback;
    return required(key, std::forward<F>(read));
  }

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

Value to_json(status::InstallOrigin o) { return Value(ORIGIN_NAMES[static_cast<std::size_t>(o)]); }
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
  out["created_at"] = n.created_at ? Value(*n.created_at) : Value(nullptr);
  out["id"] = n.id;
  out["title"] = n.title;
  out["body"] = n.body;
  out["link"] = n.link ? Value(*n.link) : Value(nullptr);
  return out;
}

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
  out["version"] = i.version ? Value(i.version->text()) : Value(nullptr);
  out["updated_elsewhere"] = i.updated_elsewhere;
  out["origin"] = to_json(i.origin);
  return out;
}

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

// {"ok": value} or {"error": text}.
template <class T, class W>
Value result_json(const Result<T>& r, W&& write) {
  Value out = Value::object();
  if (r) {
    if constexpr (std::is_void_v<T>) {
      out["ok"] = nullptr;
    } else {
      out["ok"] = write(*r);
    }
  } else {
    out["error"] = r.error();
  }
  return out;
}

template <class F>
auto read_result(const Value& v, F&& read) -> Result<Result<typename decltype(read(v))::value_type>> {
  using T = typename decltype(read(v))::value_type;
  ZL_TRY(auto f, Fields::open(v, "a map with \"ok\" or \"error\""));
  if (v.size() != 1) return fail("expected exactly one of \"ok\" and \"error\"");
  if (v.contains("error")) {
    ZL_TRY(auto text, f.required("error", read_text));
    return Result<T>(fail(std::move(text)));
  }
  ZL_TRY(auto value, f.required("ok", read));
  ZL_CHECK(f.finish());
  return Result<T>(std::move(value));
}

// ---- Base64 (standard alphabet, padded) --------------------------------------------------------

constexpr std::string_view B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t block = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) block |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) block |= bytes[i + 2];
    out += B64[(block >> 18) & 63];
    out += B64[(block >> 12) & 63];
    out += n > 1 ? B64[(block >> 6) & 63] : '=';
    out += n > 2 ? B64[block & 63] : '=';
  }
  return out;
}

Result<std::vector<std::uint8_t>> read_base64(const Value& v) {
  ZL_TRY(auto text, read_text(v));
  if (text.size() % 4 != 0) return fail("invalid Base64: its length is not a multiple of 4");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t block = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::uint32_t d = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
      } else {
        const auto p = B64.find(c);
        if (p == std::string_view::npos || pad > 0) return fail("invalid Base64 character");
        d = static_cast<std::uint32_t>(p);
      }
      block = block << 6 | d;
    }
    // Bits below the kept bytes must be zero, so that each byte string has one form.
    if ((pad == 1 && (block & 0xFF) != 0) || (pad == 2 && (block & 0xFFFF) != 0)) return fail("invalid Base64 padding");
    out.push_back(static_cast<std::uint8_t>(block >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(block >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(block));
  }
  return out;
}

// ---- tagged unions -----------------------------------------------------------------------------

template <class U>
Value tag_of(const U& u) {
  Value out = Value::object();
  out["type"] = names_of<U>()[u.index()];
  return out;
}

// Writers of each alternative's fields into an object that holds its "type".
void put(Value&, const VersionTrack::Stable&) {}
void put(Value&, const VersionTrack::Nightly&) {}
void put(Value& o, const VersionTrack::Pinned& p) { o["tag"] = p.tag; }

Value to_json(const VersionTrack& t) {
  Value out = tag_of(t);
  std::visit([&](const auto& a) { put(out, a); }, t.value);
  return out;
}

void put(Value& o, const JobPhase::Downloading& p) {
  o["done"] = p.done;
  o["total"] = p.total;
}
void put(Value& o, const JobPhase::Reconnecting& p) {
  o["done"] = p.done;
  o["total"] = p.total;
}
void put(Value&, const JobPhase::Verifying&) {}
void put(Value&, const JobPhase::Waiting&) {}
void put(Value&, const JobPhase::Installing&) {}
void put(Value&, const JobPhase::Removing&) {}

Value to_json(const JobPhase& p) {
  Value out = tag_of(p);
  std::visit([&](const auto& a) { put(out, a); }, p.value);
  return out;
}

void put(Value& o, const LatestRelease::Found& f) { o["release"] = release::to_json(f.release); }
void put(Value&, const LatestRelease::NoRelease&) {}
void put(Value& o, const LatestRelease::Failed& f) { o["text"] = f.text; }

Value to_json(const LatestRelease& l) {
  Value out = tag_of(l);
  std::visit([&](const auto& a) { put(out, a); }, l.value);
  return out;
}

Value to_json(const InstallLocations& l) {
  Value out = Value::object();
  out["root"] = l.root ? Value(*l.root) : Value(nullptr);
  Value per_app = Value::object();
  for (const auto& [app, folder] : l.per_app) per_app[app] = folder;
  out["per_app"] = std::move(per_app);
  return out;
}

void put(Value& o, const Command::Check& c) { o["force"] = c.force; }
void put(Value&, const Command::Detect&) {}
void put(Value& o, const Command::FetchVersions& c) { o["app"] = c.app; }
void put(Value& o, const Command::Install& c) { o["app"] = c.app; }
void put(Value& o, const Command::InstallReplacing& c) {
  o["app"] = c.app;
  o["path"] = c.path;
}
void put(Value& o, const Command::Uninstall& c) { o["app"] = c.app; }
void put(Value& o, const Command::Launch& c) { o["app"] = c.app; }
void put(Value& o, const Command::Reveal& c) { o["app"] = c.app; }
void put(Value& o, const Command::Pause& c) { o["app"] = c.app; }
void put(Value& o, const Command::Cancel& c) { o["app"] = c.app; }
void put(Value&, const Command::UpdateLauncher&) {}
void put(Value& o, const Command::Reserved& c) { o["text"] = c.text; }
void put(Value& o, const Command::Configure& c) { o["options"] = to_json(c.options); }

void put(Value& o, const Event::Latest& e) {
  o["app"] = e.app;
  o["latest"] = to_json(e.latest);
  o["source"] = to_json(e.source);
}
void put(Value& o, const Event::Versions& e) {
  o["app"] = e.app;
  o["releases"] = result_json(e.releases, [](const std::vector<release::Release>& list) {
    Value out = Value::array();
    for (const auto& r : list) out.push_back(release::to_json(r));
    return out;
  });
}
void put(Value& o, const Event::LauncherRelease& e) { o["release"] = release::to_json(e.release); }
void put(Value&, const Event::QuitForUpdate&) {}
void put(Value& o, const Event::Notices& e) {
  Value a = Value::array();
  for (const auto& n : e.announcements) a.push_back(to_json(n));
  Value b = Value::array();
  for (const auto& n : e.alerts) b.push_back(to_json(n));
  o["announcements"] = std::move(a);
  o["alerts"] = std::move(b);
}
void put(Value& o, const Event::Installed& e) {
  o["app"] = e.app;
  o["installed"] = e.installed ? to_json(*e.installed) : Value(nullptr);
}
void put(Value& o, const Event::Progress& e) {
  o["app"] = e.app;
  o["phase"] = to_json(e.phase);
}
void put(Value& o, const Event::Partial& e) {
  o["app"] = e.app;
  o["partial"] = e.partial ? to_json(*e.partial) : Value(nullptr);
}
void put(Value& o, const Event::DownloadKept& e) {
  o["app"] = e.app;
  o["kept"] = e.kept;
}
void put(Value& o, const Event::ConfirmReplace& e) {
  o["app"] = e.app;
  o["path"] = e.path;
}
void put(Value& o, const Event::Finished& e) {
  o["app"] = e.app;
  o["outcome"] = result_json(e.outcome, [](const std::string& s) { return Value(s); });
}
void put(Value& o, const Event::Screenshot& e) {
  o["app"] = e.app;
  o["name"] = e.name;
  o["picture"] = result_json(e.picture, [](const std::vector<std::uint8_t>& b) { return Value(base64(b)); });
}
void put(Value&, const Event::CheckStarted&) {}
void put(Value& o, const Event::CheckFinished& e) {
  o["checked_at"] = e.checked_at;
  o["github_held_until"] = e.github_held_until ? Value(*e.github_held_until) : Value(nullptr);
}

// Readers of each alternative's fields; the "type" is taken already.
template <class T>
struct Read;

#define ZL_READ(T) \
  template <>      \
  struct Read<T> { \
    static Result<T> from(Fields& f); \
  };               \
  Result<T> Read<T>::from([[maybe_unused]] Fields& f)

Result<VersionTrack> read_track(const Value& v);
Result<JobPhase> read_phase(const Value& v);
Result<LatestRelease> read_latest(const Value& v);

ZL_READ(VersionTrack::Stable) { return VersionTrack::Stable{}; }
ZL_READ(VersionTrack::Nightly) { return VersionTrack::Nightly{}; }
ZL_READ(VersionTrack::Pinned) {
  VersionTrack::Pinned p;
  ZL_TRY(p.tag, f.required("tag", read_text));
  return p;
}

ZL_READ(JobPhase::Downloading) {
  JobPhase::Downloading p;
  ZL_TRY(p.done, f.required("done", read_u64));
  ZL_TRY(p.total, f.required("total", read_u64));
  return p;
}
ZL_READ(JobPhase::Reconnecting) {
  JobPhase::Reconnecting p;
  ZL_TRY(p.done, f.required("done", read_u64));
  ZL_TRY(p.total, f.required("total", read_u64));
  return p;
}
ZL_READ(JobPhase::Verifying) { return JobPhase::Verifying{}; }
ZL_READ(JobPhase::Waiting) { return JobPhase::Waiting{}; }
ZL_READ(JobPhase::Installing) { return JobPhase::Installing{}; }
ZL_READ(JobPhase::Removing) { return JobPhase::Removing{}; }

ZL_READ(LatestRelease::Found) {
  LatestRelease::Found l;
  ZL_TRY(l.release, f.required("release", read_release));
  return l;
}
ZL_READ(LatestRelease::NoRelease) { return LatestRelease::NoRelease{}; }
ZL_READ(LatestRelease::Failed) {
  LatestRelease::Failed l;
  ZL_TRY(l.text, f.required("text", read_text));
  return l;
}

ZL_READ(Command::Check) {
  Command::Check c;
  ZL_TRY(c.force, f.or_default("force", false, read_bool));
  return c;
}
ZL_READ(Command::Detect) { return Command::Detect{}; }
ZL_READ(Command::FetchVersions) {
  Command::FetchVersions c;
  ZL_TRY(c.app, f.required("app", read_text));
  return c;
}
ZL_READ(Command::Install) {
  Command::Install c;
  ZL_TRY(c.app, f.required("app", read_text));
  return c;
}
ZL_READ(Command::InstallReplacing) {
  Command::InstallReplacing c;
  ZL_TRY(c.app, f.required("app", read_text));
  ZL_TRY(c.path, f.required("path", read_text));
  return c;
}
ZL_READ(Command::Uninstall) {
  Command::Uninstall c;
  ZL_TRY(c.app, f.required("app", read_text));
  return c;
}
ZL_READ(Command::Launch) {
  Command::Launch c;
  ZL_TRY(c.app, f.required("app", read_text));
  return c;
}
ZL_READ(Command::Reveal) {
  Command::Reveal c;
  ZL_TRY(c.app, f.required("app", read_text));
  return c;
}
ZL_READ(Command::Pause) {
  Command::Pause c;
  ZL_TRY(c.app, f.required("app", read_text));
  return c;
}
ZL_READ(Command::Cancel) {
  Command::Cancel c;
  ZL_TRY(c.app, f.required("app", read_text));
  return c;
}
ZL_READ(Command::UpdateLauncher) { return Command::UpdateLauncher{}; }
ZL_READ(Command::Reserved) {
  Command::Reserved c;
  ZL_TRY(c.text, f.required("text", read_text));
  return c;
}
ZL_READ(Command::Configure) {
  Command::Configure c;
  ZL_TRY(c.options, f.required("options", options_from_json));
  return c;
}

ZL_READ(Event::Latest) {
  Event::Latest e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.latest, f.required("latest", read_latest));
  ZL_TRY(e.source, f.required("source", read_source));
  return e;
}
ZL_READ(Event::Versions) {
  Event::Versions e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.releases,
         f.required("releases", [](const Value& v) { return read_result(v, [](const Value& x) { return read_list(x, read_release); }); }));
  return e;
}
ZL_READ(Event::LauncherRelease) {
  Event::LauncherRelease e;
  ZL_TRY(e.release, f.required("release", read_release));
  return e;
}
ZL_READ(Event::QuitForUpdate) { return Event::QuitForUpdate{}; }
ZL_READ(Event::Notices) {
  Event::Notices e;
  ZL_TRY(e.announcements, f.required("announcements", [](const Value& v) { return read_list(v, read_notice); }));
  ZL_TRY(e.alerts, f.required("alerts", [](const Value& v) { return read_list(v, read_notice); }));
  return e;
}
ZL_READ(Event::Installed) {
  Event::Installed e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.installed, f.required("installed", [](const Value& v) { return read_optional(v, read_installed); }));
  return e;
}
ZL_READ(Event::Progress) {
  Event::Progress e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.phase, f.required("phase", read_phase));
  return e;
}
ZL_READ(Event::Partial) {
  Event::Partial e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.partial, f.required("partial", [](const Value& v) { return read_optional(v, read_partial); }));
  return e;
}
ZL_READ(Event::DownloadKept) {
  Event::DownloadKept e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.kept, f.required("kept", read_bool));
  return e;
}
ZL_READ(Event::ConfirmReplace) {
  Event::ConfirmReplace e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.path, f.required("path", read_text));
  return e;
}
ZL_READ(Event::Finished) {
  Event::Finished e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.outcome, f.required("outcome", [](const Value& v) { return read_result(v, read_text); }));
  return e;
}
ZL_READ(Event::Screenshot) {
  Event::Screenshot e;
  ZL_TRY(e.app, f.required("app", read_text));
  ZL_TRY(e.name, f.required("name", read_text));
  ZL_TRY(e.picture, f.required("picture", [](const Value& v) { return read_result(v, read_base64); }));
  return e;
}
ZL_READ(Event::CheckStarted) { return Event::CheckStarted{}; }
ZL_READ(Event::CheckFinished) {
  Event::CheckFinished e;
  ZL_TRY(e.checked_at, f.required("checked_at", read_i64));
  ZL_TRY(e.github_held_until, f.required("github_held_until", [](const Value& v) { return read_optional(v, read_i64); }));
  return e;
}

#undef ZL_READ

template <class U, std::size_t... I>
Result<U> read_alternative(std::size_t index, Fields& f, std::index_sequence<I...>) {
  Result<U> out = fail("unknown type");
  ((I == index ? (void)(out = Read<std::variant_alternative_t<I, typename U::Variant>>::from(f).map(
                             [](auto&& a) { return U(std::move(a)); }))
               : void()),
   ...);
  return out;
}

template <class U>
Result<U> read_union(const Value& v, std::string_view what) {
  ZL_TRY(auto f, Fields::open(v, fmt::format("a {} object with a \"type\"", what)));
  ZL_TRY(auto index, f.required("type", [&](const Value& t) { return read_name(t, names_of<U>(), what); }));
  ZL_TRY(U out, (read_alternative<U>(index, f, std::make_index_sequence<SIZE<U>>())));
  ZL_CHECK(f.finish());
  return out;
}

Result<VersionTrack> read_track(const Value& v) { return read_union<VersionTrack>(v, "version track"); }
Result<JobPhase> read_phase(const Value& v) { return read_union<JobPhase>(v, "job phase"); }
Result<LatestRelease> read_latest(const Value& v) { return read_union<LatestRelease>(v, "latest release"); }

Result<InstallLocations> read_locations(const Value& v) {
  ZL_TRY(auto f, Fields::open(v, "struct InstallLocations"));
  InstallLocations l;
  ZL_TRY(l.root, f.or_default("root", std::optional<std::string>(), [](const Value& x) { return read_optional(x, read_text); }));
  ZL_TRY(l.per_app, f.or_default("per_app", decltype(l.per_app)(), [](const Value& x) { return read_map(x, read_text); }));
  ZL_CHECK(f.finish());
  return l;
}

const json::ReadOptions& message_read_options() {
  static const json::ReadOptions options{false, json::Duplicates::Reject, MAX_MESSAGE_DEPTH, 0};
  return options;
}

}  // namespace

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

json::Value to_json(const Command& command) {
  Value out = tag_of(command);
  std::visit([&](const auto& a) { put(out, a); }, command.value);
  return out;
}

json::Value to_json(const Event& event) {
  Value out = tag_of(event);
  std::visit([&](const auto& a) { put(out, a); }, event.value);
  return out;
}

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

Result<Command> parse_command(std::string_view text) {
  ZL_TRY(auto doc, json::parse(text, message_read_options()));
  return command_from_json(doc);
}

Result<Event> parse_event(std::string_view text) {
  ZL_TRY(auto doc, json::parse(text, message_read_options()));
  return event_from_json(doc);
}

std::string write_line(const Command& command) { return json::write_compact(to_json(command)); }
std::string write_line(const Event& event) { return json::write_compact(to_json(event)); }

}  // namespace zelvanor_launcher_core::protocol
