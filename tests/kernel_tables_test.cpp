// SPDX-License-Identifier: MIT
// Every entry of every kernel table (pixel pipeline, raw conversions, TRQ4 encoder and
// decoder) at every instruction-set level this processor has, against the scalar entry,
// on guarded buffers (tests/checkasm.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "checkasm.h"
#include "codecs/raw/raw_convert.h"
#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/encoder_kernels.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/ycbcr_front.h"
#include "pixel/kernels.h"

namespace tv {
namespace {

using checkasm::Buffer;
using checkasm::ForEachLevel;
using checkasm::Same;

// ---- pixel pipeline --------------------------------------------------------------------

static_assert(checkasm::Covers<pixel::PixelKernels>(11));

// The tests here share one pattern: draw input, give the same input to the scalar entry ref and to
// the entry k of the level under test, and compare separate output buffers. This one converts YUV
// planes with chroma halved both ways to four pixel sizes, upright and flipped.
TEST(KernelTables, PixelConverters) {
    struct Entry {
        RgbConverter pixel::PixelKernels::*kernel;
        // bpp counts bytes, not bits; unit is both the smallest width tried and the step between
        // widths.
        int bpp, unit;
    };
    const Entry entries[] = {{&pixel::PixelKernels::rgb8, 1, 8},
                             {&pixel::PixelKernels::rgb16, 2, 8},
                             {&pixel::PixelKernels::rgb24, 3, 4},
                             {&pixel::PixelKernels::rgb32, 4, 4}};
    // The fixed seed makes a failure repeatable; one generator runs on through the levels, so each
    // level sees other data.
    std::mt19937 rng(1);
    ForEachLevel(PixelTableOfLevel, [&](const pixel::PixelKernels& ref, const pixel::PixelKernels& k) {
        for (const Entry& e : entries) {
            for (int w = e.unit; w <= 72; w += e.unit) {
                for (int h : {2, 6}) {
                    const int pad = int(rng() % 5);
                    // Strides can differ from the row width, to catch a kernel that mixes the two
                    // up. With w = 8, pad = 3 and 3 bytes a pixel: ys = 11, cs = 7, ds = 27.
                    const std::intptr_t ys = w + pad, cs = w / 2 + pad,
                                        ds = std::intptr_t(w) * e.bpp + 3;
                    Buffer<std::uint8_t> y(std::size_t(ys * h)), u(std::size_t(cs * (h / 2))),
                        v(u.size());
                    for (auto* p : {&y, &u, &v}) p->Randomise(rng);
                    for (bool flipped : {false, true}) {
                        // The comparison covers the 3 bytes between output rows too, so a kernel
                        // that spills over the row end differs from the scalar one.
                        Buffer<std::uint8_t> a(std::size_t(ds * h)), b(a.size());
                        // A flipped picture is read from its last row with negative strides: for h
                        // = 6, ys = 11 and cs = 7, py starts 55 bytes in and pu and pv 14, while
                        // the output still runs forward.
                        const std::uint8_t* py = y.data() + (flipped ? (h - 1) * ys : 0);
                        const std::uint8_t* pu = u.data() + (flipped ? (h / 2 - 1) * cs : 0);
                        const std::uint8_t* pv = v.data() + (flipped ? (h / 2 - 1) * cs : 0);
                        const std::intptr_t sy = flipped ? -ys : ys, sc = flipped ? -cs : cs;
                        (ref.*e.kernel)(py, pu, pv, w, h, sy, sc, a.data(), ds);
                        (k.*e.kernel)(py, pu, pv, w, h, sy, sc, b.data(), ds);
                        ASSERT_TRUE(Same(a, b))
                            << e.bpp * 8 << "-bit " << w << "x" << h << (flipped ? " flipped" : "");
                    }
                }
            }
        }
    });
}

TEST(KernelTables, PixelRows) {
    std::mt19937 rng(2);
    ForEachLevel(PixelTableOfLevel, [&](const pixel::PixelKernels& ref, const pixel::PixelKernels& k) {
        for (int w = 1; w <= 41; w += 4) {
            for (int h = 1; h <= 13; h += 4) {
                // preDither16 works on three planes in one block. The odd sizes round the chroma
                // down: 5 x 5 puts U at 25 and V at 29, with 33 bytes in all, and at w = 1 both
                // chroma planes are empty.
                const std::size_t cu = std::size_t(w * h), cv = cu + std::size_t((w / 2) * (h / 2));
                Buffer<std::uint8_t> a(cv + std::size_t((w / 2) * (h / 2)));
                a.Randomise(rng);
                Buffer<std::uint8_t> b = a;
                ref.preDither16(a.data(), a.data() + cu, a.data() + cv, h, w);
                k.preDither16(b.data(), b.data() + cu, b.data() + cv, h, w);
                ASSERT_TRUE(Same(a, b)) << "preDither16 " << w << "x" << h;
            }
        }
        for (std::uint32_t len = 1; len <= 80; len += 9) {
            for (std::uint32_t rows : {1u, 2u, 5u}) {
                Buffer<std::uint8_t> a(len * rows);
                a.Randomise(rng);
                Buffer<std::uint8_t> b = a;
                ref.flip(a.data(), len, rows);
                k.flip(b.data(), len, rows);
                ASSERT_TRUE(Same(a, b)) << "flip " << len << " x " << rows;
            }
        }
        for (std::uint32_t n = 8; n <= 80; n += 4) {
            for (std::uint32_t rows : {1u, 3u}) {
                Buffer<std::uint8_t> s(n * rows), a(2 * n * rows), b(a.size());
                s.Randomise(rng);
                ref.widen(s.data(), a.data(), n, rows);
                k.widen(s.data(), b.data(), n, rows);
                ASSERT_TRUE(Same(a, b)) << "widen " << n << " x " << rows;
            }
        }
        // A count of 0 must be accepted with empty buffers; 7, 8 and 17 lie around multiples of 8.
        for (std::int32_t n : {0, 1, 7, 8, 17, 40, 256}) {
            const std::size_t count = std::size_t(n);
            Buffer<std::int16_t> va(count);
            Buffer<std::int32_t> ha(count), hb(count);
            va.Randomise(rng, 0xFF);
            for (std::size_t i = 0; i < count; ++i) {
                // 261120 is 255 x 1024, the largest byte sample scaled by the 1024 steps that fx
                // uses below, so the remainder covers that whole range with its top value.
                ha[i] = std::int32_t(rng() % 261121);
                hb[i] = std::int32_t(rng() % 261121);
            }
            // The fraction is taken in 1024ths; 1 and 1023 are the ends just inside the range, 512
            // the middle.
            for (std::int32_t fy : {1, 512, 1023}) {
                Buffer<std::uint8_t> a(count), b(count);
                ref.blendRows(va.data(), ha.data(), hb.data(), fy, a.data(), n);
                k.blendRows(va.data(), ha.data(), hb.data(), fy, b.data(), n);
                ASSERT_TRUE(Same(a, b)) << "blendRows " << n << " fy " << fy;
            }
            // Taps whose right neighbour and next three samples lie inside the row.
            Buffer<std::uint8_t> row(count + 64);
            row.Randomise(rng);
            Buffer<std::int32_t> p(count), fx(count), h0(count), h1(count);
            Buffer<std::int16_t> v0(count), v1(count);
            for (std::size_t i = 0; i < count; ++i) {
                // The largest tap is row.size() - 5, which leaves four samples after it: for n = 8
                // the row has 72 bytes, p reaches 67 and reads stop at 71.
                p[i] = std::int32_t(rng() % (row.size() - 4));
                fx[i] = std::int32_t(rng() % 1024);
            }
            ref.interpolateRow(row.data(), p.data(), fx.data(), h0.data(), v0.data(), n);
            k.interpolateRow(row.data(), p.data(), fx.data(), h1.data(), v1.data(), n);
            ASSERT_TRUE(Same(h0, h1)) << "interpolateRow " << n;
            ASSERT_TRUE(Same(v0, v1)) << "interpolateRow " << n;
        }
    });
}

TEST(KernelTables, PixelYuy2Rows) {
    std::mt19937 rng(4);
    ForEachLevel(PixelTableOfLevel, [&](const pixel::PixelKernels& ref, const pixel::PixelKernels& k) {
        // Counts on either side of 16, 32 and 64 make a vector loop end exactly, one short and one
        // over; 0 must be accepted as well.
        for (int pairs : {0, 1, 7, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 100}) {
            const std::size_t n = std::size_t(pairs);
            Buffer<std::uint8_t> y(2 * n), u(n), v(n), a(4 * n), b(4 * n);
            for (auto* p : {&y, &u, &v}) p->Randomise(rng);
            ref.packYuy2(y.data(), u.data(), v.data(), a.data(), pairs);
            k.packYuy2(y.data(), u.data(), v.data(), b.data(), pairs);
            ASSERT_TRUE(Same(a, b)) << "packYuy2 " << pairs;

            for (bool same : {false, true}) {
                Buffer<std::uint8_t> ra(4 * n), rb(4 * n);
                ra.Randomise(rng);
                rb.Randomise(rng);
                // With same set, both source pointers name one row, so splitYuy2 has to give the
                // right result when its inputs coincide. There are two luma outputs but a single
                // pair of chroma rows.
                const std::uint8_t* second = same ? ra.data() : rb.data();
                Buffer<std::uint8_t> ya0(2 * n), yb0(2 * n), u0(n), v0(n);
                Buffer<std::uint8_t> ya1(2 * n), yb1(2 * n), u1(n), v1(n);
                ref.splitYuy2(ra.data(), second, ya0.data(), yb0.data(), u0.data(), v0.data(), pairs);
                k.splitYuy2(ra.data(), second, ya1.data(), yb1.data(), u1.data(), v1.data(), pairs);
                ASSERT_TRUE(Same(ya0, ya1) && Same(yb0, yb1) && Same(u0, u1) && Same(v0, v1))
                    << "splitYuy2 " << pairs << (same ? " one row" : "");
            }
        }
    });
}

// ---- raw conversions -------------------------------------------------------------------

static_assert(checkasm::Covers<RawKernels>(11));

// A row of the colour cube's eight corners at the given depth, in pairs of one corner or
// of two: the extreme contributions and sums (a chroma pair of two blues or two reds,
// white's luma) that random pixels seldom reach. 5-5-5 pixels have a random top bit,
// 32-bit ones a random fourth byte.
void FillCubeCorners(std::uint8_t* row, int bits, int w, std::mt19937& rng) {
    const int bpp = bits / 8;
    // Pixels are written two at a time, so w has to be even or the last one lands past the row.
    for (int j = 0; j < w; j += 2) {
        // The second pixel keeps the first one's corner two times in three; a new draw can still
        // hit the same corner.
        const unsigned c0 = rng() % 8, c1 = rng() % 3 == 0 ? rng() % 8 : c0;
        for (int t = 0; t < 2; ++t) {
            const unsigned c = t == 0 ? c0 : c1;
            std::uint8_t* p = row + std::size_t(bpp) * (j + t);
            if (bits == 16) {
                // Bits 0, 1 and 2 of the corner fill the low, middle and high five bits: corner 5
                // is 0x7C1F, stored as 1F 7C, or 0xFC1F with the random top bit.
                const unsigned px = (c & 1 ? 0x1Fu : 0) | (c & 2 ? 0x3E0u : 0) |
                                    (c & 4 ? 0x7C00u : 0) | (rng() % 2 ? 0x8000u : 0);
                p[0] = std::uint8_t(px), p[1] = std::uint8_t(px >> 8);
                continue;
            }
            // The shift binds tighter than the mask, and the mask tighter than the choice, so this
            // tests bit ch of c: corner 5 gives 255, 0, 255.
            for (int ch = 0; ch < 3; ++ch) p[ch] = c >> ch & 1 ? 255 : 0;
            // Random, so that a kernel letting the fourth byte into its sums would part from the
            // scalar result.
            if (bpp == 4) p[3] = std::uint8_t(rng());
        }
    }
}

TEST(KernelTables, RawConversions) {
    // The encoders of each input depth.
    struct Encoders {
        int bits;
        // The three depths share a signature for each format, which lets one loop body test nine
        // entries.
        I420EncodeRows RawKernels::*i420;
        Yuy2EncodeRow RawKernels::*yuy2;
        Yvu9EncodeBand RawKernels::*yvu9;
    };
    const Encoders depths[] = {
        {24, &RawKernels::i420Encode, &RawKernels::yuy2Encode, &RawKernels::yvu9Encode},
        {32, &RawKernels::i420Encode32, &RawKernels::yuy2Encode32, &RawKernels::yvu9Encode32},
        {16, &RawKernels::i420Encode16, &RawKernels::yuy2Encode16, &RawKernels::yvu9Encode16}};
    std::mt19937 rng(3);
    ForEachLevel(RawTableOfLevel, [&](const RawKernels& ref, const RawKernels& k) {
        for (int w = 4; w <= 100; w += 4) {
            for (const Encoders& e : depths) {
                const std::size_t rowBytes = std::size_t(e.bits / 8) * std::size_t(w);
                // Four rows serve all three formats: yvu9 takes the whole band, i420 the first
                // two, yuy2 the first.
                Buffer<std::uint8_t> rows[4] = {
                    Buffer<std::uint8_t>(rowBytes), Buffer<std::uint8_t>(rowBytes),
                    Buffer<std::uint8_t>(rowBytes), Buffer<std::uint8_t>(rowBytes)};
                for (auto& r : rows) {
                    // Corner rows go to widths divisible by 8 and random rows to the others, so 8
                    // and 16 get extremes, 4 and 12 noise.
                    if (w % 8 == 0) {
                        FillCubeCorners(r.data(), e.bits, w, rng);
                    } else {
                        r.Randomise(rng);
                    }
                }
                {
                    // Two luma rows of w and two chroma rows of w / 2 make 3w bytes; for w = 8
                    // they begin at 0, 8, 16 and 20.
                    Buffer<std::uint8_t> a(2 * std::size_t(w) + std::size_t(w)), b(a.size());
                    std::uint8_t* pa = a.data();
                    std::uint8_t* pb = b.data();
                    (ref.*e.i420)(rows[0].data(), rows[1].data(), w, pa, pa + w, pa + 2 * w,
                                  pa + 2 * w + w / 2);
                    (k.*e.i420)(rows[0].data(), rows[1].data(), w, pb, pb + w, pb + 2 * w,
                                pb + 2 * w + w / 2);
                    ASSERT_TRUE(Same(a, b)) << "i420Encode " << e.bits << "-bit " << w;
                }
                {
                    Buffer<std::uint8_t> a(2 * std::size_t(w)), b(a.size());
                    (ref.*e.yuy2)(rows[0].data(), w, a.data());
                    (k.*e.yuy2)(rows[0].data(), w, b.data());
                    ASSERT_TRUE(Same(a, b)) << "yuy2Encode " << e.bits << "-bit " << w;
                }
                {
                    const std::uint8_t* in[4] = {rows[0].data(), rows[1].data(), rows[2].data(),
                                                 rows[3].data()};
                    // Four luma rows and two chroma rows of w / 4: with w = 8 that is 36 bytes,
                    // chroma at 32 and 34.
                    Buffer<std::uint8_t> a(4 * std::size_t(w) + std::size_t(w / 2)), b(a.size());
                    std::uint8_t* ya[4] = {a.data(), a.data() + w, a.data() + 2 * w,
                                           a.data() + 3 * w};
                    std::uint8_t* yb[4] = {b.data(), b.data() + w, b.data() + 2 * w,
                                           b.data() + 3 * w};
                    (ref.*e.yvu9)(in, w, ya, a.data() + 4 * w, a.data() + 4 * w + w / 4);
                    (k.*e.yvu9)(in, w, yb, b.data() + 4 * w, b.data() + 4 * w + w / 4);
                    ASSERT_TRUE(Same(a, b)) << "yvu9Encode " << e.bits << "-bit " << w;
                }
            }
            // The flag goes to ref and k alike, so the scalar entry sets the expected bytes for
            // either setting.
            for (bool mmx : {false, true}) {
                Buffer<std::uint8_t> src(4 * std::size_t(w));
                src.Randomise(rng);
                const int groups = w / 4;
                // Two luma rows of w, and one byte each of U and V for a group of four pixels: w =
                // 8 has 2 groups and needs 16 + 4 = 20 bytes.
                Buffer<std::uint8_t> a(2 * std::size_t(w) + 2 * std::size_t(groups)), b(a.size());
                std::uint8_t* pa = a.data();
                std::uint8_t* pb = b.data();
                ref.yuy2Unpack(src.data(), src.data() + 2 * w, groups, pa, pa + w, pa + 2 * w,
                               pa + 2 * w + groups, mmx);
                k.yuy2Unpack(src.data(), src.data() + 2 * w, groups, pb, pb + w, pb + 2 * w,
                             pb + 2 * w + groups, mmx);
                ASSERT_TRUE(Same(a, b)) << "yuy2Unpack " << w << (mmx ? " mmx" : "");
            }
        }
        for (int n = 1; n <= 70; n += 3) {
            for (int shift : {1, 2, 3}) {
                for (int count = 1; count <= 4; ++count) {
                    // A chroma sample spans 2, 4 or 8 pixels, and adding 7 first leaves enough for
                    // a partly used last one: n = 10 with shift 3 gets 17 >> 3 = 2. Smaller shifts
                    // get more than they need.
                    Buffer<std::uint8_t> y(4 * std::size_t(n)), u(std::size_t((n + 7) >> shift)),
                        v(u.size());
                    for (auto* p : {&y, &u, &v}) p->Randomise(rng);
                    Buffer<std::uint8_t> a(12 * std::size_t(n)), b(a.size());
                    const std::uint8_t* yr[4];
                    std::uint8_t* da[4];
                    std::uint8_t* db[4];
                    // Pointers from count on stay unset, so a kernel must not use them. The
                    // buffers always have room for four rows, and the comparison includes the
                    // unused ones.
                    for (int t = 0; t < count; ++t) {
                        yr[t] = y.data() + t * n;
                        da[t] = a.data() + 3 * t * n;
                        db[t] = b.data() + 3 * t * n;
                    }
                    ref.yuvToRgb24(yr, da, count, u.data(), v.data(), n, shift);
                    k.yuvToRgb24(yr, db, count, u.data(), v.data(), n, shift);
                    ASSERT_TRUE(Same(a, b))
                        << "yuvToRgb24 " << n << " shift " << shift << " rows " << count;
                }
            }
        }
    });
}

// ---- TRQ4 encoder ----------------------------------------------------------------------

static_assert(checkasm::Covers<Trq4EncodeKernels>(6));

TEST(KernelTables, Trq4Encoder) {
    std::mt19937 rng(4);
    ForEachLevel(Trq4EncodeTableOfLevel, [&](const Trq4EncodeKernels& ref, const Trq4EncodeKernels& k) {
        for (std::uint32_t W = 4; W <= 132; W += 4) {
            for (int bpp : {3, 4}) {
                // The last argument of these kernels chooses between storing and adding, so the
                // storing call has to come first and the adding call works on its sums.
                const RowKernel Trq4EncodeKernels::*entry =
                    bpp == 3 ? &Trq4EncodeKernels::convert24 : &Trq4EncodeKernels::convert32;
                Buffer<std::uint8_t> pixels(std::size_t(W) * bpp), second(pixels.size());
                pixels.Randomise(rng);
                second.Randomise(rng);
                // Sums are kept in 16 bits, and one chroma sum covers four pixels across. This
                // entry takes cr before cb, while convertPair below takes cb before cr.
                Buffer<std::uint16_t> la(W), cra(W / 4), cba(W / 4);
                Buffer<std::uint16_t> lb(W), crb(W / 4), cbb(W / 4);
                // The first line of a pair stores the sums, the second adds to them.
                (ref.*entry)(pixels.data(), W, la.data(), cra.data(), cba.data(), false);
                (k.*entry)(pixels.data(), W, lb.data(), crb.data(), cbb.data(), false);
                ASSERT_TRUE(Same(la, lb) && Same(cra, crb) && Same(cba, cbb))
                    << "convert " << bpp << " " << W;
                (ref.*entry)(second.data(), W, la.data(), cra.data(), cba.data(), true);
                (k.*entry)(second.data(), W, lb.data(), crb.data(), cbb.data(), true);
                ASSERT_TRUE(Same(la, lb) && Same(cra, crb) && Same(cba, cbb))
                    << "accumulate " << bpp << " " << W;
            }
        }
        for (std::uint32_t W = 4; W <= 164; W += 4) {
            for (int bpp : {3, 4}) {
                const PairKernel Trq4EncodeKernels::*entry =
                    bpp == 3 ? &Trq4EncodeKernels::convertPair24 : &Trq4EncodeKernels::convertPair32;
                Buffer<std::uint8_t> line0(std::size_t(W) * bpp), line1(line0.size());
                line0.Randomise(rng);
                line1.Randomise(rng);
                Buffer<std::uint8_t> l0a(W), l1a(W), cba(W / 4), cra(W / 4);
                Buffer<std::uint8_t> l0b(W), l1b(W), cbb(W / 4), crb(W / 4);
                (ref.*entry)(line0.data(), line1.data(), W, l0a.data(), l1a.data(), cba.data(),
                             cra.data());
                (k.*entry)(line0.data(), line1.data(), W, l0b.data(), l1b.data(), cbb.data(),
                           crb.data());
                ASSERT_TRUE(Same(l0a, l0b) && Same(l1a, l1b) && Same(cba, cbb) && Same(cra, crb))
                    << "convertPair " << bpp << " " << W;
            }
        }
        for (std::uint32_t n = 1; n <= 90; n += 3) {
            // n values have n - 1 neighbouring pairs, so n = 1 gives an empty output. Inputs stop
            // at 0x7FFF because two of them then add up to at most 0xFFFE, which still fits 16
            // bits.
            Buffer<std::uint16_t> up(n), a(n - 1), b(n - 1);
            up.Randomise(rng, 0x7FFF);
            ref.neighbourSums(up.data(), n, a.data());
            k.neighbourSums(up.data(), n, b.data());
            ASSERT_TRUE(Same(a, b)) << "neighbourSums " << n;
        }
        for (int b = 3; b <= 4; ++b) {
            for (int round = 0; round < 64; ++round) {
                // Entries hold their code in the low b bits, a sample above them.
                Buffer<std::uint16_t> entries(32);
                for (std::size_t i = 0; i < 32; ++i) {
                    // Sample 0xA5 with code 5 gives 0xA55; for b = 3, bit 3 stays clear. The
                    // packer has to mask the sample off before joining the codes.
                    entries[i] = std::uint16_t(((rng() & 0xFF) << 4) | (rng() & ((1u << b) - 1)));
                }
                Buffer<std::uint8_t> x(std::size_t(4 * b)), y(x.size());
                ref.packLuma32(entries.data(), b, x.data());
                k.packLuma32(entries.data(), b, y.data());
                ASSERT_TRUE(Same(x, y)) << "packLuma32 b " << b;
            }
        }
    });
}

// ---- TRQ4 encoder's YCbCr front end -------------------------------------------------------

static_assert(checkasm::Covers<Trq4YcbcrKernels>(3));

TEST(KernelTables, Trq4YcbcrFrontEnd) {
    std::mt19937 rng(22);
    ForEachLevel(Trq4YcbcrTableOfLevel, [&](const Trq4YcbcrKernels& ref, const Trq4YcbcrKernels& k) {
        // Every byte value, so that both limits act.
        for (std::uint32_t n = 0; n <= 100; ++n) {
            // Starting at n = 0 checks that an empty line is accepted; going up by one reaches the
            // different remainders a vector loop can leave.
            Buffer<std::uint8_t> src(n), a(n), b(n);
            src.Randomise(rng);
            ref.complement(src.data(), n, 16, 235, a.data());
            k.complement(src.data(), n, 16, 235, b.data());
            ASSERT_TRUE(Same(a, b)) << "complement " << n;
            Buffer<std::uint8_t> pairs(2 * std::size_t(n)), pa(n), pb(n);
            pairs.Randomise(rng);
            ref.chromaPairs(pairs.data(), n, pa.data());
            k.chromaPairs(pairs.data(), n, pb.data());
            ASSERT_TRUE(Same(pa, pb)) << "chromaPairs " << n;
        }
        for (std::uint32_t W = 4; W <= 164; W += 4) {
            // A YUY2 row has 2 bytes a pixel; the pair gives two full luma lines and one row each
            // of cb and cr, with one sample for four pixels across.
            Buffer<std::uint8_t> row0(2 * std::size_t(W)), row1(row0.size());
            row0.Randomise(rng);
            row1.Randomise(rng);
            Buffer<std::uint8_t> l0a(W), l1a(W), cba(W / 4), cra(W / 4);
            Buffer<std::uint8_t> l0b(W), l1b(W), cbb(W / 4), crb(W / 4);
            ref.yuy2Pair(row0.data(), row1.data(), W, l0a.data(), l1a.data(), cba.data(), cra.data());
            k.yuy2Pair(row0.data(), row1.data(), W, l0b.data(), l1b.data(), cbb.data(), crb.data());
            ASSERT_TRUE(Same(l0a, l0b) && Same(l1a, l1b) && Same(cba, cbb) && Same(cra, crb))
                << "yuy2Pair " << W;
        }
    });
}

// ---- TRQ4 decoder ----------------------------------------------------------------------

static_assert(checkasm::Covers<Trq4DecodeKernels>(2));

// K lines of a plane below one finished line, each with its own codes at the given block
// stride (4 bytes may be read past any group).
struct WaveCase {
    // A luma plane is K lines below a finished line, K + 1 in all. Chroma has two planes of K / 2
    // + 1 lines, which is K + 2. The finished line is random like the rest.
    Buffer<std::uint8_t> plane;
    Buffer<std::uint8_t> codes;
    // bytesPerLine is the room for one line's codes: whole blocks of 32 samples, then slack for
    // reads past a group. L = 36 with 3 group bytes and stride 12 gives 24 + 12 + 4 = 40.
    std::uint32_t L, stride, bytesPerLine;
    int K;
    // Chroma: K / 2 rows of each of two planes, each plane with its own line above.
    bool twoPlanes;

    WaveCase(std::mt19937& rng, int k, std::uint32_t l, std::uint32_t groupBytes,
             std::uint32_t blockStride, bool chroma)
        : plane(std::size_t(l) * std::size_t(k + (chroma ? 2 : 1))),
          codes(std::size_t(k) * (((l + 31) / 32) * blockStride + 4 * groupBytes + 4)),
          L(l),
          stride(blockStride),
          bytesPerLine(((l + 31) / 32) * blockStride + 4 * groupBytes + 4),
          K(k),
          twoPlanes(chroma) {
        plane.Randomise(rng);
        codes.Randomise(rng);
    }

    // Points lines at the plane p but at this object's codes, so two copies of the plane are
    // decoded from the same codes. p must be as large as plane, lines must hold K entries, and the
    // WaveCase must outlive them.
    void Lines(Buffer<std::uint8_t>& p, WaveLine* lines) const {
        // K must be even for chroma: with K = 1 this would be 0, and the next step divides by it.
        const int perPlane = twoPlanes ? K / 2 : K;
        for (int i = 0; i < K; ++i) {
            const int planeIndex = i / perPlane, inPlane = i % perPlane;
            std::uint8_t* base = p.data() + std::size_t(planeIndex) * (perPlane + 1) * L;
            lines[i] = WaveLine{base + std::size_t(inPlane + 1) * L,
                                codes.data() + std::size_t(i) * bytesPerLine, stride};
        }
    }
};

TEST(KernelTables, Trq4Decoder) {
    std::mt19937 rng(5);
    ForEachLevel(Trq4DecodeTableOfLevel, [&](const Trq4DecodeKernels& ref, const Trq4DecodeKernels& k) {
        for (std::uint32_t L : {4u, 8u, 12u, 28u, 32u, 36u, 64u, 100u}) {
            for (std::uint32_t b : {3u, 4u}) {
                for (int K : {1, 2, 4}) {
                    // The frame decoder lays every line's codes out contiguously (blocks of
                    // 4b bytes); the SIMD forms rely on it for 3-bit codes.
                    for (std::uint32_t blockStride : {4 * b}) {
                        const WaveCase c(rng, K, L, b, blockStride, false);
                        Buffer<std::uint8_t> pa = c.plane, pb = c.plane;
                        WaveLine la[4], lb[4];
                        c.Lines(pa, la);
                        c.Lines(pb, lb);
                        const std::uint8_t* table = b == 4 ? LumaDecodeTable4 : LumaDecodeTable3;
                        ref.lumaWave(la, K, L, b, table);
                        k.lumaWave(lb, K, L, b, table);
                        ASSERT_TRUE(Same(pa, pb)) << "lumaWave L " << L << " b " << b << " K " << K;
                    }
                }
            }
        }
        for (std::uint32_t L : {1u, 2u, 3u, 7u, 8u, 9u, 25u, 40u}) {
            for (int K : {2, 4}) {
                // Chroma codes have 3 bits in both luma modes, hence 3 group bytes and a stride of
                // 12; K = 1 is left out because the lines are shared between two planes.
                const WaveCase c(rng, K, L, 3, 12, true);
                Buffer<std::uint8_t> pa = c.plane, pb = c.plane;
                WaveLine la[4], lb[4];
                c.Lines(pa, la);
                c.Lines(pb, lb);
                ref.chromaWave(la, K, L, ChromaDecodeTable);
                k.chromaWave(lb, K, L, ChromaDecodeTable);
                ASSERT_TRUE(Same(pa, pb)) << "chromaWave L " << L << " K " << K;
            }
        }
    });
}

}  // namespace
}  // namespace tv
