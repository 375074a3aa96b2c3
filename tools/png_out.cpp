// SPDX-License-Identifier: MIT
#include "png_out.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "cli_common.h"

namespace tavrin {

namespace {

// Encodes a BGR picture into the bytes of a PNG in memory through libpng, and tests and expands
// the numbered names of a picture sequence. libpng hands over its output in pieces to a callback
// that appends them to the vector set as its io pointer, so nothing is written to disk here. The
// two sequence functions split their work: one only recognises a pattern, the other checks it
// strictly before printf formatting uses it.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// Checks a pattern has exactly one integer conversion (%d, %05d, ...) and nothing else
// that printf would interpret.
bool ValidPattern(const std::string& p) {
    int conversions = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        // "%%" prints a plain percent sign, so both characters are passed over: 100%%_%d.png
        // counts one conversion.
        if (i + 1 < p.size() && p[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        if (j < p.size() && p[j] == '0') ++j;
        while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
        // After an optional width only 'd' is accepted, so %s, %ld, %-5d and a percent sign at the
        // very end all reject the pattern.
        if (j >= p.size() || p[j] != 'd') return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Bgr24Picture& pic, int compressionLevel) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        Fail("out of memory");
    }
    std::vector<std::uint8_t> row(std::size_t(pic.width) * 3);
    // libpng reports an error by jumping back here. `out` and `row` are built before this point,
    // so the jump does not cross their construction.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        Fail("cannot encode a PNG picture");
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, png_uint_32(pic.width), png_uint_32(pic.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, compressionLevel);
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y) {
        const std::uint8_t* s = pic.Row(y);
        for (int x = 0; x < pic.width; ++x) {
            // PNG stores red first and the picture blue first: bytes 10, 20, 30 are written as 30,
            // 20, 10.
            row[3 * x + 0] = s[3 * x + 2];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x + 0];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool IsPngSequence(const std::string& path) {
    const std::size_t n = path.size();
    if (n < 4) return false;
    std::string ext = path.substr(n - 4);
    for (auto& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Any percent sign will do here; a malformed pattern such as a%s.png still counts as a
    // sequence and is then refused by SequencePath.
    return ext == ".png" && path.find('%') != std::string::npos;
}

std::string SequencePath(const std::string& pattern, std::int64_t number) {
    if (!ValidPattern(pattern)) {
        UsageFail("'" + pattern +
                  "' is not a frame-number pattern (use one %d, e.g. frame_%05d.png)");
    }
    char buf[4096];
    // The cast matches %d, which reads an int: frame_%05d.png with 42 gives frame_00042.png.
    std::snprintf(buf, sizeof buf, pattern.c_str(), int(number));
    return buf;
}

}  // namespace tavrin
