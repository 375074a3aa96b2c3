// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <cstring>

#include "driver/driver_proc.h"

namespace tv::host {

// Wraps a codec driver's single entry point in objects that load it, open instances and send them
// messages. A Driver owns the load and free of the entry point, and a Codec holds one instance id
// and a plain pointer to its Driver, which must therefore outlive it. Codec calls pack their
// arguments into message parameters or a local record and pass through Codec::Send to
// Driver::Send. The driver's answer mostly comes back unchanged; the format and compress calls
// also size the caller's buffers from it.
DriverEntry BuiltInDriver() { return &tv::DriverProc; }

// A zero answer to DRV_LOAD leaves loaded_ false, so neither DRV_ENABLE nor the destructor's
// messages are sent. The answer to DRV_ENABLE is not looked at.
Driver::Driver(DriverEntry proc) : entry_(proc), loaded_(false) {
    if (entry_(0, nullptr, DRV_LOAD, 0, 0) != 0) {
        entry_(0, nullptr, DRV_ENABLE, 0, 0);
        loaded_ = true;
    }
}

Driver::~Driver() {
    if (loaded_) {
        entry_(0, nullptr, DRV_DISABLE, 0, 0);
        entry_(0, nullptr, DRV_FREE, 0, 0);
    }
}

LRESULT Driver::Send(DWORD_PTR id, UINT message, LPARAM lParam1, LPARAM lParam2) const {
    return entry_(id, nullptr, message, lParam1, lParam2);
}

Format::Format() : bytes(40, 0) {}

// The colour table follows the 40-byte header and starts zeroed: 256 colours give 40 + 4 * 256 =
// 1064 bytes.
Format::Format(const BITMAPINFOHEADER& h, std::size_t colours) : bytes(40 + 4 * colours, 0) {
    std::memcpy(bytes.data(), &h, sizeof h);
}

BITMAPINFOHEADER RgbHeader(LONG width, LONG height, WORD bitCount) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = BI_RGB;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    const std::uint32_t stride = ((std::uint32_t(width) * bitCount + 31) / 32) * 4;
    // A negative height is negated as unsigned, which stays defined even for the lowest LONG.
    h.biSizeImage = stride * (height < 0 ? 0u - std::uint32_t(height) : std::uint32_t(height));
    return h;
}

Codec::Codec(const Driver& driver, FOURCC handler, DWORD flags, FOURCC type)
    : driver_(&driver), id_(0), openError_(ICERR_OK) {
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = type;
    open.fccHandler = handler;
    open.dwVersion = ICVERSION;
    open.dwFlags = flags;
    open.dwError = ICERR_OK;
    // DRV_OPEN goes to id 0 because no instance exists yet; its answer becomes the id for every
    // later message.
    id_ = DWORD_PTR(driver.Send(0, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
    openError_ = open.dwError;
}

// Clearing the source's id leaves one owner, so DRV_CLOSE is sent once for the instance.
Codec::Codec(Codec&& other) noexcept
    : driver_(other.driver_), id_(other.id_), openError_(other.openError_) {
    other.id_ = 0;
}

Codec::~Codec() { Close(); }

void Codec::Close() {
    // Ids 0 and 1 do not count as open, matching ok(). Zeroing the id afterwards makes a second
    // Close, or the destructor after it, send nothing.
    if (id_ > 1) driver_->Send(id_, DRV_CLOSE, 0, 0);
    id_ = 0;
}

LRESULT Codec::Send(UINT message, LPARAM lParam1, LPARAM lParam2) const {
    return driver_->Send(id_, message, lParam1, lParam2);
}

bool Codec::GetInfo(ICINFO& info) const {
    std::memset(&info, 0, sizeof info);
    return Send(ICM_GETINFO, &info, reinterpret_cast<void*>(sizeof info)) == LRESULT(sizeof info);
}

// Asks for the size with a null block, then fetches the state into a block of that size. A zero or
// negative answer gives an empty vector.
std::vector<std::uint8_t> Codec::GetState() const {
    const LRESULT size = Send(ICM_GETSTATE, 0, 0);
    std::vector<std::uint8_t> block(size > 0 ? std::size_t(size) : 0);
    if (!block.empty()) Send(ICM_GETSTATE, reinterpret_cast<LPARAM>(block.data()), size);
    return block;
}

LRESULT Codec::SetState(const void* block, std::size_t size) const {
    return Send(ICM_SETSTATE, reinterpret_cast<LPARAM>(block), LPARAM(size));
}

LRESULT Codec::CompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
    return Send(ICM_COMPRESS_QUERY, in, out);
}

LRESULT Codec::CompressGetFormat(const BITMAPINFOHEADER& in, Format& out) const {
    const LRESULT size = Send(ICM_COMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(&in), 0);
    // A format must hold at least a 40-byte header. Negative answers pass through as the driver's
    // error, 0 to 39 become ICERR_BADFORMAT, and out is untouched in both cases.
    if (size < 40) return size < 0 ? size : ICERR_BADFORMAT;
    out.bytes.assign(std::size_t(size), 0);
    return Send(ICM_COMPRESS_GET_FORMAT, &in, out.bytes.data());
}

LRESULT Codec::CompressGetSize(const BITMAPINFOHEADER& in, const BITMAPINFOHEADER& out) const {
    return Send(ICM_COMPRESS_GET_SIZE, &in, &out);
}

LRESULT Codec::SetQuality(DWORD quality) const { return Send(ICM_SETQUALITY, LPARAM(quality), 0); }

LRESULT Codec::CompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
    return Send(ICM_COMPRESS_BEGIN, in, out);
}

LRESULT Codec::CompressEnd() const { return Send(ICM_COMPRESS_END, 0, 0); }

// Negotiates the output format and the largest frame size anew on each call, so outFormat and out
// are overwritten. It sends no ICM_COMPRESS_BEGIN or ICM_COMPRESS_END; a caller that wants a
// sequence sends them around it.
LRESULT Codec::Compress(const BITMAPINFOHEADER& in, const void* bits, Format& outFormat,
                        std::vector<std::uint8_t>& out, DWORD quality, DWORD* ckid,
                        DWORD* flags) const {
    LRESULT result = CompressGetFormat(in, outFormat);
    if (result != ICERR_OK) return result;
    const LRESULT size = CompressGetSize(in, *outFormat.header());
    if (size <= 0) return ICERR_BADFORMAT;
    out.assign(std::size_t(size), 0);
    DWORD localCkid = 0, localFlags = 0;
    ICCOMPRESS c{};
    c.lpbiOutput = outFormat.header();
    c.lpOutput = out.data();
    c.lpbiInput = const_cast<BITMAPINFOHEADER*>(&in);
    c.lpInput = const_cast<void*>(bits);
    c.lpckid = ckid ? ckid : &localCkid;
    c.lpdwFlags = flags ? flags : &localFlags;
    c.dwQuality = quality;
    result = Send(ICM_COMPRESS, &c, reinterpret_cast<void*>(sizeof c));
    // The buffer shrinks to the size reported in the header, and never grows: a larger biSizeImage
    // leaves it at the negotiated size.
    if (result == ICERR_OK && outFormat.header()->biSizeImage <= out.size()) {
        out.resize(outFormat.header()->biSizeImage);
    }
    return result;
}

LRESULT Codec::DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
    return Send(ICM_DECOMPRESS_QUERY, in, out);
}

// Works in two steps like CompressGetFormat, with the same 40-byte minimum.
LRESULT Codec::DecompressGetFormat(const BITMAPINFOHEADER& in, Format& out) const {
    const LRESULT size = Send(ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(&in), 0);
    if (size < 40) return size < 0 ? size : ICERR_BADFORMAT;
    out.bytes.assign(std::size_t(size), 0);
    return Send(ICM_DECOMPRESS_GET_FORMAT, &in, out.bytes.data());
}

LRESULT Codec::DecompressBegin(BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
    return Send(ICM_DECOMPRESS_BEGIN, in, out);
}

LRESULT Codec::DecompressEnd() const { return Send(ICM_DECOMPRESS_END, 0, 0); }

LRESULT Codec::Decompress(BITMAPINFOHEADER& in, const void* bits, BITMAPINFOHEADER& out,
                          void* outBits, DWORD flags) const {
    ICDECOMPRESS d{};
    d.dwFlags = flags;
    d.lpbiInput = &in;
    d.lpInput = const_cast<void*>(bits);
    d.lpbiOutput = &out;
    d.lpOutput = outBits;
    return Send(ICM_DECOMPRESS, &d, reinterpret_cast<void*>(sizeof d));
}

LRESULT Codec::DecompressEx(ICDECOMPRESSEX& ex) const {
    return Send(ICM_DECOMPRESSEX, &ex, reinterpret_cast<void*>(sizeof ex));
}

LRESULT Codec::SetStatusProc(StatusProc proc, LPARAM param) const {
    ICSETSTATUSPROC s{};
    s.lParam = param;
    s.Status = proc;
    return Send(ICM_SET_STATUS_PROC, &s, reinterpret_cast<void*>(sizeof s));
}

std::string FourCCString(FOURCC f) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char((f >> (8 * i)) & 0xFF);
        // Bytes outside printable ASCII become '?', whether char is signed or not. The lowest byte
        // comes first, so 0x4C503454 reads "T4PL".
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::string ResultText(LRESULT code) {
    switch (code) {
        case ICERR_OK:
            return "ok";
        case ICERR_UNSUPPORTED:
            return "unsupported";
        case ICERR_BADFORMAT:
            return "bad format";
        case ICERR_MEMORY:
            return "out of memory";
        case ICERR_BADPARAM:
            return "bad parameter";
        case ICERR_ABORT:
            return "aborted";
        case ICERR_ERROR:
            return "error";
        default:
            // Codes without a case keep their number: ICERR_BADSIZE gives "error -7".
            return "error " + std::to_string(long(code));
    }
}

}  // namespace tv::host
