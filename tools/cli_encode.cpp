// tavrin encode: pictures from any source ffmpeg's libraries read, turned into RGB
// bitmaps of the chosen depth, compressed by a Tavrin codec, written to an AVI.
#include <cstdio>
#include <memory>
#include <vector>

#include "avi_writer.h"
#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "media_reader.h"
#include "parallel.h"
#include "progress.h"

namespace tavrin {

const char kEncodeHelp[] =
    "usage: tavrin encode IN OUT.avi [--codec trq4|i420|yuy2|yvu9] [--quality N]\n"
    "                     [--depth 8|16|24|32] [--threads N] [--quiet]\n"
    "\n"
    "IN is any video file or picture sequence (e.g. img_%04d.png) that ffmpeg's\n"
    "libraries read, or - for a Y4M stream on standard input. Every picture becomes a\n"
    "bottom-up RGB bitmap of the chosen depth (16 bits: 5-5-5; 8 bits: indices of the\n"
    "nearest colours of the codecs' fixed palette) and is compressed by the codec.\n"
    "\n"
    "  --codec C     trq4 (default), i420, yuy2 or yvu9\n"
    "  --quality N   TRQ4 quality 0..10000 (default 10000; 5000 and up: 4-bit luma codes)\n"
    "  --depth D     RGB depth handed to the codec: 24 (default), 32, 16, or 8 (TRQ4 only)\n"
    "  --threads N   frames compressed in parallel, one codec instance each\n"
    "  --quiet       no progress bar and no summary\n";

namespace {

struct EncodeItem {
    std::int64_t number = 0;
    FramePtr picture;
};

struct EncodeWorker {
    FrameEncoder encoder;
    PictureConverter converter;
    Bgr24Picture picture;
    std::vector<std::uint8_t> dib;
    EncodeWorker(const tv::host::Driver& d, const EncoderSetup& s) : encoder(d, s) {}
};

}  // namespace

int RunEncode(int argc, char** argv, int first) {
    const Args args = ParseArgs(argc, argv, first, {"codec", "quality", "depth", "threads"},
                                {"quiet", "help"});
    if (args.Has("help")) {
        std::fputs(kEncodeHelp, stdout);
        return kExitOk;
    }
    if (args.positional.size() != 2) UsageFail("encode needs IN and OUT.avi (see tavrin encode --help)");
    const std::string inPath = args.positional[0], outPath = args.positional[1];
    const std::string codecName = args.Get("codec", "trq4");
    const CodecChoice* codec = FindCodec(codecName);
    if (!codec) UsageFail("unknown codec '" + codecName + "' (choose " + CodecNameList() + ")");
    const int depth = int(args.GetInt("depth", 24, 1, 64));
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        UsageFail("--depth must be 8, 16, 24 or 32, not " + std::to_string(depth));
    }
    const long quality = args.GetInt("quality", -1, 0, 10000);
    if (codec->raw && quality >= 0) Warn(std::string("the ") + codec->name + " codec has no quality; --quality is ignored");
    const CommonOptions common = ReadCommonOptions(args);
    if (outPath == "-") UsageFail("an AVI cannot be written to standard output (it needs seeking)");

    Demuxer demuxer;
    OpenDemuxer(demuxer, inPath);
    VideoDecoder decoder;
    OpenVideoDecoder(decoder, demuxer, common.threads < 8 ? common.threads : 8);
    FramePtr firstPicture = ReadPicture(decoder, demuxer);
    if (!firstPicture) Fail("'" + inPath + "' holds no pictures");
    const int width = firstPicture->width, height = firstPicture->height;

    tv::host::Driver driver;
    if (!driver.loaded()) Fail("the driver did not load");
    const EncoderSetup setup = PrepareEncoder(driver, *codec, width, height, depth, quality);
    std::unique_ptr<NearestColour> nearest;
    if (depth == 8) nearest = std::make_unique<NearestColour>(setup.palette);

    // A codec may take a format for compression that it cannot draw back; say so now
    // rather than leave a file nothing here can play.
    try {
        if (!CodecDrawsFormat(driver, *setup.out.header())) {
            Warn("the " + FourCCText(codec->handler) + " codec draws nothing for " +
                 std::to_string(setup.out.header()->biWidth) + "x" +
                 std::to_string(setup.out.header()->biHeight) + " frames; this file will not play back");
        }
    } catch (const Failure& f) {
        Warn("this file may not play back: " + f.message);
    }

    AviWriter avi;
    OpenAvi(avi, outPath, *setup.out.header(), StreamFrameRate(demuxer));

    std::vector<std::unique_ptr<EncodeWorker>> workers(std::size_t(common.threads));
    auto work = [&](int index, EncodeItem& item) {
        auto& w = workers[std::size_t(index)];
        if (!w) w = std::make_unique<EncodeWorker>(driver, setup);
        if (item.picture->width != width || item.picture->height != height) {
            Fail("picture " + std::to_string(item.number) + " of '" + inPath + "' is " +
                 std::to_string(item.picture->width) + "x" + std::to_string(item.picture->height) +
                 ", the first was " + std::to_string(width) + "x" + std::to_string(height));
        }
        SizeDibBuffer(w->dib, width, height, depth);
        if (depth == 24 || depth == 32) {
            // Straight into the bitmap, bottom row first.
            const int stride = int(DibStride(width, depth));
            ConvertPicture(w->converter, item.picture.get(),
                           depth == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0,
                           w->dib.data() + std::size_t(height - 1) * std::size_t(stride), -stride);
        } else {
            ConvertToBgr(w->converter, item.picture.get(), w->picture);
            PictureToDib(w->picture, depth, nearest.get(), w->dib.data());
        }
        item.picture.reset();
        return CompressFrame(w->encoder, w->dib.data(), item.number);
    };

    Progress progress = StartProgress("encoding", AnnouncedFrames(demuxer), common.quiet);
    // The file is written on a thread of its own while this one reads and decodes.
    SerialStage<std::vector<std::uint8_t>> writer(8, [&](std::vector<std::uint8_t>& frame) {
        WriteAviFrame(avi, frame);
        UpdateProgress(progress, avi.frames);
    });
    auto sink = [&](std::vector<std::uint8_t>& frame) { writer.Push(std::move(frame)); };
    {
        OrderedPool<EncodeItem, std::vector<std::uint8_t>> pool(common.threads, 2 * common.threads + 2, work);
        std::int64_t number = 0;
        for (FramePtr picture = std::move(firstPicture); picture; picture = ReadPicture(decoder, demuxer)) {
            while (pool.Full()) {
                auto r = pool.Next();
                sink(r);
            }
            pool.Submit(EncodeItem{number++, std::move(picture)});
            while (auto r = pool.TryNext()) sink(*r);
        }
        while (pool.InFlight() > 0) {
            auto r = pool.Next();
            sink(r);
        }
    }
    writer.Finish();
    FinishAvi(avi);
    FinishProgress(progress);
    if (decoder.badPackets > 0) {
        Warn(std::to_string(decoder.badPackets) + " damaged packets of '" + inPath + "' were skipped");
    }
    if (!common.quiet) {
        const tv::BITMAPINFOHEADER& h = *setup.out.header();
        const double seconds = ElapsedSeconds(progress);
        const double perFrame = avi.frames ? double(avi.bytes) / double(avi.frames) : 0;
        std::fprintf(stderr,
                     "tavrin: wrote %s: %lld frames %dx%d %s (%d-bit input), %.0f bytes per frame "
                     "(%.2f bits per pixel), %.1f fps\n",
                     outPath.c_str(), (long long)avi.frames, int(h.biWidth), int(h.biHeight),
                     FourCCText(h.biCompression).c_str(), depth, perFrame,
                     perFrame * 8.0 / (double(h.biWidth) * double(h.biHeight)),
                     seconds > 0 ? double(avi.frames) / seconds : 0.0);
    }
    return kExitOk;
}

}  // namespace tavrin
