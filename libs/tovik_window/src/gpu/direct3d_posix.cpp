#include "gpu/gpu.hpp"

namespace tovik_window::gpu {

// Direct3D is Windows'.
void offer_direct3d(Offer&) {}

}  // namespace tovik_window::gpu
