// SPDX-License-Identifier: MIT
// Feeds arbitrary files through what the player plugins do with a TRQ4 stream: their
// reader of AVI and Matroska stream headers, then the shared decompression sequence begun
// on the format found there and given the rest of the file as frames (what follows an
// AVI's header list, the second half of any other file). As in the plugins, a picture
// is allocated only for a frame whose length the session has found right, so a header
// that claims a huge size costs nothing here either.
//   byte 0: bit 0 the corner check, bits 1-2 the output depth, bits 3-4 the picture
//           layout, bits 5-6 which video stream of the file is read, bit 7 pictures in
//           the codec's layout at the session's direct stride (else rows 4 bytes longer)
//           Layout 3: YCbCr planes, bit 1 the 4:2:0 planes (else 4:1:1); bit 7 the
//           planes in one buffer as the plugins' players lay them out, bit 2 with the
//           4:1:1 chroma rows padded as GStreamer pads them; else three buffers of
//           their own, rows 3 bytes longer than their samples
//   then:   the file
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "plugins/common/stream_header.h"
#include "plugins/common/trq4_session.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The frames: what follows an AVI's header list, the second half of any other file (empty
// when there is nothing there).
std::vector<std::uint8_t> Frames(const std::vector<std::uint8_t>& file) {
    const bool avi = file.size() >= 20 && file[0] == 'R';
    const std::size_t listEnd = avi ? 20 + std::size_t(Le32(file.data() + 16)) : file.size() / 2;
    if (listEnd >= file.size()) return {};
    return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(listEnd), file.end());
}

// YCbCr pictures: in one buffer of exactly their size at the layouts the players use
// (the session decodes into it and spreads 4:1:1 chroma there), or in three buffers of
// their own whose rows are longer than their samples.
void RunPlanes(tv::plugin::Trq4Session& session, const std::vector<std::uint8_t>& file,
               unsigned control, const tv::plugin::OutputFormat& output) {
    const std::vector<std::uint8_t> rest = Frames(file);
    if (rest.empty()) return;
    const std::size_t w = std::size_t(session.width()), h = std::size_t(session.height());
    const bool is411 = output.compression == tv::plugin::kPlanes411.compression;
    const std::size_t cw = is411 ? w / 4 : w / 2, ch = is411 ? h : h / 2;
    std::vector<std::uint8_t> one, own[3];
    tv::plugin::Planes planes;
    for (std::size_t n : {rest.size(), rest.size() / 2}) {
        const std::vector<std::uint8_t> frame(rest.begin(), rest.begin() + std::ptrdiff_t(n));
        if (!session.CheckFrame(frame.data(), frame.size()).empty()) {
            session.DecodePlanes(frame.data(), frame.size(), planes);  // no picture touched
            continue;
        }
        if (planes.data[0] == nullptr && (control & 0x80)) {
            const std::size_t cs = is411 && (control & 4) ? (w + 15) / 16 * 4 : cw;
            one.resize(w * h + 2 * cs * ch);
            planes.data[0] = one.data();
            planes.data[1] = one.data() + w * h;
            planes.data[2] = planes.data[1] + cs * ch;
            planes.stride[0] = w;
            planes.stride[1] = planes.stride[2] = cs;
            if (!session.PlanesInPlace(planes) && !(control & 1)) std::abort();
        } else if (planes.data[0] == nullptr) {
            for (int i = 0; i < 3; ++i) {
                planes.stride[i] = (i ? cw : w) + 3;
                own[i].resize(planes.stride[i] * (i ? ch : h) - 3);
                planes.data[i] = own[i].data();
            }
        }
        session.DecodePlanes(frame.data(), frame.size(), planes);
    }
}

void Run(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const unsigned control = data[0];
    // The file in a buffer of exactly its length: anything read past it is caught.
    const std::vector<std::uint8_t> file(data + 1, data + size);
    tv::plugin::VideoStreamFormat format;
    if (!tv::plugin::ParseVideoStreamFormat(file.data(), file.size(), int(control >> 5 & 3),
                                            format)
             .empty()) {
        return;
    }

    tv::plugin::Trq4Session session;
    const bool planar = (control >> 3 & 3) == 3;
    const tv::plugin::OutputFormat output =
        !planar                ? tv::plugin::RgbOutput(tv::plugin::kOutputDepths[control >> 1 & 3])
        : (control >> 1 & 1) ? tv::plugin::kPlanes420
                               : tv::plugin::kPlanes411;
    if (!session.Begin(format.width, format.height, output, (control & 1) != 0).empty()) return;
    if (planar) {
        RunPlanes(session, file, control, output);
        return;
    }
    const tv::plugin::PixelLayout layouts[] = {tv::plugin::PixelLayout::Codec,
                                               tv::plugin::PixelLayout::Bgr24,
                                               tv::plugin::PixelLayout::Rgb24};
    const tv::plugin::PixelLayout layout = layouts[(control >> 3 & 3) % 3];
    const std::size_t direct = session.DirectStride();
    const bool inPlace =
        (control & 0x80) && direct != 0 && layout == tv::plugin::PixelLayout::Codec;
    const std::size_t stride = inPlace ? direct : session.RowBytes(layout) + 4;
    std::vector<std::uint8_t> picture;

    // The frames: the whole rest, then its first half (a frame cut short), each in a
    // buffer of its own length.
    const std::vector<std::uint8_t> rest = Frames(file);
    if (rest.empty()) return;
    for (std::size_t n : {rest.size(), rest.size() / 2}) {
        const std::vector<std::uint8_t> frame(rest.begin(), rest.begin() + std::ptrdiff_t(n));
        if (!session.CheckFrame(frame.data(), frame.size()).empty()) {
            // Refused before the picture is touched.
            session.Decode(frame.data(), frame.size(), nullptr, stride, layout);
            continue;
        }
        if (picture.empty()) picture.resize(stride * std::size_t(session.height()));
        session.Decode(frame.data(), frame.size(), picture.data(), stride, layout);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
