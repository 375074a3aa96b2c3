// Feeds arbitrary files through the tavrin command's decoding road: the file is opened
// by the tool's reader (ffmpeg's demuxers, as `tavrin decode` opens an AVI), its video
// stream's format goes to PrepareDecoder, and its packets, after the tool's own length
// check, are decompressed through DriverProc into bitmaps of the destination format.
// Failures are the tool's one-line errors (Failure); anything else is a finding.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_common.h"
#include "codec_link.h"
#include "host/host.h"
#include "media_reader.h"
#include "fuzz/fuzz_target.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

// ffmpeg's demuxers allocate what a header claims before reading it (an AVI header
// found by the fuzzer asks for 1.8 GB in avformat_open_input). Such allocations fail
// here instead, as they would on a machine without that memory, so that the stage's
// malloc limit stops only on allocations of our own code. The inputs (20 KB at most)
// and the pictures (kMaxPixels) need far less.
constexpr std::size_t kMaxFfmpegAllocation = std::size_t(256) << 20;

// Pictures beyond this are refused before decoding, to keep runs fast.
constexpr long long kMaxPixels = 1 << 20;

void Run(const std::string& path) {
    using namespace tavrin;
    Demuxer demuxer;
    OpenDemuxer(demuxer, path);
    const AVCodecParameters* par = demuxer.Stream()->codecpar;
    const int height = par->height < 0 ? -par->height : par->height;
    if ((long long)par->width * height > kMaxPixels) return;
    bool capitals = false;
    const tv::BITMAPINFOHEADER src =
        StreamFrameHeader(ReadableTag(par->codec_tag, &capitals), par->width, height,
                          par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    static tv::host::Driver driver;
    const DecoderSetup setup = PrepareDecoder(driver, src);
    FrameDecoder decoder(driver, setup);
    const tv::BITMAPINFOHEADER& dst = *setup.dst.header();
    std::vector<std::uint8_t> dib;
    PacketPtr packet(av_packet_alloc());
    for (std::int64_t n = 0; n < 8 && packet && ReadPacket(demuxer, packet.get()); ++n) {
        CheckFrameLength(src, packet->data, std::size_t(packet->size), n);
        SizeDibBuffer(dib, dst.biWidth, dst.biHeight, dst.biBitCount);
        DecompressFrameChecked(decoder, packet->data, std::size_t(packet->size), dib.data(), n);
        av_packet_unref(packet.get());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxFfmpegAllocation);
    static const std::string path = "/tmp/tavrin-cli-fuzz-" + std::to_string(getpid()) + ".avi";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        Run(path);
    } catch (const tavrin::Failure&) {}
    return 0;
}
