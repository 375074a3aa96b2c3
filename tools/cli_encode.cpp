// tavrin encode: pictures from any source ffmpeg's libraries read, turned into RGB
// bitmaps of the chosen depth, compressed by a Tavrin codec, written to an AVI.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>
#include <memory>
#include <vector>

#include "audio_carry.h"
#include "avi_writer.h"
#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "corner_fit.h"
#include "platform/bitmap.h"
#include "frame_timing.h"
#include "media_reader.h"
#include "parallel.h"
#include "progress.h"

namespace tavrin {

// Goes out through fputs, so %04d is not taken for a conversion. The defaults it names for codec
// and depth are set separately in RunEncode and have to be changed together with the text.
const char kEncodeHelp[] =
    "usage: tavrin encode IN OUT.avi|OUT.mkv [--codec trq4|i420|yuy2|yvu9] [--quality N]\n"
    "                     [--depth 8|16|24|32] [-ss T] [-t T] [--frames N] [-r RATE]\n"
    "                     [-an] [--pad] [--strict] [--exact] [-y|-n] [--threads N]\n"
    "                     [--quiet]\n"
    "\n"
    "IN is any video file or picture sequence (e.g. img_%04d.png) that ffmpeg's\n"
    "libraries read, or - for a Y4M stream on standard input. Every picture becomes a\n"
    "bottom-up RGB bitmap of the chosen depth (16 bits: 5-5-5; 8 bits: the codecs' fixed\n"
    "palette, error-diffusion dithered) and is compressed by the codec. OUT is an AVI,\n"
    "or a Matroska file holding the same frames (V_MS/VFW/FOURCC).\n"
    "The output has a constant frame rate: the source's (as ffmpeg chooses it) or -r;\n"
    "pictures are repeated or dropped so that its timing is kept. Audio streams are\n"
    "copied as they are (converted to 16-bit PCM where the container cannot hold them).\n"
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
    "  -ss T               start T seconds into the source (12.5, 1:02.5)\n"
    "  -t T                keep T seconds\n"
    "  --frames N          write at most N frames\n"
    "  -r RATE             output frame rate (25, 29.97, 30000/1001)\n"
    "  -an                 leave the audio out\n"
    "  --pad               pad pictures the codecs cannot hold (widths not a multiple\n"
    "                      of 4, odd heights, smaller than 4x2) by repeating the edge;\n"
    "                      without it they are cropped\n"
    "  --strict            refuse damaged input (no output) instead of keeping its\n"
    "                      intact frames\n"
    "  --exact             write every picture as it is, even one players will not draw\n"
    "  -y, --overwrite     replace OUT if it exists (otherwise asked on a terminal)\n"
    "  -n, --no-overwrite  never replace an existing OUT\n"
    "  --threads N         frames compressed in parallel, one codec instance each\n"
    "  --quiet             no progress bar and no summary\n"
    "\n"
    "exit codes: 0 success, 1 error (no output), 2 usage error, 3 damaged input: every\n"
    "intact frame was written and the output is complete\n";

namespace {

// One source picture on its way to a pool thread. repeat is the number of output frames it fills:
// the picture is compressed once and its bytes are written that many times.
struct EncodeItem {
    std::int64_t number = 0;
    int repeat = 1;
    FramePtr picture;
};

// What a pool thread hands back. touched and refused are never both true: both are false for a
// frame that passed as it was, and a fit ends with exactly one of them set.
struct EncodeResult {
    std::vector<std::uint8_t> bytes;
    int repeat = 1;        // frames of the output this picture fills
    bool touched = false;  // corner pixels changed so that players draw it
    bool refused = false;  // players will not draw it
};

// Codec instances and buffers of one pool index, reused from frame to frame. dib is what gets
// compressed, decoded is what a player would make of it, and original keeps the picture while the
// corners in dib are being changed.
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
    // Bounds the cost of a difficult frame: 6 rounds of 4 choices are at most 24 compressions, and
    // the grey corners add one more.
    constexpr int kRounds = 6;
    w.original.assign(w.dib.begin(), w.dib.end());
    CornerInput source = in;
    // in points at w.dib, which the fits change. The error is measured against the untouched copy,
    // or a fit would be compared with its own altered corners.
    source.dib = w.original.data();
    // Has to be worked out before the first try, because w.decoded still holds the caller's decode
    // of the refused frame and tryFrame overwrites it. If that error is 1000, a passing try of
    // 1002 or less ends the search.
    const double goodEnough = 1.002 * PictureError(w.decoded.data(), codedWidth, codedHeight, source);
    // Negative means that no try has been drawn yet; the loop and the result flags below rely on
    // it.
    double bestError = -1;
    // Compresses the present dib and decodes it as a player would. r.bytes changes only for a
    // drawn frame that beats the best so far, so if all tries fail it still holds the caller's
    // frame. w.decoded is overwritten either way, and WidenMargins reads it afterwards.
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
        // Collects the widest margins that this round's tries ask for, while margins itself stays
        // the common starting point of all four.
        CornerMargins next = margins;
        std::vector<std::size_t> tried;  // the pictures of this round's tries, by hash
        for (CornerChoice choice :
             {CornerChoice::kCheapest, CornerChoice::kCb, CornerChoice::kCr, CornerChoice::kSeen}) {
            // FitCorners changes the bitmap in place, so each try has to begin by undoing the one
            // before.
            std::copy(w.original.begin(), w.original.end(), w.dib.begin());
            // A copy, so that what one choice widens does not influence the next choice of the
            // same round.
            CornerMargins m = margins;
            // No fit was made with these margins, so there is nothing to compress and nothing to
            // learn for the next round.
            if (!FitCorners(codedWidth, codedHeight, in, m, choice)) continue;
            // Different choices can end in the same bitmap. Compressing it again would give no new
            // result, and its margins have already been taken into next.
            const std::size_t hash = std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(w.dib.data()), w.dib.size()));
            if (std::find(tried.begin(), tried.end(), hash) != tried.end()) continue;
            tried.push_back(hash);
            const bool drawn = tryFrame();
            if (drawn && bestError <= goodEnough) break;
            // Works from the frame just decoded and is told whether it was refused, so it has to
            // follow tryFrame directly.
            WidenMargins(w.decoded.data(), codedWidth, codedHeight, !drawn, m);
            // Merges the try into next by taking the larger margin, so a margin that one choice
            // needed is not lost when another choice did without it.
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 2; ++c) {
                    next.margin[k][c] = std::max(next.margin[k][c], m.margin[k][c]);
                    next.seenInside[k][c] = next.seenInside[k][c] || m.seenInside[k][c];
                }
            }
        }
        // Compares the 4 x 2 margins as one run of 8 values. Equal means that the next round would
        // repeat this one, which is pointless once a frame has passed.
        if (std::equal(&next.margin[0][0], &next.margin[0][0] + 8, &margins.margin[0][0])) {
            if (bestError >= 0) break;
            // With nothing drawn yet, the margins are doubled to force a different picture, up to
            // 64: 20 becomes 40, and 40 becomes 64.
            for (auto& c : next.margin)
                c[0] = std::min(64, 2 * c[0]), c[1] = std::min(64, 2 * c[1]);
        }
        margins = next;
    }
    // No fit was drawn. The grey corners are put into the picture as it came, not on top of the
    // last failed fit, and tryFrame records the result if that one passes.
    if (bestError < 0) {
        std::copy(w.original.begin(), w.original.end(), w.dib.begin());
        TurnCornersGrey(codedWidth, codedHeight, in);
        tryFrame();
    }
    // Both flags follow from bestError, which replaces the refused mark set by the caller.
    r.touched = bestError >= 0;
    r.refused = bestError < 0;
}

// The smallest picture every codec holds, and the steps of its sizes.
constexpr int kMinWidth = 4, kMinHeight = 2, kWidthStep = 4, kHeightStep = 2;

// Rounds up to a multiple of step by integer division, for v of 0 or more: 5 with step 4 gives 8 /
// 4 * 4 = 8, and 4 gives 7 / 4 * 4 = 4. least catches a result that is still too small, such as 0.
int RoundUp(int v, int step, int least) {
    const int r = (v + step - 1) / step * step;
    return r < least ? least : r;
}

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The two forms may carry a verb as well as the noun, as in "picture was repeated" and "pictures
// were repeated".
std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What happens to the colours of a BT.709 source on their way into the file: said once,
// since the codecs hold BT.601 YCbCr (TRQ4 inside its frames, the raw codecs as stored).
void SayColour(const AVFrame* first, const CodecChoice& codec, bool matroska) {
    // A source that is untagged or has another matrix gets no notice.
    if (first->colorspace != AVCOL_SPC_BT709) return;
    std::string what =
        "the source is BT.709 YCbCr; its pictures are turned into RGB with BT.709's "
        "matrix and the " +
        FourCCText(codec.tag) + " codec holds them as BT.601 YCbCr";
    if (!codec.raw) {
        what += " (its decoder gives the same colours back in RGB)";
    } else if (matroska) {
        what += " (the file is tagged so)";
    } else {
        what +=
            "; an AVI has no colour tag, and players that take HD video for BT.709 show its "
            "colours slightly off (a .mkv output is tagged)";
    }
    Warn(what);
}

}  // namespace

// Decodes the source on this thread, turns its timing into a constant rate, compresses the
// pictures in a pool and writes the results in order on a further thread. A picture can be
// submitted only when the time of the one after it is known, so the loop is always one picture
// behind. The codec, its coded size and the player check are settled before the output is opened,
// and the counts are read after both later stages have finished.
int RunEncode(int argc, char** argv, int first) {
    std::vector<std::string> valueOptions = {"codec", "quality", "depth", "threads"};
    for (const char* o : kTimeWindowOptions) valueOptions.push_back(o);
    const Args args =
        ParseArgs(argc, argv, first, valueOptions,
                  {"quiet", "help", "an", "pad", "strict", "exact", "overwrite", "no-overwrite"});
    if (args.Has("help")) {
        std::fputs(kEncodeHelp, stdout);
        return kExitOk;
    }
    if (args.positional.size() != 2)
        UsageFail("encode needs IN and OUT.avi (see tavrin encode --help)");
    const std::string inPath = args.positional[0], outPath = args.positional[1];
    const std::string codecName = args.Get("codec", "trq4");
    const CodecChoice* codec = FindCodec(codecName);
    if (!codec) UsageFail("unknown codec '" + codecName + "' (choose " + CodecNameList() + ")");
    // The range given to GetInt is wide on purpose: a value such as 12 passes it and then meets
    // the message that lists the four depths.
    const int depth = int(args.GetInt("depth", 24, 1, 64));
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        UsageFail("--depth must be 8, 16, 24 or 32, not " + std::to_string(depth));
    }
    // -1 lies outside the range a user can give, so it marks a quality that was not set, and it
    // goes on to PrepareEncoder in that form.
    const long quality = args.GetInt("quality", -1, 0, 10000);
    if (codec->raw && quality >= 0)
        Warn(std::string("the ") + codec->name + " codec has no quality; --quality is ignored");
    const CommonOptions common = ReadCommonOptions(args);
    const TimeWindow window = ReadTimeWindow(args);
    const bool pad = args.Has("pad"), strict = args.Has("strict"), keepAudio = !args.Has("an");
    if (outPath == "-") UsageFail("an AVI cannot be written to standard output (it needs seeking)");
    // Comes before the source is opened, so a question about replacing the file is asked before
    // any work is done.
    CheckOutput(outPath, {inPath}, ReadOverwrite(args));
    const bool matroska = CodedContainerFor(outPath) == "matroska";

    Demuxer demuxer;
    OpenDemuxer(demuxer, inPath);
    demuxer.strict = strict;
    AudioCarrier audio;
    // Has to be in place before the seek and the first reads, which already come across audio
    // packets.
    if (keepAudio) demuxer.otherPacket = [&](AVPacket* p) { CarryAudioPacket(audio, p); };
    SeekToWindow(demuxer, window);
    VideoDecoder decoder;
    // The source decoder gets at most 8 threads: 4 stays 4, and 16 becomes 8. The pool below still
    // uses the full number.
    OpenVideoDecoder(decoder, demuxer, common.threads < 8 ? common.threads : 8);
    const AVRational rate = OutputFrameRate(demuxer, window);
    const double frameSeconds = 1.0 / av_q2d(rate);
    const double windowStart = FileStartSeconds(demuxer) + window.start;

    // The first picture at or after -ss (a seek lands on the key frame before it).
    double firstTime = 0;
    FramePtr firstPicture;
    // Pictures ahead of the window are decoded and thrown away, since those that follow may be
    // predicted from them. Half a frame of tolerance applies: at 25 fps and -ss 2, the first
    // picture at 1.98 or later is kept. last carries the expected time of the next one.
    for (double last = windowStart;;) {
        firstPicture = ReadPicture(decoder, demuxer);
        if (!firstPicture) break;
        firstTime = PictureSeconds(demuxer, firstPicture.get(), last);
        last = firstTime + frameSeconds;
        if (window.start <= 0 || firstTime >= windowStart - frameSeconds / 2) break;
    }
    if (!firstPicture) {
        Fail("'" + inPath + "' holds no pictures" + (window.start > 0 ? " after -ss" : ""));
    }
    const int sourceWidth = firstPicture->width, sourceHeight = firstPicture->height;
    if (!pad && (sourceWidth < kMinWidth || sourceHeight < kMinHeight)) {
        Fail("the pictures of '" + inPath + "' are " + SizeText(sourceWidth, sourceHeight) +
             "; the codecs hold pictures of at least " + SizeText(kMinWidth, kMinHeight) +
             " (--pad pads smaller ones up to that)");
    }
    // With --pad, 5x3 becomes 8x4 and 1x1 becomes 4x2. Without it the source size is offered as it
    // is, and the size the codec answers with shows what gets cropped.
    const int width = pad ? RoundUp(sourceWidth, kWidthStep, kMinWidth) : sourceWidth;
    const int height = pad ? RoundUp(sourceHeight, kHeightStep, kMinHeight) : sourceHeight;

    tv::host::Driver driver;
    if (!driver.loaded()) Fail("the driver did not load");
    const EncoderSetup setup = PrepareEncoder(driver, *codec, width, height, depth, quality);
    // The codec's own answer to the size offered, so it may be smaller than width and height. From
    // here on, dib has the offered size and compressed frames have the coded one.
    const int codedWidth = setup.out.header()->biWidth;
    const int codedHeight = setup.out.header()->biHeight < 0 ? -setup.out.header()->biHeight
                                                             : setup.out.header()->biHeight;
    if (codedWidth != width || codedHeight != height) {
        // A padded size already fits the steps and the minimum, so a difference cannot be put down
        // to cropping and ends the run.
        if (pad) {
            Fail("the " + FourCCText(codec->tag) + " codec does not hold " + SizeText(width, height) +
                 " pictures (it makes " + SizeText(codedWidth, codedHeight) + " of them)");
        }
        // For 1281x721 coded as 1280x720 the text reads "1 column at the right and 1 row at the
        // top", followed by "are", since two lines are lost in all. The row goes from the top
        // because a bottom-up bitmap stores its lowest row first.
        std::string lost;
        if (codedWidth < width)
            lost = Plural(width - codedWidth, "column", "columns") + " at the right";
        if (codedHeight < height) {
            lost += (lost.empty() ? "" : " and ") + Plural(height - codedHeight, "row", "rows") +
                    " at the top";
        }
        Warn("the " + SizeText(width, height) + " pictures are cropped to " +
             SizeText(codedWidth, codedHeight) + " (the codecs hold widths that are multiples of " +
             std::to_string(kWidthStep) + " and even heights): " + lost +
             (width - codedWidth + height - codedHeight == 1 ? " is" : " are") +
             " left out; --pad keeps them by repeating the edge");
    }
    // False also when --pad was given but the size already fitted, so that such sources keep the
    // direct conversion in work().
    const bool padded = width != sourceWidth || height != sourceHeight;
    // Exists only for 8 bits; at other depths the conversion and the corner fit receive a null
    // pointer. One object is shared by all pool threads.
    std::unique_ptr<NearestColour> nearest;
    if (depth == 8) nearest = std::make_unique<NearestColour>(setup.palette);
    SayColour(firstPicture.get(), *codec, matroska);

    // A codec may take a format for compression that it cannot draw back; say so now
    // rather than leave a file nothing here can play.
    try {
        if (!CodecDrawsFormat(driver, *setup.out.header())) {
            Warn("the " + FourCCText(codec->handler) + " codec draws nothing for " +
                 SizeText(codedWidth, codedHeight) + " frames; this file will not play back");
        }
    } catch (const Failure& f) {
        // A failure while asking is lowered to a warning, because playback is in doubt here and
        // not the encoding.
        Warn("this file may not play back: " + f.message);
    }

    // Frames are tested by decoding them as a player will. The bitstream does not depend
    // on the depth recorded in a TRQ4 header, and the corner check comes before the
    // conversion to RGB: the test decodes to 24 bits, the cheapest depth to read back.
    const bool exact = args.Has("exact");
    tv::BITMAPINFOHEADER checkFormat = *setup.out.header();
    // Only TRQ4 can be switched like this. For the raw codecs the bit count belongs to the frame
    // layout itself, such as 12 for I420, and has to stay.
    if (codec->handler == tv::kHandlerTrq4) checkFormat.biBitCount = 24;
    const DecoderSetup checkSetup = PrepareDecoder(driver, checkFormat);

    CodedStreamExtras extras;
    extras.sampleAspect =
        av_guess_sample_aspect_ratio(demuxer.format, demuxer.Stream(), firstPicture.get());
    if (depth == 8) extras.palette = &setup.palette;
    // The raw codecs store BT.601 YCbCr in limited range, which Matroska can record; for an AVI
    // the fields are left alone, as it has no colour tag.
    if (codec->raw && matroska) {
        extras.matrix = AVCOL_SPC_SMPTE170M;
        extras.range = AVCOL_RANGE_MPEG;
    }
    if (keepAudio) {
        extras.audio = &audio;
        extras.audioSource = demuxer.format;
    }
    AviWriter avi;
    // Serves Matroska outputs too. It has to come after extras are filled, and the palette and
    // audio passed by pointer have to live until the file is finished.
    OpenAvi(avi, outPath, *setup.out.header(), rate, extras);

    // Maps the source's times to a count of output frames, starting from the first picture kept,
    // so -ss does not leave a gap at the start.
    ConstantRate clock;
    clock.rate = rate;
    clock.origin = firstTime;
    clock.limit = window.frames;
    double end = window.length > 0 ? firstTime + window.length : -1;
    if (window.frames > 0) {
        // A frame limit is expressed as a time as well, so that the audio ends with the pictures:
        // --frames 100 at 25 fps is 4 s, which wins over -t 10.
        const double byFrames = firstTime + double(window.frames) * frameSeconds;
        end = end < 0 || byFrames < end ? byFrames : end;
    }
    StartAudio(audio, firstTime, end);

    std::vector<std::unique_ptr<EncodeWorker>> workers(std::size_t(common.threads));
    auto work = [&](int index, EncodeItem& item) {
        auto& w = workers[std::size_t(index)];
        // Built on first use by the pool thread that needs it, so slots that get no picture cost
        // no codec instances.
        if (!w) w = std::make_unique<EncodeWorker>(driver, setup, checkSetup);
        // The codec setup, the padding and the buffers are all fixed by the first picture, so a
        // source that changes size midway cannot be continued.
        if (item.picture->width != sourceWidth || item.picture->height != sourceHeight) {
            Fail("picture " + std::to_string(item.number) + " of '" + inPath + "' is " +
                 SizeText(item.picture->width, item.picture->height) + ", the first was " +
                 SizeText(sourceWidth, sourceHeight));
        }
        SizeDibBuffer(w->dib, width, height, depth);
        // Only 24 and 32 bits without padding can be filled in one step; the other cases need the
        // edge extended, or colours reduced to 16 or 8 bits, and go through a BGR picture.
        if (!padded && (depth == 24 || depth == 32)) {
            // Straight into the bitmap, bottom row first.
            const int stride = int(DibStride(width, depth));
            // A negative stride turns the picture over while converting. For 4x2 pixels at 24 bits
            // the stride is 12: the top row is written at offset 12 and the next one at 0.
            ConvertPicture(w->converter, item.picture.get(),
                           depth == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0,
                           w->dib.data() + std::size_t(height - 1) * std::size_t(stride), -stride);
        } else {
            ConvertToBgr(w->converter, item.picture.get(), w->picture);
            ExtendPicture(w->picture, width, height);
            PictureToDib(w->picture, depth, nearest.get(), w->dib.data());
        }
        // Releases the decoded source picture before the compression and the possible corner fits,
        // which can take much longer than the conversion.
        item.picture.reset();
        EncodeResult r;
        r.repeat = item.repeat;
        r.bytes = CompressFrame(w->encoder, w->dib.data(), item.number);
        // Without a corner check no frame can be refused, so the test decode is saved.
        if (!w->check.hasCornerCheck) return r;
        // 24 bits to match the format that the check decoder was prepared for, whatever depth the
        // encoder is given.
        SizeDibBuffer(w->decoded, codedWidth, codedHeight, 24);
        if (DecompressFrameChecked(w->check, r.bytes.data(), r.bytes.size(), w->decoded.data(),
                                   item.number)) {
            return r;
        }
        // Holds as it stands under --exact, which keeps the frame unchanged; otherwise
        // FitFrameCorners sets it anew.
        r.refused = true;
        if (exact) return r;
        // Taken from the offered width, not the coded one, since the rows of dib include columns
        // that will be cropped. At 24 bits, 1281 pixels are 3843 bytes, padded to 3844, while 1280
        // would give 3840 and shift every row.
        const std::size_t stride = DibStride(width, depth);
        const CornerInput in{w->dib.data(), stride, depth, &setup.palette, nearest.get()};
        FitFrameCorners(*w, in, codedWidth, codedHeight, item.number, r);
        return r;
    };

    // Frames the output will have: the source's duration at the output's rate.
    std::int64_t expected = AnnouncedFrames(demuxer);
    // The duration is in units of AV_TIME_BASE. A 10 s file with -ss 2 at 25 fps gives 8 * 25 =
    // 200 frames. If nothing is left after the start, the announced count stays.
    if (demuxer.format->duration > 0) {
        double seconds = double(demuxer.format->duration) / AV_TIME_BASE - window.start;
        if (window.length > 0 && window.length < seconds) seconds = window.length;
        if (seconds > 0) expected = std::llround(seconds * av_q2d(rate));
    }
    // An expected count of 0 or less means unknown, and then --frames is the best figure there is.
    if (window.frames > 0 && (expected <= 0 || window.frames < expected)) expected = window.frames;
    Progress progress = StartProgress("encoding", expected, common.quiet);
    // The file is written on a thread of its own while this one reads and decodes.
    std::int64_t touched = 0, refused = 0;
    // Runs on the writer's thread, so avi and the two counts belong to that thread until
    // writer.Finish() returns.
    SerialStage<EncodeResult> writer(8, [&](EncodeResult& frame) {
        WriteAviFrame(avi, frame.bytes, frame.repeat);
        touched += frame.touched ? 1 : 0;
        refused += frame.refused ? 1 : 0;
        UpdateProgress(progress, avi.frames);
    });
    auto sink = [&](EncodeResult& frame) { writer.Push(std::move(frame)); };
    std::int64_t pictures = 0;
    {
        OrderedPool<EncodeItem, EncodeResult> pool(common.threads, 2 * common.threads + 2, work);
        std::int64_t number = 0;
        auto submit = [&](FramePtr picture, int repeat) {
            // At a lower output rate a picture can fall between two output frames. It is dropped
            // here before it costs a compression and takes no number.
            if (repeat <= 0) return;
            // Makes room first by passing finished frames on in order, which also bounds the
            // number of pictures held in memory.
            while (pool.Full()) {
                auto r = pool.Next();
                sink(r);
            }
            pool.Submit(EncodeItem{number++, repeat, std::move(picture)});
            while (auto r = pool.TryNext()) sink(*r);
        };
        // Each picture is handed on once the next one's time tells how many frames it fills.
        FramePtr held = std::move(firstPicture);
        // step is the latest distance between two pictures. It predicts the time of the next one
        // and serves as the length of the last if its packet gives none.
        double heldTime = firstTime, step = frameSeconds;
        // -1 is the answer for a picture without a duration, which the end of the loop tells apart
        // by its sign.
        double heldDuration = PictureDuration(demuxer, held.get(), -1);
        pictures = 1;
        for (;;) {
            FramePtr picture = ReadPicture(decoder, demuxer);
            if (!picture) break;
            const double t = PictureSeconds(demuxer, picture.get(), heldTime + step);
            // A picture at or past the end is discarded uncounted, but the one before it is still
            // held and gets its frames after the loop.
            if (end >= 0 && t >= end - 1e-9) break;
            // Equal or backward times leave the old step alone, so it stays above zero.
            if (t > heldTime) step = t - heldTime;
            ++pictures;
            // The new picture's time closes the held one: at 25 fps, a picture at 0 s followed by
            // one at 0.08 s spans two frames.
            submit(std::move(held), FramesUntil(clock, t));
            if (LimitReached(clock)) break;
            held = std::move(picture);
            heldTime = t;
            heldDuration = PictureDuration(demuxer, held.get(), -1);
        }
        // After a stop at the frame limit held has been moved away and is empty; in the other
        // cases one picture is still waiting.
        if (held && !LimitReached(clock)) {
            // The last picture shows for as long as its packet says, else as long as the one before.
            const double last = heldTime + (heldDuration > 0 ? heldDuration : step);
            // The last picture must not run past the window: one at 9.9 s lasting 0.2 s ends at 10
            // if that is the end, not at 10.1.
            const double heldEnd = end >= 0 && last > end ? end : last;
            submit(std::move(held), FramesAtEnd(clock, heldEnd));
        }
        while (pool.InFlight() > 0) {
            auto r = pool.Next();
            sink(r);
        }
    }
    // Waits for the writer thread, after which the file can be completed and the counts read from
    // here.
    writer.Finish();
    // Packets that failed to decode are counted along the way and noted once, which leads to the
    // exit code for damaged input.
    if (decoder.badPackets > 0) {
        NoteDamage(demuxer, Plural(decoder.badPackets, "damaged packet", "damaged packets") +
                                " of '" + inPath + "' could not be decoded");
    }
    // The audio is finished while its file is still open; FinishAvi then completes the file.
    FinishAudio(audio);
    FinishAvi(avi);
    FinishProgress(progress);
    const std::string frames = " of " + std::to_string(avi.frames) + " frames";
    // The frames were refused in both cases, but the advice differs: under --exact no fit was
    // tried, otherwise even grey corners did not help.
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
    if (clock.repeated > 0 || clock.dropped > 0) {
        std::string what;
        if (clock.repeated > 0)
            what = Plural(clock.repeated, "picture was repeated", "pictures were repeated");
        if (clock.dropped > 0) {
            what += (what.empty() ? "" : " and ") +
                    Plural(clock.dropped, "picture was dropped", "pictures were dropped");
        }
        Warn("the output has a constant frame rate of " + RateText(rate) + " fps: " + what +
             " to keep the source's timing");
    }
    if (!common.quiet) {
        const tv::BITMAPINFOHEADER& h = *setup.out.header();
        const double seconds = ElapsedSeconds(progress);
        // An output without frames reports 0 bytes per frame instead of dividing by zero. As an
        // example of the figures below, 38400 bytes for 320x240 are 38400 * 8 / 76800 = 4 bits per
        // pixel.
        const double perFrame = avi.frames ? double(avi.bytes) / double(avi.frames) : 0;
        std::fprintf(stderr,
                     "tavrin: wrote %s: %lld frames %dx%d %s (%d-bit input), %.0f bytes per frame "
                     "(%.2f bits per pixel), %.1f fps\n",
                     outPath.c_str(), (long long)avi.frames, int(h.biWidth), int(h.biHeight),
                     FourCCText(h.biCompression).c_str(), depth, perFrame,
                     perFrame * 8.0 / (double(h.biWidth) * double(h.biHeight)),
                     seconds > 0 ? double(avi.frames) / seconds : 0.0);
    }
    // Independent of --quiet. The file is finished by now, and pictures counts the source pictures
    // taken, not the output frames, which may include repeats.
    if (!demuxer.damage.empty()) {
        std::fprintf(stderr,
                     "tavrin: damaged input: %s; its %lld intact pictures were written to '%s'\n",
                     demuxer.damage.c_str(), (long long)pictures, outPath.c_str());
        return kExitDamaged;
    }
    return kExitOk;
}

}  // namespace tavrin
