/*
 * Ties the general updater in tovik_update to this launcher by filling in its app constant, user
 * agent and built-in version. The install is looked up through the backend's shared state, and the
 * caller then passes it to the update. Paths are narrowed to the data and cache folders on the
 * way.
 */
#include "zelvanor_launcher_native/self_update.hpp"

#include "backend/shared.hpp"

namespace zelvanor_launcher_native::self_update {

const std::optional<Install>& current(backend::Shared& shared) {
  // The lookup runs when the slot is still unfilled; later readers get the answer the slot holds.
  return shared.launcher_install.get([] { return tovik_update::self_update::current(LAUNCHER_APP); });
}

}  // namespace zelvanor_launcher_native::self_update

namespace zelvanor_launcher_native::self_update {

tovik_update::paths::Paths to_update_paths(const Paths& paths) { return {paths.data, paths.cache}; }

Status update(const Install& install, const zelvanor_launcher_core::release::Release& release,
              zelvanor_launcher_core::platform::Platform platform, const Paths& paths, const http::Stop& stop,
              const tovik_update::self_update::PhaseReport& progress, const tovik_update::self_update::Readiness& ready,
              const tovik_update::self_update::UpdateSetup& setup, std::optional<tovik_update::http::Http> client) {
  // A client made here lives in the by-value parameter, so it outlasts the forwarded call that
  // borrows it.
  if (!client) client = tovik_update::http::Http::create(std::string(USER_AGENT));
  return tovik_update::self_update::update(LAUNCHER_APP, install, release, platform, *client, to_update_paths(paths),
                                           stop, progress, ready, BUILT_IN_VERSION, setup);
}

std::optional<std::string> take_failure(const Paths& paths) {
  return tovik_update::self_update::take_failure(to_update_paths(paths));
}

// Judged against the system clock, not a clock handed to the backend.
bool just_updated_to(const Paths& paths, const zelvanor_launcher_core::release::Release& release) {
  return tovik_update::self_update::just_updated_to(to_update_paths(paths), release.tag,
                                                    zelvanor_launcher_core::clock::Clock::unix_seconds());
}

}  // namespace zelvanor_launcher_native::self_update
