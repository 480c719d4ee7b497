/*
 * Opens the window together with a renderer, trying one adapter after another until a pair works.
 * The backends first fill an `Offer`; the chooser, or failing one the front of the list, then
 * picks among its candidates, and the last resort follows once those run out or the chooser gives
 * up. Each try makes a fresh window, since the flags depend on the candidate. Every reason for
 * failure gathers in `tried`, which becomes the final error.
 */
#include "gpu/gpu.hpp"

#include <SDL.h>

#include <algorithm>

#include "base/log.hpp"

namespace tovik_window::gpu {
namespace log = base::log;
using base::fail;

namespace {

constexpr std::string_view LOG_TARGET = "tovik_window::gpu";

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : "; ") + s;
  return out;
}

}  // namespace

base::Result<Opened> open(const RendererOptions& options, const Settings& settings, const WindowMaker& make_window) {
  Offer offer;
  if (options.backends.has(GraphicsBackend::Dx11)) offer_direct3d(offer);
  if (options.backends.has(GraphicsBackend::Gl)) offer_opengl(offer);
  std::vector<std::string> tried = offer.failures;
  for (const std::string& f : offer.failures) log::info(LOG_TARGET, "{}", f);

  auto attempt = [&](const Candidate& c) -> base::Result<Opened> {
    const std::string what = c.backend_name() + " on " + c.info().name;
    const DeviceRequest request = options.device_request ? options.device_request(c) : DeviceRequest{};
    base::Result<Opened> result = fail("");
    // Compared before `make_window` runs, so a refusal here leaves no window to destroy.
    if (request.required_limits.worse(c.limits()) != request.required_limits) {
      result = fail("the graphics adapter cannot give what the window asks of it");
    } else if (auto window = make_window(c.window_flags()); !window) {
      result = fail(window.error().text());
    } else {
      auto renderer = c.open(*window, request, settings);
      if (renderer) {
        log::info(LOG_TARGET, "drawing with {}", what);
        // The window goes out as a bare pointer: from here the caller has to destroy it.
        return Opened{*window, std::move(*renderer), c.backend_name(), c.info().name};
      }
      // The next candidate may need other window flags, so this window can't be reused.
      SDL_DestroyWindow(*window);
      result = fail(renderer.error().text());
    }
    log::warn(LOG_TARGET, "couldn't draw with {}: {}", what, result.error());
    tried.push_back(what + ": " + result.error().text());
    return result;
  };

  // Borrowed pointers; `offer` keeps ownership until the function returns. Each failed round
  // erases one, so three candidates mean at most three attempts.
  std::vector<const Candidate*> left;
  for (const auto& c : offer.candidates) left.push_back(c.get());
  while (!left.empty()) {
    const Adapter* chosen = left.front();  // the renderer's own choice: Direct3D's first
    if (options.choose_adapter) {
      const std::vector<const Adapter*> adapters(left.begin(), left.end());
      auto choice = (*options.choose_adapter)(adapters, nullptr);
      if (!choice) {
        // The chooser's error is returned alone only if nothing failed earlier, backend failures
        // included; otherwise it joins the list and the last resort still gets its turn.
        if (tried.empty()) return fail(choice.error().text());
        tried.push_back(choice.error().text());
        break;
      }
      chosen = *choice;
    }
    const auto at = std::find(left.begin(), left.end(), chosen);
    // Ends the whole search, skipping the last resort too.
    if (at == left.end()) return fail("the adapter chooser returned an adapter it was not given");
    if (auto opened = attempt(**at)) return opened;
    left.erase(at);
  }
  for (const auto& c : offer.last_resort) {
    if (auto opened = attempt(*c)) return opened;
  }
  if (tried.empty()) return fail("no graphics backend that this window can use");
  return fail("no renderer could draw the window (tried " + joined(tried) + ")");
}

}  // namespace tovik_window::gpu
