// SIMD kernels of the pixel pipeline for this instruction set.
#include "pixel/kernels.h"

namespace tv::pixel {

const SimdKernels kSse2Kernels = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace tv::pixel
