// SPDX-License-Identifier: MIT
// Packets and pictures whose bulk the reading thread leaves to the thread that uses them
// (ReadPacket's leaveBulk, FillPacket, FillPicture): once filled they are the file's
// bytes, a file cut short is noted as when read whole, and a file cut short after a
// frame was found fails the fill. The AVI frames are written by the command's writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "cli_common.h"
#include "cli_test_util.h"
#include "codec_link.h"
#include "media_reader.h"
#include "platform/bitmap.h"

namespace tavrin {
namespace {

// Frames larger than twice the bytes read at once, so that most of each is left unread.
constexpr int kWidth = 512, kHeight = 256;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 3 / 2;

std::vector<std::uint8_t> FrameBytes(int n) {
    std::vector<std::uint8_t> b(kFrameBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t((i * 7 + std::size_t(n) * 31) >> 3);
    return b;
}

std::string TempPath(const char* name) {
    return ::testing::TempDir() + "unread-" + std::to_string(getpid()) + "-" + name;
}

void WriteY4m(const std::string& path, int frames, std::size_t cut) {
    std::string bytes = "YUV4MPEG2 W512 H256 F25:1 Ip A1:1 C420jpeg\n";
    for (int n = 0; n < frames; ++n) {
        const std::vector<std::uint8_t> f = FrameBytes(n);
        bytes += "FRAME\n";
        bytes.append(f.begin(), f.end());
    }
    bytes.resize(bytes.size() - cut);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// The planes of a yuv420p picture, one after the other.
std::vector<std::uint8_t> PlanesOf(const AVFrame* f) {
    std::vector<std::uint8_t> out;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = f->data[p] + std::ptrdiff_t(y) * f->linesize[p];
            out.insert(out.end(), row, row + w);
        }
    }
    return out;
}

struct PicturesRead {
    std::vector<std::vector<std::uint8_t>> pictures;
    int leftUnread = 0;  // pictures that came back with bytes still to read
    std::string damage;
};

// Every picture of the file, each filled only once all have been read (as the frame
// loop's workers may take them long after).
PicturesRead ReadAllPictures(const std::string& path, bool leaveBulk) {
    PicturesRead r;
    Demuxer d;
    OpenDemuxer(d, path);
    EXPECT_GT(kFrameBytes, 2 * d.eagerBytes);
    VideoDecoder v;
    OpenVideoDecoder(v, d, 1);
    v.leaveBulk = leaveBulk;
    std::vector<FramePtr> held;
    while (FramePtr f = ReadPicture(v, d)) {
        r.leftUnread += f->opaque_ref ? 1 : 0;
        held.push_back(std::move(f));
    }
    for (FramePtr& f : held) {
        FillPicture(f.get());
        EXPECT_EQ(f->opaque_ref, nullptr);
        r.pictures.push_back(PlanesOf(f.get()));
    }
    r.damage = d.damage;
    return r;
}

TEST(CliUnread, Y4mPicturesFilledLaterAreTheFilesAndItsDamageIsTheSame) {
    struct Case {
        const char* name;
        std::size_t cut;  // bytes cut off the end of a 4-frame file
        int whole;        // the pictures that are there
    } cases[] = {
        {"whole", 0, 4},
        {"cut in the last frame", kFrameBytes / 2, 3},
        {"cut in the last frame's first bytes", kFrameBytes - 100, 3},
    };
    for (const Case& c : cases) {
        const std::string path = TempPath("pictures.y4m");
        WriteY4m(path, 4, c.cut);
        const PicturesRead whole = ReadAllPictures(path, false);
        const PicturesRead left = ReadAllPictures(path, true);
        std::remove(path.c_str());
        ASSERT_EQ(int(left.pictures.size()), c.whole) << c.name;
        ASSERT_EQ(whole.pictures.size(), left.pictures.size()) << c.name;
        // The first picture tells whether the decoder hands out the packets' buffers.
        EXPECT_EQ(left.leftUnread, c.whole - 1) << c.name;
        EXPECT_EQ(whole.leftUnread, 0) << c.name;
        for (int n = 0; n < c.whole; ++n)
            EXPECT_TRUE(left.pictures[std::size_t(n)] == FrameBytes(n)) << c.name << " " << n;
        EXPECT_EQ(left.damage, whole.damage) << c.name;
    }
}

TEST(CliUnread, AFileCutShortAfterAFrameWasFoundFailsItsFill) {
    const std::string path = TempPath("cut.y4m");
    WriteY4m(path, 3, 0);
    Demuxer d;
    OpenDemuxer(d, path);
    VideoDecoder v;
    OpenVideoDecoder(v, d, 1);
    v.leaveBulk = true;
    FramePtr first = ReadPicture(v, d);
    FramePtr second = ReadPicture(v, d);
    ASSERT_TRUE(first && second);
    ASSERT_NE(second->opaque_ref, nullptr);
    ASSERT_EQ(truncate(path.c_str(), off_t(kFrameBytes)), 0);  // inside the second frame
    const Failure f = testing::FailureOf([&] { FillPicture(second.get()); });
    std::remove(path.c_str());
    EXPECT_NE(f.message.find("cut short"), std::string::npos) << f.message;
}

TEST(CliUnread, AviFramesWrittenAndFilledLaterAreTheFrames) {
    const std::string path = TempPath("frames.avi");
    constexpr int kFrames = 5;
    {
        AviWriter w;
        OpenAvi(w, path, StreamFrameHeader(tv::kTagI420, kWidth, kHeight, 12), AVRational{25, 1});
        for (int n = 0; n < kFrames; ++n) {
            // Both forms: the frame handed over, and a frame the caller keeps, repeated.
            if (n % 2 == 0)
                WriteAviFrame(w, FrameBytes(n));
            else
                WriteAviFrame(w, static_cast<const std::vector<std::uint8_t>&>(FrameBytes(n)), 1);
        }
        FinishAvi(w);
    }
    Demuxer d;
    OpenDemuxer(d, path);
    std::vector<PacketPtr> held;
    int leftUnread = 0;
    for (;;) {
        PacketPtr p(av_packet_alloc());
        ASSERT_TRUE(p);
        if (!ReadPacket(d, p.get(), true)) break;
        leftUnread += p->opaque_ref ? 1 : 0;
        held.push_back(std::move(p));
    }
    std::remove(path.c_str());
    ASSERT_EQ(int(held.size()), kFrames);
    EXPECT_EQ(leftUnread, kFrames - 1);  // the first was read ahead when the file was opened
    EXPECT_EQ(d.damage, "");
    for (int n = 0; n < kFrames; ++n) {
        AVPacket* p = held[std::size_t(n)].get();
        FillPacket(p);
        EXPECT_TRUE(std::vector<std::uint8_t>(p->data, p->data + p->size) == FrameBytes(n)) << n;
    }
}

}  // namespace
}  // namespace tavrin
