// Test helper: the launcher's HTTPS client set up as the program sets it up at start (the
// system's proxy, the GitHub token from the environment), fetching one URL, so that a check can
// watch Windows' TLS, certificate and proxy roads under Wine from outside the window.
//
//   https_probe [--trust-file PEM] text URL
//   https_probe [--trust-file PEM] api URL
//   https_probe [--trust-file PEM] download URL FILE SIZE SHA256
//   https_probe trust-root PEM
//
// --trust-file replaces the system's trusted certificates by the file, as the tests' client
// option does. trust-root adds a certificate to Windows' trusted roots of the computer.
// Prints "proxy HOST:PORT" or "proxy none", then "ok ..." and exits 0, or "error: TEXT" and
// exits 1; 2 for wrong arguments. The download's back-off passes at once: the refusal after its
// last attempt is the text a user would read minutes later.
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "root_store.hpp"
#include "zelvanor_launcher_native/http.hpp"
#include "zelvanor_launcher_native/proxy.hpp"

namespace http = zelvanor_launcher_native::http;

namespace {

int usage() {
  std::fputs("usage: https_probe [--trust-file PEM] text|api URL | download URL FILE SIZE SHA256 | trust-root PEM\n",
             stderr);
  return 2;
}

int done(const base::Status& s, const std::string& what) {
  if (!s) {
    std::printf("error: %s\n", s.error().text().c_str());
    return 1;
  }
  std::printf("ok %s\n", what.c_str());
  return 0;
}

// Steady time that jumps over every wait instead of sleeping through it.
zelvanor_launcher_core::clock::Clock hurried_clock() {
  auto skipped = std::make_shared<std::atomic<std::int64_t>>(0);
  auto c = zelvanor_launcher_core::clock::Clock::system();
  c.now = [skipped] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(skipped->load()); };
  c.sleep = [skipped](std::chrono::milliseconds d) {
    skipped->fetch_add(d.count());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> trust_file;
  if (args.size() >= 2 && args[0] == "--trust-file") {
    trust_file = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  const std::string mode = args[0];
  if (mode == "trust-root") {
    if (args.size() != 2) return usage();
    return done(https_probe::trust_root(args[1]), "trusted " + args[1]);
  }

  http::Http::Options options;
  options.proxy = zelvanor_launcher_native::proxy::pick();
  if (const char* raw = std::getenv(std::string(http::TOKEN_VARIABLE).c_str())) options.token = std::string(raw);
  if (trust_file) options.trust_file = *trust_file;
  options.clock = hurried_clock();
  if (options.proxy)
    std::printf("proxy %s:%u\n", options.proxy->host.c_str(), static_cast<unsigned>(options.proxy->port));
  else
    std::printf("proxy none\n");
  const http::Http client(std::move(options));

  if (mode == "text" && args.size() == 2) {
    auto got = client.get_text(args[1]);
    if (!got) return done(base::fail(got.error().text()), "");
    return done({}, got->has_value() ? fmt::format("{} bytes", (*got)->size()) : "not found");
  }
  if (mode == "api" && args.size() == 2) {
    auto got = client.get_api(args[1], std::nullopt);
    if (!got) return done(base::fail(got.error().text()), "");
    const auto* fresh = std::get_if<http::ApiAnswer::Fresh>(&got->value);
    return done({}, fresh ? fmt::format("{} bytes", fresh->body.size()) : "no fresh answer");
  }
  if (mode == "download" && args.size() == 5) {
    char* end = nullptr;
    const auto size = std::strtoull(args[3].c_str(), &end, 10);
    if (!end || *end != '\0') return usage();
    http::Stop stop;
    return done(client.download(args[1], args[2], size, args[4], stop, {}), "downloaded " + args[2]);
  }
  return usage();
}
