// The driver's input lines: the first byte says where the rest is cut in two. Both pieces
// together give the same lines as the whole at once; every kept line is within the limit and
// holds no line feed, and the numbers count up from 1.
#include "fuzz_input.hpp"
#include "input_lines.hpp"

#include <string>
#include <vector>

namespace {

constexpr std::size_t MAX_LINE = 16;

std::vector<backend_driver::InputLines::Line> lines_of(const std::vector<std::string_view>& pieces) {
  backend_driver::InputLines lines(MAX_LINE);
  for (const auto piece : pieces) lines.add(piece);
  lines.end();
  std::vector<backend_driver::InputLines::Line> out;
  while (auto line = lines.next()) out.push_back(std::move(*line));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input = zl_fuzz::text(data + 1, size - 1);
  const std::size_t cut = data[0] % (input.size() + 1);
  const auto whole = lines_of({input});
  ZL_FUZZ_CHECK(lines_of({input.substr(0, cut), input.substr(cut)}) == whole);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    ZL_FUZZ_CHECK(whole[i].number == i + 1);
    if (whole[i].text) ZL_FUZZ_CHECK(whole[i].text->size() <= MAX_LINE && whole[i].text->find('\n') == std::string::npos);
  }
  return 0;
}
