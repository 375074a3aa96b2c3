// SPDX-License-Identifier: MIT
#include "media_reader.h"

#include "cli_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

std::int64_t SeekPosition(int fd, std::int64_t& position, std::int64_t offset, int whence) {
    struct stat st;
    if (fstat(fd, &st) != 0) return AVERROR(errno);
    if (whence & AVSEEK_SIZE) return std::int64_t(st.st_size);
    whence &= ~AVSEEK_FORCE;
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? position
                              : whence == SEEK_END ? std::int64_t(st.st_size)
                                                   : -1;
    if (base < 0 || base + offset < 0) return AVERROR(EINVAL);
    position = base + offset;
    return position;
}

// The open file of a FileInput, kept while any packet still has bytes to read from it.
struct InputFile {
    int fd = -1;
    std::string path;
    InputFile() = default;
    ~InputFile() {
        if (fd >= 0) close(fd);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
};

namespace {

// A stretch of a packet left unread: `length` bytes at `offset` in the file, for `dest`.
struct UnreadBytes {
    std::uint8_t* dest;
    std::int64_t offset;
    std::size_t length;
};

// What a packet (or the picture over its buffer) still has to read, carried as its
// opaque_ref; the tag tells it from anything else there.
constexpr std::uint32_t kUnreadTag = 0x54565552;  // "RUVT"
struct UnreadPacket {
    std::uint32_t tag = kUnreadTag;
    std::shared_ptr<InputFile> file;
    std::vector<UnreadBytes> parts;
};

void FreeUnread(void*, std::uint8_t* data) { delete reinterpret_cast<UnreadPacket*>(data); }

// Reads `length` bytes at `offset` whole; the bytes read.
std::size_t ReadAt(int fd, std::uint8_t* dest, std::size_t length, std::int64_t offset, int* err) {
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = pread(fd, dest + got, length - got, off_t(offset + std::int64_t(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *err = errno;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

void ReadParts(const InputFile& file, const std::vector<UnreadBytes>& parts) {
    for (const UnreadBytes& p : parts) {
        int err = 0;
        if (ReadAt(file.fd, p.dest, p.length, p.offset, &err) != p.length) {
            Fail("cannot read '" + file.path + "': " +
                 (err ? std::string(std::strerror(err)) : "it was cut short while being read"));
        }
    }
}

}  // namespace

struct FileInput {
    std::shared_ptr<InputFile> file;
    AVIOContext* pb = nullptr;
    std::int64_t pos = 0;
    bool mayLeave = false;   // its demuxer passes video packets on as they were read
    bool leaveBulk = false;  // during a ReadPacket that asked for it
    std::size_t eager = 0;   // the bytes of a packet read at once (Demuxer::eagerBytes)
    std::vector<UnreadBytes> unread;  // left by the reads of the packet being read

    FileInput() = default;
    ~FileInput() {
        if (pb) {
            av_freep(&pb->buffer);
            avio_context_free(&pb);
        }
    }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;
};

namespace {

// The read callback of a FileInput: what ffmpeg's file protocol reads, but for a large
// read into a packet while leaveBulk is set, of which only the first `eager` bytes are
// read and the rest, as far as the file holds it, is noted as unread.
int ReadInput(void* opaque, std::uint8_t* buf, int size) {
    FileInput& in = *static_cast<FileInput*>(opaque);
    const std::size_t want = std::size_t(size < 0 ? 0 : size);
    const bool intoBuffer = buf >= in.pb->buffer && buf < in.pb->buffer + in.pb->buffer_size;
    const std::size_t eager = in.leaveBulk && !intoBuffer && want > 2 * in.eager ? in.eager : want;
    int err = 0;
    std::size_t got = ReadAt(in.file->fd, buf, eager, in.pos, &err);
    if (got == 0 && err != 0) return AVERROR(err);
    struct stat st;
    if (got == eager && eager < want && fstat(in.file->fd, &st) == 0) {
        const std::int64_t at = in.pos + std::int64_t(eager);
        const std::size_t rest =
            at < st.st_size ? std::min(want - eager, std::size_t(st.st_size - at)) : 0;
        if (rest > 0) in.unread.push_back(UnreadBytes{buf + eager, at, rest});
        got += rest;
    }
    in.pos += std::int64_t(got);
    return got == 0 ? AVERROR_EOF : int(got);
}

std::int64_t SeekInput(void* opaque, std::int64_t offset, int whence) {
    FileInput& in = *static_cast<FileInput*>(opaque);
    return SeekPosition(in.file->fd, in.pos, offset, whence);
}

// A FileInput for a regular file that starts as a Y4M stream or an AVI file does; null
// for anything else (ffmpeg's own protocols read it, and say why they cannot).
std::shared_ptr<FileInput> OpenFileInput(const std::string& path) {
    // Nothing but a regular file is opened here: opening a FIFO would wait for its writer
    // (and closing it again could lose what the writer put in).
    struct stat st;
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    auto file = std::make_shared<InputFile>();
    file->path = path;
    file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::uint8_t head[12];
    int err = 0;
    if (file->fd < 0 || fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ReadAt(file->fd, head, sizeof head, 0, &err) != sizeof head) {
        return nullptr;
    }
    const bool y4m = std::memcmp(head, "YUV4MPEG2", 9) == 0;
    const bool avi = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
    if (!y4m && !avi) return nullptr;
    auto in = std::make_shared<FileInput>();
    in->file = std::move(file);
    constexpr int kBufferSize = 32768;  // what the file protocol reads through
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) Fail("out of memory");
    in->pb = avio_alloc_context(buffer, kBufferSize, 0, in.get(), ReadInput, nullptr, SeekInput);
    if (!in->pb) {
        av_free(buffer);
        Fail("out of memory");
    }
    return in;
}

// Whether the demuxer hands on its video packets as it read them, with nothing of
// ffmpeg's reading their bytes on the way: Y4M, and AVI files whose streams are all of
// codecs that have no parser (the Tavrin codecs' and raw video, PCM audio).
bool PassesPacketsOn(const AVFormatContext* f) {
    if (std::strcmp(f->iformat->name, "yuv4mpegpipe") == 0) return true;
    if (std::strcmp(f->iformat->name, "avi") != 0) return false;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* par = f->streams[i]->codecpar;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        const bool pcm = desc && desc->type == AVMEDIA_TYPE_AUDIO &&
                         std::strncmp(desc->name, "pcm_", 4) == 0;
        if (par->codec_id != AV_CODEC_ID_NONE && par->codec_id != AV_CODEC_ID_RAWVIDEO && !pcm)
            return false;
    }
    return true;
}

// Hands the bytes the reads of the packet just read left unread to the packet, or reads
// them now. Unread bytes outside the packet would be ones ffmpeg has already looked at:
// the demuxers that may leave any never do that.
void SettleUnread(FileInput& in, AVPacket* pkt, bool leave) {
    if (in.unread.empty()) return;
    std::vector<UnreadBytes> parts;
    parts.swap(in.unread);
    for (const UnreadBytes& p : parts) {
        if (!pkt->data || p.dest < pkt->data || p.dest + p.length > pkt->data + pkt->size)
            Fail("internal error: '" + in.file->path + "' was read past a packet");
    }
    if (!leave) {
        ReadParts(*in.file, parts);
        return;
    }
    auto* unread = new UnreadPacket;
    unread->file = in.file;
    unread->parts = std::move(parts);
    AVBufferRef* ref = av_buffer_create(reinterpret_cast<std::uint8_t*>(unread), sizeof *unread,
                                        FreeUnread, nullptr, 0);
    if (!ref) {
        delete unread;
        Fail("out of memory");
    }
    av_buffer_unref(&pkt->opaque_ref);
    pkt->opaque_ref = ref;
}

// Reads what `ref` (an opaque_ref) says is unread, and drops it.
void FillUnread(AVBufferRef** ref) {
    if (!*ref || (*ref)->size != sizeof(UnreadPacket)) return;
    const auto* unread = reinterpret_cast<const UnreadPacket*>((*ref)->data);
    if (unread->tag != kUnreadTag) return;
    ReadParts(*unread->file, unread->parts);
    av_buffer_unref(ref);
}

}  // namespace

void FillPacket(AVPacket* pkt) { FillUnread(&pkt->opaque_ref); }
void FillPicture(AVFrame* frame) { FillUnread(&frame->opaque_ref); }

Demuxer::~Demuxer() {
    if (format) avformat_close_input(&format);
}

void OpenDemuxer(Demuxer& d, const std::string& path, bool needVideo, AVRational inputRate) {
    d.path = path;
    const std::string url = path == "-" ? "pipe:0" : path;
    d.input = OpenFileInput(path);
    if (d.input) {
        d.format = avformat_alloc_context();
        if (!d.format) Fail("out of memory");
        d.format->pb = d.input->pb;
    }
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
    if (d.input) d.input->mayLeave = PassesPacketsOn(d.format);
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

bool ReadPacket(Demuxer& d, AVPacket* pkt, bool leaveBulk) {
    FileInput* in = d.input.get();
    for (;;) {
        if (in) {
            in->leaveBulk = leaveBulk && in->mayLeave;
            in->eager = d.eagerBytes;
        }
        const int err = av_read_frame(d.format, pkt);
        if (in) {
            in->leaveBulk = false;
            // After a failed read the packet is gone: its unread bytes are nobody's.
            if (err < 0) in->unread.clear();
            if (err >= 0) SettleUnread(*in, pkt, leaveBulk && pkt->stream_index == d.stream);
        }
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
        // A duration of 10000 in a 1/1000 time base at 25 fps rescales to 250 frames.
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
    // The limit of 1000 rejects rates that are really clock ticks, such as 90000/1. The result is
    // positive in every case, so callers can divide by it.
    if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 1000) r = AVRational{25, 1};
    return r;
}

VideoDecoder::~VideoDecoder() {
    if (codec) avcodec_free_context(&codec);
    av_buffer_unref(&unread);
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
    // Tells the decoder the unit of the packet timestamps it is sent.
    v.codec->pkt_timebase = d.Stream()->time_base;
    const int err = avcodec_open2(v.codec, dec, nullptr);
    if (err < 0) Fail("cannot decode '" + d.path + "': " + AvErrorText(err));
}

namespace {

// A picture just decoded: whether it is the packet's own buffer (learnt from the first,
// read whole), and the bytes its packet left unread handed on with it.
void TakeUnread(VideoDecoder& v, const Demuxer& d, AVFrame* frame) {
    const bool own = v.sent && frame->buf[0] && frame->buf[0]->data == v.sent;
    if (v.refsPackets < 0 && v.sent) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        v.refsPackets = own && v.codec->codec_id == AV_CODEC_ID_RAWVIDEO && desc &&
                                !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM))
                            ? 1
                            : 0;
    }
    v.sent = nullptr;
    if (!v.unread) return;
    if (!own) Fail("internal error: a picture of '" + d.path + "' was decoded before it was read");
    av_buffer_unref(&frame->opaque_ref);
    frame->opaque_ref = v.unread;
    v.unread = nullptr;
}

}  // namespace

FramePtr ReadPicture(VideoDecoder& v, Demuxer& d) {
    FramePtr frame(av_frame_alloc());
    PacketPtr pkt(av_packet_alloc());
    if (!frame || !pkt) Fail("out of memory");
    while (!v.finished) {
        const int got = avcodec_receive_frame(v.codec, frame.get());
        if (got == 0) {
            TakeUnread(v, d, frame.get());
            return frame;
        }
        if (got == AVERROR_EOF) {
            v.finished = true;
            break;
        }
        if (got != AVERROR(EAGAIN)) ++v.badPackets;  // a picture that could not be rebuilt
        if (v.flushing) {
            v.finished = true;
            break;
        }
        if (!ReadPacket(d, pkt.get(), v.leaveBulk && v.refsPackets == 1)) {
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
        v.sent = pkt->buf ? pkt->buf->data : nullptr;
        av_buffer_unref(&v.unread);
        v.unread = pkt->opaque_ref;
        pkt->opaque_ref = nullptr;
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
    // Building a scaling context is costly, so it is kept until the size or either pixel format
    // changes.
    if (!c.sws || c.srcW != frame->width || c.srcH != frame->height ||
        c.srcFormat != frame->format || c.dstFormat != format) {
        if (c.sws) sws_freeContext(c.sws);
        c.sws =
            sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                           frame->height, format, kSwsFlags, nullptr, nullptr, nullptr);
        if (!c.sws)
            Fail("cannot convert pictures of pixel format " + PixelFormatName(frame->format));
        // Frames that name none of the matrices below get swscale's default, the BT.601
        // coefficients.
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
        // A negative result means swscale has no such settings for this conversion, and the
        // context is used as created.
        if (sws_getColorspaceDetails(c.sws, &invTable, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation) >= 0) {
            // Only a frame marked full range forces the source range; otherwise swscale's own
            // choice stands, which is already full for the yuvj formats. The destination settings
            // are passed back unchanged.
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
    // The slack behind the pixels is part of the test, so a buffer of the right picture size but
    // without it is resized as well.
    if (out.width != frame->width || out.height != frame->height ||
        out.bytes.size() != out.Size() + kSwsSlack) {
        out.Resize(frame->width, frame->height);
    }
    // Rows are packed with no padding: a width of 5 gives a stride of 15 bytes.
    ConvertPicture(c, frame, AV_PIX_FMT_BGR24, out.bytes.data(), out.width * 3);
}

}  // namespace tavrin
