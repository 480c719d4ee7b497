#include "gpu/gpu.hpp"

namespace tovik_window::gpu {

// Windows draws through OpenGL alone for now.
void offer_direct3d(Offer&) {}

}  // namespace tovik_window::gpu
