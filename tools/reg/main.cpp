// reg: the registry stand-in from the command line, for tests and for seeding a store.
//
//   reg [--file STORE] add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEP] [/hex BYTES] [/f] [/reg:32|/reg:64]
//   reg [--file STORE] query  KEY [/v NAME | /ve] [/reg:32|/reg:64]
//   reg [--file STORE] delete KEY [/v NAME | /ve] [/f] [/reg:32|/reg:64]
//
// KEY starts with HKCU, HKLM, HKCR or their long names. TYPE is REG_SZ (default), REG_EXPAND_SZ,
// REG_MULTI_SZ (strings split at SEP, default the two characters \0), REG_BINARY (hex digits),
// REG_DWORD, REG_QWORD (decimal or 0x hex), REG_NONE or a type number. /hex stores the given
// bytes unchanged under any type, so malformed values can be planted. "add" without /v or /ve
// creates the key; "delete" without them deletes the key with everything under it.
// The store is --file, else $TOVIK_REGISTRY_FILE, else the per-user default.
// Exit code 0 on success, 1 on failure or when the key or value doesn't exist, 2 on bad usage.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "tovik_update/registry.hpp"

namespace reg = tovik_update::registry;

namespace {

// Prints the reason and the synopsis to stderr and returns 2, so main can end any bad command line
// with `return usage(...)`.
int usage(std::string_view why) {
  fmt::print(stderr, "ERROR: {}\nusage: reg [--file STORE] add|query|delete KEY [/v NAME | /ve] [/t TYPE] [/d DATA] "
                     "[/s SEP] [/hex BYTES] [/f] [/reg:32|/reg:64]\n",
             why);
  return 2;
}

using base::ascii::iequals;

// Takes the whole text or nothing: from_chars stops at the first character that isn't a digit, so
// "12x" fails because `end` falls short of the text's end. Empty text, a minus sign and a value
// above 64 bits fail too.
std::optional<std::uint64_t> number(std::string_view text) {
  int base = 10;
  // "0x1F" loses its prefix and is parsed in base 16 to 31. A bare "0x" stays with the decimal
  // parse, which stops at the x and fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::uint8_t>> hex(std::string_view text) {
  auto bytes = base::ascii::unhex(text);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// Tries the names first, case ignored, then any 32-bit number, so a type without a name can still
// be written: "0x20" gives type 32.
std::optional<reg::Type> parse_type(std::string_view t) {
  for (auto type : {reg::Type::None, reg::Type::Sz, reg::Type::ExpandSz, reg::Type::Binary, reg::Type::Dword,
                    reg::Type::DwordBigEndian, reg::Type::MultiSz, reg::Type::Qword}) {
    if (iequals(t, reg::type_name(type))) return type;
  }
  if (auto n = number(t); n && *n <= 0xFFFFFFFF) return static_cast<reg::Type>(*n);
  return std::nullopt;
}

// A DWORD or QWORD whose bytes can't be decoded breaks out of the switch and is shown as raw hex,
// like the types that have no case here.
std::string show(const reg::Value& v) {
  switch (v.type) {
    case reg::Type::Sz:
    case reg::Type::ExpandSz:
      return *reg::as_string(v);
    case reg::Type::MultiSz: {
      std::string out;
      auto strings = reg::as_multi_sz(v);
      for (const auto& s : *strings) out += (out.empty() ? "" : "\\0") + s;
      return out;
    }
    case reg::Type::Dword:
    case reg::Type::DwordBigEndian:
      if (auto d = reg::as_dword(v)) return fmt::format("0x{:x}", *d);
      break;
    case reg::Type::Qword:
      if (auto q = reg::as_qword(v)) return fmt::format("0x{:x}", *q);
      break;
    default:
      break;
  }
  return base::ascii::hex(std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size()),
                                           base::ascii::HexCase::Upper);
}

void print_value(std::string_view name, const reg::Value& v) {
  fmt::print("    {}    {}    {}\n", name.empty() ? "(Default)" : name, reg::type_name(v.type), show(v));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::size_t i = 0;
  // --file counts only in front of the operation; the option loop below would refuse it as
  // unknown. The store has to be set before the first registry call.
  if (i + 1 < args.size() && args[i] == "--file") {
    reg::set_location(std::filesystem::path(args[i + 1]));
    i += 2;
  }
  if (i + 2 > args.size()) return usage("an operation and a key are needed");
  std::string_view op = args[i++];
  std::string_view full_key = args[i++];

  // No name means the key itself, an empty name its default value, hence an optional instead of an
  // empty string.
  std::optional<std::string> name;
  std::optional<std::string> type_text, data, raw;
  std::string sep = "\\0";
  bool wow32 = false;
  // Options may come in any order, and the last of a repeated or conflicting pair wins: "/reg:32
  // /reg:64" leaves wow32 false.
  for (; i < args.size(); ++i) {
    std::string_view a = args[i];
    // Moves i onto the option's argument, so the loop's own ++i then steps past it. The argument
    // is taken as it stands, even with a leading slash: "/v /f" names a value "/f".
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string(args[++i]);
    };
    if (iequals(a, "/v")) {
      if (!(name = next())) return usage("/v needs a name");
    } else if (iequals(a, "/ve")) {
      name = "";
    } else if (iequals(a, "/t")) {
      if (!(type_text = next())) return usage("/t needs a type");
    } else if (iequals(a, "/d")) {
      if (!(data = next())) return usage("/d needs data");
    } else if (iequals(a, "/s")) {
      auto s = next();
      // An empty separator would be found at `start` each time, and the splitting loop under "add"
      // would never move on.
      if (!s || s->empty()) return usage("/s needs a separator");
      sep = *s;
    } else if (iequals(a, "/hex")) {
      if (!(raw = next())) return usage("/hex needs bytes");
    } else if (iequals(a, "/f")) {
    } else if (iequals(a, "/reg:32")) {
      wow32 = true;
    } else if (iequals(a, "/reg:64")) {
      wow32 = false;
    } else {
      return usage(fmt::format("unknown option {}", a));
    }
  }

  // HKCU\Software\X splits into HKCU and Software\X. Without a backslash find gives npos, so the
  // whole text is the root and the key stays empty.
  std::string_view root_text = full_key.substr(0, full_key.find('\\'));
  std::string_view key = root_text.size() < full_key.size() ? full_key.substr(root_text.size() + 1) : "";
  reg::Root root;
  if (iequals(root_text, "HKCU") || iequals(root_text, "HKEY_CURRENT_USER")) {
    root = reg::Root::CurrentUser;
  } else if (iequals(root_text, "HKLM") || iequals(root_text, "HKEY_LOCAL_MACHINE")) {
    // Only HKLM has separate 32-bit and 64-bit roots here; /reg:32 changes nothing for HKCU and
    // HKCR.
    root = wow32 ? reg::Root::LocalMachine32 : reg::Root::LocalMachine64;
  } else if (iequals(root_text, "HKCR") || iequals(root_text, "HKEY_CLASSES_ROOT")) {
    root = reg::Root::ClassesRoot;
  } else {
    return usage(fmt::format("unknown root {}", root_text));
  }

  auto failed = [](const std::string& text) {
    fmt::print(stderr, "ERROR: {}\n", text);
    return 1;
  };
  constexpr std::string_view MISSING = "The system was unable to find the specified registry key or value.";

  if (iequals(op, "add")) {
    if (!name) {
      auto r = reg::create_key(root, key);
      return r ? 0 : failed(r.error().text());
    }
    reg::Type type = reg::Type::Sz;
    if (type_text) {
      auto t = parse_type(*type_text);
      if (!t) return usage(fmt::format("unknown type {}", *type_text));
      type = *t;
    }
    reg::Value value;
    std::string d = data.value_or("");
    // Checked before the type's own encoding, so the bytes needn't fit the type: "/t REG_DWORD
    // /hex 01" stores a single byte.
    if (raw) {
      auto bytes = hex(*raw);
      if (!bytes) return usage("/hex needs an even number of hex digits");
      value = reg::Value{type, std::move(*bytes)};
    } else if (type == reg::Type::Sz || type == reg::Type::ExpandSz) {
      value = reg::sz(d, type);
    } else if (type == reg::Type::MultiSz) {
      std::vector<std::string> parts;
      std::size_t start = 0;
      // With the default separator, a\0b gives "a" at position 1, then start is 3, no further
      // separator is found and "b" ends the loop. Empty data gives no strings; a trailing
      // separator adds an empty last one.
      while (!d.empty()) {
        std::size_t at = d.find(sep, start);
        parts.push_back(d.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + sep.size();
      }
      value = reg::multi_sz(parts);
    } else if (type == reg::Type::Dword || type == reg::Type::Qword) {
      auto n = number(d);
      // The range check has to come before the cast to 32 bits, which would turn 0x100000001 into
      // 1. Without /d the text is empty and is refused here.
      if (!n || (type == reg::Type::Dword && *n > 0xFFFFFFFF)) return usage(fmt::format("bad number {}", d));
      value = type == reg::Type::Dword ? reg::dword(static_cast<std::uint32_t>(*n)) : reg::qword(*n);
    } else {
      auto bytes = hex(d);
      if (!bytes) return usage("binary data needs an even number of hex digits");
      value = reg::Value{type, std::move(*bytes)};
    }
    auto r = reg::write(root, key, *name, value);
    return r ? 0 : failed(r.error().text());
  }

  if (iequals(op, "query")) {
    // The outer result reports a failed lookup, the inner bool an absent key.
    auto exists = reg::key_exists(root, key);
    if (!exists) return failed(exists.error().text());
    if (!*exists) return failed(std::string(MISSING));
    std::string shown = std::string(reg::root_name(root).substr(0, reg::root_name(root).find(' ')));
    if (!key.empty()) shown += "\\" + std::string(key);
    if (name) {
      auto v = reg::read(root, key, *name);
      if (!v) return failed(v.error().text());
      if (!*v) return failed(std::string(MISSING));
      // Shows the name with its stored capitals: asking for PATH prints Path if that is how it was
      // written. If the names can't be listed, the typed one stays.
      std::string stored = *name;
      if (auto names = reg::value_names(root, key)) {
        for (const auto& n : *names) {
          if (iequals(n, *name)) stored = n;
        }
      }
      fmt::print("{}\n", shown);
      print_value(stored, **v);
      return 0;
    }
    // Both lists are fetched before anything is printed, so a failure leaves standard output
    // empty.
    auto names = reg::value_names(root, key);
    auto subs = reg::subkeys(root, key);
    if (!names) return failed(names.error().text());
    if (!subs) return failed(subs.error().text());
    fmt::print("{}\n", shown);
    for (const auto& n : *names) {
      // A value that can't be read is left out, and the exit code stays 0.
      if (auto v = reg::read(root, key, n); v && *v) print_value(n, **v);
    }
    for (const auto& s : *subs) fmt::print("{}\\{}\n", shown, s);
    return 0;
  }

  if (iequals(op, "delete")) {
    // Both calls give an error or a bool, where false means there was nothing to delete.
    auto r = name ? reg::remove(root, key, *name) : reg::remove_key(root, key);
    if (!r) return failed(r.error().text());
    return *r ? 0 : failed(std::string(MISSING));
  }

  return usage(fmt::format("unknown operation {}", op));
}
