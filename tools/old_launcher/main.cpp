// Plays a running launcher that updates itself: the launcher's own update (the wrapper the
// backend calls) for a portable copy whose path is given in place of this program's, with a
// client that trusts a test authority and reaches GitHub's host names at loopback addresses.
// The release is made from the arguments. Prints "handed off" or the failure text; exits 0 or 1
// once the helper has been started.
//
//   old_launcher EXE TRUST_FILE TAG ASSET_NAME ASSET_URL SIZE SHA256 [HOST:PORT:ADDRESS:PORT...]
#include <cstdio>
#include <string>

#include "tovik_update/http.hpp"
#include "tovik_update/self_update.hpp"
#include "zelvanor_launcher_native/paths.hpp"
#include "zelvanor_launcher_native/self_update.hpp"

namespace fs = std::filesystem;
namespace su = zelvanor_launcher_native::self_update;
using base::Status;

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: old_launcher EXE TRUST_FILE TAG ASSET_NAME ASSET_URL SIZE SHA256 [CONNECT_TO...]\n");
    return 2;
  }
  const fs::path exe = argv[1];
  tovik_update::http::Options options;
  options.user_agent = std::string(su::USER_AGENT);
  options.trust_file = fs::path(argv[2]);
  for (int i = 8; i < argc; ++i) options.resolve.emplace_back(argv[i]);

  zelvanor_launcher_core::release::Release release;
  release.tag = argv[3];
  release.version = zelvanor_launcher_core::version::parse(release.tag);
  const auto size = tovik_update::http::parse_u64(argv[6]);
  if (!size) return 2;
  release.assets.push_back({argv[4], *size, argv[5], std::string(argv[7])});

  auto install = tovik_update::self_update::detect(su::LAUNCHER_APP, exe);
  auto located = tovik_update::paths::resolve(zelvanor_launcher_native::paths::layout(exe));
  if (!install || !located) {
    std::printf("no install or folders for %s\n", exe.c_str());
    return 1;
  }
  tovik_update::self_update::UpdateSetup setup;
  setup.running = exe;
  tovik_update::http::Stop stop;
  const Status done = su::update(*install, release, {}, zelvanor_launcher_native::paths::from(*located), stop,
                                 [](const auto&) {}, [] { return Status{}; }, setup,
                                 tovik_update::http::Http(std::move(options)));
  std::printf("%s\n", done ? "handed off" : done.error().text().c_str());
  return done ? 0 : 1;
}
