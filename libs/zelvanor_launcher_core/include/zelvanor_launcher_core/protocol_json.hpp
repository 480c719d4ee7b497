#pragma once
// The JSON form of the protocol's messages, for tools that speak to a backend over a pipe (the
// headless driver) and for their tests. Kept out of protocol.hpp so that the window's includers
// don't pull in the JSON library.
//
// Form, stable from one build to the next:
// - A tagged union is an object whose "type" is the alternative's name ("Check", "Downloading",
//   "Pinned", ...) followed by the alternative's fields under their own names, in field order:
//   {"type":"Install","app":"orvo"}, {"type":"Progress","app":"orvo","phase":{"type":"Verifying"}}.
// - Enumerations are their variant names as strings ("Feed", "PortableZip", "WindowsInstaller").
// - An optional that is absent is null; a `Result` is {"ok":value} (a Status: {"ok":null}) or
//   {"error":"text"}, with "kind" beside "error" for a failure that is not `Other`
//   ({"error":"paused","kind":"Paused"}); bytes are one Base64 string; releases have their stored form
//   (release_json.hpp).
//
// Reading is strict, for input that comes from outside: a field of the wrong JSON type, a number
// out of its range, an unknown "type", an unknown key, a text holding a NUL character or a repeated
// key fails the whole message. Fields whose value has a default (`Check.force`, the fields of
// `BackendOptions` and `InstallLocations`) may be left out; every other field is required.
#include <string>
#include <string_view>

#include "zelvanor_launcher_core/json.hpp"
#include "zelvanor_launcher_core/protocol.hpp"
#include "base/result.hpp"

namespace zelvanor_launcher_core::protocol {

using base::Result;

// Nesting deeper than this fails a read; the deepest message nests 6 levels.
inline constexpr std::size_t MAX_MESSAGE_DEPTH = 16;

json::Value to_json(const BackendOptions& options);
json::Value to_json(const Command& command);
json::Value to_json(const Event& event);

Result<BackendOptions> options_from_json(const json::Value& value);
Result<Command> command_from_json(const json::Value& value);
Result<Event> event_from_json(const json::Value& value);

// One message from one JSON text (repeated keys and deep nesting refused while parsing).
Result<Command> parse_command(std::string_view text);
Result<Event> parse_event(std::string_view text);

// One line of compact JSON, without its line feed.
std::string write_line(const Command& command);
std::string write_line(const Event& event);

}  // namespace zelvanor_launcher_core::protocol
