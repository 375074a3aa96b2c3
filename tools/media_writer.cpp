// SPDX-License-Identifier: MIT
#include "media_writer.h"

#include <cstring>

#include "audio_carry.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tavrin {

// Encodes video frames and muxes them into a file or stream, and turns BGR pictures and bottom-up
// bitmaps into frames for the encoder. OpenMediaWriter settles container, encoder and pixel format
// and writes the header. WriteMediaFrame then stamps and encodes one frame at a time, and
// FinishMediaWriter flushes the encoder, writes the trailer and commits the file, so the calls
// must come in that order. Packets reach the muxer through Drain, under the writer's lock because
// audio may be written to the same muxer from another thread.
MediaWriter::~MediaWriter() {
    if (encoder) avcodec_free_context(&encoder);
    if (format) {
        // FinishMediaWriter's avio_closep leaves pb null, so this closes only an output that was
        // never finished.
        if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
        avformat_free_context(format);
    }
}

namespace {

// Only the letters of `s` are folded to lower case, so `tail` must be lower case already:
// "CLIP.Y4M" ends with ".y4m".
bool EndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// The 8-bit pixel formats a Y4M stream holds.
bool Y4mHolds(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUV420P || f == AV_PIX_FMT_YUV422P || f == AV_PIX_FMT_YUV444P ||
           f == AV_PIX_FMT_YUV411P || f == AV_PIX_FMT_GRAY8;
}

bool SupportsFormat(const AVCodec* codec, AVPixelFormat format) {
    // A codec without a list says nothing about its formats, which counts as no here.
    if (!codec->pix_fmts) return false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

// Moves every packet the encoder has ready to the muxer. One frame may give no packet or several,
// so it loops until the encoder wants more input (EAGAIN) or, after a flush, is empty (EOF).
void Drain(MediaWriter& w) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) Fail("out of memory");
    for (;;) {
        const int got = avcodec_receive_packet(w.encoder, pkt.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) Fail("cannot encode for '" + w.file->finalPath + "': " + AvErrorText(got));
        // The encoder counts in frames, while the muxer may have chosen its own unit when the
        // header was written: at 25 fps, frame 50 becomes 2000 in a stream counting milliseconds.
        av_packet_rescale_ts(pkt.get(), w.encoder->time_base, w.stream->time_base);
        pkt->stream_index = w.stream->index;
        // Held for one packet at a time, not while encoding, so audio can get in between.
        std::lock_guard<std::mutex> hold(w.lock);
        const int err = av_interleaved_write_frame(w.format, pkt.get());
        if (err < 0) FailWrite(w.file->finalPath, AvErrorText(err));
    }
}

}  // namespace

void OpenMediaWriter(MediaWriter& w, const std::string& path, int width, int height,
                     AVRational frameRate, const std::string& encoderName,
                     const std::string& pixelFormat, int threads, const MediaExtras& extras) {
    const bool y4m = path == "-" || EndsWith(path, ".y4m");
    const AVOutputFormat* ofmt = y4m ? av_guess_format("yuv4mpegpipe", nullptr, nullptr)
                                     : av_guess_format(nullptr, path.c_str(), nullptr);
    if (!ofmt) UsageFail("cannot tell an output format from the name '" + path + "'");
    if (std::strcmp(ofmt->name, "image2") == 0) {
        UsageFail("a picture output needs a frame-number pattern, e.g. frame_%05d.png");
    }
    w.file = std::make_unique<OutputFile>(path);
    int err = avformat_alloc_output_context2(&w.format, ofmt, nullptr, path.c_str());
    if (err < 0 || !w.format) Fail("cannot start '" + path + "': " + AvErrorText(err));

    const AVCodec* codec = nullptr;
    if (!encoderName.empty()) {
        codec = avcodec_find_encoder_by_name(encoderName.c_str());
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
            UsageFail("ffmpeg's libraries have no video encoder named '" + encoderName + "'");
        }
    } else if (y4m) {
        // This encoder passes the frames through as they are; the Y4M muxer writes their planes
        // itself.
        codec = avcodec_find_encoder(AV_CODEC_ID_WRAPPED_AVFRAME);
    } else if (avformat_query_codec(ofmt, AV_CODEC_ID_FFV1, FF_COMPLIANCE_NORMAL) == 1) {
        // Only a definite 1 counts: the query is negative when the container cannot tell, and the
        // container's default codec is used then.
        codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    } else {
        codec = avcodec_find_encoder(ofmt->video_codec);
    }
    if (!codec) Fail("no video encoder available for '" + path + "'");

    AVPixelFormat pix = AV_PIX_FMT_NONE;
    if (!pixelFormat.empty()) {
        pix = av_get_pix_fmt(pixelFormat.c_str());
        if (pix == AV_PIX_FMT_NONE) UsageFail("unknown pixel format '" + pixelFormat + "'");
    } else if (y4m) {
        // AV_PIX_FMT_NONE, meaning RGB pictures, is not a format Y4M holds, so those become 4:2:0
        // too.
        pix = Y4mHolds(extras.pictureFormat) ? extras.pictureFormat : AV_PIX_FMT_YUV420P;
    } else if (encoderName.empty() && codec->id != AV_CODEC_ID_FFV1 &&
               SupportsFormat(codec, AV_PIX_FMT_YUV420P)) {
        // A container without a lossless codec gets its usual lossy one, in the 4:2:0 that
        // every player shows (H.264 in 4:4:4 is a profile many do not play).
        pix = AV_PIX_FMT_YUV420P;
    } else {
        const AVPixelFormat from =
            extras.pictureFormat != AV_PIX_FMT_NONE ? extras.pictureFormat : AV_PIX_FMT_BGR24;
        pix = codec->pix_fmts ? avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, from, 0, nullptr)
                              : from;
    }
    // Callers convert their pictures to this format before WriteMediaFrame.
    w.pixelFormat = pix;

    w.stream = avformat_new_stream(w.format, nullptr);
    w.encoder = avcodec_alloc_context3(codec);
    if (!w.stream || !w.encoder) Fail("out of memory");
    w.encoder->width = width;
    w.encoder->height = height;
    w.encoder->pix_fmt = pix;
    // One tick is one frame (30000/1001 fps gives 1001/30000 s), which lets WriteMediaFrame use a
    // plain frame count as the timestamp.
    w.encoder->time_base = av_inv_q(frameRate);
    w.encoder->framerate = frameRate;
    w.encoder->sample_aspect_ratio = extras.sampleAspect.num > 0 && extras.sampleAspect.den > 0
                                         ? extras.sampleAspect
                                         : AVRational{1, 1};
    w.encoder->thread_count = threads;
    w.encoder->field_order = extras.fieldOrder;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pix);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
        w.encoder->color_range = AVCOL_RANGE_MPEG;
        w.encoder->colorspace = AVCOL_SPC_SMPTE170M;
        w.encoder->chroma_sample_location = extras.chromaLocation;
    }
    // Such containers keep the codec's setup data in their header, so the flag must be set before
    // avcodec_open2 produces that data.
    if (ofmt->flags & AVFMT_GLOBALHEADER) w.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (codec->id == AV_CODEC_ID_FFV1) av_dict_set(&opts, "level", "3", 0);
    err = avcodec_open2(w.encoder, codec, &opts);
    av_dict_free(&opts);
    if (err < 0) {
        Fail("cannot start the " + std::string(codec->name) + " encoder for '" + path +
             "': " + AvErrorText(err));
    }
    // Copied after the encoder is open, since opening it fills in the setup data the muxer needs.
    err = avcodec_parameters_from_context(w.stream->codecpar, w.encoder);
    if (err < 0) Fail("cannot start '" + path + "': " + AvErrorText(err));
    // Only a request: avformat_write_header may replace it, hence the rescaling in Drain.
    w.stream->time_base = w.encoder->time_base;
    w.stream->avg_frame_rate = frameRate;
    w.stream->sample_aspect_ratio = w.encoder->sample_aspect_ratio;
    // Streams have to exist before the header is written, so audio is added here.
    if (extras.audio && extras.audioSource) {
        AddAudioStreams(*extras.audio, extras.audioSource, w.format, &w.lock, path);
    }

    if (!(ofmt->flags & AVFMT_NOFILE)) {
        const std::string url = w.file->IsStdout() ? "pipe:1" : w.file->WritePath();
        err = avio_open(&w.format->pb, url.c_str(), AVIO_FLAG_WRITE);
        if (err < 0) Fail("cannot create '" + path + "': " + AvErrorText(err));
    }
    err = avformat_write_header(w.format, nullptr);
    if (err < 0) FailWrite(path, AvErrorText(err));
}

// Overwrites the frame's pts with the running count. Draining after each send keeps the encoder
// from refusing the next frame with EAGAIN.
void WriteMediaFrame(MediaWriter& w, AVFrame* frame) {
    frame->pts = w.frames++;
    const int err = avcodec_send_frame(w.encoder, frame);
    if (err < 0) Fail("cannot encode for '" + w.file->finalPath + "': " + AvErrorText(err));
    Drain(w);
}

void FinishMediaWriter(MediaWriter& w) {
    // A null frame starts the flush, and Drain then runs until the encoder reports its end.
    avcodec_send_frame(w.encoder, nullptr);
    Drain(w);
    std::lock_guard<std::mutex> hold(w.lock);
    int err = av_write_trailer(w.format);
    if (err < 0) FailWrite(w.file->finalPath, AvErrorText(err));
    if (w.format->pb && !(w.format->oformat->flags & AVFMT_NOFILE)) {
        // Buffered bytes may reach the disk only now, so the result of closing is checked before
        // the file is committed.
        err = avio_closep(&w.format->pb);
        if (err < 0) FailWrite(w.file->finalPath, AvErrorText(err));
    }
    w.file->Commit();
}

FrameConverter::~FrameConverter() {
    if (sws) sws_freeContext(sws);
}

FramePtr NewVideoFrame(int width, int height, AVPixelFormat format) {
    FramePtr frame(av_frame_alloc());
    if (!frame) Fail("out of memory");
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // The size and format must be set first, as the buffers are laid out from them; 0 lets the
    // library choose the alignment.
    if (av_frame_get_buffer(frame.get(), 0) < 0) Fail("out of memory");
    return frame;
}

namespace {

FramePtr Convert(FrameConverter& c, const std::uint8_t* firstRow, int stride, int width, int height,
                 AVPixelFormat from, AVPixelFormat format) {
    FramePtr frame = NewVideoFrame(width, height, format);
    // Reuses the context while sizes and formats stay the same and replaces it when they change,
    // so a converter must not be used by two threads at once.
    c.sws = sws_getCachedContext(c.sws, width, height, from, width, height, format,
                                 SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!c.sws) Fail("cannot convert pictures to " + std::string(av_get_pix_fmt_name(format)));
    const std::uint8_t* src[4] = {firstRow, nullptr, nullptr, nullptr};
    const int srcStride[4] = {stride, 0, 0, 0};
    sws_scale(c.sws, src, srcStride, 0, height, frame->data, frame->linesize);
    return frame;
}

}  // namespace

FramePtr ConvertFromBgr(FrameConverter& c, const Bgr24Picture& pic, AVPixelFormat format) {
    return Convert(c, pic.bytes.data(), pic.width * 3, pic.width, pic.height, AV_PIX_FMT_BGR24,
                   format);
}

FramePtr ConvertFromDib(FrameConverter& c, const std::uint8_t* dib, int width, int height,
                        int bitCount, AVPixelFormat format) {
    const int stride = int(DibStride(width, bitCount));
    // Starts at the last row in memory, the top of the picture, and steps back by a negative
    // stride, which flips the bitmap without a copy. At 5 pixels of 24 bits the stride is 16, so
    // with 3 rows the offsets read are 32, 16 and 0. The height must be positive.
    const std::uint8_t* top = dib + std::size_t(height - 1) * std::size_t(stride);
    return Convert(c, top, -stride, width, height,
                   bitCount == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24, format);
}

}  // namespace tavrin
