// The driver's standard input as raw bytes, read from the descriptor itself (not through stdio) so
// that the program can exit while a read waits.
#pragma once

#include <cstddef>

namespace backend_driver::standard_input {

// Makes the descriptor give every byte as it is; once, before the first read.
void open_raw();
// Up to `size` bytes into `buffer`: how many, 0 at the end of input, or -1 on an error.
long read(char* buffer, std::size_t size);

}  // namespace backend_driver::standard_input
