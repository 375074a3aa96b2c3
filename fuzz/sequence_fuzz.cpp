// SPDX-License-Identifier: MIT
// Message sequences through DriverProc: up to four instances of any codec, up to 40
// messages of every kind the codecs answer (the private ICM_TAVRIN_CORNER_CHECK
// included), on formats and frames made by the encoders, sometimes with one header
// field changed, and with heap allocation failures armed through the test seam. After
// each input every instance is closed and every block must have been given back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/bitmap.h"
#include "fuzz/fuzz_bytes.h"
#include "host/host.h"
#include "platform/posix/ui_backend.h"
#include "tavrin/messages.h"
#include "ui/resource.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace tv;

// Each input is read as a script of steps, each with a message kind, an instance slot, a pool
// entry and a modifier byte that settles the rest. The pool is built once, by compressing
// generated pictures with every codec, and is shared by all inputs, so steps work on copies of its
// headers. Slots hold driver identifiers, with 0 for an empty one, and any slot may meet any
// entry, also one made by another codec. No order of begin, frame and end messages is enforced:
// the codecs must cope with whatever comes. A run ends by disarming allocation failures, closing
// the slots and comparing block counts with those at its start.
const FOURCC kHandlers[] = {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9};

// One format of the pool: an RGB input, the coded format and frame the encoder made.
struct Entry {
    host::Format rgb;
    std::vector<std::uint8_t> pixels;
    host::Format coded;
    std::vector<std::uint8_t> frame;
};

// Compresses a picture for each handler, size and depth, and keeps the combinations that the
// encoder accepts, at most 52: 4 sizes by 4 depths for TRQ4, and 4 by 3 for each of the other
// three.
std::vector<Entry> MakePool(const host::Driver& driver) {
    std::vector<Entry> pool;
    // Negative heights are top-down bitmaps, so -6 gives 6 rows stored from the top.
    const std::pair<LONG, LONG> sizes[] = {{16, 8}, {36, -6}, {64, 34}, {70, 37}};
    for (FOURCC handler : kHandlers) {
        host::Codec codec(driver, handler);
        for (auto [w, h] : sizes) {
            for (WORD bits : {WORD(8), WORD(16), WORD(24), WORD(32)}) {
                // 8-bit input is tried with TRQ4 alone.
                if (bits == 8 && handler != kHandlerTrq4) continue;
                Entry e;
                e.rgb = host::Format(host::RgbHeader(w, h, bits));
                e.pixels.resize(e.rgb.header()->biSizeImage);
                // The fill depends on the index alone, so the pool is the same in every process
                // and a stored input replays alike. Byte 9, for example, is 279 + 1 = 280, cut to
                // 24.
                for (std::size_t i = 0; i < e.pixels.size(); ++i)
                    e.pixels[i] = std::uint8_t(i * 31 + i / 7);
                if (codec.Compress(*e.rgb.header(), e.pixels.data(), e.coded, e.frame) != ICERR_OK)
                    continue;
                // The header must state the length of this very frame, since the decompression
                // steps pass it on with the frame.
                e.coded.header()->biSizeImage = DWORD(e.frame.size());
                pool.push_back(std::move(e));
            }
        }
    }
    return pool;
}

// One answer for all instances: a later step 7 on any slot also changes what callbacks installed
// earlier return.
LONG stopAnswer = 0;
// A non-zero answer to ICSTATUS_STATUS asks the codec to stop. Other notifications, such as start
// and end, get 0.
LONG TV_WINAPI Status(LPARAM, UINT message, LONG) {
    return message == ICSTATUS_STATUS ? stopAnswer : 0;
}

// A copy of a header with at most one field changed.
BITMAPINFOHEADER Mutated(const BITMAPINFOHEADER& h, std::uint8_t m) {
    // The top three bits of the byte choose the field and the low bits the change; 0 and 5 to 7
    // leave the header as it is. So 0x20 makes the width 3 smaller, 0x27 makes it 4 larger, and
    // 0x23 adds 0.
    BITMAPINFOHEADER c = h;
    switch (m >> 5) {
        case 1:
            c.biWidth += LONG(m & 7) - 3;
            break;
        case 2:
            c.biHeight = -c.biHeight;
            break;
        case 3:
            // Gives 8, 16, 24 or 32, which may be the depth the header already had.
            c.biBitCount = WORD((m & 3) * 8 + 8);
            break;
        case 4:
            c.biSizeImage = (m & 1) ? 0 : c.biSizeImage / 2;
            break;
        default:
            break;
    }
    return c;
}

// The user of a configure dialog: scrolls the bars as the modifier byte says, then
// presses OK or Cancel (or leaves the dialog to end by itself).
void PlayDialog(DialogSession& s, void* context) {
    // The byte is the step's modifier shifted right by one, so it is at most 127 and the scroll
    // position below runs from -100 to 27.
    const unsigned m = *static_cast<const std::uint8_t*>(context);
    static const int kCodes[] = {SB_LINELEFT,  SB_LINERIGHT,  SB_PAGELEFT,
                                 SB_PAGERIGHT, SB_THUMBTRACK, SB_ENDSCROLL};
    // The bar and the scroll code both alternate with k, so within one dialog each bar gets a
    // single code. With 94 there are 6 scrolls: the second bar gets SB_THUMBTRACK and the first
    // SB_LINERIGHT, all at position -6, and bit 3 then presses OK.
    for (unsigned k = 0; k < (m & 7); ++k) {
        observe::Scroll(s, (m + k) & 1 ? IDC_SETTING1_BAR : IDC_SETTING2_BAR,
                        kCodes[(m + 3 * k) % 6], int(m) - 100);
    }
    observe::Click(s, (m & 8) ? IDOK : IDCANCEL);
}

struct Instance {
    // 0 marks an empty slot; a failed open leaves it so.
    DWORD_PTR id = 0;
};

void Run(const std::uint8_t* data, std::size_t size) {
    static host::Driver driver;
    // Built on the first input, before blocks are counted and before that input can arm a failure,
    // so whatever the driver keeps from it is not taken for a leak.
    static const std::vector<Entry> pool = MakePool(driver);
    // The steps take an index modulo the pool's size, which must not be 0.
    if (pool.empty()) std::abort();
    const fuzz::SeamsReset reset;
    // The check at the end compares with these counts and not with 0, because the static driver
    // may hold blocks of its own.
    const long localBefore = seams::LiveLocalBlocks(), globalBefore = seams::LiveGlobalBlocks();
    fuzz::Bytes in(data, size);
    Instance slots[4];
    auto send = [&](const Instance& s, UINT message, LPARAM a, LPARAM b) {
        return driver.Send(s.id, message, a, b);
    };
    // A format message as a host sends it: the size first, then a buffer of that size.
    auto getFormat = [&](const Instance& s, UINT message, const BITMAPINFOHEADER& format) {
        const LPARAM header = reinterpret_cast<LPARAM>(&format);
        const LRESULT need = send(s, message, header, 0);
        // Errors are negative and fall out here. The upper bound is a 40-byte header with 256
        // palette entries of 4 bytes.
        if (need < 40 || need > 40 + 1024) return;
        std::vector<std::uint8_t> f(static_cast<std::size_t>(need));
        send(s, message, header, reinterpret_cast<LPARAM>(f.data()));
    };

    // Skipped steps count towards the 40 as well, and have used up their bytes.
    for (int n = 0; n < 40 && in.left() > 0; ++n) {
        const std::uint8_t kind = in.Byte() % 24;
        Instance& s = slots[in.Byte() % 4];
        const Entry& e = pool[in.Take<std::uint16_t>() % pool.size()];
        const std::uint8_t m = in.Byte();
        BITMAPINFOHEADER rgb = Mutated(*e.rgb.header(), m);
        // The shift makes the two headers change differently: 0x40 negates the RGB height but
        // takes 3 from the coded width. The shifted byte is at most 127, so the size field of the
        // coded header is never the one changed.
        BITMAPINFOHEADER coded = Mutated(*e.coded.header(), std::uint8_t(m >> 1));
        const BITMAPINFOHEADER& c0 = *e.coded.header();
        // Built from the unchanged coded header, so the buffer below fits dst even when coded has
        // been altered. An odd modifier flips the orientation.
        BITMAPINFOHEADER dst = host::RgbHeader(c0.biWidth, (m & 1) ? -c0.biHeight : c0.biHeight,
                                               c0.biCompression == kTagTrq4 ? c0.biBitCount : 24);
        std::vector<std::uint8_t> out(dst.biSizeImage + 1);
        // Only opening, arming a failure and the driver's own messages make sense without an open
        // instance.
        if (kind != 0 && kind != 22 && kind != 23 && s.id == 0) continue;
        switch (kind) {
            case 0: {  // open, replacing what the slot held
                if (s.id != 0) driver.Send(s.id, DRV_CLOSE, 0, 0);
                ICOPEN open{};
                open.dwSize = sizeof open;
                // A modifier of 0xF0 or more opens with a handler code as the type.
                open.fccType = (m & 0xF0) == 0xF0 ? kHandlerTrq4 : kTypeVidc;
                open.fccHandler = kHandlers[m % 4];
                s.id = DWORD_PTR(driver.Send(0, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open)));
                break;
            }
            case 1:
                driver.Send(s.id, DRV_CLOSE, 0, 0);
                s.id = 0;
                break;
            case 2: {  // a state buffer of exactly the given size
                // 0 to 11 bytes; an empty block is sent as a null pointer with size 0.
                std::vector<std::uint8_t> block(m % 12);
                send(s, ICM_GETSTATE, block.empty() ? 0 : reinterpret_cast<LPARAM>(block.data()),
                     LPARAM(block.size()));
                break;
            }
            case 3: {
                std::vector<std::uint8_t> block(m % 12);
                // The words take 12 bytes and the block has at most 11, so the last one is always
                // cut. With a modifier of 6 the state is the first word and half of the second.
                const DWORD words[3] = {kHandlers[m % 4], DWORD(m) * 100, 0};
                if (!block.empty())
                    std::memcpy(block.data(), words, std::min(block.size(), sizeof words));
                // With the top bit set the pointer is null while the length stays: 134 sends null
                // with a length of 2.
                send(s, ICM_SETSTATE,
                     (m & 0x80) || block.empty() ? 0 : reinterpret_cast<LPARAM>(block.data()),
                     LPARAM(block.size()));
                break;
            }
            case 4: {
                std::vector<std::uint8_t> info((m & 0x80) ? sizeof(ICINFO) : m);
                send(s, ICM_GETINFO, info.empty() ? 0 : reinterpret_cast<LPARAM>(info.data()),
                     LPARAM(info.size()));
                break;
            }
            case 5: {
                DWORD q = 0;
                const UINT msg = (m % 3 == 0) ? ICM_GETDEFAULTQUALITY
                                              : (m % 3 == 1 ? ICM_GETQUALITY : ICM_SETQUALITY);
                // Setting passes the quality itself, the other two an address to write to. Values
                // go past the usual maximum of 10000: a modifier of 125 gives just that, 254 gives
                // 20320.
                send(s, msg, msg == ICM_SETQUALITY ? LPARAM(m) * 80 : reinterpret_cast<LPARAM>(&q),
                     0);
                break;
            }
            case 6:
                send(s, ICM_TAVRIN_CORNER_CHECK, LPARAM(m % 3), 0);
                break;
            case 7: {
                // Set before the callback is installed, so no callback answers with a value left
                // by an earlier input.
                stopAnswer = (m & 2) ? 1 : 0;
                ICSETSTATUSPROC sp{};
                sp.Status = (m & 1) ? Status : nullptr;
                send(s, ICM_SET_STATUS_PROC, reinterpret_cast<LPARAM>(&sp), sizeof sp);
                break;
            }
            case 8:
                send(s, ICM_COMPRESS_QUERY, reinterpret_cast<LPARAM>(&rgb),
                     (m & 1) ? 0 : reinterpret_cast<LPARAM>(&coded));
                break;
            case 9:
                getFormat(s, ICM_COMPRESS_GET_FORMAT, rgb);
                break;
            case 10:
                send(s, ICM_COMPRESS_GET_SIZE, reinterpret_cast<LPARAM>(&rgb),
                     reinterpret_cast<LPARAM>(&coded));
                break;
            case 11:
                send(s, ICM_COMPRESS_BEGIN, reinterpret_cast<LPARAM>(&rgb),
                     reinterpret_cast<LPARAM>(&coded));
                break;
            case 12: {  // the pool's own input, into an output of the size the codec asks for
                // Copies, since the codec may write to the output header and the pool must stay as
                // it is. They are unmutated because the pixel buffer fits only the original
                // header.
                BITMAPINFOHEADER input = *e.rgb.header(), output = c0;
                const LRESULT bytes = send(s, ICM_COMPRESS_GET_SIZE, reinterpret_cast<LPARAM>(&input),
                                           reinterpret_cast<LPARAM>(&output));
                // An instance of another codec may refuse this format, which ends the step here.
                if (bytes <= 0 || bytes > (1 << 20)) break;
                std::vector<std::uint8_t> frame(static_cast<std::size_t>(bytes));
                ICCOMPRESS cc{};
                cc.lpbiOutput = &output;
                cc.lpOutput = frame.data();
                cc.lpbiInput = &input;
                cc.lpInput = const_cast<std::uint8_t*>(e.pixels.data());
                cc.dwQuality = DWORD(m) * 40;
                const LRESULT r = send(s, ICM_COMPRESS, reinterpret_cast<LPARAM>(&cc), sizeof cc);
                // A successful frame larger than the size the codec itself asked for is a finding.
                if (r == ICERR_OK && output.biSizeImage > frame.size()) std::abort();
                break;
            }
            case 13:
                send(s, ICM_COMPRESS_END, 0, 0);
                break;
            case 14:
                send(s, ICM_DECOMPRESS_QUERY, reinterpret_cast<LPARAM>(&coded),
                     (m & 1) ? 0 : reinterpret_cast<LPARAM>(&dst));
                break;
            case 15:
                getFormat(s, ICM_DECOMPRESS_GET_FORMAT, coded);
                break;
            case 16:
                send(s, ICM_DECOMPRESS_BEGIN, reinterpret_cast<LPARAM>(&coded),
                     reinterpret_cast<LPARAM>(&dst));
                break;
            case 17: {  // the frame itself is never changed: its header may be
                ICDECOMPRESS d{};
                d.lpbiInput = &coded;
                d.lpInput = const_cast<std::uint8_t*>(e.frame.data());
                d.lpbiOutput = &dst;
                d.lpOutput = out.data();
                // The header may not claim more bytes than the frame buffer holds.
                if (coded.biSizeImage > e.frame.size() || coded.biSizeImage == 0)
                    coded.biSizeImage = DWORD(e.frame.size());
                send(s, ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&d), sizeof d);
                break;
            }
            case 18: {  // the weave: a destination of twice the height
                BITMAPINFOHEADER src = c0;
                BITMAPINFOHEADER tall =
                    host::RgbHeader(src.biWidth, 2 * src.biHeight, dst.biBitCount);
                std::vector<std::uint8_t> bits(tall.biSizeImage);
                ICDECOMPRESSEX ex{};
                ex.dwFlags = (m & 0x40) ? ICDECOMPRESS_HURRYUP : 0;
                ex.lpbiSrc = &src;
                ex.lpSrc = const_cast<std::uint8_t*>(e.frame.data());
                // Header and buffer are chosen by the same bit and must stay paired, as the two
                // bitmaps differ in size.
                ex.lpbiDst = (m & 1) ? &tall : &dst;
                ex.lpDst = (m & 1) ? bits.data() : out.data();
                ex.dxSrc = ex.dySrc = -1;
                ex.dxDst = src.biWidth;
                ex.dyDst = src.biHeight;
                // Bits 1 and 2 pick the message: 0 begins, 2 queries, 4 and 6 decompress. A
                // modifier of 0x45 thus decompresses into the tall bitmap with the hurry-up flag.
                const UINT msg = (m & 6) == 0
                                     ? ICM_DECOMPRESSEX_BEGIN
                                     : ((m & 6) == 2 ? ICM_DECOMPRESSEX_QUERY : ICM_DECOMPRESSEX);
                send(s, msg, reinterpret_cast<LPARAM>(&ex), sizeof ex);
                break;
            }
            case 19:
                send(s, (m & 1) ? ICM_DECOMPRESSEX_END : ICM_DECOMPRESS_END, 0, 0);
                break;
            case 20: {
                // Room for a header and a full palette of 256 entries, whatever the coded depth.
                std::vector<std::uint8_t> palette(40 + 4 * 256);
                send(s, ICM_DECOMPRESS_GET_PALETTE, reinterpret_cast<LPARAM>(&coded),
                     reinterpret_cast<LPARAM>(palette.data()));
                break;
            }
            case 21: {
                static const UINT kOther[] = {ICM_DRAW_QUERY,
                                              ICM_DRAW_BEGIN,
                                              ICM_DRAW_END,
                                              ICM_DRAW,
                                              ICM_GETBUFFERSWANTED,
                                              ICM_GETDEFAULTKEYFRAMERATE,
                                              ICM_COMPRESS_FRAMES_INFO,
                                              ICM_ABOUT,
                                              ICM_CONFIGURE,
                                              DRV_ENABLE,
                                              ICM_USER + 0x7FF,
                                              ICM_TAVRIN_CORNER_CHECK + 1};
                const UINT msg = kOther[m % 12];
                std::uint8_t user = std::uint8_t(m >> 1);
                if (msg == ICM_CONFIGURE) {
                    // The dialog's script gets the address of user, which lives only until the end
                    // of this case, hence the clearing after the message.
                    observe::InstallDialog("Configure",
                                           {{IDC_SETTING1_BAR, ControlKind::kScrollBar},
                                            {IDC_SETTING1_TEXT, ControlKind::kText},
                                            {IDC_SETTING2_BAR, ControlKind::kScrollBar},
                                            {IDC_SETTING2_TEXT, ControlKind::kText},
                                            {IDOK, ControlKind::kButton},
                                            {IDCANCEL, ControlKind::kButton}},
                                           PlayDialog, &user);
                }
                // For these two messages -1 only asks whether there is a dialog; the other value
                // stands where a host passes its parent window. A modifier of 188 picks
                // ICM_CONFIGURE (188 % 12 = 8) and opens it.
                send(s, msg,
                     (msg == ICM_ABOUT || msg == ICM_CONFIGURE) ? ((m & 0x80) ? 0x5150 : -1) : 0, 0);
                observe::ClearDialog();
                observe::TakeDialogs();
                break;
            }
            case 22:
                // Arms the 1st to 8th allocation to fail, or disarms with 0. The setting outlasts
                // this step, so the failure strikes in a later message.
                seams::FailNthAllocation((m & 0x80) ? 0 : m % 8 + 1);
                break;
            default: {  // messages for the driver itself and for identifiers 0 and 1
                static const UINT kDriver[] = {DRV_QUERYCONFIGURE, DRV_CONFIGURE, DRV_INSTALL,
                                               DRV_REMOVE, DRV_ENABLE};
                driver.Send(m & 1, kDriver[m % 5], 0, 0);
                break;
            }
        }
    }
    // Disarmed before closing, so that the clean-up runs without forced failures and none is left
    // for the next input.
    seams::FailNthAllocation(0);
    for (Instance& s : slots) {
        if (s.id != 0) driver.Send(s.id, DRV_CLOSE, 0, 0);
    }
    observe::TakeMessageBoxes();
    // Every instance record and every working buffer is given back.
    if (seams::LiveLocalBlocks() != localBefore || seams::LiveGlobalBlocks() != globalBefore) {
        std::fprintf(stderr, "blocks left behind: %ld local, %ld global\n",
                     seams::LiveLocalBlocks() - localBefore,
                     seams::LiveGlobalBlocks() - globalBefore);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run(data, size);
    return 0;
}
