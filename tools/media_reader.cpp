#include "media_reader.h"

#include "cli_common.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace tavrin {

std::string AvErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

namespace {
std::string TagText(std::uint32_t tag) {
    char buf[AV_FOURCC_MAX_STRING_SIZE] = {0};
    av_fourcc_make_string(buf, tag);
    return buf;
}
}  // namespace

Demuxer::~Demuxer() {
    if (format) avformat_close_input(&format);
}

void OpenDemuxer(Demuxer& d, const std::string& path, bool needVideo, AVRational inputRate) {
    d.path = path;
    const std::string url = path == "-" ? "pipe:0" : path;
    AVDictionary* options = nullptr;
    if (inputRate.num > 0) {
        av_dict_set(&options, "framerate",
                    (std::to_string(inputRate.num) + "/" + std::to_string(inputRate.den)).c_str(), 0);
    }
    int err = avformat_open_input(&d.format, url.c_str(), nullptr, &options);
    const bool rateUnused = av_dict_get(options, "framerate", nullptr, 0) != nullptr;
    av_dict_free(&options);
    if (err < 0) {
        d.format = nullptr;
        Fail("cannot open '" + path + "': " + AvErrorText(err));
    }
    if (rateUnused) {
        Warn("-framerate sets the rate of picture sequences and raw streams; '" + path +
             "' tells its own, so -framerate is ignored (-r sets the output's)");
    }
    err = avformat_find_stream_info(d.format, nullptr);
    if (err < 0) Fail("cannot read '" + path + "': " + AvErrorText(err));
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        const AVStream* st = d.format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            d.stream = int(i);
            break;
        }
    }
    if (d.stream < 0 && !needVideo) return;
    if (d.stream < 0) Fail("'" + path + "' has no video stream");
    const AVCodecParameters* par = d.Stream()->codecpar;
    if (par->width <= 0 || par->height <= 0) {
        Fail("'" + path + "' has a video stream without a picture size (corrupt header?)");
    }
}

bool ReadPacket(Demuxer& d, AVPacket* pkt) {
    for (;;) {
        const int err = av_read_frame(d.format, pkt);
        if (err == AVERROR_EOF) return false;
        if (err < 0) {
            if (d.format->pb && avio_feof(d.format->pb)) return false;
            NoteDamage(d, "cannot read '" + d.path + "' past this point: " + AvErrorText(err));
            return false;
        }
        if (pkt->stream_index == d.stream) return true;
        if (d.otherPacket) d.otherPacket(pkt);
        av_packet_unref(pkt);
    }
}

void NoteDamage(Demuxer& d, const std::string& what) {
    if (d.strict) Fail(what);
    if (d.damage.empty()) d.damage = what;
}

std::int64_t AnnouncedFrames(const Demuxer& d) {
    const AVStream* st = d.Stream();
    if (st->nb_frames > 0) return st->nb_frames;
    if (st->duration > 0 && st->avg_frame_rate.num > 0) {
        return av_rescale_q(st->duration, st->time_base, av_inv_q(st->avg_frame_rate));
    }
    if (d.format->duration > 0 && st->avg_frame_rate.num > 0) {
        return std::int64_t(double(d.format->duration) / AV_TIME_BASE * av_q2d(st->avg_frame_rate));
    }
    return 0;
}

AVRational StreamFrameRate(const Demuxer& d) {
    const AVStream* st = d.Stream();
    AVRational r = st->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = st->r_frame_rate;
    if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 1000) r = AVRational{25, 1};
    return r;
}

VideoDecoder::~VideoDecoder() {
    if (codec) avcodec_free_context(&codec);
}

void OpenVideoDecoder(VideoDecoder& v, const Demuxer& d, int threads) {
    const AVCodecParameters* par = d.Stream()->codecpar;
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    if (!dec) {
        Fail("'" + d.path + "' holds video that ffmpeg's libraries cannot decode (codec tag " +
             TagText(par->codec_tag) + ")");
    }
    v.codec = avcodec_alloc_context3(dec);
    if (!v.codec || avcodec_parameters_to_context(v.codec, par) < 0) Fail("out of memory");
    v.codec->thread_count = threads;
    v.codec->pkt_timebase = d.Stream()->time_base;
    const int err = avcodec_open2(v.codec, dec, nullptr);
    if (err < 0) Fail("cannot decode '" + d.path + "': " + AvErrorText(err));
}

FramePtr ReadPicture(VideoDecoder& v, Demuxer& d) {
    FramePtr frame(av_frame_alloc());
    PacketPtr pkt(av_packet_alloc());
    if (!frame || !pkt) Fail("out of memory");
    while (!v.finished) {
        const int got = avcodec_receive_frame(v.codec, frame.get());
        if (got == 0) return frame;
        if (got == AVERROR_EOF) {
            v.finished = true;
            break;
        }
        if (got != AVERROR(EAGAIN)) ++v.badPackets;  // a picture that could not be rebuilt
        if (v.flushing) {
            v.finished = true;
            break;
        }
        if (!ReadPacket(d, pkt.get())) {
            v.flushing = true;
            avcodec_send_packet(v.codec, nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(v.codec, pkt.get());
        av_packet_unref(pkt.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) ++v.badPackets;
    }
    return nullptr;
}

namespace {
// Same-size conversions only, on swscale's fast paths: full horizontal chroma
// interpolation changed nothing measurable in what the codecs make of the pictures
// (they subsample chroma again) and cost a quarter of the encoding time.
constexpr int kSwsFlags = SWS_BILINEAR;

std::string PixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
    return name ? name : "?";
}
}  // namespace

PictureConverter::~PictureConverter() {
    if (sws) sws_freeContext(sws);
}

void ConvertPicture(PictureConverter& c, const AVFrame* frame, AVPixelFormat format,
                    std::uint8_t* firstRow, int stride) {
    if (!c.sws || c.srcW != frame->width || c.srcH != frame->height ||
        c.srcFormat != frame->format || c.dstFormat != format) {
        if (c.sws) sws_freeContext(c.sws);
        c.sws =
            sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                           frame->height, format, kSwsFlags, nullptr, nullptr, nullptr);
        if (!c.sws)
            Fail("cannot convert pictures of pixel format " + PixelFormatName(frame->format));
        int space = SWS_CS_DEFAULT;
        switch (frame->colorspace) {
            case AVCOL_SPC_BT709:
                space = SWS_CS_ITU709;
                break;
            case AVCOL_SPC_FCC:
                space = SWS_CS_FCC;
                break;
            case AVCOL_SPC_SMPTE240M:
                space = SWS_CS_SMPTE240M;
                break;
            case AVCOL_SPC_BT2020_NCL:
            case AVCOL_SPC_BT2020_CL:
                space = SWS_CS_BT2020;
                break;
            default:
                break;
        }
        const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        int* invTable = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(c.sws, &invTable, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation) >= 0) {
            sws_setColorspaceDetails(c.sws, sws_getCoefficients(space), fullRange ? 1 : srcRange,
                                     table, dstRange, brightness, contrast, saturation);
        }
        c.srcW = frame->width;
        c.srcH = frame->height;
        c.srcFormat = frame->format;
        c.dstFormat = format;
    }
    std::uint8_t* dst[4] = {firstRow, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(c.sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
}

void ConvertToBgr(PictureConverter& c, const AVFrame* frame, Bgr24Picture& out) {
    if (out.width != frame->width || out.height != frame->height ||
        out.bytes.size() != out.Size() + kSwsSlack) {
        out.Resize(frame->width, frame->height);
    }
    ConvertPicture(c, frame, AV_PIX_FMT_BGR24, out.bytes.data(), out.width * 3);
}

}  // namespace tavrin
