#pragma once
// How a ZIP entry's stored name becomes a path inside the destination. Archives come from
// Windows, so names are read the Windows way on every system: "\" separates like "/", and drive
// letters and "\\server" forms are prefixes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik_update::portable::names {

// The stored name as text: UTF-8 when it is valid UTF-8, otherwise code page 437.
std::string stored_name_text(std::string_view raw);

// The name's components when it stays inside the destination: none for a NUL or another control
// character, a root, a drive or network prefix, or ".." steps that climb above the top. "." and
// ".." that stay inside are kept, so callers see and refuse them.
std::optional<std::vector<std::string>> enclosed_name(std::string_view text);

// A component that is not "." or "..".
bool is_plain(std::string_view component);

}  // namespace tovik_update::portable::names
