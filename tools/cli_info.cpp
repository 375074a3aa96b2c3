// tavrin info: the streams of a file with the numbers that matter for these codecs.
#include <cstdio>
#include <vector>

#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "media_reader.h"

namespace tavrin {

const char kInfoHelp[] =
    "usage: tavrin info FILE\n"
    "\n"
    "Lists the streams of FILE: FourCC, picture size, depth (bits per pixel of the\n"
    "stream header), frame count, frame size and coded bits per pixel, and which\n"
    "Tavrin codec decodes a video stream to which RGB depth.\n";

int RunInfo(int argc, char** argv, int first) {
    const Args args = ParseArgs(argc, argv, first, {}, {"help", "quiet"});
    if (args.Has("help")) {
        std::fputs(kInfoHelp, stdout);
        return kExitOk;
    }
    if (args.positional.size() != 1) UsageFail("info needs one FILE (see tavrin info --help)");
    const std::string path = args.positional[0];
    Demuxer d;
    OpenDemuxer(d, path);
    AVFormatContext* fmt = d.format;

    struct Count {
        std::int64_t packets = 0, bytes = 0, largest = 0, corrupt = 0;
    };
    std::vector<Count> counts(fmt->nb_streams);
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) Fail("out of memory");
    for (;;) {
        const int err = av_read_frame(fmt, pkt.get());
        if (err < 0) break;
        if (pkt->stream_index >= 0 && unsigned(pkt->stream_index) < counts.size()) {
            Count& c = counts[std::size_t(pkt->stream_index)];
            ++c.packets;
            c.bytes += pkt->size;
            if (pkt->size > c.largest) c.largest = pkt->size;
            if (pkt->flags & AV_PKT_FLAG_CORRUPT) ++c.corrupt;
        }
        av_packet_unref(pkt.get());
    }

    std::printf("file: %s\n", path.c_str());
    std::printf("container: %s\n", fmt->iformat->name);
    if (fmt->duration > 0) std::printf("duration: %.3f s\n", double(fmt->duration) / AV_TIME_BASE);
    std::printf("streams: %u\n", fmt->nb_streams);
    tv::host::Driver driver;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        const Count& c = counts[i];
        const char* type = av_get_media_type_string(par->codec_type);
        std::printf("stream %u: %s\n", i, type ? type : "unknown");
        std::printf("  fourcc: %s\n", par->codec_tag ? FourCCText(par->codec_tag).c_str() : "none");
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        const int h = par->height < 0 ? -par->height : par->height;
        std::printf("  size: %dx%d\n", par->width, h);
        std::printf("  depth: %d\n", par->bits_per_coded_sample);
        std::printf("  frames: %lld\n", (long long)c.packets);
        if (st->nb_frames > 0 && st->nb_frames != c.packets) {
            std::printf("  frames announced: %lld (the file is truncated or damaged)\n",
                        (long long)st->nb_frames);
        }
        if (c.corrupt) std::printf("  damaged frames: %lld\n", (long long)c.corrupt);
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) std::printf("  frame rate: %.3f\n", av_q2d(rate));
        const double perFrame = c.packets ? double(c.bytes) / double(c.packets) : 0.0;
        std::printf("  frame size: %.0f bytes%s\n", perFrame,
                    c.largest != std::int64_t(perFrame + 0.5) && c.packets ? " (average)" : "");
        if (par->width > 0 && h > 0) {
            std::printf("  bits per pixel: %.3f\n", perFrame * 8.0 / (double(par->width) * h));
        }
        if (driver.loaded() && par->width > 0 && h > 0) {
            const tv::BITMAPINFOHEADER src = StreamFrameHeader(
                par->codec_tag, par->width, h, par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
            try {
                const DecoderSetup s = PrepareDecoder(driver, src);
                std::string name = s.codec->name;
                for (auto& ch : name) ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
                std::printf("  decoder: the Tavrin %s codec, to %d-bit RGB\n", name.c_str(),
                            int(s.dst.header()->biBitCount));
            } catch (const Failure&) {
                std::printf("  decoder: none of the Tavrin codecs\n");
            }
        }
    }
    return kExitOk;
}

}  // namespace tavrin
