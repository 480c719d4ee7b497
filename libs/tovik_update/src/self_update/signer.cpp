/*
 * Checks that files come from the same publisher as a reference copy of the app. signed_like
 * verifies both files and compares what the verifier returned for each. file_check wraps it into a
 * callback that applies it to the app's own program and to files starting with "MZ", and accepts
 * the others once they could be read.
 */
#include "tovik_update/signer.hpp"

#include <fmt/format.h>

#include "base/files.hpp"
#include "tovik_update/path_parts.hpp"
#include "base/utf8.hpp"

namespace tovik_update::self_update {

namespace fs = std::filesystem;
using base::fail;

namespace text {
std::string reference_unsigned(std::string_view app, std::string_view reason) {
  return fmt::format("this copy of {} isn't signed ({}), so it doesn't install updates", app, reason);
}
std::string candidate_unsigned(const fs::path& candidate, std::string_view reason) {
  return fmt::format("{} isn't signed ({})", path_parts::to_text(candidate), reason);
}
std::string other_publisher(const fs::path& candidate, std::string_view app) {
  return fmt::format("{} isn't signed by {}'s publisher", path_parts::to_text(candidate), app);
}
std::string unreadable_file(const fs::path& file, std::string_view reason) {
  return fmt::format("couldn't read {} to check its signature ({})", path_parts::to_text(file), reason);
}
}  // namespace text

Status signed_like(const AppDescriptor& app, const fs::path& reference, const fs::path& candidate,
                   const authenticode::Verifier& verify) {
  // The reference goes first, so a copy that isn't signed itself is reported as such before the
  // candidate is looked at.
  auto ours = verify(reference);
  if (!ours) return fail(text::reference_unsigned(app.display_name, ours.error().text()));
  auto theirs = verify(candidate);
  if (!theirs) return fail(text::candidate_unsigned(candidate, theirs.error().text()));
  if (*ours != *theirs) return fail(text::other_publisher(candidate, app.display_name));
  return {};
}

FileCheck file_check(const AppDescriptor& app, fs::path reference, fs::path exe_name, authenticode::Verifier verify) {
  // The callback holds its own copies of everything it needs, so it may outlive this call and its
  // arguments.
  return [app, reference = std::move(reference), exe_name = std::move(exe_name),
          verify = std::move(verify)](const fs::path& file) -> Status {
    // The name is tested before the content, so the app's program needs a signature whatever its
    // first bytes are.
    if (file.filename() == exe_name) return signed_like(app, reference, file, verify);
    auto opened = base::files::File::open_read(file);
    if (!opened) return fail(text::unreadable_file(file, opened.error().text()));
    char head[2] = {};
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, and zero means the end of the file. An empty
    // or one-byte file leaves got below 2 and passes as not being a program.
    while (got < sizeof head) {
      auto n = opened->read(head + got, sizeof head - got);
      if (!n) return fail(text::unreadable_file(file, n.error().text()));
      if (*n == 0) break;
      got += *n;
    }
    if (got == 2 && head[0] == 'M' && head[1] == 'Z') return signed_like(app, reference, file, verify);
    return {};
  };
}

}  // namespace tovik_update::self_update
