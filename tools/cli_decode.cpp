// tavrin decode: the frames of an AVI's video stream decompressed by the Tavrin codec
// that accepts them, to RGB of the stream's own depth, written as Y4M, a PNG sequence
// or any video file ffmpeg's libraries write.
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

namespace tavrin {

// Printed with fputs rather than as a printf format, so the %05d in the sample pattern reaches the
// user as it stands. An option named here also has to be in one of the lists RunDecode gives to
// ParseArgs, or in kTimeWindowOptions.
const char kDecodeHelp[] =
    "usage: tavrin decode IN.avi OUT [--corner-check] [--vcodec NAME] [--pix-fmt NAME]\n"
    "                     [-ss T] [-t T] [--frames N] [-an] [--strict] [-y|-n]\n"
    "                     [--threads N] [--quiet]\n"
    "\n"
    "Decodes the video stream of IN.avi with the Tavrin codec that accepts it (TRQ4 to\n"
    "the RGB depth it was made from, the raw codecs to 24-bit RGB). OUT is\n"
    "  a Y4M file (.y4m), or - for Y4M on standard output,\n"
    "  a PNG sequence: a pattern with one frame number, e.g. frame_%05d.png,\n"
    "  or any file ffmpeg's libraries write (.mkv, .avi, .nut: lossless FFV1 by default),\n"
    "  or null: decode and discard the pictures (for timing).\n"
    "Every picture the stream holds is drawn. A Video for Windows player keeps the\n"
    "codecs' corner check on, which leaves undrawn the TRQ4 and YUY2 pictures whose four\n"
    "corners are strongly coloured; how many frames a player would not draw is said at\n"
    "the end.\n"
    "\n"
    "IN may also be a Matroska file that tavrin encode wrote. Audio streams are copied\n"
    "into a video file output (converted to 16-bit PCM where it cannot hold them);\n"
    "Y4M and PNG outputs hold none. The sample aspect ratio is kept.\n"
    "\n"
    "  --corner-check      decode as a player does: a picture the corner check refuses\n"
    "                      repeats the picture before it (the first drawn one stands for\n"
    "                      any refused before it); an error when none is drawn\n"
    "  --vcodec NAME       ffmpeg encoder for a video file output (e.g. ffv1, utvideo)\n"
    "  --pix-fmt NAME      pixel format of a video or Y4M output (default: yuv420p for\n"
    "                      Y4M, the encoder's closest to RGB otherwise)\n"
    "  -ss T               start T seconds into IN (12.5, 1:02.5)\n"
    "  -t T                keep T seconds\n"
    "  --frames N          decode at most N frames\n"
    "  -an                 leave the audio out\n"
    "  --strict            refuse a damaged IN (no output) instead of keeping its intact\n"
    "                      frames\n"
    "  -y, --overwrite     replace existing outputs (otherwise asked on a terminal)\n"
    "  -n, --no-overwrite  never replace an existing output\n"
    "  --threads N         frames decompressed in parallel, one codec instance each\n"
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

// Codec instance and buffers of one pool index, kept from frame to frame so that they are set up
// once. Nothing here is locked, so two frames must not be worked on under the same index at the
// same time.
struct DecodeWorker {
    FrameDecoder decoder;
    FrameConverter converter;
    std::vector<std::uint8_t> dib;
    Bgr24Picture picture;
    DecodeWorker(const tv::host::Driver& d, const DecoderSetup& s) : decoder(d, s) {}
};

// The bit count a stream's header should have given, for writers that leave it out.
int KnownBitCount(tv::FOURCC tag) {
    // Planar 4:2:0 holds 4 luma, 1 Cb and 1 Cr byte for 2x2 pixels: 6 bytes over 4 pixels are 12
    // bits each.
    if (tag == tv::kTagI420) return 12;
    if (tag == tv::kTagYuy2) return 16;
    // One Cb and one Cr byte serve a 4x4 block: 16 + 2 bytes over 16 pixels are 9 bits each.
    if (tag == tv::kTagYvu9) return 9;
    return 24;
}

}  // namespace

// Finds the first frame of the time window, then runs three stages: this thread reads packets, the
// pool decompresses and converts them, and a single writer thread receives the results in stream
// order. Damaged frames are dropped before the pool. Totals are judged only after both later
// stages have drained, and PNG files get their final names after that, so an error up to then
// leaves none of them committed.
int RunDecode(int argc, char** argv, int first) {
    std::vector<std::string> valueOptions = {"threads", "vcodec", "pix-fmt"};
    for (const char* o : kTimeWindowOptions) valueOptions.push_back(o);
    const Args args =
        ParseArgs(argc, argv, first, valueOptions,
                  {"quiet", "help", "corner-check", "overwrite", "no-overwrite", "an", "strict"});
    // Handled before the count of file names, so that --help works without IN and OUT.
    if (args.Has("help")) {
        std::fputs(kDecodeHelp, stdout);
        return kExitOk;
    }
    if (args.positional.size() != 2)
        UsageFail("decode needs IN.avi and OUT (see tavrin decode --help)");
    const std::string inPath = args.positional[0], outPath = args.positional[1];
    if (inPath == "-") UsageFail("decode reads an AVI file, not standard input");
    const CommonOptions common = ReadCommonOptions(args);
    const bool png = IsPngSequence(outPath);
    const bool discard = outPath == "null";  // decode only, for timing
    const bool asPlayer = args.Has("corner-check");
    const Overwrite overwrite = ReadOverwrite(args);
    // Checks the pattern before any work; -y or a yes for the first picture stands for all.
    const std::string firstOut = png ? SequencePath(outPath, 1) : outPath;
    CheckOutput(firstOut, {inPath}, overwrite);
    // Once CheckOutput has returned, an existing first file means that replacing was agreed to. If
    // the first picture is not there but the seventh is, mayReplace is false and emit() puts the
    // question when it reaches the seventh.
    const bool mayReplace = overwrite == Overwrite::kYes || FileExists(firstOut);
    const TimeWindow window = ReadTimeWindow(args);
    // The time options are a list shared with encode, so -r parses here too and has to be turned
    // down by hand.
    if (window.rate.num > 0) UsageFail("-r applies to encode; decode keeps the stream's rate");
    const bool keepAudio = !args.Has("an");

    Demuxer demuxer;
    OpenDemuxer(demuxer, inPath);
    demuxer.strict = args.Has("strict");
    AudioCarrier audio;
    // Set before the seek and the first ReadPacket, because audio packets turn up between the
    // video packets while the first frame is still being looked for.
    if (keepAudio) demuxer.otherPacket = [&](AVPacket* p) { CarryAudioPacket(audio, p); };
    SeekToWindow(demuxer, window);
    const AVCodecParameters* par = demuxer.Stream()->codecpar;
    // A bit count of 0 means that the file gave none; the tag then decides.
    const int bits =
        par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : KnownBitCount(par->codec_tag);
    bool capitals = false;
    const tv::FOURCC tag = ReadableTag(par->codec_tag, &capitals);
    if (capitals && !common.quiet) {
        std::fprintf(
            stderr,
            "tavrin: the stream's FourCC is TRQ4 in capitals; its frames are read as trq4\n");
    }
    // Describes the compressed frames and is what every later size check works from. The sign of
    // the height is dropped, so -480 is taken as 480.
    const tv::BITMAPINFOHEADER src =
        StreamFrameHeader(tag, par->width, par->height < 0 ? -par->height : par->height, bits);

    // Declared ahead of the workers, whose decoders are built on it, so that it is destroyed after
    // them.
    tv::host::Driver driver;
    if (!driver.loaded()) Fail("the driver did not load");
    const DecoderSetup setup = PrepareDecoder(driver, src);
    // A reference into setup, which therefore has to stay alive and unchanged while frames are
    // decoded. biHeight keeps its sign here, since the conversion needs the row order; width and
    // height are the plain size for the outputs.
    const tv::BITMAPINFOHEADER& dst = *setup.dst.header();
    const int width = dst.biWidth, height = dst.biHeight < 0 ? -dst.biHeight : dst.biHeight;

    const AVRational rate = StreamFrameRate(demuxer);
    const double frameSeconds = 1.0 / av_q2d(rate);
    const double windowStart = FileStartSeconds(demuxer) + window.start;
    PacketPtr firstPacket(av_packet_alloc());
    if (!firstPacket) Fail("out of memory");
    double firstTime = 0;
    // A seek may land before the wanted time, so packets are passed over until one lies within
    // half a frame of it. At 25 fps with -ss 2, a frame at 1.96 is skipped and one at 1.98 or
    // later is taken, which keeps a timestamp rounded slightly down from being lost. Frames are
    // decompressed independently of each other, so the skipped ones need no decoding. last is the
    // time expected for the coming packet.
    for (double last = windowStart;;) {
        if (!ReadPacket(demuxer, firstPacket.get())) {
            Fail("'" + inPath + "' holds no frames" + (window.start > 0 ? " after -ss" : ""));
        }
        firstTime = PacketSeconds(demuxer, firstPacket.get(), last);
        last = firstTime + frameSeconds;
        if (window.start <= 0 || firstTime >= windowStart - frameSeconds / 2) break;
        av_packet_unref(firstPacket.get());
    }
    // -1 stands for no limit; the tests below look at the sign.
    double end = window.length > 0 ? firstTime + window.length : -1;
    if (window.frames > 0) {
        // A frame limit is also turned into a time, so that the audio can stop with the pictures.
        // With the first frame at 10 s, 25 fps, -t 2 and --frames 25, the two ends are 12 and 11,
        // and 11 wins.
        const double byFrames = firstTime + double(window.frames) * frameSeconds;
        end = end < 0 || byFrames < end ? byFrames : end;
    }
    // Whether the codec draws this format at all is asked with a frame of the header's
    // size, so only once the first frame shows that the frames are really that large.
    const std::size_t firstNeed =
        ExpectedFrameSize(src, firstPacket->data, std::size_t(firstPacket->size));
    // A first frame that is too short, or whose size cannot be worked out (0), skips the question.
    // The reading loop applies the same two tests and counts it as damaged instead.
    if (firstNeed != 0 && std::size_t(firstPacket->size) >= firstNeed &&
        !CodecDrawsFormat(driver, src)) {
        Fail("the " + FourCCText(setup.codec->handler) + " codec cannot decode frames " +
             std::to_string(src.biWidth) + "x" + std::to_string(src.biHeight) +
             " (it draws nothing for them)");
    }
    MediaWriter writer;
    // Empty on purpose: null opens no writer, and it also stays out of the PNG branch that refuses
    // --vcodec and --pix-fmt.
    if (discard) {
    } else if (!png) {
        MediaExtras extras;
        extras.sampleAspect = av_guess_sample_aspect_ratio(demuxer.format, demuxer.Stream(), nullptr);
        if (keepAudio) {
            // Handed over by pointer, so audio has to outlive the writing. It is attached while
            // the file is being opened, and StartAudio follows once the outputs are ready.
            extras.audio = &audio;
            extras.audioSource = demuxer.format;
        }
        OpenMediaWriter(writer, outPath, width, height, rate, args.Get("vcodec", ""),
                        args.Get("pix-fmt", ""), common.threads, extras);
    } else if (args.Has("vcodec") || args.Has("pix-fmt")) {
        UsageFail("--vcodec and --pix-fmt do not apply to a PNG sequence");
    }
    if (png && keepAudio) {
        int streams = 0;
        for (unsigned i = 0; i < demuxer.format->nb_streams; ++i)
            streams += demuxer.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? 1 : 0;
        if (streams > 0) Warn("a PNG sequence holds no audio; the source's audio is left out");
    }
    // Gets the same start and end as the picture loop, so both are cut at the same moments.
    StartAudio(audio, firstTime, end);
    // For PNG and null the writer was not opened, and work() does not get as far as the
    // conversions that use this value.
    const AVPixelFormat outFormat = writer.pixelFormat;

    // Sized once and filled on demand, so the vector does not move while pool threads use their
    // slots, and a file with fewer frames than threads does not need every codec instance.
    std::vector<std::unique_ptr<DecodeWorker>> workers(std::size_t(common.threads));
    auto work = [&](int index, DecodeItem& item) {
        // A reference to the slot, not a copy, so that the worker made below is found again for
        // the next frame with this index.
        auto& w = workers[std::size_t(index)];
        CheckFrameLength(src, item.packet->data, std::size_t(item.packet->size), item.number);
        if (!w) w = std::make_unique<DecodeWorker>(driver, setup);
        SizeDibBuffer(w->dib, dst.biWidth, dst.biHeight, dst.biBitCount);
        DecodeResult r;
        // A false return still leaves a picture in dib: without --corner-check the steps below
        // convert and write it like any other.
        r.drawn = DecompressFrameChecked(w->decoder, item.packet->data,
                                         std::size_t(item.packet->size), w->dib.data(), item.number);
        // The compressed bytes are released before the conversion, so that they don't add to the
        // memory held by waiting results.
        item.packet.reset();
        if (discard || (asPlayer && !r.drawn)) return r;
        const int bitCount = dst.biBitCount;
        // A positive height means bottom-up rows. Such 24 and 32 bit bitmaps go straight into the
        // writer's pixel format; 16 and 8 bits, top-down rows and PNG take the way through a plain
        // BGR picture, where the palette is applied for 8 bits.
        if (!png && dst.biHeight > 0 && (bitCount == 24 || bitCount == 32)) {
            r.frame = ConvertFromDib(w->converter, w->dib.data(), dst.biWidth, dst.biHeight,
                                     bitCount, outFormat);
            return r;
        }
        DibToPicture(w->dib.data(), dst.biWidth, dst.biHeight, dst.biBitCount, &setup.palette,
                     w->picture);
        // PNG compression is done here, in parallel, which leaves the writer thread only finished
        // bytes to store.
        if (png)
            r.png = EncodePng(w->picture);
        else
            r.frame = ConvertFromBgr(w->converter, w->picture, outFormat);
        return r;
    };

    // PNG files stay under temporary names until every frame is there.
    std::vector<std::unique_ptr<OutputFile>> pictures;
    {
        Progress progress = StartProgress("decoding", AnnouncedFrames(demuxer), common.quiet);
        // Changed by write() and emit() on the writer thread. This thread must not read them until
        // stage.Finish() has returned.
        std::int64_t done = 0, notDrawn = 0, written = 0, held = 0;
        // With --corner-check a refused frame shows the picture before it, as in a player
        // that decodes into the same buffer every time; refused frames before the first
        // drawn one wait for it, so that no output ever receives an invented picture.
        std::vector<std::uint8_t> lastPng;
        FramePtr lastFrame;
        auto emit = [&](DecodeResult& r) {
            if (png) {
                // Files are numbered by pictures written, from 1, so a damaged frame that was left
                // out makes no gap in the sequence.
                const std::string path = SequencePath(outPath, written + 1);
                if (!mayReplace && FileExists(path)) CheckOutput(path, {inPath}, overwrite);
                pictures.push_back(std::make_unique<OutputFile>(path));
                WriteWholeFile(pictures.back()->WritePath(), r.png);
            } else {
                WriteMediaFrame(writer, r.frame.get());
            }
            ++written;
        };
        auto write = [&](DecodeResult& r) {
            // Counted before the return for null, so that the timing and the count of refused
            // frames are right when nothing is written.
            notDrawn += r.drawn ? 0 : 1;
            UpdateProgress(progress, ++done);
            if (discard) return;
            if (!asPlayer) {
                emit(r);
                return;
            }
            // Nothing has been drawn yet, so there is no picture to repeat; only the number of
            // waiting frames is kept.
            if (!r.drawn && written == 0) {
                ++held;
                return;
            }
            if (!r.drawn) {
                if (png) r.png = lastPng;
                // A clone is a new AVFrame that refers to the same pixel data, so repeating a
                // picture is cheap and each output frame has its own fields. A null result means
                // that memory ran out.
                if (!png) r.frame.reset(av_frame_clone(lastFrame.get()));
                if (!png && !r.frame) Fail("out of memory");
            } else if (png) {
                lastPng = r.png;
            } else {
                lastFrame.reset(av_frame_clone(r.frame.get()));
                if (!lastFrame) Fail("out of memory");
            }
            // Pays the debt of the refused frames at the start. For refused, refused, drawn,
            // refused: held reaches 2, the drawn picture is emitted twice here and once below, and
            // the last frame repeats it, which gives four outputs for four inputs.
            for (; held > 0; --held) {
                DecodeResult copy;
                if (png) copy.png = r.png;
                if (!png) copy.frame.reset(av_frame_clone(r.frame.get()));
                if (!png && !copy.frame) Fail("out of memory");
                emit(copy);
            }
            emit(r);
        };
        // Pictures are written on a thread of their own while this one reads.
        SerialStage<DecodeResult> stage(8, write);
        auto sink = [&](DecodeResult& r) { stage.Push(std::move(r)); };
        // number counts intact frames handed to the pool, seen every packet dealt with, damaged
        // ones included.
        std::int64_t number = 0, seen = 0, damaged = 0;
        {
            // Packets are submitted only while the pool is not full, so memory use does not grow
            // with the length of the file.
            OrderedPool<DecodeItem, DecodeResult> pool(common.threads, 2 * common.threads + 2, work);
            PacketPtr packet = std::move(firstPacket);
            // Starts one frame early because the step is added before use: the first packet's
            // expected time comes out as firstTime.
            for (double last = firstTime - frameSeconds;;) {
                last = PacketSeconds(demuxer, packet.get(), last + frameSeconds);
                // The small tolerance makes a frame that falls on the end, apart from rounding,
                // count as past it: with the end at 11, one at 10.9999999999 is left out.
                if (end >= 0 && last >= end - 1e-9) break;
                const std::size_t need =
                    ExpectedFrameSize(src, packet->data, std::size_t(packet->size));
                // The size is tested as well as the demuxer's flag, because a packet can be short
                // of what its frame needs without being flagged.
                if ((packet->flags & AV_PKT_FLAG_CORRUPT) || need == 0 ||
                    std::size_t(packet->size) < need) {
                    // A frame cut short is left out; the frames after it are kept.
                    NoteDamage(demuxer, "'" + inPath + "' is truncated or corrupt at frame " +
                                            std::to_string(seen));
                    ++damaged;
                } else {
                    while (pool.Full()) {
                        DecodeResult r = pool.Next();
                        sink(r);
                    }
                    pool.Submit(DecodeItem{number++, std::move(packet)});
                    while (auto r = pool.TryNext()) sink(*r);
                }
                ++seen;
                // The old packet was moved into the pool or is damaged, so each read gets a new
                // one.
                packet.reset(av_packet_alloc());
                if (!packet) Fail("out of memory");
                if (!ReadPacket(demuxer, packet.get())) break;
                if (window.frames > 0 && number >= window.frames) break;
            }
            // Results still in work are collected in order before the pool goes out of scope.
            while (pool.InFlight() > 0) {
                DecodeResult r = pool.Next();
                sink(r);
            }
        }
        // Has to come before the counters are read and before the output is closed, since write()
        // uses both on its own thread.
        stage.Finish();
        const std::int64_t announced = demuxer.Stream()->nb_frames;
        // Fewer frames than announced points to a cut file only if the whole stream was asked for;
        // with -ss, -t or --frames it is expected. Damage noted earlier already accounts for
        // missing frames.
        const bool whole = window.start <= 0 && end < 0;
        if (whole && announced > 0 && seen < announced && demuxer.damage.empty()) {
            NoteDamage(demuxer, "'" + inPath + "' is truncated: " + std::to_string(seen) + " of " +
                                    std::to_string(announced) + " frames are there");
        }
        if (damaged > 1)
            demuxer.damage += " (" + std::to_string(damaged) + " damaged frames left out)";
        // An output without a single picture is treated as an error, not as a damaged input that
        // was partly kept.
        if (number == 0) {
            Fail(demuxer.damage.empty() ? "'" + inPath + "' holds no intact frames"
                                        : demuxer.damage + "; no frame is intact");
        }
        // No drawn picture came that could stand in for the refused ones, so there is nothing to
        // write.
        if (asPlayer && notDrawn == done && done > 0) {
            Fail("the " + FourCCText(setup.codec->handler) + " codec's corner check refused all " +
                 std::to_string(done) + " frames of '" + inPath +
                 "' (pictures whose corners are strongly coloured); decode without --corner-check "
                 "to draw them");
        }
        // The audio is finished before the container that holds it is closed.
        FinishAudio(audio);
        if (!png && !discard) FinishMediaWriter(writer);
        for (auto& p : pictures) p->Commit();
        FinishProgress(progress);
        const std::string refused =
            std::to_string(notDrawn) + " of " + std::to_string(done) + " frames";
        // Given even with --quiet, since the output differs from what the stream holds; the other
        // case is a mere note.
        if (notDrawn > 0 && asPlayer) {
            Warn(refused +
                 " were refused by the corner check (pictures whose corners are strongly "
                 "coloured); the picture before each was repeated");
        } else if (notDrawn > 0 && !common.quiet) {
            std::fprintf(stderr,
                         "tavrin: %s would not be drawn by a Video for Windows player (the %s "
                         "codec's corner check refuses pictures whose corners are strongly "
                         "coloured); all are drawn here\n",
                         refused.c_str(), FourCCText(setup.codec->handler).c_str());
        }
        if (!common.quiet) {
            const double seconds = ElapsedSeconds(progress);
            std::fprintf(stderr,
                         "tavrin: decoded %lld frames %dx%d %s to %d-bit RGB, %.1f fps -> %s\n",
                         (long long)done, width, height, FourCCText(src.biCompression).c_str(),
                         int(dst.biBitCount), seconds > 0 ? double(done) / seconds : 0.0,
                         outPath == "-" ? "standard output" : outPath.c_str());
        }
        // Reported whatever --quiet says. The output is already complete here, and only the exit
        // code tells a script that frames are missing.
        if (!demuxer.damage.empty()) {
            std::fprintf(stderr,
                         "tavrin: damaged input: %s; the %lld intact frames were written to '%s'\n",
                         demuxer.damage.c_str(), (long long)done,
                         outPath == "-" ? "standard output" : outPath.c_str());
            return kExitDamaged;
        }
    }
    return kExitOk;
}

}  // namespace tavrin
