#include "platform/bitmap.h"

#include <cstring>

#include "platform/services.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include <cpuid.h>
#define TV_X86 1
#endif

namespace tv {

void SetOutputOptionsDefaults(OutputOptions& options) {
    std::memset(&options, 0, sizeof options);
    options.words[kUseMmxWord] = 1;
}

DWORD HasMmx() {
    if (seams::NoMmxPretended()) return 0;
#if defined(TV_X86)
#if defined(__i386__) || defined(_M_IX86)
    // A processor without CPUID cannot toggle the ID bit (bit 21) of the flags register.
    unsigned before = 0, after = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    if (((before ^ after) & 0x200000u) == 0) return 0;
#endif
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    if ((edx & 0x800000u) == 0) return 0;
    return eax != 0 ? eax : 1;
#else
    return 0;
#endif
}

RowAddress DibRowAddress(const BITMAPINFOHEADER& header, void* bits, LONG x, LONG y) {
    std::intptr_t stride = std::intptr_t(DibStride(header.biWidth, header.biBitCount));
    auto* p = static_cast<std::uint8_t*>(bits);
    if (x > 0) p += (std::intptr_t(x) * header.biBitCount) >> 3;
    if (header.biHeight < 0) {
        const std::intptr_t rows = -std::intptr_t(header.biHeight);
        const std::intptr_t image =
            header.biSizeImage != 0 ? std::intptr_t(header.biSizeImage) : stride * rows;
        p += image - stride;
        stride = -stride;
    }
    if (y > 0) p += std::intptr_t(y) * stride;
    return RowAddress{p, stride};
}

}  // namespace tv
