// SPDX-License-Identifier: MIT
// tavrin decode: the frames of an AVI's video stream decompressed by the Tavrin codec
// that accepts them, into the codec's own YCbCr planes (or, with --driver-rgb, the RGB
// a Video for Windows player draws), written as Y4M, a PNG sequence or any video file
// ffmpeg's libraries write.
#include <cstdio>
#include <memory>
#include <vector>

#include "audio_carry.h"
#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "platform/bitmap.h"
#include "frame_timing.h"
#include "media_reader.h"
#include "media_writer.h"
#include "parallel.h"
#include "png_out.h"
#include "progress.h"
#include "source_road.h"
#include "ycbcr_planes.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tavrin {

const char kDecodeHelp[] =
    "usage: tavrin decode IN.avi OUT [--corner-check] [--driver-rgb] [--vcodec NAME]\n"
    "                     [--pix-fmt NAME] [-ss T] [-t T] [--frames N] [-an] [--strict]\n"
    "                     [-y|-n] [--threads N] [--quiet]\n"
    "\n"
    "Decodes the video stream of IN.avi with the Tavrin codec that accepts it, into the\n"
    "YCbCr planes the codec reconstructs: TRQ4's own (full luma, one Cb and Cr per 4x2\n"
    "block), written without loss as yuv411p (or as yuv420p or yuv422p where the output\n"
    "takes no 4:1:1), and the raw codecs' stored layouts (I420 as yuv420p, YUY2 as\n"
    "yuv422p, YVU9 as yuv410p, or yuv420p where the output takes no 4:1:0). A PNG or\n"
    "RGB output gets those planes converted exactly (BT.601, limited range). The\n"
    "summary says which. OUT is\n"
    "  a Y4M file (.y4m), or - for Y4M on standard output,\n"
    "  a PNG sequence: a pattern with one frame number, e.g. frame_%05d.png,\n"
    "  or any file ffmpeg's libraries write (.mkv, .avi, .nut: lossless FFV1 by default;\n"
    "  .mp4, .webm ...: the container's usual codec in 4:2:0, e.g. H.264, VP9),\n"
    "  or null: decode and discard the pictures (for timing).\n"
    "Every picture the stream holds is drawn. A Video for Windows player keeps the\n"
    "codecs' corner check on, which leaves undrawn the TRQ4 and YUY2 pictures whose four\n"
    "corners are strongly coloured; how many frames a player would not draw is said at\n"
    "the end.\n"
    "\n"
    "IN may also be a Matroska file that tavrin encode wrote, or - for standard input.\n"
    "Audio streams are copied into a video file output (where it cannot hold them,\n"
    "converted to 16-bit PCM, or to AAC in MP4, Opus in WebM);\n"
    "Y4M and PNG outputs hold none. The sample aspect ratio is kept.\n"
    "\n"
    "  --corner-check      decode as a player does: a picture the corner check refuses\n"
    "                      repeats the picture before it (the first drawn one stands for\n"
    "                      any refused before it); an error when none is drawn\n"
    "  --driver-rgb        decode to the RGB a Video for Windows player draws (TRQ4 to\n"
    "                      the depth it was made from, the raw codecs to 24 bits)\n"
    "  --vcodec NAME       ffmpeg encoder for a video file output (e.g. ffv1, utvideo)\n"
    "  --pix-fmt NAME      pixel format of a video or Y4M output (default: the planes'\n"
    "                      own, or the closest the output takes; with --driver-rgb\n"
    "                      yuv420p for Y4M, the encoder's closest to RGB otherwise)\n"
    "  -ss T               start T seconds into IN (12.5, 1:02.5)\n"
    "  -t T                keep T seconds\n"
    "  --frames N          decode at most N frames\n"
    "  -an                 leave the audio out\n"
    "  --strict            refuse a damaged IN (no output) instead of keeping its intact\n"
    "                      frames\n"
    "  -y, --overwrite     replace existing outputs (otherwise asked on a terminal)\n"
    "  -n, --no-overwrite  never replace an existing output\n"
    "  --threads N         frames decompressed in parallel, one codec instance each\n"
    "                      (default: one per core, at most 8)\n"
    "  --quiet             no progress bar and no summary\n"
    "\n"
    "exit codes: 0 success, 1 error (no output), 2 usage error, 3 damaged input: every\n"
    "intact frame was written and the output is complete\n";

namespace {

// One compressed frame on its way to a pool thread. number counts the frames submitted, not the
// packets read: if the second packet of a file is damaged, the third still gets number 1.
struct DecodeItem {
    std::int64_t number = 0;
    PacketPtr packet;
};

// What a pool thread hands back. At most one of png and frame is filled, depending on the output;
// both stay empty when pictures are discarded or when --corner-check meets a refused frame, and
// then write() supplies the earlier picture.
struct DecodeResult {
    bool drawn = true;  // as a player would: false when the corner check refuses it
    std::vector<std::uint8_t> png;
    FramePtr frame;
};

struct DecodeWorker {
    FrameDecoder decoder;
    FrameConverter converter;
    PlaneConverter planes;
    std::vector<std::uint8_t> dib;
    Bgr24Picture picture;
    DecodeWorker(const tv::host::Driver& d, const DecoderSetup& s) : decoder(d, s) {}
};

// ---- the phases of a decode, each handing its record to the next ------------------

// What the command line asks for, checked before any file is opened.
struct DecodeOptions {
    std::string inPath, outPath;
    CommonOptions common{};
    bool png = false;       // OUT is a PNG sequence pattern
    bool discard = false;   // OUT is null: decode only, for timing
    bool asPlayer = false;  // --corner-check
    bool driverRgb = false;  // --driver-rgb: the RGB a player draws, not the planes
    Overwrite overwrite = Overwrite::kAsk;
    bool mayReplace = false;  // -y or a yes for the first picture stands for all
    TimeWindow window;
    bool keepAudio = true, strict = false;
    std::string vcodec, pixFmt;  // of a video file output ("": the writer's choice)
    bool codecOptions = false;   // --vcodec or --pix-fmt given
};

DecodeOptions ReadDecodeOptions(const Args& args) {
    if (args.positional.size() != 2)
        UsageFail("decode needs IN.avi and OUT (see tavrin decode --help)");
    DecodeOptions o;
    o.inPath = args.positional[0];
    o.outPath = args.positional[1];
    o.common = ReadCommonOptions(args);
    o.png = IsPngSequence(o.outPath);
    o.discard = o.outPath == "null";
    o.asPlayer = args.Has("corner-check");
    o.driverRgb = args.Has("driver-rgb");
    o.overwrite = ReadOverwrite(args);
    // Checks the pattern before any work.
    const std::string firstOut = o.png ? SequencePath(o.outPath, 1) : o.outPath;
    CheckOutput(firstOut, {o.inPath}, o.overwrite);
    o.mayReplace = o.overwrite == Overwrite::kYes || FileExists(firstOut);
    o.window = ReadTimeWindow(args);
    if (o.window.rate.num > 0) UsageFail("-r applies to encode; decode keeps the stream's rate");
    o.keepAudio = !args.Has("an");
    o.strict = args.Has("strict");
    o.vcodec = args.Get("vcodec", "");
    o.pixFmt = args.Get("pix-fmt", "");
    o.codecOptions = args.Has("vcodec") || args.Has("pix-fmt");
    return o;
}

// The opened AVI, its stream's frame format and, once found, its first frame.
struct DecodeSource {
    Demuxer demuxer;
    AudioCarrier audio;
    tv::BITMAPINFOHEADER src{};  // the stream's frame format
    AVRational rate{0, 1};
    double frameSeconds = 0;
    PacketPtr firstPacket;  // the first frame at or after -ss
    double firstTime = 0;
    double end = -1;  // source seconds where the output ends (< 0: at the stream's end)
};

void OpenDecodeSource(const DecodeOptions& o, DecodeSource& s) {
    OpenDemuxer(s.demuxer, o.inPath);
    s.demuxer.strict = o.strict;
    s.audio.withAudio = o.keepAudio;
    s.demuxer.otherPacket = [&s](AVPacket* p) { CarryAudioPacket(s.audio, p); };
    SeekToWindow(s.demuxer, o.window);
    bool capitals = false;
    s.src = StreamHeaderOf(s.demuxer.Stream()->codecpar, &capitals);
    if (capitals) Note("the stream's FourCC is TRQ4 in capitals; its frames are read as trq4");
}

// How a decoded bitmap becomes what the output takes.
enum class DecodeRoad {
    kDiscard,         // null: nothing
    kPng,             // through a BGR picture into a PNG file
    kStraight,        // a bottom-up 24- or 32-bit bitmap converted straight to the writer's format
    kThroughPicture,  // through a BGR picture, then to the writer's format
    kPlanes,          // YCbCr planes as a frame of their own format (converted when it differs)
    kPlanesToRgb,     // YCbCr planes converted exactly to a BGR picture: PNG or the writer's RGB
};

// The codec that decodes the stream and the bitmaps it decodes to.
struct DecodePlan {
    tv::host::Driver driver;
    DecoderSetup setup;
    int width = 0, height = 0;  // of the decoded pictures
    DecodeRoad road = DecodeRoad::kThroughPicture;
    tv::FOURCC layout = 0;  // the YCbCr layout decoded into (0: the driver's RGB)
    AVPixelFormat planesFormat = AV_PIX_FMT_NONE;  // its frames' pixel format
    bool lossless = false;  // the layout holds every sample the codec reconstructs
};

// The codec and the RGB format a player would decode to; without --driver-rgb the
// layout that holds the codec's planes without loss, which the output's pixel format
// may still change (SettleDecodeRoad).
void PlanDecode(const DecodeOptions& o, const DecodeSource& s, DecodePlan& p) {
    if (!p.driver.loaded()) Fail("the driver did not load");
    p.setup = PrepareDecoder(p.driver, s.src);
    const tv::BITMAPINFOHEADER& dst = *p.setup.dst.header();
    p.width = dst.biWidth;
    p.height = dst.biHeight < 0 ? -dst.biHeight : dst.biHeight;
    if (!o.driverRgb) {
        const tv::FOURCC native = NativeLayout(s.src.biCompression, p.width, p.height);
        DecoderSetup planes = p.setup;
        if (native != 0 && UseYcbcrLayout(p.driver, planes, native)) {
            p.planesFormat = YcbcrLayoutFormat(native);
            p.layout = native;
            p.lossless = true;
            p.setup = std::move(planes);
        }
    }
    if (o.discard) {
        p.road = DecodeRoad::kDiscard;
    } else if (p.layout != 0) {
        p.road = o.png ? DecodeRoad::kPlanesToRgb : DecodeRoad::kPlanes;
    } else if (o.png) {
        p.road = DecodeRoad::kPng;
    } else if (dst.biHeight > 0 && (dst.biBitCount == 24 || dst.biBitCount == 32)) {
        p.road = DecodeRoad::kStraight;
    }
}

// Finds the first frame at or after -ss (a seek lands on the key frame before it) and
// checks that the codec draws frames of the stream's format at all.
void FindFirstFrame(const DecodeOptions& o, DecodeSource& s, const DecodePlan& p) {
    s.rate = StreamFrameRate(s.demuxer);
    s.frameSeconds = 1.0 / av_q2d(s.rate);
    const double windowStart = FileStartSeconds(s.demuxer) + o.window.start;
    s.firstPacket.reset(av_packet_alloc());
    if (!s.firstPacket) Fail("out of memory");
    for (double last = windowStart;;) {
        if (!ReadPacket(s.demuxer, s.firstPacket.get())) {
            Fail("'" + o.inPath + "' holds no frames" + (o.window.start > 0 ? " after -ss" : ""));
        }
        s.firstTime = PacketSeconds(s.demuxer, s.firstPacket.get(), last);
        last = s.firstTime + s.frameSeconds;
        if (o.window.start <= 0 || s.firstTime >= windowStart - s.frameSeconds / 2) break;
        av_packet_unref(s.firstPacket.get());
    }
    s.end = WindowEnd(o.window, s.firstTime, s.frameSeconds);
    // Whether the codec draws this format at all is asked with a frame of the header's
    // size, so only once the first frame shows that the frames are really that large.
    const AVPacket* first = s.firstPacket.get();
    const std::size_t firstNeed = ExpectedFrameSize(s.src, first->data, std::size_t(first->size));
    if (firstNeed != 0 && std::size_t(first->size) >= firstNeed) CheckCodecDraws(p.driver, p.setup);
}

// Where the pictures go: a video file (or Y4M) writer, or PNG files that stay under
// temporary names until every frame is there.
struct DecodeOutput {
    MediaWriter writer;
    AVPixelFormat format = AV_PIX_FMT_NONE;  // the writer's pixel format
    std::vector<std::unique_ptr<OutputFile>> pictures;
};

// Once the writer has chosen its pixel format: RGB formats take the planes converted
// exactly, and a YCbCr format that another of the codec's layouts gives directly
// (yuv420p from TRQ4, YUY2 or YVU9; yuv422p from TRQ4) takes that layout.
void SettleDecodeRoad(const DecodeSource& s, const DecodeOutput& out, DecodePlan& p) {
    if (p.road != DecodeRoad::kPlanes || out.format == p.planesFormat) return;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(out.format);
    if (desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) {
        p.road = DecodeRoad::kPlanesToRgb;
        return;
    }
    const tv::FOURCC direct = LayoutOfFormat(out.format);
    if (direct != 0 && UseYcbcrLayout(p.driver, p.setup, direct)) {
        // YVU9's 4x4 samples repeated over 2x2 are all still there.
        p.lossless = s.src.biCompression == tv::kTagYvu9 && direct == tv::kTagI420;
        p.layout = direct;
        p.planesFormat = out.format;
    }
}

// What the pictures become, for the summary.
std::string RoadText(const DecodePlan& p, AVPixelFormat outFormat) {
    if (p.layout == 0)
        return std::to_string(int(p.setup.dst.header()->biBitCount)) + "-bit RGB (the driver's)";
    std::string text = "the codec's planes (" + FourCCText(p.layout) + " layout)";
    if (p.road == DecodeRoad::kPlanesToRgb) return text + ", converted exactly to RGB (BT.601)";
    if (p.road == DecodeRoad::kDiscard) return text;
    text += std::string(" as ") + av_get_pix_fmt_name(p.planesFormat);
    if (outFormat != p.planesFormat)
        return text + ", converted to " + av_get_pix_fmt_name(outFormat);
    return text + (p.lossless ? " (without loss)" : " (chroma resampled by the codec)");
}

void OpenDecodeOutput(const DecodeOptions& o, DecodeSource& s, DecodePlan& p, DecodeOutput& out) {
    if (o.discard) {
    } else if (!o.png) {
        MediaExtras extras;
        extras.pictureFormat = p.planesFormat;
        if (p.layout != 0) extras.chromaLocation = AVCHROMA_LOC_CENTER;
        extras.sampleAspect =
            av_guess_sample_aspect_ratio(s.demuxer.format, s.demuxer.Stream(), nullptr);
        extras.audio = &s.audio;
        extras.audioSource = s.demuxer.format;
        extras.fieldOrder = s.demuxer.Stream()->codecpar->field_order;
        OpenMediaWriter(out.writer, o.outPath, p.width, p.height, s.rate, o.vcodec, o.pixFmt,
                        o.common.threads, extras);
    } else if (o.codecOptions) {
        UsageFail("--vcodec and --pix-fmt do not apply to a PNG sequence");
    }
    if (o.png) {
        int audio = 0, subtitles = 0;
        for (unsigned i = 0; i < s.demuxer.format->nb_streams; ++i) {
            const AVMediaType type = s.demuxer.format->streams[i]->codecpar->codec_type;
            audio += type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
            subtitles += type == AVMEDIA_TYPE_SUBTITLE ? 1 : 0;
        }
        if (audio > 0 && o.keepAudio)
            Warn("a PNG sequence holds no audio; the source's audio is left out");
        if (subtitles > 0)
            Warn("a PNG sequence holds no subtitles; the source's subtitles are left out");
    }
    StartAudio(s.audio, s.firstTime, s.end);
    out.format = out.writer.pixelFormat;
    SettleDecodeRoad(s, out, p);
}

// One frame decompressed with every picture drawn, and carried along the plan's road.
DecodeResult DecodePacket(const DecodeOptions& o, const DecodePlan& p, AVPixelFormat outFormat,
                          DecodeWorker& w, DecodeItem& item) {
    const tv::BITMAPINFOHEADER& dst = *p.setup.dst.header();
    const std::size_t bytes = DestinationBytes(dst) + kSwsSlack;
    if (w.dib.size() != bytes) w.dib.assign(bytes, 0);
    DecodeResult r;
    r.drawn = DecompressFrameChecked(w.decoder, item.packet->data, std::size_t(item.packet->size),
                                     w.dib.data(), item.number);
    item.packet.reset();
    if (p.road == DecodeRoad::kDiscard || (o.asPlayer && !r.drawn)) return r;
    if (p.road == DecodeRoad::kPlanes) {
        r.frame = YcbcrLayoutToFrame(w.dib.data(), p.layout, p.width, p.height);
        if (outFormat != p.planesFormat)
            r.frame = ConvertPlanes(w.planes, r.frame.get(), outFormat);
        return r;
    }
    if (p.road == DecodeRoad::kPlanesToRgb) {
        YcbcrLayoutToBgr(w.dib.data(), p.layout, p.width, p.height, w.picture);
        if (o.png)
            r.png = EncodePng(w.picture);
        else
            r.frame = ConvertFromBgr(w.converter, w.picture, outFormat);
        return r;
    }
    if (p.road == DecodeRoad::kStraight) {
        r.frame = ConvertFromDib(w.converter, w.dib.data(), dst.biWidth, dst.biHeight,
                                 dst.biBitCount, outFormat);
        return r;
    }
    DibToPicture(w.dib.data(), dst.biWidth, dst.biHeight, dst.biBitCount, &p.setup.palette,
                 w.picture);
    if (p.road == DecodeRoad::kPng)
        r.png = EncodePng(w.picture);
    else
        r.frame = ConvertFromBgr(w.converter, w.picture, outFormat);
    return r;
}

// The decoded pictures in order into the output. With --corner-check a refused frame
// shows the picture before it, as in a player that decodes into the same buffer every
// time; refused frames before the first drawn one wait for it, so that no output ever
// receives an invented picture.
struct DecodeSink {
    const DecodeOptions& o;
    DecodeOutput& out;
    Progress& progress;
    std::int64_t done = 0, notDrawn = 0, written = 0, held = 0;
    DecodeResult last;  // the last picture drawn (--corner-check)

    DecodeSink(const DecodeOptions& options, DecodeOutput& output, Progress& p)
        : o(options), out(output), progress(p) {}

    void Emit(DecodeResult& r) {
        if (o.png) {
            const std::string path = SequencePath(o.outPath, written + 1);
            if (!o.mayReplace && FileExists(path)) CheckOutput(path, {o.inPath}, o.overwrite);
            out.pictures.push_back(std::make_unique<OutputFile>(path));
            WriteWholeFile(out.pictures.back()->WritePath(), r.png);
        } else {
            WriteMediaFrame(out.writer, r.frame.get());
        }
        ++written;
    }

    // A copy of a picture for another frame of the output.
    void CopyPicture(const DecodeResult& from, DecodeResult& to) const {
        if (o.png) {
            to.png = from.png;
            return;
        }
        to.frame.reset(av_frame_clone(from.frame.get()));
        if (!to.frame) Fail("out of memory");
    }

    void Write(DecodeResult& r) {
        notDrawn += r.drawn ? 0 : 1;
        UpdateProgress(progress, ++done);
        if (o.discard) return;
        if (!o.asPlayer) {
            Emit(r);
            return;
        }
        if (!r.drawn && written == 0) {
            ++held;
            return;
        }
        if (r.drawn)
            CopyPicture(r, last);
        else
            CopyPicture(last, r);
        for (; held > 0; --held) {
            DecodeResult copy;
            CopyPicture(r, copy);
            Emit(copy);
        }
        Emit(r);
    }
};

// What the frame loop counted, for the summary.
struct DecodeTally {
    std::int64_t done = 0;      // frames decoded
    std::int64_t notDrawn = 0;  // of them, refused by the corner check
    std::int64_t number = 0;    // intact frames handed to the workers
    std::int64_t seen = 0;      // frames read, intact or not
    std::int64_t damaged = 0;   // frames left out as cut short or corrupt
};

// The frame loop: frames are decompressed by a pool of workers, one codec instance
// each (which also convert the pictures to the output's format), and the pictures are
// written on a thread of their own, fed straight by the workers, while this one reads.
DecodeTally DecodeFrames(const DecodeOptions& o, DecodeSource& s, const DecodePlan& p,
                         DecodeOutput& out, Progress& progress) {
    const int threads = o.common.threads;
    std::vector<std::unique_ptr<DecodeWorker>> workers(static_cast<std::size_t>(threads));
    auto work = [&](int index, DecodeItem& item) {
        auto& w = workers[std::size_t(index)];
        FillPacket(item.packet.get());
        CheckFrameLength(s.src, item.packet->data, std::size_t(item.packet->size), item.number);
        if (!w) w = std::make_unique<DecodeWorker>(p.driver, p.setup);
        return DecodePacket(o, p, out.format, *w, item);
    };
    DecodeSink sinkState(o, out, progress);
    DecodeTally t;
    {
        OrderedPipeline<DecodeItem, DecodeResult> pipeline(
            threads, 2 * threads + 2, work, [&](DecodeResult& r) { sinkState.Write(r); });
        PacketPtr packet = std::move(s.firstPacket);
        for (double last = s.firstTime - s.frameSeconds;;) {
            last = PacketSeconds(s.demuxer, packet.get(), last + s.frameSeconds);
            if (s.end >= 0 && last >= s.end - 1e-9) break;
            const std::size_t need =
                ExpectedFrameSize(s.src, packet->data, std::size_t(packet->size));
            if ((packet->flags & AV_PKT_FLAG_CORRUPT) || need == 0 ||
                std::size_t(packet->size) < need) {
                // A frame cut short is left out; the frames after it are kept.
                NoteDamage(s.demuxer, "'" + o.inPath + "' is truncated or corrupt at frame " +
                                          std::to_string(t.seen));
                ++t.damaged;
            } else {
                if (pipeline.Queued() >= std::size_t(threads)) FillPacket(packet.get());
                pipeline.Submit(DecodeItem{t.number++, std::move(packet)});
            }
            ++t.seen;
            packet.reset(av_packet_alloc());
            if (!packet) Fail("out of memory");
            // The bulk of each frame is read by the worker that takes it (FillPacket):
            // this thread finds the frames and reads their first bytes, which tell their
            // coded length, and reads the rest itself while every worker has a frame
            // waiting, when it would only wait for room.
            if (!ReadPacket(s.demuxer, packet.get(), true)) break;
            if (o.window.frames > 0 && t.number >= o.window.frames) break;
        }
        pipeline.Finish();
    }
    t.done = sinkState.done;
    t.notDrawn = sinkState.notDrawn;
    return t;
}

// The damage found on the way, and the failures of a decode that drew nothing.
void CheckDecoded(const DecodeOptions& o, DecodeSource& s, const DecodePlan& p, const DecodeTally& t) {
    // A file cut short was noted by ReadPacket when the demuxer reached its end.
    if (t.damaged > 1)
        s.demuxer.damage += " (" + std::to_string(t.damaged) + " damaged frames left out)";
    if (t.number == 0) {
        Fail(s.demuxer.damage.empty() ? "'" + o.inPath + "' holds no intact frames"
                                      : s.demuxer.damage + "; no frame is intact");
    }
    if (o.asPlayer && t.notDrawn == t.done && t.done > 0) {
        Fail("the " + CodecName(p.setup.codec->handler) + " codec's corner check refused all " +
             Plural(t.done, "frame", "frames") + " of '" + o.inPath +
             "' (pictures whose corners are strongly coloured); decode without --corner-check "
             "to draw them");
    }
}

// Completes the output and says what was decoded; the exit code.
int FinishDecode(const DecodeOptions& o, DecodeSource& s, const DecodePlan& p, DecodeOutput& out,
                 Progress& progress, const DecodeTally& t) {
    CheckDecoded(o, s, p, t);
    FinishAudio(s.audio);
    if (!o.png && !o.discard) FinishMediaWriter(out.writer);
    for (auto& picture : out.pictures) picture->Commit();
    FinishProgress(progress);
    const std::string refused =
        std::to_string(t.notDrawn) + " of " + Plural(t.done, "frame", "frames");
    const std::string handler = CodecName(p.setup.codec->handler);
    if (t.notDrawn > 0 && o.asPlayer) {
        Warn(refused + (t.notDrawn == 1 ? " was" : " were") +
             " refused by the corner check (pictures whose corners are strongly "
             "coloured); the picture before each was repeated");
    } else if (t.notDrawn > 0) {
        Note(refused + " would not be drawn by a Video for Windows player (the " + handler +
             " codec's corner check refuses pictures whose corners are strongly coloured); all "
             "are drawn here");
    }
    const std::string where = o.outPath == "-" ? "standard output" : o.outPath;
    const double seconds = ElapsedSeconds(progress);
    Note(Format("decoded %s %dx%d %s to %s, %.1f fps -> %s",
                Plural(t.done, "frame", "frames").c_str(), p.width, p.height,
                CodecName(s.src.biCompression).c_str(), RoadText(p, out.format).c_str(),
                seconds > 0 ? double(t.done) / seconds : 0.0, where.c_str()));
    if (!s.demuxer.damage.empty()) {
        NoteAlways("damaged input: " + s.demuxer.damage + "; the " +
                   Plural(t.done, "intact frame was", "intact frames were") + " written to '" +
                   where + "'");
        return kExitDamaged;
    }
    return kExitOk;
}

}  // namespace

int RunDecode(int argc, char** argv, int first) {
    std::vector<std::string> valueOptions = {"threads", "vcodec", "pix-fmt"};
    for (const char* o : kTimeWindowOptions) valueOptions.push_back(o);
    const Args args = ParseArgs(argc, argv, first, valueOptions,
                                {"quiet", "help", "corner-check", "driver-rgb", "overwrite",
                                 "no-overwrite", "an", "strict"});
    if (args.Has("help")) {
        std::fputs(kDecodeHelp, stdout);
        return kExitOk;
    }
    const DecodeOptions options = ReadDecodeOptions(args);
    DecodeSource source;
    OpenDecodeSource(options, source);
    DecodePlan plan;
    PlanDecode(options, source, plan);
    FindFirstFrame(options, source, plan);
    DecodeOutput output;
    OpenDecodeOutput(options, source, plan, output);
    Progress progress =
        StartProgress("decoding", AnnouncedFrames(source.demuxer), options.common.quiet);
    const DecodeTally tally = DecodeFrames(options, source, plan, output, progress);
    return FinishDecode(options, source, plan, output, progress, tally);
}

}  // namespace tavrin
