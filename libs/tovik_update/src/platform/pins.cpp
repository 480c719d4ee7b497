/*
 * Keeps each app's version choice in a shared JSON file, as a map from app id to the raw JSON
 * value. Pins::load reads and checks the file, set changes one entry, and save writes the whole
 * map back. Values are interpreted only when tracks calls read_track, so entries this code doesn't
 * understand survive a load and save. Stable is the default: set stores it as no entry, and a file
 * that can't be used loads as an empty map.
 */
#include "base/files.hpp"
#include "tovik_update/pins.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "tovik_update/folders.hpp"
#include "tovik_update/paths.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/files.hpp"

namespace tovik_update::pins {

namespace fs = std::filesystem;
namespace json = zelvanor_launcher_core::json;
namespace log = base::log;
using base::Result;
using base::fail;

constexpr std::string_view LOG_TARGET = "tovik_update::pins";
// A version choice per app of the suite is a few hundred bytes; the file is shared, so it may hold
// others' entries too. The pretty form is written while it stays well under what is read; past that
// the compact form (another writer's may be compact, and pretty is about 1.5 times its size), so a
// file that was read can always be written back, and what is written is always read back.
constexpr std::uint64_t MAX_FILE = 4u << 20;
constexpr std::uint64_t MAX_PRETTY = 2u << 20;

namespace {

using folders::absolute_env;

// HOME decides whenever it is set: an empty value means no home at all, and the account's folder
// is asked for only when the variable is missing.
std::optional<fs::path> home() {
  if (const char* h = std::getenv("HOME"); h != nullptr) {
    return *h ? std::optional<fs::path>(h) : std::nullopt;
  }
  return folders::account_home();
}

// Counts the top-level "apps" keys. Other top-level keys are ignored, repeated or not; only a
// second "apps" makes the file damaged.
class AppsKeys : public nlohmann::json_sax<json::Value> {
 public:
  int count = 0;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool key(string_t& k) override {
    // Depth 1 is the inside of the outermost object. In {"apps": {"apps": "Nightly"}} the first
    // key is met at depth 1 and counts, while the second is an app id at depth 2 and doesn't.
    if (depth_ == 1 && k == "apps") ++count;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Arrays count as levels too, so an object inside a top-level array value is never taken for the
  // outermost one.
  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

Result<Pins> parse_file(std::string_view text) {
  json::ReadOptions options;
  // An app id that is repeated inside "apps" is accepted, and its last value holds. This also
  // hides a repeated "apps", which is why the text is walked again with AppsKeys.
  options.duplicates = json::Duplicates::LastWins;
  ZL_TRY(auto doc, json::parse(text, options));
  if (!doc.is_object()) return fail(fmt::format("invalid type: {}, expected struct File", json::describe(doc)));
  AppsKeys keys;
  // The result is not needed: json::parse has already accepted the text, and this pass only counts
  // keys.
  json::Value::sax_parse(text.begin(), text.end(), &keys, nlohmann::detail::input_format_t::json, true);
  if (keys.count > 1) return fail(std::string("duplicate field `apps`"));
  Pins pins;
  auto apps = doc.find("apps");
  // An object without "apps" is a valid file with no choices.
  if (apps == doc.end()) return pins;
  if (!apps->is_object()) return fail(fmt::format("invalid type: {}, expected a map", json::describe(*apps)));
  for (const auto& [id, value] : apps->items()) pins.apps[id] = value;
  return pins;
}

}  // namespace

// Accepts "Stable" and "Nightly" either as a string or as an object with one null member, such as
// {"Nightly": null}. A pinned version must be {"Pinned": "<tag>"}; the bare string "Pinned" gives
// nullopt, as does any other shape.
std::optional<VersionTrack> read_track(const json::Value& value) {
  auto unit = [](std::string_view name) -> std::optional<VersionTrack> {
    if (name == "Stable") return VersionTrack::Stable{};
    if (name == "Nightly") return VersionTrack::Nightly{};
    return std::nullopt;
  };
  if (value.is_string()) return unit(value.get<std::string>());
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto first = value.begin();
  const std::string& name = first.key();
  const json::Value& inner = first.value();
  if (name == "Pinned") {
    if (!inner.is_string()) return std::nullopt;
    return VersionTrack::Pinned{inner.get<std::string>()};
  }
  if (!inner.is_null()) return std::nullopt;
  return unit(name);
}

// TOVIK_VERSIONS_FILE names the file itself and wins over everything else; the other sources give
// only a data folder, to which the fixed subpath is added.
std::optional<fs::path> default_path_for(bool in_flatpak) {
  if (auto file = absolute_env("TOVIK_VERSIONS_FILE")) return file;
  std::optional<fs::path> data;
  if (in_flatpak) {
    // Inside a Flatpak the usual data variable points to the app's private folder, so the host's
    // folder is used to reach the file that is shared between apps.
    data = absolute_env("HOST_XDG_DATA_HOME");
    if (!data) {
      if (auto h = home()) data = *h / ".local" / "share";
    }
  } else {
    data = folders::local_app_data();
  }
  if (!data) return std::nullopt;
  return *data / "Quembrel" / "versions" / "versions.json";
}

std::optional<fs::path> Pins::default_path() {
  std::error_code ec;
  // If the check itself fails, exists returns false and the ordinary data folder is used.
  return default_path_for(fs::exists("/.flatpak-info", ec));
}

// Reports no failure to the caller: each problem is logged or passed to set_aside, and an empty
// Pins comes back. Only a failed read goes to set_aside; bad UTF-8 and bad JSON are just logged
// here.
Pins Pins::load(const fs::path& path) {
  auto text = base::files::read_data_file(path, MAX_FILE);
  if (!text) {
    base::files::set_aside(path, text.error().text(), LOG_TARGET);
    return {};
  }
  // The read worked but there is no text, which is a normal state and needs no warning.
  if (!*text) return {};
  if (!base::utf8::valid(**text)) {
    log::warn(LOG_TARGET, "couldn't read {} (stream did not contain valid UTF-8); every app follows stable releases",
              base::files::to_utf8(path));
    return {};
  }
  auto pins = parse_file(**text);
  if (!pins) {
    log::warn(LOG_TARGET, "{} is damaged ({}); every app follows stable releases", base::files::to_utf8(path), pins.error());
    return {};
  }
  return std::move(*pins);
}

// Replaces the app's whole entry, including a value that read_track couldn't interpret. Other
// apps' entries are not touched.
void Pins::set(std::string_view app, const VersionTrack& track) {
  if (track.is<VersionTrack::Stable>()) {
    if (auto it = apps.find(std::string(app)); it != apps.end()) apps.erase(it);
  } else if (const auto* pinned = track.get_if<VersionTrack::Pinned>()) {
    json::Value value = json::Value::object();
    // Pinning to tag "v2" stores {"Pinned": "v2"}, the form that read_track reads back.
    value["Pinned"] = pinned->tag;
    apps[std::string(app)] = std::move(value);
  } else {
    apps[std::string(app)] = "Nightly";
  }
}

// Lists only choices that differ from the default. An explicit "Stable" and an unreadable value
// are left out of the list but stay in `apps`, so save still writes them.
std::vector<std::pair<std::string, VersionTrack>> Pins::tracks() const {
  std::vector<std::pair<std::string, VersionTrack>> out;
  for (const auto& [id, value] : apps) {
    auto track = read_track(value);
    if (track && !track->is<VersionTrack::Stable>()) out.emplace_back(id, *track);
  }
  return out;
}

namespace {

json::Value file_value(const Pins& pins) {
  json::Value map = json::Value::object();
  // The ids are unique and sorted already: appended, not looked up (the ordered object's lookup is a
  // linear search, which made a large file quadratic).
  auto& entries = map.get_ref<json::Value::object_t&>();
  entries.reserve(pins.apps.size());
  for (const auto& [id, value] : pins.apps) entries.emplace_back(id, value);
  json::Value file = json::Value::object();
  // The map must be complete by now, since `entries` refers to storage inside it.
  file["apps"] = std::move(map);
  return file;
}

}  // namespace

std::string text(const Pins& pins) {
  const json::Value file = file_value(pins);
  std::string pretty = json::write_pretty(file);
  // The limit applies to the finished text: exactly 2097152 bytes are still written pretty, one
  // more gives the compact form.
  if (pretty.size() <= MAX_PRETTY) return pretty;
  return json::write_compact(file);
}

Status Pins::save(const fs::path& path) const {
  const std::string bytes = text(*this);
  // Checked before the file is opened for writing, against the same limit load reads with. Changes
  // made with set can push the map past it even in compact form.
  if (bytes.size() > MAX_FILE) {
    return fail(fmt::format("{} would be {} bytes, more than the {} it may hold; it was left as it was",
                            base::files::to_utf8(path), bytes.size(), MAX_FILE));
  }
  return base::files::write_atomic(path, bytes);
}

}  // namespace tovik_update::pins
