#pragma once
// Every displayed text passes through these: plain, context and plural lookups, placeholder
// filling, and the translation of backend messages by exact text or template.
//
// The current language is one word written by the main thread (`set_current`) and read by the
// lookups without a lock. `t`, `tr` and `tr_ctx` return text borrowed from the catalog or from
// their argument (keep the argument alive, as a literal is) and do not allocate once the
// language's catalog is parsed.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "zelvanor_launcher_ui/i18n_lang.hpp"

namespace zelvanor_launcher_ui::i18n::translate {

using lang::Lang;

void set_current(Lang lang);
Lang current();

std::string_view t(std::string_view source);
std::string_view tr(Lang lang, std::string_view source);
// The context's translation, else the plain one, else the source.
std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view source);
// The form for `n` of the pair keyed "one|other", with {n} filled; English rule when the
// catalog lacks the pair.
std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other);

struct Arg {
  std::string_view name;
  std::string_view value;
};
// Fills {name} placeholders from the pairs (the first pair of a name wins); placeholders without
// a pair and a "{" without "}" stay as written; filled values are not scanned again.
std::string fmt(std::string_view text, std::span<const Arg> args);
std::string fmt(std::string_view text, std::initializer_list<Arg> args = {});

// A backend message translated by the catalog's exact messages, else its first matching
// template, else unchanged.
std::string message(Lang lang, std::string_view text);
// `message` in the current language, remembering the last answer (a toast redrawn every frame
// is matched once).
std::string msg(std::string_view text);

}  // namespace zelvanor_launcher_ui::i18n::translate
