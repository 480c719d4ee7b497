#pragma once
// Socket helpers shared by the server and the proxy.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "testserver/testserver.hpp"

namespace testserver::net {

// A listening socket on 127.0.0.1 with a free port.
int listen_loopback(std::uint16_t& port);
int connect_loopback(std::uint16_t port);
// Waits until fd is readable or `wake` fires; false when stopping.
bool readable(int fd, int wake, int timeout_ms = -1);
// Reads up to the blank line after the head; what follows stays in `rest`.
std::optional<std::string> read_head(int fd, int wake, std::string& rest);
bool parse_head(const std::string& head, Request& out);
bool send_all(int fd, const char* data, std::size_t n);
std::string lower(std::string_view s);

}  // namespace testserver::net
