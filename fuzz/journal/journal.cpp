// The reader of a portable update's journal: what it accepts keeps every file inside its folder,
// writes back to bytes that read to the same journal, and writing that again gives the same bytes.
#include "fuzz_input.hpp"
#include "tovik_update/path_parts.hpp"
#include "zelvanor_launcher_native/portable.hpp"

namespace portable = zelvanor_launcher_native::portable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = zl_fuzz::text(data, size);
  const auto read = portable::read_journal(input);
  if (!read) return 0;
  ZL_FUZZ_CHECK(read->folder.is_absolute());
  // A removal names no package and places nothing.
  if (read->step == portable::Journal::Step::Removal) {
    ZL_FUZZ_CHECK(read->previous && read->package.empty() && read->placed.empty() && read->backed_up.empty());
  } else {
    ZL_FUZZ_CHECK(read->package.is_absolute());
  }
  ZL_FUZZ_CHECK(read->placed.size() + read->backed_up.size() <= portable::JOURNAL_ENTRIES);
  for (const auto* list : {&read->placed, &read->backed_up})
    for (const auto& file : *list) ZL_FUZZ_CHECK(tovik_update::path_parts::is_plain_relative(file));
  const auto bytes = portable::journal_text(*read);
  ZL_FUZZ_CHECK(bytes.has_value());
  const auto again = portable::read_journal(*bytes);
  ZL_FUZZ_CHECK(again.has_value() && *again == *read);
  ZL_FUZZ_CHECK(portable::journal_text(*again) == bytes);
  return 0;
}
