// The driver's input lines: the same lines with the same numbers however the input is cut.
#include <gtest/gtest.h>

#include "input_lines.hpp"

namespace backend_driver {

[[maybe_unused]] static void PrintTo(const InputLines::Line& line, std::ostream* out) {
  *out << line.number << ": " << (line.text ? "\"" + *line.text + "\"" : "refused");
}

namespace {

using Line = InputLines::Line;

std::vector<Line> lines_of(std::string_view input, std::size_t piece_size, std::size_t max_line) {
  InputLines lines(max_line);
  for (std::size_t at = 0; at < input.size(); at += piece_size) lines.add(input.substr(at, piece_size));
  lines.end();
  std::vector<Line> out;
  while (auto line = lines.next()) out.push_back(std::move(*line));
  return out;
}

TEST(DriverInputLines, SameLinesWhateverPiecesTheInputComesIn) {
  // A line at the limit is kept; one past it is refused whole, where its line feed falls in a
  // piece, and the lines around it keep their numbers; the last line needs no line feed.
  const std::string input = "one\n\n" + std::string(8, 'a') + "\n" + std::string(9, 'b') + "\n" + std::string(30, 'c') +
                            "\r\nlast";
  const std::vector<Line> expected = {
      {1, "one"}, {2, ""}, {3, std::string(8, 'a')}, {4, std::nullopt}, {5, std::nullopt}, {6, "last"}};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{9},
                                  std::size_t{10}, std::size_t{64}, input.size()}) {
    EXPECT_EQ(lines_of(input, piece, 8), expected) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace backend_driver
