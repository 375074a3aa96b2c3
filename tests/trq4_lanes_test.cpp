// SPDX-License-Identifier: MIT
// TRQ4 lane coder: the lane quantisers against the format's rules for every pair of
// sample and prediction, and every SIMD entry of every level against its plain form
// (codes and reconstructions of every lane's line, stores kept inside their buffers).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codecs/trq4/encoder_kernels.h"
#include "codecs/trq4/frame_format.h"
#include "codecs/trq4/lane_coder.h"
#include "codecs/trq4/packers.h"
#include "platform/cpu.h"

namespace tv {
namespace {

// The lanes' arithmetic on one byte lane, as the SIMD form computes it.
int Count(const NibbleCount& c, int x, bool down) {
    // The sum wraps to a byte whose high nibble picks the entry and whose low nibble is compared
    // with that entry's threshold. With a bias of 3, x = 45 gives 48: entry 3, low nibble 0.
    const int y = (x + c.bias) & 255;
    const int more = (y & 15) > c.thr[y >> 4] ? 1 : 0;
    // One comparison per entry allows one step at most within 16 neighbouring values; a falling
    // count subtracts that step.
    return down ? c.count[y >> 4] - more : c.count[y >> 4] + more;
}
int Shuffle(const std::uint8_t* table, int index) {
    // These are the rules of the SSSE3 byte shuffle: an index with its top bit set yields 0,
    // otherwise its low four bits select the entry.
    return (index & 0x80) != 0 ? 0 : table[index & 15];
}

// Each pair is coded twice, once by scanning the thresholds and once by the lanes' byte
// arithmetic, and both code and reconstruction must agree. The loops cover the whole range, so a
// wrong table entry that affects any result in it is found.
TEST(Trq4Lanes, QuantisersFollowTheRulesForEveryPair) {
    struct Case {
        const LaneQuantiser* q;
        const std::int16_t* thr;
        const std::int16_t* levels;
        const std::uint8_t* bases;
        int hi;
    };
    const Case cases[] = {
        {&LaneLuma30, LumaThresholds30.data(), LumaLevels30.data(), LumaWindowBase30.data(), 235},
        {&LaneLuma14, LumaThresholds14.data(), LumaLevels14.data(), LumaWindowBase14.data(), 235},
        {&LaneChroma8, ChromaThresholds8.data(), ChromaLevels8.data(), nullptr, 240},
    };
    for (const Case& k : cases) {
        for (int P = 16; P <= k.hi; ++P) {
            for (int s = 16; s <= k.hi; ++s) {
                // The scan has no bound of its own: it relies on the last threshold being no
                // smaller than any difference that can occur.
                int index = 0;
                while (s - P > k.thr[index]) ++index;
                // Without window bases, as for chroma, the interval index is itself the code.
                const int code = k.bases ? index - k.bases[P] : index;
                const int v = std::min(std::max(P + k.levels[index], 16), k.hi);

                // Lanes hold complements, which swaps the sign of differences: P 100 and s 110
                // become 155 and 145, and Pc - sc is again s - P = 10.
                const int Pc = 255 - P, sc = 255 - s;
                // At least one of the two differences is 0 after the clamp, as with unsigned
                // saturating subtraction. Both counts are still taken, so what each table gives
                // for 0 is part of d.
                const int d = Count(k.q->pos, std::max(Pc - sc, 0), false) -
                              Count(k.q->neg, std::max(sc - Pc, 0), false);
                // The window base falls as P rises, hence rises with Pc; d plus this falling
                // count, wrapped to a byte, must equal the code, so the table's count includes the
                // offset between them.
                const int laneCode = (d + Count(k.q->base, Pc, true)) & 255;
                // Adding to a complement lowers the sample. For d = -1 the index is 126, entry 14;
                // for d = 1 it is 128, whose top bit makes the shuffle give 0.
                int lane = std::min(Pc + Shuffle(k.q->lowerBy, (d + 0x7F) & 255), 255);
                // Negative d has its top bit set as a byte and raises nothing. At d = 0 both
                // tables are read, lowerBy at entry 15 and raiseBy at entry 0, so their combined
                // effect must be right.
                lane = std::max(lane - Shuffle(k.q->raiseBy, d & 255), 0);
                // The limits swap too: sample 235 is lane value 20, so the upper sample limit is
                // kept by vMin and the lower one by vMax.
                lane = std::min(std::max(lane, int(k.q->vMin)), int(k.q->vMax));
                ASSERT_EQ(laneCode, code) << "P " << P << " s " << s << " hi " << k.hi;
                ASSERT_EQ(255 - lane, v) << "P " << P << " s " << s << " hi " << k.hi;
            }
        }
    }
}

// The entry points of one SIMD level. A row may be listed for a CPU that can't run it, so check
// present before calling through it.
struct Level {
    const char* name;
    bool present;
    LaneKernel luma, chroma;
    LaneKernel2 both;
    LaneKernel4 four;  // null where the level has none
    LaneGather gather;
    LaneScatter scatter;
    LanePack32 pack32;
    LanePackEven packEven;  // null for the plain form
    LanePackOdd packOdd;
};

// The list is empty where TAVRIN_X86 is not defined, and the tests that loop over it alone then
// compare nothing.
std::vector<Level> Levels() {
    std::vector<Level> levels;
#if defined(TAVRIN_X86)
    levels.push_back({"ssse3", Cpu().ssse3, CodeLumaLanesSsse3, CodeChromaLanesSsse3,
                      CodeBothLanesSsse3, nullptr, GatherLanesSsse3, ScatterLanesSsse3,
                      PackCodes32Ssse3, PackEvenCodesSsse3, PackOddCodesSsse3});
    levels.push_back({"avx2", Cpu().avx2, CodeLumaLanesAvx2, CodeChromaLanesAvx2, CodeBothLanesAvx2,
                      CodeFourLanesAvx2, GatherLanesAvx2, ScatterLanesAvx2, PackCodes32Avx2,
                      PackEvenCodesAvx2, PackOddCodesAvx2});
#endif
    return levels;
}

// The guard bytes keep their fill value unless a store runs past the batch; a store that lands
// beyond all 64 would go unnoticed.
constexpr std::size_t kGuard = 64;

// A batch's buffers: steps x 32 bytes each, and guard bytes after them.
struct Buffers {
    // The order of these members matters: codes and recon take their size from in, which must be
    // constructed before them.
    std::vector<std::uint8_t> in, codes, recon, aboveA, aboveB;
    Buffers(std::uint32_t n, std::uint32_t steps, std::mt19937& rng, int hi)
        : in(32 * std::size_t(steps) + kGuard),
          codes(in.size(), 0xA5),
          recon(in.size(), 0x5A),
          aboveA(n + 96),
          aboveB(n + 96) {
        // Inputs in range, and anything at all where a lane is outside its line.
        for (auto& b : in) b = std::uint8_t(rng());
        for (std::uint32_t t = 0; t < steps; ++t) {
            for (std::uint32_t i = 0; i < kLanes; ++i) {
                // The remainder runs from 0 to hi - 16, so samples lie in 16..hi and are stored as
                // complements: for hi 235 the lane values are 20..239.
                in[32 * t + i] = std::uint8_t(255 - (16 + int(rng() % std::uint32_t(hi - 15))));
            }
        }
        // The margins of the lines above are filled in range as well, so reads around the line
        // meet valid samples.
        for (auto* line : {&aboveA, &aboveB}) {
            for (auto& b : *line)
                b = std::uint8_t(255 - (16 + int(rng() % std::uint32_t(hi - 15))));
        }
    }
    // The batch only borrows the vectors' storage, so the Buffers object must outlive the kernel
    // call.
    LaneBatch Batch(std::uint32_t n, std::uint32_t steps, std::uint32_t leftOnly,
                    const LaneQuantiser* q) {
        // The lines above start 16 bytes into their vectors, which leaves room before column 0 and
        // 80 bytes after column n - 1.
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

// The code of lane i's column c in a batch's code pairs.
int CodeOf(const std::vector<std::uint8_t>& codes, bool chroma, std::uint32_t i, std::uint32_t c,
           int bits) {
    // Lane i reaches its column c only at step c + skew. Two steps share a row of codes, the even
    // one in the low bits: step 5 with 3-bit codes is in row 2, shifted by 3.
    const std::uint32_t t = c + LaneSkew(chroma, i);
    return (codes[32 * (t / 2) + i] >> (t % 2 == 0 ? 0 : bits)) & ((1 << bits) - 1);
}

// Both forms start from identical buffers, and only positions inside each lane's line are
// compared, since the other bytes may differ. The fixed seed makes a failure repeatable.
TEST(Trq4Lanes, KernelsMatchThePlainForm) {
    std::mt19937 rng(5);
    for (const Level& level : Levels()) {
        if (!level.present) continue;
        for (bool chroma : {false, true}) {
            for (const LaneQuantiser* q :
                 chroma ? std::vector<const LaneQuantiser*>{&LaneChroma8}
                        : std::vector<const LaneQuantiser*>{&LaneLuma30, &LaneLuma14}) {
                // The lengths include lines shorter than the skew between lanes may be, odd counts
                // that leave a code pair half used, and values on both sides of 64.
                for (std::uint32_t n : {1u, 2u, 3u, 4u, 5u, 31u, 64u, 65u, 100u, 161u, 480u}) {
                    // The nonzero mask sets bit 0 for luma, and bits 0 and 16 for chroma.
                    for (std::uint32_t leftOnly : {0u, chroma ? 0x10001u : 1u}) {
                        const std::uint32_t steps = LaneSteps(chroma, n);
                        const int hi = chroma ? 240 : 235;
                        Buffers plain(n, steps, rng, hi);
                        // 127 is the complement of 128, mid-grey. It is set before the copy below
                        // so that both forms see the same first sample above.
                        if (leftOnly != 0) plain.aboveA[16] = plain.aboveB[16] = 127;
                        Buffers simd = plain;
                        (chroma ? CodeChromaLanesScalar
                                : CodeLumaLanesScalar)(plain.Batch(n, steps, leftOnly, q));
                        (chroma ? level.chroma : level.luma)(simd.Batch(n, steps, leftOnly, q));
                        for (std::uint32_t i = 0; i < kLanes; ++i) {
                            for (std::uint32_t c = 0; c < n; ++c) {
                                const std::size_t at = 32 * (c + LaneSkew(chroma, i)) + i;
                                ASSERT_EQ(CodeOf(simd.codes, chroma, i, c, q->bits),
                                          CodeOf(plain.codes, chroma, i, c, q->bits))
                                    << level.name << " chroma " << chroma << " n " << n << " lane "
                                    << i << " column " << c << " leftOnly " << leftOnly;
                                ASSERT_EQ(simd.recon[at], plain.recon[at])
                                    << level.name << " chroma " << chroma << " n " << n << " lane "
                                    << i << " column " << c;
                            }
                        }
                        // Codes take one row for two steps, so everything after PairSteps(steps)
                        // rows must keep its fill, including the unused part of the buffer before
                        // the guard.
                        for (std::size_t g = 32 * std::size_t(PairSteps(steps));
                             g < simd.codes.size(); ++g) {
                            ASSERT_EQ(simd.codes[g], 0xA5) << level.name << " n " << n;
                        }
                        // Reconstructions take one row per step, so here the untouched part starts
                        // only after all steps.
                        for (std::size_t g = 32 * std::size_t(steps); g < simd.recon.size(); ++g) {
                            ASSERT_EQ(simd.recon[g], 0x5A) << level.name << " n " << n;
                        }
                    }
                }
            }
        }
    }
}

// Codes and reconstructions of every lane's line agree between two batches.
void ExpectSameLines(const Buffers& a, const Buffers& b, bool chroma, std::uint32_t n, int bits,
                     const char* level) {
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // comparison.
    for (std::uint32_t i = 0; i < kLanes; ++i) {
        for (std::uint32_t c = 0; c < n; ++c) {
            const std::size_t at = 32 * (c + LaneSkew(chroma, i)) + i;
            ASSERT_EQ(CodeOf(a.codes, chroma, i, c, bits), CodeOf(b.codes, chroma, i, c, bits))
                << level << " chroma " << chroma << " n " << n;
            ASSERT_EQ(a.recon[at], b.recon[at]) << level << " chroma " << chroma << " n " << n;
        }
    }
}

// A luma and a chroma batch coded together, as the frame driver codes a block.
TEST(Trq4Lanes, LumaAndChromaTogetherAsApart) {
    std::mt19937 rng(7);
    for (const Level& level : Levels()) {
        if (!level.present) continue;
        for (std::uint32_t W : {4u, 12u, 64u, 160u, 640u}) {
            for (bool first : {true, false}) {
                // Chroma has a quarter of the luma columns, so the two batches can differ in step
                // count and the joint loop has to finish both. W = 4 leaves a single chroma
                // column.
                const std::uint32_t n = W / 4, ls = LaneSteps(false, W), cs = LaneSteps(true, n);
                Buffers lumaPlain(W, ls, rng, 235), chromaPlain(n, cs, rng, 240);
                // Only the plain buffers are changed, as the SIMD copies are taken on the next
                // line.
                lumaPlain.aboveA[16] = chromaPlain.aboveA[16] = chromaPlain.aboveB[16] = 127;
                Buffers lumaSimd = lumaPlain, chromaSimd = chromaPlain;
                const std::uint32_t lo = first ? 1u : 0u, co = first ? 0x10001u : 0u;
                // The reference codes the two batches in separate calls, so any influence of one
                // on the other in the joint kernel shows as a difference.
                CodeLumaLanesScalar(lumaPlain.Batch(W, ls, lo, &LaneLuma14));
                CodeChromaLanesScalar(chromaPlain.Batch(n, cs, co, &LaneChroma8));
                level.both(lumaSimd.Batch(W, ls, lo, &LaneLuma14),
                           chromaSimd.Batch(n, cs, co, &LaneChroma8));
                ExpectSameLines(lumaSimd, lumaPlain, false, W, 3, level.name);
                ExpectSameLines(chromaSimd, chromaPlain, true, n, 3, level.name);
            }
        }
    }
}

// Two blocks of lines coded in one loop, the second below the first, as the plain form
// codes them in turn; the second block's lines above are never read from its own
// buffers (they hold other values here).
TEST(Trq4Lanes, TwoBlocksTogetherAsInTurn) {
    std::mt19937 rng(8);
    for (const Level& level : Levels()) {
        // Levels without a four-batch kernel have a null entry and are skipped.
        if (!level.present || level.four == nullptr) continue;
        for (std::uint32_t W : {4u, 8u, 12u, 64u, 160u, 640u, 644u}) {
            for (bool first : {true, false}) {
                const std::uint32_t n = W / 4, ls = LaneSteps(false, W), cs = LaneSteps(true, n);
                for (const LaneQuantiser* q : {&LaneLuma30, &LaneLuma14}) {
                    // Block B gets random lines above of its own, so a kernel that read them
                    // instead of block A's last reconstructions would produce different codes.
                    Buffers lumaA(W, ls, rng, 235), chromaA(n, cs, rng, 240);
                    Buffers lumaB(W, ls, rng, 235), chromaB(n, cs, rng, 240);
                    // Only block A can be at the top of the picture; block B has lines above it in
                    // either case and is passed a mask of 0.
                    if (first) lumaA.aboveA[16] = chromaA.aboveA[16] = chromaA.aboveB[16] = 127;
                    Buffers simdLA = lumaA, simdCA = chromaA, simdLB = lumaB, simdCB = chromaB;
                    const std::uint32_t lo = first ? 1u : 0u, co = first ? 0x10001u : 0u;
                    CodeFourLanesScalar(
                        lumaA.Batch(W, ls, lo, q), chromaA.Batch(n, cs, co, &LaneChroma8),
                        lumaB.Batch(W, ls, 0, q), chromaB.Batch(n, cs, 0, &LaneChroma8));
                    level.four(simdLA.Batch(W, ls, lo, q), simdCA.Batch(n, cs, co, &LaneChroma8),
                               simdLB.Batch(W, ls, 0, q), simdCB.Batch(n, cs, 0, &LaneChroma8));
                    ExpectSameLines(simdLA, lumaA, false, W, q->bits, level.name);
                    ExpectSameLines(simdCA, chromaA, true, n, 3, level.name);
                    ExpectSameLines(simdLB, lumaB, false, W, q->bits, level.name);
                    ExpectSameLines(simdCB, chromaB, true, n, 3, level.name);
                    for (const auto* b : {&simdLA, &simdCA, &simdLB, &simdCB}) {
                        // The loop mixes luma and chroma buffers, so the step count is chosen by
                        // the buffer's address; the guard checks need the right one to know where
                        // the stores end.
                        const std::uint32_t steps = b == &simdLA || b == &simdLB ? ls : cs;
                        for (std::size_t g = 32 * std::size_t(PairSteps(steps));
                             g < b->codes.size(); ++g) {
                            ASSERT_EQ(b->codes[g], 0xA5) << level.name << " W " << W;
                        }
                        for (std::size_t g = 32 * std::size_t(steps); g < b->recon.size(); ++g) {
                            ASSERT_EQ(b->recon[g], 0x5A) << level.name << " W " << W;
                        }
                    }
                }
            }
        }
    }
}

TEST(Trq4Lanes, TransposesMatchThePlainForm) {
    std::mt19937 rng(9);
    // The skew makes lanes read and write before column 0 and past column n - 1; the margin keeps
    // those accesses inside each row's own slots.
    constexpr std::ptrdiff_t kMargin = 96;
    for (const Level& level : Levels()) {
        if (!level.present) continue;
        for (bool chroma : {false, true}) {
            for (std::uint32_t n : {1u, 4u, 17u, 160u, 481u}) {
                const std::uint32_t steps = LaneSteps(chroma, n);
                const std::size_t rowSlots = n + 2 * kMargin;
                // Whole groups of 16 steps are allotted, so a transpose may work in blocks of 16:
                // 17 steps get 32 rows, 1024 bytes.
                const std::size_t batch = 32 * std::size_t((steps + 15) / 16 * 16);

                // Gather: byte rows to lane order.
                std::vector<std::uint8_t> rows(kLanes * rowSlots);
                for (auto& v : rows) v = std::uint8_t(rng());
                const std::uint8_t* rowPtrs[kLanes];
                for (std::uint32_t i = 0; i < kLanes; ++i)
                    rowPtrs[i] = rows.data() + i * rowSlots + kMargin;
                std::vector<std::uint8_t> plain(batch + kGuard, 0x33), simd(plain);
                GatherLanesScalar(rowPtrs, chroma, steps, plain.data());
                level.gather(rowPtrs, chroma, steps, simd.data());
                // The whole buffers are compared, so positions outside the lines and the guard
                // bytes must match as well.
                ASSERT_EQ(simd, plain) << level.name << " gather n " << n << " chroma " << chroma;

                // Scatter: lane-order codes back to 16-bit rows, margins included.
                std::vector<std::uint8_t> codes(batch);
                // Codes stay below 16, the range of the widest code, so a pair of them fits one
                // byte.
                for (auto& c : codes) c = std::uint8_t(rng() % 16);
                std::vector<std::uint8_t> outPlain(kLanes * rowSlots, 0x77), outSimd(outPlain);
                std::uint8_t* plainPtrs[kLanes];
                std::uint8_t* simdPtrs[kLanes];
                for (std::uint32_t i = 0; i < kLanes; ++i) {
                    plainPtrs[i] = outPlain.data() + i * rowSlots + kMargin;
                    simdPtrs[i] = outSimd.data() + i * rowSlots + kMargin;
                }
                ScatterLanesScalar(codes.data(), chroma, steps, plainPtrs);
                level.scatter(codes.data(), chroma, steps, simdPtrs);
                // The margins hold 0x77 beforehand, so a stray store by only one of the two forms
                // is found even outside the line.
                ASSERT_EQ(outSimd, outPlain)
                    << level.name << " scatter n " << n << " chroma " << chroma;
            }
        }
    }
}

// The segment writers from rows of code pairs give the entry writers' bytes, through the
// plain and each SIMD packing of 32 codes and each level's writers with it inlined, and
// write nothing past the segment.
TEST(Trq4Lanes, CodeRowsPackAsEntries) {
    // The entry writers provide the expected bytes; the writers for code pairs must reproduce them
    // from the same codes.
    std::mt19937 rng(13);
    std::vector<Level> levels = Levels();
    // The plain row has only a packer of 32 codes. It is added here and not in Levels() because
    // the other tests would call its null kernels; with it this test has work on every platform.
    levels.push_back({"plain", true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      PackCodes32Scalar, nullptr, nullptr});
    for (const Level& level : levels) {
        if (!level.present) continue;
        for (int b : {3, 4}) {
            // The widths lie below, at and just above the 32 codes packed at once, so partial last
            // blocks are covered.
            for (std::uint32_t W : {4u, 12u, 28u, 32u, 36u, 176u, 352u, 644u}) {
                const std::uint32_t n = W / 4;
                // Codes of the line and rows, and anything past them.
                std::vector<std::uint8_t> luma(W + 64), cb(n + 64), cr(n + 64);
                // The codes past the line are random too, so a writer that lets them leak into the
                // segment's padding fails the comparison.
                for (auto& c : luma) c = std::uint8_t(rng() % (1u << b));
                for (auto* row : {&cb, &cr}) {
                    for (auto& c : *row) c = std::uint8_t(rng() % 8);
                }
                std::vector<std::uint16_t> lumaE(luma.begin(), luma.begin() + W),
                    cbE(cb.begin(), cb.begin() + n), crE(cr.begin(), cr.begin() + n);
                // Other bits are set from bit 7 up, above the code, so the entry writers must mask
                // them off.
                for (std::uint32_t x = 0; x < W; ++x)
                    lumaE[x] = std::uint16_t(lumaE[x] | (200 << 7));
                // The rows of code pairs the scatter gives (of codes past the line too).
                auto pairs = [](const std::vector<std::uint8_t>& codes, int bits) {
                    // Column 2m goes in the low bits and column 2m + 1 above it: with 3 bits,
                    // codes 5 and 2 make 5 + 2 * 8 = 21.
                    std::vector<std::uint8_t> p(codes.size() / 2);
                    for (std::size_t m = 0; m < p.size(); ++m)
                        p[m] = std::uint8_t(codes[2 * m] | codes[2 * m + 1] << bits);
                    return p;
                };
                const std::vector<std::uint8_t> lumaP = pairs(luma, b), cbP = pairs(cb, 3),
                                                crP = pairs(cr, 3);
                const std::size_t bytes = EvenSegmentBytes(W, b) + OddSegmentBytes(W, b);
                std::vector<std::uint8_t> want(bytes + kGuard, 0xEE), got(want);
                const Trq4EncodeKernels& rows = Trq4EncodeTableOfLevel(CpuSimdLevel());
                // The inner call runs first and returns the end of the even segment, which is
                // where the odd segment starts.
                PackOddSegment(lumaE.data(), cbE.data(), crE.data(), W, b,
                               PackEvenSegment(lumaE.data(), W, b, want.data(), rows), rows);
                std::uint8_t* end = PackOddCodes(
                    lumaP.data(), cbP.data(), crP.data(), W, b,
                    PackEvenCodes(lumaP.data(), W, b, got.data(), level.pack32), level.pack32);
                // The returned pointer must match the format's segment sizes, as callers chain
                // segments through it.
                EXPECT_EQ(end, got.data() + bytes);
                // The comparison includes the guard bytes, so a store past the segment fails even
                // if the segment itself is right.
                ASSERT_EQ(got, want) << level.name << " b " << b << " W " << W;
                if (level.packEven != nullptr) {
                    // A fresh buffer is used, since got already holds the right bytes and would
                    // hide a store that is left out.
                    std::vector<std::uint8_t> inlined(want.size(), 0xEE);
                    end = level.packOdd(lumaP.data(), cbP.data(), crP.data(), W, b,
                                        level.packEven(lumaP.data(), W, b, inlined.data()));
                    EXPECT_EQ(end, inlined.data() + bytes);
                    ASSERT_EQ(inlined, want) << level.name << " inlined b " << b << " W " << W;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tv
