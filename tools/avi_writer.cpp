// SPDX-License-Identifier: MIT
#include "avi_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio_carry.h"
#include "platform/bitmap.h"
#include "media_reader.h"

namespace tavrin {

namespace {

// Muxes ready-coded video frames, with optional audio streams, into an AVI or Matroska file
// through libavformat. The calls must run in order: OpenAvi describes the streams and writes the
// header, WriteAviFrame adds packets, and FinishAvi writes the trailer and commits the file under
// its final name. All of them share one AviWriter, whose frame count gives each packet its time
// and whose lock keeps the audio and video threads from entering the muxer together. Its fd tells
// who owns the output: 0 or more means the I/O callbacks here write it, -1 means ffmpeg's file
// protocol does.
void FreeOwnOutput(AVIOContext** pb) {
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

}  // namespace

// Reached without FinishAvi, this drops what is still buffered and commits nothing. The body runs
// before the members are destroyed, so the descriptor is closed before `file` cleans up its
// output.
AviWriter::~AviWriter() {
    if (format) {
        // FreeOwnOutput leaves pb null, so the next line closes only a context that avio_open
        // made.
        if (format->pb && fd >= 0) FreeOwnOutput(&format->pb);
        if (format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }
    if (fd >= 0) close(fd);
}

namespace {

// Called by libavformat with bytes to store at w.position. Short writes are continued and
// interrupted ones retried; position moves on only once the whole block is written.
int WriteOwnOutput(void* opaque, std::uint8_t* buf, int size) {
    AviWriter& w = *static_cast<AviWriter*>(opaque);
    std::size_t done = 0;
    while (done < std::size_t(size)) {
        // pwrite leaves the descriptor's own offset alone, so position is the one record of where
        // output goes.
        const ssize_t n = pwrite(w.fd, buf + done, std::size_t(size) - done,
                                 off_t(w.position + std::int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        // Writing nothing without an error would otherwise loop forever.
        if (n == 0) return AVERROR(EIO);
        done += std::size_t(n);
    }
    w.position += size;
    return size;
}

std::int64_t SeekOwnOutput(void* opaque, std::int64_t offset, int whence) {
    AviWriter& w = *static_cast<AviWriter*>(opaque);
    return SeekPosition(w.fd, w.position, offset, whence);
}

// Opens the output as ffmpeg's file protocol would; a regular file gets an I/O context of
// our own, which writes what is handed to it directly (a frame in one write).
int OpenAviOutput(AviWriter& w) {
    const std::string& path = w.file->WritePath();
    // A device or FIFO is left to the file protocol without being opened here first (a
    // FIFO's open would wait for its reader, and closing it again would end its input).
    struct stat st;
    const bool other = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    const int fd = other ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Checked again on the open descriptor, since the path may have changed after stat. A failed
    // open also lands here, and avio_open then supplies the error code.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        return avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    }
    // Stored before the allocations, so that the destructor closes it if one of them fails.
    w.fd = fd;
    constexpr int kBufferSize = 256 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (!buffer) return AVERROR(ENOMEM);
    // The context keeps the address of `w`, so the writer must stay where it is until the context
    // is freed.
    w.format->pb = avio_alloc_context(buffer, kBufferSize, 1, &w, nullptr, WriteOwnOutput,
                                      SeekOwnOutput);
    if (!w.format->pb) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    w.format->pb->direct = 1;
    return 0;
}

// The dot must come after the last slash: "/tmp/v1.0/clip" has no extension, while "a.b/clip.MKV"
// gives "mkv". Only ASCII letters are lowered, whatever the locale.
std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

}  // namespace

std::string CodedContainerFor(const std::string& path) {
    // A name without an extension (a device such as /dev/null) claims no container: AVI.
    const std::string ext = LowerExtension(path);
    if (ext == "avi" || ext.empty()) return "avi";
    if (ext == "mkv") return "matroska";
    UsageFail("the Tavrin codecs' frames are written to an AVI (.avi) or Matroska (.mkv) file; '" +
              path + "' names a ." + ext + " file, which this command does not write");
}

void OpenAvi(AviWriter& w, const std::string& path, const tv::BITMAPINFOHEADER& h,
             AVRational frameRate, const CodedStreamExtras& extras) {
    if (path == "-") UsageFail("an AVI cannot be written to standard output (it needs seeking)");
    // Checked before the OutputFile exists, so a wrong extension fails without touching the disk.
    const std::string container = CodedContainerFor(path);
    w.file = std::make_unique<OutputFile>(path);
    const AVOutputFormat* ofmt = av_guess_format(container.c_str(), nullptr, nullptr);
    int err = avformat_alloc_output_context2(&w.format, ofmt, nullptr, path.c_str());
    if (err < 0 || !w.format) Fail("cannot start '" + path + "': " + AvErrorText(err));
    w.stream = avformat_new_stream(w.format, nullptr);
    if (!w.stream) Fail("out of memory");
    AVCodecParameters* par = w.stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    const bool raw = h.biCompression == tv::kTagI420 || h.biCompression == tv::kTagYuy2 ||
                     h.biCompression == tv::kTagYvu9;
    // Frames without an ffmpeg codec id are identified by their FourCC in codec_tag alone.
    par->codec_id = raw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_NONE;
    par->codec_tag = h.biCompression;
    par->bits_per_coded_sample = h.biBitCount;
    par->width = h.biWidth;
    // A negative height marks a top-down bitmap; the container gets the size only, -480 becoming
    // 480.
    par->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biCompression == tv::kTagI420) par->format = AV_PIX_FMT_YUV420P;
    if (h.biCompression == tv::kTagYuy2) par->format = AV_PIX_FMT_YUYV422;
    if (h.biCompression == tv::kTagYvu9) par->format = AV_PIX_FMT_YUV410P;
    if (extras.palette && h.biBitCount == 8) {
        // The colour table follows the 40-byte header, as in 8-bit Video for Windows
        // files (biClrUsed 256, the entries past the palette's black): programs that
        // draw the stream's frames in its own format take their colours from it.
        par->format = AV_PIX_FMT_PAL8;
        std::vector<tv::RGBQUAD> table(256, tv::RGBQUAD{0, 0, 0, 0});
        std::copy_n(extras.palette->begin(), std::min<std::size_t>(256, extras.palette->size()),
                    table.begin());
        const int size = int(table.size() * sizeof(tv::RGBQUAD));
        // The stream's parameters own this block and free it with the format context, hence
        // av_mallocz rather than new. The zeroed padding is not counted in extradata_size.
        par->extradata =
            static_cast<std::uint8_t*>(av_mallocz(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) Fail("out of memory");
        std::memcpy(par->extradata, table.data(), std::size_t(size));
        par->extradata_size = size;
    }
    if (extras.sampleAspect.num > 0 && extras.sampleAspect.den > 0) {
        par->sample_aspect_ratio = extras.sampleAspect;
        w.stream->sample_aspect_ratio = extras.sampleAspect;
    }
    par->color_space = extras.matrix;
    par->color_range = extras.range;
    par->field_order = extras.fieldOrder;
    // One tick per frame, 30000/1001 giving 1001/30000. The muxer may replace it while writing the
    // header, so packet times are rescaled later.
    w.stream->time_base = av_inv_q(frameRate);
    w.stream->avg_frame_rate = frameRate;
    w.stream->r_frame_rate = frameRate;
    if (extras.audio && extras.audioSource) {
        // Streams have to be added before the header is written.
        AddAudioStreams(*extras.audio, extras.audioSource, w.format, &w.lock, path);
    }
    err = OpenAviOutput(w);
    if (err < 0) Fail("cannot create '" + path + "': " + AvErrorText(err));
    err = avformat_write_header(w.format, nullptr);
    if (err < 0) Fail("cannot write '" + path + "': " + AvErrorText(err));
}

namespace {

// Stamps a frame's packet with the next frame's time and writes it.
void WriteAviPacket(AviWriter& w, AVPacket* pkt, AVRational frameTime) {
    pkt->stream_index = w.stream->index;
    pkt->pts = pkt->dts = av_rescale_q(w.frames, frameTime, w.stream->time_base);
    // Taken as the distance to the next frame's rounded time, so rounding leaves no gaps and never
    // adds up. At 30 fps in milliseconds, frames start at 0, 33, 67 and 100, lasting 33, 34 and
    // 33.
    pkt->duration = av_rescale_q(w.frames + 1, frameTime, w.stream->time_base) - pkt->pts;
    pkt->flags |= AV_PKT_FLAG_KEY;
    // Saved now because av_interleaved_write_frame takes the packet's contents and leaves it
    // blank.
    const std::int64_t size = pkt->size;
    // The time above is read outside the lock, so video frames must come from one thread at a
    // time.
    std::lock_guard<std::mutex> hold(w.lock);
    const int err = av_interleaved_write_frame(w.format, pkt);
    if (err < 0) Fail("cannot write '" + w.file->finalPath + "': " + AvErrorText(err));
    ++w.frames;
    w.bytes += size;
}

// Runs when the last reference to the buffer goes, which can be after WriteAviFrame returns, as
// the muxer may hold packets back to interleave them.
void FreeFrameBytes(void* opaque, std::uint8_t*) {
    delete static_cast<std::vector<std::uint8_t>*>(opaque);
}
}  // namespace

void WriteAviFrame(AviWriter& w, std::vector<std::uint8_t>&& frame, int repeat) {
    // An empty vector may have no data pointer to wrap, so the copying form handles it; with a
    // repeat of 0 or less nothing is written.
    if (frame.empty() || repeat <= 0) {
        WriteAviFrame(w, static_cast<const std::vector<std::uint8_t>&>(frame), repeat);
        return;
    }
    // The packets hold the frame's own bytes: no copy per frame on the writing thread.
    const std::size_t size = frame.size();
    auto* bytes = new std::vector<std::uint8_t>(std::move(frame));
    // Read-only because all repeats share these bytes. If this fails the callback does not run, so
    // the vector is deleted by hand.
    AVBufferRef* buffer = av_buffer_create(bytes->data(), size, FreeFrameBytes, bytes,
                                           AV_BUFFER_FLAG_READONLY);
    if (!buffer) {
        delete bytes;
        Fail("out of memory");
    }
    // Taken from the frame rate, not the stream's time base, which the muxer may have changed.
    const AVRational frameTime = av_inv_q(w.stream->avg_frame_rate);
    for (int i = 0; i < repeat; ++i) {
        PacketPtr pkt(av_packet_alloc());
        if (pkt) pkt->buf = av_buffer_ref(buffer);
        if (!pkt || !pkt->buf) {
            av_buffer_unref(&buffer);
            Fail("out of memory");
        }
        pkt->data = pkt->buf->data;
        pkt->size = int(size);
        WriteAviPacket(w, pkt.get(), frameTime);
    }
    // Gives up only this function's reference; queued packets keep theirs.
    av_buffer_unref(&buffer);
}

// Each repeat gets a packet with its own copy, leaving the caller's vector untouched. A repeat of
// 3 advances the frame count by 3.
void WriteAviFrame(AviWriter& w, const std::vector<std::uint8_t>& frame, int repeat) {
    const AVRational frameTime = av_inv_q(w.stream->avg_frame_rate);
    for (int i = 0; i < repeat; ++i) {
        PacketPtr pkt(av_packet_alloc());
        if (!pkt || av_new_packet(pkt.get(), int(frame.size())) < 0) Fail("out of memory");
        std::copy(frame.begin(), frame.end(), pkt->data);
        WriteAviPacket(w, pkt.get(), frameTime);
    }
}

void FinishAvi(AviWriter& w) {
    std::lock_guard<std::mutex> hold(w.lock);
    int err = av_write_trailer(w.format);
    if (err < 0) Fail("cannot finish '" + w.file->finalPath + "': " + AvErrorText(err));
    if (w.fd >= 0) {
        avio_flush(w.format->pb);
        // Read after the flush, which can fail itself, and before the context is freed.
        err = w.format->pb->error;
        FreeOwnOutput(&w.format->pb);
        // Closing can report a late write error; an earlier one takes precedence.
        if (close(w.fd) != 0 && err >= 0) err = AVERROR(errno);
        w.fd = -1;
    } else {
        err = avio_closep(&w.format->pb);
    }
    if (err < 0) Fail("cannot write '" + w.file->finalPath + "': " + AvErrorText(err));
    // Reached only when trailer, flush and close all succeeded, so a failed write never replaces
    // an existing file.
    w.file->Commit();
}

}  // namespace tavrin
