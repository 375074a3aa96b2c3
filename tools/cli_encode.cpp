// SPDX-License-Identifier: MIT
// tavrin encode: pictures from any source ffmpeg's libraries read, handed to a Tavrin
// codec as the source's own YCbCr planes where the codec takes them, else as RGB bitmaps
// of the chosen depth, compressed and written to an AVI.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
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
#include "source_road.h"
#include "ycbcr_planes.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tavrin {

const char kEncodeHelp[] =
    "usage: tavrin encode IN OUT.avi|OUT.mkv [--codec trq4|i420|yuy2|yvu9] [--quality N]\n"
    "                     [--depth 8|16|24|32] [-ss T] [-t T] [--frames N] [-r RATE]\n"
    "                     [-framerate RATE] [-an] [--pad] [--strict] [--exact]\n"
    "                     [--driver-rgb] [-y|-n] [--threads N] [--quiet]\n"
    "\n"
    "IN is any video file or picture sequence (e.g. img_%04d.png) that ffmpeg's\n"
    "libraries read, or - (pipe:0) for standard input in any container they recognise.\n"
    "A file of the Tavrin codecs (TRQ4, and I420, YUY2, YVU9) is decoded by the codec\n"
    "itself, every picture drawn, so that it can be coded again. A BT.601 limited-range\n"
    "YCbCr source (yuv420p, nv12, yuv422p, yuyv422, yuv410p) of a size the codec holds\n"
    "whole is handed to the codec as its own planes, never through RGB: the raw codecs\n"
    "copy them (or resample the chroma to their layout), TRQ4 codes the source's luma as\n"
    "it stands. Any other picture becomes a bottom-up RGB bitmap of the chosen depth (16\n"
    "bits: 5-5-5; 8 bits: the codecs' fixed palette, error-diffusion dithered). OUT is\n"
    "an AVI, or a Matroska file holding the same frames (V_MS/VFW/FOURCC).\n"
    "The output has a constant frame rate: the source's (as ffmpeg chooses it) or -r;\n"
    "pictures are repeated or dropped so that its timing is kept. Audio streams are\n"
    "copied as they are (converted to 16-bit PCM where the container cannot hold them).\n"
    "\n"
    "Video for Windows players draw no TRQ4 or YUY2 picture whose four corners are\n"
    "strongly coloured (the codecs' corner check). Each frame is decoded as a player\n"
    "will; where it would not be drawn, the fewest pixels needed inside the 4x2 blocks at\n"
    "the four corners are brought just far enough towards grey, and the count of frames\n"
    "so touched is reported; a frame made from the source's planes has only the chroma\n"
    "of its corner blocks pulled towards grey, in those planes.\n"
    "\n"
    "  --codec C           trq4 (default), i420, yuy2 or yvu9\n"
    "  --quality N         TRQ4 quality 0..10000 (default 10000): 5000 and up codes luma\n"
    "                      with 4-bit codes, below 5000 with 3-bit codes\n"
    "  --depth D           RGB depth handed to the codec: 24 (default), 32, 16, or 8\n"
    "                      (TRQ4 only); any but 24 takes every picture through RGB\n"
    "  -ss T               start T seconds into the source (12.5, 1:02.5)\n"
    "  -t T                keep T seconds\n"
    "  --frames N          write at most N frames\n"
    "  -r RATE             output frame rate (25, 29.97, 30000/1001)\n"
    "  -framerate RATE     input rate of a picture sequence (default 25), as ffmpeg's\n"
    "  -an                 leave the audio out\n"
    "  --pad               pad pictures the codecs cannot hold (widths not a multiple\n"
    "                      of 4, odd heights, smaller than 4x2) by repeating the edge;\n"
    "                      without it they are cropped\n"
    "  --strict            refuse damaged input (no output) instead of keeping its\n"
    "                      intact frames\n"
    "  --exact             write every picture as it is, even one players will not draw\n"
    "  --driver-rgb        hand the codec RGB bitmaps, as a Video for Windows program\n"
    "                      does, whatever the source\n"
    "  -y, --overwrite     replace OUT if it exists (otherwise asked on a terminal)\n"
    "  -n, --no-overwrite  never replace an existing OUT\n"
    "  --threads N         frames compressed in parallel, one codec instance each\n"
    "                      (default: one per core, at most 8)\n"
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

// The fit a search of all four corners found, and the corner blocks of the source it was
// found for: a picture whose corner blocks are the same tries it first.
struct LastCornerFit {
    std::vector<std::uint8_t> source;  // the corner blocks' samples (planes) or pixels (RGB)
    std::vector<std::uint8_t> fitted;  // RGB: the corner blocks' pixels as fitted
    unsigned choice = 0;               // planes: the pull's corners and chroma
    double t = 0;                      // and fraction
};

// What a worker keeps for the corner fit of a frame the corner check refuses.
struct CornerScratch {
    std::vector<std::uint8_t> base;          // the frame as first coded, decoded (24 bits)
    std::vector<std::int64_t> baseRows;      // its error against the source, row by row
    std::vector<std::uint8_t> originalRows;  // the source's strip rows (its corner blocks)
    std::vector<std::uint8_t> strip, stripDecoded, stripFrame;
    std::vector<std::uint8_t> blocks;        // the corner blocks of the picture being fitted
    std::vector<std::uint8_t> pulled;        // planes with their corner chroma pulled
    std::vector<std::uint8_t> bytes, kept, bestBytes;  // tries' frames
    std::vector<std::uint8_t> fitted;  // the corner blocks of the best try (RGB)
    // The fits this frame's search of all four corners found (a group's first frame), and
    // the ones its group's first frame found (the others).
    struct Fits {
        LastCornerFit planes, rgb;
    } found, group;
};

// The fits of the corner searches, passed from the first frame of each group of frames
// (kGroup in a row, by number) to the others: a frame whose corner blocks are those of
// its group's first tries that frame's fit before searching. Only a group's first frame
// searches without one, and the others wait for it, so every frame's choice depends on the
// pictures alone, never on the number of threads or on which worker codes which frame.
class CornerMemory {
public:
    static constexpr std::int64_t kGroup = 8;
    static bool First(std::int64_t number) { return number % kGroup == 0; }
    // `window`: how many frames are in flight at most.
    explicit CornerMemory(std::int64_t window) : window_(window) {}

    // The fits the first frame of `number`'s group found, once it has been coded. Its
    // worker took it before any later frame was taken, and publishes whatever happens.
    CornerScratch::Fits Of(std::int64_t number) {
        const std::int64_t first = number - number % kGroup;
        std::unique_lock<std::mutex> lock(mutex_);
        known_.wait(lock, [&] { return fits_.count(first) != 0; });
        return fits_.at(first);
    }
    void Publish(std::int64_t number, const CornerScratch::Fits& fits) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fits_[number] = fits;
            // A frame in flight is at most `window` frames before this one: the groups
            // before its group are no longer asked for.
            fits_.erase(fits_.begin(), fits_.lower_bound(number - window_ - kGroup));
        }
        known_.notify_all();
    }

private:
    std::int64_t window_;
    std::mutex mutex_;
    std::condition_variable known_;
    std::map<std::int64_t, CornerScratch::Fits> fits_;
};

struct EncodeWorker {
    FrameEncoder encoder;                         // fed RGB bitmaps
    std::unique_ptr<FrameEncoder> planesEncoder;  // fed the source's planes (made when used)
    PlaneConverter repack;
    std::vector<std::uint8_t> planes;
    FrameDecoder check;  // decodes each frame as a player will, corner check on
    PictureConverter converter;
    Bgr24Picture picture;
    std::vector<std::uint8_t> dib, decoded;
    CornerScratch corners;
    // Strips of the corner lines (YUY2), or TRQ4's top line pair, coded and checked alone.
    std::unique_ptr<FrameEncoder> stripEncoder;
    std::unique_ptr<FrameDecoder> stripCheck;
    std::unique_ptr<FrameEncoder> planesStripEncoder;  // the strips of the source's planes
    CornerMemory* memory;  // shared by the workers of an encode
    EncodeWorker(const tv::host::Driver& d, const EncoderSetup& s, const DecoderSetup& c,
                 const EncoderSetup* strip, const DecoderSetup* stripCheckSetup,
                 CornerMemory& m)
        : encoder(d, s), check(d, c), memory(&m) {
        KeepFrames(encoder);
        if (strip) stripEncoder = std::make_unique<FrameEncoder>(d, *strip);
        if (stripCheckSetup) stripCheck = std::make_unique<FrameDecoder>(d, *stripCheckSetup);
    }
};

// The pixels first..end-1 of two 24-bit rows of `width` pixels hold every difference
// between them; false when they are the same.
bool DifferingPixels(const std::uint8_t* a, const std::uint8_t* b, int width, int& first, int& end) {
    const std::size_t n = 3 * std::size_t(width);
    std::size_t lo = 0, hi = n;
    while (lo + 8 <= n && std::memcmp(a + lo, b + lo, 8) == 0) lo += 8;
    while (lo < n && a[lo] == b[lo]) ++lo;
    if (lo == n) return false;
    while (hi >= lo + 8 && std::memcmp(a + hi - 8, b + hi - 8, 8) == 0) hi -= 8;
    while (a[hi - 1] == b[hi - 1]) --hi;
    first = int(lo / 3);
    end = int((hi + 2) / 3);
    return true;
}

// The next round's margins: each corner's widest of this round's tries.
void TakeWiderMargins(const CornerMargins& m, CornerMargins& next) {
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 2; ++i) {
            next.margin[k][i] = std::max(next.margin[k][i], m.margin[k][i]);
            next.seenInside[k][i] = next.seenInside[k][i] || m.seenInside[k][i];
        }
    }
}

// Rounds of corner fits for a frame the corner check refuses. Each try starts from the
// picture as it came and widens the margins of the samples that came out outside their
// bands (a frame can pass with a corner that did not, at a higher price than a fit
// where it does). Of the tries that make the frame drawn, the one whose decoded picture
// is closest to the source is kept; one that adds less than 0.2% to the frame's
// coding error as it stood (a PSNR change below 0.01 dB) ends the search at once, and
// so does a round that widens nothing once a try has passed. Neutral grey corners are
// the last resort.
//
// A try changes the four corner blocks only, so it costs what it changes: the error
// against the source is the first coding's, row by row, with the rows the try decodes
// differently counted anew. YUY2 codes every line pair on its own: a try codes and
// checks the four corner lines alone (a strip) and puts them into the first coding's
// frame. TRQ4 predicts each line from the one above: where the encoder keeps its frames
// (`recode`), a try is recoded from the first coding, which tells the verdict and hands
// back the decoded rows of the lines it may have changed (every line below a changed
// top pair until the reconstruction rejoins, and the last pair); otherwise each try
// codes and decodes the whole frame.
//
// A recoded try that moves only the bottom corners (the picture's last line pair) codes
// one pair and leaves every other line as the first coding has it, so those are tried
// first: grey bottom corners, and when players draw those, rounds of fits of the bottom
// corners alone with the top ones counted as coded. Only when none is drawn, or the
// best adds more than the search's tolerance, are the top corners moved: first as the
// search of all four corners of the first frame of this frame's group moved them, for a
// picture with the same corner blocks (CornerMemory; kept when drawn; measured only
// beside a bottom fit), then by rounds of fits of all four. The first coding is decoded
// and measured only when a try is.
void FitFrameCorners(EncodeWorker& w, bool strips, bool recode, const CornerInput& in,
                     int codedWidth, int codedHeight, std::int64_t number, EncodeResult& r) {
    constexpr int kRounds = 6;
    CornerScratch& c = w.corners;
    const std::size_t stride = in.stride;
    const std::size_t decodedStride = DibStride(codedWidth, 24);
    // The source's rows: the dib, but for the strip rows, which the fits change.
    c.originalRows.resize(kStripLines * stride);
    CopyStripRows(in.dib, stride, codedHeight, c.originalRows.data());
    const auto sourceRow = [&](int row) -> const std::uint8_t* {
        for (int i = 0; i < kStripLines; ++i)
            if (StripRow(i, codedHeight) == row)
                return c.originalRows.data() + std::size_t(i) * stride;
        return in.dib + std::size_t(row) * stride;
    };
    const auto restore = [&] {
        for (int i = 0; i < kStripLines; ++i) {
            std::memcpy(in.dib + std::size_t(StripRow(i, codedHeight)) * stride,
                        c.originalRows.data() + std::size_t(i) * stride, stride);
        }
    };
    // The first coding's picture and its error, made when a try is first measured: a
    // recoded try that tells only its verdict needs neither.
    std::int64_t baseTotal = 0;
    double goodEnough = 0;
    bool measured = false;
    const auto measure = [&] {
        if (measured) return;
        measured = true;
        SizeDibBuffer(c.base, codedWidth, codedHeight, 24);
        if (recode) {
            KeptFrame(w.encoder, c.base.data());
        } else {
            DecompressEveryPicture(w.check, r.bytes.data(), r.bytes.size(), c.base.data(), number);
        }
        c.baseRows.assign(std::size_t(codedHeight), 0);
        for (int row = 0; row < codedHeight; ++row) {
            c.baseRows[std::size_t(row)] = RowError(c.base.data() + std::size_t(row) * decodedStride,
                                                    sourceRow(row), codedWidth, in);
            baseTotal += c.baseRows[std::size_t(row)];
        }
        goodEnough = 1.002 * double(baseTotal);
        if (recode) w.decoded = c.base;
    };
    double bestError = -1;
    // Each try's frame is coded into storage kept from try to try.
    std::vector<std::uint8_t>&bytes = c.bytes, &bestBytes = c.bestBytes;
    // The decoded picture of the last try, as WidenMargins reads it: the whole frame, or
    // the strip, whose corners lie where a picture of kStripLines lines has them.
    const std::uint8_t* lastDecoded = nullptr;
    int lastHeight = codedHeight;
    // A recoded try writes the rows of the lines it names into w.decoded, which otherwise
    // holds the first coding's picture: those the next try does not write are put back
    // after it.
    RecodeAnswer written{true, 0, codedHeight};
    const auto lineRow = [&](int line) { return codedHeight - 1 - line; };
    // A changed block moves the reconstruction of the lines below it until it rejoins:
    // the change of a row's error where (and of its pixels those that) the try decodes
    // differently from the first coding.
    const auto errorChange = [&](int row) -> std::int64_t {
        const std::uint8_t* d = w.decoded.data() + std::size_t(row) * decodedStride;
        const std::uint8_t* b = c.base.data() + std::size_t(row) * decodedStride;
        int first = 0, end = 0;
        if (!DifferingPixels(d, b, codedWidth, first, end)) return 0;
        const std::uint8_t* src = sourceRow(row);
        return RowErrorSpan(d, src, first, end, in) - RowErrorSpan(b, src, first, end, in);
    };
    // The pixels of the four corner blocks of rows read by `rowAt`, into `blocks`.
    const std::size_t pixelBytes = std::size_t(in.bitCount / 8);
    const auto cornerBlocks = [&](auto rowAt, std::vector<std::uint8_t>& blocks) {
        blocks.clear();
        for (int i = 0; i < kStripLines; ++i) {
            const std::uint8_t* row = rowAt(StripRow(i, codedHeight));
            for (const int x : {0, codedWidth - 4})
                blocks.insert(blocks.end(), row + x * pixelBytes, row + (x + 4) * pixelBytes);
        }
    };
    // A recoded try's verdict alone, its frame in `bytes`.
    const auto drawnAlone = [&] {
        RecodeAnswer answer;
        RecodeFrame(w.encoder, in.dib, number, nullptr, answer, bytes);
        return answer.drawn;
    };
    auto tryFrame = [&]() {
        measure();
        bool drawn;
        std::int64_t error = baseTotal;
        if (strips) {
            c.strip.resize(kStripLines * stride + kSwsSlack);
            CopyStripRows(in.dib, stride, codedHeight, c.strip.data());
            CompressFrame(*w.stripEncoder, c.strip.data(), number, bytes);
            SizeDibBuffer(c.stripDecoded, codedWidth, kStripLines, 24);
            drawn = DecompressFrameChecked(*w.stripCheck, bytes.data(), bytes.size(),
                                           c.stripDecoded.data(), number);
            lastDecoded = c.stripDecoded.data();
            lastHeight = kStripLines;
            if (!drawn) return false;
            for (int i = 0; i < kStripLines; ++i) {
                const int row = StripRow(i, codedHeight);
                error += RowError(c.stripDecoded.data() + std::size_t(i) * decodedStride,
                                  sourceRow(row), codedWidth, in) -
                         c.baseRows[std::size_t(row)];
            }
        } else if (recode) {
            const RecodeAnswer before = written;
            RecodeFrame(w.encoder, in.dib, number, w.decoded.data(), written, bytes);
            // The rows the try before wrote that this one did not get the first coding's.
            const auto inTry = [](const RecodeAnswer& a, int line) {
                return line < a.topLines || line >= a.bottomFrom;
            };
            for (int line = 0; line < codedHeight; ++line) {
                if (!inTry(before, line) || inTry(written, line)) continue;
                const std::size_t at = std::size_t(lineRow(line)) * decodedStride;
                std::memcpy(w.decoded.data() + at, c.base.data() + at, decodedStride);
            }
            drawn = written.drawn;
            lastDecoded = w.decoded.data();
            lastHeight = codedHeight;
            if (!drawn) return false;
            for (int line = 0; line < codedHeight; ++line) {
                if (line == written.topLines) line = written.bottomFrom;
                if (line >= codedHeight) break;
                error += errorChange(lineRow(line));
            }
        } else {
            CompressFrame(w.encoder, in.dib, number, bytes);
            drawn = DecompressFrameChecked(w.check, bytes.data(), bytes.size(), w.decoded.data(),
                                           number);
            lastDecoded = w.decoded.data();
            lastHeight = codedHeight;
            if (!drawn) return false;
            for (int row = 0; row < codedHeight; ++row) error += errorChange(row);
        }
        if (bestError < 0 || double(error) < bestError) {
            bestError = double(error);
            bestBytes.swap(bytes);
            cornerBlocks([&](int row) -> const std::uint8_t* { return in.dib + std::size_t(row) * stride; },
                         c.fitted);
        }
        return true;
    };
    const auto search = [&](const CornerScope& scope) {
        CornerMargins margins;
        for (int round = 0; round < kRounds && (bestError < 0 || bestError > goodEnough); ++round) {
            CornerMargins next = margins;
            std::vector<std::vector<std::uint8_t>> tried;  // the corner lines of this round's tries
            for (CornerChoice choice : {CornerChoice::kCheapest, CornerChoice::kCb, CornerChoice::kCr,
                                        CornerChoice::kSeen}) {
                restore();
                CornerMargins m = margins;
                if (!FitCorners(codedWidth, codedHeight, in, m, choice, scope)) continue;
                std::vector<std::uint8_t> lines(kStripLines * stride);
                CopyStripRows(in.dib, stride, codedHeight, lines.data());
                if (std::find(tried.begin(), tried.end(), lines) != tried.end()) continue;
                tried.push_back(std::move(lines));
                const bool drawn = tryFrame();
                if (drawn && bestError <= goodEnough) break;
                WidenMargins(lastDecoded, codedWidth, lastHeight, !drawn, m);
                TakeWiderMargins(m, next);
            }
            if (std::equal(&next.margin[0][0], &next.margin[0][0] + 8, &margins.margin[0][0])) {
                if (bestError >= 0) break;
                for (auto& m : next.margin)
                    m[0] = std::min(64, 2 * m[0]), m[1] = std::min(64, 2 * m[1]);
            }
            margins = next;
        }
    };
    // A recoded try that moves only the bottom corners codes one line pair and leaves
    // every other line as the first coding has it, the closest to the source there; the
    // top corners count as they were coded. Only when no such try is drawn are all four
    // corners searched.
    if (recode) {
        // The bottom corners grey first: when players do not draw even that, the coder
        // cannot reach the bands from the pair above, and no other bottom fit is tried.
        restore();
        TurnCornersGrey(codedWidth, codedHeight, in, kBottomCorners);
        if (drawnAlone()) {
            measure();
            search(CornerScope{kBottomCorners, c.base.data()});
            if (bestError < 0) {
                restore();
                TurnCornersGrey(codedWidth, codedHeight, in, kBottomCorners);
                tryFrame();
            }
        }
    }
    // A bottom fit that adds more than the search's tolerance to the error does not end
    // it: the top corners are tried too, and the closest of all kept.
    if (bestError < 0 || bestError > goodEnough) {
        // A try that moves a top corner is a pass over the whole frame: the fit found for a
        // picture with the same corner blocks comes first, kept when players draw it (and,
        // beside a bottom fit, when closer), and the search runs only when they do not.
        cornerBlocks(sourceRow, c.blocks);
        const bool first = CornerMemory::First(number);
        if (recode && !first) c.group = w.memory->Of(number);
        const LastCornerFit& last = c.group.rgb;
        if (recode && !first && c.blocks == last.source) {
            restore();
            std::size_t at = 0;
            for (int i = 0; i < kStripLines; ++i) {
                std::uint8_t* row = in.dib + std::size_t(StripRow(i, codedHeight)) * stride;
                for (const int x : {0, codedWidth - 4}) {
                    std::memcpy(row + x * pixelBytes, last.fitted.data() + at, 4 * pixelBytes);
                    at += 4 * pixelBytes;
                }
            }
            if (bestError >= 0)
                tryFrame();
            else if (drawnAlone())
                bestError = 0, bestBytes.swap(bytes);
        }
        if (bestError < 0 || bestError > goodEnough) {
            search(CornerScope{});
            if (recode && first && bestError >= 0) c.found.rgb = {c.blocks, c.fitted, 0, 0};
        }
    }
    if (bestError < 0) {
        restore();
        TurnCornersGrey(codedWidth, codedHeight, in);
        tryFrame();
    }
    if (bestError >= 0) {
        if (strips)
            PutStripInFrame(bestBytes.data(), codedWidth, codedHeight, r.bytes.data());
        else
            r.bytes.swap(bestBytes);
    }
    r.touched = bestError >= 0;
    r.refused = bestError < 0;
}

// A frame of the planes road that the corner check refuses: the chroma of corner
// blocks is pulled towards grey in the source's own planes, so that every other sample
// stays the source's. Two sets of corners are tried, all four and the two nearest grey
// (two corners that pass are enough), each with Cb and Cr, Cb only and Cr only, by the
// least fraction (halved down to 1/32) that players draw; the try that changes the
// chroma least is kept. Where TRQ4 recodes its tries, the bottom corners alone come
// first (one line pair each try), and before the search of all four corners, the fit
// such a search found for the first frame of this frame's group, where its corner
// blocks were the same (CornerMemory). False
// when even grey corners are refused. YUY2 (`strips`, its
// strip encoder's setup) codes and checks a try's four corner lines alone, as for RGB;
// where the TRQ4 encoder keeps its frames, a try is recoded from the first coding and
// judged by its verdict. A YVU9 source's chroma sample covers two line pairs, so there
// each try is coded and decoded whole.
bool FitPlanesCorners(EncodeWorker& w, const tv::host::Driver& driver, const EncoderSetup* strips,
                      tv::FOURCC layout, int width, int height, std::int64_t number,
                      EncodeResult& r) {
    const std::vector<std::uint8_t>& original = w.planes;  // the fit pulls into a copy
    const bool recode = w.planesEncoder->keeps && layout != tv::kTagYvu9;
    // YUY2 codes each line pair on its own: a try codes and checks the four corner lines
    // of the planes alone, and its strip goes into the first coding's frame.
    std::vector<std::uint8_t> strip;
    const bool inStrips = strips != nullptr && CopyPlanesStrip(original, layout, width, height, strip);
    if (inStrips && !w.planesStripEncoder)
        w.planesStripEncoder = std::make_unique<FrameEncoder>(driver, *strips);
    CornerScratch& c = w.corners;
    double distance[4];
    CornerChromaDistances(original, layout, width, height, distance);
    int order[4] = {0, 1, 2, 3};
    std::sort(order, order + 4, [&](int a, int b) { return distance[a] < distance[b]; });
    // The pulled planes start as a copy of this picture's; each try's bytes are coded
    // into storage kept from try to try.
    std::vector<std::uint8_t>& pulled = c.pulled;
    pulled.clear();
    std::vector<std::uint8_t>&bytes = c.bytes, &bestBytes = c.bestBytes, &kept = c.kept;
    double best = -1, bestT = 0;
    unsigned bestChoice = 0;
    const unsigned pair = (1u << order[0]) | (1u << order[1]);
    // Whether players draw the planes as pulled.
    const auto drawnAsPulled = [&]() {
        if (inStrips) {
            CopyPlanesStrip(pulled, layout, width, height, strip);
            SizeDibBuffer(c.stripDecoded, width, kStripLines, 24);
            CompressFrame(*w.planesStripEncoder, strip.data(), number, bytes);
            return DecompressFrameChecked(*w.stripCheck, bytes.data(), bytes.size(),
                                          c.stripDecoded.data(), number);
        }
        if (recode) {
            RecodeAnswer answer;
            RecodeFrame(*w.planesEncoder, pulled.data(), number, nullptr, answer, bytes);
            return answer.drawn;
        }
        CompressFrame(*w.planesEncoder, pulled.data(), number, bytes);
        return DecompressFrameChecked(w.check, bytes.data(), bytes.size(), w.decoded.data(), number);
    };
    // Each choice (bits 0-3 the corners, 4 and 5 Cb and Cr) first pulled all the way,
    // then by halvings between the largest fraction refused and the smallest drawn. A
    // fraction whose change is no less than the best kept is not coded: whatever its
    // verdict, only smaller fractions can improve on the best, so the search goes on
    // below it. With `probe`, a first choice that is refused all the way ends the search.
    const auto search = [&](std::initializer_list<unsigned> choices, bool probe) {
        for (const unsigned choice : choices) {
            const unsigned corners = choice & 15u, channels = choice >> 4;
            const auto pull = [&](double t) {
                return PullCornerChroma(original, layout, width, height, corners, channels, t, pulled);
            };
            double change = pull(1.0);
            if (!drawnAsPulled()) {
                if (probe) return;
                continue;
            }
            probe = false;
            kept.swap(bytes);
            double refused = 0, drawn = 1, keptT = 1, keptChange = change;
            for (int step = 0; step < 5; ++step) {
                const double t = (refused + drawn) / 2;
                change = pull(t);
                if (best >= 0 && change >= best) {
                    drawn = t;
                } else if (drawnAsPulled()) {
                    drawn = keptT = t, keptChange = change;
                    kept.swap(bytes);
                } else {
                    refused = t;
                }
            }
            if (best < 0 || keptChange < best) {
                best = keptChange;
                bestBytes.swap(kept);
                bestChoice = choice, bestT = keptT;
            }
        }
    };
    // A recoded try that moves only the bottom corners codes one line pair, the rest of
    // the frame staying the first coding. They come first, and only when none is drawn
    // (pulled all the way, both chroma samples, since the coder reaches from the pair
    // above only certain values) are the top corners moved too.
    if (recode)
        search({0x30u | kBottomCorners, 0x10u | kBottomCorners, 0x20u | kBottomCorners}, true);
    if (best < 0) {
        // A moved top corner makes every try a pass over the whole frame: the fit found for
        // a picture with the same corner blocks (a still border, a logo) comes first, and
        // the search runs only when players do not draw it here.
        CornerBlockSamples(original, layout, width, height, c.blocks);
        const bool first = CornerMemory::First(number);
        if (recode && !first) c.group = w.memory->Of(number);
        const LastCornerFit& last = c.group.planes;
        if (recode && !first && !c.blocks.empty() && c.blocks == last.source) {
            const unsigned corners = last.choice & 15u, channels = last.choice >> 4;
            const double change =
                PullCornerChroma(original, layout, width, height, corners, channels, last.t, pulled);
            if (drawnAsPulled()) best = change, bestBytes.swap(bytes);
        }
        if (best < 0) {
            search({0x3Fu, 0x1Fu, 0x2Fu, 0x30u | pair, 0x10u | pair, 0x20u | pair}, false);
            if (recode && first && best >= 0) c.found.planes = {c.blocks, {}, bestChoice, bestT};
        }
    }
    if (best < 0) return false;
    if (inStrips) {
        PutStripInFrame(bestBytes.data(), width, height, r.bytes.data());
    } else {
        r.bytes.swap(bestBytes);
    }
    r.touched = true;
    r.refused = false;
    return true;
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

// What happens to the colours of a BT.709 source on their way into the file: said once,
// since the codecs hold BT.601 YCbCr (TRQ4 inside its frames, the raw codecs as stored).
void SayColour(const AVFrame* first, const CodecChoice& codec, bool matroska) {
    if (first->colorspace != AVCOL_SPC_BT709) return;
    std::string what =
        "the source is BT.709 YCbCr; its pictures are turned into RGB with BT.709's "
        "matrix and the " +
        CodecName(codec.tag) + " codec holds them as BT.601 YCbCr";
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

// ---- the phases of an encode, each handing its record to the next ------------------

// What the command line asks for, checked before any file is opened.
struct EncodeOptions {
    std::string inPath, outPath;
    const CodecChoice* codec = nullptr;
    int depth = 24;     // RGB depth of the bitmaps handed to the codec
    long quality = -1;  // < 0: the codec's default
    CommonOptions common{};
    TimeWindow window;
    AVRational inputRate{0, 1};  // -framerate: of a picture sequence ({0, 1}: ffmpeg's 25)
    bool pad = false, strict = false, keepAudio = true, exact = false;
    bool driverRgb = false;  // RGB bitmaps even for a YCbCr source
    bool matroska = false;  // the output is a .mkv rather than an AVI
};

EncodeOptions ReadEncodeOptions(const Args& args) {
    if (args.positional.size() != 2)
        UsageFail("encode needs IN and OUT.avi (see tavrin encode --help)");
    EncodeOptions o;
    o.inPath = args.positional[0];
    o.outPath = args.positional[1];
    const std::string codecName = args.Get("codec", "trq4");
    o.codec = FindCodec(codecName);
    if (!o.codec) UsageFail("unknown codec '" + codecName + "' (choose " + CodecNameList() + ")");
    o.depth = int(args.GetInt("depth", 24, 1, 64));
    if (o.depth != 8 && o.depth != 16 && o.depth != 24 && o.depth != 32) {
        UsageFail("--depth must be 8, 16, 24 or 32, not " + std::to_string(o.depth));
    }
    if (o.depth == 8 && o.codec->raw) {
        UsageFail("--depth 8 applies to TRQ4 only; the " + CodecName(o.codec->handler) +
                  " codec takes 16, 24 or 32-bit input");
    }
    o.quality = args.GetInt("quality", -1, 0, 10000);
    if (o.codec->raw && o.quality >= 0)
        Warn("the " + CodecName(o.codec->handler) + " codec has no quality; --quality is ignored");
    o.common = ReadCommonOptions(args);
    o.window = ReadTimeWindow(args);
    if (args.Has("framerate")) o.inputRate = ParseRate("framerate", args.Get("framerate", ""));
    o.pad = args.Has("pad");
    o.strict = args.Has("strict");
    o.keepAudio = !args.Has("an");
    o.exact = args.Has("exact");
    o.driverRgb = args.Has("driver-rgb");
    if (o.outPath == "-")
        UsageFail("an AVI cannot be written to standard output (it needs seeking)");
    CheckOutput(o.outPath, {o.inPath}, ReadOverwrite(args));
    o.matroska = CodedContainerFor(o.outPath) == "matroska";
    return o;
}

// The opened source and its first picture at or after -ss.
struct EncodeSource {
    Demuxer demuxer;
    AudioCarrier audio;
    PictureSource pictures;
    AVRational rate{0, 1};  // of the output
    double frameSeconds = 0;
    double firstTime = 0;  // source seconds of the first picture
    FramePtr firstPicture;
    int width = 0, height = 0;  // of the source's pictures
};

void OpenEncodeSource(const EncodeOptions& o, EncodeSource& s) {
    OpenDemuxer(s.demuxer, o.inPath, true, o.inputRate);
    s.demuxer.strict = o.strict;
    s.audio.withAudio = o.keepAudio;
    s.demuxer.otherPacket = [&s](AVPacket* p) { CarryAudioPacket(s.audio, p); };
    SeekToWindow(s.demuxer, o.window);
}

// How a source picture becomes the bitmap handed to the codec.
enum class EncodeRoad {
    kStraight,        // converted straight into the bitmap, bottom row first (24, 32 bits)
    kThroughPicture,  // through a BGR picture: padded, 16-bit or dithered to 8 bits
    kPlanes,          // the source's YCbCr planes in a layout the codec takes
};

// The sizes and the codec setup every frame shares.
struct EncodePlan {
    tv::host::Driver driver;
    SourcePlan source;          // the road of the source's pictures and what they are
    int width = 0, height = 0;  // of the bitmaps handed to the codec (padded or not)
    bool padded = false;
    EncoderSetup setup;
    int codedWidth = 0, codedHeight = 0;     // of the codec's frames (cropped or not)
    std::unique_ptr<NearestColour> nearest;  // 8 bits only
    DecoderSetup checkSetup;                 // decodes each frame as a player will
    // The corner lines coded and checked alone (YUY2), or TRQ4's top line pair decoded
    // alone; see StripsHold and Trq4FrameDrawn.
    bool strips = false;
    EncoderSetup stripSetup;
    DecoderSetup stripCheckSetup;
    bool topPair = false;
    EncodeRoad road = EncodeRoad::kThroughPicture;
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;  // of an interlaced source, tagged in Matroska
    AVPixelFormat straightFormat = AV_PIX_FMT_NONE;  // of the bitmap on the straight road
    tv::FOURCC sourceLayout = 0;                     // of the pictures on the planes road
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;    // of the first picture
    EncoderSetup planesSetup;                        // the codec fed those pictures
    EncoderSetup planesStripSetup;  // and fed their corner lines as strips
    bool planesStrips = false;
};

// Chooses the road of the source's pictures, opens their decoder and finds the first
// picture at or after -ss (a seek lands on the key frame before it).
void PlanEncodeSource(const EncodeOptions& o, EncodeSource& s, EncodePlan& p) {
    if (!p.driver.loaded()) Fail("the driver did not load");
    // A Tavrin file's own decoder hands out its planes where encode may take them whole:
    // in the layout of the codec coding them (TRQ4: its own planes, without loss), so that
    // a resampling of the chroma, if any, is the decoder's stated filter.
    const tv::FOURCC layout = o.codec->raw ? o.codec->tag : tv::kTagT4pl;
    p.source = PlanSourceRoad(p.driver, s.demuxer, !o.driverRgb && o.depth == 24 ? layout : 0);
    OpenPictureSource(s.pictures, p.driver, p.source, s.demuxer,
                      o.common.threads < 8 ? o.common.threads : 8);
    s.rate = OutputFrameRate(s.demuxer, o.window);
    s.frameSeconds = 1.0 / av_q2d(s.rate);
    const double windowStart = FileStartSeconds(s.demuxer) + o.window.start;
    for (double last = windowStart;;) {
        s.firstPicture = NextPicture(s.pictures, s.demuxer);
        if (!s.firstPicture) break;
        s.firstTime = PictureSeconds(s.demuxer, s.firstPicture.get(), last);
        last = s.firstTime + s.frameSeconds;
        if (o.window.start <= 0 || s.firstTime >= windowStart - s.frameSeconds / 2) break;
    }
    if (!s.firstPicture) {
        Fail("'" + o.inPath + "' holds no pictures" + (o.window.start > 0 ? " after -ss" : ""));
    }
    s.width = s.firstPicture->width;
    s.height = s.firstPicture->height;
    if (p.source.road == SourceRoad::kDriver) CheckCodecDraws(p.driver, p.source.setup);
}

// Whether a source's YCbCr holds the codecs' colours: BT.601 (or untagged) at limited
// range. Others go through RGB, which converts them with their own matrix and range.
bool HoldsCodecColours(const AVFrame* f) {
    return f->color_range != AVCOL_RANGE_JPEG &&
           (f->colorspace == AVCOL_SPC_UNSPECIFIED || f->colorspace == AVCOL_SPC_SMPTE170M ||
            f->colorspace == AVCOL_SPC_BT470BG);
}

// The planes road, where the codec takes the source's pictures whole and in its own
// colours: 24-bit frames (the depth TRQ4 frames from planes record), no padding, no crop.
void PlanPlanesRoad(const EncodeOptions& o, const EncodeSource& s, EncodePlan& p) {
    const AVFrame* first = s.firstPicture.get();
    if (o.driverRgb || o.depth != 24 || p.padded || p.codedWidth != p.width ||
        p.codedHeight != p.height || !HoldsCodecColours(first)) {
        return;
    }
    const tv::FOURCC layout = SourceLayout(AVPixelFormat(first->format), p.width, p.height);
    EncoderSetup planes = p.setup;
    if (layout == 0 || !UseYcbcrSource(p.driver, planes, layout)) return;
    p.planesSetup = std::move(planes);
    p.sourceLayout = layout;
    p.sourceFormat = AVPixelFormat(first->format);
    p.road = EncodeRoad::kPlanes;
}

// The crop of pictures the codec does not hold whole, said once.
void SayCrop(const EncodePlan& p) {
    std::string lost;
    if (p.codedWidth < p.width)
        lost = Plural(p.width - p.codedWidth, "column", "columns") + " at the right";
    if (p.codedHeight < p.height) {
        lost += (lost.empty() ? "" : " and ") + Plural(p.height - p.codedHeight, "row", "rows") +
                " at the top";
    }
    Warn("the " + SizeText(p.width, p.height) + " pictures are cropped to " +
         SizeText(p.codedWidth, p.codedHeight) + " (the codecs hold widths that are multiples of " +
         std::to_string(kWidthStep) + " and even heights): " + lost +
         (p.width - p.codedWidth + p.height - p.codedHeight == 1 ? " is" : " are") +
         " left out; --pad keeps them by repeating the edge");
}

// Settles the picture sizes and agrees on the formats with the codec.
void PlanEncode(const EncodeOptions& o, const EncodeSource& s, EncodePlan& p) {
    if (!o.pad && (s.width < kMinWidth || s.height < kMinHeight)) {
        Fail("the pictures of '" + o.inPath + "' are " + SizeText(s.width, s.height) +
             "; the codecs hold pictures of at least " + SizeText(kMinWidth, kMinHeight) +
             " (--pad pads smaller ones up to that)");
    }
    p.width = o.pad ? RoundUp(s.width, kWidthStep, kMinWidth) : s.width;
    p.height = o.pad ? RoundUp(s.height, kHeightStep, kMinHeight) : s.height;
    p.setup = PrepareEncoder(p.driver, *o.codec, p.width, p.height, o.depth, o.quality);
    const tv::BITMAPINFOHEADER& out = *p.setup.out.header();
    p.codedWidth = out.biWidth;
    p.codedHeight = out.biHeight < 0 ? -out.biHeight : out.biHeight;
    if (p.codedWidth != p.width || p.codedHeight != p.height) {
        if (o.pad) {
            Fail("the " + CodecName(o.codec->tag) + " codec does not hold " +
                 SizeText(p.width, p.height) + " pictures (it makes " +
                 SizeText(p.codedWidth, p.codedHeight) + " of them)");
        }
        SayCrop(p);
    }
    p.padded = p.width != s.width || p.height != s.height;
    if (!p.padded && (o.depth == 24 || o.depth == 32)) {
        p.road = EncodeRoad::kStraight;
        p.straightFormat = o.depth == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    }
    if (o.depth == 8) p.nearest = std::make_unique<NearestColour>(p.setup.palette);
    PlanPlanesRoad(o, s, p);
    SayColour(s.firstPicture.get(), *o.codec, o.matroska);
    p.fieldOrder = SourceFieldOrder(s.demuxer, s.firstPicture.get());
    if (p.fieldOrder != AV_FIELD_UNKNOWN && p.fieldOrder != AV_FIELD_PROGRESSIVE) {
        Warn(std::string("the source is interlaced (") + FieldOrderText(p.fieldOrder) +
             "); its pictures are coded as whole frames, both fields together" +
             (o.matroska ? ", and the file is tagged with the field order"
                         : " (an AVI has no field order; a .mkv output is tagged)"));
    }

    // A codec may take a format for compression that it cannot draw back; say so now
    // rather than leave a file nothing here can play.
    try {
        if (!CodecDrawsFormat(p.driver, out)) {
            Warn("the " + CodecName(o.codec->handler) + " codec draws nothing for " +
                 SizeText(p.codedWidth, p.codedHeight) + " frames; this file will not play back");
        }
    } catch (const Failure& f) {
        Warn("this file may not play back: " + f.message);
    }

    // Frames are tested by decoding them as a player will. The bitstream does not depend
    // on the depth recorded in a TRQ4 header, and the corner check comes before the
    // conversion to RGB: the test decodes to 24 bits, the cheapest depth to read back.
    tv::BITMAPINFOHEADER checkFormat = out;
    if (o.codec->handler == tv::kHandlerTrq4) checkFormat.biBitCount = 24;
    p.checkSetup = PrepareDecoder(p.driver, checkFormat);
    if (StripsHold(*o.codec, p.codedHeight) && p.width == p.codedWidth && p.height == p.codedHeight) {
        p.strips = true;
        p.stripSetup = PrepareEncoder(p.driver, *o.codec, p.width, kStripLines, o.depth, o.quality);
        tv::BITMAPINFOHEADER stripFormat = *p.stripSetup.out.header();
        p.stripCheckSetup = PrepareDecoder(p.driver, stripFormat);
        if (p.road == EncodeRoad::kPlanes) {
            p.planesStripSetup = p.stripSetup;
            p.planesStrips = UseYcbcrSource(p.driver, p.planesStripSetup, p.sourceLayout);
        }
    } else if (o.codec->handler == tv::kHandlerTrq4 && p.codedHeight >= 2) {
        p.topPair = true;
        p.stripCheckSetup =
            PrepareDecoder(p.driver, StreamFrameHeader(tv::kTagTrq4, p.codedWidth, 2, 24));
    }
}

// The file being written and the clock that tells which frames each picture fills.
struct EncodeOutput {
    AviWriter avi;
    ConstantRate clock;
    double end = -1;  // source seconds where the output ends (< 0: at the source's end)
};

void OpenEncodeOutput(const EncodeOptions& o, EncodeSource& s, const EncodePlan& p,
                      EncodeOutput& out) {
    CodedStreamExtras extras;
    extras.sampleAspect =
        av_guess_sample_aspect_ratio(s.demuxer.format, s.demuxer.Stream(), s.firstPicture.get());
    if (o.depth == 8) extras.palette = &p.setup.palette;
    if (o.codec->raw && o.matroska) {
        extras.matrix = AVCOL_SPC_SMPTE170M;
        extras.range = AVCOL_RANGE_MPEG;
    }
    extras.audio = &s.audio;
    extras.audioSource = s.demuxer.format;
    extras.fieldOrder = p.fieldOrder;
    OpenAvi(out.avi, o.outPath, *p.setup.out.header(), s.rate, extras);

    out.clock.rate = s.rate;
    out.clock.origin = s.firstTime;
    out.clock.limit = o.window.frames;
    out.end = WindowEnd(o.window, s.firstTime, s.frameSeconds);
    StartAudio(s.audio, s.firstTime, out.end);
}

// The picture's planes where they already lie as the layout has them, one after the
// other without gaps, in the picture's buffer (a yuv420p picture of a Y4M file, which
// the codec then reads where it is); null otherwise.
const std::uint8_t* PlanesInPlace(const AVFrame* f, tv::FOURCC layout) {
    if (layout != tv::kTagI420 || f->format != AV_PIX_FMT_YUV420P || !f->buf[0]) return nullptr;
    const std::size_t w = std::size_t(f->width), h = std::size_t(f->height);
    const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (f->linesize[0] != int(w) || f->linesize[1] != int(cw) || f->linesize[2] != int(cw) ||
        f->data[1] != f->data[0] + w * h || f->data[2] != f->data[1] + cw * ch) {
        return nullptr;
    }
    const std::uint8_t* start = f->buf[0]->data;
    if (f->data[0] < start || f->data[2] + cw * ch > start + f->buf[0]->size) return nullptr;
    return f->data[0];
}

// One picture turned into the codec's input, compressed, and tested as a player will
// decode it; a frame the corner check refuses gets its corners fitted (unless --exact).
EncodeResult EncodePicture(const EncodeOptions& o, const EncodeSource& s, const EncodePlan& p,
                           EncodeWorker& w, EncodeItem& item) {
    if (item.picture->width != s.width || item.picture->height != s.height) {
        Fail("picture " + std::to_string(item.number) + " of '" + o.inPath + "' is " +
             SizeText(item.picture->width, item.picture->height) + ", the first was " +
             SizeText(s.width, s.height));
    }
    // The RGB bitmap of the picture, as a Video for Windows program hands it over.
    auto makeBitmap = [&]() {
        SizeDibBuffer(w.dib, p.width, p.height, o.depth);
        if (p.straightFormat != AV_PIX_FMT_NONE) {
            const int stride = int(DibStride(p.width, o.depth));
            ConvertPicture(w.converter, item.picture.get(), p.straightFormat,
                           w.dib.data() + std::size_t(p.height - 1) * std::size_t(stride), -stride);
        } else {
            ConvertToBgr(w.converter, item.picture.get(), w.picture);
            ExtendPicture(w.picture, p.width, p.height);
            PictureToDib(w.picture, o.depth, p.nearest.get(), w.dib.data());
        }
    };
    // A picture of another pixel format than the first goes through RGB.
    const bool planes =
        p.road == EncodeRoad::kPlanes &&
        SourceLayout(AVPixelFormat(item.picture->format), s.width, s.height) == p.sourceLayout &&
        HoldsCodecColours(item.picture.get());
    EncodeResult r;
    r.repeat = item.repeat;
    const std::uint8_t* planesIn = nullptr;  // the codec's input on the planes road
    if (planes) {
        planesIn = PlanesInPlace(item.picture.get(), p.sourceLayout);
        if (!planesIn) {
            FrameToYcbcrLayout(item.picture.get(), p.sourceLayout, w.repack, w.planes);
            planesIn = w.planes.data();
        }
        if (!w.planesEncoder) {
            w.planesEncoder = std::make_unique<FrameEncoder>(p.driver, p.planesSetup);
            KeepFrames(*w.planesEncoder);
        }
        r.bytes = CompressFrame(*w.planesEncoder, planesIn, item.number);
    } else {
        makeBitmap();
        item.picture.reset();
        r.bytes = CompressFrame(w.encoder, w.dib.data(), item.number);
    }
    if (!w.check.hasCornerCheck) return r;
    SizeDibBuffer(w.decoded, p.codedWidth, p.codedHeight, 24);
    // Whether a player draws the frame, from the corner lines alone where the codec codes
    // them alone.
    // The frame's encoder, where it keeps its frames, tells the verdict on the very planes
    // a decoder reconstructs.
    FrameEncoder& coded = planes ? *w.planesEncoder : w.encoder;
    bool drawn;
    if (coded.keeps) {
        drawn = KeptFrame(coded, nullptr).drawn;
    } else if (p.strips) {
        CornerScratch& c = w.corners;
        c.stripFrame.resize(std::size_t(p.codedWidth) * 2 * kStripLines);
        StripOfFrame(r.bytes.data(), p.codedWidth, p.codedHeight, c.stripFrame.data());
        SizeDibBuffer(c.stripDecoded, p.codedWidth, kStripLines, 24);
        drawn = DecompressFrameChecked(*w.stripCheck, c.stripFrame.data(), c.stripFrame.size(),
                                       c.stripDecoded.data(), item.number);
    } else if (p.topPair) {
        drawn = Trq4FrameDrawn(w.check, *w.stripCheck, r.bytes.data(), r.bytes.size(),
                               w.decoded.data(), item.number);
    } else {
        drawn = DecompressFrameChecked(w.check, r.bytes.data(), r.bytes.size(), w.decoded.data(),
                                       item.number);
    }
    if (drawn) return r;
    r.refused = true;
    if (o.exact) return r;
    // Failing a fit in the source's planes, corners are fitted on the RGB bitmap of the
    // picture, compressed through RGB.
    if (planes) {
        if (planesIn != w.planes.data())
            FrameToYcbcrLayout(item.picture.get(), p.sourceLayout, w.repack, w.planes);
        if (FitPlanesCorners(w, p.driver, p.planesStrips ? &p.planesStripSetup : nullptr, p.sourceLayout,
                             p.codedWidth, p.codedHeight, item.number, r))
            return r;
        makeBitmap();
    }
    // The RGB encoder's kept frame is this picture's unless the frame came from the planes.
    const bool recode = w.encoder.keeps && !planes;
    const std::size_t stride = DibStride(p.width, o.depth);
    const CornerInput in{w.dib.data(), stride, o.depth, &p.setup.palette, p.nearest.get()};
    FitFrameCorners(w, p.strips, recode, in, p.codedWidth, p.codedHeight, item.number, r);
    return r;
}

// Frames the output will have: the source's duration at the output's rate.
std::int64_t ExpectedFrames(const EncodeOptions& o, const EncodeSource& s) {
    std::int64_t expected = AnnouncedFrames(s.demuxer);
    if (s.demuxer.format->duration > 0) {
        double seconds = double(s.demuxer.format->duration) / AV_TIME_BASE - o.window.start;
        if (o.window.length > 0 && o.window.length < seconds) seconds = o.window.length;
        if (seconds > 0) expected = std::llround(seconds * av_q2d(s.rate));
    }
    if (o.window.frames > 0 && (expected <= 0 || o.window.frames < expected))
        expected = o.window.frames;
    return expected;
}

// What the frame loop counted, for the summary.
struct EncodeTally {
    std::int64_t pictures = 0;  // source pictures read
    std::int64_t touched = 0;   // frames whose corners were fitted
    std::int64_t refused = 0;   // frames players will not draw
};

// Reads the pictures from the first on and hands each on, with the number of output
// frames it fills, once the next one's time tells; returns the pictures read.
std::int64_t FeedPictures(EncodeSource& s, EncodeOutput& out,
                          const std::function<void(FramePtr, int)>& submit) {
    ConstantRate& clock = out.clock;
    FramePtr held = std::move(s.firstPicture);
    double heldTime = s.firstTime, step = s.frameSeconds;
    double heldDuration = PictureDuration(s.demuxer, held.get(), -1);
    std::int64_t pictures = 1;
    for (;;) {
        FramePtr picture = NextPicture(s.pictures, s.demuxer);
        if (!picture) break;
        const double t = PictureSeconds(s.demuxer, picture.get(), heldTime + step);
        if (out.end >= 0 && t >= out.end - 1e-9) break;
        if (t > heldTime) step = t - heldTime;
        ++pictures;
        submit(std::move(held), FramesUntil(clock, t));
        if (LimitReached(clock)) break;
        held = std::move(picture);
        heldTime = t;
        heldDuration = PictureDuration(s.demuxer, held.get(), -1);
    }
    if (held && !LimitReached(clock)) {
        // The last picture shows for as long as its packet says, else as long as the one before.
        const double last = heldTime + (heldDuration > 0 ? heldDuration : step);
        const double heldEnd = out.end >= 0 && last > out.end ? out.end : last;
        submit(std::move(held), FramesAtEnd(clock, heldEnd));
    }
    return pictures;
}

// The frame loop: pictures are compressed by a pool of workers, one codec instance
// each (which also convert them from the source's format), and the file is written on a
// thread of its own, fed straight by the workers, while this one reads and decodes.
EncodeTally EncodeFrames(const EncodeOptions& o, EncodeSource& s, const EncodePlan& p,
                         EncodeOutput& out, Progress& progress) {
    const int threads = o.common.threads;
    std::vector<std::unique_ptr<EncodeWorker>> workers(static_cast<std::size_t>(threads));
    const int window = 2 * threads + 2;
    CornerMemory memory(window);
    auto work = [&](int index, EncodeItem& item) {
        // The first frame of a group publishes its fits however its coding ends, since
        // the group's other frames may wait for them.
        struct Publish {
            CornerMemory& memory;
            std::int64_t number;
            CornerScratch::Fits fits;
            ~Publish() {
                if (CornerMemory::First(number)) memory.Publish(number, fits);
            }
        } publish{memory, item.number, {}};
        auto& w = workers[std::size_t(index)];
        if (!w) {
            w = std::make_unique<EncodeWorker>(p.driver, p.setup, p.checkSetup,
                                               p.strips ? &p.stripSetup : nullptr,
                                               p.strips || p.topPair ? &p.stripCheckSetup : nullptr,
                                               memory);
            if (p.topPair) SetCornerCheck(w->stripCheck->codec, false);
        }
        w->corners.found = {};
        FillPicture(item.picture.get());
        EncodeResult r = EncodePicture(o, s, p, *w, item);
        publish.fits = std::move(w->corners.found);
        return r;
    };
    EncodeTally tally;
    OrderedPipeline<EncodeItem, EncodeResult> pipeline(
        threads, window, work, [&](EncodeResult& frame) {
            WriteAviFrame(out.avi, std::move(frame.bytes), frame.repeat);
            tally.touched += frame.touched ? 1 : 0;
            tally.refused += frame.refused ? 1 : 0;
            UpdateProgress(progress, out.avi.frames);
        });
    // The pixels of raw pictures are read by the worker that takes them (FillPicture),
    // so that this thread only finds them in the file; it reads them itself while every
    // worker has a picture waiting, when it would only wait for room.
    s.pictures.ffmpeg.leaveBulk = true;
    std::int64_t number = 0;
    auto submit = [&](FramePtr picture, int repeat) {
        if (repeat <= 0) return;
        if (pipeline.Queued() >= std::size_t(threads)) FillPicture(picture.get());
        pipeline.Submit(EncodeItem{number++, repeat, std::move(picture)});
    };
    const std::int64_t pictures = FeedPictures(s, out, submit);
    pipeline.Finish();
    tally.pictures = pictures;
    return tally;
}

// What happened to the frames on their way into the file: corners, the frame rate.
void SayFrameChanges(const EncodeOptions& o, const EncodeOutput& out, const EncodeTally& t) {
    const std::string frames = " of " + Plural(out.avi.frames, "frame", "frames");
    if (t.refused > 0 && o.exact) {
        Warn(std::to_string(t.refused) + frames +
             " will not be drawn by Video for Windows players " +
             "(their corners are strongly coloured; without --exact the corners are adjusted)");
    } else if (t.refused > 0) {
        Warn(std::to_string(t.refused) + frames +
             " will not be drawn by Video for Windows players " +
             "(their corners could not be adjusted)");
    }
    if (t.touched > 0) {
        Note(std::to_string(t.touched) + frames +
             " had corner pixels brought towards grey so that Video for Windows players draw "
             "them (--exact keeps them as they are)");
    }
    const ConstantRate& clock = out.clock;
    if (clock.repeated > 0 || clock.dropped > 0) {
        std::string what;
        if (clock.repeated > 0)
            what = Plural(clock.repeated, "picture was repeated", "pictures were repeated");
        if (clock.dropped > 0) {
            what += (what.empty() ? "" : " and ") +
                    Plural(clock.dropped, "picture was dropped", "pictures were dropped");
        }
        Warn("the output has a constant frame rate of " + RateText(clock.rate) + " fps: " + what +
             " to keep the source's timing");
    }
}

// What the codec was handed, for the summary.
std::string InputText(const EncodePlan& p, const EncodeOptions& o) {
    if (p.road != EncodeRoad::kPlanes) return std::to_string(o.depth) + "-bit RGB";
    return std::string(av_get_pix_fmt_name(p.sourceFormat)) + " planes as " +
           FourCCText(p.sourceLayout);
}

// Completes the file and says what was written; the exit code.
int FinishEncode(const EncodeOptions& o, EncodeSource& s, const EncodePlan& p, EncodeOutput& out,
                 Progress& progress, const EncodeTally& tally) {
    if (s.pictures.badPackets > 0) {
        NoteDamage(s.demuxer, Plural(s.pictures.badPackets, "damaged packet", "damaged packets") +
                                  " of '" + o.inPath + "' could not be decoded");
    }
    FinishAudio(s.audio);
    FinishAvi(out.avi);
    FinishProgress(progress);
    SayFrameChanges(o, out, tally);
    const tv::BITMAPINFOHEADER& h = *p.setup.out.header();
    const double seconds = ElapsedSeconds(progress);
    const std::int64_t frames = out.avi.frames;
    const double perFrame = frames ? double(out.avi.bytes) / double(frames) : 0;
    Note(
        Format("wrote %s: %s %dx%d %s (%s input), %.0f bytes per frame "
               "(%.2f bits per pixel), %.1f fps",
               o.outPath.c_str(), Plural(frames, "frame", "frames").c_str(), int(h.biWidth),
               int(h.biHeight), CodecName(h.biCompression).c_str(), InputText(p, o).c_str(),
               perFrame, perFrame * 8.0 / (double(h.biWidth) * double(h.biHeight)),
               seconds > 0 ? double(frames) / seconds : 0.0));
    if (!s.demuxer.damage.empty()) {
        NoteAlways("damaged input: " + s.demuxer.damage + "; its " +
                   Plural(tally.pictures, "intact picture was", "intact pictures were") + " written to '" + o.outPath + "'");
        return kExitDamaged;
    }
    return kExitOk;
}

}  // namespace

int RunEncode(int argc, char** argv, int first) {
    std::vector<std::string> valueOptions = {"codec", "quality", "depth", "threads", "framerate"};
    for (const char* o : kTimeWindowOptions) valueOptions.push_back(o);
    const Args args = ParseArgs(argc, argv, first, valueOptions,
                                {"quiet", "help", "an", "pad", "strict", "exact", "driver-rgb",
                                 "overwrite", "no-overwrite"});
    if (args.Has("help")) {
        std::fputs(kEncodeHelp, stdout);
        return kExitOk;
    }
    const EncodeOptions options = ReadEncodeOptions(args);
    EncodePlan plan;  // outlives the source, whose decoder may be one of the driver's
    EncodeSource source;
    OpenEncodeSource(options, source);
    PlanEncodeSource(options, source, plan);
    PlanEncode(options, source, plan);
    EncodeOutput output;
    OpenEncodeOutput(options, source, plan, output);
    Progress progress =
        StartProgress("encoding", ExpectedFrames(options, source), options.common.quiet);
    const EncodeTally tally = EncodeFrames(options, source, plan, output, progress);
    return FinishEncode(options, source, plan, output, progress, tally);
}

}  // namespace tavrin
