// SPDX-License-Identifier: MIT
// Feeds arbitrary files through the tavrin command's decoding road: the file is opened
// by the tool's reader (ffmpeg's demuxers, as `tavrin decode` opens an AVI), its video
// stream's format goes to PrepareDecoder, and its packets, after the tool's own length
// check, are decompressed through DriverProc into bitmaps of the destination format.
// The same file then goes through the encode's source road: a stream of the Tavrin
// codecs is decoded through the driver, corner check off, into ffmpeg's frames, and any
// raw video (a Y4M file) by ffmpeg's. Packets and pictures are filled after they were read, as
// the command's workers do (FillPacket, FillPicture).
// Failures are the tool's one-line errors (Failure); anything else is a finding.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_common.h"
#include "codec_link.h"
#include "host/host.h"
#include "media_reader.h"
#include "source_road.h"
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

const tv::host::Driver& TheDriver() {
    static const tv::host::Driver driver;
    return driver;
}

// Opens the file with the tool's reader; false for pictures too large to fuzz quickly.
bool OpenSmall(tavrin::Demuxer& demuxer, const std::string& path) {
    tavrin::OpenDemuxer(demuxer, path);
    const AVCodecParameters* par = demuxer.Stream()->codecpar;
    const int height = par->height < 0 ? -par->height : par->height;
    return (long long)par->width * height <= kMaxPixels;
}

void Run(const std::string& path) {
    using namespace tavrin;
    Demuxer demuxer;
    if (!OpenSmall(demuxer, path)) return;
    const AVCodecParameters* par = demuxer.Stream()->codecpar;
    bool capitals = false;
    const tv::BITMAPINFOHEADER src =
        StreamFrameHeader(ReadableTag(par->codec_tag, &capitals), par->width,
                          par->height < 0 ? -par->height : par->height,
                          par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    const tv::host::Driver& driver = TheDriver();
    const DecoderSetup setup = PrepareDecoder(driver, src);
    FrameDecoder decoder(driver, setup);
    const tv::BITMAPINFOHEADER& dst = *setup.dst.header();
    std::vector<std::uint8_t> dib;
    // As `tavrin decode` reads them: the bulk of each packet left to the worker, which
    // reads it after the reading thread has moved on (a few bytes read at once, so that
    // the fuzzer's small files are left unread too).
    demuxer.eagerBytes = 16;
    std::vector<PacketPtr> packets;
    for (int n = 0; n < 8; ++n) {
        PacketPtr packet(av_packet_alloc());
        if (!packet || !ReadPacket(demuxer, packet.get(), true)) break;
        packets.push_back(std::move(packet));
    }
    for (std::size_t n = 0; n < packets.size(); ++n) {
        AVPacket* packet = packets[n].get();
        FillPacket(packet);
        CheckFrameLength(src, packet->data, std::size_t(packet->size), std::int64_t(n));
        SizeDibBuffer(dib, dst.biWidth, dst.biHeight, dst.biBitCount);
        DecompressFrameChecked(decoder, packet->data, std::size_t(packet->size), dib.data(),
                               std::int64_t(n));
    }
}

// The same file as the source of `tavrin encode`: where its stream is one of the Tavrin
// codecs' that the encode reads through the driver, its pictures come out of
// NextPicture as ffmpeg's frames over the decoded bitmaps and are converted to BGR.
void RunAsEncodeSource(const std::string& path) {
    using namespace tavrin;
    Demuxer demuxer;
    if (!OpenSmall(demuxer, path)) return;
    const tv::host::Driver& driver = TheDriver();
    const SourcePlan plan = PlanSourceRoad(driver, demuxer);
    // Other codecs' streams would fuzz ffmpeg's decoders rather than this command.
    if (plan.road != SourceRoad::kDriver && demuxer.Stream()->codecpar->codec_id != AV_CODEC_ID_RAWVIDEO)
        return;
    PictureSource source;
    OpenPictureSource(source, driver, plan, demuxer, 1);
    // ffmpeg's pictures (a Y4M or raw AVI source) as the encode's workers take them: their
    // pixels read after the reading thread has moved on.
    demuxer.eagerBytes = 16;
    source.ffmpeg.leaveBulk = true;
    std::vector<FramePtr> frames;
    for (int n = 0; n < 8; ++n) {
        FramePtr frame = NextPicture(source, demuxer);
        if (!frame) break;
        frames.push_back(std::move(frame));
    }
    PictureConverter converter;
    Bgr24Picture picture;
    for (FramePtr& frame : frames) {
        FillPicture(frame.get());
        ConvertToBgr(converter, frame.get(), picture);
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
    try {
        RunAsEncodeSource(path);
    } catch (const tavrin::Failure&) {}
    return 0;
}
