// SPDX-License-Identifier: MIT
// tavrin demo: a built-in moving test picture (colour bars, gradients, fine detail and
// motion) encoded with every codec and mode, decoded back and compared with the source.
// Prints frame size, bits per pixel, PSNR and speed, and writes demo.avi and a PNG
// contact sheet (source beside each decoded result).
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "label_font.h"
#include "png_out.h"

namespace tavrin {

// Draws the moving picture once as a list of frames, then runs every codec mode over that same
// list one after the other with a single driver. A run converts the frames to bitmaps, encodes
// them, decodes the result and measures size, speed and PSNR, and hands back its coded frames and
// one decoded sample. The table, the AVI and the contact sheet are built from those results, which
// are matched to the modes by index, so the order of the mode list matters throughout.
const char kDemoHelp[] =
    "usage: tavrin demo [--out DIR] [--frames N] [--quiet]\n"
    "\n"
    "Encodes a built-in moving test picture (352x288, 24-bit RGB) with TRQ4 at high and\n"
    "low quality and with I420, YUY2 and YVU9, decodes every frame back, and prints a\n"
    "table of frame size, bits per pixel, PSNR against the source and frames per second\n"
    "(one thread). Writes DIR/demo.avi (TRQ4, high quality) and DIR/contact-sheet.png.\n"
    "\n"
    "  --out DIR    output directory (default: ./tavrin-demo)\n"
    "  --frames N   number of frames (default 48)\n";

namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr double kPi = 3.14159265358979323846;

// Rounds to nearest by adding 0.5 before the cast truncates: 126.4 gives 126 and 126.5 gives 127.
// The limits are tested first because converting a double outside the byte's range is undefined.
std::uint8_t Clamp(double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// Takes red, green, blue but stores blue first, the byte order of the picture's rows. The position
// is not checked, so callers must stay inside the picture.
void Put(Bgr24Picture& p, int x, int y, double r, double g, double b) {
    std::uint8_t* px = p.Row(y) + 3 * x;
    px[0] = Clamp(b);
    px[1] = Clamp(g);
    px[2] = Clamp(r);
}

// Frame t of the test picture: colour bars with a sweeping marker, gradient ramps, a
// moving zone plate, fine stripes and checks, and a ball that crosses everything.
Bgr24Picture TestPicture(int t, int frames) {
    Bgr24Picture p;
    p.Resize(kWidth, kHeight);
    static const double bars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    // Runs from 0 to just under 1 (at 48 frames the last is 47/48), so the sine and cosine terms,
    // which make whole turns over the run, lead from the last frame smoothly back to the first.
    const double phase = double(t) / double(frames > 1 ? frames : 1);
    const int marker = int(phase * kWidth) % kWidth;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (y < 96) {  // colour bars, a white marker sweeping across
                // Integer scaling gives seven nearly equal bars; the last column, 351, gives 2457
                // / 352 = 6, so the index stays inside the table.
                const double* c = bars[x * 7 / kWidth];
                // Three columns wide: the marker's own and one on either side, cut off at the
                // picture's edges rather than wrapped.
                if (std::abs(x - marker) < 2)
                    Put(p, x, y, 235, 235, 235);
                else
                    Put(p, x, y, c[0], c[1], c[2]);
            } else if (y < 144) {  // ramps: red across, green drifting, blue down
                // Dividing by width - 1 lets the ramp reach exactly 1 in the last column, as 47
                // does below for the last of the 48 rows.
                const double u = double(x) / (kWidth - 1);
                const double v = double(y - 96) / 47.0;
                Put(p, x, y, 255 * u, 127.5 + 127.5 * std::sin(2 * kPi * (u + phase)), 255 * v);
            } else if (x < kWidth / 2) {  // zone plate with a moving phase
                // Distances are taken from (88, 216), the middle of the lower left area. The rings
                // get finer outwards because the angle grows with the squared distance, and the
                // phase term makes four whole turns over the run.
                const double dx = x - kWidth / 4.0, dy = y - 216.0;
                const double s =
                    127.5 + 127.5 * std::cos(kPi * (dx * dx + dy * dy) / 300.0 - 2 * kPi * phase * 4);
                Put(p, x, y, s, s, s);
            } else if (y < 216) {  // one-pixel checks and stripes, scrolling
                // The pattern moves left by one pixel per frame, so the one-pixel checks swap
                // light and dark in each new frame.
                const int xs = x + t;
                const bool check = ((xs + y) & 1) != 0;
                // Halving x and y first makes 2x2 cells; with two of every four cell diagonals
                // light, the bands repeat every 8 pixels across.
                const bool stripe = ((xs / 2 + y / 2) & 3) < 2;
                const double g = (x < 3 * kWidth / 4 ? check : stripe) ? 220.0 : 30.0;
                Put(p, x, y, g, g * 0.9, g * 0.7);
            } else {  // skin-like and saturated patches with soft edges
                const double u = double(x - kWidth / 2) / (kWidth / 2);
                const double v = double(y - 216) / 72.0;
                Put(p, x, y, 200 + 40 * u, 150 - 60 * v, 120 + 100 * u * v);
            }
        }
    }
    // A ball on a Lissajous path.
    const double cx = kWidth / 2.0 + (kWidth / 2.0 - 30) * std::sin(2 * kPi * phase);
    const double cy = kHeight / 2.0 + (kHeight / 2.0 - 30) * std::sin(4 * kPi * phase + 0.5);
    for (int y = int(cy) - 26; y <= int(cy) + 26; ++y) {
        for (int x = int(cx) - 26; x <= int(cx) + 26; ++x) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
            const double d = std::hypot(x - cx, y - cy);
            // Coverage is full up to 22 pixels from the centre and falls in a straight line to
            // nothing at 26, so a pixel at distance 24 is an even mix of ball and background.
            const double a = d < 22 ? 1.0 : d < 26 ? (26 - d) / 4 : 0.0;
            if (a <= 0) continue;
            std::uint8_t* px = p.Row(y) + 3 * x;
            // Darkens the ball from full brightness at the centre towards 60 percent at the rim.
            const double shade = 1.0 - 0.4 * (d / 26);
            px[0] = Clamp(px[0] * (1 - a) + a * 40 * shade);
            px[1] = Clamp(px[1] * (1 - a) + a * 200 * shade);
            px[2] = Clamp(px[2] * (1 - a) + a * 250 * shade);
        }
    }
    return p;
}

// One row of the table and of the contact sheet. The codec name is looked up with FindCodec, and
// the quality is passed on to PrepareEncoder as it is.
struct Mode {
    const char* label;
    const char* shortLabel;  // on the contact sheet
    const char* codec;
    long quality;  // -1: none
};

// What one run leaves behind. When ok is false, error holds the message and the other fields may
// be empty or partly filled, so test ok before using them.
struct ModeResult {
    bool ok = false;
    std::string error;
    double frameBytes = 0, bitsPerPixel = 0, psnr = 0, encodeFps = 0, decodeFps = 0;
    std::vector<std::vector<std::uint8_t>> frames;
    Bgr24Picture sample;  // the decoded middle frame
};

// Keeps the first w pixels of the first h rows; w and h must not exceed the picture's size. It
// lets a decoded picture smaller than the source be compared pixel for pixel.
Bgr24Picture Crop(const Bgr24Picture& p, int w, int h) {
    Bgr24Picture c;
    c.Resize(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(c.Row(y), p.Row(y), std::size_t(w) * 3);
    return c;
}

// Uses the steady clock, so a change of the system time during a run cannot distort the speeds.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Measures one mode from start to finish. A Failure thrown on the way is turned into an error
// result, so the remaining modes still run and the table can report the one that failed.
ModeResult RunMode(const tv::host::Driver& driver, const Mode& mode,
                   const std::vector<Bgr24Picture>& source) {
    ModeResult r;
    try {
        const int n = int(source.size());
        const EncoderSetup setup =
            PrepareEncoder(driver, *FindCodec(mode.codec), kWidth, kHeight, 24, mode.quality);
        // All bitmaps are made before the clock starts, so the encoding speed does not include the
        // conversion.
        std::vector<std::vector<std::uint8_t>> dibs(source.size());
        for (int i = 0; i < n; ++i) {
            dibs[std::size_t(i)].resize(DibSize(kWidth, kHeight, 24));
            PictureToDib(source[std::size_t(i)], 24, nullptr, dibs[std::size_t(i)].data());
        }
        {
            // The inner block ends the encoder's life before the decoder is prepared.
            FrameEncoder enc(driver, setup);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i)
                r.frames.push_back(CompressFrame(enc, dibs[std::size_t(i)].data(), i));
            const double s = Seconds(start);
            r.encodeFps = s > 0 ? n / s : 0;
        }
        const tv::BITMAPINFOHEADER& out = *setup.out.header();
        double bytes = 0;
        for (const auto& f : r.frames) bytes += double(f.size());
        r.frameBytes = bytes / n;
        // Divides by the coded size from the output header, not by the source size. At 352x288, or
        // 101376 pixels, a mean frame of 12672 bytes is 1 bit per pixel.
        r.bitsPerPixel = r.frameBytes * 8.0 / (double(out.biWidth) * out.biHeight);

        const DecoderSetup ds = PrepareDecoder(driver, out);
        const tv::BITMAPINFOHEADER& dst = *ds.dst.header();
        FrameDecoder dec(driver, ds);
        std::vector<std::vector<std::uint8_t>> decoded(source.size());
        // The buffers are allocated ahead of the timed loop to keep that cost out of the decoding
        // speed.
        for (auto& d : decoded) d.resize(DibSize(dst.biWidth, dst.biHeight, dst.biBitCount));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            DecompressFrame(dec, r.frames[std::size_t(i)].data(), r.frames[std::size_t(i)].size(),
                            decoded[std::size_t(i)].data(), i);
        }
        const double s = Seconds(start);
        r.decodeFps = s > 0 ? n / s : 0;
        // Again, untimed, to be sure every frame was really drawn.
        for (int i = 0; i < n; ++i) {
            // This pass writes into the same buffers as the timed one, so the error below is
            // measured on its pictures.
            if (!DecompressFrameDrawn(dec, r.frames[std::size_t(i)].data(),
                                      r.frames[std::size_t(i)].size(),
                                      decoded[std::size_t(i)].data(), i)) {
                Fail("the codec drew nothing for frame " + std::to_string(i));
            }
        }
        double error = 0, samples = 0;
        for (int i = 0; i < n; ++i) {
            Bgr24Picture pic;
            DibToPicture(decoded[std::size_t(i)].data(), dst.biWidth, dst.biHeight, dst.biBitCount,
                         &ds.palette, pic);
            const Bgr24Picture ref = Crop(source[std::size_t(i)], pic.width, pic.height);
            // Squared errors are summed over all frames and turned into one PSNR at the end. That
            // is not the mean of the frames' PSNRs: a single bad frame pulls the result down more.
            error += SquaredError(ref, pic);
            samples += double(pic.Size());
            // The same index, half the frame count, picks the source picture for the contact
            // sheet, so both halves of a row show the same moment.
            if (i == n / 2) r.sample = pic;
        }
        r.psnr = PsnrFromSquaredError(error, samples);
        r.ok = true;
    } catch (const Failure& f) {
        r.error = f.message;
    }
    return r;
}

// Rows of [source | decoded] pictures, one row per mode, on a dark grey ground, each
// picture labelled.
Bgr24Picture ContactSheet(const Bgr24Picture& source, const std::vector<ModeResult>& results,
                          const std::vector<std::string>& labels) {
    constexpr int kGap = 8;
    Bgr24Picture sheet;
    // Two pictures across with three gaps make 728 pixels; five modes make 5 * 296 + 8 = 1488
    // rows.
    sheet.Resize(2 * kWidth + 3 * kGap, int(results.size()) * (kHeight + kGap) + kGap, 48);
    // Clips at the right and bottom edges only, so x0 and y0 must not be negative and x0 must lie
    // within the sheet.
    auto blit = [&](const Bgr24Picture& p, int x0, int y0) {
        for (int y = 0; y < p.height && y0 + y < sheet.height; ++y) {
            std::memcpy(sheet.Row(y0 + y) + 3 * x0, p.Row(y),
                        std::size_t(std::min(p.width, sheet.width - x0)) * 3);
        }
    };
    for (std::size_t i = 0; i < results.size(); ++i) {
        const int y0 = kGap + int(i) * (kHeight + kGap);
        const int x1 = 2 * kGap + kWidth;
        blit(source, kGap, y0);
        DrawLabel(sheet, kGap + 4, y0 + 4, "SOURCE", 2);
        if (results[i].ok) {
            blit(results[i].sample, x1, y0);
            char psnr[32];
            std::snprintf(psnr, sizeof psnr, " %.1f DB", results[i].psnr);
            DrawLabel(sheet, x1 + 4, y0 + 4, labels[i] + psnr, 2);
        } else {
            // A failed mode keeps its row, with the label on bare ground, so the rows below stay
            // in mode order.
            DrawLabel(sheet, x1 + 4, y0 + 4, labels[i] + " FAILED", 2);
        }
    }
    return sheet;
}

}  // namespace

// A failed mode does not stop the command: the files are still written from what succeeded, and
// the exit code reports the failure at the end.
int RunDemo(int argc, char** argv, int first) {
    const Args args = ParseArgs(argc, argv, first, {"out", "frames", "threads"}, {"quiet", "help"});
    if (args.Has("help")) {
        std::fputs(kDemoHelp, stdout);
        return kExitOk;
    }
    if (!args.positional.empty()) UsageFail("demo takes no arguments (see tavrin demo --help)");
    const std::string dir = args.Get("out", "tavrin-demo");
    const int frames = int(args.GetInt("frames", 48, 2, 10000));
    // Creates one directory level, so the parent must exist. A directory left by an earlier run is
    // used again.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        Fail("cannot create the directory '" + dir + "': " + std::strerror(errno));
    }

    // The whole run is held in memory: 304128 bytes of pixels per frame, about 14.6 MB at the
    // default 48 frames, besides the bitmaps that RunMode makes.
    std::vector<Bgr24Picture> source;
    for (int t = 0; t < frames; ++t) source.push_back(TestPicture(t, frames));

    tv::host::Driver driver;
    if (!driver.loaded()) Fail("the driver did not load");
    // The first entry must stay the high quality TRQ4 mode, since the AVI is written from
    // results[0]; the closing text also names the rows in this order.
    const Mode modes[] = {
        {"TRQ4 high (quality 10000)", "TRQ4 HIGH", "trq4", 10000},
        {"TRQ4 low (quality 2500)", "TRQ4 LOW", "trq4", 2500},
        {"I420", "I420", "i420", -1},
        {"YUY2", "YUY2", "yuy2", -1},
        {"YVU9", "YVU9", "yvu9", -1},
    };
    std::vector<ModeResult> results;
    for (const Mode& m : modes) results.push_back(RunMode(driver, m, source));

    std::printf(
        "Tavrin Video demo: %d frames of %dx%d, 24-bit RGB in, built-in moving test picture\n\n",
        frames, kWidth, kHeight);
    std::printf("%-27s %11s %10s %8s %11s %11s\n", "codec and mode", "frame bytes", "bits/pixel",
                "PSNR dB", "encode fps", "decode fps");
    bool allOk = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ModeResult& r = results[i];
        if (!r.ok) {
            std::printf("%-27s failed: %s\n", modes[i].label, r.error.c_str());
            allOk = false;
            continue;
        }
        std::printf("%-27s %11.0f %10.2f %8.2f %11.1f %11.1f\n", modes[i].label, r.frameBytes,
                    r.bitsPerPixel, r.psnr, r.encodeFps, r.decodeFps);
    }
    std::printf(
        "\n(24-bit RGB source: 24 bits per pixel; speeds are of one codec instance on one "
        "thread)\n");

    std::string aviPath = dir + "/demo.avi";
    if (results[0].ok) {
        AviWriter avi;
        // RunMode does not return its setup, so it is prepared again with the same arguments to
        // get the stream header for the frames already coded.
        const EncoderSetup setup =
            PrepareEncoder(driver, *FindCodec("trq4"), kWidth, kHeight, 24, 10000);
        OpenAvi(avi, aviPath, *setup.out.header(), AVRational{24, 1});
        for (const auto& f : results[0].frames) WriteAviFrame(avi, f);
        FinishAvi(avi);
    } else {
        // An empty path marks that no AVI was written, and the list of files below leaves it out.
        aviPath.clear();
    }
    const std::string sheetPath = dir + "/contact-sheet.png";
    std::vector<std::string> labels;
    for (const Mode& m : modes) labels.push_back(m.shortLabel);
    WriteFileAtomically(
        sheetPath, EncodePng(ContactSheet(source[std::size_t(frames / 2)], results, labels), 6));

    std::printf("\nwrote:\n");
    if (!aviPath.empty())
        std::printf("  %s  (TRQ4, quality 10000, %d frames at 24 fps)\n", aviPath.c_str(), frames);
    std::printf(
        "  %s  (frame %d: source on the left, decoded on the right;\n"
        "     rows top to bottom: TRQ4 high, TRQ4 low, I420, YUY2, YVU9)\n",
        sheetPath.c_str(), frames / 2);
    return allOk ? kExitOk : kExitRuntime;
}

}  // namespace tavrin
