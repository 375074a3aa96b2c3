// tavrin decode: the frames of an AVI's video stream decompressed by the Tavrin codec
// that accepts them, to RGB of the stream's own depth, written as Y4M, a PNG sequence
// or any video file ffmpeg's libraries write.
#include <cstdio>
#include <memory>
#include <vector>

#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "platform/bitmap.h"
#include "media_reader.h"
#include "media_writer.h"
#include "parallel.h"
#include "png_out.h"
#include "progress.h"

namespace tavrin {

const char kDecodeHelp[] =
    "usage: tavrin decode IN.avi OUT [--vcodec NAME] [--pix-fmt NAME] [--threads N] [--quiet]\n"
    "\n"
    "Decodes the video stream of IN.avi with the Tavrin codec that accepts it (TRQ4 to\n"
    "the RGB depth it was made from, the raw codecs to 24-bit RGB). OUT is\n"
    "  a Y4M file (.y4m), or - for Y4M on standard output,\n"
    "  a PNG sequence: a pattern with one frame number, e.g. frame_%05d.png,\n"
    "  or any file ffmpeg's libraries write (.mkv, .avi, .nut: lossless FFV1 by default),\n"
    "  or null: decode and discard the pictures (for timing).\n"
    "A frame the codec leaves undrawn (its output stage refuses pictures whose corners\n"
    "are strongly coloured) repeats the picture before it, as a player shows it.\n"
    "\n"
    "  --vcodec NAME   ffmpeg encoder for a video file output (e.g. ffv1, utvideo, huffyuv)\n"
    "  --pix-fmt NAME  pixel format of a video or Y4M output (default: yuv420p for Y4M,\n"
    "                  the encoder's closest to RGB otherwise)\n"
    "  --threads N     frames decompressed in parallel, one codec instance each\n"
    "  --quiet         no progress bar and no summary\n";

namespace {

struct DecodeItem {
    std::int64_t number = 0;
    PacketPtr packet;
};

struct DecodeResult {
    bool drawn = true;
    std::vector<std::uint8_t> png;
    FramePtr frame;
};

struct DecodeWorker {
    FrameDecoder decoder;
    FrameConverter converter;
    std::vector<std::uint8_t> dib;
    Bgr24Picture picture;
    DecodeWorker(const tv::host::Driver& d, const DecoderSetup& s) : decoder(d, s) {}
};

// The bit count a stream's header should have given, for writers that leave it out.
int KnownBitCount(tv::FOURCC tag) {
    if (tag == tv::kTagI420) return 12;
    if (tag == tv::kTagYuy2) return 16;
    if (tag == tv::kTagYvu9) return 9;
    return 24;
}

}  // namespace

int RunDecode(int argc, char** argv, int first) {
    const Args args = ParseArgs(argc, argv, first, {"threads", "vcodec", "pix-fmt"}, {"quiet", "help"});
    if (args.Has("help")) {
        std::fputs(kDecodeHelp, stdout);
        return kExitOk;
    }
    if (args.positional.size() != 2) UsageFail("decode needs IN.avi and OUT (see tavrin decode --help)");
    const std::string inPath = args.positional[0], outPath = args.positional[1];
    if (inPath == "-") UsageFail("decode reads an AVI file, not standard input");
    const CommonOptions common = ReadCommonOptions(args);
    const bool png = IsPngSequence(outPath);
    const bool discard = outPath == "null";  // decode only, for timing
    if (png) SequencePath(outPath, 1);  // checks the pattern before any work

    Demuxer demuxer;
    OpenDemuxer(demuxer, inPath);
    const AVCodecParameters* par = demuxer.Stream()->codecpar;
    const int bits = par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample
                                                    : KnownBitCount(par->codec_tag);
    const tv::BITMAPINFOHEADER src =
        StreamFrameHeader(par->codec_tag, par->width, par->height < 0 ? -par->height : par->height, bits);

    tv::host::Driver driver;
    if (!driver.loaded()) Fail("the driver did not load");
    const DecoderSetup setup = PrepareDecoder(driver, src);
    const tv::BITMAPINFOHEADER& dst = *setup.dst.header();
    const int width = dst.biWidth, height = dst.biHeight < 0 ? -dst.biHeight : dst.biHeight;

    PacketPtr firstPacket(av_packet_alloc());
    if (!firstPacket) Fail("out of memory");
    if (!ReadPacket(demuxer, firstPacket.get())) Fail("'" + inPath + "' holds no frames");
    MediaWriter writer;
    if (discard) {
    } else if (!png) {
        OpenMediaWriter(writer, outPath, width, height, StreamFrameRate(demuxer),
                        args.Get("vcodec", ""), args.Get("pix-fmt", ""), common.threads);
    } else if (args.Has("vcodec") || args.Has("pix-fmt")) {
        UsageFail("--vcodec and --pix-fmt do not apply to a PNG sequence");
    }
    const AVPixelFormat outFormat = writer.pixelFormat;

    std::vector<std::unique_ptr<DecodeWorker>> workers(std::size_t(common.threads));
    auto work = [&](int index, DecodeItem& item) {
        auto& w = workers[std::size_t(index)];
        if (!w) w = std::make_unique<DecodeWorker>(driver, setup);
        SizeDibBuffer(w->dib, dst.biWidth, dst.biHeight, dst.biBitCount);
        DecodeResult r;
        r.drawn = DecompressFrameDrawn(w->decoder, item.packet->data, std::size_t(item.packet->size),
                                       w->dib.data(), item.number);
        item.packet.reset();
        if (discard) return r;
        const int bitCount = dst.biBitCount;
        if (!png && dst.biHeight > 0 && (bitCount == 24 || bitCount == 32)) {
            r.frame = ConvertFromDib(w->converter, w->dib.data(), dst.biWidth, dst.biHeight, bitCount, outFormat);
            return r;
        }
        DibToPicture(w->dib.data(), dst.biWidth, dst.biHeight, dst.biBitCount, &setup.palette,
                     w->picture);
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
        std::int64_t done = 0, notDrawn = 0;
        // A frame the codec did not draw shows the picture before it, as in a player
        // that decodes into the same buffer every time (black before the first).
        std::vector<std::uint8_t> lastPng;
        FramePtr lastFrame;
        auto write = [&](DecodeResult& r) {
            if (!r.drawn && done == 0 && !CodecDrawsFormat(driver, src)) {
                Fail("the " + FourCCText(setup.codec->handler) + " codec cannot decode frames " +
                     std::to_string(src.biWidth) + "x" + std::to_string(src.biHeight) +
                     " (it draws nothing for them)");
            }
            if (discard) {
                notDrawn += r.drawn ? 0 : 1;
                UpdateProgress(progress, ++done);
                return;
            }
            if (!r.drawn) {
                ++notDrawn;
                if (png && !lastPng.empty()) r.png = lastPng;
                if (!png && lastFrame) r.frame.reset(av_frame_clone(lastFrame.get()));
                if (!png && !r.frame) Fail("out of memory");
            } else if (png) {
                lastPng = r.png;
            } else {
                lastFrame.reset(av_frame_clone(r.frame.get()));
            }
            if (png) {
                pictures.push_back(std::make_unique<OutputFile>(SequencePath(outPath, done + 1)));
                WriteWholeFile(pictures.back()->WritePath(), r.png);
            } else {
                WriteMediaFrame(writer, r.frame.get());
            }
            UpdateProgress(progress, ++done);
        };
        // Pictures are written on a thread of their own while this one reads.
        SerialStage<DecodeResult> stage(8, write);
        auto sink = [&](DecodeResult& r) { stage.Push(std::move(r)); };
        std::int64_t number = 0;
        {
            OrderedPool<DecodeItem, DecodeResult> pool(common.threads, 2 * common.threads + 2, work);
            PacketPtr packet = std::move(firstPacket);
            for (;;) {
                if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                    Fail("'" + inPath + "' is truncated or corrupt at frame " + std::to_string(number));
                }
                while (pool.Full()) {
                    DecodeResult r = pool.Next();
                    sink(r);
                }
                pool.Submit(DecodeItem{number++, std::move(packet)});
                while (auto r = pool.TryNext()) sink(*r);
                packet.reset(av_packet_alloc());
                if (!packet) Fail("out of memory");
                if (!ReadPacket(demuxer, packet.get())) break;
            }
            while (pool.InFlight() > 0) {
                DecodeResult r = pool.Next();
                sink(r);
            }
        }
        stage.Finish();
        const std::int64_t announced = demuxer.Stream()->nb_frames;
        if (announced > 0 && number < announced) {
            Fail("'" + inPath + "' is truncated: " + std::to_string(number) + " of " +
                 std::to_string(announced) + " frames are there");
        }
        if (notDrawn == done && done > 0) {
            Fail("the " + FourCCText(setup.codec->handler) + " codec drew none of the frames of '" + inPath +
                 "' (it draws nothing for pictures whose corners are strongly coloured)");
        }
        if (!png && !discard) FinishMediaWriter(writer);
        for (auto& p : pictures) p->Commit();
        FinishProgress(progress);
        if (notDrawn > 0) {
            Warn(std::to_string(notDrawn) + " of " + std::to_string(done) +
                 " frames were not drawn by the codec (it refuses pictures whose corners are "
                 "strongly coloured); the picture before each was repeated");
        }
        if (!common.quiet) {
            const double seconds = ElapsedSeconds(progress);
            std::fprintf(stderr, "tavrin: decoded %lld frames %dx%d %s to %d-bit RGB, %.1f fps -> %s\n",
                         (long long)done, width, height, FourCCText(src.biCompression).c_str(),
                         int(dst.biBitCount), seconds > 0 ? double(done) / seconds : 0.0,
                         outPath == "-" ? "standard output" : outPath.c_str());
        }
    }
    return kExitOk;
}

}  // namespace tavrin
