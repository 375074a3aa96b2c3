// SPDX-License-Identifier: MIT
// The TRQ4 encoder's kernels: colour conversion, line coding, segment packing, and the
// frame driver against the plain line-by-line form and an independent decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/trq4/encoder.h"
#include "codecs/trq4/encoder_kernels.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/packers.h"
#include "codecs/trq4/pair_coder.h"
#include "codecs/trq4/reference_coder.h"
#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "test_util.h"

namespace tv {
namespace {

// Checks the encoder in stages, from single colours up to decoded frames. Fixed values pin the
// colour conversion, the row kernel vouches for the scalar pair kernel, and that one is the
// reference for the SIMD pair kernels. Coding and packing are then checked on constant samples and
// on made-up codes read back bit by bit. Whole frames go from MakePicture through Encode and are
// either compared byte for byte with those of EncodeFrameSerial or rebuilt by Decode and measured
// against the input. Encode gives each run its own instance and buffers, so no coder state passes
// from one run to the next.
TEST(Trq4Encoder, ColourConversions) {
    struct Case {
        int r, g, b, y, cb, cr;
    };
    const Case cases[] = {
        {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},   {255, 0, 0, 81, 91, 239},
        {0, 255, 0, 144, 54, 35},       {0, 0, 255, 40, 239, 110}, {128, 128, 128, 125, 128, 128},
        {0, 3, 0, 17, 128, 127},  // truncation toward zero: -72351 / 65536 is -1, not -2
        {248, 0, 0, 79, 92, 236},
    };
    for (const Case& c : cases) {
        const YCbCr v = RgbToYCbCr(c.r, c.g, c.b);
        EXPECT_EQ(v.y, c.y) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(v.cb, c.cb) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(v.cr, c.cr) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(Trq4Encoder, RowConverterReadsEveryDepth) {
    // 16-bit 5-5-5 red with and without bit 15, then 8-bit palette entries and an index
    // without an entry, then 24- and 32-bit pixels.
    struct Case {
        int depth;
        std::vector<std::uint8_t> row;  // 4 pixels
        int y0, cr0, cb0;               // of pixel 0
    };
    // In the 16-bit row 0x7C00 is red 31, widened to 248, so 79, 236 and 92 are the values of
    // (248, 0, 0) in the test above; 0xFC00 is the same colour with bit 15 set. Pixels of 24 and
    // 32 bits are stored blue first: 0, 0, 255 is red, and 255, 0, 0, 9 is blue with a fourth byte
    // that must not matter.
    const Case cases[] = {
        {16, {0x00, 0x7C, 0x00, 0xFC, 0x00, 0x7C, 0x00, 0xFC}, 79, 236, 92},
        {8, {104, 129, 234, 255}, RgbToYCbCr(15, 15, 15).y, 128, 128},
        {24, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}, 81, 239, 91},
        {32, {255, 0, 0, 9, 255, 0, 0, 9, 255, 0, 0, 9, 255, 0, 0, 9}, 40, 110, 239},
    };
    for (const Case& c : cases) {
        std::uint8_t luma[4];
        // The four pixels share one chroma slot, which receives their sum and not yet a mean. For
        // the 16-bit row this is 4 * 236 = 944, more than a byte holds, so each slot is a whole
        // word although it is passed as a byte pointer.
        std::uint32_t cr = 0, cb = 0;
        SourceRows src{c.row.data(), 0, c.depth / 8, c.row.data(), 4};
        ConvertRow(src, c.depth, luma, reinterpret_cast<std::uint8_t*>(&cr),
                   reinterpret_cast<std::uint8_t*>(&cb));
        EXPECT_EQ(luma[0], c.y0) << c.depth;
        if (c.depth != 8) {
            EXPECT_EQ(luma[1], c.y0) << c.depth;
            EXPECT_EQ(cr, 4u * c.cr0) << c.depth;
            EXPECT_EQ(cb, 4u * c.cb0) << c.depth;
        } else {
            // The palette row gives its pixels different colours: index 104 is grey 15 and index
            // 129 is grey 240, so pixel 1 is not expected to equal pixel 0 as in the other depths.
            EXPECT_EQ(luma[1], RgbToYCbCr(240, 240, 240).y);
            EXPECT_EQ(luma[2], 16);  // no palette entry: black
            EXPECT_EQ(luma[3], 16);
        }
    }
}

// Every row kernel this machine has gives the scalar results, tails included, and
// reads nothing past the row (the row ends the allocation).
TEST(Trq4Encoder, RowKernelsMatchScalar) {
    std::mt19937 rng(7);
    for (int bpp : {3, 4}) {
        // Entry 0 is the scalar kernel and gives the reference values. It also runs in the loop
        // below against itself, so the test works when the list holds nothing else.
        std::vector<RowKernel> kernels = {bpp == 3 ? ConvertPixels24 : ConvertPixels32};
#if defined(TAVRIN_X86)
        if (bpp == 4 && Cpu().sse2) kernels.push_back(ConvertPixels32Sse2);
#endif
        for (std::uint32_t W : {4u, 8u, 16u, 20u, 32u, 36u, 52u, 64u, 100u, 352u}) {
            std::vector<std::uint8_t> pixels(W * bpp);
            for (auto& p : pixels) p = std::uint8_t(rng());
            std::vector<std::uint16_t> lumaRef(W);
            // The chroma slots start at 100 and 200, as if an even line had left its sums there.
            // With true as the last argument a kernel adds its four samples to the slot and
            // divides by eight, so one that ignored the old content would give other means.
            std::vector<std::uint16_t> crRef(W / 4, 100), cbRef(W / 4, 200);
            kernels[0](pixels.data(), W, lumaRef.data(), crRef.data(), cbRef.data(), true);
            for (RowKernel k : kernels) {
                std::vector<std::uint16_t> luma(W);
                std::vector<std::uint16_t> cr(W / 4, 100), cb(W / 4, 200);
                k(pixels.data(), W, luma.data(), cr.data(), cb.data(), true);
                EXPECT_EQ(luma, lumaRef) << bpp << " " << W;
                EXPECT_EQ(cr, crRef) << bpp << " " << W;
                EXPECT_EQ(cb, cbRef) << bpp << " " << W;
                // With false the kernel has to overwrite the slots with the sums of this line
                // alone. The slots still hold the means of the call before, while crOnce and
                // cbOnce start at zero, so content carried over would show as a difference.
                k(pixels.data(), W, luma.data(), cr.data(), cb.data(), false);
                std::vector<std::uint16_t> crOnce(W / 4), cbOnce(W / 4);
                kernels[0](pixels.data(), W, luma.data(), crOnce.data(), cbOnce.data(), false);
                EXPECT_EQ(cr, crOnce) << bpp << " " << W;
                EXPECT_EQ(cb, cbOnce) << bpp << " " << W;
            }
        }
    }
}

// The pair kernels this machine has for pixels of bpp bytes, the scalar one first.
std::vector<PairKernel> PairKernels(int bpp) {
    // Callers take entry 0 as the reference, so the SIMD kernels may only be appended behind it,
    // and only if the processor can run them. Pixels of 24 bits get no SSE2 kernel here.
    std::vector<PairKernel> kernels = {bpp == 3 ? ConvertPair24 : ConvertPair32};
#if defined(TAVRIN_X86)
    if (bpp == 4 && Cpu().sse2) kernels.push_back(ConvertPair32Sse2);
    if (Cpu().avx2) kernels.push_back(bpp == 3 ? ConvertPair24Avx2 : ConvertPair32Avx2);
#endif
    return kernels;
}

// Every pair kernel on two lines of W pixels against the scalar one. The lines and the
// outputs are allocations of their exact size, so that a read or write past them shows
// under the address sanitizer.
void ExpectPairKernelsMatch(int bpp, const std::vector<std::uint8_t>& line0,
                            const std::vector<std::uint8_t>& line1, std::uint32_t W) {
    struct Out {
        std::vector<std::uint8_t> luma0, luma1, cb, cr;
        // Four columns share one chroma sample, and so do the two lines of the pair, so w has to
        // be a multiple of 4.
        explicit Out(std::uint32_t w) : luma0(w), luma1(w), cb(w / 4), cr(w / 4) {}
    };
    const std::vector<PairKernel> kernels = PairKernels(bpp);
    Out want(W);
    kernels[0](line0.data(), line1.data(), W, want.luma0.data(), want.luma1.data(), want.cb.data(),
               want.cr.data());
    // With the scalar kernel alone this loop does nothing and the helper passes. A failed ASSERT
    // returns from this helper only, not from the test that called it.
    for (std::size_t i = 1; i < kernels.size(); ++i) {
        Out got(W);
        kernels[i](line0.data(), line1.data(), W, got.luma0.data(), got.luma1.data(), got.cb.data(),
                   got.cr.data());
        ASSERT_EQ(got.luma0, want.luma0) << "kernel " << i << " bpp " << bpp << " W " << W;
        ASSERT_EQ(got.luma1, want.luma1) << "kernel " << i << " bpp " << bpp << " W " << W;
        ASSERT_EQ(got.cb, want.cb) << "kernel " << i << " bpp " << bpp << " W " << W;
        ASSERT_EQ(got.cr, want.cr) << "kernel " << i << " bpp " << bpp << " W " << W;
    }
}

// The scalar pair kernel gives the complements of what the row kernel gives for the two
// lines of a pair.
TEST(Trq4Encoder, PairKernelIsTheRowKernelComplemented) {
    std::mt19937 rng(8);
    for (int bpp : {3, 4}) {
        const std::uint32_t W = 36;
        std::vector<std::uint8_t> line0(W * bpp), line1(W * bpp);
        for (auto* line : {&line0, &line1}) {
            for (auto& p : *line) p = std::uint8_t(rng());
        }
        const RowKernel row = bpp == 3 ? ConvertPixels24 : ConvertPixels32;
        std::vector<std::uint16_t> y0(W), y1(W), cr(W / 4), cb(W / 4);
        // The order of the two calls matters: the even line stores the chroma sums of its four
        // columns, then the odd line adds its own to the same slots and turns them into means of
        // eight samples.
        row(line0.data(), W, y0.data(), cr.data(), cb.data(), false);
        row(line1.data(), W, y1.data(), cr.data(), cb.data(), true);
        std::vector<std::uint8_t> l0(W), l1(W), pcb(W / 4), pcr(W / 4);
        PairKernels(bpp)[0](line0.data(), line1.data(), W, l0.data(), l1.data(), pcb.data(),
                            pcr.data());
        for (std::uint32_t x = 0; x < W; ++x) {
            // The complement is 255 - v, so white luma 235 comes out as 20 and neutral chroma 128
            // as 127.
            ASSERT_EQ(l0[x], 255 - y0[x]) << bpp << " " << x;
            ASSERT_EQ(l1[x], 255 - y1[x]) << bpp << " " << x;
        }
        for (std::uint32_t j = 0; j < W / 4; ++j) {
            ASSERT_EQ(pcb[j], 255 - cb[j]) << bpp << " " << j;
            ASSERT_EQ(pcr[j], 255 - cr[j]) << bpp << " " << j;
        }
    }
}

// Random lines of widths around the kernels' groups of 32 columns (tails and a 24-bit
// row's last group included), then every colour: the luma of each (R, G, B), and the
// chroma of each pair of differences (B - G, G - R) that pixels can have, as blocks of
// one colour in both lines, so that an error in any one value reaches the block's mean.
TEST(Trq4Encoder, PairKernelsMatchScalar) {
    std::mt19937 rng(12);
    for (int bpp : {3, 4}) {
        for (std::uint32_t W : {4u, 8u, 28u, 32u, 36u, 60u, 64u, 68u, 100u, 352u}) {
            std::vector<std::uint8_t> line0(W * bpp), line1(W * bpp);
            for (auto* line : {&line0, &line1}) {
                for (auto& p : *line) p = std::uint8_t(rng());
            }
            ExpectPairKernelsMatch(bpp, line0, line1, W);
        }
        constexpr std::uint32_t W = 4096;
        std::vector<std::uint8_t> line0(W * bpp), line1(W * bpp);
        // Writes one pixel, blue first. The fourth byte of a 32-bit pixel follows the column, so a
        // kernel that let it leak into a sum would part from the scalar one.
        auto put = [&](std::vector<std::uint8_t>& line, std::uint32_t x, int r, int g, int b) {
            line[x * bpp] = std::uint8_t(b);
            line[x * bpp + 1] = std::uint8_t(g);
            line[x * bpp + 2] = std::uint8_t(r);
            if (bpp == 4) line[x * bpp + 3] = std::uint8_t(x);
        };
        // Each round covers 2 * 4096 = 8192 colours, the first half in line0 and the second in
        // line1, so 2048 rounds go through all 2^24 of them. The chroma blocks mix several colours
        // here, hence the separate pass over the differences below.
        for (std::uint32_t colour = 0; colour < (1u << 24); colour += 2 * W) {
            for (std::uint32_t x = 0; x < W; ++x) {
                for (std::uint32_t line = 0; line < 2; ++line) {
                    const std::uint32_t c = colour + line * W + x;
                    put(line == 0 ? line0 : line1, x, int(c >> 16), int((c >> 8) & 255),
                        int(c & 255));
                }
            }
            ExpectPairKernelsMatch(bpp, line0, line1, W);
            // The helper's ASSERTs do not leave this function, so without this check one broken
            // kernel would be reported again for each of the remaining rounds.
            if (HasFailure()) return;
        }
        std::uint32_t x = 0;
        for (int d1 = -255; d1 <= 255; ++d1) {
            for (int d2 = -255; d2 <= 255; ++d2) {
                // With B = g + d1 and R = g - d2, all three components stay in 0..255 only if g
                // lies between these two bounds. For d1 = -255 and d2 = 255 both bounds are 255,
                // which is pure green. For d1 = d2 = 255 they are 255 and 0, so no pixel has these
                // differences and the pair is skipped.
                const int g = std::max({0, -d1, d2});
                if (g > std::min({255, 255 - d1, 255 + d2})) continue;
                // Four columns in both lines make one chroma block of eight equal pixels, so its
                // mean is the value of that one colour. 1024 such blocks fill the lines before
                // they are compared.
                for (int i = 0; i < 4; ++i, ++x) {
                    put(line0, x, g - d2, g, g + d1);
                    put(line1, x, g - d2, g, g + d1);
                }
                if (x == W) {
                    ExpectPairKernelsMatch(bpp, line0, line1, W);
                    if (HasFailure()) return;
                    x = 0;
                }
            }
        }
        // The last group may not fill the lines. The columns from x on then still hold pixels of
        // the group before, which are valid input, so the full width can be passed.
        ExpectPairKernelsMatch(bpp, line0, line1, W);
    }
}

// Codes a single pair with constant samples, as the first pair of a frame: the slots
// hold the input until they receive the entries.
struct PairFixture {
    std::uint32_t W;
    // Before coding, the entries are plain samples; afterwards each holds its code in bits 0-3 and
    // the reconstructed value from bit 7 up. Coding destroys the input, so a fixture serves one
    // CodePair call.
    std::vector<std::uint16_t> evenEntries, oddEntries, crEntries, cbEntries, sums;
    PairAbove above{};
    PairFixture(std::uint32_t w, std::uint16_t luma, std::uint16_t chromaSum)
        : W(w),
          evenEntries(w, luma),
          oddEntries(w, luma),
          crEntries(w / 4, chromaSum),
          cbEntries(w / 4, chromaSum),
          sums(w + w / 2) {
        // One allocation holds w sums for luma and then w / 4 for each chroma plane, w + w / 2 in
        // all. The pointers aim into this object's own vector, so a copy of the fixture would
        // still point at the original's sums.
        above.luma = sums.data();
        above.cr = sums.data() + w;
        above.cb = above.cr + w / 4;
    }
    PairRows Rows() {
        return PairRows{evenEntries.data(), oddEntries.data(), crEntries.data(), cbEntries.data(), W};
    }
};

TEST(Trq4Encoder, ConstantPictureFirstLineCodes) {
    struct Case {
        bool high;
        int codes[10];
        int recon[10];
    };
    // On the first line each sample is predicted from the reconstruction to its left, and the
    // first one from 128. In the high case difference 0 takes code 7, level -4, giving 124; then
    // 128 - 124 = 4 takes code 8, level 3, giving 127, and difference 1 takes it again, giving
    // 130. The low case swings in the same way between levels -7 and 5: 121, 126, 131, 124.
    const Case cases[] = {
        {true, {7, 8, 8, 7, 8, 7, 8, 7, 8, 8}, {124, 127, 130, 126, 129, 125, 128, 124, 127, 130}},
        {false, {3, 4, 4, 3, 4, 3, 4, 4, 3, 4}, {121, 126, 131, 124, 129, 122, 127, 132, 125, 130}},
    };
    for (const Case& c : cases) {
        PairFixture f(20, 128, 128);
        CodePair(f.Rows(), f.above, true, c.high);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(f.evenEntries[i] & 15, c.codes[i]) << c.high << " " << i;
            EXPECT_EQ(f.evenEntries[i] >> 7, c.recon[i]) << c.high << " " << i;
        }
        // Chroma swings between levels -3 and 1: the start value 128 drops to 125, three steps of
        // 1 climb back to 128, and difference 0 drops to 125 again. Width 20 has just these five
        // chroma columns.
        const int chromaCodes[5] = {3, 4, 4, 4, 3};
        const int chromaRecon[5] = {125, 126, 127, 128, 125};
        for (int j = 0; j < 5; ++j) {
            EXPECT_EQ(f.crEntries[j] & 15, chromaCodes[j]);
            EXPECT_EQ(f.cbEntries[j] & 15, chromaCodes[j]);
            EXPECT_EQ(f.crEntries[j] >> 7, chromaRecon[j]);
            EXPECT_EQ(f.cbEntries[j] >> 7, chromaRecon[j]);
        }
    }
    // The chroma mean rounds down: a block summing to 1023 codes 127.
    std::vector<std::uint16_t> luma(4), cr(1), cb(1);
    // Black pixels have a chroma of 128, so the odd line adds 4 * 128 = 512 to the 511 placed in
    // the slot. The exact mean 1023 / 8 is 127.875, which tells rounding down from rounding to
    // nearest.
    const std::uint8_t pixels[4 * 4] = {};
    ConvertPixels32(pixels, 4, luma.data(), cr.data(), cb.data(), false);
    cr[0] = 1023 - 4 * 128;  // the even line's sum, then the odd line's four 128s
    ConvertPixels32(pixels, 4, luma.data(), cr.data(), cb.data(), true);
    EXPECT_EQ(cr[0], 127);
    PairFixture f(4, 128, 127);
    CodePair(f.Rows(), f.above, true, true);
    EXPECT_EQ(f.crEntries[0], (125 << 7) | 3);  // 127 - 128 = -1 lies in (-8, 0]
}

// Reads code i of a little-endian bit stream.
int CodeAt(const std::uint8_t* p, std::uint32_t bit, int n) {
    // Bits are taken lowest first, and a code may straddle two bytes: with n = 3, code 2 starts at
    // bit 6 and takes bits 6 and 7 of byte 0 and bit 0 of byte 1. The caller has to keep bit + n
    // inside the buffer.
    int v = 0;
    for (int i = 0; i < n; ++i) v |= ((p[(bit + i) / 8] >> ((bit + i) % 8)) & 1) << i;
    return v;
}

TEST(Trq4Encoder, SegmentLayouts) {
    for (std::uint32_t W : {4u, 12u, 176u, 352u}) {
        for (int b : {3, 4}) {
            const int maxCode = (1 << b) - 1;
            std::vector<std::uint8_t> luma(W), cb(W / 4), cr(W / 4);
            for (std::uint32_t i = 0; i < W; ++i)
                luma[i] = std::uint8_t((i * 5 + 3) % (maxCode + 1));
            for (std::uint32_t i = 0; i < W / 4; ++i) {
                cb[i] = std::uint8_t(7 - i % 8);
                cr[i] = std::uint8_t((i + 1) % 8);
            }
            // Entries carry the code in bits 0-3; the value bits are not packed.
            auto entries = [](const std::vector<std::uint8_t>& codes) {
                std::vector<std::uint16_t> e(codes.size());
                for (std::size_t i = 0; i < codes.size(); ++i)
                    e[i] = std::uint16_t((0xA5 << 7) | codes[i]);
                return e;
            };
            const std::vector<std::uint16_t> lumaE = entries(luma), cbE = entries(cb),
                                             crE = entries(cr);
            const std::uint32_t evenBytes = EvenSegmentBytes(W, b);
            const std::uint32_t oddBytes = OddSegmentBytes(W, b);
            std::vector<std::uint8_t> seg(evenBytes + oddBytes + 8, 0xAA);
            std::uint8_t* end = PackEvenSegment(lumaE.data(), W, b, seg.data(),
                                                Trq4EncodeTableOfLevel(CpuSimdLevel()));
            ASSERT_EQ(end, seg.data() + evenBytes);
            for (std::uint32_t i = 0; i < 8 * ((W + 7) / 8); ++i) {
                ASSERT_EQ(CodeAt(seg.data(), i * b, b), i < W ? luma[i] : 0) << W << " " << b;
            }
            for (std::uint32_t i = b * ((W + 7) / 8); i < evenBytes; ++i) EXPECT_EQ(seg[i], 0);
            end = PackOddSegment(lumaE.data(), cbE.data(), crE.data(), W, b, end,
                                 Trq4EncodeTableOfLevel(CpuSimdLevel()));
            ASSERT_EQ(end, seg.data() + evenBytes + oddBytes);
            EXPECT_EQ(seg[evenBytes + oddBytes], 0xAA);  // nothing past the segment
            const std::uint8_t* odd = seg.data() + evenBytes;
            const std::uint32_t block = 4 * b + 6, blocks = (W + 31) / 32;
            for (std::uint32_t n = 0; n < blocks; ++n) {
                const std::uint8_t* p = odd + n * block;
                for (std::uint32_t m = 0; m < 32; ++m) {
                    const std::uint32_t x = 32 * n + m;
                    ASSERT_EQ(CodeAt(p, m * b, b), x < W ? luma[x] : 0) << W << " " << b;
                }
                for (std::uint32_t d = 0; d < 8; ++d) {
                    const std::uint32_t j = 8 * n + d;
                    ASSERT_EQ(CodeAt(p + 4 * b, d * 3, 3), j < W / 4 ? cb[j] : 0);
                    ASSERT_EQ(CodeAt(p + 4 * b + 3, d * 3, 3), j < W / 4 ? cr[j] : 0);
                }
            }
            for (std::uint32_t i = blocks * block; i < oddBytes; ++i) EXPECT_EQ(odd[i], 0);

            // The bit writer's segment writers give the same bytes.
            std::vector<std::uint8_t> frame(4 + evenBytes + oddBytes + 8, 0xAA);
            BitWriter w;
            BitWriterInit(w, frame.data());
            LineCoder even{}, oddCoder{}, crc{}, cbc{};
            LineCoderInit(even, nullptr, nullptr, 1, W, b, nullptr, nullptr, luma.data(), &w);
            LineCoderInit(oddCoder, nullptr, nullptr, 1, W, b, nullptr, nullptr, luma.data(), &w);
            LineCoderInit(crc, nullptr, nullptr, 4, W / 4, 3, nullptr, nullptr, cr.data(), &w);
            LineCoderInit(cbc, nullptr, nullptr, 4, W / 4, 3, nullptr, nullptr, cb.data(), &w);
            WriteEvenLine(even);
            WriteOddLine(oddCoder, crc, cbc);
            BitWriterFinish(w);
            EXPECT_EQ(BitWriterFrameBytes(w), 4 + evenBytes + oddBytes);
            EXPECT_EQ(0, std::memcmp(frame.data() + 4, seg.data(), evenBytes + oddBytes));
        }
    }
}

// ---- whole frames -------------------------------------------------------------------

using testkit::Picture;

// A smooth picture with some detail, of any depth; stride padded as a bitmap's. Unlike the
// kit's MakePicture its 16-bit words have a random top bit and its gradient spans the
// whole width.
Picture MakePicture(LONG W, LONG H, WORD depth, unsigned seed = 1) {
    std::mt19937 rng(seed);
    return testkit::PictureOf(testkit::Header(W, H, depth), [&](LONG x, std::uint32_t y) {
        testkit::PixelValues v{};
        const int r = (x * 255 / (W > 1 ? W - 1 : 1) + int(rng() % 24)) & 255;
        const int g = (int(y) * 3 + int(rng() % 16)) & 255;
        const int b = ((x + int(y)) * 7) & 255;
        v.r = unsigned(r);
        v.g = unsigned(g);
        v.b = unsigned(b);
        if (depth == 8) v.index = unsigned((r + g + b + int(rng() % 8)) % 256);
        if (depth == 16) v.spare = rng() & 1;
        if (depth == 32) v.spare = std::uint8_t(rng());
        return v;
    });
}

struct Encoded {
    LRESULT result;
    BITMAPINFOHEADER out;
    // The whole allocated buffer, not cut to biSizeImage, so comparing two of them also compares
    // the bytes behind the frame.
    std::vector<std::uint8_t> frame;
};

using EncodeFn = LRESULT (*)(Trq4Instance*, const BITMAPINFOHEADER&, const void*, BITMAPINFOHEADER&,
                             void*);

Encoded Encode(const Picture& p, DWORD modeWord, EncodeFn fn = EncodeFrame,
               SimdLevel level = SimdLevel::kScalar) {
    Trq4Instance inst{};
    inst.modeWord = modeWord;
    inst.base.compressSimd = level;
    const std::uint32_t W = std::uint32_t(RoundWidth(p.header.biWidth));
    const std::int64_t rows =
        p.header.biHeight < 0 ? -std::int64_t(p.header.biHeight) : p.header.biHeight;
    const std::uint32_t H = std::uint32_t(rows) & ~1u;
    Encoded e{};
    if (!AllocEncoderBuffers(&inst, W, H)) {
        e.result = ICERR_MEMORY;
        return e;
    }
    e.frame.assign(Trq4FrameSize(W, H, 4) + 16, 0xEE);
    e.result = fn(&inst, p.header, p.bits.data(), e.out, e.frame.data());
    ReleaseEncoderBuffers(&inst);
    return e;
}

// The kernels of every level the processor has (the pair kernels, the lane kernels in
// blocks of 32 lines or of 64) give the line-by-line frame; the heights reach into
// second and third blocks, whole, in part, or of one batch only.
TEST(Trq4Encoder, PairKernelsGiveTheLineByLineFrame) {
    for (WORD depth : {8, 16, 24, 32}) {
        for (LONG W : {4, 8, 12, 20, 36, 62, 176, 200}) {
            for (LONG H : {2, 6, 17, -9, 66, 100, -130}) {
                // The seed follows from the size, so a failing picture can be made again from the
                // width and height in the message.
                const Picture p = MakePicture(W, H, depth, unsigned(W * 100 + H));
                for (DWORD mode : {0u, 1u}) {
                    const Encoded serial = Encode(p, mode, EncodeFrameSerial);
                    const std::uint32_t size = std::uint32_t(
                        Trq4FrameSize(std::uint32_t(RoundWidth(W)),
                                      std::uint32_t(H < 0 ? -H : H) & ~1u, mode ? 4 : 3));
                    ASSERT_EQ(serial.out.biSizeImage, size);
                    for (int level = 0; level < kSimdLevelCount; ++level) {
                        // Levels the processor lacks are passed over, so how much this test covers
                        // depends on the machine.
                        if (!HasSimdLevel(SimdLevel(level))) continue;
                        const Encoded fast = Encode(p, mode, EncodeFrame, SimdLevel(level));
                        ASSERT_EQ(fast.result, ICERR_OK);
                        ASSERT_EQ(fast.out.biSizeImage, size);
                        ASSERT_EQ(fast.frame, serial.frame)
                            << depth << " " << W << "x" << H << " " << mode << " level " << level;
                        EXPECT_EQ(fast.frame[size], 0xEE);  // nothing written past the frame
                    }
                }
            }
        }
    }
}

TEST(Trq4Encoder, EveryKernelLevelGivesTheSameFrame) {
    // Both references are coded before a limit is set here, so the loop compares each limited run
    // with the unrestricted one.
    const Picture p24 = MakePicture(352, 16, 24), p32 = MakePicture(352, 16, 32);
    const Encoded ref24 = Encode(p24, 1), ref32 = Encode(p32, 1);
    for (int level : {0, 1, 2, 3, 4}) {
        seams::LimitCpuFeatures(level);
        EXPECT_EQ(Encode(p24, 1).frame, ref24.frame) << level;
        EXPECT_EQ(Encode(p32, 1).frame, ref32.frame) << level;
    }
    // The limit stays in force after the test, so it goes back to 4, the highest value used above.
    // The loop uses EXPECT rather than ASSERT, so a mismatch cannot skip this line.
    seams::LimitCpuFeatures(4);
}

// An independent reading of a frame, by the format's own rules, to the three planes.
struct Planes {
    std::vector<int> y, cb, cr;
};
Planes Decode(const std::uint8_t* frame, std::uint32_t W, std::uint32_t H) {
    // The first byte of the frame carries the mode, which sets the code width and with it the
    // table. The tables are indexed by code * 256 + prediction.
    const int b = LumaCodeBits(frame[0]);
    const std::uint8_t* table = b == 4 ? LumaDecodeTable4 : LumaDecodeTable3;
    Planes pl{std::vector<int>(W * H), std::vector<int>(W / 4 * H / 2),
              std::vector<int>(W / 4 * H / 2)};
    // Predicts from values already decoded. Inside a row, left 120, up 100 and upper right 104
    // give (104 + 240 + 100) >> 2 = 111. The last column has no upper right neighbour and takes
    // the mean of left and up. The test for x == 0 comes before that, so a chroma row of a single
    // column never reads to its left.
    auto predict = [](const std::vector<int>& plane, std::uint32_t width, std::uint32_t row,
                      std::uint32_t x) {
        const int* cur = plane.data() + row * width;
        if (row == 0) return x == 0 ? 128 : cur[x - 1];
        const int* up = cur - width;
        if (x == 0) return up[0];
        if (x + 1 == width) return (cur[x - 1] + up[x]) >> 1;
        return (up[x + 1] + 2 * cur[x - 1] + up[x]) >> 2;
    };
    std::uint32_t pos = 4;
    const std::uint32_t n = W / 4;
    // Each round reads one line pair and one row of each chroma plane. The even line has to be
    // complete before the odd one starts, because the prediction looks one column ahead in the row
    // above.
    for (std::uint32_t k = 0; k < H / 2; ++k) {
        for (std::uint32_t x = 0; x < W; ++x) {
            const int P = predict(pl.y, W, 2 * k, x);
            pl.y[2 * k * W + x] = table[CodeAt(frame + pos, x * b, b) * 256 + P];
        }
        pos += EvenSegmentBytes(W, b);
        const std::uint32_t block = 4 * b + 6;
        for (std::uint32_t x = 0; x < W; ++x) {
            const int P = predict(pl.y, W, 2 * k + 1, x);
            // Odd-line codes are found through their block: column 40 is code 8 of block 1.
            const int code = CodeAt(frame + pos + (x / 32) * block, (x % 32) * b, b);
            pl.y[(2 * k + 1) * W + x] = table[code * 256 + P];
        }
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint8_t* p = frame + pos + (j / 8) * block + 4 * b;
            const int Pb = predict(pl.cb, n, k, j), Pr = predict(pl.cr, n, k, j);
            pl.cb[k * n + j] = ChromaDecodeTable[CodeAt(p, (j % 8) * 3, 3) * 256 + Pb];
            pl.cr[k * n + j] = ChromaDecodeTable[CodeAt(p + 3, (j % 8) * 3, 3) * 256 + Pr];
        }
        pos += OddSegmentBytes(W, b);
    }
    return pl;
}

// Decoding the frame gives a picture close to the input's own YCbCr: the encoder
// predicts from what a decoder holds, so errors do not build up along lines or rows.
TEST(Trq4Encoder, FrameDecodesCloseToItsInput) {
    const std::uint32_t W = 64, H = 32;
    const Picture p = MakePicture(LONG(W), LONG(H), 24, 3);
    for (DWORD mode : {0u, 1u}) {
        const Encoded e = Encode(p, mode);
        const Planes pl = Decode(e.frame.data(), W, H);
        const std::uint32_t stride = DibStride(LONG(W), 24);
        long lumaError = 0, chromaError = 0;
        std::vector<int> cbSum(W / 4 * H / 2);
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                // Line y of the frame is row H - 1 - y of a bottom-up bitmap.
                const std::uint8_t* q = p.bits.data() + (H - 1 - y) * stride + x * 3;
                const YCbCr c = RgbToYCbCr(q[2], q[1], q[0]);
                lumaError += std::abs(pl.y[y * W + x] - c.y);
                // A chroma sample stands for 4 columns by 2 lines, so eight values add up here,
                // and the shift by 3 below rounds their mean down as the encoder does.
                cbSum[(y / 2) * (W / 4) + x / 4] += c.cb;
            }
        }
        for (std::size_t j = 0; j < cbSum.size(); ++j)
            chromaError += std::abs(pl.cb[j] - (cbSum[j] >> 3));
        // The limits are mean errors per sample. The division drops the fraction, so a limit of 6
        // allows a total below 6 * 2048 = 12288. The 3-bit mode has coarser levels and is allowed
        // more.
        EXPECT_LT(lumaError / long(W * H), mode ? 6 : 9) << mode;
        EXPECT_LT(chromaError / long(cbSum.size()), 4) << mode;
    }
}

}  // namespace
}  // namespace tv
