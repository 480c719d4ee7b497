// The settings notation reader on any text: no crash; what it accepts writes back to a text that
// reads to the same value, the same settings record and the same store map.
#include "fuzz_input.hpp"
#include "tovik_notation/notation.hpp"
#include "zelvanor_launcher_ui/settings.hpp"

namespace settings = zelvanor_launcher_ui::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zl_fuzz::text(data, size);

  const auto doc = tovik_notation::read(text);
  if (doc) {
    const auto written = tovik_notation::write(*doc);
    ZL_FUZZ_CHECK(written.has_value());
    const auto again = tovik_notation::read(*written);
    ZL_FUZZ_CHECK(again.has_value() && *again == *doc);
  }

  const auto record = settings::decode(text);
  ZL_FUZZ_CHECK(!record || doc);  // a record only from a well-formed text
  if (record) {
    const auto encoded = settings::encode(*record);
    ZL_FUZZ_CHECK(encoded.has_value());
    const auto back = settings::decode(*encoded);
    ZL_FUZZ_CHECK(back.has_value() && *back == *record);
    ZL_FUZZ_CHECK(settings::encode(*back) == encoded);
  }

  const auto map = tovik_notation::read_text_map(text);
  if (map) {
    const auto written = tovik_notation::write_text_map(*map);
    ZL_FUZZ_CHECK(written.has_value());
    ZL_FUZZ_CHECK(tovik_notation::read_text_map(*written) == map);
  }
  return 0;
}
