// SPDX-License-Identifier: MIT
// Reading video with ffmpeg's libraries: decoded pictures from any file they read (or
// standard input), and the coded packets of an AVI's video stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "pixels.h"

namespace tavrin {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

std::string AvErrorText(int err);

// A regular Y4M or AVI file, read by the command's own calls rather than ffmpeg's file
// protocol, so that the bulk of a large video packet can be left unread until the thread
// that uses it reads it (see ReadPacket and FillPacket). Defined in media_reader.cpp.
struct FileInput;

// An opened container and its first video stream.
struct Demuxer {
    AVFormatContext* format = nullptr;
    int stream = -1;
    std::string path;
    // Packets of the other streams (audio carried beside the video); dropped when unset.
    std::function<void(AVPacket*)> otherPacket;
    // A read error past the start ends the stream and is kept here ("" while intact),
    // unless `strict`, where it fails. So does an end that comes too soon (see ReadPacket).
    bool strict = false;
    std::string damage;
    // What the end is measured against: the video packets read, where the last one ended
    // in the file (-1: unknown), and whether reading began at the start (no seek).
    std::int64_t packets = 0;
    std::int64_t lastPacketEnd = -1;
    bool fromStart = true;
    bool ended = false;
    std::shared_ptr<FileInput> input;  // null where ffmpeg's file protocol reads the file
    std::size_t eagerBytes = 64 * 1024;  // of a packet ReadPacket leaves (see there)

    Demuxer() = default;
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    AVStream* Stream() const { return format->streams[stream]; }
};

// The seek of an I/O context over a file read or written at a position of its own
// (pread, pwrite): `whence` as ffmpeg's seek callbacks take it (AVSEEK_SIZE: the size).
std::int64_t SeekPosition(int fd, std::int64_t& position, std::int64_t offset, int whence);

// Opens a file ("-": standard input, in any container ffmpeg's libraries recognise) and
// picks its first video stream. `inputRate` (-framerate) is the rate of a picture
// sequence or raw stream, which tells none of its own ({0, 1}: ffmpeg's 25). Fails with
// a one-line message for a missing, unreadable or corrupt file, and (unless needVideo
// is false) for one without a video stream.
void OpenDemuxer(Demuxer& d, const std::string& path, bool needVideo = true,
                 AVRational inputRate = {0, 1});
// The next packet of the chosen stream; false at the end (or at damage, see Demuxer).
// At the demuxer's end the file is checked for having been cut short (NoteDamage): fewer
// video packets than its headers announce when read from the start, a Matroska or AVI
// file shorter than its top-level elements say, a Y4M stream that ends inside a frame.
// With `leaveBulk`, a packet of a FileInput larger than twice d.eagerBytes comes back
// with all but its first d.eagerBytes still unread: FillPacket reads them, on the thread that uses the packet,
// so that the copy out of the page cache is not made by the one reading thread. The
// packet's size and its damage flags are what a whole read gives (the bytes the file
// holds are counted when the packet is read); the bytes themselves are read later.
bool ReadPacket(Demuxer& d, AVPacket* pkt, bool leaveBulk = false);
// Reads what ReadPacket left unread of a packet (nothing when it left nothing); fails when
// the file no longer holds those bytes. FillPicture does the same for a picture that
// ReadPicture handed on over a packet's buffer.
void FillPacket(AVPacket* pkt);
void FillPicture(AVFrame* frame);
// Where the file at `path` ends by the sizes of its top-level elements: the EBML header
// and segments of Matroska, the RIFF chunks of AVI. -1 when it cannot be told (a size
// left open or never filled in, as a live stream or a writer that cannot seek leaves it;
// anything else).
std::int64_t DeclaredFileEnd(const std::string& path);
// Frames the container's headers announce (0 when unknown).
std::int64_t AnnouncedFrames(const Demuxer& d);
// Records damage of the input (the first kept); fails instead when the demuxer is strict.
void NoteDamage(Demuxer& d, const std::string& what);
AVRational StreamFrameRate(const Demuxer& d);

// Decoded pictures of a demuxer's video stream.
struct VideoDecoder {
    AVCodecContext* codec = nullptr;
    bool flushing = false;
    bool finished = false;
    std::int64_t badPackets = 0;
    // Set by a caller that calls FillPicture on each picture before reading its pixels:
    // pictures of a decoder that hands out the packet's own buffer (raw video) may then
    // come back with their pixels still unread (see ReadPacket's leaveBulk).
    bool leaveBulk = false;
    int refsPackets = -1;  // whether its pictures are the packets' own buffers (-1: unknown)
    const std::uint8_t* sent = nullptr;  // the buffer of the packet last sent
    AVBufferRef* unread = nullptr;       // what that packet left unread

    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;
};
void OpenVideoDecoder(VideoDecoder& v, const Demuxer& d, int threads);
// The next decoded picture; null at the end. A packet the demuxer marks corrupt (read
// cut short) is left out and noted as damage.
FramePtr ReadPicture(VideoDecoder& v, Demuxer& d);

// Converts decoded pictures of any pixel format to top-down BGR pictures (one per
// worker: scaling contexts are not shared between threads).
struct PictureConverter {
    SwsContext* sws = nullptr;
    int srcW = 0, srcH = 0, srcFormat = -1, dstFormat = -1;

    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;
};
void ConvertToBgr(PictureConverter& c, const AVFrame* frame, Bgr24Picture& out);
// The same into rows of the caller's (any stride, negative for bottom-up bitmaps) in
// one of the packed RGB formats.
void ConvertPicture(PictureConverter& c, const AVFrame* frame, AVPixelFormat format,
                    std::uint8_t* firstRow, int stride);

}  // namespace tavrin
