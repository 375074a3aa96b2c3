// SPDX-License-Identifier: MIT
// ICM_TAVRIN_RECODE: a retry of the kept frame with its first and last line pairs
// changed gives the bytes of a whole compression of the changed picture, at every
// instruction-set level, from RGB of every depth and from the YCbCr sources, on pictures
// whose reconstruction rejoins the kept one at once and on noise where it never does;
// what it tells of the frame (corner verdict, lines, 24-bit rows) is what a decoder makes
// of it; and the message's errors.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "host/host.h"
#include "pixel/output_stage.h"
#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "platform/services.h"
#include "tavrin/messages.h"

namespace tv {
namespace {

struct SourceKind {
    WORD bitCount;
    FOURCC compression;  // BI_RGB, or a YCbCr layout's tag
    const char* name;
};
constexpr SourceKind kKinds[] = {
    {24, BI_RGB, "rgb24"}, {32, BI_RGB, "rgb32"}, {16, BI_RGB, "rgb16"}, {8, BI_RGB, "rgb8"},
    {12, kTagI420, "I420"}, {16, kTagYuy2, "YUY2"}, {9, kTagYvu9, "YVU9"}, {10, kTagT4pl, "T4PL"},
};

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{4, 2}, {4, 4}, {8, 6}, {37, 19}, {12, 64}, {64, 66}, {20, 96}, {203, 141}};

std::size_t SourceBytes(const SourceKind& k, int w, int h) {
    if (k.compression == BI_RGB) return DibStride(w, k.bitCount) * std::size_t(h);
    const std::size_t cw = std::size_t((w + 3) & ~3), ch = std::size_t((h + 1) & ~1);
    switch (k.compression) {
        case kTagI420:
            return std::size_t(w) * h + 2 * std::size_t((w + 1) / 2) * ((h + 1) / 2);
        case kTagYuy2:
            return 4 * std::size_t((w + 1) / 2) * h;
        case kTagYvu9:
            return std::size_t(w) * h * 9 / 8 + 16;
        default:
            return cw * ch + 2 * (cw / 4) * (ch / 2);
    }
}

BITMAPINFOHEADER SourceHeader(const SourceKind& k, int w, int h, std::size_t bytes) {
    BITMAPINFOHEADER b = host::RgbHeader(w, h, k.bitCount);
    b.biCompression = k.compression;
    b.biSizeImage = DWORD(bytes);
    return b;
}

// Noise (no line pair codes as the kept one did once one above it changed), or black
// (a change of luma alone is absorbed within a pair or two; one of the chroma would
// shift the phase of the chroma rows' cycle around 128 for good).
std::vector<std::uint8_t> Picture(std::size_t bytes, bool noise, unsigned seed) {
    std::vector<std::uint8_t> p(bytes);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < bytes; ++i)
        p[i] = noise ? std::uint8_t(rng()) : std::uint8_t(0);
    return p;
}

// Changes bytes of coded line `line` (from the top) of the source, at its start and its
// end (where the corner blocks are): its pixels, or for a YCbCr source its luma (and a
// YUY2 row's chroma); with `grey`, the luma only (grey RGB pixels, no YUY2 chroma).
void ChangeLine(const SourceKind& k, int w, int h, int line, std::vector<std::uint8_t>& p,
                std::mt19937& rng, bool grey) {
    const int H = h & ~1;
    if (k.compression == BI_RGB) {
        const std::size_t stride = DibStride(w, k.bitCount), bpp = k.bitCount / 8;
        // Coded line y is bitmap row H - 1 - y.
        std::uint8_t* row = p.data() + std::size_t(H - 1 - line) * stride;
        const std::size_t pixels = std::size_t(w) & ~std::size_t(3);
        for (std::size_t x : {std::size_t(0), std::size_t(1), pixels - 1}) {
            const std::uint8_t v = std::uint8_t(rng());
            for (std::size_t i = 0; i < bpp; ++i)
                row[x * bpp + i] = grey && bpp >= 3 ? v : std::uint8_t(rng());
        }
        return;
    }
    const bool yuy2 = k.compression == kTagYuy2;
    const std::size_t rowBytes = yuy2 ? 4 * std::size_t((w + 1) / 2)
                                 : k.compression == kTagT4pl ? std::size_t((w + 3) & ~3)
                                                              : std::size_t(w);
    std::uint8_t* row = p.data() + std::size_t(line) * rowBytes;
    for (std::size_t i = 0; i < rowBytes && i < 12; ++i) {
        if (!(grey && yuy2 && i % 2 == 1)) row[i] = std::uint8_t(rng());
    }
}

host::Codec OpenTrq4(const host::Driver& driver, bool ycbcr) {
    host::Codec codec(driver, kHandlerTrq4);
    EXPECT_TRUE(codec.ok());
    if (ycbcr) {
        EXPECT_EQ(codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0), ICERR_OK);
    }
    return codec;
}

struct Coded {
    LRESULT result;
    std::vector<std::uint8_t> bytes;
    BITMAPINFOHEADER header;
};

Coded CompressIn(const host::Codec& codec, BITMAPINFOHEADER in, const std::vector<std::uint8_t>& src,
                 const host::Format& format, DWORD quality) {
    Coded c{0, std::vector<std::uint8_t>(format.header()->biSizeImage + 64, 0xEE), *format.header()};
    ICCOMPRESS ic{};
    ic.lpbiOutput = &c.header;
    ic.lpOutput = c.bytes.data();
    ic.lpbiInput = &in;
    ic.lpInput = const_cast<std::uint8_t*>(src.data());
    ic.dwQuality = quality;
    c.result = codec.Send(ICM_COMPRESS, &ic, nullptr);
    if (c.result == ICERR_OK) c.bytes.resize(c.header.biSizeImage);
    return c;
}

struct Retried {
    LRESULT result;
    Coded coded;
    TAVRIN_RECODE record;
    std::vector<std::uint8_t> rgb;
};

constexpr std::uint8_t kUntouched = 0x5A;

Retried Retry(const host::Codec& codec, BITMAPINFOHEADER in, const std::vector<std::uint8_t>& src,
              const host::Format& format, DWORD quality, bool withRgb = true) {
    Retried r{};
    const BITMAPINFOHEADER& f = *format.header();
    r.coded = Coded{0, std::vector<std::uint8_t>(f.biSizeImage + 64, 0xEE), f};
    r.rgb.assign(DibStride(f.biWidth, 24) * std::size_t(f.biHeight), kUntouched);
    ICCOMPRESS ic{};
    ic.lpbiOutput = &r.coded.header;
    ic.lpOutput = r.coded.bytes.data();
    ic.lpbiInput = &in;
    ic.lpInput = const_cast<std::uint8_t*>(src.data());
    ic.dwQuality = quality;
    r.record = TAVRIN_RECODE{sizeof(TAVRIN_RECODE), 0xFFFF, &ic, withRgb ? r.rgb.data() : nullptr, 0, 0};
    r.result = codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_RETRY, reinterpret_cast<LPARAM>(&r.record));
    r.record.compress = nullptr;
    if (r.result == ICERR_OK) r.coded.bytes.resize(r.coded.header.biSizeImage);
    return r;
}

// A frame decoded by a plain instance: 24-bit RGB with the corner check off, and whether
// the check passes on its planes.
struct Decoded {
    std::vector<std::uint8_t> rgb;
    bool drawn;
};

Decoded Decode(const host::Driver& driver, const Coded& c) {
    BITMAPINFOHEADER src = c.header;
    Decoded d;
    {
        host::Codec dec(driver, kHandlerTrq4);
        EXPECT_EQ(dec.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF, 0), ICERR_OK);
        BITMAPINFOHEADER rgb = host::RgbHeader(src.biWidth, src.biHeight, 24);
        src.biBitCount = 24;
        d.rgb.resize(rgb.biSizeImage);
        EXPECT_EQ(dec.Decompress(src, c.bytes.data(), rgb, d.rgb.data()), ICERR_OK);
    }
    host::Codec planes(driver, kHandlerTrq4);
    EXPECT_EQ(planes.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0), ICERR_OK);
    EXPECT_EQ(planes.Send(ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF, 0), ICERR_OK);
    const std::uint32_t W = std::uint32_t(src.biWidth), H = std::uint32_t(src.biHeight);
    BITMAPINFOHEADER t4 = host::RgbHeader(LONG(W), LONG(H), 10);
    t4.biCompression = kTagT4pl;
    t4.biSizeImage = 0;
    std::vector<std::uint8_t> p(std::size_t(W) * H + 2 * std::size_t(W / 4) * (H / 2));
    EXPECT_EQ(planes.Decompress(src, c.bytes.data(), t4, p.data()), ICERR_OK);
    const std::uint8_t* u = p.data() + std::size_t(W) * H;
    d.drawn = CornerCheck(H, W, p.data(), u, u + std::size_t(W / 4) * (H / 2));
    return d;
}

// The retry against a whole compression of the same picture by a fresh instance, and
// what it tells against a decoder's view of that frame.
void ExpectRetryIsTheCompression(const host::Driver& driver, const SourceKind& k, const Size& s,
                                 const BITMAPINFOHEADER& in, const host::Codec& codec,
                                 const host::Format& format, const Decoded& kept,
                                 const std::vector<std::uint8_t>& picture, DWORD quality,
                                 const std::string& what) {
    const Retried r = Retry(codec, in, picture, format, quality);
    ASSERT_EQ(r.result, ICERR_OK) << what;
    host::Codec fresh = OpenTrq4(driver, k.compression != BI_RGB);
    ASSERT_EQ(fresh.CompressBegin(&in, format.header()), ICERR_OK);
    const Coded whole = CompressIn(fresh, in, picture, format, quality);
    ASSERT_EQ(whole.result, ICERR_OK);
    ASSERT_EQ(r.coded.bytes, whole.bytes) << what;
    EXPECT_EQ(std::memcmp(&r.coded.header, &whole.header, sizeof whole.header), 0) << what;
    const Decoded d = Decode(driver, whole);
    EXPECT_EQ((r.record.flags & TAVRIN_RECODE_DRAWN) != 0, d.drawn) << what;
    // Without the picture asked for: the same bytes and verdict.
    const Retried bare = Retry(codec, in, picture, format, quality, false);
    ASSERT_EQ(bare.result, ICERR_OK) << what;
    EXPECT_EQ(bare.coded.bytes, whole.bytes) << what;
    EXPECT_EQ(bare.record.flags, r.record.flags) << what;
    const std::uint32_t H = std::uint32_t(format.header()->biHeight);
    ASSERT_LE(r.record.topLines, r.record.bottomFrom) << what;
    ASSERT_LE(r.record.bottomFrom, H) << what;
    const std::size_t stride = DibStride(format.header()->biWidth, 24);
    for (std::uint32_t line = 0; line < H; ++line) {
        const std::size_t at = std::size_t(H - 1 - line) * stride;
        const bool told = line < r.record.topLines || line >= r.record.bottomFrom;
        const std::vector<std::uint8_t> row(d.rgb.begin() + std::ptrdiff_t(at),
                                            d.rgb.begin() + std::ptrdiff_t(at + 3 * (stride / 3)));
        const std::vector<std::uint8_t> got(r.rgb.begin() + std::ptrdiff_t(at),
                                            r.rgb.begin() + std::ptrdiff_t(at + 3 * (stride / 3)));
        if (told) {
            EXPECT_EQ(got, row) << what << " line " << line;
        } else {
            // Not written, and decoded as the kept frame.
            EXPECT_EQ(got, std::vector<std::uint8_t>(got.size(), kUntouched)) << what << " line " << line;
            EXPECT_EQ(0, std::memcmp(kept.rgb.data() + at, d.rgb.data() + at, got.size()))
                << what << " line " << line;
        }
    }
    (void)s;
}

TEST(Trq4Recode, RetryGivesTheBytesOfAWholeCompression) {
    host::Driver driver;
    // The machine's level, asked before any limit: a limited level reads as the top one.
    const int top = int(CpuSimdLevel());
    for (int level = 0; level <= top; ++level) {
        seams::LimitCpuFeatures(level);
        for (const SourceKind& k : kKinds) {
            for (const Size& s : kSizes) {
                const std::size_t bytes = SourceBytes(k, s.w, s.h);
                const BITMAPINFOHEADER in = SourceHeader(k, s.w, s.h, bytes);
                host::Codec codec = OpenTrq4(driver, k.compression != BI_RGB);
                host::Format format;
                ASSERT_EQ(codec.CompressGetFormat(in, format), ICERR_OK) << k.name;
                ASSERT_EQ(codec.CompressBegin(&in, format.header()), ICERR_OK);
                ASSERT_EQ(codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_ON, 0), ICERR_OK);
                const int H = int(format.header()->biHeight);
                // Whether the kept frame's picture is asked for, frame after frame: the
                // encoder keeps only the rows a retry reads, and the picture asked for
                // fills in the others, so that tries meet both.
                const bool askings[] = {false, true, true, false};
                int frame = 0;
                for (bool noise : {false, true}) {
                    for (DWORD quality : {10000u, 2000u}) {
                        for (bool ask : askings) {
                            const std::vector<std::uint8_t> base =
                                Picture(bytes, noise, unsigned(s.w * 131 + s.h + level + frame++));
                            const Coded first = CompressIn(codec, in, base, format, quality);
                            ASSERT_EQ(first.result, ICERR_OK);
                            const Decoded kept = Decode(driver, first);
                            // The kept frame as a decoder sees it.
                            TAVRIN_RECODE q{sizeof q, 0, nullptr, nullptr, 0, 0};
                            std::vector<std::uint8_t> rgb(kept.rgb.size(), kUntouched);
                            if (ask) q.rgb = rgb.data();
                            ASSERT_EQ(codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_KEPT,
                                                 reinterpret_cast<LPARAM>(&q)),
                                      ICERR_OK);
                            EXPECT_EQ((q.flags & TAVRIN_RECODE_DRAWN) != 0, kept.drawn);
                            EXPECT_EQ(q.topLines, std::uint32_t(H));
                            if (ask) {
                                EXPECT_EQ(rgb, kept.rgb);
                            }
                            // Top, bottom, both, neither: a few tries in turn on the kept frame.
                            std::mt19937 rng(unsigned(level * 7 + s.w));
                            for (int change : {1, 2, 3, 0, 3}) {
                                std::vector<std::uint8_t> p = base;
                                for (int line : {0, 1}) {
                                    if (change & 1) ChangeLine(k, s.w, s.h, line, p, rng, !noise);
                                }
                                for (int line : {H - 2, H - 1}) {
                                    if (change & 2) ChangeLine(k, s.w, s.h, line, p, rng, !noise);
                                }
                                const std::string what =
                                    std::string(k.name) + " " + std::to_string(s.w) + "x" +
                                    std::to_string(s.h) + " level " + std::to_string(level) +
                                    (noise ? " noise" : " black") + " quality " +
                                    std::to_string(quality) + " change " + std::to_string(change) +
                                    (ask ? " asked" : "");
                                ExpectRetryIsTheCompression(driver, k, s, in, codec, format, kept,
                                                            p, quality, what);
                            }
                        }
                    }
                }
            }
        }
    }
    seams::LimitCpuFeatures(4);
}
LRESULT SendRecode(const host::Codec& codec, LPARAM what, TAVRIN_RECODE* r) {
    return codec.Send(ICM_TAVRIN_RECODE, what, reinterpret_cast<LPARAM>(r));
}

// A TRQ4 instance with an open sequence for `in`, the switch on and `picture` kept.
struct Kept {
    host::Codec codec;
    host::Format format;
    Coded first;
};
Kept KeepPicture(const host::Driver& driver, const BITMAPINFOHEADER& in,
                 const std::vector<std::uint8_t>& picture) {
    Kept k{OpenTrq4(driver, false), {}, {}};
    EXPECT_EQ(k.codec.CompressGetFormat(in, k.format), ICERR_OK);
    EXPECT_EQ(k.codec.CompressBegin(&in, k.format.header()), ICERR_OK);
    EXPECT_EQ(SendRecode(k.codec, ICM_TAVRIN_RECODE_ON, nullptr), ICERR_OK);
    k.first = CompressIn(k.codec, in, picture, k.format, 10000);
    EXPECT_EQ(k.first.result, ICERR_OK);
    return k;
}

// Nothing kept: off (the default), after a frame outside a sequence, after the end, after
// the switch is turned off; and the other codecs have no such message.
TEST(Trq4Recode, NothingKeptAndOtherCodecs) {
    host::Driver driver;
    const BITMAPINFOHEADER in = host::RgbHeader(16, 6, 24);
    const std::vector<std::uint8_t> picture = Picture(in.biSizeImage, true, 5);
    TAVRIN_RECODE q{sizeof q, 0, nullptr, nullptr, 0, 0};
    struct Case {
        const char* name;
        bool on, begin, end, off;
    };
    const Case cases[] = {{"off", false, true, false, false},
                          {"no sequence", true, false, false, false},
                          {"after the end", true, true, true, false},
                          {"switched off", true, true, false, true}};
    for (const Case& c : cases) {
        host::Codec codec = OpenTrq4(driver, false);
        host::Format format;
        ASSERT_EQ(codec.CompressGetFormat(in, format), ICERR_OK);
        if (c.on) {
            ASSERT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_ON, nullptr), ICERR_OK);
        }
        if (c.begin) {
            ASSERT_EQ(codec.CompressBegin(&in, format.header()), ICERR_OK);
        }
        const Coded first = CompressIn(codec, in, picture, format, 10000);
        ASSERT_EQ(first.result, ICERR_OK) << c.name;
        if (c.end) {
            ASSERT_EQ(codec.CompressEnd(), ICERR_OK);
        }
        if (c.off) {
            ASSERT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_OFF, nullptr), ICERR_OK);
        }
        EXPECT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_KEPT, &q), ICERR_ERROR) << c.name;
        if (c.end) {
            ASSERT_EQ(codec.CompressBegin(&in, format.header()), ICERR_OK);
        }
        EXPECT_EQ(Retry(codec, in, picture, format, 10000).result, ICERR_ERROR) << c.name;
    }
    for (FOURCC handler : {kHandlerI420, kHandlerYuy2, kHandlerYvu9}) {
        host::Codec codec(driver, handler);
        for (LPARAM what : {0, 1, 2, 3, 9}) EXPECT_EQ(SendRecode(codec, what, &q), ICERR_UNSUPPORTED);
    }
}

// A kept frame, and retries the message refuses without touching the output: records,
// switch values, formats and code sizes other than the kept frame's.
TEST(Trq4Recode, RefusedRetries) {
    host::Driver driver;
    const BITMAPINFOHEADER in = host::RgbHeader(16, 6, 24);
    Kept kept = KeepPicture(driver, in, Picture(in.biSizeImage, true, 9));
    const host::Codec& codec = kept.codec;
    const host::Format& format = kept.format;
    EXPECT_EQ(SendRecode(codec, 4, nullptr), ICERR_BADPARAM);
    EXPECT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_KEPT, nullptr), ICERR_BADPARAM);
    EXPECT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_RETRY, nullptr), ICERR_BADPARAM);
    TAVRIN_RECODE small{sizeof(TAVRIN_RECODE) - 1, 0, nullptr, nullptr, 0, 0};
    EXPECT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_KEPT, &small), ICERR_BADPARAM);
    TAVRIN_RECODE noCompress{sizeof(TAVRIN_RECODE), 0, nullptr, nullptr, 0, 0};
    EXPECT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_RETRY, &noCompress), ICERR_BADPARAM);

    struct Case {
        const char* name;
        BITMAPINFOHEADER in;
        DWORD quality;
        LRESULT result;
    };
    const Case cases[] = {
        {"other depth", host::RgbHeader(16, 6, 32), 10000, ICERR_BADFORMAT},
        {"other width", host::RgbHeader(20, 6, 24), 10000, ICERR_BADFORMAT},
        {"other height", host::RgbHeader(16, 8, 24), 10000, ICERR_BADFORMAT},
        {"other code size", in, 3000, ICERR_BADFORMAT},
        {"a format compression refuses", host::RgbHeader(2, 6, 24), 10000, ICERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        host::Format f;
        if (codec.CompressGetFormat(c.in, f) != ICERR_OK) f = format;
        const std::vector<std::uint8_t> p = Picture(c.in.biSizeImage + 64, true, 3);
        const Retried r = Retry(codec, c.in, p, f, c.quality);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(r.coded.bytes, std::vector<std::uint8_t>(r.coded.bytes.size(), 0xEE)) << c.name;
        EXPECT_EQ(r.rgb, std::vector<std::uint8_t>(r.rgb.size(), kUntouched)) << c.name;
    }
    // The kept frame is still there.
    TAVRIN_RECODE q{sizeof q, 0, nullptr, nullptr, 0, 0};
    EXPECT_EQ(SendRecode(codec, ICM_TAVRIN_RECODE_KEPT, &q), ICERR_OK);
}

// A caller whose picture changed between the first and last line pairs too: the lines
// between are never read, so the frame is the kept source's with the picture's first
// and last pairs (with those as kept, the kept frame itself), rejoining or not.
TEST(Trq4Recode, LinesBetweenAreTheKeptFrames) {
    host::Driver driver;
    const BITMAPINFOHEADER in = host::RgbHeader(40, 12, 24);
    const std::vector<std::uint8_t> picture = Picture(in.biSizeImage, true, 11);
    Kept kept = KeepPicture(driver, in, picture);
    const Coded& first = kept.first;
    std::vector<std::uint8_t> middle = picture;
    std::mt19937 rng(2);
    for (int line = 2; line < 10; ++line) ChangeLine({24, BI_RGB, "rgb24"}, 40, 12, line, middle, rng, false);
    const Retried r = Retry(kept.codec, in, middle, kept.format, 10000);
    ASSERT_EQ(r.result, ICERR_OK);
    EXPECT_EQ(r.coded.bytes, first.bytes);
    EXPECT_EQ(r.record.topLines, 2u);
    EXPECT_EQ(r.record.bottomFrom, 12u);
    for (bool black : {false, true}) {
        const std::vector<std::uint8_t> base = Picture(in.biSizeImage, !black, 12);
        Kept k = KeepPicture(driver, in, base);
        std::vector<std::uint8_t> told = base;  // what the caller says: the first pair changed
        for (int line : {0, 1}) ChangeLine({24, BI_RGB, "rgb24"}, 40, 12, line, told, rng, black);
        std::vector<std::uint8_t> lying = told;
        // On black a grey change of line 2 is absorbed too, so the first pairs rejoin the
        // kept frame's with or without it: only not reading line 2 keeps it out.
        for (int line = 2; line < (black ? 3 : 10); ++line)
            ChangeLine({24, BI_RGB, "rgb24"}, 40, 12, line, lying, rng, black);
        const Retried got = Retry(k.codec, in, lying, k.format, 10000);
        ASSERT_EQ(got.result, ICERR_OK);
        host::Codec fresh = OpenTrq4(driver, false);
        ASSERT_EQ(fresh.CompressBegin(&in, k.format.header()), ICERR_OK);
        EXPECT_EQ(got.coded.bytes, CompressIn(fresh, in, told, k.format, 10000).bytes) << black;
    }
}

}  // namespace
}  // namespace tv
