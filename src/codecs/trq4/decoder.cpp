// Placeholder until the decoder lands: no decompression sequence can begin.
#include "codecs/trq4/decoder.h"

namespace tv {

int SizesDiffer(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b) {
    return (a.biWidth != b.biWidth || a.biHeight != b.biHeight) ? 1 : 0;
}

int DecodeBegin(Trq4Instance*, const BITMAPINFOHEADER&, const BITMAPINFOHEADER&) { return 0; }

void DecodeEnd(Trq4Instance*) {}

LRESULT DecodeFrameEntry(Trq4Instance*, const BITMAPINFOHEADER&, const void*,
                         const BITMAPINFOHEADER&, void*, LONG, LONG) {
    return ICERR_BADFORMAT;
}

}  // namespace tv
