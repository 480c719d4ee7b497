#pragma once
// Strict JSON reading and key-ordered writing on nlohmann-json.
//
// nlohmann accepts a leading byte-order mark and repeated keys silently; the stored files and
// outside documents of this program must be able to refuse both, so reading goes through our own
// SAX handler.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace zelvanor_launcher_core::json {

using base::Result;

// Objects keep their keys in insertion order, so written files have fixed key orders.
using Value = nlohmann::ordered_json;

enum class Duplicates {
  Reject,          // a repeated key anywhere fails the read
  RejectTopLevel,  // only a repeated key of the top-level object fails; deeper, the last value wins
  LastWins,        // the last value wins everywhere (its key keeps the first position)
};

struct ReadOptions {
  bool allow_bom = false;                      // a leading U+FEFF is skipped instead of refused
  Duplicates duplicates = Duplicates::Reject;
  std::size_t max_depth = 128;                 // nesting deeper than this fails the read
  // Objects at this nesting depth (1: the top level) keep the last value of a repeated key
  // whatever `duplicates` says; 0: none. For maps of records inside a strict document.
  std::size_t last_wins_depth = 0;
};

// Reads one whole JSON document; trailing non-white-space text fails.
// Error texts say what went wrong and where ("duplicate field `tag` at line 1 column 20").
Result<Value> parse(std::string_view text, const ReadOptions& options = {});

// Compact form: no spaces, keys in stored order, non-ASCII written as UTF-8.
std::string write_compact(const Value& value);
// Two-space indented form, "key": value, no final line feed.
std::string write_pretty(const Value& value);

// The value as a signed 64-bit integer: none for another type or an unsigned value beyond its range.
std::optional<std::int64_t> as_i64(const Value& value);

// serde-style name of a value's JSON type, for wrong-type messages: "string \"x\"", "integer `5`", "map", ...
std::string describe(const Value& value);

}  // namespace zelvanor_launcher_core::json
