// SPDX-License-Identifier: MIT
#include "codec_link.h"

#include <cstring>

#include "cli_common.h"
#include "platform/bitmap.h"
#include "tavrin/messages.h"
#include "ycbcr_planes.h"

namespace tavrin {

using namespace tv;

// Talks to the codecs through driver messages and turns their refusals into failures with readable
// text. PrepareEncoder or PrepareDecoder first settles the formats on a short-lived codec
// instance, UseYcbcrSource or UseYcbcrLayout may then switch that setup to planes, and
// FrameEncoder or FrameDecoder opens the instance that does the work. Those two keep a pointer to
// their setup, so the setup must outlive them. Setups in turn point into the fixed codec table,
// whose order is also the order in which decoders are tried. Further helpers find out whether a
// decoder really drew a picture, and move strips of YUY2 frames.
const std::vector<CodecChoice>& CodecChoices() {
    static const std::vector<CodecChoice> choices = {
        {"trq4", kHandlerTrq4, kTagTrq4, false},
        {"i420", kHandlerI420, kTagI420, true},
        {"yuy2", kHandlerYuy2, kTagYuy2, true},
        {"yvu9", kHandlerYvu9, kTagYvu9, true},
    };
    return choices;
}

// Compares without regard to ASCII case by lowering the given name, so YUY2 finds yuy2. An unknown
// name gives nullptr, otherwise the pointer leads into the static table and stays valid.
const CodecChoice* FindCodec(const std::string& name) {
    std::string lower;
    for (char c : name) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& c : CodecChoices())
        if (lower == c.name) return &c;
    return nullptr;
}

std::string CodecNameList() { return "trq4, i420, yuy2 or yvu9"; }

std::string FourCCText(FOURCC f) { return f == 0 ? "BI_RGB" : host::FourCCString(f); }

// Accepts a handler or a stream tag, as callers hold one or the other, and gives the table's name
// in capitals. A code that is in neither column comes back as its FourCC text, so messages can
// name foreign codecs too.
std::string CodecName(FOURCC handlerOrTag) {
    for (const auto& c : CodecChoices()) {
        if (c.handler != handlerOrTag && c.tag != handlerOrTag) continue;
        std::string upper;
        for (const char* n = c.name; *n; ++n) upper += char(*n >= 'a' && *n <= 'z' ? *n - 'a' + 'A' : *n);
        return upper;
    }
    return FourCCText(handlerOrTag);
}

namespace {

// Opens a new instance or fails with the codec's reason, so callers need no check of their own.
// Modes set on an instance, such as YCbCr or quality, are set again on each one opened here.
host::Codec OpenCodec(const host::Driver& driver, FOURCC handler) {
    host::Codec codec(driver, handler);
    if (!codec.ok()) {
        Fail("the " + CodecName(handler) + " codec did not open (" +
             host::ResultText(codec.openError()) + ")");
    }
    return codec;
}

}  // namespace

Palette QueryFixedPalette(const host::Driver& driver, int width, int height) {
    host::Codec codec = OpenCodec(driver, kHandlerTrq4);
    BITMAPINFOHEADER src = StreamFrameHeader(kTagTrq4, width, height, 8);
    // The format gets room for 256 colours behind its header, as the codec writes its colour table
    // there.
    host::Format dst(host::RgbHeader(width, height, 8), 256);
    const LRESULT r = codec.Send(ICM_DECOMPRESS_GET_PALETTE, &src, dst.bytes.data());
    const DWORD used = dst.header()->biClrUsed;
    // The count comes from the codec and bounds the copy below, so a value over the 256 reserved
    // entries is refused before anything is read.
    if (r != ICERR_OK || used == 0 || used > 256) {
        Fail("the TRQ4 codec gave no 8-bit palette (" + host::ResultText(r) + ")");
    }
    return Palette(dst.colours(), dst.colours() + used);
}

namespace {

// The switch is sent to one instance. The setup functions and the frame classes each open their
// own, so each must send it before asking about YCbCr formats.
bool SetYcbcr(const host::Codec& codec) {
    return codec.Send(ICM_TAVRIN_YCBCR, ICM_TAVRIN_YCBCR_ON, 0) == ICERR_OK;
}

// Average bits per pixel of a layout. I420 has 8 for luma and two chroma planes of a quarter each,
// 8 + 2 * 2 = 12; YVU9 has two planes of a sixteenth, 8 + 2 * 0.5 = 9. A layout not named here
// counts as 12.
WORD LayoutBitCount(FOURCC layout) {
    if (layout == kTagT4pl) return 10;
    if (layout == kTagYuy2) return 16;
    if (layout == kTagYvu9) return 9;
    return 12;
}

BITMAPINFOHEADER LayoutHeader(FOURCC layout, int width, int height) {
    BITMAPINFOHEADER h = StreamFrameHeader(layout, width, height, LayoutBitCount(layout));
    // Replaces the frame size that StreamFrameHeader worked out with the size of the planes.
    // UseYcbcrSource takes a size of 0 as a sign that the layout does not fit the picture.
    h.biSizeImage = DWORD(YcbcrLayoutBytes(layout, width, height));
    return h;
}

}  // namespace

// ---- compression -------------------------------------------------------------------

EncoderSetup PrepareEncoder(const host::Driver& driver, const CodecChoice& choice, int width,
                            int height, int depth, long quality) {
    EncoderSetup s;
    // Only the address is kept, so the choice must live as long as the setup; entries of
    // CodecChoices do.
    s.codec = &choice;
    s.depth = depth;
    s.in = host::RgbHeader(width, height, WORD(depth));
    host::Codec codec = OpenCodec(driver, choice.handler);
    const std::string what = std::to_string(depth) + "-bit " + std::to_string(width) + "x" +
                             std::to_string(height) + " pictures";
    // With no output header the codec is asked about the input alone, so a refusal here is about
    // the depth or size of the pictures.
    LRESULT r = codec.CompressQuery(&s.in, nullptr);
    if (r != ICERR_OK) {
        Fail("the " + CodecName(choice.handler) + " codec refuses " + what + " (" + host::ResultText(r) +
             ")");
    }
    r = codec.CompressGetFormat(s.in, s.out);
    if (r != ICERR_OK || s.out.header()->biSize < 40) {
        Fail("the " + CodecName(choice.handler) + " codec gave no output format for " + what + " (" +
             host::ResultText(r) + ")");
    }
    // The stream keeps a plain 40-byte header: colour tables of 8-bit input are not used
    // by any codec's frames.
    s.out.bytes.resize(40);
    s.out.header()->biClrUsed = 0;
    // The header was shortened and its colour count cleared above, so the codec is asked again
    // whether it takes the format in this form.
    r = codec.CompressQuery(&s.in, s.out.header());
    if (r != ICERR_OK) {
        Fail("the " + CodecName(choice.handler) + " codec refuses its own output format for " + what);
    }
    // A negative quality means the codec's default; 10000 is used if the codec does not answer the
    // question.
    if (quality < 0) {
        DWORD q = 0;
        quality = codec.Send(ICM_GETDEFAULTQUALITY, &q, nullptr) == ICERR_OK ? long(q) : 10000;
    }
    s.quality = DWORD(quality);
    // The quality has to be set before the size is asked, since the answer depends on the mode the
    // instance is in.
    codec.SetQuality(s.quality);
    const LRESULT size = codec.CompressGetSize(s.in, *s.out.header());
    if (size <= 0) Fail("the " + CodecName(choice.handler) + " codec gave no frame size for " + what);
    s.capacity = std::size_t(size);
    // A frame's quality decides its mode, and the size answer follows the instance's
    // mode: reserve what the format needs at the largest mode as well.
    BITMAPINFOHEADER probe = *s.out.header();
    // A first byte of 1 selects the wider codes in ExpectedFrameSize. For TRQ4 at 320x240 this
    // reserves 45604 bytes where mode 0 needs 36004; the raw formats ignore the byte.
    std::uint8_t highMode[4] = {1, 0, 0, 0};
    s.capacity = std::max(s.capacity, ExpectedFrameSize(probe, highMode, sizeof highMode));
    if (depth == 8) s.palette = QueryFixedPalette(driver, width, height);
    return s;
}

// Tries to feed the encoder planes instead of RGB. The setup is written only after every question
// was answered well, so false leaves it ready for RGB input; a codec that does not open at all
// still fails.
bool UseYcbcrSource(const host::Driver& driver, EncoderSetup& s, FOURCC layout) {
    const BITMAPINFOHEADER in = LayoutHeader(layout, s.in.biWidth, s.in.biHeight);
    if (in.biSizeImage == 0 || !s.codec) return false;
    host::Codec codec = OpenCodec(driver, s.codec->handler);
    if (!SetYcbcr(codec) || codec.CompressQuery(&in, s.out.header()) != ICERR_OK) return false;
    host::Format out;
    if (codec.CompressGetFormat(in, out) != ICERR_OK || out.header()->biSize < 40) return false;
    out.bytes.resize(40);
    out.header()->biClrUsed = 0;
    // The stream's header must be byte for byte the one agreed for RGB input, so the choice of
    // source does not change the format written to the file.
    if (std::memcmp(out.header(), s.out.header(), 40) != 0) return false;
    codec.SetQuality(s.quality);
    const LRESULT size = codec.CompressGetSize(in, *s.out.header());
    if (size <= 0) return false;
    // The larger capacity is kept, because the earlier one also covers the larger mode.
    s.capacity = std::max(s.capacity, std::size_t(size));
    s.in = in;
    s.ycbcr = true;
    return true;
}

// Opens the working instance and starts it. The YCbCr switch and the quality come before
// CompressBegin, so the codec begins with the input format and mode of the setup. The output
// format is a copy of its own, since each frame writes its size into that header.
FrameEncoder::FrameEncoder(const host::Driver& driver, const EncoderSetup& s)
    : setup(&s), codec(OpenCodec(driver, s.codec->handler)), outFormat(s.out) {
    if (s.ycbcr && !SetYcbcr(codec)) {
        Fail("the " + FourCCText(s.codec->handler) + " codec has no YCbCr formats");
    }
    codec.SetQuality(s.quality);
    const LRESULT r = codec.CompressBegin(&s.in, outFormat.header());
    if (r != ICERR_OK) {
        Fail("the " + CodecName(s.codec->handler) + " codec cannot begin compressing (" +
             host::ResultText(r) + ")");
    }
    begun = true;
}

// Ends only a compression that was begun, so CompressBegin and CompressEnd stay paired.
FrameEncoder::~FrameEncoder() {
    if (begun) codec.CompressEnd();
}

namespace {

// One frame through ICM_COMPRESS, or through the retry of ICM_TAVRIN_RECODE when
// `recode` is given (its compress is filled in here).
void CodeFrame(FrameEncoder& enc, const std::uint8_t* dib, std::int64_t frameNumber,
               TAVRIN_RECODE* recode, std::vector<std::uint8_t>& out) {
    const EncoderSetup& s = *enc.setup;
    // The codec writes the frame; a vector that held a frame before keeps its storage
    // and only a tail it did not hold is filled.
    if (out.size() < s.capacity + 16) out.resize(s.capacity + 16);
    BITMAPINFOHEADER in = s.in;
    BITMAPINFOHEADER* outHeader = enc.outFormat.header();
    // The codec leaves the size of the finished frame in this field, so it is set back to the
    // whole capacity before each frame.
    outHeader->biSizeImage = DWORD(s.capacity);
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c{};
    c.lpbiOutput = outHeader;
    c.lpOutput = out.data();
    c.lpbiInput = &in;
    c.lpInput = const_cast<std::uint8_t*>(dib);
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.lFrameNum = LONG(frameNumber);
    c.dwQuality = s.quality;
    LRESULT r;
    if (recode != nullptr) {
        recode->compress = &c;
        r = enc.codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_RETRY, reinterpret_cast<LPARAM>(recode));
        // The structure it points to is local to this function, so the pointer is cleared before
        // the caller gets its record back.
        recode->compress = nullptr;
    } else {
        r = enc.codec.Send(ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c));
    }
    if (r != ICERR_OK) {
        Fail("the " + CodecName(s.codec->handler) + " codec refused frame " +
             std::to_string(frameNumber) + " (" + host::ResultText(r) + ")");
    }
    const DWORD size = outHeader->biSizeImage;
    // The reported size becomes the length of the result. Zero would be an empty frame, and more
    // than the capacity would claim bytes beyond the space the codec was told of.
    if (size == 0 || size > s.capacity) {
        Fail("the " + CodecName(s.codec->handler) + " codec reported a frame of " +
             std::to_string(size) + " bytes for frame " + std::to_string(frameNumber));
    }
    out.resize(size);
}

}  // namespace

std::vector<std::uint8_t> CompressFrame(FrameEncoder& enc, const std::uint8_t* dib,
                                        std::int64_t frameNumber) {
    std::vector<std::uint8_t> out;
    CodeFrame(enc, dib, frameNumber, nullptr, out);
    return out;
}

// Reuses the caller's buffer, which saves an allocation per frame when one vector is passed again
// and again. After a failure its contents are not a frame.
void CompressFrame(FrameEncoder& enc, const std::uint8_t* dib, std::int64_t frameNumber,
                   std::vector<std::uint8_t>& out) {
    CodeFrame(enc, dib, frameNumber, nullptr, out);
}

namespace {

// Turns the codec's record into the caller's form; drawn is a single bit among the flags.
RecodeAnswer AnswerOf(const TAVRIN_RECODE& r) {
    return RecodeAnswer{(r.flags & TAVRIN_RECODE_DRAWN) != 0, int(r.topLines), int(r.bottomFrom)};
}

}  // namespace

// Asks the codec to keep its frames, which KeptFrame reads back. Only TRQ4 is sent the message;
// for the other codecs the test stops early and the answer is false. The result is also noted in
// the encoder.
bool KeepFrames(FrameEncoder& enc) {
    enc.keeps = enc.setup->codec->handler == kHandlerTrq4 &&
                enc.codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_ON, 0) == ICERR_OK;
    return enc.keeps;
}

// Asks for the frame the instance kept, with rgb handed over as the picture buffer. No compress
// record goes along, as nothing is coded here.
RecodeAnswer KeptFrame(FrameEncoder& enc, std::uint8_t* rgb) {
    TAVRIN_RECODE r{sizeof r, 0, nullptr, rgb, 0, 0};
    const LRESULT result =
        enc.codec.Send(ICM_TAVRIN_RECODE, ICM_TAVRIN_RECODE_KEPT, reinterpret_cast<LPARAM>(&r));
    if (result != ICERR_OK)
        Fail("the TRQ4 codec kept no frame (" + host::ResultText(result) + ")");
    return AnswerOf(r);
}

void RecodeFrame(FrameEncoder& enc, const std::uint8_t* dib, std::int64_t frameNumber,
                 std::uint8_t* rgb, RecodeAnswer& answer, std::vector<std::uint8_t>& out) {
    TAVRIN_RECODE r{sizeof r, 0, nullptr, rgb, 0, 0};
    CodeFrame(enc, dib, frameNumber, &r, out);
    // Reached only when the codec accepted the frame, so a failure leaves the caller's earlier
    // answer unchanged.
    answer = AnswerOf(r);
}

std::vector<std::uint8_t> RecodeFrame(FrameEncoder& enc, const std::uint8_t* dib,
                                      std::int64_t frameNumber, std::uint8_t* rgb,
                                      RecodeAnswer& answer) {
    std::vector<std::uint8_t> bytes;
    RecodeFrame(enc, dib, frameNumber, rgb, answer, bytes);
    return bytes;
}

// ---- decompression -----------------------------------------------------------------

FOURCC ReadableTag(FOURCC tag, bool* spelled) {
    *spelled = tag == MakeFourCC('T', 'R', 'Q', '4');
    return *spelled ? kTagTrq4 : tag;
}

// Builds the plain 40-byte header used for streams and layouts. The frame size is worked out for
// the wider TRQ4 mode, so it is an upper bound there; a tag without a size rule gets 0.
BITMAPINFOHEADER StreamFrameHeader(FOURCC compression, int width, int height, int bitCount) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bitCount);
    h.biCompression = compression;
    std::uint8_t highMode[4] = {1, 0, 0, 0};
    h.biSizeImage = DWORD(ExpectedFrameSize(h, highMode, sizeof highMode));
    return h;
}

// Tries the codecs in table order and settles on the first that accepts the source header. Once
// one has accepted, any later refusal is a failure and the remaining codecs are not tried.
DecoderSetup PrepareDecoder(const host::Driver& driver, const BITMAPINFOHEADER& srcIn) {
    DecoderSetup s;
    s.src = srcIn;
    for (const auto& choice : CodecChoices()) {
        host::Codec codec = OpenCodec(driver, choice.handler);
        // No output header is given, so this asks only whether the codec can read the source.
        if (codec.DecompressQuery(&s.src, nullptr) != ICERR_OK) continue;
        s.codec = &choice;
        const LRESULT r = codec.DecompressGetFormat(s.src, s.dst);
        if (r != ICERR_OK) {
            Fail("the " + CodecName(choice.handler) + " codec gave no output format (" +
                 host::ResultText(r) + ")");
        }
        s.dst.bytes.resize(40);
        s.dst.header()->biClrUsed = 0;
        const LRESULT q = codec.DecompressQuery(&s.src, s.dst.header());
        if (q != ICERR_OK) {
            Fail("the " + CodecName(choice.handler) + " codec refuses to decompress to its own format (" +
                 host::ResultText(q) + ")");
        }
        // The destination header was cut to 40 bytes, which leaves no room for colours, so for
        // 8-bit output the table is fetched into a larger format and kept apart in the setup.
        if (s.dst.header()->biBitCount == 8) {
            host::Format pal(*s.dst.header(), 256);
            BITMAPINFOHEADER src = s.src;
            const LRESULT p = codec.Send(ICM_DECOMPRESS_GET_PALETTE, &src, pal.bytes.data());
            const DWORD used = pal.header()->biClrUsed;
            if (p != ICERR_OK || used == 0 || used > 256) Fail("the codec gave no 8-bit palette");
            s.palette.assign(pal.colours(), pal.colours() + used);
        }
        return s;
    }
    Fail("no Tavrin codec decodes " + CodecName(s.src.biCompression) + " frames of " +
         std::to_string(s.src.biBitCount) + " bits, " + std::to_string(s.src.biWidth) + "x" +
         std::to_string(s.src.biHeight));
}

// Switches a decoder setup from RGB to planes when the codec agrees. The questions go to a
// separate instance and the setup is changed only after they succeed, so false leaves the RGB
// destination in force.
bool UseYcbcrLayout(const host::Driver& driver, DecoderSetup& s, FOURCC layout) {
    const int w = s.src.biWidth, h = s.src.biHeight < 0 ? -s.src.biHeight : s.src.biHeight;
    const std::size_t bytes = YcbcrLayoutBytes(layout, w, h);
    if (bytes == 0 || !s.codec) return false;
    BITMAPINFOHEADER dst = LayoutHeader(layout, w, h);
    host::Codec codec = OpenCodec(driver, s.codec->handler);
    if (!SetYcbcr(codec) || codec.DecompressQuery(&s.src, &dst) != ICERR_OK) return false;
    s.dst = host::Format(dst);
    // Planes have no colour table, so one left from an 8-bit RGB destination must not stay behind.
    s.palette.clear();
    s.ycbcr = true;
    return true;
}

// Sizes a destination of either kind: the planes' bytes when the compression is a known layout,
// otherwise the RGB bitmap. A negative height is made positive for the layout only, as DibSize
// gets the header's own value.
std::size_t DestinationBytes(const BITMAPINFOHEADER& d) {
    const std::size_t n =
        YcbcrLayoutBytes(d.biCompression, d.biWidth, d.biHeight < 0 ? -d.biHeight : d.biHeight);
    return n != 0 ? n : DibSize(d.biWidth, d.biHeight, d.biBitCount);
}

// Opens and starts the working decoder with its own copies of both formats. The corner check is
// switched on, and whether the codec knows it is remembered, because the drawn tests below work
// differently without it.
FrameDecoder::FrameDecoder(const host::Driver& driver, const DecoderSetup& s)
    : setup(&s), codec(OpenCodec(driver, s.codec->handler)), src(s.src), dst(s.dst) {
    hasCornerCheck = SetCornerCheck(codec, true);
    if (s.ycbcr && !SetYcbcr(codec)) {
        Fail("the " + FourCCText(s.codec->handler) + " codec has no YCbCr formats");
    }
    const LRESULT r = codec.DecompressBegin(&src, dst.header());
    if (r != ICERR_OK) {
        Fail("the " + CodecName(s.codec->handler) + " codec cannot begin decompressing (" +
             host::ResultText(r) + ")");
    }
    begun = true;
}

// Returns false when the codec does not accept the message, which is how a decoder without this
// check is recognised.
bool SetCornerCheck(const host::Codec& codec, bool on) {
    return codec.Send(ICM_TAVRIN_CORNER_CHECK,
                      on ? ICM_TAVRIN_CORNER_CHECK_ON : ICM_TAVRIN_CORNER_CHECK_OFF, 0) == ICERR_OK;
}

FrameDecoder::~FrameDecoder() {
    if (begun) codec.DecompressEnd();
}

// Gives the exact bytes of a frame by its format, or 0 when that cannot be told. For 320x240, I420
// needs 76800 + 2 * 19200 = 115200 bytes and YVU9 76800 + 2 * 4800 = 86400.
std::size_t ExpectedFrameSize(const BITMAPINFOHEADER& src, const std::uint8_t* frame,
                              std::size_t size) {
    const std::size_t w = std::size_t(src.biWidth < 0 ? 0 : src.biWidth);
    // The height is widened before its sign is changed, because the lowest 32-bit value has no
    // positive counterpart in 32 bits.
    const std::size_t h = std::size_t(src.biHeight < 0 ? -std::int64_t(src.biHeight) : src.biHeight);
    switch (src.biCompression) {
        case kTagI420:
            return w * h + 2 * ((w * h) / 4);
        case kTagYuy2:
            return w * h * 2;
        case kTagYvu9:
            return w * h + 2 * ((w * h) / 16);
        case kTagTrq4: {
            // The first four bytes hold the mode word, and its first byte decides the code width,
            // so a shorter frame has no size to compute.
            if (size < 4) return 0;
            // Fixed-width codes: 4-bit luma codes in mode 1, 3-bit in mode 0. Each line pair
            // holds an even line of luma groups and an odd line of luma and chroma groups.
            const std::size_t b = frame[0] != 0 ? 4 : 3;
            // Rounds a segment up to a multiple of four bytes: 18 becomes 20 and 20 stays 20.
            auto r4 = [](std::size_t x) { return (x + 3) & ~std::size_t(3); };
            return 4 + (h / 2) * (r4(b * ((w + 7) / 8)) + r4((4 * b + 6) * ((w + 31) / 32)));
        }
        default:
            return 0;
    }
}

void CheckFrameLength(const BITMAPINFOHEADER& src, const std::uint8_t* frame, std::size_t size,
                      std::int64_t frameNumber) {
    const std::size_t need = ExpectedFrameSize(src, frame, size);
    // A need of 0 covers both an unknown format and a TRQ4 frame too short for its mode word.
    // Frames longer than needed are accepted.
    if (need == 0 || size < need) {
        Fail("frame " + std::to_string(frameNumber) + " is truncated (" + std::to_string(size) +
             " bytes, its format needs " + std::to_string(need) + ")");
    }
    // The size rule takes any non-zero mode as mode 1, so a wrong mode such as 2 gets past the
    // length test and is caught here. The length test has already made sure that the byte exists.
    if (src.biCompression == kTagTrq4 && frame[0] > 1) {
        Fail("frame " + std::to_string(frameNumber) + " is corrupt (mode word " +
             std::to_string(frame[0]) + ")");
    }
}

// The length check comes first, so the codec gets only frames with all the bytes their format
// needs. The real packet size goes into a copy of the header, leaving the decoder's own header
// alone.
void DecompressFrame(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                     std::uint8_t* dib, std::int64_t frameNumber) {
    CheckFrameLength(dec.src, frame, size, frameNumber);
    BITMAPINFOHEADER src = dec.src;
    src.biSizeImage = DWORD(size);
    const LRESULT r = dec.codec.Decompress(src, frame, *dec.dst.header(), dib);
    if (r != ICERR_OK) {
        Fail("the " + CodecName(dec.setup->codec->handler) + " codec refused frame " +
             std::to_string(frameNumber) + " (" + host::ResultText(r) + ")");
    }
}

namespace {

// Marks at 64 places inside a bitmap's pixels: a codec that draws writes every pixel, so
// a decoded frame that changes a mark was drawn.
struct Marks {
    static constexpr int kCount = 64;
    std::size_t at[kCount];
    std::size_t n;

    explicit Marks(const BITMAPINFOHEADER& d) {
        n = DestinationBytes(d);
        if (YcbcrLayoutBytes(d.biCompression, d.biWidth, d.biHeight) != 0) {
            // A YCbCr layout: its planes' bytes back to back, every one written.
            for (int i = 0; i < kCount; ++i)
                at[i] = n ? (std::size_t(i) * 7919u * 104729u + std::size_t(i) * 37u) % n : 0;
            return;
        }
        const std::size_t stride = DibStride(d.biWidth, d.biBitCount);
        // Columns are taken from the bytes that hold pixels, not from the stride. A row of three
        // 24-bit pixels has 9 such bytes in a stride of 12, and a mark in the 3 padding bytes
        // could stay unchanged although the picture was drawn.
        const std::size_t rowBytes = (std::size_t(d.biWidth) * d.biBitCount + 7) / 8;
        const std::size_t rows = stride ? n / stride : 0;
        for (int i = 0; i < kCount; ++i) {
            const std::size_t row = rows ? (std::size_t(i) * 7919u) % rows : 0;
            const std::size_t col = rowBytes ? (std::size_t(i) * 104729u) % rowBytes : 0;
            // For a 320x240 picture of 24 bits, mark 1 lies in row 7919 % 240 = 239 and column
            // 104729 % 960 = 89, at byte 239 * 960 + 89 = 229529.
            at[i] = row * stride + col;
        }
    }
    static std::uint8_t Value(int i, bool inverted) {
        // The inverted value is the complement, so a picture byte that equals one form cannot
        // equal the other. Mark 1 is 0x5A ^ 0x25 = 0x7F, inverted 0x80.
        return std::uint8_t((0x5A ^ (i * 37)) ^ (inverted ? 0xFF : 0));
    }
    void Put(std::uint8_t* dib, bool inverted) const {
        for (int i = 0; i < kCount; ++i)
            if (at[i] < n) dib[at[i]] = Value(i, inverted);
    }
    bool AnyChanged(const std::uint8_t* dib, bool inverted) const {
        for (int i = 0; i < kCount; ++i)
            if (at[i] < n && dib[at[i]] != Value(i, inverted)) return true;
        return false;
    }
};

}  // namespace

namespace {
bool AllBytes(const std::uint8_t* p, std::size_t n, std::uint8_t value) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != value) return false;
    return true;
}
}  // namespace

// Tells whether the codec wrote a picture, which its result code alone does not show. One decode
// is enough in the common case; up to two more settle the doubt. When true, dib holds the picture;
// when false, it is left all zeros.
bool DecompressFrameDrawn(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                          std::uint8_t* dib, std::int64_t frameNumber) {
    const Marks marks(*dec.dst.header());
    const std::size_t n = marks.n;
    marks.Put(dib, false);
    DecompressFrame(dec, frame, size, dib, frameNumber);
    if (marks.AnyChanged(dib, false)) return true;
    // Every mark kept its value: a picture that happens to match them, or no drawing.
    std::memset(dib, 0x00, n);
    // Decoding over zeros and then over 0xFF leaves no doubt: an all-zero picture survives the
    // first pass unnoticed but must change the second, and only a codec that writes nothing leaves
    // both fills whole.
    DecompressFrame(dec, frame, size, dib, frameNumber);
    if (!AllBytes(dib, n, 0x00)) return true;
    std::memset(dib, 0xFF, n);
    DecompressFrame(dec, frame, size, dib, frameNumber);
    if (!AllBytes(dib, n, 0xFF)) return true;
    std::memset(dib, 0x00, n);
    return false;
}

// Tells whether the codec draws the frame with its corner check on, where a refused frame leaves
// the bitmap as it was. Without that check every accepted frame counts as drawn. Even for a
// refused frame, dib ends up with the picture decoded with the check off.
bool DecompressFrameChecked(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                            std::uint8_t* dib, std::int64_t frameNumber) {
    if (!dec.hasCornerCheck) {
        DecompressFrame(dec, frame, size, dib, frameNumber);
        return true;
    }
    const Marks marks(*dec.dst.header());
    marks.Put(dib, false);
    DecompressFrame(dec, frame, size, dib, frameNumber);
    if (marks.AnyChanged(dib, false)) return true;
    // Every mark kept its value: refused, or a picture that holds those very bytes. The
    // picture drawn with the check off tells which.
    DecompressEveryPicture(dec, frame, size, dib, frameNumber);
    // With the check off the marks were overwritten, so the first decode had left them alone
    // because it refused the frame.
    if (marks.AnyChanged(dib, false)) return false;
    // The picture holds the marks: decode it with the check on over other values.
    std::vector<std::uint8_t> probe(dib, dib + marks.n);
    // The inverted marks differ from the picture at every place, so this decode must change them
    // unless the check refuses it. It works on a copy, as dib already holds the picture. The check
    // is on again by now, which DecompressEveryPicture sees to.
    marks.Put(probe.data(), true);
    DecompressFrame(dec, frame, size, probe.data(), frameNumber);
    return marks.AnyChanged(probe.data(), true);
}

// Codes one black picture in the format and decodes it, to see whether the codec draws this size
// and depth. A tag outside the table gives false, while a codec that refuses a step on the way
// fails as usual.
bool CodecDrawsFormat(const host::Driver& driver, const BITMAPINFOHEADER& format) {
    const CodecChoice* choice = nullptr;
    for (const auto& c : CodecChoices())
        if (c.tag == format.biCompression) choice = &c;
    if (!choice) return false;
    // Raw formats are fed 24-bit RGB, since their bit count describes the planes; otherwise the
    // input has the depth of the stream.
    const int depth = choice->raw ? 24 : format.biBitCount;
    const EncoderSetup enc =
        PrepareEncoder(driver, *choice, format.biWidth,
                       format.biHeight < 0 ? -format.biHeight : format.biHeight, depth, -1);
    std::vector<std::uint8_t> dib(DibSize(enc.in.biWidth, enc.in.biHeight, depth), 0);
    if (depth == 8) {
        const NearestColour nearest(enc.palette);
        // Index 0 need not be black in the codec's palette, so the entry nearest to black fills
        // the picture.
        std::memset(dib.data(), nearest.Index(0, 0, 0), dib.size());
    }
    std::vector<std::uint8_t> frame;
    {
        FrameEncoder encoder(driver, enc);
        frame = CompressFrame(encoder, dib.data(), 0);
    }
    BITMAPINFOHEADER src = *enc.out.header();
    src.biSizeImage = DWORD(frame.size());
    const DecoderSetup dec = PrepareDecoder(driver, src);
    FrameDecoder decoder(driver, dec);
    // With the check on, a refused picture would look like a format that is not drawn, so it is
    // switched off for this question.
    SetCornerCheck(decoder.codec, false);
    std::vector<std::uint8_t> out(DibSize(dec.dst.header()->biWidth, dec.dst.header()->biHeight,
                                          dec.dst.header()->biBitCount));
    return DecompressFrameDrawn(decoder, frame.data(), frame.size(), out.data(), 0);
}

}  // namespace tavrin

namespace tavrin {

// Decodes with the corner check off, so that a frame it would refuse is drawn too. The check is on
// again on every way out, a failure included, because DecompressFrameChecked relies on finding it
// on.
void DecompressEveryPicture(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                            std::uint8_t* dib, std::int64_t frameNumber) {
    if (!dec.hasCornerCheck) {
        DecompressFrame(dec, frame, size, dib, frameNumber);
        return;
    }
    SetCornerCheck(dec.codec, false);
    try {
        DecompressFrame(dec, frame, size, dib, frameNumber);
    } catch (...) {
        SetCornerCheck(dec.codec, true);
        throw;
    }
    SetCornerCheck(dec.codec, true);
}

// A quicker form of DecompressFrameChecked for TRQ4. The first line pair is decoded alone, its
// complement is set as marks on those lines, and one full decode then shows whether they were
// overwritten. topPair must be a decoder for the same width and depth; scratch must hold the whole
// picture and is overwritten.
bool Trq4FrameDrawn(FrameDecoder& dec, FrameDecoder& topPair, const std::uint8_t* frame,
                    std::size_t size, std::uint8_t* scratch, std::int64_t frameNumber) {
    const BITMAPINFOHEADER& d = *dec.dst.header();
    const BITMAPINFOHEADER& t = *topPair.dst.header();
    const int bytes = d.biBitCount / 8;
    CheckFrameLength(dec.src, frame, size, frameNumber);
    // The marks assume whole bytes for each colour and at least two lines in a bottom-up bitmap.
    // Other depths, a decoder pair that does not match, or a negative height take the general way.
    if ((bytes != 3 && bytes != 4) || t.biBitCount != d.biBitCount || t.biWidth != d.biWidth ||
        d.biHeight < 2) {
        return DecompressFrameChecked(dec, frame, size, scratch, frameNumber);
    }
    // The top pair alone: the mode word and the first two segments of the frame.
    std::size_t pairSize = ExpectedFrameSize(topPair.src, frame, size);
    const std::size_t stride = DibStride(d.biWidth, d.biBitCount);
    std::vector<std::uint8_t> top(2 * stride + kSwsSlack, 0);
    // The pair is drawn with the check off, since its picture is needed even where the check would
    // refuse it. At 320 pixels in mode 1 it takes 4 + 380 = 384 bytes from the start of the frame.
    DecompressEveryPicture(topPair, frame, pairSize, top.data(), frameNumber);

    // Marks over the two top lines (bitmap rows h-2 and h-1), each the complement of what
    // the picture holds there.
    constexpr int kMarks = 32;
    std::size_t at[kMarks];
    std::uint8_t value[kMarks];
    const std::size_t firstTop = std::size_t(d.biHeight - 2) * stride;
    for (int i = 0; i < kMarks; ++i) {
        const std::size_t row = std::size_t(i & 1);
        // Marks alternate between the two lines and run evenly from the left edge to the right: at
        // width 320, i / 2 goes from 0 to 15 and x from 0 to 319. The i % 3 below varies the
        // colour byte and leaves out the fourth byte of 32-bit pixels.
        const std::size_t x = (std::size_t(i / 2) * std::size_t(d.biWidth - 1)) / (kMarks / 2 - 1);
        const std::size_t offset = row * stride + x * std::size_t(bytes) + std::size_t(i % 3);
        at[i] = firstTop + offset;
        // The value depends only on the offset, so marks that meet on one byte in a narrow picture
        // agree with each other.
        value[i] = std::uint8_t(~top[offset]);
        scratch[at[i]] = value[i];
    }
    DecompressFrame(dec, frame, size, scratch, frameNumber);
    int changed = 0;
    for (int i = 0; i < kMarks; ++i) changed += scratch[at[i]] != value[i] ? 1 : 0;
    // A drawn picture that matches the pair changes every mark, as each holds the complement of
    // the expected byte; a refused frame changes none. Anything between falls through to the full
    // test.
    if (changed == 0) return false;
    if (changed == kMarks) return true;
    // Drawn, yet not as the top pair decodes on its own: ask as a player would.
    return DecompressFrameChecked(dec, frame, size, scratch, frameNumber);
}

bool StripsHold(const CodecChoice& codec, int codedHeight) {
    return codec.tag == kTagYuy2 && codedHeight >= kStripLines;
}

// Gathers the strip's rows from a whole bitmap. Both have the same stride, and StripRow names the
// source row for each strip row, so its mapping must agree with the one the frame functions below
// use.
void CopyStripRows(const std::uint8_t* dib, std::size_t stride, int height, std::uint8_t* strip) {
    for (int i = 0; i < kStripLines; ++i) {
        std::memcpy(strip + std::size_t(i) * stride,
                    dib + std::size_t(StripRow(i, height)) * stride, stride);
    }
}

namespace {
// Line j of a strip frame (top-down, as YUY2 frames run) is this line of the whole frame.
int FrameLineOfStrip(int j, int height) {
    return height - 1 - StripRow(kStripLines - 1 - j, height);
}
}  // namespace

// Cuts a strip frame out of a whole YUY2 frame; a line is two bytes per pixel without padding. The
// height is that of the whole frame and must be at least kStripLines, as StripsHold demands.
void StripOfFrame(const std::uint8_t* frame, int width, int height, std::uint8_t* strip) {
    const std::size_t line = std::size_t(width) * 2;
    for (int j = 0; j < kStripLines; ++j)
        std::memcpy(strip + std::size_t(j) * line,
                    frame + std::size_t(FrameLineOfStrip(j, height)) * line, line);
}

// The reverse of StripOfFrame with the same line mapping, so a strip goes back to where it was
// taken from. Lines outside the strip keep what the frame held.
void PutStripInFrame(const std::uint8_t* strip, int width, int height, std::uint8_t* frame) {
    const std::size_t line = std::size_t(width) * 2;
    for (int j = 0; j < kStripLines; ++j)
        std::memcpy(frame + std::size_t(FrameLineOfStrip(j, height)) * line,
                    strip + std::size_t(j) * line, line);
}

}  // namespace tavrin
