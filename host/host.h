// SPDX-License-Identifier: MIT
// A small host that plays the compression manager's part: it loads the driver through
// its entry point, opens codec instances with an ICOPEN record and sends them the
// messages an application's calls would. Tools and plugins reach the codecs only
// through this host and DriverProc (scripts/check-layers.sh holds them to it), and so do
// the tests of the messages; a test of one module's own parts (kernels, coder, decoder
// pieces, format arithmetic) calls that module directly. docs/architecture.md lists
// which tests are which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tv::host {

using DriverEntry = LRESULT(TV_WINAPI*)(DWORD_PTR driverId, HDRVR driver, UINT message,
                                        LPARAM lParam1, LPARAM lParam2);

// The statically linked driver's entry point.
DriverEntry BuiltInDriver();

// A loaded driver: DRV_LOAD and DRV_ENABLE on construction, DRV_DISABLE and DRV_FREE
// on destruction.
class Driver {
public:
    explicit Driver(DriverEntry entry = BuiltInDriver());
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool loaded() const { return loaded_; }
    DriverEntry entry() const { return entry_; }
    LRESULT Send(DWORD_PTR id, UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0) const;

private:
    DriverEntry entry_;
    bool loaded_;
};

// A bitmap format: a header followed by an optional colour table, kept together.
struct Format {
    std::vector<std::uint8_t> bytes;  // at least 40

    Format();
    explicit Format(const BITMAPINFOHEADER& header, std::size_t colours = 0);
    BITMAPINFOHEADER* header() { return reinterpret_cast<BITMAPINFOHEADER*>(bytes.data()); }
    const BITMAPINFOHEADER* header() const {
        return reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
    }
    RGBQUAD* colours() { return reinterpret_cast<RGBQUAD*>(bytes.data() + 40); }
};

// An RGB header as an application would fill it: bottom-up for positive heights.
BITMAPINFOHEADER RgbHeader(LONG width, LONG height, WORD bitCount);

// One open codec instance; closed with DRV_CLOSE on destruction.
class Codec {
public:
    Codec(const Driver& driver, FOURCC handler, DWORD flags = 0,
          FOURCC type = MakeFourCC('v', 'i', 'd', 'c'));
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    Codec(Codec&& other) noexcept;

    bool ok() const { return id_ > 1; }
    DWORD_PTR id() const { return id_; }
    LRESULT openError() const { return openError_; }

    LRESULT Send(UINT message, LPARAM lParam1 = 0, LPARAM lParam2 = 0) const;
    template <typename A, typename B>
    LRESULT Send(UINT message, A* a, B* b) const {
        return Send(message, reinterpret_cast<LPARAM>(a), reinterpret_cast<LPARAM>(b));
    }
    template <typename A>
    LRESULT Send(UINT message, A* a, std::nullptr_t) const {
        return Send(message, reinterpret_cast<LPARAM>(a), 0);
    }
    void Close();

    // Convenience calls, as an application would make them.
    bool GetInfo(ICINFO& info) const;
    std::vector<std::uint8_t> GetState() const;
    LRESULT SetState(const void* block, std::size_t size) const;
    LRESULT CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
    // The compressed format for an input (empty Format's header size 0 on failure).
    LRESULT CompressGetFormat(const BITMAPINFOHEADER& in, Format& out) const;
    LRESULT CompressGetSize(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) const;
    LRESULT SetQuality(DWORD quality) const;
    // Compresses one frame; out is resized to the output header's biSizeImage.
    LRESULT Compress(const BITMAPINFOHEADER& in, const void* bits, Format& outFormat,
                     std::vector<std::uint8_t>& out, DWORD quality = 10000, DWORD* ckid = nullptr,
                     DWORD* flags = nullptr) const;
    LRESULT DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
    LRESULT DecompressGetFormat(const BITMAPINFOHEADER& in, Format& out) const;
    LRESULT DecompressBegin(BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const;
    LRESULT DecompressEnd() const;
    LRESULT Decompress(BITMAPINFOHEADER& in, const void* bits, BITMAPINFOHEADER& out, void* outBits,
                       DWORD flags = 0) const;
    LRESULT DecompressEx(ICDECOMPRESSEX& ex) const;
    LRESULT CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const;
    LRESULT CompressEnd() const;
    LRESULT SetStatusProc(StatusProc proc, LPARAM param) const;

private:
    const Driver* driver_;
    DWORD_PTR id_;
    LRESULT openError_;
};

// Human-readable FourCC ("trq4").
std::string FourCCString(FOURCC fourcc);

// An ICM result code in words ("bad format"; "error -42" for a code without a name).
std::string ResultText(LRESULT code);

}  // namespace tv::host
