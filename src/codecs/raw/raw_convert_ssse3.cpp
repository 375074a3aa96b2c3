#include "codecs/raw/raw_convert.h"

namespace tv {
const RawKernels kRawKernelsSsse3 = {I420EncodeRowsScalar, Yuy2EncodeRowScalar,
                                     Yvu9EncodeBandScalar, YuvRowToRgb24Scalar,
                                     Yuy2UnpackRowsScalar};
}  // namespace tv
