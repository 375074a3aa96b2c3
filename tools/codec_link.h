// SPDX-License-Identifier: MIT
// The tool's road to the codecs: every call goes through DriverProc by way of the host,
// with the messages an application would send (open, format queries, begin, frame, end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "pixels.h"

namespace tavrin {

struct CodecChoice {
    const char* name;    // as given to --codec
    tv::FOURCC handler;  // lower-case handler FourCC
    tv::FOURCC tag;      // biCompression of its frames
    bool raw;            // an uncompressed YUV layout (16/24/32-bit input, 24-bit output)
};
const std::vector<CodecChoice>& CodecChoices();
const CodecChoice* FindCodec(const std::string& name);  // null when unknown
std::string CodecNameList();                            // "trq4, i420, yuy2 or yvu9"

std::string FourCCText(tv::FOURCC f);  // printable, e.g. "trq4"; "BI_RGB" for 0
// A Tavrin codec's name as the command's messages give it, from its handler or its
// frames' tag: "TRQ4", "I420", "YUY2", "YVU9" (the FourCC of any other).
std::string CodecName(tv::FOURCC handlerOrTag);

// The 234 fixed colours, as TRQ4 reports them for 8-bit frames.
Palette QueryFixedPalette(const tv::host::Driver& driver, int width, int height);

// ---- compression -------------------------------------------------------------------

struct EncoderSetup {
    const CodecChoice* codec = nullptr;
    int depth = 24;
    tv::DWORD quality = 0;
    tv::BITMAPINFOHEADER in{};  // the RGB bitmaps (or YCbCr pictures) handed to the codec
    tv::host::Format out;       // the codec's own output format
    std::size_t capacity = 0;   // bytes reserved for one compressed frame
    Palette palette;            // 8-bit input only
    bool ycbcr = false;         // `in` is a YCbCr layout: instances turn the switch on
};

// Opens the codec once to agree on formats; quality < 0 takes the codec's default.
// Fails with a one-line message when the codec refuses the input.
EncoderSetup PrepareEncoder(const tv::host::Driver& driver, const CodecChoice& codec, int width,
                            int height, int depth, long quality);

// The same codec and output format fed with top-down pictures of a YCbCr layout (I420,
// YV12, YUY2, YVU9, T4PL; see ICM_TAVRIN_YCBCR) of the same size instead of RGB. False,
// the setup unchanged, when the codec refuses that source or would write frames of
// another format from it than from RGB.
bool UseYcbcrSource(const tv::host::Driver& driver, EncoderSetup& setup, tv::FOURCC layout);

// One worker's codec instance with an open compression sequence.
struct FrameEncoder {
    const EncoderSetup* setup;
    tv::host::Codec codec;
    tv::host::Format outFormat;
    bool begun = false;
    bool keeps = false;  // the codec keeps each frame (KeepFrames)

    FrameEncoder(const tv::host::Driver& driver, const EncoderSetup& s);
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;
};
// Compresses one bitmap (of setup.in's format) and returns the frame's bytes.
std::vector<std::uint8_t> CompressFrame(FrameEncoder& enc, const std::uint8_t* dib,
                                        std::int64_t frameNumber);
// The same into `out`, whose storage is reused: a caller that codes many tries of a
// frame in one vector fills no fresh buffer for each.
void CompressFrame(FrameEncoder& enc, const std::uint8_t* dib, std::int64_t frameNumber,
                   std::vector<std::uint8_t>& out);

// TRQ4's kept frames (ICM_TAVRIN_RECODE): the instance keeps each frame it compresses,
// tells what a decoder makes of it without a decode, and recodes a picture that differs
// from the kept frame's only in its first and last line pairs (its corner blocks) at the
// cost of what changed. The TRQ4 decoders reconstruct exactly the encoder's planes.
// Turns it on; false (nothing kept) for the other codecs.
bool KeepFrames(FrameEncoder& enc);
// What a decoder makes of a kept or recoded frame: whether a player (corner check on)
// draws it, and the coded lines, from the top, that may differ from the kept frame:
// 0 .. topLines-1 and bottomFrom .. height-1.
struct RecodeAnswer {
    bool drawn;
    int topLines, bottomFrom;
};
// The kept frame's answer; with rgb (a 24-bit bottom-up bitmap of the coded size) the
// picture a decompression with the corner check off gives.
RecodeAnswer KeptFrame(FrameEncoder& enc, std::uint8_t* rgb);
// A picture (of setup.in's format) whose first and last line pairs alone differ from the
// kept frame's source, coded as CompressFrame would; rgb (or null) receives the rows of
// the lines the answer names. The kept frame stays.
std::vector<std::uint8_t> RecodeFrame(FrameEncoder& enc, const std::uint8_t* dib,
                                      std::int64_t frameNumber, std::uint8_t* rgb,
                                      RecodeAnswer& answer);
// The same into `out`, whose storage is reused.
void RecodeFrame(FrameEncoder& enc, const std::uint8_t* dib, std::int64_t frameNumber,
                 std::uint8_t* rgb, RecodeAnswer& answer, std::vector<std::uint8_t>& out);

// ---- decompression -----------------------------------------------------------------

struct DecoderSetup {
    const CodecChoice* codec = nullptr;
    tv::BITMAPINFOHEADER src{};  // the stream's frame format
    tv::host::Format dst;        // the RGB bitmap it decodes to, or a YCbCr layout
    Palette palette;             // 8-bit output only
    bool ycbcr = false;          // dst is a YCbCr layout: instances turn the switch on
};

// The FourCC by which the tool reads a stream's frames: TRQ4 frames are tagged `trq4`,
// and a writer that spelled it in capitals (`TRQ4`) made the same frames, which the tool
// reads under the lower-case tag and says so (`spelled` is set). The driver itself,
// like the compression manager, matches tags exactly.
tv::FOURCC ReadableTag(tv::FOURCC tag, bool* spelled);

// A frame format as a stream header gives it.
tv::BITMAPINFOHEADER StreamFrameHeader(tv::FOURCC compression, int width, int height, int bitCount);

// Finds the codec that accepts the stream's format, as the compression manager would,
// and the RGB format it decodes to. Fails with a one-line message when none does.
DecoderSetup PrepareDecoder(const tv::host::Driver& driver, const tv::BITMAPINFOHEADER& src);

// Makes the setup decode into a YCbCr layout (T4PL, I420, YV12, YUY2, YVU9, see
// ICM_TAVRIN_YCBCR) of the stream's size instead of RGB; false, the setup unchanged,
// when the codec does not give that layout for the stream.
bool UseYcbcrLayout(const tv::host::Driver& driver, DecoderSetup& setup, tv::FOURCC layout);

// Bytes of one decoded picture of a destination format: a YCbCr layout's size, or
// DibSize of an RGB bitmap.
std::size_t DestinationBytes(const tv::BITMAPINFOHEADER& dst);

// One worker's codec instance with an open decompression sequence. The instance keeps
// the output stage's corner check on, as in a player, so that each frame tells whether
// a player would draw it; DecompressFrameChecked turns it off for a frame it refuses.
struct FrameDecoder {
    const DecoderSetup* setup;
    tv::host::Codec codec;
    tv::BITMAPINFOHEADER src;
    tv::host::Format dst;
    bool begun = false;
    bool hasCornerCheck = false;  // TRQ4 and YUY2; I420 and YVU9 draw every picture

    FrameDecoder(const tv::host::Driver& driver, const DecoderSetup& s);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;
};

// The exact size of one frame of the stream's format, from the frame's first bytes for
// TRQ4 (its mode word); 0 when the frame is too short to tell.
std::size_t ExpectedFrameSize(const tv::BITMAPINFOHEADER& src, const std::uint8_t* frame,
                              std::size_t size);

// Fails for a frame shorter than its format needs (or a TRQ4 frame of an unknown mode):
// checked before any picture of the header's size is allocated, so that a header that
// claims a huge picture costs nothing when the frames are not there.
void CheckFrameLength(const tv::BITMAPINFOHEADER& src, const std::uint8_t* frame, std::size_t size,
                      std::int64_t frameNumber);

// Decompresses one frame into `dib` (DibSize of the destination format). Fails for a
// frame that is shorter than its format needs or that the codec refuses.
void DecompressFrame(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                     std::uint8_t* dib, std::int64_t frameNumber);

// Decompresses one frame like DecompressFrame and tells whether the codec drew it. A
// codec may accept a frame and still draw nothing (the output stage refuses pictures
// whose corners are strongly coloured; TRQ4 draws nothing for widths it has no row
// decoder for), which the frame messages do not report. Marks are put at places of the
// destination; if the decoded frame changes none of them, the destination is filled
// with zeros and then with 0xFF bytes, and one left as it was both times was not
// drawn. When false, `dib` holds a black picture.
bool DecompressFrameDrawn(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                          std::uint8_t* dib, std::int64_t frameNumber);

// Decompresses one frame into `dib` with every picture drawn (corner check off), and
// tells whether a player, which keeps the codec's corner check on, would draw it too:
// false for a picture whose corners the check refuses. Each frame is decoded once with
// the check on; only a refused one is decoded a second time with it off.
bool DecompressFrameChecked(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                            std::uint8_t* dib, std::int64_t frameNumber);

// Turns the corner check of an instance on or off; false when its codec has none.
bool SetCornerCheck(const tv::host::Codec& codec, bool on);

// Decompresses one frame with every picture drawn (corner check off), as DecompressFrame.
void DecompressEveryPicture(FrameDecoder& dec, const std::uint8_t* frame, std::size_t size,
                            std::uint8_t* dib, std::int64_t frameNumber);

// Whether a player, which keeps the corner check on, draws the TRQ4 frame: one decode with
// the check on over a destination whose marks the picture cannot hold. The marks sit in the
// picture's top line pair, and the top pair is decoded first on its own (a frame of the
// first two lines, which the coding makes exactly as they are in the whole frame) to
// choose mark values the picture does not have there. A refused frame costs no RGB
// conversion. `scratch` is a destination of the decoder's format (24 or 32 bits).
bool Trq4FrameDrawn(FrameDecoder& dec, FrameDecoder& topPair, const std::uint8_t* frame,
                    std::size_t size, std::uint8_t* scratch, std::int64_t frameNumber);

// ---- corner strips -------------------------------------------------------------------
// The four lines of a picture that hold its corner blocks, the top two and the bottom two,
// as a picture of their own: bitmap row i (0..3, bottom-up) of the strip is bitmap row
// StripRow(i, height) of the picture. A YUY2 frame codes and decodes each line pair on its
// own, so coding the strip gives exactly those lines of the whole frame, and decoding a
// strip checks the four corners exactly as the whole frame is checked, at a cost of four
// lines. (A TRQ4 frame predicts each line from the one above: its last lines depend on the
// whole picture.)
constexpr int kStripLines = 4;
inline int StripRow(int i, int height) { return i < 2 ? i : height - kStripLines + i; }
// Whether frames of this codec and size can be worked on as strips (YUY2, at least 4 lines).
bool StripsHold(const CodecChoice& codec, int codedHeight);
// Copies the strip's lines out of a bitmap (rows of `stride` bytes, `height` rows).
void CopyStripRows(const std::uint8_t* dib, std::size_t stride, int height, std::uint8_t* strip);
// The YUY2 strip frame of a whole frame, and a strip's lines put back into a whole frame.
void StripOfFrame(const std::uint8_t* frame, int width, int height, std::uint8_t* strip);
void PutStripInFrame(const std::uint8_t* strip, int width, int height, std::uint8_t* frame);

// Whether the codec of a stream format draws its frames at all: a black picture of the
// stream's size is compressed with the same codec and decoded back. Fails with the
// codec's refusal when either direction is refused.
bool CodecDrawsFormat(const tv::host::Driver& driver, const tv::BITMAPINFOHEADER& format);

}  // namespace tavrin
