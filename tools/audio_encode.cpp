// SPDX-License-Identifier: MIT
#include "audio_encode.h"

#include <algorithm>

#include "cli_common.h"
#include "media_reader.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace tavrin {

namespace {
// In the order they are tried: PCM keeps every sample where the container takes it.
constexpr AVCodecID kReencoded[] = {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_AAC, AV_CODEC_ID_OPUS,
                                    AV_CODEC_ID_VORBIS};
}  // namespace

// Picks the first codec in the list that the container accepts and an encoder exists for. WebM
// takes neither PCM nor AAC, so Opus is next in line there. AV_CODEC_ID_NONE means nothing fits,
// and AddAudioTracks then stops with an error.
AVCodecID ReencodedAudioCodec(const AVOutputFormat* container) {
    for (AVCodecID id : kReencoded) {
        if (avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL) != 1) continue;
        // PCM needs no encoder, because DrainPcm writes those samples itself.
        if (id == AV_CODEC_ID_PCM_S16LE || avcodec_find_encoder(id)) return id;
    }
    // A container that lists no codecs (MPEG-TS) takes its own default.
    const AVCodecID own = container->audio_codec;
    if (own != AV_CODEC_ID_NONE && avcodec_find_encoder(own)) return own;
    return AV_CODEC_ID_NONE;
}

const char* ReencodedAudioName(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_PCM_S16LE:
            return "16-bit PCM";
        case AV_CODEC_ID_AAC:
            return "AAC";
        case AV_CODEC_ID_OPUS:
            return "Opus";
        case AV_CODEC_ID_VORBIS:
            return "Vorbis";
        default:
            // Reached for a codec that came from the container's own default, such as "mp2".
            return avcodec_get_name(codec);
    }
}

// Each member is tested because opening may have stopped partway. Tracks share the encoder through
// a shared_ptr, so copying a track does not free these twice.
AudioEncoder::~AudioEncoder() {
    if (codec) avcodec_free_context(&codec);
    if (resampler) swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
}

namespace {

// The encoder's rate nearest the source's (the source's when it takes any).
int NearestRate(const AVCodec* codec, int rate) {
    // A null list means that the encoder names no limits.
    if (!codec->supported_samplerates) return rate;
    int best = codec->supported_samplerates[0];
    // The list ends with a zero. For 44100 against 48000 and 24000, the distances are 3900 and
    // 20100, so 48000 wins; on a tie the rate listed first stays.
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        const long d = long(*r) - rate, bd = long(best) - rate;
        if ((d < 0 ? -d : d) < (bd < 0 ? -bd : bd)) best = *r;
    }
    return best;
}

// Hands over every packet the encoder has ready, with times in samples at its rate. The packet is
// only lent to `write` and is cleared after the call.
void Drain(AudioEncoder& e, const std::function<void(AVPacket*)>& write) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) Fail("out of memory");
    for (;;) {
        const int got = avcodec_receive_packet(e.codec, pkt.get());
        // Neither is a failure: the encoder wants more input, or has given its last packet after
        // the flush.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) Fail("cannot encode the audio: " + AvErrorText(got));
        write(pkt.get());
        av_packet_unref(pkt.get());
    }
}

// Sends the samples waiting in the queue in frames of the encoder's size (all of them,
// the last one shorter, when ending).
void SendQueued(AudioEncoder& e, bool ending, const std::function<void(AVPacket*)>& write) {
    // A frame size of 0 means the encoder takes any length, and 1024 is used then.
    const int size = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
    // With 2500 samples queued and a size of 1024, two frames go out and 452 samples wait for the
    // next call; when ending, they go as a short third frame.
    while (av_audio_fifo_size(e.fifo) >= size || (ending && av_audio_fifo_size(e.fifo) > 0)) {
        FramePtr frame(av_frame_alloc());
        if (!frame) Fail("out of memory");
        frame->nb_samples = std::min(size, av_audio_fifo_size(e.fifo));
        frame->format = e.codec->sample_fmt;
        frame->sample_rate = e.codec->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &e.codec->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0) {
            Fail("out of memory");
        }
        av_audio_fifo_read(e.fifo, reinterpret_cast<void**>(frame->extended_data), frame->nb_samples);
        // Times come from counting the samples sent, so they run on without gaps or overlaps.
        frame->pts = e.next;
        e.next += frame->nb_samples;
        const int err = avcodec_send_frame(e.codec, frame.get());
        if (err < 0) Fail("cannot encode the audio: " + AvErrorText(err));
        // Draining after each frame keeps the encoder ready to accept the next one.
        Drain(e, write);
    }
}

}  // namespace

void OpenAudioEncoder(AudioEncoder& e, AVCodecID id, const AVCodecContext* decoder,
                      const AVOutputFormat* container, AVStream* out) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) Fail(std::string("no ") + ReencodedAudioName(id) + " encoder is available");
    e.codec = avcodec_alloc_context3(codec);
    if (!e.codec) Fail("out of memory");
    e.codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    e.codec->sample_rate = NearestRate(codec, decoder->sample_rate);
    // An unknown channel count is taken as stereo.
    const int channels = decoder->ch_layout.nb_channels > 0 ? decoder->ch_layout.nb_channels : 2;
    // Only a native layout names its speakers; any other order is replaced by the default layout
    // for that channel count.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
        if (av_channel_layout_copy(&e.codec->ch_layout, &decoder->ch_layout) < 0)
            Fail("out of memory");
    } else {
        av_channel_layout_default(&e.codec->ch_layout, channels);
    }
    // 64 kbit/s per channel, with mono counted as two: 128000 for mono and stereo, 384000 for six
    // channels.
    e.codec->bit_rate = 64000 * std::int64_t(channels < 2 ? 2 : channels);
    // One tick per sample, which lets SendQueued use its sample count as the time.
    e.codec->time_base = AVRational{1, e.codec->sample_rate};
    // Such containers store the codec's header once, in the file's own header. The flag has to be
    // set before the encoder is opened.
    if (container->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(e.codec, codec, nullptr);
    if (err < 0) {
        Fail(std::string("cannot start the ") + codec->name + " audio encoder: " + AvErrorText(err));
    }
    // The converter's input layout must follow the same rule as the relabelling in EncodeAudio,
    // since swr_convert_frame refuses a frame whose layout differs from the configured one.
    AVChannelLayout in{};
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
        av_channel_layout_copy(&in, &decoder->ch_layout);
    } else {
        av_channel_layout_default(&in, channels);
    }
    err = swr_alloc_set_opts2(&e.resampler, &e.codec->ch_layout, e.codec->sample_fmt,
                              e.codec->sample_rate, &in, decoder->sample_fmt,
                              decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (err < 0 || swr_init(e.resampler) < 0) Fail("cannot convert the audio for its encoder");
    // 4096 is only the starting capacity; the queue grows when more is written.
    e.fifo = av_audio_fifo_alloc(e.codec->sample_fmt, e.codec->ch_layout.nb_channels, 4096);
    if (!e.fifo) Fail("out of memory");
    // Done after opening, because the codec's header data exists only from then on.
    if (avcodec_parameters_from_context(out->codecpar, e.codec) < 0) Fail("out of memory");
    out->time_base = e.codec->time_base;
}

// Samples pass through the converter into the queue, and from there in encoder-sized frames to the
// encoder and on to `write`. A null frame ends the stream, after which no more audio can be sent.
void EncodeAudio(AudioEncoder& e, const AVFrame* frame, std::int64_t startSample,
                 const std::function<void(AVPacket*)>& write) {
    // Only the first call's start counts; later times follow from the number of samples sent.
    if (e.next < 0) e.next = startSample;
    FramePtr relabelled;
    if (frame && frame->ch_layout.order != AV_CHANNEL_ORDER_NATIVE) {
        // Channels without a layout take the usual one of their count, as the converter does.
        relabelled.reset(av_frame_alloc());
        if (!relabelled || av_frame_ref(relabelled.get(), frame) < 0) Fail("out of memory");
        // The new frame shares the samples but has its own layout, so the caller's frame is left
        // as it was.
        av_channel_layout_uninit(&relabelled->ch_layout);
        av_channel_layout_default(&relabelled->ch_layout, frame->ch_layout.nb_channels);
        frame = relabelled.get();
    }
    FramePtr converted(av_frame_alloc());
    if (!converted) Fail("out of memory");
    // Format, rate and layout are set but no buffer: swr_convert_frame allocates one of the size
    // it needs.
    converted->format = e.codec->sample_fmt;
    converted->sample_rate = e.codec->sample_rate;
    if (av_channel_layout_copy(&converted->ch_layout, &e.codec->ch_layout) < 0)
        Fail("out of memory");
    // A null frame drains what the converter holds.
    const int err = swr_convert_frame(e.resampler, converted.get(), frame);
    if (err < 0) Fail("cannot convert the audio for its encoder: " + AvErrorText(err));
    // The converter may hold back samples while changing the rate, so an empty result is normal.
    if (converted->nb_samples > 0 &&
        av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(converted->extended_data),
                            converted->nb_samples) < converted->nb_samples) {
        Fail("out of memory");
    }
    SendQueued(e, frame == nullptr, write);
    if (!frame) {
        // Flushes the encoder. This must follow the emptying of the queue, as the encoder accepts
        // no frames afterwards.
        avcodec_send_frame(e.codec, nullptr);
        Drain(e, write);
    }
}

}  // namespace tavrin
