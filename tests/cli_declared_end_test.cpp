// SPDX-License-Identifier: MIT
// Where a file ends by the sizes of its top-level elements (DeclaredFileEnd), which tells
// a Matroska or AVI file cut short from a whole one: small files of the shapes the
// writers leave, each with the end its sizes declare.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media_reader.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// A RIFF chunk header claiming `size` bytes, then its form type.
Bytes Riff(std::uint32_t size, const char* form = "AVI ") {
    return Bytes{'R', 'I', 'F', 'F', std::uint8_t(size), std::uint8_t(size >> 8),
                 std::uint8_t(size >> 16), std::uint8_t(size >> 24), std::uint8_t(form[0]),
                 std::uint8_t(form[1]), std::uint8_t(form[2]), std::uint8_t(form[3])};
}
// An EBML element header: a 4-byte ID and a size coded in `sizeBytes` bytes (all value
// bits set for a size left open).
Bytes Ebml(std::uint32_t id, std::uint64_t size, int sizeBytes, bool open = false) {
    Bytes s(std::size_t(sizeBytes), 0xFF);
    if (!open) {
        for (int i = sizeBytes - 1; i >= 0; --i, size >>= 8) s[std::size_t(i)] = std::uint8_t(size);
    }
    s[0] = std::uint8_t((open ? s[0] : s[0] & (0xFF >> sizeBytes)) | (0x80 >> (sizeBytes - 1)));
    return Join({Bytes{std::uint8_t(id >> 24), std::uint8_t(id >> 16), std::uint8_t(id >> 8),
                       std::uint8_t(id)},
                 s});
}
constexpr std::uint32_t kHeader = 0x1A45DFA3, kSegment = 0x18538067;

struct Case {
    const char* what;
    Bytes file;
    std::int64_t end;  // what DeclaredFileEnd says
};

TEST(DeclaredFileEnd, EndsAsTheSizesSay) {
    const Bytes header = Join({Ebml(kHeader, 4, 1), Zeros(4)});  // 9 bytes
    const Case cases[] = {
        {"a whole AVI", Join({Riff(20), Zeros(16)}), 28},
        {"an AVI cut short", Join({Riff(1000), Zeros(16)}), 1008},
        {"an AVI with an odd chunk and its pad byte", Join({Riff(21), Zeros(18)}), 29},
        {"an OpenDML AVI with a second RIFF chunk", Join({Riff(20), Zeros(16), Riff(12, "AVIX"), Zeros(8)}), 48},
        {"an AVI whose size was never filled in (0)", Join({Riff(0), Zeros(16)}), -1},
        {"an AVI whose size was never filled in (-1)", Join({Riff(0xFFFFFFFFu), Zeros(16)}), -1},
        {"a whole Matroska file", Join({header, Ebml(kSegment, 10, 8), Zeros(10)}), 9 + 12 + 10},
        {"a Matroska file cut short", Join({header, Ebml(kSegment, 5000, 4), Zeros(10)}), 9 + 8 + 5000},
        {"a Matroska segment of open size (a live stream)", Join({header, Ebml(kSegment, 0, 8, true), Zeros(10)}), -1},
        {"two chained segments", Join({header, Ebml(kSegment, 2, 1), Zeros(2), header, Ebml(kSegment, 3, 2), Zeros(3)}), 9 + 7 + 9 + 9},
        {"trailing bytes after the segment are not read", Join({header, Ebml(kSegment, 2, 1), Zeros(2), Bytes{0x1F, 0x43, 0xB6, 0x75, 0x01}}), 9 + 7},
        {"neither", Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0}, -1},
        {"empty", Bytes{}, -1},
    };
    const std::string path = ::testing::TempDir() + "declared-end-" + std::to_string(getpid());
    for (const Case& c : cases) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!c.file.empty()) std::fwrite(c.file.data(), 1, c.file.size(), f);
        std::fclose(f);
        EXPECT_EQ(DeclaredFileEnd(path), c.end) << c.what;
    }
    std::remove(path.c_str());
    EXPECT_EQ(DeclaredFileEnd(path), -1) << "a missing file";
}

}  // namespace
}  // namespace tavrin
