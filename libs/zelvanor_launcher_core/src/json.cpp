/*
 * Turns text into a JSON value and back, with its own rules on duplicate keys, nesting depth, a
 * byte-order mark and NUL bytes. parse drives nlohmann's event parser with a Builder, which keeps
 * one frame for each open object or array. When one closes, its value is put into the frame below,
 * and the outermost value becomes the root. A callback that returns false stops the parser, and
 * the text it left becomes the failure.
 */
#include "zelvanor_launcher_core/json.hpp"

#include <limits>
#include <map>
#include <vector>

#include <fmt/format.h>

namespace zelvanor_launcher_core::json {

using base::Result;
using base::fail;
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Builds the document while tracking each open object's keys.
class Builder : public nlohmann::json_sax<Value> {
 public:
  Builder(const ReadOptions& options) : options_(options) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return fail_with("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Notes where the coming value belongs. A new key gets the present size as its slot, a repeated
  // one the slot of its first use. In {"a":1,"b":2,"a":3} the slots are 0, 1 and 0, so the result
  // is a=3, b=2 in that order, if duplicates are let through.
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    const auto [slot, fresh] = f.keys.try_emplace(k, f.value.size());
    // An object at depth last_wins_depth is exempt from the duplicate rules. The outermost
    // container has depth 1 and arrays count as well, so 0 exempts none.
    if (!fresh && stack_.size() != options_.last_wins_depth) {
      const bool top = stack_.size() == 1;
      if (options_.duplicates == Duplicates::Reject ||
          (options_.duplicates == Duplicates::RejectTopLevel && top)) {
        return fail_with(fmt::format("duplicate field `{}`", k));
      }
    }
    f.slot = slot->second;
    f.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // A text that is already set is kept, as it is the earlier reason.
    if (error_.empty()) error_ = clean(ex.what());
    return false;
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Value value;
    std::map<std::string, std::size_t, std::less<>> keys;  // key -> its position in `value`
    std::string key;
    std::size_t slot = 0;  // position of `key`; equal to the size for a new key
  };

  // Stores a finished value: as the root if nothing is open, at the end of an open array, or in
  // the slot that key() chose for an open object.
  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.value.is_array()) {
      f.value.push_back(std::move(v));
      return true;
    }
    // The ordered object finds keys by a linear search; the key index avoids that, which would
    // make large objects quadratic.
    auto& object = f.value.get_ref<Value::object_t&>();
    if (f.slot < object.size()) {
      (object.begin() + static_cast<std::ptrdiff_t>(f.slot))->second = std::move(v);
    } else {
      object.emplace_back(std::move(f.key), std::move(v));
    }
    return true;
  }

  bool open(Value v) {
    // Tested before the push, so max_depth is the number of containers that may be open at once:
    // with 2, [[1]] passes and [[[1]]] fails.
    if (stack_.size() >= options_.max_depth) return fail_with("recursion limit exceeded");
    stack_.push_back(Frame{std::move(v), {}, {}});
    return true;
  }

  bool close() {
    // The value is moved out before the pop destroys its frame, and put() then sees the enclosing
    // one.
    Value v = std::move(stack_.back().value);
    stack_.pop_back();
    return put(std::move(v));
  }

  bool fail_with(std::string text) {
    error_ = std::move(text);
    return false;
  }

  // nlohmann's texts start with "[json.exception.parse_error.101] "; keep the readable part.
  static std::string clean(std::string text) {
    if (auto p = text.find("] "); p != std::string::npos && text.starts_with("[json.")) text.erase(0, p + 2);
    return text;
  }

  // Held by reference, so the options must outlive the builder.
  const ReadOptions& options_;
  std::vector<Frame> stack_;
  Value root_;
  std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view text, const ReadOptions& options) {
  if (text.starts_with(BOM)) {
    if (!options.allow_bom) return fail("expected value at line 1 column 1 (byte-order mark)");
    text.remove_prefix(BOM.size());
  }
  Builder builder(options);
  bool ok = false;
  try {
    // The last argument makes the parser strict: text after the value is an error.
    ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& ex) {
    // Rule breaks come back as false; this turns what is thrown on the way into an ordinary
    // failure.
    return fail(ex.what());
  }
  if (!ok) {
    std::string e = builder.error();
    if (e.empty()) e = "invalid JSON";
    return fail(e);
  }
  // nlohmann's lexer takes a NUL byte for the end of the input, so text after one would pass
  // unread. A NUL never belongs in JSON text; anything before the value's end already failed.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return fail(fmt::format("unexpected NUL byte at byte {}; expected end of input", nul + 1));
  }
  // Moves the root out, so it can be taken once.
  return builder.take();
}

std::string write_compact(const Value& value) {
  // An indent of -1 writes everything on one line. The replace handler puts a substitute character
  // for invalid UTF-8, where the library's default would throw.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string write_pretty(const Value& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Unsigned is tested first, because nlohmann's is_number_integer is true for unsigned values too.
// 9223372036854775808, one above the limit, gives nothing, and so does a floating point number
// such as 1.0.
std::optional<std::int64_t> as_i64(const Value& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Names type and value for error messages. Strings go through dump, so they appear quoted and
// escaped; arrays and objects are named without their content.
std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Value::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace zelvanor_launcher_core::json
