#include "avi_stream_header.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace tv::plugin {

namespace {

// The header list sits at the start of the file and is small; a larger one is not read.
constexpr std::size_t kMaxHeaderBytes = 4u << 20;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool Is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// One chunk of a list: its tag, its payload and the offset of the chunk after it.
struct Chunk {
    const std::uint8_t* tag;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next;
};

// The chunk at `at` of the bytes [0, end), or false when it does not fit.
bool ChunkAt(const std::uint8_t* base, std::size_t at, std::size_t end, Chunk& c) {
    if (at > end || end - at < 8) return false;
    c.tag = base + at;
    c.size = Le32(base + at + 4);
    c.data = base + at + 8;
    if (c.size > end - at - 8) return false;
    c.next = at + 8 + c.size + (c.size & 1);
    return true;
}

}  // namespace

std::string ParseAviVideoFormat(const std::uint8_t* data, std::size_t size, int videoIndex,
                                AviVideoFormat& out) {
    if (size < 12 || !Is(data, "RIFF") || !Is(data + 8, "AVI ")) return "not an AVI file";
    // The header list is the first list after the file's form type.
    Chunk hdrl;
    if (!ChunkAt(data, 12, size, hdrl) || !Is(hdrl.tag, "LIST") || hdrl.size < 4 ||
        !Is(hdrl.data, "hdrl")) {
        return "the AVI file's header list is missing or cut short";
    }
    const std::uint8_t* list = hdrl.data;
    int videos = 0;
    for (std::size_t at = 4; at < hdrl.size;) {
        Chunk strl;
        if (!ChunkAt(list, at, hdrl.size, strl)) break;
        at = strl.next;
        if (!Is(strl.tag, "LIST") || strl.size < 4 || !Is(strl.data, "strl")) continue;
        const Chunk* strh = nullptr;
        const Chunk* strf = nullptr;
        Chunk found[2];
        for (std::size_t in = 4; in < strl.size;) {
            Chunk c;
            if (!ChunkAt(strl.data, in, strl.size, c)) break;
            in = c.next;
            if (Is(c.tag, "strh") && !strh) strh = &(found[0] = c);
            if (Is(c.tag, "strf") && !strf) strf = &(found[1] = c);
        }
        if (!strh || strh->size < 28 || !Is(strh->data, "vids")) continue;
        if (videos++ != videoIndex) continue;
        if (!strf || strf->size < 40)
            return "the video stream's format header is missing or too short";
        const std::uint8_t* bih = strf->data;
        out.width = int(Le32(bih + 4));
        out.height = int(Le32(bih + 8));
        out.bitCount = int(bih[14] | bih[15] << 8);
        out.compression = Le32(bih + 16);
        out.scale = Le32(strh->data + 20);
        out.rate = Le32(strh->data + 24);
        out.length = strh->size >= 36 ? Le32(strh->data + 32) : 0;
        return {};
    }
    return "the AVI file has no video stream " + std::to_string(videoIndex);
}

std::string ReadAviVideoFormat(const char* path, int videoIndex, AviVideoFormat& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::string("cannot open '") + path + "'";
    std::vector<std::uint8_t> head(24);
    std::size_t got = std::fread(head.data(), 1, head.size(), f);
    if (got == head.size() && Is(head.data() + 12, "LIST")) {
        // Read the header list whole, and no further.
        const std::size_t want = std::size_t(Le32(head.data() + 16)) + 20;
        if (want > got && want <= kMaxHeaderBytes) {
            head.resize(want);
            got += std::fread(head.data() + got, 1, want - got, f);
        }
    }
    std::fclose(f);
    return ParseAviVideoFormat(head.data(), got, videoIndex, out);
}

}  // namespace tv::plugin
