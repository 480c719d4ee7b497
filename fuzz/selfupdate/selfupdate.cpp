// The update helper's argument reader and the two self-update records. The first byte picks:
// 0 the argument list (NUL-separated), 1 "self-update.txt" (tag line, then the record, against
// a fixed clock), 2 "self-update-error.txt" (written by the helper, read once by the next start).
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "tovik_update/handoff.hpp"

namespace su = tovik_update::self_update;
namespace fs = std::filesystem;

namespace {

void arguments(std::string_view input) {
  std::vector<std::string> args;
  for (std::size_t at = 0; at <= input.size();) {
    const auto end = std::min(input.find('\0', at), input.size());
    args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  const auto read = su::read_helper_arguments(args);
  if (!read) {
    ZL_FUZZ_CHECK(args.empty() || args[0] != su::FINISH_FLAG);
    return;
  }
  if (!*read) return;
  // What was read is written back as a list that reads to the same.
  const auto again = su::read_helper_arguments(su::helper_arguments((*read)->pid, (*read)->old_exe, (*read)->finish));
  ZL_FUZZ_CHECK(again && *again && **again == **read);
}

void marker(std::string_view input) {
  const auto [tag, record] = zl_fuzz::split(input);
  constexpr std::int64_t now = 1'700'000'000;
  if (!su::marker_names(record, tag, now)) return;
  ZL_FUZZ_CHECK(record.substr(0, tag.size()) == tag);
  // A record that counts still counts with a carriage return before its line feeds.
  std::string crlf;
  for (char c : record) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (tag.find('\n') == std::string_view::npos && (tag.empty() || tag.back() != '\r')) {
    ZL_FUZZ_CHECK(su::marker_names(crlf, tag, now) || crlf.find("\r\r") != std::string::npos);
  }
}

void failure(std::string_view input) {
  static const fs::path dir = fs::temp_directory_path() / ("zl-fuzz-selfupdate-" + std::to_string(::getpid()));
  const tovik_update::paths::Paths paths{dir, dir / "cache"};
  ZL_FUZZ_CHECK(su::record_failure(paths.data, input).has_value());
  const auto taken = su::take_failure(paths);
  ZL_FUZZ_CHECK(taken && *taken == input);
  ZL_FUZZ_CHECK(!su::take_failure(paths));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = zl_fuzz::text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: arguments(rest); break;
    case 1: marker(rest); break;
    default: failure(rest); break;
  }
  return 0;
}
