// tavrin encode: pictures from any source ffmpeg's libraries read, turned into RGB
// bitmaps of the chosen depth, compressed by a Tavrin codec, written to an AVI.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <memory>
#include <vector>

#include "avi_writer.h"
#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "corner_fit.h"
#include "driver/formats.h"
#include "media_reader.h"
#include "parallel.h"
#include "progress.h"

namespace tavrin {

const char kEncodeHelp[] =
    "usage: tavrin encode IN OUT.avi [--codec trq4|i420|yuy2|yvu9] [--quality N]\n"
    "                     [--depth 8|16|24|32] [--exact] [-y|-n] [--threads N] [--quiet]\n"
    "\n"
    "IN is any video file or picture sequence (e.g. img_%04d.png) that ffmpeg's\n"
    "libraries read, or - for a Y4M stream on standard input. Every picture becomes a\n"
    "bottom-up RGB bitmap of the chosen depth (16 bits: 5-5-5; 8 bits: indices of the\n"
    "nearest colours of the codecs' fixed palette) and is compressed by the codec.\n"
    "\n"
    "Video for Windows players draw no TRQ4 or YUY2 picture whose four corners are\n"
    "strongly coloured (the codecs' corner check). Each frame is decoded as a player\n"
    "will; where it would not be drawn, the fewest pixels needed inside the 4x2 blocks at\n"
    "the four corners are brought just far enough towards grey, and the count of frames\n"
    "so touched is reported.\n"
    "\n"
    "  --codec C           trq4 (default), i420, yuy2 or yvu9\n"
    "  --quality N         TRQ4 quality 0..10000 (default 10000): 5000 and up codes luma\n"
    "                      with 4-bit codes, below 5000 with 3-bit codes\n"
    "  --depth D           RGB depth handed to the codec: 24 (default), 32, 16, or 8\n"
    "                      (TRQ4 only)\n"
    "  --exact             write every picture as it is, even one players will not draw\n"
    "  -y, --overwrite     replace OUT.avi if it exists (otherwise asked on a terminal)\n"
    "  -n, --no-overwrite  never replace an existing OUT.avi\n"
    "  --threads N         frames compressed in parallel, one codec instance each\n"
    "  --quiet             no progress bar and no summary\n";

namespace {

struct EncodeItem {
    std::int64_t number = 0;
    FramePtr picture;
};

struct EncodeResult {
    std::vector<std::uint8_t> bytes;
    bool touched = false;  // corner pixels changed so that players draw it
    bool refused = false;  // players will not draw it
};

struct EncodeWorker {
    FrameEncoder encoder;
    FrameDecoder check;  // decodes each frame as a player will, corner check on
    PictureConverter converter;
    Bgr24Picture picture;
    std::vector<std::uint8_t> dib, decoded, original;
    EncodeWorker(const tv::host::Driver& d, const EncoderSetup& s, const DecoderSetup& c)
        : encoder(d, s), check(d, c) {}
};

// Rounds of corner fits for a frame the corner check refuses. Each try starts from the
// picture as it came and widens the margins of the samples that came out outside their
// bands (a frame can pass with a corner that did not, at a higher price than a fit
// where it does). Of the tries that make the frame drawn, the one whose decoded picture
// is closest to the source is kept; one that adds less than 0.2% to the frame's
// coding error as it stood (a PSNR change below 0.01 dB) ends the search at once, and
// so does a round that widens nothing once a try has passed. Neutral grey corners are
// the last resort.
void FitFrameCorners(EncodeWorker& w, const CornerInput& in, int codedWidth, int codedHeight,
                     std::int64_t number, EncodeResult& r) {
    constexpr int kRounds = 6;
    w.original.assign(w.dib.begin(), w.dib.end());
    CornerInput source = in;
    source.dib = w.original.data();
    const double goodEnough = 1.002 * PictureError(w.decoded.data(), codedWidth, codedHeight, source);
    double bestError = -1;
    auto tryFrame = [&]() {
        std::vector<std::uint8_t> bytes = CompressFrame(w.encoder, w.dib.data(), number);
        if (!DecompressFrameChecked(w.check, bytes.data(), bytes.size(), w.decoded.data(), number)) {
            return false;
        }
        const double error = PictureError(w.decoded.data(), codedWidth, codedHeight, source);
        if (bestError < 0 || error < bestError) {
            bestError = error;
            r.bytes = std::move(bytes);
        }
        return true;
    };
    CornerMargins margins;
    for (int round = 0; round < kRounds && (bestError < 0 || bestError > goodEnough); ++round) {
        CornerMargins next = margins;
        std::vector<std::size_t> tried;  // the pictures of this round's tries, by hash
        for (CornerChoice choice :
             {CornerChoice::kCheapest, CornerChoice::kCb, CornerChoice::kCr, CornerChoice::kSeen}) {
            std::copy(w.original.begin(), w.original.end(), w.dib.begin());
            CornerMargins m = margins;
            if (!FitCorners(codedWidth, codedHeight, in, m, choice)) continue;
            const std::size_t hash = std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(w.dib.data()), w.dib.size()));
            if (std::find(tried.begin(), tried.end(), hash) != tried.end()) continue;
            tried.push_back(hash);
            const bool drawn = tryFrame();
            if (drawn && bestError <= goodEnough) break;
            WidenMargins(w.decoded.data(), codedWidth, codedHeight, !drawn, m);
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 2; ++c) {
                    next.margin[k][c] = std::max(next.margin[k][c], m.margin[k][c]);
                    next.seenInside[k][c] = next.seenInside[k][c] || m.seenInside[k][c];
                }
            }
        }
        if (std::equal(&next.margin[0][0], &next.margin[0][0] + 8, &margins.margin[0][0])) {
            if (bestError >= 0) break;
            for (auto& c : next.margin) c[0] = std::min(64, 2 * c[0]), c[1] = std::min(64, 2 * c[1]);
        }
        margins = next;
    }
    if (bestError < 0) {
        std::copy(w.original.begin(), w.original.end(), w.dib.begin());
        TurnCornersGrey(codedWidth, codedHeight, in);
        tryFrame();
    }
    r.touched = bestError >= 0;
    r.refused = bestError < 0;
}

}  // namespace

int RunEncode(int argc, char** argv, int first) {
    const Args args = ParseArgs(argc, argv, first, {"codec", "quality", "depth", "threads"},
                                {"quiet", "help", "exact", "overwrite", "no-overwrite"});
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
    CheckOutput(outPath, {inPath}, ReadOverwrite(args));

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

    // Frames are tested by decoding them as a player will. The bitstream does not depend
    // on the depth recorded in a TRQ4 header, and the corner check comes before the
    // conversion to RGB: the test decodes to 24 bits, the cheapest depth to read back.
    const bool exact = args.Has("exact");
    tv::BITMAPINFOHEADER checkFormat = *setup.out.header();
    if (codec->handler == tv::kHandlerTrq4) checkFormat.biBitCount = 24;
    const DecoderSetup checkSetup = PrepareDecoder(driver, checkFormat);
    const int codedWidth = checkSetup.dst.header()->biWidth;
    const int codedHeight = checkSetup.dst.header()->biHeight;

    AviWriter avi;
    OpenAvi(avi, outPath, *setup.out.header(), StreamFrameRate(demuxer));

    std::vector<std::unique_ptr<EncodeWorker>> workers(std::size_t(common.threads));
    auto work = [&](int index, EncodeItem& item) {
        auto& w = workers[std::size_t(index)];
        if (!w) w = std::make_unique<EncodeWorker>(driver, setup, checkSetup);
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
        EncodeResult r;
        r.bytes = CompressFrame(w->encoder, w->dib.data(), item.number);
        if (!w->check.hasCornerCheck) return r;
        SizeDibBuffer(w->decoded, codedWidth, codedHeight, 24);
        if (DecompressFrameChecked(w->check, r.bytes.data(), r.bytes.size(), w->decoded.data(),
                                   item.number)) {
            return r;
        }
        r.refused = true;
        if (exact) return r;
        const std::size_t stride = DibStride(width, depth);
        const CornerInput in{w->dib.data(), stride, depth, &setup.palette, nearest.get()};
        FitFrameCorners(*w, in, codedWidth, codedHeight, item.number, r);
        return r;
    };

    Progress progress = StartProgress("encoding", AnnouncedFrames(demuxer), common.quiet);
    // The file is written on a thread of its own while this one reads and decodes.
    std::int64_t touched = 0, refused = 0;
    SerialStage<EncodeResult> writer(8, [&](EncodeResult& frame) {
        WriteAviFrame(avi, frame.bytes);
        touched += frame.touched ? 1 : 0;
        refused += frame.refused ? 1 : 0;
        UpdateProgress(progress, avi.frames);
    });
    auto sink = [&](EncodeResult& frame) { writer.Push(std::move(frame)); };
    {
        OrderedPool<EncodeItem, EncodeResult> pool(common.threads, 2 * common.threads + 2, work);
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
    const std::string frames = " of " + std::to_string(avi.frames) + " frames";
    if (refused > 0 && exact) {
        Warn(std::to_string(refused) + frames + " will not be drawn by Video for Windows players " +
             "(their corners are strongly coloured; without --exact the corners are adjusted)");
    } else if (refused > 0) {
        Warn(std::to_string(refused) + frames + " will not be drawn by Video for Windows players " +
             "(their corners could not be adjusted)");
    }
    if (touched > 0 && !common.quiet) {
        std::fprintf(stderr,
                     "tavrin: %lld%s had corner pixels brought towards grey so that Video for "
                     "Windows players draw them (--exact keeps them as they are)\n",
                     (long long)touched, frames.c_str());
    }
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
