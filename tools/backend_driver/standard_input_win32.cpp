#include "standard_input.hpp"

#include <climits>

#include <fcntl.h>
#include <io.h>

namespace backend_driver::standard_input {

// The C runtime reads a descriptor as text by default: a 0x1A byte would end the input early.
void open_raw() { _setmode(0, _O_BINARY); }

long read(char* buffer, std::size_t size) {
  const unsigned count = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  return _read(0, buffer, count);
}

}  // namespace backend_driver::standard_input
