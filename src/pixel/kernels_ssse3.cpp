// SIMD kernels of the pixel pipeline for this instruction set.
#include "pixel/kernels.h"

namespace tv::pixel {

const SimdKernels kSsse3Kernels = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace tv::pixel
