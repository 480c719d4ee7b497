#include "open_files.hpp"

// WinSock sockets are kernel handles with no per-process limit a program could lower.
bool lower_open_file_limit(unsigned long) { return false; }
