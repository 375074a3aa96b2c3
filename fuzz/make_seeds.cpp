// SPDX-License-Identifier: MIT
// Writes the seed corpus of a fuzz target: inputs laid out as the target reads them,
// around pictures and frames the encoders made from a synthetic picture.
//   tavrin_fuzz_seeds <target> <corpus-dir>   (a target it does not know gets none)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "fuzz/trq4_decode_input.h"
#include "fuzz/ycbcr_decompress_input.h"
#include "host/host.h"

using namespace tv;

namespace {

// The bytes of one seed, appended in the order the target takes them.
struct Seed {
    std::vector<std::uint8_t> bytes;
    // Keeps only the low eight bits of v and returns the seed, so that calls can be chained; the
    // order of the calls is the order of the bytes.
    Seed& B(int v) {
        bytes.push_back(std::uint8_t(v));
        return *this;
    }
    // Low byte first: 300 (0x012C) becomes 0x2C, 0x01. Bits above the sixteenth are lost in B.
    Seed& U16(unsigned v) { return B(int(v & 0xFF)).B(int(v >> 8)); }
    Seed& Add(const std::vector<std::uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// The bytes depend on nothing but their position, so a rerun builds the same picture. Values stay
// within 20 to 219, and the i / 97 term shifts the pattern by one every 97 bytes: byte 97 is (679
// + 1) % 200 + 20 = 100. The buffer length comes from the header's biSizeImage, so the header must
// have it filled in.
std::vector<std::uint8_t> Picture(int w, int h, int bits) {
    const BITMAPINFOHEADER in = host::RgbHeader(w, h, WORD(bits));
    std::vector<std::uint8_t> pixels(in.biSizeImage);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t((i * 7 + i / 97) % 200 + 20);
    return pixels;
}

// A frame the codec made from the synthetic picture (empty on failure).
std::vector<std::uint8_t> Encoded(const host::Driver& driver, FOURCC handler, int w, int h,
                                  int bits, DWORD quality = 10000) {
    // A codec of its own for this one frame, so no state carries over from the frame of another
    // seed.
    host::Codec codec(driver, handler);
    host::Format fmt;
    std::vector<std::uint8_t> frame;
    const std::vector<std::uint8_t> pixels = Picture(w, h, bits);
    // A failed call may leave something in the frame; clearing it gives callers a seed that holds
    // just their control bytes.
    if (codec.Compress(host::RgbHeader(w, h, WORD(bits)), pixels.data(), fmt, frame, quality) !=
        ICERR_OK)
        frame.clear();
    return frame;
}

// 8, 16, 24 and 32 bits become 0, 1, 2 and 3, the form in which the seeds store a depth.
int DepthIndex(int bits) { return bits / 8 - 1; }

std::vector<Seed> Trq4DecodeSeeds(const host::Driver& driver) {
    struct S {
        int w, h, depth;
        DWORD quality;
        std::uint8_t flags;
    };
    const S seeds[] = {
        {4, 2, 2, 10000, 0},
        {16, 4, 2, 3000, fuzz::kWeave},
        {36, 6, 1, 10000, fuzz::kSequence | fuzz::kTopDown},
        {80, 8, 3, 3000, fuzz::kNoMmx},
        {100, 10, 0, 10000, fuzz::kSequence | fuzz::kWeave},
        {176, 12, 2, 10000, fuzz::kStop},
        {64, 34, 2, 10000, fuzz::kOddDestination},
    };
    std::vector<Seed> out;
    for (const S& s : seeds) {
        Seed seed;
        // The control block has a fixed length, so it is made first and the frame goes right
        // behind it.
        seed.bytes.resize(fuzz::kControlBytes);
        fuzz::WriteControl(seed.bytes.data(), s.w, s.h, s.depth, s.flags);
        // The table holds depth indexes, and this undoes DepthIndex: index 2 gives (2 + 1) * 8 =
        // 24 bits.
        seed.Add(Encoded(driver, kHandlerTrq4, s.w, s.h, (s.depth + 1) * 8, s.quality));
        out.push_back(seed);
    }
    return out;
}

// Codec 0 gets all four depths and the other three skip 8 bits, which makes 5 * 4 + 3 * 5 * 3 = 65
// seeds. These hold the uncompressed picture itself, so no driver is needed.
std::vector<Seed> CompressSeeds() {
    std::vector<Seed> out;
    const int sizes[][2] = {{4, 2}, {36, 6}, {70, 37}, {64, 34}, {5, 3}};
    for (int codec = 0; codec < 4; ++codec) {
        for (const auto& wh : sizes) {
            for (int bits : {8, 16, 24, 32}) {
                if (bits == 8 && codec != 0) continue;
                // Sequences, the status callback, the portable and SSE2 kernels, 3-bit codes.
                const int flags = (wh[0] == 64 ? 16 : 0) | (wh[0] == 36 ? 4 : 0) |
                                  (bits == 16 || bits == 8 ? 32 : 0) |
                                  (wh[0] == 70 || bits == 32 ? 64 : 0);
                Seed s;
                s.B(codec).B(0).B(0).B(0).U16(unsigned(wh[0])).B(wh[1] == 37 ? 1 : 0).U16(unsigned(wh[1]));
                s.B(DepthIndex(bits)).B(0).B(0).B(flags);
                // This byte exists only when bit 32 of the flags is set. Written without the bit,
                // or left out with it, it would shift the picture by one byte against what the
                // target reads. The 8-bit seeds ask for level 0, the 16-bit ones for level 1.
                if (flags & 32) s.B(bits == 8 ? 0 : 1);  // processor level
                s.Add(Picture(wh[0], wh[1], bits));
                out.push_back(s);
            }
        }
    }
    return out;
}

// Every codec from every YCbCr layout, at sizes even and odd, top-down and with a
// negative height; sequences, the status callback, the portable kernels, 3-bit codes.
std::vector<Seed> YcbcrCompressSeeds() {
    std::vector<Seed> out;
    const int sizes[][2] = {{4, 2}, {37, 19}, {64, 34}, {6, 5}};
    for (int codec = 0; codec < 4; ++codec) {
        for (int layout = 0; layout < 5; ++layout) {
            for (const auto& wh : sizes) {
                const int flags = (wh[0] == 64 ? 16 : 0) | (wh[0] == 37 ? 4 | 32 : 0) | (wh[0] == 6 ? 8 : 0);
                Seed s;
                s.B(codec).B(layout).B(0).U16(unsigned(wh[0])).B(wh[1] == 19 ? 1 : 0).U16(unsigned(wh[1]));
                s.B(flags);
                if (flags & 8) s.B(0);  // processor level
                // 37 is odd, so the 256 steps pass through every byte value exactly once; codec
                // and layout only move the starting point.
                for (int i = 0; i < 256; ++i) s.B((i * 37 + codec * 11 + layout) & 0xFF);
                out.push_back(s);
            }
        }
    }
    return out;
}

// recode_fuzz: TRQ4 with the switch on, a sequence, a frame kept, then retries of the
// kept picture, of changed ones and of other formats, the query and the switch.
std::vector<Seed> RecodeSeeds() {
    std::vector<Seed> out;
    const int sizes[][2] = {{4, 2}, {37, 19}, {64, 66}, {8, 4}};
    for (int source = 0; source < 8; ++source) {
        for (const auto& wh : sizes) {
            Seed s;
            // Bit 4 turns the recode switch on before compression begins, and bit 16 picks quality
            // 3000 instead of 10000. Bit 1 stays clear, so no processor level byte may follow; bit
            // 8 stays clear, so the target begins a sequence.
            s.B(0).B(source).B(4 | (wh[0] == 8 ? 16 : 0));
            s.B(0).U16(unsigned(wh[0])).B(0).U16(unsigned(wh[1]));
            // As step codes of recode_fuzz, the low three bits choose the message and the high
            // bits vary it: 0x82 is a retry with the picture bitmap, 0x22 a retry on changed
            // pixels, 0x12 one in another format, 0x42 one at the other quality (13000 - 10000 =
            // 3000), 0x84 the query for the kept frame, 0x05 the switch and 0x07 the end of
            // compression.
            const int ops[] = {0x00, 0x82, 0x22, 0x84, 0x12, 0x42, 0x05, 0x07};
            for (int op : ops) s.B(op);
            for (int i = 0; i < 512; ++i) s.B((i * 29 + source * 7 + wh[0]) & 0xFF);
            out.push_back(s);
        }
    }
    return out;
}

std::vector<Seed> RawDecompressSeeds(const host::Driver& driver) {
    std::vector<Seed> out;
    // Same order as kRaw in raw_decompress_fuzz.cpp, since the index is written as the byte that
    // picks the entry there.
    const FOURCC handlers[] = {kHandlerI420, kHandlerYuy2, kHandlerYvu9};
    const int sizes[][2] = {{64, 32}, {36, 6}, {68, 36}, {8, 4}};
    for (int raw = 0; raw < 3; ++raw) {
        for (const auto& wh : sizes) {
            // The first set turns the corner check off for a lone frame. The second is a sequence
            // into a top-down bitmap without MMX. Bits 4 and 16 are clear in both, because each
            // would make the target read additional bytes.
            for (int flags : {2, 1 | 8 | 32}) {
                Seed s;
                // The closing 100 lies between 80 and 159, where the target sets biSizeImage to
                // the format's full size, for example 36 * 6 * 2 = 432 for YUY2.
                s.B(raw).B(flags).B(0).U16(unsigned(wh[0])).B(0).U16(unsigned(wh[1])).B(100);
                s.Add(Encoded(driver, handlers[raw], wh[0], wh[1], 24));
                out.push_back(s);
            }
        }
    }
    return out;
}

std::vector<Seed> YcbcrDecompressSeeds(const host::Driver& driver) {
    std::vector<Seed> out;
    // Coded sizes for TRQ4, odd ones for the raw codecs (whose frames are any bytes).
    const int sizes[][2] = {{36, 6}, {8, 2}, {7, 5}, {13, 3}, {1, 1}, {64, 34}};
    const std::uint8_t flagSets[] = {0, fuzz::kYcbcrTopDown | fuzz::kYcbcrNoMmx,
                                     fuzz::kYcbcrSequence | fuzz::kYcbcrCornersOff,
                                     fuzz::kYcbcrEx | fuzz::kYcbcrTopDown};
    int k = 0;
    for (int source = 0; source < 4; ++source) {
        const fuzz::YcbcrSource& src = fuzz::kYcbcrSources[source];
        for (int layout = 0; layout < 5; ++layout) {
            for (const auto& wh : sizes) {
                const bool trq4 = src.handler == kHandlerTrq4;
                // Leaves 36x6, 8x2 and 64x34 for TRQ4. The skip comes before k is advanced, so the
                // flag sets rotate over the seeds that are really written.
                if (trq4 && (wh[0] % 4 != 0 || wh[1] % 2 != 0)) continue;
                const std::uint8_t flags = flagSets[k++ % 4];
                Seed s;
                s.B(source).B(layout).B(flags);
                s.B(0).U16(unsigned(wh[0])).B(0).U16(unsigned(wh[1]));
                if (trq4) s.B(2);  // 24-bit frames
                s.B(150);         // the destination's size in biSizeImage
                // An optional byte again, written only with the Ex flag; it has to stand between
                // the destination size and the frame.
                if (flags & fuzz::kYcbcrEx) s.B(0);
                if (trq4) {
                    s.Add(Encoded(driver, kHandlerTrq4, wh[0], wh[1], 24));
                } else {
                    s.Add(Picture(wh[0], wh[1], 24));
                }
                out.push_back(s);
            }
        }
    }
    return out;
}

std::vector<Seed> DecompressExSeeds(const host::Driver& driver) {
    std::vector<Seed> out;
    struct S {
        int codec;  // index in the target's table
        FOURCC handler;
        int w, h, bits, shape, flags, cpu;
    };
    // Codec and handler must name the same codec: the first is the number written to the seed, the
    // second opens the encoder that makes its frame. The numbers skip 1, so neither can be derived
    // by counting the rows.
    const S seeds[] = {
        {0, kHandlerTrq4, 64, 34, 24, 1, 2, 4},      {0, kHandlerTrq4, 36, 6, 8, 0, 0, 2},
        {0, kHandlerTrq4, 100, 10, 16, 1, 1, 0},     {0, kHandlerTrq4, 176, 12, 32, 5, 2, 1},
        {0, kHandlerTrq4, 64, 34, 24, 0, 2 | 64, 3}, {2, kHandlerYuy2, 64, 32, 24, 0, 2, 4},
        {2, kHandlerYuy2, 36, 6, 24, 4, 3, 1},       {3, kHandlerI420, 64, 32, 24, 0, 0, 2},
        {4, kHandlerYvu9, 68, 36, 24, 4, 1, 4},
    };
    for (const S& k : seeds) {
        Seed s;
        s.B(k.codec).B(k.flags).B(k.cpu);
        // Only TRQ4 seeds carry a depth byte; in the others the width follows the processor level
        // directly.
        if (k.handler == kHandlerTrq4) s.B(DepthIndex(k.bits));
        s.U16(unsigned(k.w)).U16(unsigned(k.h)).B(k.shape);
        s.B(0).B(0).B(150).B(150);  // source rectangle -1; destination rectangle the frame's
        s.Add(Encoded(driver, k.handler, k.w, k.h, k.bits));
        out.push_back(s);
    }
    return out;
}

std::vector<Seed> SequenceSeeds() {
    // Messages of five bytes: kind, slot, pool entry (16 bits), modifier.
    auto msg = [](Seed& s, int kind, int slot, unsigned entry, int m) {
        s.B(kind).B(slot).U16(entry).B(m);
    };
    std::vector<Seed> out;
    // One script of 17 messages, 85 bytes, is repeated with five pool entries. Its order matters:
    // both slots are opened before anything is sent to them, and the message that makes
    // allocations fail stands right before the decompression begin on slot 1.
    for (unsigned entry : {0u, 5u, 14u, 20u, 33u}) {
        Seed s;
        msg(s, 0, 0, entry, 0);     // open TRQ4
        msg(s, 0, 1, entry, 2);     // open YUY2
        msg(s, 11, 0, entry, 0);    // compression begin
        msg(s, 12, 0, entry, 250);  // a frame
        msg(s, 13, 0, entry, 0);
        msg(s, 16, 0, entry, 0);  // decompression begin, frames, the weave, end
        msg(s, 17, 0, entry, 0);
        msg(s, 18, 0, entry, 1);
        msg(s, 18, 0, entry, 5);
        msg(s, 19, 0, entry, 0);
        msg(s, 22, 0, entry, 2);  // the next allocations fail
        msg(s, 16, 1, entry, 0);
        msg(s, 17, 1, entry, 0);
        msg(s, 6, 1, entry, 0);
        msg(s, 7, 0, entry, 3);
        msg(s, 12, 0, entry, 200);
        msg(s, 1, 1, entry, 0);
        out.push_back(s);
    }
    return out;
}

// Small AVI files as the plugins read them: the header list with one or two video
// streams, then a frame.
std::vector<Seed> PluginInputSeeds(const host::Driver& driver) {
    // Little-endian, as RIFF stores its numbers.
    auto u32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
    };
    auto chunk = [&](const char* tag, const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> c(tag, tag + 4);
        // The size leaves out the tag, the size field itself and the pad byte: a payload of 5
        // bytes is stored with size 5 but takes 4 + 4 + 5 + 1 = 14 bytes.
        u32(c, std::uint32_t(payload.size()));
        c.insert(c.end(), payload.begin(), payload.end());
        if (payload.size() & 1) c.push_back(0);
        return c;
    };
    auto list = [&](const char* type, const std::vector<std::uint8_t>& items) {
        // The list type is part of the payload, so the size written by chunk counts its four
        // bytes.
        std::vector<std::uint8_t> payload(type, type + 4);
        payload.insert(payload.end(), items.begin(), items.end());
        return chunk("LIST", payload);
    };
    auto stream = [&](int w, int h, int bits) {
        std::vector<std::uint8_t> strh = {'v', 'i', 'd', 's'};
        u32(strh, kHandlerTrq4);
        // With the type and the handler these twelve values make the 56 bytes of an AVI stream
        // header.
        for (std::uint32_t x : {0u, 0u, 1u, 25u, 0u, 10u, 0u, 0u, 0u, 0u, 0u, 0u})
            u32(strh, x);  // flags, priority, start, scale 1, rate 25, length 10, ...
        std::vector<std::uint8_t> strf;
        // The size field of a BITMAPINFOHEADER; the fields below add up to those 40 bytes, so none
        // can be dropped or added alone.
        u32(strf, 40);
        u32(strf, std::uint32_t(w));
        u32(strf, std::uint32_t(h));
        strf.push_back(1), strf.push_back(0), strf.push_back(std::uint8_t(bits)), strf.push_back(0);
        u32(strf, kTagTrq4);
        for (int i = 0; i < 5; ++i) u32(strf, 0);
        std::vector<std::uint8_t> items = chunk("strh", strh);
        const std::vector<std::uint8_t> f = chunk("strf", strf);
        items.insert(items.end(), f.begin(), f.end());
        return list("strl", items);
    };
    struct S {
        int w, h, bits, streams, control;
        DWORD quality;
    };
    // Control bits as in plugin_input_fuzz.cpp. The second row is 1 | 4 | 32: corner check, depth
    // index 2 and the second stream, which is why it needs two. In the fourth, chroma rows are (44
    // + 15) / 16 * 4 = 12 bytes for 11 samples, so the one buffer takes 44 * 6 + 2 * 12 * 6 = 408
    // bytes.
    const S seeds[] = {{16, 8, 24, 1, 0, 10000}, {36, 6, 32, 2, 1 | 2 << 1 | 1 << 5, 3000},
                       {64, 34, 8, 1, 3 << 1 | 2 << 3, 10000},
                       // YCbCr planes: 4:1:1 in one buffer with padded chroma rows, 4:2:0
                       // in three (a width of 44: chroma rows of 11 and 22).
                       {44, 6, 24, 1, 3 << 3 | 1 << 2 | 0x80, 10000},
                       {44, 4, 16, 1, 3 << 3 | 1 << 1, 3000}};
    std::vector<Seed> out;
    for (const S& k : seeds) {
        std::vector<std::uint8_t> items = chunk("avih", std::vector<std::uint8_t>(56, 0));
        for (int i = 0; i < k.streams; ++i) {
            const std::vector<std::uint8_t> s = stream(k.w, k.h, k.bits);
            items.insert(items.end(), s.begin(), s.end());
        }
        const std::vector<std::uint8_t> hdrl = list("hdrl", items);
        // The frame is made at 24 bits whatever depth the stream header states.
        const std::vector<std::uint8_t> frame =
            Encoded(driver, kHandlerTrq4, k.w, k.h, 24, k.quality);
        Seed seed;
        seed.B(k.control).B('R').B('I').B('F').B('F');
        u32(seed.bytes, std::uint32_t(4 + hdrl.size() + frame.size()));
        // The frame follows the header list with no chunk around it, because the target takes
        // everything behind that list as frames. With one stream the list's size is 4 + 64 + 124 =
        // 192, so the frame starts at 20 + 192 = 212 in the file, not counting the control byte.
        seed.B('A').B('V').B('I').B(' ').Add(hdrl).Add(frame);
        out.push_back(seed);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s target corpus-dir\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    host::Driver driver;
    std::vector<Seed> seeds;
    // The names are compared one by one; an unknown one leaves the list empty, and the program
    // writes nothing and returns 0.
    if (target == "trq4_decode_fuzz") seeds = Trq4DecodeSeeds(driver);
    if (target == "compress_fuzz") seeds = CompressSeeds();
    if (target == "ycbcr_compress_fuzz") seeds = YcbcrCompressSeeds();
    if (target == "recode_fuzz") seeds = RecodeSeeds();
    if (target == "raw_decompress_fuzz") seeds = RawDecompressSeeds(driver);
    if (target == "decompressex_fuzz") seeds = DecompressExSeeds(driver);
    if (target == "sequence_fuzz") seeds = SequenceSeeds();
    if (target == "ycbcr_decompress_fuzz") seeds = YcbcrDecompressSeeds(driver);
    if (target == "plugin_input_fuzz") seeds = PluginInputSeeds(driver);
    int n = 0;
    for (const Seed& s : seeds) {
        // Numbering starts at 0 on each run, so files of the same name are overwritten. The
        // directory must exist: fopen does not create it, and the first failure ends the run with
        // the earlier seeds left in place.
        const std::string path = std::string(argv[2]) + "/seed" + std::to_string(n++);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 1;
        std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
        std::fclose(f);
    }
    return 0;
}
