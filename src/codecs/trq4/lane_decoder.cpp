#include "codecs/trq4/lane_decoder.h"

#include "codecs/trq4/lane_decoder_layout.h"
#include "platform/cpu.h"

namespace tv {

std::size_t LaneWorkBytes(std::uint32_t W) { return lanedec::ForWidth(W).chroma.end; }

LanePairDecoder ChooseLanePairDecoder() {
#if defined(TAVRIN_X86)
    if (Cpu().avx2) return DecodeLanePairsAvx2;
#endif
    return nullptr;
}

}  // namespace tv
