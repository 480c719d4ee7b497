// The update library's client with the system's proxy choice; apart from http.cpp so tests that
// build clients from options link without the registry.
#include "tovik_update/http.hpp"

namespace tovik_update::http {

Http Http::create(std::string user_agent) {
  Options options;
  options.user_agent = std::move(user_agent);
  options.proxy = proxy::pick();
  options.log_target = "tovik_update::http";
  options.require_digest = true;
  return Http(std::move(options));
}

}  // namespace tovik_update::http
