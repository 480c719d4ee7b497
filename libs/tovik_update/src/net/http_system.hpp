#pragma once
// What the HTTPS client takes from the system, one member per system (http_posix.cpp,
// http_win32.cpp).

namespace tovik_update::http::system {

// Whether server certificates are checked against the system's own store through the TLS
// library's native option (Windows); elsewhere the TLS library reads the system's bundle itself.
bool use_system_certificate_store();

// Whether the TLS library is Schannel, which checks revocation and takes the revocation options.
bool schannel();

// After a handshake on Schannel (`context` its CtxtHandle): whether it couldn't tell whether the
// server's certificates were revoked (no revocation server answered, or none is named), read from
// what its check left in the system's cache. False where that can't be told.
bool revocation_unknown(void* context);

}  // namespace tovik_update::http::system
