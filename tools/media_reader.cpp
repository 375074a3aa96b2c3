// SPDX-License-Identifier: MIT
#include "media_reader.h"

#include "cli_common.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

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

namespace {

// The length of an EBML variable-size number from its first byte (0: not one).
int VintLength(std::uint8_t first) {
    for (int length = 1; length <= 8; ++length)
        if (first & (0x80 >> (length - 1))) return length;
    return 0;
}

std::int64_t RegularFileSize(const std::string& path) {
    struct stat st;
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return std::int64_t(st.st_size);
}

// The demuxer has reached its end: was the file whole?
void CheckEnd(Demuxer& d) {
    if (d.ended) return;
    d.ended = true;
    const std::int64_t announced = d.Stream()->nb_frames;
    if (d.fromStart && announced > 0 && d.packets < announced) {
        NoteDamage(d, "'" + d.path + "' is truncated: " + std::to_string(d.packets) + " of " +
                          std::to_string(announced) + " frames are there");
        return;
    }
    const char* name = d.format->iformat->name;
    if (std::strncmp(name, "matroska", 8) == 0 || std::strcmp(name, "avi") == 0) {
        const std::int64_t size = RegularFileSize(d.path);
        const std::int64_t declared = size < 0 ? -1 : DeclaredFileEnd(d.path);
        if (declared > size) {
            NoteDamage(d, "'" + d.path + "' is truncated: it ends at byte " +
                              std::to_string(size) + " of the " + std::to_string(declared) +
                              " its headers announce");
        }
    } else if (std::strcmp(name, "yuv4mpegpipe") == 0 && d.format->pb && d.lastPacketEnd >= 0 &&
               avio_tell(d.format->pb) > d.lastPacketEnd) {
        NoteDamage(d, "'" + d.path + "' is truncated: its last frame is cut short");
    }
}

}  // namespace

std::int64_t DeclaredFileEnd(const std::string& path) {
    constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3, kSegment = 0x18538067;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::int64_t at = 0, end = -1;
    // Chained segments and OpenDML's further RIFF chunks are allowed; a handful is plenty.
    for (int element = 0; element < 64; ++element) {
        std::uint8_t b[12];
        if (fseeko(f, off_t(at), SEEK_SET) != 0) break;
        const std::size_t got = std::fread(b, 1, sizeof b, f);
        if (got >= 8 && std::memcmp(b, "RIFF", 4) == 0) {
            const std::uint32_t size = std::uint32_t(b[4]) | std::uint32_t(b[5]) << 8 |
                                       std::uint32_t(b[6]) << 16 | std::uint32_t(b[7]) << 24;
            // A writer that could not seek back leaves 0 or 0xFFFFFFFF.
            if (size == 0 || size == 0xFFFFFFFFu) return -1;
            end = at + 8 + std::int64_t(size);
            at = end + (size & 1);
            continue;
        }
        const int idLength = got > 0 ? VintLength(b[0]) : 0;
        if (idLength != 4 || got < 5) break;
        const std::uint32_t id = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                 std::uint32_t(b[2]) << 8 | b[3];
        if (id != kEbmlHeader && id != kSegment) break;  // trailing bytes of another kind
        const int sizeLength = VintLength(b[4]);
        if (sizeLength == 0 || got < std::size_t(4 + sizeLength)) break;
        std::uint64_t size = b[4] & (0xFFu >> sizeLength);
        bool open = size == (0xFFu >> sizeLength);
        for (int i = 1; i < sizeLength; ++i) {
            size = size << 8 | b[4 + i];
            open = open && b[4 + i] == 0xFF;
        }
        if (open) {  // a size left open: the end is wherever the file ends
            end = -1;
            break;
        }
        if (size > std::uint64_t(INT64_MAX - at - 12)) break;
        at += 4 + sizeLength + std::int64_t(size);
        end = at;
    }
    std::fclose(f);
    return end;
}

bool ReadPacket(Demuxer& d, AVPacket* pkt) {
    for (;;) {
        const int err = av_read_frame(d.format, pkt);
        if (err == AVERROR_EOF || (err < 0 && d.format->pb && avio_feof(d.format->pb))) {
            CheckEnd(d);
            return false;
        }
        if (err < 0) {
            NoteDamage(d, "cannot read '" + d.path + "' past this point: " + AvErrorText(err));
            return false;
        }
        if (pkt->stream_index == d.stream) {
            ++d.packets;
            d.lastPacketEnd = pkt->pos >= 0 ? pkt->pos + pkt->size : -1;
            return true;
        }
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
        if (pkt->flags & AV_PKT_FLAG_CORRUPT) {
            NoteDamage(d, "'" + d.path + "' is truncated or corrupt at packet " +
                              std::to_string(d.packets - 1));
            av_packet_unref(pkt.get());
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
