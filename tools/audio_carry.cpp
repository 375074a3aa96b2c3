// SPDX-License-Identifier: MIT
#include "audio_carry.h"

#include "cli_common.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace tavrin {

// Moves a source's audio and subtitles into an output file that another writer fills with video.
// AddAudioStreams makes a track and an output stream for each stream that can be kept;
// CarryAudioPacket then queues packets until StartAudio supplies the time range, and afterwards
// hands them to Carry. A track without a decoder has its packets copied with shifted times, while
// one with a decoder goes through DrainPcm, which writes 16-bit samples itself or feeds the
// track's encoder. FinishAudio flushes what the codecs still hold. Every packet reaches the output
// through WritePacket, under the shared lock.
AudioCarrier::~AudioCarrier() {
    for (auto& t : tracks)
        if (t.decoder) avcodec_free_context(&t.decoder);
}

// Works from the codec id alone, so the subtitle messages use it as well.
std::string AudioCodecName(const AVCodecParameters* par) {
    const char* name = avcodec_get_name(par->codec_id);
    return name ? name : "unknown";
}

namespace {

// Null means the stream is not carried, such as video or a stream left out. The pointer leads into
// the tracks vector, so it holds only while no track is added.
AudioTrack* TrackOf(AudioCarrier& a, int sourceStream) {
    for (auto& t : a.tracks)
        if (t.source == sourceStream) return &t;
    return nullptr;
}

// A container as users call it.
std::string ContainerName(const AVOutputFormat* f) {
    // Compares the muxer's short name; one that is not listed is shown as it stands.
    const std::string name = f->name;
    if (name == "yuv4mpegpipe") return "Y4M";
    if (name == "avi") return "AVI";
    if (name == "matroska") return "Matroska";
    if (name == "mp4") return "MP4";
    if (name == "webm") return "WebM";
    return name;
}

void WritePacket(AudioCarrier& a, AVPacket* pkt) {
    // The video's writer uses the same format context, and libavformat does not allow two threads
    // to write to one context at once.
    std::lock_guard<std::mutex> hold(*a.lock);
    // The muxer takes over the packet's reference and leaves the packet blank, so callers must not
    // read its data or times afterwards.
    const int err = av_interleaved_write_frame(a.output, pkt);
    if (err < 0) Fail("cannot write the audio of '" + a.outputName + "': " + AvErrorText(err));
}

// One sample of any of ffmpeg's sample formats as a 16-bit one.
std::int16_t SampleAsS16(const AVFrame* f, int channel, int index, int channels) {
    const AVSampleFormat fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    // Planar formats keep one buffer per channel, packed ones interleave the channels in the
    // first. In packed stereo, sample 10 of channel 1 is at 10 * 2 + 1 = 21.
    const int at = planar ? index : index * channels + channel;
    const std::uint8_t* base = f->extended_data[planar ? channel : 0];
    // Scales a nominal -1..1 value to 16 bits and clips it: 0.5 gives 16384, while 1.0 would give
    // 32768 and is held at 32767. The fraction is cut off, not rounded.
    auto clip = [](double v) {
        const double s = v * 32768.0;
        return std::int16_t(s >= 32767.0 ? 32767 : s <= -32768.0 ? -32768 : long(s));
    };
    // The planar variant is folded into its packed one, so each case serves both layouts; the
    // position was settled above.
    switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit audio has its silence at 128: 128 becomes 0, 0 becomes -32768 and 255
            // becomes 32512.
            return std::int16_t((int(base[at]) - 128) << 8);
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const std::int16_t*>(base)[at];
        case AV_SAMPLE_FMT_S32:
            // Wider integers keep their top 16 bits.
            return std::int16_t(reinterpret_cast<const std::int32_t*>(base)[at] >> 16);
        case AV_SAMPLE_FMT_S64:
            return std::int16_t(reinterpret_cast<const std::int64_t*>(base)[at] >> 48);
        case AV_SAMPLE_FMT_FLT:
            return clip(reinterpret_cast<const float*>(base)[at]);
        case AV_SAMPLE_FMT_DBL:
            return clip(reinterpret_cast<const double*>(base)[at]);
        default:
            return 0;
    }
}

// A packet of a re-encoded track, its times in {1, rate}.
void WriteCoded(AudioCarrier& a, AudioTrack& t, AVPacket* pkt, int rate) {
    pkt->stream_index = t.out->index;
    // The stream's time base is read at write time because writing the header may change it. With
    // a base of 1/1000, a time of 48000 at a rate of 48000 becomes 1000.
    av_packet_rescale_ts(pkt, AVRational{1, rate}, t.out->time_base);
    WritePacket(a, pkt);
    ++t.packets;
}

// The decoded frames of a converted track written as 16-bit PCM packets.
void DrainPcm(AudioCarrier& a, AudioTrack& t) {
    FramePtr frame(av_frame_alloc());
    if (!frame) Fail("out of memory");
    // One packet can decode to several frames. Taking them all leaves the decoder ready for the
    // next avcodec_send_packet, whose result Carry does not look at.
    for (;;) {
        const int got = avcodec_receive_frame(t.decoder, frame.get());
        if (got < 0) return;  // wants more, ended, or a damaged packet skipped
        const int channels = t.decoder->ch_layout.nb_channels;
        const int rate = t.decoder->sample_rate;
        std::int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame->pts;
        const double start = ts == AV_NOPTS_VALUE ? a.origin : ts * av_q2d(t.sourceTimeBase);
        // The range is tested on the frame's start alone, so frames are kept or dropped whole: one
        // that starts just before the end is written in full. A negative end means no limit.
        if (start >= a.origin && (a.end < 0 || start < a.end) && channels > 0 && t.encoder) {
            const int encoderRate = t.encoder->codec->sample_rate;
            // The start is given as a sample count at the encoder's rate, which may differ from
            // the decoder's. With the origin at 2 s, a frame at 2.5 s for a 48000 Hz encoder
            // starts at sample 24000.
            EncodeAudio(*t.encoder, frame.get(), std::int64_t((start - a.origin) * encoderRate + 0.5),
                        [&](AVPacket* coded) { WriteCoded(a, t, coded, encoderRate); });
        } else if (start >= a.origin && (a.end < 0 || start < a.end) && channels > 0) {
            PacketPtr pkt(av_packet_alloc());
            // Two bytes per sample and channel: 1024 stereo samples take 4096 bytes.
            const int bytes = frame->nb_samples * channels * 2;
            if (!pkt || av_new_packet(pkt.get(), bytes) < 0) Fail("out of memory");
            auto* out = reinterpret_cast<std::int16_t*>(pkt->data);
            // Samples outside, channels inside: PCM packets are interleaved whatever the decoder's
            // layout was.
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < channels; ++c)
                    *out++ = SampleAsS16(frame.get(), c, i, channels);
            // PCM has no reordering, so decode and presentation times are the same.
            pkt->pts = pkt->dts = std::int64_t((start - a.origin) * rate + 0.5);
            pkt->duration = frame->nb_samples;
            pkt->stream_index = t.out->index;
            av_packet_rescale_ts(pkt.get(), AVRational{1, rate}, t.out->time_base);
            WritePacket(a, pkt.get());
            ++t.packets;
        }
        av_frame_unref(frame.get());
    }
}

void Carry(AudioCarrier& a, AVPacket* pkt) {
    AudioTrack* t = TrackOf(a, pkt->stream_index);
    if (!t) return;
    // No range test is made here for decoded tracks; DrainPcm makes it on the frames, whose times
    // are those that count.
    if (t->decoder) {
        // A damaged packet is skipped; what decodes is written.
        avcodec_send_packet(t->decoder, pkt);
        DrainPcm(a, *t);
        return;
    }
    const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE) return;
    const double at = ts * av_q2d(t->sourceTimeBase);
    // The microsecond of slack keeps a packet that lies exactly on the origin when the
    // floating-point product comes out a hair below it.
    if (at < a.origin - 1e-6 || (a.end >= 0 && at >= a.end)) return;
    // The origin in ticks of the source's time base, rounded to the nearest. At 2 s and a base of
    // 1/1000 the shift is 2000, and a packet at 2500 moves to 500.
    const std::int64_t shift = std::int64_t(a.origin / av_q2d(t->sourceTimeBase) + 0.5);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
    // A missing decode time takes the presentation time, which has already been shifted and must
    // not be shifted again.
    pkt->dts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts - shift : pkt->pts;
    // A decode time may lie before the origin although the presentation time does not: 1990 less
    // 2000 would be -10, and becomes 0.
    if (pkt->dts < 0) pkt->dts = 0;
    av_packet_rescale_ts(pkt, t->sourceTimeBase, t->out->time_base);
    pkt->stream_index = t->out->index;
    // The byte position belonged to the source file and means nothing in the output; -1 marks it
    // unknown.
    pkt->pos = -1;
    WritePacket(a, pkt);
    ++t->packets;
}

}  // namespace

namespace {

// Subtitle streams are copied where the output container holds their codec (Matroska
// holds the usual text and picture subtitles); each one left out is said.
void AddSubtitleTracks(AudioCarrier& a, const AVFormatContext* source, AVFormatContext* output) {
    for (unsigned i = 0; i < source->nb_streams; ++i) {
        const AVStream* in = source->streams[i];
        const AVCodecParameters* par = in->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        // Only an answer of 1 means the container takes the codec; 0 and the negative "not known"
        // both leave the stream out.
        if (par->codec_id == AV_CODEC_ID_NONE ||
            avformat_query_codec(output->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            Warn("subtitle stream " + std::to_string(i) + " (" + AudioCodecName(par) +
                 ") is left out: the " + ContainerName(output->oformat) +
                 " container cannot hold it (a .mkv keeps it)");
            continue;
        }
        AudioTrack t;
        t.source = int(i);
        t.sourceTimeBase = in->time_base;
        t.out = avformat_new_stream(output, nullptr);
        if (!t.out || avcodec_parameters_copy(t.out->codecpar, par) < 0) Fail("out of memory");
        // A tag from the source's container may be invalid in this one; 0 lets the muxer pick its
        // own.
        t.out->codecpar->codec_tag = 0;
        t.out->time_base = in->time_base;
        t.out->disposition = in->disposition;
        if (const AVDictionaryEntry* lang = av_dict_get(in->metadata, "language", nullptr, 0))
            av_dict_set(&t.out->metadata, "language", lang->value, 0);
        // The track has no decoder, so Carry copies its packets.
        a.tracks.push_back(t);
    }
}

void AddAudioTracks(AudioCarrier& a, const AVFormatContext* source, AVFormatContext* output,
                    const std::string& outputName) {
    int audioStreams = 0;
    for (unsigned i = 0; i < source->nb_streams; ++i)
        audioStreams += source->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
    // A container without a default audio codec, such as Y4M, is taken to hold no audio at all:
    // one warning covers all the streams, and no track is made.
    if (audioStreams > 0 && output->oformat->audio_codec == AV_CODEC_ID_NONE) {
        Warn("a " + ContainerName(output->oformat) + " output holds no audio; the source's " +
             std::to_string(audioStreams) + " audio stream" + (audioStreams > 1 ? "s are" : " is") +
             " left out (write a .mkv to keep it, or -an to say so)");
        return;
    }
    for (unsigned i = 0; i < source->nb_streams; ++i) {
        const AVStream* in = source->streams[i];
        const AVCodecParameters* par = in->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AudioTrack t;
        t.source = int(i);
        t.sourceTimeBase = in->time_base;
        const bool holds =
            par->codec_id != AV_CODEC_ID_NONE &&
            avformat_query_codec(output->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) == 1;
        // A decoder is looked up only for a stream that cannot be copied; further down, a null
        // `dec` goes with `holds`.
        const AVCodec* dec = holds ? nullptr : avcodec_find_decoder(par->codec_id);
        if (!holds && !dec) {
            Warn("audio stream " + std::to_string(i) + " (" + AudioCodecName(par) +
                 ") can neither be copied into '" + outputName + "' nor decoded; it is left out");
            continue;
        }
        // A copied stream keeps its codec, so the failure below concerns only streams that need
        // converting.
        const AVCodecID target = holds ? par->codec_id : ReencodedAudioCodec(output->oformat);
        if (target == AV_CODEC_ID_NONE) {
            Fail("the " + ContainerName(output->oformat) + " container cannot hold " +
                 AudioCodecName(par) + " audio (stream " + std::to_string(i) +
                 ") and holds none that this build encodes; -an leaves the audio out");
        }
        t.out = avformat_new_stream(output, nullptr);
        if (!t.out) Fail("out of memory");
        if (holds) {
            if (avcodec_parameters_copy(t.out->codecpar, par) < 0) Fail("out of memory");
            t.out->codecpar->codec_tag = 0;  // the output container's own tag for the codec
            t.out->time_base = in->time_base;
        } else {
            t.decoder = avcodec_alloc_context3(dec);
            if (!t.decoder || avcodec_parameters_to_context(t.decoder, par) < 0)
                Fail("out of memory");
            // Tells the decoder the unit of the packet times, which it needs to correct them when
            // it trims samples.
            t.decoder->pkt_timebase = in->time_base;
            if (avcodec_open2(t.decoder, dec, nullptr) < 0) {
                Fail("cannot decode audio stream " + std::to_string(i) + " (" +
                     AudioCodecName(par) + ")");
            }
            if (target != AV_CODEC_ID_PCM_S16LE) {
                t.encoder = std::make_shared<AudioEncoder>();
                // This fills in the output stream's parameters and time base from the opened
                // encoder, so the PCM settings below are skipped.
                OpenAudioEncoder(*t.encoder, target, t.decoder, output->oformat, t.out);
                Warn("the " + ContainerName(output->oformat) + " container cannot hold " +
                     AudioCodecName(par) + " audio; stream " + std::to_string(i) +
                     " is converted to " + ReencodedAudioName(target));
                a.tracks.push_back(t);
                continue;
            }
            AVCodecParameters* o = t.out->codecpar;
            o->codec_type = AVMEDIA_TYPE_AUDIO;
            o->codec_id = AV_CODEC_ID_PCM_S16LE;
            if (av_channel_layout_copy(&o->ch_layout, &t.decoder->ch_layout) < 0)
                Fail("out of memory");
            o->sample_rate = t.decoder->sample_rate;
            o->format = AV_SAMPLE_FMT_S16;
            o->bits_per_coded_sample = 16;
            // The bytes of one sample across all channels: 4 for stereo, which at 48000 Hz makes
            // 1536000 bits per second.
            o->block_align = 2 * o->ch_layout.nb_channels;
            o->bit_rate = std::int64_t(o->sample_rate) * o->block_align * 8;
            t.out->time_base = AVRational{1, o->sample_rate};
            Warn("the " + ContainerName(output->oformat) + " container cannot hold " +
                 AudioCodecName(par) + " audio; stream " + std::to_string(i) +
                 " is converted to 16-bit PCM");
        }
        a.tracks.push_back(t);
    }
}

}  // namespace

void AddAudioStreams(AudioCarrier& a, const AVFormatContext* source, AVFormatContext* output,
                     std::mutex* lock, const std::string& outputName) {
    a.output = output;
    a.lock = lock;
    a.outputName = outputName;
    // Audio comes first, so its output streams are numbered before the subtitles.
    if (a.withAudio) AddAudioTracks(a, source, output, outputName);
    AddSubtitleTracks(a, source, output);
}

bool CarriesStream(const AudioCarrier& a, int sourceStream) {
    for (const auto& t : a.tracks)
        if (t.source == sourceStream) return true;
    return false;
}

void CarryAudioPacket(AudioCarrier& a, AVPacket* pkt) {
    // Before the start the output's streams may not be there yet: every packet waits,
    // and those of streams not carried are dropped then.
    if (!a.started) {
        PacketPtr kept(av_packet_alloc());
        if (!kept) Fail("out of memory");
        // Moves the data without copying it and leaves the caller's packet blank, ready for its
        // next read.
        av_packet_move_ref(kept.get(), pkt);
        a.waiting.push_back(std::move(kept));
        return;
    }
    if (CarriesStream(a, pkt->stream_index)) Carry(a, pkt);
}

// Call it once the output's header is written, since the waiting packets go to the muxer right
// here, in the order they were read. The range is set first because Carry tests each packet
// against it.
void StartAudio(AudioCarrier& a, double origin, double end) {
    a.origin = origin;
    a.end = end;
    a.started = true;
    while (!a.waiting.empty()) {
        Carry(a, a.waiting.front().get());
        a.waiting.pop_front();
    }
}

void FinishAudio(AudioCarrier& a) {
    // Reached without a start when no first picture was ever reported: what waited is then written
    // from source time 0 with no end.
    if (!a.started) StartAudio(a, 0, -1);
    for (auto& t : a.tracks) {
        if (!t.decoder) continue;
        // A null packet tells the decoder that the input has ended, so that it gives out the
        // frames it still holds.
        avcodec_send_packet(t.decoder, nullptr);
        DrainPcm(a, t);
        if (t.encoder) {
            const int rate = t.encoder->codec->sample_rate;
            // After the decoder's last frames, a null frame empties the converter, the sample
            // queue and the encoder in turn.
            EncodeAudio(*t.encoder, nullptr, 0,
                        [&](AVPacket* coded) { WriteCoded(a, t, coded, rate); });
        }
    }
}

}  // namespace tavrin
