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

// Whether Windows keeps a file of this (plain) component under exactly this name. It doesn't for
// a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 with the superscripts 1-3 too, CONIN$,
// CONOUT$; in any case, alone or before an extension, spaces before the dot ignored), for a name
// that ends in a dot or a space (Windows drops them).
bool windows_keeps(std::string_view component);

// Whether a component has the form Windows gives a long name's short 8.3 alias: up to eight
// characters before the dot with a "~" and digits at their end, and up to three after it
// ("LONGFO~1", "PROGRA~2.TXT").
bool is_short_alias(std::string_view name);

// Whether Windows may give `name`, another entry of the same folder, the short alias `alias`
// (one for which is_short_alias holds), where short names are made: the two would then name
// one file or folder. A name that is an 8.3 name itself gets none; another one's alias keeps the
// first characters of its name and of its extension after the last dot.
bool may_be_alias_of(std::string_view alias, std::string_view name);

}  // namespace tovik_update::portable::names
