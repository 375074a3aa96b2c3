/*
 * Sizes a batch's working block from its width and picks the decoder to run on it.
 */
#include "codecs/trq4/lane_decoder.h"

#include "codecs/trq4/lane_decoder_layout.h"
#include "platform/cpu.h"

namespace tv {

std::size_t LaneWorkBytes(std::uint32_t W) { return lanedec::ForWidth(W).chroma.end; }

LanePairDecoder LanePairDecoderFor(SimdLevel level) {
#if defined(TAVRIN_X86)
    // Levels above AVX2 take this form too.
    if (level >= SimdLevel::kAvx2) return DecodeLanePairsAvx2;
#else
    (void)level;
#endif
    return nullptr;
}

}  // namespace tv
