#pragma once
// The eleven interface languages: codes, names, embedded catalogs, plural rules and scripts, the
// lookup by code, the picker order and the matching of system language tags.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelvanor_launcher_ui::i18n::catalog {
struct Catalog;
}

namespace zelvanor_launcher_ui::i18n::lang {

// Chinese and Japanese need a Chinese or Japanese system font. No interface language is Korean,
// but Korean text (a folder's name) needs a Korean one.
enum class Script : std::uint8_t { Chinese = 0, Japanese = 1, Other = 2, Korean = 3 };

using PluralRule = std::size_t (*)(std::uint64_t n);

std::size_t plural_none(std::uint64_t n);
std::size_t plural_one_other(std::uint64_t n);
std::size_t plural_zero_one(std::uint64_t n);
std::size_t plural_czech(std::uint64_t n);
std::size_t plural_polish(std::uint64_t n);
std::size_t plural_east_slavic(std::uint64_t n);

struct LangInfo {
  std::string_view code;          // the value stored in the settings' `language`
  std::string_view native;        // the name in the language itself
  std::string_view english;
  std::string_view catalog_text;  // the embedded catalog; empty for English
  unsigned plural_forms;          // forms of every @plural entry of the catalog
  PluralRule plural;
  Script script;

  // The parsed catalog, parsed on the first call in the process (other callers wait for it).
  const catalog::Catalog& catalog() const;
};

// In this order; the position is the language's index. English is entry 0.
extern const std::array<LangInfo, 11> LANGUAGES;

// A handle on one entry of LANGUAGES, valid for the whole process; copy it freely.
class Lang {
 public:
  // English.
  constexpr Lang() : info_(&LANGUAGES[0]) {}
  explicit constexpr Lang(const LangInfo& info) : info_(&info) {}

  static Lang english() { return Lang(); }
  // The first entry whose code equals `code`, ASCII case ignored; nothing is trimmed.
  static std::optional<Lang> from_code(std::string_view code);
  // All eleven as the language picker lists them: English, then by folded native name.
  static std::vector<Lang> for_picker();

  const LangInfo& info() const { return *info_; }
  const LangInfo* operator->() const { return info_; }
  std::size_t index() const { return static_cast<std::size_t>(info_ - LANGUAGES.data()); }

  // Two handles denote one language when their codes are equal.
  friend bool operator==(Lang a, Lang b) { return a.info_->code == b.info_->code; }

 private:
  const LangInfo* info_;
};

// The supported language a tag from the environment or the system denotes (de-DE, en_US.UTF-8,
// sr_RS@latin, zh-Hant-TW, C), or none.
std::optional<Lang> lang_from_tag(std::string_view tag);

}  // namespace zelvanor_launcher_ui::i18n::lang
