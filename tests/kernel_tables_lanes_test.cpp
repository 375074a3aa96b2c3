// SPDX-License-Identifier: MIT
// The TRQ4 lane tables (the encoder's lane coder, the decoder's lane batches) at every
// instruction-set level this processor has, against the scalar entry, on guarded buffers
// (tests/checkasm.h). Lanes outside their line compute values nothing reads, so the
// coders' outputs are compared where a line has samples; everything else byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "checkasm.h"
#include "codecs/trq4/decode_kernels.h"
#include "codecs/trq4/frame_decoder.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/lane_coder.h"
#include "codecs/trq4/lane_decoder.h"

namespace tv {
namespace {

using checkasm::Buffer;
using checkasm::ForEachLevel;
using checkasm::Same;

// ---- TRQ4 lane coder -------------------------------------------------------------------

static_assert(checkasm::Covers<LaneKernels>(9));

// One batch's buffers: the input in range, the lines above, codes and reconstruction.
struct Batch {
    // The sizes are worked out from the constructor's arguments and from in, because the buffers
    // are declared, and so initialised, before steps; in has to stay first since codes and recon
    // take its size.
    Buffer<std::uint8_t> in, codes, recon, aboveA, aboveB;
    bool chroma;
    // leftOnly is a bit mask: a first block sets bit 0 for luma and bits 0 and 16 for chroma, a
    // later one sets none.
    std::uint32_t n, steps, leftOnly;
    const LaneQuantiser* q;

    Batch(std::mt19937& rng, bool isChroma, std::uint32_t samples, bool first,
          const LaneQuantiser* quantiser)
        : in(32 * std::size_t(LaneSteps(isChroma, samples))),
          codes(in.size()),
          recon(in.size()),
          aboveA(samples + 96),
          aboveB(samples + 96),
          chroma(isChroma),
          n(samples),
          steps(LaneSteps(isChroma, samples)),
          leftOnly(first ? (isChroma ? 0x10001u : 1u) : 0u),
          q(quantiser) {
        const int hi = chroma ? 240 : 235;
        // 16 plus a remainder of hi - 15 covers 16 to hi inclusive, and the sample is stored as
        // its complement: 20 to 239 for luma, 15 to 239 for chroma.
        auto inRange = [&] { return std::uint8_t(255 - (16 + int(rng() % std::uint32_t(hi - 15)))); };
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = inRange();
        for (auto* line : {&aboveA, &aboveB}) {
            for (std::size_t i = 0; i < line->size(); ++i) (*line)[i] = inRange();
        }
        // Index 16 is column 0 of the line, as Of() hands out pointers 16 bytes in. For a first
        // block both lines hold 127 there.
        if (first) aboveA[16] = aboveB[16] = 127;
    }

    // The view points into this object's own buffers, so a copied Batch needs its own Of() and the
    // view must not outlive the Batch. The 16 bytes before each line above and the 80 after it
    // keep reads just outside the line inside the buffer.
    LaneBatch Of() {
        return LaneBatch{in.data(),
                         codes.data(),
                         recon.data(),
                         aboveA.data() + 16,
                         aboveB.data() + 16,
                         n,
                         steps,
                         leftOnly,
                         q};
    }
};

// Codes and reconstruction of every lane's samples agree, and neither run wrote outside.
::testing::AssertionResult SameLines(const Batch& a, const Batch& b) {
    // Checked before any sample, because a stray write need not change a value that the loop below
    // compares.
    for (const auto* buf : {&a.codes, &b.codes, &a.recon, &b.recon}) {
        if (!buf->GuardsIntact()) return ::testing::AssertionFailure() << "wrote outside";
    }
    const int bits = a.q->bits;
    for (std::uint32_t i = 0; i < kLanes; ++i) {
        for (std::uint32_t c = 0; c < a.n; ++c) {
            // Lanes are staggered: column c of lane i is handled at step c + LaneSkew, so slots
            // before and after that stretch belong to no sample and are left out.
            const std::uint32_t t = c + LaneSkew(a.chroma, i);
            // Codes hold two steps in a byte, the even step in the low bits; recon has a byte for
            // each step. For lane 3 at step 5 the code is in byte 32 x 2 + 3 = 67, shifted up by
            // bits, and the sample in byte 163.
            const std::size_t pair = 32 * std::size_t(t / 2) + i, at = 32 * std::size_t(t) + i;
            const int shift = t % 2 == 0 ? 0 : bits, mask = (1 << bits) - 1;
            const std::uint8_t *ac = a.codes.data(), *bc = b.codes.data();
            const std::uint8_t *ar = a.recon.data(), *br = b.recon.data();
            if (((ac[pair] >> shift) & mask) != ((bc[pair] >> shift) & mask) || ar[at] != br[at])
                return ::testing::AssertionFailure() << "lane " << i << " column " << c;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(KernelTables, Trq4LaneCoder) {
    std::mt19937 rng(31);
    ForEachLevel(LaneTableOfLevel, [&](const LaneKernels& ref, const LaneKernels& k) {
        for (std::uint32_t W : {4u, 12u, 64u, 164u, 640u}) {
            const std::uint32_t n = W / 4;
            for (bool first : {true, false}) {
                for (const LaneQuantiser* q : {&LaneLuma30, &LaneLuma14}) {
                    Batch la(rng, false, W, first, q), ca(rng, true, n, first, &LaneChroma8);
                    // Copied before either run: both kernels must start from the same input, and
                    // each writes into its own codes and recon.
                    Batch lb = la, cb = ca;
                    ref.luma(la.Of());
                    k.luma(lb.Of());
                    ASSERT_TRUE(SameLines(la, lb)) << "luma W " << W;
                    ref.chroma(ca.Of());
                    k.chroma(cb.Of());
                    ASSERT_TRUE(SameLines(ca, cb)) << "chroma W " << W;

                    // New batches, so that both is judged on its own output and not on what the
                    // single calls left in codes and recon.
                    Batch l0(rng, false, W, first, q), c0(rng, true, n, first, &LaneChroma8);
                    Batch l1 = l0, c1 = c0;
                    ref.both(l0.Of(), c0.Of());
                    k.both(l1.Of(), c1.Of());
                    ASSERT_TRUE(SameLines(l0, l1) && SameLines(c0, c1)) << "both W " << W;

                    // Two blocks, the second below the first (which alone may be first).
                    Batch lA(rng, false, W, first, q), cA(rng, true, n, first, &LaneChroma8);
                    Batch lB(rng, false, W, false, q), cB(rng, true, n, false, &LaneChroma8);
                    Batch lA2 = lA, cA2 = cA, lB2 = lB, cB2 = cB;
                    ref.four(lA.Of(), cA.Of(), lB.Of(), cB.Of());
                    k.four(lA2.Of(), cA2.Of(), lB2.Of(), cB2.Of());
                    ASSERT_TRUE(SameLines(lA, lA2) && SameLines(cA, cA2) && SameLines(lB, lB2) &&
                                SameLines(cB, cB2))
                        << "four W " << W;
                }
            }
        }
        // gather and scatter run for steps, not n, so the staggered lanes reach beyond the ends of
        // a row; 96 spare bytes on either side keep that inside the buffer. For n = 17 a row takes
        // 17 + 192 = 209 bytes.
        constexpr std::size_t kMargin = 96;
        for (bool chroma : {false, true}) {
            for (std::uint32_t n : {1u, 4u, 17u, 160u, 481u}) {
                const std::uint32_t steps = LaneSteps(chroma, n);
                const std::size_t rowSlots = n + 2 * kMargin;
                // Rounded up to whole groups of 16 steps, which leaves room for a kernel to fill a
                // full group: 20 steps would get 32 and so 1024 bytes.
                const std::size_t batch = 32 * std::size_t((steps + 15) / 16 * 16);
                Buffer<std::uint8_t> rows(kLanes * rowSlots);
                rows.Randomise(rng);
                const std::uint8_t* rowPtrs[kLanes];
                for (std::uint32_t i = 0; i < kLanes; ++i)
                    rowPtrs[i] = rows.data() + i * rowSlots + kMargin;
                Buffer<std::uint8_t> a(batch), b(batch);
                ref.gather(rowPtrs, chroma, steps, a.data());
                k.gather(rowPtrs, chroma, steps, b.data());
                ASSERT_TRUE(Same(a, b)) << "gather n " << n << " chroma " << chroma;

                Buffer<std::uint8_t> codes(batch);
                codes.Randomise(rng, 15);
                Buffer<std::uint8_t> outA(kLanes * rowSlots), outB(outA.size());
                std::uint8_t* ptrsA[kLanes];
                std::uint8_t* ptrsB[kLanes];
                for (std::uint32_t i = 0; i < kLanes; ++i) {
                    ptrsA[i] = outA.data() + i * rowSlots + kMargin;
                    ptrsB[i] = outB.data() + i * rowSlots + kMargin;
                }
                ref.scatter(codes.data(), chroma, steps, ptrsA);
                k.scatter(codes.data(), chroma, steps, ptrsB);
                ASSERT_TRUE(Same(outA, outB)) << "scatter n " << n << " chroma " << chroma;
            }
        }
        for (int b : {3, 4}) {
            for (int round = 0; round < 16; ++round) {
                // 16 bytes of two b-bit codes each are 32 codes, which pack into 32 x b / 8 = 4b
                // bytes: 12 for 3 bits, 16 for 4.
                Buffer<std::uint8_t> pairs(16), x(std::size_t(4 * b)), y(x.size());
                pairs.Randomise(rng, (1u << (2 * b)) - 1);
                ref.pack32(pairs.data(), b, x.data());
                k.pack32(pairs.data(), b, y.data());
                ASSERT_TRUE(Same(x, y)) << "pack32 b " << b;
            }
            for (std::uint32_t W : {4u, 12u, 28u, 32u, 36u, 176u, 352u, 644u}) {
                const std::uint32_t n = W / 4;
                // Code pairs of the line and rows, and anything past them (not read).
                Buffer<std::uint8_t> luma(W / 2 + 32), cb(n / 2 + 32), cr(n / 2 + 32);
                luma.Randomise(rng, (1u << (2 * b)) - 1);
                // Chroma codes have 3 bits whatever b is, so a pair stays at or below 63.
                cb.Randomise(rng, 63);
                cr.Randomise(rng, 63);
                Buffer<std::uint8_t> evenA(EvenSegmentBytes(W, b)), evenB(evenA.size());
                // The packer returns the end of what it wrote. Matching it against
                // EvenSegmentBytes ties the size function to both kernels, and a wrong length
                // stops the test before the bytes are compared.
                ASSERT_EQ(ref.packEven(luma.data(), W, b, evenA.data()), evenA.data() + evenA.size());
                ASSERT_EQ(k.packEven(luma.data(), W, b, evenB.data()), evenB.data() + evenB.size());
                ASSERT_TRUE(Same(evenA, evenB)) << "packEven W " << W << " b " << b;
                Buffer<std::uint8_t> oddA(OddSegmentBytes(W, b)), oddB(oddA.size());
                ASSERT_EQ(ref.packOdd(luma.data(), cb.data(), cr.data(), W, b, oddA.data()),
                          oddA.data() + oddA.size());
                ASSERT_EQ(k.packOdd(luma.data(), cb.data(), cr.data(), W, b, oddB.data()),
                          oddB.data() + oddB.size());
                ASSERT_TRUE(Same(oddA, oddB)) << "packOdd W " << W << " b " << b;
            }
        }
    });
}

// ---- TRQ4 lane decoder -----------------------------------------------------------------

static_assert(checkasm::Covers<LaneDecodeKernels>(1));

TEST(KernelTables, Trq4LaneDecoder) {
    std::mt19937 rng(32);
    ForEachLevel(LaneDecodeTableOfLevel, [&](const LaneDecodeKernels& ref, const LaneDecodeKernels& k) {
        for (std::uint32_t W : {4u, 12u, 36u, 176u, 324u}) {
            for (std::uint32_t mode : {0u, 1u}) {
                // 72 lines make 36 line pairs, the limit for first + count below; the mode picks
                // 4-bit or 3-bit luma codes.
                const std::uint32_t H = 72, b = mode != 0 ? 4 : 3;
                // A frame of random codes, its planes as the pair decoder gives them.
                std::vector<std::uint8_t> frame(Trq4FrameSize(W, H, int(b)));
                for (auto& x : frame) x = std::uint8_t(rng());
                Buffer<std::uint8_t> y(std::size_t(W) * H), u(std::size_t(W / 4) * (H / 2)),
                    v(u.size());
                std::vector<std::uint8_t> lg(2 * LumaGatherHalf(W)), ug(2 * ChromaGatherHalf(W)),
                    vg(ug.size());
                const PlaneJob job{frame.data() + 4, W,        H,        mode,      0,
                                   y.data(),         u.data(), v.data(), lg.data(), ug.data(),
                                   vg.data(),        nullptr,  0};
                // This run supplies the finished lines that a batch finds above its first pair, so
                // the test cannot go on if it fails.
                ASSERT_EQ(DecodePlanes(job, nullptr), 0);
                // Batches of 1 to 32 pairs from several starts; the batch's own lines
                // start from other values.
                for (std::uint32_t first : {1u, 2u, 5u, 16u}) {
                    for (std::uint32_t count : {1u, 15u, 20u, 32u}) {
                        // With 36 pairs, 16 + 20 just fits, while 5 + 32 = 37 is skipped. Starting
                        // at 1 or later means there is always a decoded pair above.
                        if (first + count > H / 2) continue;
                        Buffer<std::uint8_t> ya = y, ua = u, va = v;
                        // The batch's own lines and those below are cleared, at two luma lines and
                        // one chroma row per pair, so samples left by DecodePlanes cannot pass for
                        // output of the kernel.
                        for (std::size_t i = 2 * std::size_t(first) * W; i < ya.size(); ++i)
                            ya[i] = 0;
                        for (std::size_t i = std::size_t(first) * (W / 4); i < ua.size(); ++i)
                            ua[i] = va[i] = 0;
                        Buffer<std::uint8_t> yb = ya, ub = ua, vb = va;
                        Buffer<std::uint8_t> workA(LaneWorkBytes(W)), workB(workA.size());
                        workA.Set(0);
                        workB.Set(0);
                        ref.pairs(LanePairs{frame.data() + 4, W, b, first, count, ya.data(),
                                            ua.data(), va.data(), workA.data()});
                        k.pairs(LanePairs{frame.data() + 4, W, b, first, count, yb.data(),
                                          ub.data(), vb.data(), workB.data()});
                        ASSERT_TRUE(Same(ya, yb) && Same(ua, ub) && Same(va, vb))
                            << "W " << W << " mode " << mode << " pairs " << first << "+" << count;
                        // The scratch areas are checked for stray writes alone, since each level
                        // may use them in its own way.
                        ASSERT_TRUE(workA.GuardsIntact() && workB.GuardsIntact());
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace tv
