// The command and event readers over one text. Whatever either accepts must write back to a
// line that reads as the same message, and that line must be the one it writes again.
#include <string>

#include "fuzz_input.hpp"
#include "zelvanor_launcher_core/protocol_json.hpp"
#include "base/utf8.hpp"

using namespace zelvanor_launcher_core;
namespace utf8 = base::utf8;

namespace {

template <class M, class Parse>
void round_trip(const M& message, Parse parse) {
  const std::string line = protocol::write_line(message);
  ZL_FUZZ_CHECK(utf8::valid(line) && line.find('\n') == std::string::npos);
  auto again = parse(line);
  ZL_FUZZ_CHECK(again.has_value());
  ZL_FUZZ_CHECK(*again == message);
  ZL_FUZZ_CHECK(protocol::write_line(*again) == line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zl_fuzz::text(data, size);
  if (auto command = protocol::parse_command(text)) {
    ZL_FUZZ_CHECK(text.find('\0') == std::string_view::npos);
    round_trip(*command, protocol::parse_command);
  }
  if (auto event = protocol::parse_event(text)) round_trip(*event, protocol::parse_event);
  return 0;
}
