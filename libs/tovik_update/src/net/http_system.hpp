#pragma once
// What the HTTPS client takes from the system, one member per system (http_posix.cpp,
// http_win32.cpp).

namespace tovik_update::http::system {

// Whether server certificates are checked against the system's own store through the TLS
// library's native option (Windows); elsewhere the TLS library reads the system's bundle itself.
bool use_system_certificate_store();

}  // namespace tovik_update::http::system
