// SPDX-License-Identifier: MIT
// TRQ4 decoder kernels: row decoders of both variants, the frame's plane decode (stream
// positions, progress, the interleaved variant against the plain one), buffer sizes,
// and the weaving primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/decoder.h"
#include "codecs/trq4/frame_decoder.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/lane_decoder.h"
#include "codecs/trq4/row_decoders.h"
#include "codecs/trq4/weave.h"
#include "platform/cpu.h"
#include "test_util.h"

namespace tv {
namespace {

BITMAPINFOHEADER Header(LONG w, LONG h, DWORD compression = 0, WORD bits = 24) {
    return testkit::Header(w, h, bits, compression);
}

// Packs codes of b bits into groups of 8, least significant first.
std::vector<std::uint8_t> PackGroups(const std::vector<int>& codes, int b) {
    const std::size_t groups = (codes.size() + 7) / 8;
    std::vector<std::uint8_t> out(groups * b + 8, 0);
    for (std::size_t g = 0; g < groups; ++g) {
        std::uint32_t w = 0;
        for (int k = 0; k < 8; ++k) {
            const std::size_t i = g * 8 + k;
            if (i < codes.size()) w |= std::uint32_t(codes[i]) << (k * b);
        }
        for (int j = 0; j < b; ++j) out[g * b + j] = std::uint8_t(w >> (8 * j));
    }
    return out;
}

struct Row {
    std::vector<std::uint8_t> plane;  // line above, then the line
    std::vector<std::uint8_t> codes;
    CodeStream stream;
    PlaneCursor cursor;
};

void SetUpRow(Row& r, std::uint32_t L, std::uint32_t b, const std::uint8_t* table,
              std::uint8_t aboveValue) {
    r.plane.assign(2 * L, 0);
    std::memset(r.plane.data(), aboveValue, L);
    r.stream = CodeStream{r.codes.data(), r.codes.data()};
    r.cursor = PlaneCursor{
        r.plane.data() + L, std::int32_t(L), 1, r.plane.data() + L, r.plane.data(), 2, L, b, table,
        LumaLookup,         &r.stream};
}

TEST(Trq4RowDecoders, Mode0Width352ExampleInBothVariants) {
    for (std::uint32_t variant = 0; variant < 2; ++variant) {
        RowDecoder luma = nullptr, chroma = nullptr;
        ASSERT_EQ(ChooseRowDecoders(352, variant, 0, &luma, &chroma), 1);
        Row r;
        r.codes = PackGroups(std::vector<int>(352, 4), 3);
        SetUpRow(r, 352, 3, LumaDecodeTable3, 128);
        luma(&r.cursor, 44);
        const std::uint8_t* line = r.plane.data() + 352;
        EXPECT_EQ(line[0], 133);
        EXPECT_EQ(line[1], 135);
        EXPECT_EQ(line[2], 136);
        EXPECT_EQ(line[3], 137);
        for (int x = 4; x < 352; ++x)
            ASSERT_EQ(line[x], 137) << "variant " << variant << " x " << x;
        EXPECT_EQ(r.stream.pos - r.stream.start, 132);
    }
}

TEST(Trq4RowDecoders, StreamAdvanceAndChromaPaddingCodes) {
    // Width 176, mode 0: 22 groups of 3 bytes, stream rounded up to 68.
    // Chroma of 176 (44 samples, 6 groups) and of 80 (20 samples, 3 groups): the last
    // sample comes from code 3 of the last group with the two-tap prediction; codes 4..7
    // of that group change nothing (the sample after the row stays as it was).
    struct Case {
        std::uint32_t width, mode, plane, L, groups, advance;
    };
    const Case cases[] = {{176, 0, 0, 176, 22, 68}, {176, 0, 1, 44, 6, 20}, {80, 1, 1, 20, 3, 12}};
    for (const Case& c : cases) {
        for (std::uint32_t variant = 0; variant < 2; ++variant) {
            RowDecoder dec[2];
            ASSERT_EQ(ChooseRowDecoders(c.width, variant, c.mode, &dec[0], &dec[1]), 1);
            const std::uint32_t b = 3;  // all cases use 3-bit codes
            const std::uint8_t* table = c.plane == 0 ? LumaDecodeTable3 : ChromaDecodeTable;
            std::vector<int> codes(8 * c.groups, 4);
            for (std::uint32_t x = c.L; x < 8 * c.groups; ++x) codes[x] = 7;  // padding codes
            codes[c.L - 1] = 6;
            Row r;
            r.codes = PackGroups(codes, int(b));
            SetUpRow(r, c.L, b, table, 128);
            r.plane.push_back(0xEE);  // the byte after the row
            r.cursor.cur = r.plane.data() + c.L;
            r.cursor.lineStart = r.cursor.cur;
            dec[c.plane](&r.cursor, c.groups);
            const std::uint8_t* line = r.plane.data() + c.L;
            const int P = (128 + line[c.L - 2]) >> 1;
            EXPECT_EQ(line[c.L - 1], table[6 * 256 + P]) << c.width << " plane " << c.plane;
            EXPECT_EQ(r.plane[2 * c.L], 0xEE);
            EXPECT_EQ(std::uint32_t(r.stream.pos - r.stream.start), c.advance);
        }
    }
}

TEST(Trq4RowDecoders, WidthsOutsideTheListGetGenericDecoders) {
    RowDecoder l = nullptr, c = nullptr;
    EXPECT_EQ(ChooseRowDecoders(640, 1, 1, &l, &c), 1);
    EXPECT_NE(l, nullptr);
    RowDecoder l2 = nullptr, c2 = nullptr;
    EXPECT_EQ(ChooseRowDecoders(642, 0, 1, &l2, &c2), 0);
    EXPECT_EQ(ChooseRowDecoders(352, 0, 2, &l2, &c2), 0);
    EXPECT_EQ(l2, nullptr);
}

// Every width class: the listed widths, widths not a multiple of 8 or 32, and tiny ones.
const std::uint32_t kWidths[] = {4,   8,   12,  20,  24,  28,  32,  36,  44,  80,  96,  100,
                                 128, 160, 176, 180, 320, 352, 356, 512, 640, 644, 1000};

TEST(Trq4RowDecoders, VariantsAgreeOnRandomStreams) {
    std::mt19937 rng(7);
    for (std::uint32_t W : kWidths) {
        for (std::uint32_t mode = 0; mode < 2; ++mode) {
            for (std::uint32_t plane = 0; plane < 2; ++plane) {
                RowDecoder dec[2][2];
                ASSERT_EQ(ChooseRowDecoders(W, 0, mode, &dec[0][0], &dec[0][1]), 1);
                ASSERT_EQ(ChooseRowDecoders(W, 1, mode, &dec[1][0], &dec[1][1]), 1);
                const std::uint32_t L = plane == 0 ? W : W / 4;
                const std::uint32_t b = plane == 0 ? (mode ? 4 : 3) : 3;
                const std::uint32_t n = plane == 0 ? (W + 7) / 8 : (W + 31) / 32;
                const std::uint8_t* table =
                    plane == 1 ? ChromaDecodeTable : (mode ? LumaDecodeTable4 : LumaDecodeTable3);
                for (int trial = 0; trial < 4; ++trial) {
                    std::vector<std::uint8_t> codes(n * b + 8);
                    for (auto& x : codes) x = std::uint8_t(rng());
                    std::vector<std::uint8_t> above(L);
                    for (auto& x : above) x = std::uint8_t(16 + rng() % 220);
                    std::vector<std::uint8_t> out[2];
                    std::ptrdiff_t advance[2];
                    for (int v = 0; v < 2; ++v) {
                        out[v] = above;
                        out[v].resize(2 * L + 8, 0x5A);
                        CodeStream s{codes.data(), codes.data()};
                        PlaneCursor c{out[v].data() + L,
                                      std::int32_t(L),
                                      1,
                                      out[v].data() + L,
                                      out[v].data(),
                                      2,
                                      L,
                                      b,
                                      table,
                                      LumaLookup,
                                      &s};
                        dec[v][plane](&c, n);
                        advance[v] = s.pos - s.start;
                    }
                    ASSERT_EQ(out[0], out[1]) << "W " << W << " mode " << mode << " plane " << plane;
                    ASSERT_EQ(advance[0], advance[1]);
                    ASSERT_EQ(advance[0], std::ptrdiff_t((n * b + 3) & ~3u));
                }
            }
        }
    }
}

struct Decoded {
    std::vector<std::uint8_t> y, u, v;
    std::ptrdiff_t consumed = -1;
    LRESULT result = 99;
};

// lanes: the lane decoder, its block and the planes followed by guard bytes that must
// stay untouched.
Decoded DecodeWith(const std::vector<std::uint8_t>& frame, std::uint32_t W, std::uint32_t H,
                   std::uint32_t variant, StatusProc status = nullptr, LPARAM param = 0,
                   LanePairDecoder lanes = nullptr) {
    constexpr std::size_t kGuard = 64;
    constexpr std::uint8_t kGuardByte = 0xA5;
    Decoded d;
    d.y.assign(std::size_t(W) * H + kGuard, kGuardByte);
    d.u.assign(std::size_t(W / 4) * (H / 2) + kGuard, kGuardByte);
    d.v.assign(d.u.size(), kGuardByte);
    std::vector<std::uint8_t> lg(2 * LumaGatherHalf(W)), ug(2 * ChromaGatherHalf(W)), vg(ug.size());
    std::vector<std::uint8_t> work(LaneWorkBytes(W) + kGuard, 0);
    std::fill(work.end() - kGuard, work.end(), kGuardByte);
    const std::uint32_t mode = frame[0] & 0xFF;
    PlaneJob job{frame.data() + 4,
                 W,
                 H,
                 mode,
                 variant,
                 d.y.data(),
                 d.u.data(),
                 d.v.data(),
                 lg.data(),
                 ug.data(),
                 vg.data(),
                 status,
                 param,
                 &Trq4DecodeTableOfLevel(CpuSimdLevel()),
                 lanes,
                 work.data()};
    const std::uint8_t* end = nullptr;
    d.result = DecodePlanes(job, &end);
    if (end != nullptr) d.consumed = end - (frame.data() + 4);
    for (std::vector<std::uint8_t>* v : {&d.y, &d.u, &d.v, &work}) {
        EXPECT_EQ(std::count(v->end() - kGuard, v->end(), kGuardByte), std::ptrdiff_t(kGuard));
    }
    for (std::vector<std::uint8_t>* v : {&d.y, &d.u, &d.v}) v->resize(v->size() - kGuard);
    return d;
}

std::vector<std::uint8_t> RandomFrame(std::uint32_t W, std::uint32_t H, std::uint32_t mode,
                                      std::mt19937& rng) {
    std::vector<std::uint8_t> f(Trq4FrameSize(W, H, mode ? 4 : 3));
    for (auto& x : f) x = std::uint8_t(rng());
    f[0] = std::uint8_t(mode);
    f[1] = f[2] = f[3] = 0;
    return f;
}

TEST(Trq4PlaneDecode, VariantsAgreeAndEndExactlyAtTheFrameEnd) {
    std::mt19937 rng(11);
    // 34, 36 and 66: lane batches of 15, 16 and fewer pairs.
    const std::uint32_t heights[] = {2, 4, 6, 10, 34, 36, 66};
    const LanePairDecoder lanes =
        (LaneDecodeServes(CpuSimdLevel()) ? LaneDecodeTableOfLevel(CpuSimdLevel()).pairs : nullptr);
    for (std::uint32_t W : kWidths) {
        for (std::uint32_t H : heights) {
            for (std::uint32_t mode = 0; mode < 2; ++mode) {
                const auto frame = RandomFrame(W, H, mode, rng);
                const Decoded a = DecodeWith(frame, W, H, 0);
                ASSERT_EQ(a.result, 0);
                ASSERT_EQ(a.consumed, std::ptrdiff_t(frame.size() - 4));
                // The optimised variant in its portable, SSE2 and SSSE3 forms.
                for (int level : {0, 1, 4}) {
                    seams::LimitCpuFeatures(level);
                    const Decoded b = DecodeWith(frame, W, H, 1);
                    seams::LimitCpuFeatures(4);
                    ASSERT_EQ(b.result, 0);
                    ASSERT_EQ(a.y, b.y) << W << "x" << H << " mode " << mode << " level " << level;
                    ASSERT_EQ(a.u, b.u) << W << "x" << H << " mode " << mode << " level " << level;
                    ASSERT_EQ(a.v, b.v) << W << "x" << H << " mode " << mode << " level " << level;
                    ASSERT_EQ(b.consumed, a.consumed);
                }
                if (lanes != nullptr) {
                    const Decoded c = DecodeWith(frame, W, H, 1, nullptr, 0, lanes);
                    ASSERT_EQ(c.result, 0);
                    ASSERT_EQ(a.y, c.y) << W << "x" << H << " mode " << mode << " lanes";
                    ASSERT_EQ(a.u, c.u) << W << "x" << H << " mode " << mode << " lanes";
                    ASSERT_EQ(a.v, c.v) << W << "x" << H << " mode " << mode << " lanes";
                    ASSERT_EQ(c.consumed, a.consumed);
                }
            }
        }
    }
    // 352 x 288 at 4-bit codes: 60480 coded bytes after the ModeWord.
    const auto frame = RandomFrame(352, 288, 1, rng);
    EXPECT_EQ(DecodeWith(frame, 352, 288, 0).consumed, 60480);
}

std::vector<LONG> gPercents;
LONG TV_WINAPI Record(LPARAM stopAt, UINT message, LONG percent) {
    EXPECT_EQ(message, ICSTATUS_STATUS);
    gPercents.push_back(percent);
    return LONG(gPercents.size()) == LONG(stopAt) ? 1 : 0;
}

TEST(Trq4PlaneDecode, ProgressEvery16PairsAndStop) {
    std::mt19937 rng(3);
    const auto frame = RandomFrame(352, 288, 1, rng);
    for (std::uint32_t variant = 0; variant < 2; ++variant) {
        gPercents.clear();
        EXPECT_EQ(DecodeWith(frame, 352, 288, variant, Record, 0).result, 0);
        EXPECT_EQ(gPercents, (std::vector<LONG>{11, 22, 33, 44, 55, 66, 77, 88}));
        gPercents.clear();
        EXPECT_EQ(DecodeWith(frame, 352, 288, variant, Record, 1).result, ICERR_ABORT);
        EXPECT_EQ(gPercents.size(), 1u);
    }
    // The lane decoder's batches end at multiples of 16 pairs: the same calls.
    if (const LanePairDecoder lanes =
            (LaneDecodeServes(CpuSimdLevel()) ? LaneDecodeTableOfLevel(CpuSimdLevel()).pairs
                                              : nullptr)) {
        gPercents.clear();
        EXPECT_EQ(DecodeWith(frame, 352, 288, 1, Record, 0, lanes).result, 0);
        EXPECT_EQ(gPercents, (std::vector<LONG>{11, 22, 33, 44, 55, 66, 77, 88}));
        // A stop at either call a batch spans leaves the planes as pair by pair.
        for (LPARAM stopAt : {1, 2, 3}) {
            gPercents.clear();
            const Decoded a = DecodeWith(frame, 352, 288, 1, Record, stopAt);
            gPercents.clear();
            const Decoded b = DecodeWith(frame, 352, 288, 1, Record, stopAt, lanes);
            EXPECT_EQ(b.result, ICERR_ABORT);
            EXPECT_EQ(gPercents.size(), std::size_t(stopAt));
            EXPECT_TRUE(a.y == b.y && a.u == b.u && a.v == b.v) << stopAt;
        }
    }
    gPercents.clear();
    const auto small = RandomFrame(16, 2, 0, rng);
    EXPECT_EQ(DecodeWith(small, 16, 2, 1, Record, 0).result, 0);
    EXPECT_TRUE(gPercents.empty());
}

TEST(Trq4DecodeBuffers, SizesOfBothPaths) {
    std::uint64_t s[kDecodeSlotCount];
    EXPECT_EQ(DecodeBufferSizes(Header(352, 288, kTagTrq4), Header(352, 288), s), 0);
    EXPECT_EQ(s[kWorkFrame], 152064u);
    EXPECT_EQ(s[kUPlaneA], 12672u);
    EXPECT_EQ(s[kVPlaneA], 12672u);
    EXPECT_EQ(s[kLumaGather], 1024u);
    EXPECT_EQ(s[kUGather], 96u);
    EXPECT_EQ(s[kVGather], 96u);
    for (int i = kScaledFrame; i <= kWovenV; ++i) EXPECT_EQ(s[i], 0u);
    EXPECT_EQ(s[kLaneWork], LaneWorkBytes(352));
    // A top-down destination of the source's size takes the ordinary path.
    EXPECT_EQ(DecodeBufferSizes(Header(352, 288, kTagTrq4), Header(352, -288), s), 0);

    DecodeBufferSizes(Header(176, 144, kTagTrq4), Header(176, 144), s);
    EXPECT_EQ(s[kUPlaneA], 3456u);

    EXPECT_EQ(DecodeBufferSizes(Header(352, 288, kTagTrq4), Header(352, 576), s), 1);
    // The woven picture's own size needs no resampled frame.
    EXPECT_EQ(s[kScaledFrame], 0u);
    EXPECT_EQ(s[kLumaB], 352u * 288 + 8);
    EXPECT_EQ(s[kWovenLuma], 202752u);
    EXPECT_EQ(s[kWovenU], 25344u);
    EXPECT_EQ(s[kWovenV], 25344u);
    // The woven blocks hold the woven picture whatever the destination's size.
    DecodeBufferSizes(Header(352, 288, kTagTrq4), Header(100, 50), s);
    EXPECT_EQ(s[kWovenLuma], 202752u);
    EXPECT_EQ(s[kScaledFrame], 100u * 50 + 2 * 50 * 25);
    // Small widths still get gather room for their one block.
    DecodeBufferSizes(Header(4, 2, kTagTrq4), Header(4, 2), s);
    EXPECT_GE(s[kUGather], 3u);
    EXPECT_GE(s[kLumaGather], 16u);
}

TEST(Trq4Weave, AverageAndWeaveExample) {
    // Two identical fields of 4 x 2: B is the upper field. Upper line 0 holds 100,
    // line 1 holds 126 in columns 0-1 and 128 in columns 2-3; the lower field's line 0
    // holds 100. The odd output line keeps 100 where |100 - 113| = 13, takes 114 where
    // |100 - 114| = 14.
    const std::uint8_t field[8] = {100, 100, 100, 100, 126, 126, 128, 128};
    std::uint8_t interp[8];
    AverageLines(field, interp, 2, 4);
    EXPECT_EQ(interp[0], 113);
    EXPECT_EQ(interp[2], 114);
    EXPECT_EQ(interp[4], 126);
    EXPECT_TRUE(UpperIsB(field, field, 4, 2));
    std::uint8_t woven[16];
    WeaveFields(field, field, 14, 2, 4, woven);
    const std::uint8_t expected[16] = {100, 100, 100, 100, 100, 100, 114, 114,
                                       126, 126, 128, 128, 126, 126, 128, 128};
    EXPECT_EQ(std::memcmp(woven, expected, 16), 0);
}

TEST(Trq4Weave, UpperFieldIsTheOneTheOtherFitsBetter) {
    // One field smooth, the other alternating between dark and bright lines: the smooth
    // field's lines lie close to the rough field's averages, the rough field's lines far
    // from the smooth field's, so the smooth field is taken as the lower one.
    const std::uint32_t W = 16, H = 16;
    std::vector<std::uint8_t> smooth(W * H, 120), rough(W * H);
    for (std::uint32_t i = 0; i < W * H; ++i) rough[i] = (i / W) % 2 ? 60 : 180;
    // A = rough, B = smooth: SA = sum (rough - 120)^2 > SB = 0 -> A is upper.
    EXPECT_FALSE(UpperIsB(rough.data(), smooth.data(), W, H));
    EXPECT_TRUE(UpperIsB(smooth.data(), rough.data(), W, H));
}

}  // namespace
}  // namespace tv
