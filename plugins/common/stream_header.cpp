// SPDX-License-Identifier: MIT
#include "stream_header.h"

#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace tv::plugin {

namespace {

// The headers sit at the start of the file and are small; larger ones are not read.
constexpr std::size_t kMaxHeaderBytes = 4u << 20;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool Is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

// The BITMAPINFOHEADER fields a TRQ4 stream needs, from 40 bytes or more.
void ReadBitmapHeader(const std::uint8_t* bih, VideoStreamFormat& out) {
    out.width = int(Le32(bih + 4));
    out.height = int(Le32(bih + 8));
    out.bitCount = int(bih[14] | bih[15] << 8);
    out.compression = Le32(bih + 16);
}

// n/d in lowest terms, kept only when both fit 32 bits and neither is 0.
void SetRatio(std::uint64_t n, std::uint64_t d, std::uint32_t& outN, std::uint32_t& outD) {
    if (n == 0 || d == 0) return;
    const std::uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    if (n > 0xFFFFFFFFu || d > 0xFFFFFFFFu) return;
    outN = std::uint32_t(n);
    outD = std::uint32_t(d);
}

// ---- AVI ------------------------------------------------------------------------------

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

// ---- Matroska -------------------------------------------------------------------------

// Element IDs, with their length markers as Matroska writes them.
constexpr std::uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kTracks = 0x1654AE6B,
                        kCluster = 0x1F43B675, kTrackEntry = 0xAE, kTrackType = 0x83,
                        kCodecId = 0x86, kCodecPrivate = 0x63A2, kDefaultDuration = 0x23E383,
                        kVideo = 0xE0, kPixelWidth = 0xB0, kPixelHeight = 0xBA,
                        kDisplayWidth = 0x54B0, kDisplayHeight = 0x54BA;

// An element of the bytes [at, end): its ID, where its payload starts and ends. An
// element of unknown size, or one that runs past `end` (the file goes on beyond the
// bytes read), ends at `end`; `cut` says the latter.
struct Element {
    std::uint32_t id;
    std::size_t data;
    std::size_t end;
    bool cut;
};

// A variable-length number at `at`: its length from the leading zeros of its first byte
// (at most `maxLength` bytes); with `keepMarker` the length bit stays in the value (IDs).
bool ReadVint(const std::uint8_t* p, std::size_t& at, std::size_t end, int maxLength,
              bool keepMarker, std::uint64_t& value, bool& allOnes) {
    if (at >= end || p[at] == 0) return false;
    int length = 1;
    while (!(p[at] & (0x80 >> (length - 1)))) ++length;
    if (length > maxLength || std::size_t(length) > end - at) return false;
    const std::uint8_t marker = std::uint8_t(0x80 >> (length - 1));
    value = keepMarker ? p[at] : p[at] & (marker - 1);
    allOnes = (p[at] & (marker - 1)) == marker - 1;
    for (int i = 1; i < length; ++i) {
        allOnes = allOnes && p[at + std::size_t(i)] == 0xFF;
        value = value << 8 | p[at + std::size_t(i)];
    }
    at += std::size_t(length);
    return true;
}

bool ElementAt(const std::uint8_t* p, std::size_t at, std::size_t end, Element& e) {
    std::uint64_t id, size;
    bool ones;
    if (!ReadVint(p, at, end, 4, true, id, ones)) return false;
    if (!ReadVint(p, at, end, 8, false, size, ones)) return false;
    e.id = std::uint32_t(id);
    e.data = at;
    e.cut = !ones && size > end - at;
    e.end = ones || size > end - at ? end : at + std::size_t(size);
    return true;
}

std::uint64_t Uint(const std::uint8_t* p, const Element& e) {
    std::uint64_t v = 0;
    for (std::size_t i = e.data; i < e.end && i < e.data + 8; ++i) v = v << 8 | p[i];
    return v;
}

struct MatroskaTrack {
    std::uint64_t type = 0;
    bool vfw = false;               // CodecID V_MS/VFW/FOURCC
    const std::uint8_t* bih = nullptr;
    std::size_t bihSize = 0;
    std::uint64_t duration = 0;     // ns per frame
    std::uint64_t pixelW = 0, pixelH = 0, displayW = 0, displayH = 0;
};

void ReadVideoElement(const std::uint8_t* p, std::size_t at, std::size_t end, MatroskaTrack& t) {
    for (Element e; at < end && ElementAt(p, at, end, e); at = e.end) {
        if (e.id == kPixelWidth) t.pixelW = Uint(p, e);
        if (e.id == kPixelHeight) t.pixelH = Uint(p, e);
        if (e.id == kDisplayWidth) t.displayW = Uint(p, e);
        if (e.id == kDisplayHeight) t.displayH = Uint(p, e);
    }
}

MatroskaTrack ReadTrackEntry(const std::uint8_t* p, std::size_t at, std::size_t end) {
    MatroskaTrack t;
    static const char kVfw[] = "V_MS/VFW/FOURCC";
    for (Element e; at < end && ElementAt(p, at, end, e); at = e.end) {
        if (e.id == kTrackType) t.type = Uint(p, e);
        if (e.id == kCodecId) {
            std::size_t n = e.end - e.data;
            while (n > 0 && p[e.data + n - 1] == 0) --n;  // strings may be padded with zeros
            t.vfw = n == sizeof kVfw - 1 && std::memcmp(p + e.data, kVfw, n) == 0;
        }
        if (e.id == kCodecPrivate) {
            t.bih = p + e.data;
            t.bihSize = e.end - e.data;
        }
        if (e.id == kDefaultDuration) t.duration = Uint(p, e);
        if (e.id == kVideo) ReadVideoElement(p, e.data, e.end, t);
    }
    return t;
}

}  // namespace

std::string ParseAviVideoFormat(const std::uint8_t* data, std::size_t size, int videoIndex,
                                VideoStreamFormat& out) {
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
        const Chunk* vprp = nullptr;
        Chunk found[3];
        for (std::size_t in = 4; in < strl.size;) {
            Chunk c;
            if (!ChunkAt(strl.data, in, strl.size, c)) break;
            in = c.next;
            if (Is(c.tag, "strh") && !strh) strh = &(found[0] = c);
            if (Is(c.tag, "strf") && !strf) strf = &(found[1] = c);
            if (Is(c.tag, "vprp") && !vprp) vprp = &(found[2] = c);
        }
        if (!strh || strh->size < 28 || !Is(strh->data, "vids")) continue;
        if (videos++ != videoIndex) continue;
        if (!strf || strf->size < 40)
            return "the video stream's format header is missing or too short";
        out = VideoStreamFormat{};
        ReadBitmapHeader(strf->data, out);
        out.scale = Le32(strh->data + 20);
        out.rate = Le32(strh->data + 24);
        out.length = strh->size >= 36 ? Le32(strh->data + 32) : 0;
        if (vprp && vprp->size >= 32) {
            // The frame's aspect ratio (x in the high half, y in the low) over the frame's
            // own width and height in pixels.
            const std::uint32_t aspect = Le32(vprp->data + 20);
            SetRatio(std::uint64_t(aspect >> 16) * Le32(vprp->data + 28),
                     std::uint64_t(aspect & 0xFFFF) * Le32(vprp->data + 24), out.parN, out.parD);
        }
        return {};
    }
    return "the AVI file has no video stream " + std::to_string(videoIndex);
}

std::string ParseMatroskaVideoFormat(const std::uint8_t* p, std::size_t size, int videoIndex,
                                     VideoStreamFormat& out) {
    Element e;
    if (!ElementAt(p, 0, size, e) || e.id != kEbml) return "not a Matroska file";
    if (!ElementAt(p, e.end, size, e) || e.id != kSegment) return "the Matroska segment is missing";
    int videos = 0;
    for (std::size_t at = e.data, end = e.end; at < end;) {
        Element child;
        if (!ElementAt(p, at, end, child) || child.id == kCluster) break;
        at = child.end;
        if (child.id != kTracks) {
            if (child.cut) break;
            continue;
        }
        for (std::size_t t = child.data; t < child.end;) {
            Element entry;
            if (!ElementAt(p, t, child.end, entry)) break;
            t = entry.end;
            if (entry.id != kTrackEntry) continue;
            const MatroskaTrack track = ReadTrackEntry(p, entry.data, entry.end);
            if (track.type != 1 || videos++ != videoIndex) continue;
            out = VideoStreamFormat{};
            if (track.vfw) {
                if (track.bihSize < 40)
                    return "the video track's format header is missing or too short";
                ReadBitmapHeader(track.bih, out);
            }
            if (track.duration > 0) SetRatio(1000000000, track.duration, out.rate, out.scale);
            if (track.displayW > 0 || track.displayH > 0) {
                const std::uint64_t dw = track.displayW ? track.displayW : track.pixelW;
                const std::uint64_t dh = track.displayH ? track.displayH : track.pixelH;
                if (dw < (1u << 31) && dh < (1u << 31) && track.pixelW < (1u << 31) &&
                    track.pixelH < (1u << 31)) {
                    SetRatio(dw * track.pixelH, dh * track.pixelW, out.parN, out.parD);
                }
            }
            return {};
        }
        break;
    }
    return "the Matroska file has no video track " + std::to_string(videoIndex) +
           " ahead of its first cluster";
}

std::string ReadVideoStreamFormat(const char* path, int videoIndex, VideoStreamFormat& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::string("cannot open '") + path + "'";
    std::vector<std::uint8_t> head(24);
    std::size_t got = std::fread(head.data(), 1, head.size(), f);
    const bool avi = got == head.size() && Is(head.data(), "RIFF");
    std::size_t want = kMaxHeaderBytes;
    // An AVI file's header list is read whole, and no further.
    if (avi) want = Is(head.data() + 12, "LIST") ? std::size_t(Le32(head.data() + 16)) + 20 : 0;
    if (got == head.size() && want > got && want <= kMaxHeaderBytes) {
        head.resize(want);
        got += std::fread(head.data() + got, 1, want - got, f);
    }
    std::fclose(f);
    return ParseVideoStreamFormat(head.data(), got, videoIndex, out);
}

std::string ParseVideoStreamFormat(const std::uint8_t* data, std::size_t size, int videoIndex,
                                   VideoStreamFormat& out) {
    if (size >= 4 && Le32(data) == 0xA3DF451Au)
        return ParseMatroskaVideoFormat(data, size, videoIndex, out);
    if (size >= 4 && Is(data, "RIFF")) return ParseAviVideoFormat(data, size, videoIndex, out);
    return "neither an AVI nor a Matroska file";
}

}  // namespace tv::plugin
