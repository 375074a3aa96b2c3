// Writes a small seed corpus for the TRQ4 decompression fuzz target: frames the encoder
// made from a synthetic picture, each after the control bytes that describe it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "fuzz/trq4_decode_input.h"
#include "host/host.h"

using namespace tv;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-dir\n", argv[0]);
        return 2;
    }
    host::Driver driver;
    host::Codec codec(driver, kHandlerTrq4);
    struct Seed {
        int w, h, depth;
        DWORD quality;
        std::uint8_t flags;
    };
    const Seed seeds[] = {
        {4, 2, 2, 10000, 0},          {16, 4, 2, 3000, fuzz::kWeave},
        {36, 6, 1, 10000, fuzz::kSequence | fuzz::kTopDown},
        {80, 8, 3, 3000, fuzz::kNoMmx}, {100, 10, 0, 10000, fuzz::kSequence | fuzz::kWeave},
        {176, 12, 2, 10000, fuzz::kStop}, {64, 34, 2, 10000, fuzz::kOddDestination},
    };
    int n = 0;
    for (const Seed& s : seeds) {
        const int bits = (s.depth + 1) * 8;
        const BITMAPINFOHEADER in = host::RgbHeader(s.w, s.h, WORD(bits));
        std::vector<std::uint8_t> pixels(in.biSizeImage);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 7 + i / 97) % 200 + 20);
        host::Format fmt;
        std::vector<std::uint8_t> frame;
        if (codec.Compress(in, pixels.data(), fmt, frame, s.quality) != ICERR_OK) return 1;
        std::vector<std::uint8_t> input(fuzz::kControlBytes);
        fuzz::WriteControl(input.data(), s.w, s.h, s.depth, s.flags);
        input.insert(input.end(), frame.begin(), frame.end());
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 1;
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    return 0;
}
