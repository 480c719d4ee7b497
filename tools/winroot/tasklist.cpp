// Stand-in for System32\tasklist.exe: the task table comes from "$WINROOT_STATE/tasks.csv" (rows in
// tasklist's CSV form, without the header). Knows /FI "IMAGENAME eq <name>", /NH and /FO CSV.
#include <sstream>

#include "standin.hpp"
#include "base/ascii.hpp"

namespace {

using base::ascii::to_lower;
std::string lower(std::string_view s) { return to_lower(s); }

// The image name of one CSV row: the text between the first pair of quotes.
std::string image_name(const std::string& row) {
  if (row.size() < 2 || row[0] != '"') return {};
  auto end = row.find('"', 1);
  return end == std::string::npos ? std::string() : row.substr(1, end - 1);
}

int tasklist(const winroot::standin::Invocation& inv, std::string& out) {
  std::string image_filter;
  bool header = true;
  std::string format = "TABLE";
  for (std::size_t i = 0; i < inv.args.size(); ++i) {
    std::string a = lower(inv.args[i]);
    if (a == "/nh") {
      header = false;
    } else if (a == "/fo" && i + 1 < inv.args.size()) {
      format = lower(inv.args[++i]);
    } else if (a == "/fi" && i + 1 < inv.args.size()) {
      std::string f = inv.args[++i];
      const std::string prefix = "imagename eq ";
      if (lower(f.substr(0, prefix.size())) != prefix) {
        out = "ERROR: The search filter cannot be recognized.\r\n";
        return 1;
      }
      image_filter = lower(f.substr(prefix.size()));
    } else {
      out = "ERROR: Invalid argument/option - '" + inv.args[i] + "'.\r\n";
      return 1;
    }
  }
  if (format != "csv") {
    out = "ERROR: only /FO CSV is stood in for.\r\n";
    return 1;
  }
  auto table = winroot::standin::read_file(inv.state + "/tasks.csv").value_or("");
  std::istringstream rows(table);
  std::string row;
  std::string matches;
  while (std::getline(rows, row)) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    if (image_filter.empty() || lower(image_name(row)) == image_filter) matches += row + "\r\n";
  }
  if (matches.empty()) {
    out = "INFO: No tasks are running which match the specified criteria.\r\n";
    return 0;
  }
  if (header) out = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
  out += matches;
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return winroot::standin::main(argc, argv, tasklist); }
