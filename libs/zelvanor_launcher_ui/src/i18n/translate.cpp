#include <atomic>
#include <mutex>
#include <vector>

#include "zelvanor_launcher_ui/i18n_catalog.hpp"
#include "zelvanor_launcher_ui/i18n_translate.hpp"

namespace zelvanor_launcher_ui::i18n::translate {

using lang::LANGUAGES;

namespace {

// One word, written by the main thread only; a reader sees the old or the new language.
std::atomic<std::size_t> CURRENT{0};

struct Memo {
  std::mutex mutex;
  bool filled = false;
  std::string code;
  std::string message;
  std::string translation;
};
Memo& last() {
  static Memo* const memo = new Memo;  // never destroyed, like the catalogs
  return *memo;
}

// The captures of `text` when the template matches it; every placeholder takes at least one
// character, the first occurrence of the next literal ends a capture.
bool match(const catalog::Template& tmpl, std::string_view text, std::vector<std::string_view>& captures) {
  captures.clear();
  const auto& lit = tmpl.literals;
  if (!text.starts_with(lit.front())) return false;
  std::string_view rest = text.substr(lit.front().size());
  const std::size_t k = tmpl.names.size();
  for (std::size_t i = 1; i < k; ++i) {
    if (rest.empty()) return false;
    // Searching from after the first character of the rest; a literal that starts with a
    // continuation byte could meet mid-character, so start at the next character boundary.
    std::size_t from = 1;
    while (from < rest.size() && (static_cast<unsigned char>(rest[from]) & 0xC0) == 0x80) ++from;
    const std::size_t at = rest.find(lit[i], from);
    if (at == std::string_view::npos) return false;
    captures.push_back(rest.substr(0, at));
    rest.remove_prefix(at + lit[i].size());
  }
  if (k > 0) {
    const std::string& tail = lit.back();
    if (rest.size() <= tail.size() || !rest.ends_with(tail)) return false;
    captures.push_back(rest.substr(0, rest.size() - tail.size()));
  } else if (rest != std::string_view()) {
    return false;  // unreachable for built templates: a source without "{" is never one
  }
  return true;
}

}  // namespace

void set_current(Lang lang) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < LANGUAGES.size(); ++i) {
    if (LANGUAGES[i].code == lang->code) {
      index = i;
      break;
    }
  }
  CURRENT.store(index, std::memory_order_relaxed);
}

Lang current() {
  const std::size_t i = CURRENT.load(std::memory_order_relaxed);
  return Lang(LANGUAGES[i < LANGUAGES.size() ? i : 0]);
}

std::string_view t(std::string_view source) { return tr(current(), source); }

std::string_view tr(Lang lang, std::string_view source) {
  return lang->catalog().plain(source).value_or(source);
}

std::string_view tr_ctx(Lang lang, std::string_view context, std::string_view source) {
  const catalog::Catalog& c = lang->catalog();
  if (const auto ctx = c.contexts.find(context); ctx != c.contexts.end()) {
    if (const auto hit = ctx->second.find(source); hit != ctx->second.end()) return hit->second;
  }
  return c.plain(source).value_or(source);
}

std::string trn(Lang lang, std::uint64_t n, std::string_view one, std::string_view other) {
  std::string key;
  key.reserve(one.size() + 1 + other.size());
  key.append(one).append("|").append(other);
  const catalog::Catalog& c = lang->catalog();
  std::string_view chosen;
  if (const auto hit = c.plurals.find(key); hit != c.plurals.end() && !hit->second.empty()) {
    const auto& forms = hit->second;
    chosen = forms[std::min(lang->plural(n), forms.size() - 1)];
  } else {
    chosen = n == 1 ? one : other;  // the English rule, whatever the language
  }
  const std::string digits = std::to_string(n);
  return fmt(chosen, {{"n", digits}});
}

std::string fmt(std::string_view text, std::span<const Arg> args) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find('}', open + 1);
    const Arg* arg = nullptr;
    if (close != std::string_view::npos) {
      const std::string_view name = text.substr(open + 1, close - open - 1);
      for (const Arg& a : args) {
        if (a.name == name) {
          arg = &a;
          break;
        }
      }
    }
    if (arg) {
      out.append(arg->value);
      pos = close + 1;
    } else {
      out.push_back('{');  // the rest, name included, is scanned again as ordinary text
      pos = open + 1;
    }
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string fmt(std::string_view text, std::initializer_list<Arg> args) {
  return fmt(text, std::span<const Arg>(args.begin(), args.size()));
}

std::string message(Lang lang, std::string_view text) {
  const catalog::Catalog& c = lang->catalog();
  if (const auto hit = c.messages.find(text); hit != c.messages.end()) return hit->second;
  std::vector<std::string_view> captures;
  for (const catalog::Template& tmpl : c.templates) {
    if (!match(tmpl, text, captures)) continue;
    std::vector<Arg> args;
    args.reserve(captures.size());
    for (std::size_t i = 0; i < captures.size(); ++i) args.push_back({tmpl.names[i], captures[i]});
    return fmt(tmpl.translation, args);
  }
  return std::string(text);
}

std::string msg(std::string_view text) {
  const Lang lang = current();
  Memo& memo = last();
  std::lock_guard lock(memo.mutex);
  if (memo.filled && memo.code == lang->code && memo.message == text) return memo.translation;
  std::string result = message(lang, text);
  memo.filled = true;
  memo.code = lang->code;
  memo.message = text;
  memo.translation = result;
  return result;
}

}  // namespace zelvanor_launcher_ui::i18n::translate
