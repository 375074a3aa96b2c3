// SPDX-License-Identifier: MIT
#include "codecs/trq4/encoder.h"

#include <cstring>

#include "codecs/common/work_buffers.h"
#include "codecs/trq4/bit_writer.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/lane_coder.h"
#include "codecs/trq4/packers.h"
#include "codecs/trq4/pair_coder.h"
#include "codecs/trq4/reference_coder.h"
#include "codecs/trq4/ycbcr_front.h"
#include "pixel/palette.h"
#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "platform/simd_ladder.h"

namespace tv {
namespace {

// Room past the end of each line buffer, so that no buffer is ever exactly full.
constexpr std::uint32_t kSlack = 64;

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// (R, G, B) of one pixel of each input depth.
inline void ReadPixel(const std::uint8_t* p, int depth, int& r, int& g, int& b) {
    switch (depth) {
        case 8: {
            // Values 234 to 255 have no palette entry and read as black.
            if (*p < kFixedPaletteSize) {
                const RGBQUAD& q = FixedPalette[*p];
                r = q.rgbRed;
                g = q.rgbGreen;
                b = q.rgbBlue;
            } else {
                r = g = b = 0;
            }
            break;
        }
        case 16: {
            // The word holds 5 bits each of red, green and blue, with red highest; the top bit is
            // masked away. Each value moves to the upper 5 bits of its byte and the lower 3 stay
            // 0, so 0x7FFF reads as (248, 248, 248), not 255.
            const unsigned w = unsigned(p[0]) | (unsigned(p[1]) << 8);
            r = int((w >> 7) & 0xF8);
            g = int((w >> 2) & 0xF8);
            b = int((w & 0x1F) << 3);
            break;
        }
        default:  // 24 and 32: B, G, R (then an ignored byte)
            b = p[0];
            g = p[1];
            r = p[2];
            break;
    }
}

// Converts one line; a chroma entry covers 4 pixels of two lines. The first line of a pair comes
// with accumulate false, which overwrites whatever the entries held with a sum of 4 samples. The
// second comes with it true, which adds 4 more and divides by 8. With every Cr at 128 the entry
// holds 512, then (512 + 512) >> 3 = 128. Calling in the other order would average in stale sums.
template <int Bpp>
void ConvertPixelsScalar(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                         std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate) {
    for (std::uint32_t j = 0; j < W / 4; ++j) {
        int cr = 0, cb = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* p = pixels + (4 * j + std::uint32_t(i)) * Bpp;
            const YCbCr c = RgbToYCbCr(p[2], p[1], p[0]);
            luma[4 * j + std::uint32_t(i)] = std::uint16_t(Clamp(c.y, 16, 235));
            cr += Clamp(c.cr, 16, 240);
            cb += Clamp(c.cb, 16, 240);
        }
        crSum[j] = std::uint16_t(accumulate ? (crSum[j] + cr) >> 3 : cr);
        cbSum[j] = std::uint16_t(accumulate ? (cbSum[j] + cb) >> 3 : cb);
    }
}

// Converts both lines of a pair in one call, so the chroma sums stay in locals and no accumulate
// flag is needed. Unlike ConvertPixelsScalar it stores bytes, each as 255 minus the value: luma 16
// becomes 239 and 235 becomes 20, and eight Cr samples of 128 sum to 1024, average 128 and are
// stored as 127.
template <int Bpp>
void ConvertPairScalar(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                       std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb,
                       std::uint8_t* cr) {
    for (std::uint32_t j = 0; j < W / 4; ++j) {
        int crSum = 0, cbSum = 0;
        // The block's 4 pixels of one line.
        auto block = [&](const std::uint8_t* pixels, std::uint8_t* luma) {
            for (int i = 0; i < 4; ++i) {
                const std::uint8_t* p = pixels + i * Bpp;
                const YCbCr c = RgbToYCbCr(p[2], p[1], p[0]);
                luma[i] = std::uint8_t(255 - Clamp(c.y, 16, 235));
                crSum += Clamp(c.cr, 16, 240);
                cbSum += Clamp(c.cb, 16, 240);
            }
        };
        block(line0 + 4 * j * Bpp, luma0 + 4 * j);
        block(line1 + 4 * j * Bpp, luma1 + 4 * j);
        cr[j] = std::uint8_t(255 - (crSum >> 3));
        cb[j] = std::uint8_t(255 - (cbSum >> 3));
    }
}

// The pair block, for two line pairs (a and b): the even and odd lines' slots (2W bytes
// each) and the Cr and Cb rows' slots (W/2 each) of each pair, then the neighbour terms
// of the lines above (W + W/2 entries: 3W bytes). Every piece starts on a 16-byte
// boundary.
std::uint64_t Piece(std::uint64_t bytes) { return (bytes + 15) & ~std::uint64_t(15); }
// Must add up the same pieces that CarvePairRows takes. For W = 20 a luma line needs 40 bytes,
// rounded to 48, and a chroma row 10, rounded to 16; two pairs make 2 * (96 + 32) = 256, and the
// neighbour terms 60, rounded to 64, for 320 in all.
std::uint64_t PairBlockBytes(std::uint32_t W) {
    return 2 * (2 * Piece(2 * std::uint64_t(W)) + 2 * Piece(W / 2)) + Piece(3 * std::uint64_t(W));
}

struct TwoPairs {
    PairRows a, b;
    PairAbove above;
};

// Hands out consecutive pieces of the block without checking its size, so the block must come from
// PairBlockBytes for the same W. The results point into the block and own nothing.
TwoPairs CarvePairRows(std::uint8_t* block, std::uint32_t W) {
    std::uint8_t* at = block;
    auto take = [&](std::uint64_t bytes) {
        auto* piece = reinterpret_cast<std::uint16_t*>(at);
        at += Piece(bytes);
        return piece;
    };
    TwoPairs two{};
    for (PairRows* p : {&two.a, &two.b}) {
        p->evenEntries = take(2 * std::uint64_t(W));
        p->oddEntries = take(2 * std::uint64_t(W));
        p->crEntries = take(W / 2);
        p->cbEntries = take(W / 2);
        p->width = W;
    }
    two.above.luma = take(3 * std::uint64_t(W));
    // The three runs of neighbour terms share one piece without padding between them: W luma
    // entries, then W/4 for Cr and W/4 for Cb, so the chroma runs need not start on a 16-byte
    // boundary.
    two.above.cr = two.above.luma + W;
    two.above.cb = two.above.cr + W / 4;
    return two;
}

}  // namespace

// Rewrites a row as B, G, R, 0 so that the 32-bit kernel can read it. The output takes 4 bytes a
// pixel, and out must not overlap src, since the pixels grow as they are written.
void WidenRow(const std::uint8_t* src, int depth, std::uint32_t W, std::uint8_t* out) {
    const int bpp = depth / 8;
    for (std::uint32_t x = 0; x < W; ++x) {
        int r, g, b;
        ReadPixel(src + x * std::uint32_t(bpp), depth, r, g, b);
        out[4 * x + 0] = std::uint8_t(b);
        out[4 * x + 1] = std::uint8_t(g);
        out[4 * x + 2] = std::uint8_t(r);
        out[4 * x + 3] = 0;
    }
}

FrameSetup BeginFrame(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                      BITMAPINFOHEADER& out, void* frame) {
    FrameSetup f;
    f.W = std::uint32_t(RoundWidth(in.biWidth));
    const std::int64_t rows = AbsHeight(in);
    f.H = std::uint32_t(rows) & ~1u;
    f.b = LumaCodeBits(inst->modeWord);
    f.frame = static_cast<std::uint8_t*>(frame);
    const DWORD mode = inst->modeWord;
    for (int i = 0; i < 4; ++i) f.frame[i] = std::uint8_t(mode >> (8 * i));
    out.biBitCount = in.biBitCount;
    out.biCompression = kTagTrq4;
    out.biSize = 40;
    f.ycbcr = YcbcrSource{};
    f.nextPair = 0;
    if (YcbcrSourceOf(&inst->base, &in) != YcbcrLayout::kNone) {
        // A frame from YCbCr draws as 24-bit RGB; the source is read top-down from its
        // top-left pixel.
        out.biBitCount = 24;
        f.ycbcr = DescribeYcbcrSource(in, bits);
        f.src = SourceRows{nullptr, 0, 0, nullptr, f.W};
        return f;
    }
    // Rows are addressed at the bitmap's real stride: the image size of a top-down
    // header is taken as stride x rows whatever its biSizeImage says, so no row lies
    // outside the bitmap. Coded line y is row H - 1 - y counted from the bottom: of an
    // odd height the top row is left out.
    BITMAPINFOHEADER h = in;
    h.biSizeImage = 0;
    const RowAddress top = DibRowAddress(h, const_cast<void*>(bits), 0, LONG(f.H - 1));
    f.src.row = f.src.pixel = top.address;
    f.src.stride = -top.stride;
    f.src.bytesPerPixel = in.biBitCount / 8;
    f.src.width = f.W;
    return f;
}

void ConvertYcbcrPair(const Trq4Instance* inst, FrameSetup& f, std::uint8_t* scratch,
                      std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    YcbcrPairComplements(f.ycbcr, f.nextPair++, f.W, Trq4YcbcrTableOfLevel(inst->base.compressSimd),
                         scratch, luma0, luma1, cb, cr);
}

bool Progress(const Trq4Instance* inst, std::uint32_t y, std::uint32_t H) {
    if (inst->base.statusProc == nullptr || y % 16 != 0) return false;
    const LONG percent = LONG(std::uint64_t(100) * y / H);
    return inst->base.statusProc(inst->base.statusParam, ICSTATUS_STATUS, percent) != 0;
}

namespace {

// Batches the lane block of a sequence of height H holds at the level: none for two
// lines (the pair kernels are faster there), two where the level codes two at once and
// the picture fills more than one.
std::uint32_t LaneHalvesFor(std::uint32_t H, SimdLevel level) {
    const std::uint32_t atOnce = LaneBatchesAtOnce(level);
    if (atOnce == 0 || H < 4) return 0;
    return atOnce == 2 && H > 32 ? 2 : 1;
}

// Lines the lane block holds for height H.
std::uint32_t LaneLinesFor(std::uint32_t H, std::uint32_t halves) {
    return H < 32 * halves ? H : 32 * halves;
}

// The blocks of a sequence and its record (slots of e, or only counted when e is null).
WorkTable EncoderWork(EncoderBuffers* e, std::uint32_t W, std::uint32_t H, SimdLevel level) {
    // Each block has kSlack bytes of room past its end. The record is counted too.
    auto slot = [&](std::uint8_t* EncoderBuffers::*field) { return SlotOf(e, field); };
    const std::uint64_t W64 = W;
    WorkTable t;
    t.Add(nullptr, sizeof(EncoderBuffers));
    for (auto field : {&EncoderBuffers::lumaLine0, &EncoderBuffers::lumaLine1,
                       &EncoderBuffers::crRow0, &EncoderBuffers::crRow1, &EncoderBuffers::cbRow0,
                       &EncoderBuffers::cbRow1, &EncoderBuffers::lumaCodes}) {
        t.Add(slot(field), W64 + kSlack);
    }
    t.Add(slot(&EncoderBuffers::crCodes), W64 / 4 + kSlack);
    t.Add(slot(&EncoderBuffers::cbCodes), W64 / 4 + kSlack);
    t.Add(slot(&EncoderBuffers::pairBlock), PairBlockBytes(W) + kSlack);
    t.Add(slot(&EncoderBuffers::pixelRow), 8 * W64 + kSlack);
    // The lane block's margins are read before they are ever written; what they hold
    // reaches no frame, but it is kept defined.
    const std::uint32_t halves = LaneHalvesFor(H, level);
    t.Add(slot(&EncoderBuffers::laneBlock),
          halves == 0 ? 0 : LaneBlockBytes(W, halves, LaneLinesFor(H, halves)) + kSlack, true);
    return t;
}

}  // namespace

std::uint64_t EncoderWorkBytes(std::uint32_t W, std::uint32_t H) {
    std::uint64_t most = 0;
    for (int level = 0; level < kSimdLevelCount; ++level) {
        const std::uint64_t bytes = EncoderWork(nullptr, W, H, SimdLevel(level)).Bytes();
        most = bytes > most ? bytes : most;
    }
    return most;
}

bool AllocEncoderBuffers(Trq4Instance* inst, std::uint32_t W, std::uint32_t H) {
    auto* e = static_cast<EncoderBuffers*>(AllocWorkBuffer(sizeof(EncoderBuffers)));
    if (e == nullptr) return false;
    std::memset(e, 0, sizeof *e);
    if (!AllocWorkTable(EncoderWork(e, W, H, inst->base.compressSimd))) {
        ReleaseWorkBuffer(e);
        return false;
    }
    e->width = W;
    e->laneHalves = LaneHalvesFor(H, inst->base.compressSimd);
    e->laneLines = LaneLinesFor(H, e->laneHalves);
    inst->encoder = e;
    return true;
}

void ReleaseEncoderBuffers(Trq4Instance* inst) {
    EncoderBuffers* e = inst->encoder;
    if (e == nullptr) return;
    ReleaseWorkTable(EncoderWork(e, e->width, 0, SimdLevel::kScalar));
    ReleaseWorkBuffer(e);
    inst->encoder = nullptr;
}

// Converts one line for the serial encoder and moves src on to the next. Chroma is added to 32-bit
// slots, one for every 4 pixels: x = 0 to 3 go to bytes 0 to 3 and x = 4 to 7 to bytes 4 to 7. The
// caller zeroes the slots before the first line of a pair and not before the second, so they end
// as plain sums of 8 samples, at most 1920, with no division here.
void ConvertRow(SourceRows& src, int depth, std::uint8_t* luma, std::uint8_t* crSlots,
                std::uint8_t* cbSlots) {
    for (std::uint32_t x = 0; x < src.width; ++x) {
        int r, g, b;
        ReadPixel(src.pixel, depth, r, g, b);
        const YCbCr c = RgbToYCbCr(r, g, b);
        luma[x] = std::uint8_t(Clamp(c.y, 16, 235));
        std::uint32_t slot;
        std::memcpy(&slot, crSlots + 4 * (x / 4), 4);
        slot += std::uint32_t(Clamp(c.cr, 16, 240));
        std::memcpy(crSlots + 4 * (x / 4), &slot, 4);
        std::memcpy(&slot, cbSlots + 4 * (x / 4), 4);
        slot += std::uint32_t(Clamp(c.cb, 16, 240));
        std::memcpy(cbSlots + 4 * (x / 4), &slot, 4);
        src.pixel += src.bytesPerPixel;
    }
    src.row += src.stride;
    src.pixel = src.row;
}

void ConvertPixels24(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                     std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate) {
    ConvertPixelsScalar<3>(pixels, W, luma, crSum, cbSum, accumulate);
}

void ConvertPixels32(const std::uint8_t* pixels, std::uint32_t W, std::uint16_t* luma,
                     std::uint16_t* crSum, std::uint16_t* cbSum, bool accumulate) {
    ConvertPixelsScalar<4>(pixels, W, luma, crSum, cbSum, accumulate);
}

void ConvertPair24(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                   std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    ConvertPairScalar<3>(line0, line1, W, luma0, luma1, cb, cr);
}

void ConvertPair32(const std::uint8_t* line0, const std::uint8_t* line1, std::uint32_t W,
                   std::uint8_t* luma0, std::uint8_t* luma1, std::uint8_t* cb, std::uint8_t* cr) {
    ConvertPairScalar<4>(line0, line1, W, luma0, luma1, cb, cr);
}

namespace {
constexpr Trq4EncodeKernels kTrq4EncodeScalar = {
    .convert24 = ConvertPixels24,
    .convert32 = ConvertPixels32,
    .convertPair24 = ConvertPair24,
    .convertPair32 = ConvertPair32,
    .neighbourSums = NeighbourSumsScalar,
    .packLuma32 = PackLuma32Scalar,
};

const Trq4EncodeKernels* OwnTable(SimdLevel level) {
#if defined(TAVRIN_X86)
    if (level == SimdLevel::kSse2) return &kTrq4EncodeSse2;
    if (level == SimdLevel::kAvx2) return &kTrq4EncodeAvx2;
#else
    (void)level;
#endif
    return nullptr;
}
}  // namespace

const Trq4EncodeKernels& Trq4EncodeTableOfLevel(SimdLevel level) {
    static const SimdLadder<Trq4EncodeKernels> ladder(kTrq4EncodeScalar,
                                                      OwnTable);  // built once
    return ladder[level];
}

namespace {
// The lane coder where its block holds the frame's lines, or a whole batch (which
// serves any height in blocks of 32 lines).
bool FrameInLanes(const EncoderBuffers& e, std::uint32_t H) {
    return e.laneHalves > 0 && (H <= e.laneLines || e.laneLines >= 32);
}
}  // namespace

void StorePairPlanes(const PairRows& rows, const ReconPlanes& planes, std::uint32_t p) {
    const std::uint32_t W = rows.width, n = W / 4;
    std::uint8_t* y0 = planes.y + std::size_t(2 * p) * W;
    std::uint8_t* y1 = y0 + W;
    std::uint8_t* u = planes.u + std::size_t(p) * n;
    std::uint8_t* v = planes.v + std::size_t(p) * n;
    for (std::uint32_t x = 0; x < W; ++x) {
        y0[x] = std::uint8_t(rows.evenEntries[x] >> 7);
        y1[x] = std::uint8_t(rows.oddEntries[x] >> 7);
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        u[j] = std::uint8_t(rows.cbEntries[j] >> 7);
        v[j] = std::uint8_t(rows.crEntries[j] >> 7);
    }
}

void LastPairReconstruction(const Trq4Instance* inst, std::uint32_t H, std::uint8_t* y,
                            std::uint8_t* u, std::uint8_t* v) {
    const EncoderBuffers& e = *inst->encoder;
    if (FrameInLanes(e, H)) return LaneLastPair(e, H, y, u, v);
    // The pair kernels' second pair holds the last one coded.
    StorePairPlanes(CarvePairRows(e.pairBlock, e.width).b, ReconPlanes{y, u, v, 0, 0}, 0);
}

LRESULT EncodeFrame(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                    BITMAPINFOHEADER& out, void* frame) {
    const EncoderBuffers& e0 = *inst->encoder;
    const std::uint32_t H = std::uint32_t(AbsHeight(in)) & ~1u;
    if (FrameInLanes(e0, H)) {
        return EncodeFrameLanes(inst, in, bits, out, frame,
                                LaneTableOfLevel(inst->base.compressSimd));
    }
    FrameSetup f = BeginFrame(inst, in, bits, out, frame);
    EncoderBuffers& e = *inst->encoder;
    const int depth = in.biBitCount;
    // The kernels of the level chosen at the sequence's begin. 8- and 16-bit rows go
    // through the 32-bit kernel after widening.
    const Trq4EncodeKernels& k = Trq4EncodeTableOfLevel(inst->base.compressSimd);
    const RowKernel kernel = depth == 24 ? k.convert24 : k.convert32;
    TwoPairs two = CarvePairRows(e.pairBlock, f.W);
    // A line is converted into the slots it is then coded in.
    auto convert = [&](std::uint16_t* luma, const PairRows& rows, bool accumulate) {
        const std::uint8_t* pixels = f.src.row;
        if (depth <= 16) {
            WidenRow(pixels, depth, f.W, e.pixelRow);
            pixels = e.pixelRow;
        }
        kernel(pixels, f.W, luma, rows.crEntries, rows.cbEntries, accumulate);
        f.src.row += f.src.stride;
        f.src.pixel = f.src.row;
    };
    // Both lines of a pair; a YCbCr source's through the front end's bytes, whose
    // complements are the samples.
    auto convertPair = [&](const PairRows& rows) {
        if (f.ycbcr.layout == YcbcrLayout::kNone) {
            convert(rows.evenEntries, rows, false);
            convert(rows.oddEntries, rows, true);
            return;
        }
        std::uint8_t* bytes = e.pixelRow;  // 2W + W/2 bytes, then W/2 of scratch
        const std::uint32_t W = f.W, n = W / 4;
        ConvertYcbcrPair(inst, f, bytes + 2 * W + 2 * n, bytes, bytes + W, bytes + 2 * W,
                         bytes + 2 * W + n);
        for (std::uint32_t x = 0; x < W; ++x) {
            rows.evenEntries[x] = std::uint16_t(255 - bytes[x]);
            rows.oddEntries[x] = std::uint16_t(255 - bytes[W + x]);
        }
        for (std::uint32_t j = 0; j < n; ++j) {
            rows.cbEntries[j] = std::uint16_t(255 - bytes[2 * W + j]);
            rows.crEntries[j] = std::uint16_t(255 - bytes[2 * W + n + j]);
        }
    };
    // Pair g as kept with an earlier coding of it, or its kept copy made: complemented
    // bytes, as the pair kernels give them.
    const std::uint64_t pairInput = PairInputBytes(f.W);
    const std::uint32_t lastPair = f.H / 2 - 1;
    std::uint32_t nextPair = 0;
    auto keptPair = [&](const PairRows& rows, std::uint8_t* at, bool take) {
        const std::uint32_t W = f.W, n = W / 4;
        std::uint16_t* entries[4] = {rows.evenEntries, rows.oddEntries, rows.cbEntries, rows.crEntries};
        const std::uint32_t sizes[4] = {W, W, n, n};
        for (int i = 0; i < 4; ++i) {
            for (std::uint32_t x = 0; x < sizes[i]; ++x) {
                if (take) {
                    entries[i][x] = std::uint16_t(255 - at[x]);
                } else {
                    at[x] = std::uint8_t(255 - entries[i][x]);
                }
            }
            at += sizes[i];
        }
    };
    auto convertKept = [&](const PairRows& rows) {
        const std::uint32_t g = nextPair++;
        if (e.keptInput != nullptr && g != 0 && g != lastPair) {
            keptPair(rows, const_cast<std::uint8_t*>(e.keptInput) + g * pairInput, true);
            f.src.row += 2 * f.src.stride;
            f.src.pixel = f.src.row;
            ++f.nextPair;
        } else {
            convertPair(rows);
        }
        if (e.keepInput != nullptr) keptPair(rows, e.keepInput + g * pairInput, false);
    };
    auto pack = [&](const PairRows& rows, std::uint8_t* at) {
        at = PackEvenSegment(rows.evenEntries, f.W, f.b, at, k);
        return PackOddSegment(rows.oddEntries, rows.cbEntries, rows.crEntries, f.W, f.b, at, k);
    };
    const bool high = f.b == 4;
    std::uint8_t* out8 = f.frame + 4;
    // Two line pairs at a time; the last pair of an odd count alone, in b. b's odd line
    // and chroma rows always hold the last ones coded: what the next batch predicts from
    // is taken from them before its input replaces them. Batches start at multiples of 4
    // lines, so every progress point falls between batches.
    for (std::uint32_t y = 0; y < f.H;) {
        if (y > 0) {
            if (Progress(inst, y, f.H)) return ICERR_ABORT;
            PrepareAbove(two.b, two.above, k);
        }
        if (f.H - y >= 4) {
            convertKept(two.a);
            convertKept(two.b);
            CodeTwoPairs(two.a, two.b, two.above, y == 0, high);
            if (PairStored(e.recon, y / 2, f.H / 2)) StorePairPlanes(two.a, e.recon, y / 2);
            if (PairStored(e.recon, y / 2 + 1, f.H / 2)) StorePairPlanes(two.b, e.recon, y / 2 + 1);
            out8 = pack(two.b, pack(two.a, out8));
            y += 4;
        } else {
            convertKept(two.b);
            CodePair(two.b, two.above, y == 0, high);
            if (PairStored(e.recon, y / 2, f.H / 2)) StorePairPlanes(two.b, e.recon, y / 2);
            out8 = pack(two.b, out8);
            y += 2;
        }
    }
    out.biSizeImage = std::uint32_t(out8 - f.frame);
    return ICERR_OK;
}

LRESULT EncodeFrameSerial(Trq4Instance* inst, const BITMAPINFOHEADER& in, const void* bits,
                          BITMAPINFOHEADER& out, void* frame) {
    FrameSetup f = BeginFrame(inst, in, bits, out, frame);
    EncoderBuffers& e = *inst->encoder;
    const int depth = in.biBitCount;
    const bool high = f.b == 4;
    const LumaQuantise quantise = high ? Quantise30 : Quantise14;
    const LumaReconstruct reconstruct = high ? Reconstruct30 : Reconstruct14;

    BitWriter w;
    BitWriterInit(w, f.frame);
    LineCoder even, odd, crA, crB, cbA, cbB;
    LineCoderInit(even, e.lumaLine0, e.lumaLine1, 1, f.W, f.b, quantise, reconstruct, e.lumaCodes,
                  &w);
    LineCoderInit(odd, e.lumaLine1, e.lumaLine0, 1, f.W, f.b, quantise, reconstruct, e.lumaCodes, &w);
    LineCoderInit(crA, e.crRow0, e.crRow1, 4, f.W / 4, 3, nullptr, nullptr, e.crCodes, &w);
    LineCoderInit(crB, e.crRow1, e.crRow0, 4, f.W / 4, 3, nullptr, nullptr, e.crCodes, &w);
    LineCoderInit(cbA, e.cbRow0, e.cbRow1, 4, f.W / 4, 3, nullptr, nullptr, e.cbCodes, &w);
    LineCoderInit(cbB, e.cbRow1, e.cbRow0, 4, f.W / 4, 3, nullptr, nullptr, e.cbCodes, &w);
    LineCoder* cr = &crA;
    LineCoder* cb = &cbA;

    for (std::uint32_t y = 0; y < f.H; y += 2) {
        if (y > 0) {
            if (Progress(inst, y, f.H)) return ICERR_ABORT;
            cr = cr == &crA ? &crB : &crA;
            cb = cb == &cbA ? &cbB : &cbA;
        }
        std::memset(cr->lineStart, 0, f.W);
        std::memset(cb->lineStart, 0, f.W);
        // A YCbCr source's pair comes whole from the front end: its samples go into the
        // line as it is coded (the odd line's buffer still holds the line above until
        // then) and each block's mean into its slot as 8 times the mean.
        const bool ycbcr = f.ycbcr.layout != YcbcrLayout::kNone;
        std::uint8_t* const bytes = e.pixelRow;
        const std::uint32_t n = f.W / 4;
        if (ycbcr) {
            ConvertYcbcrPair(inst, f, bytes + 2 * f.W + 2 * n, bytes, bytes + f.W, bytes + 2 * f.W,
                             bytes + 2 * f.W + n);
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::uint32_t cbSum = 8u * (255u - bytes[2 * f.W + j]);
                const std::uint32_t crSum = 8u * (255u - bytes[2 * f.W + n + j]);
                std::memcpy(cb->lineStart + 4 * j, &cbSum, 4);
                std::memcpy(cr->lineStart + 4 * j, &crSum, 4);
            }
        }
        auto lumaLine = [&](std::uint8_t* line, const std::uint8_t* complements) {
            if (!ycbcr) {
                ConvertRow(f.src, depth, line, cr->lineStart, cb->lineStart);
                return;
            }
            for (std::uint32_t x = 0; x < f.W; ++x) line[x] = std::uint8_t(255 - complements[x]);
        };
        LineCoderReset(even);
        lumaLine(even.lineStart, bytes);
        CodeLumaLine(even, y == 0);
        WriteEvenLine(even);
        LineCoderReset(odd);
        LineCoderReset(*cr);
        LineCoderReset(*cb);
        lumaLine(odd.lineStart, bytes + f.W);
        CodeLumaLine(odd, false);
        CodeChromaRows(*cr, *cb, y == 0);
        WriteOddLine(odd, *cr, *cb);
    }
    BitWriterFinish(w);
    out.biSizeImage = BitWriterFrameBytes(w);
    return ICERR_OK;
}

}  // namespace tv
