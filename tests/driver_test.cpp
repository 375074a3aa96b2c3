// SPDX-License-Identifier: MIT
// The driver entry, the codec registry and the shared message protocol, through
// DriverProc as an application's compression manager would reach them.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/driver_proc.h"
#include "platform/bitmap.h"
#include "platform/cpu.h"
#include "host/host.h"
#include "platform/posix/observe.h"
#include "platform/services.h"

namespace tv {
namespace {

using host::Codec;
using host::Driver;

// Sends driver and codec messages through a loaded driver and checks the replies, the record
// behind an open codec's id, and the counters kept by observe and seams. The tests named Formats
// call the DIB, rounding and MMX helpers directly and need no driver. Counters and seams outlive a
// single test, so tests compare differences and switch a seam off after use. The order of this
// list matters: loops use its index for CodecTable and the expected names, and index 0 is the
// codec that offers quality.
constexpr FOURCC kHandlers[] = {kHandlerTrq4, kHandlerI420, kHandlerYuy2, kHandlerYvu9};

TEST(DriverEntry, OpenWithoutRecordReturnsOneAndOneGoesToDefault) {
    Driver driver;
    // The second parameter is 0, so there is no open record to fill; the driver answers 1, an id
    // that stands for no codec.
    EXPECT_EQ(driver.Send(0, DRV_OPEN, 0, 0), 1);
    const long before = observe::DefDriverProcCalls();
    // Id 1 has no record behind it, so the call must end in DefDriverProc; the 7 lets the check
    // recognise its own first parameter.
    driver.Send(1, DRV_CLOSE, 7, 9);
    EXPECT_EQ(observe::DefDriverProcCalls(), before + 1);
    EXPECT_EQ(observe::LastDefDriverProcCall().message, DRV_CLOSE);
    EXPECT_EQ(observe::LastDefDriverProcCall().lParam1, 7);
    driver.Send(0, ICM_GETINFO, 0, 0);
    EXPECT_EQ(observe::LastDefDriverProcCall().message, ICM_GETINFO);
}

TEST(DriverEntry, OpenStampsHeaderOfTheMatchingCodec) {
    Driver driver;
    for (int i = 0; i < 4; ++i) {
        Codec codec(driver, kHandlers[i]);
        ASSERT_TRUE(codec.ok());
        // The id of an open codec is the address of its record, which begins with the header.
        // ASSERT_TRUE above stops the test before the id of a failed open is dereferenced.
        const auto* header = reinterpret_cast<const InstanceHeader*>(codec.id());
        EXPECT_EQ(header->fccType, kTypeVidc);
        EXPECT_EQ(header->proc, CodecTable[i]);
        EXPECT_EQ(codec.openError(), ICERR_OK);
    }
    // A null pointer ends the table after four codecs; a fifth one moves it and changes the bounds
    // of 4 in these loops.
    EXPECT_EQ(CodecTable[4], nullptr);
}

TEST(DriverEntry, FourCCsAreComparedExactly) {
    Driver driver;
    for (FOURCC bad : {kTagI420, kTagYuy2, kTagYvu9, MakeFourCC('T', 'R', 'Q', '4'),
                       MakeFourCC('x', 'v', 'i', 'd')}) {
        Codec codec(driver, bad);
        EXPECT_FALSE(codec.ok()) << host::FourCCString(bad);
    }
    Codec upperType(driver, kHandlerI420, 0, MakeFourCC('V', 'I', 'D', 'C'));
    EXPECT_FALSE(upperType.ok());
}

TEST(DriverEntry, OwnAnswersAndBroadcasts) {
    Driver driver;
    ASSERT_TRUE(driver.loaded());
    // None of these ids belongs to an open codec, so the answers must come without reading a
    // record through the id.
    for (DWORD_PTR id : {DWORD_PTR(0), DWORD_PTR(1), DWORD_PTR(12345)}) {
        EXPECT_EQ(driver.Send(id, 7), 1);  // DRV_CONFIGURE
        EXPECT_EQ(driver.Send(id, 8), 0);  // DRV_QUERYCONFIGURE
        EXPECT_EQ(driver.Send(id, DRV_INSTALL), 1);
        EXPECT_EQ(driver.Send(id, DRV_REMOVE), 1);
    }
    // Broadcasts reach every codec, which pass DRV_ENABLE/DRV_DISABLE to the default
    // procedure and answer DRV_LOAD/DRV_FREE themselves.
    const long before = observe::DefDriverProcCalls();
    EXPECT_EQ(driver.Send(0, DRV_ENABLE), 1);
    // Four codecs each make one default call: before + 4 after enabling, before + 8 after
    // disabling, and still before + 8 after load and free.
    EXPECT_EQ(observe::DefDriverProcCalls(), before + 4);
    EXPECT_EQ(driver.Send(0, DRV_DISABLE), 1);
    EXPECT_EQ(observe::DefDriverProcCalls(), before + 8);
    EXPECT_EQ(driver.Send(0, DRV_LOAD), 1);
    EXPECT_EQ(driver.Send(0, DRV_FREE), 1);
    EXPECT_EQ(observe::DefDriverProcCalls(), before + 8);
}

TEST(DriverEntry, OpenFailsWithMemoryErrorWhenRecordCannotBeAllocated) {
    Driver driver;
    // Armed after the driver exists, so that the count starts with the opening of the codec and
    // its record is the allocation that fails.
    seams::FailNthAllocation(1);
    Codec codec(driver, kHandlerYuy2);
    seams::FailNthAllocation(0);
    EXPECT_FALSE(codec.ok());
    EXPECT_EQ(codec.openError(), ICERR_MEMORY);
}

TEST(DriverEntry, OtherMessagesAreForwardedUnchanged) {
    Driver driver;
    Codec codec(driver, kHandlerI420);
    // Message 0 and driver messages below 0x4000 reach the codec, which hands them on.
    codec.Send(0, 11, 22);
    EXPECT_EQ(observe::LastDefDriverProcCall().message, 0u);
    EXPECT_EQ(observe::LastDefDriverProcCall().driverId, codec.id());
    EXPECT_EQ(observe::LastDefDriverProcCall().lParam2, 22);
    EXPECT_EQ(codec.Send(DRV_ENABLE), DefDriverProc(0, nullptr, DRV_ENABLE, 0, 0));
}

TEST(Protocol, UnsupportedAndDrawMessages) {
    Driver driver;
    for (FOURCC handler : kHandlers) {
        Codec codec(driver, handler);
        EXPECT_EQ(codec.Send(ICM_DRAW_QUERY), ICERR_UNSUPPORTED);
        EXPECT_EQ(codec.Send(ICM_DRAW_BEGIN), ICERR_UNSUPPORTED);
        EXPECT_EQ(codec.Send(ICM_DRAW_END), ICERR_UNSUPPORTED);
        EXPECT_EQ(codec.Send(ICM_DRAW), ICERR_ERROR);
        EXPECT_EQ(codec.Send(ICM_GETBUFFERSWANTED), ICERR_UNSUPPORTED);
        EXPECT_EQ(codec.Send(ICM_GETDEFAULTKEYFRAMERATE), ICERR_UNSUPPORTED);
        EXPECT_EQ(codec.Send(ICM_COMPRESS_FRAMES_INFO), ICERR_UNSUPPORTED);
        EXPECT_EQ(codec.Send(0x7123), ICERR_UNSUPPORTED);
        // No compression or decompression was begun on this fresh codec, so ending one is an error
        // and not an unsupported message.
        EXPECT_EQ(codec.Send(ICM_COMPRESS_END), ICERR_ERROR);
        EXPECT_EQ(codec.Send(ICM_DECOMPRESS_END), ICERR_ERROR);
        EXPECT_EQ(codec.Send(ICM_DECOMPRESSEX_END), ICERR_ERROR);
        EXPECT_EQ(codec.Send(ICM_ABOUT, -1, ICMF_ABOUT_QUERY), ICERR_OK);
        EXPECT_EQ(codec.Send(ICM_CONFIGURE, -1, ICMF_CONFIGURE_QUERY), ICERR_UNSUPPORTED);
    }
}

TEST(Protocol, GetInfoSizesAndContents) {
    Driver driver;
    const char16_t* names[] = {u"TRQ4", u"I420", u"YUY2", u"YVU9"};
    for (int i = 0; i < 4; ++i) {
        Codec codec(driver, kHandlers[i]);
        // A null buffer asks for the size. One byte less than 568 then gives 0 and leaves the 0x5A
        // fill in dwSize untouched, so a short buffer is refused before that field is written.
        EXPECT_EQ(codec.Send(ICM_GETINFO, 0, 0), 568);
        ICINFO info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(codec.Send(ICM_GETINFO, &info, reinterpret_cast<void*>(567)), 0);
        EXPECT_EQ(info.dwSize, 0x5A5A5A5Au);
        EXPECT_EQ(codec.Send(ICM_GETINFO, &info, reinterpret_cast<void*>(568)), 568);
        EXPECT_EQ(info.dwSize, 568u);
        EXPECT_EQ(info.fccType, kTypeVidc);
        EXPECT_EQ(info.fccHandler, kHandlers[i]);
        EXPECT_EQ(info.dwFlags, i == 0 ? VIDCF_QUALITY : 0u);
        EXPECT_EQ(info.dwVersion, 0x40000u);
        EXPECT_EQ(info.dwVersionICM, 0x104u);
        EXPECT_EQ(std::u16string(info.szName), names[i]);
        EXPECT_EQ(std::u16string(info.szDescription),
                  std::u16string(u"Tavrin Video (") + names[i] + u")");
        EXPECT_EQ(info.szDriver[0], 0x5A5A);  // left as the caller passed it
    }
}

TEST(Protocol, RawStateBlocks) {
    Driver driver;
    for (FOURCC handler : {kHandlerI420, kHandlerYuy2, kHandlerYvu9}) {
        Codec codec(driver, handler);
        EXPECT_EQ(codec.Send(ICM_GETSTATE, 0, 0), 4);
        DWORD block = 0;
        EXPECT_EQ(codec.Send(ICM_GETSTATE, &block, reinterpret_cast<void*>(3)), 0);
        EXPECT_EQ(codec.Send(ICM_GETSTATE, &block, reinterpret_cast<void*>(4)), 4);
        EXPECT_EQ(block, handler);
        // Bit 0x20 separates small letters from capitals in ASCII; clearing it also changes
        // digits, '2' (0x32) becoming 0x12. The result is four bytes long yet refused, so the
        // value counts as well as the size.
        DWORD upper = handler & ~0x20202020u;
        EXPECT_EQ(codec.SetState(&upper, 4), 0);
        EXPECT_EQ(codec.SetState(&handler, 3), 0);
        EXPECT_EQ(codec.SetState(&handler, 4), 4);
        EXPECT_EQ(codec.SetState(nullptr, 0), 4);
        EXPECT_EQ(codec.Send(ICM_GETQUALITY, &block, nullptr), ICERR_UNSUPPORTED);
        EXPECT_EQ(codec.Send(ICM_CONFIGURE, 0x1234, 0), ICERR_OK);
    }
}

TEST(Protocol, StatusProcIsStoredAndCleared) {
    Driver driver;
    Codec codec(driver, kHandlerTrq4);
    auto* inst = reinterpret_cast<InstanceBase*>(codec.id());
    StatusProc proc = [](LPARAM, UINT, LONG) -> LONG { return 0; };
    EXPECT_EQ(codec.SetStatusProc(proc, 77), ICERR_OK);
    EXPECT_EQ(inst->statusProc, proc);
    EXPECT_EQ(inst->statusParam, 77);
    EXPECT_EQ(codec.SetStatusProc(nullptr, 0), ICERR_OK);
    EXPECT_EQ(inst->statusProc, nullptr);
}

TEST(Protocol, OpenSetsDefaultsAndCloseReleasesRecord) {
    Driver driver;
    const long before = seams::LiveLocalBlocks();
    {
        Codec codec(driver, kHandlerYvu9, 0x1234);
        auto* inst = reinterpret_cast<InstanceBase*>(codec.id());
        EXPECT_EQ(inst->openFlags, 0x1234u);
        for (int w = 0; w < 14; ++w) EXPECT_EQ(inst->options.words[w], w == 2 ? 1u : 0u);
        EXPECT_EQ(seams::LiveLocalBlocks(), before + 1);
    }
    // The Codec went out of scope and closed itself, so inst no longer points to a live record.
    EXPECT_EQ(seams::LiveLocalBlocks(), before);
}

TEST(Formats, DibRowAddressExamples) {
    static std::uint8_t bits[240 * 960];
    BITMAPINFOHEADER h = host::RgbHeader(5, 2, 24);
    // 5 pixels of 3 bytes are 15, padded to 16 for the 4-byte row alignment of a DIB; column 2
    // starts at byte 6.
    EXPECT_EQ(DibRowAddress(h, bits, 0, 0).stride, 16);
    EXPECT_EQ(DibRowAddress(h, bits, 2, 0).address, bits + 6);

    BITMAPINFOHEADER top = host::RgbHeader(320, -240, 24);
    top.biSizeImage = 240 * 960;
    RowAddress a = DibRowAddress(top, bits, 0, 0);
    // A negative height means rows stored from the top, so position 0 is the last stored row, 239
    // x 960 = 229440 bytes in, and the negative stride walks back.
    EXPECT_EQ(a.address, bits + 239 * 960);
    EXPECT_EQ(a.stride, -960);
    EXPECT_EQ(DibRowAddress(top, bits, 0, 1).address, bits + 238 * 960);
    top.biSizeImage = 0;  // falls back to stride x |height|
    EXPECT_EQ(DibRowAddress(top, bits, 0, 0).address, bits + 239 * 960);
    // Zero and negative positions add nothing.
    EXPECT_EQ(DibRowAddress(h, bits, -3, -1).address, bits);
}

TEST(Formats, Rounding) {
    EXPECT_EQ(RoundWidth(322), 320);
    EXPECT_EQ(RoundHeight(241), 240);
    // Rounding goes down, not towards zero: -241 becomes -242, so a top-down height grows by one
    // line where 241 loses one.
    EXPECT_EQ(RoundHeight(-241), -242);
    EXPECT_EQ(RoundWidth(3), 0);
}

TEST(Formats, HasMmxAndSeam) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(HasMmx(), 0u);
#endif
    seams::PretendNoMmx(true);
    EXPECT_EQ(HasMmx(), 0u);
    // Left on, the seam would hide MMX from tests that run later in this process.
    seams::PretendNoMmx(false);
}

}  // namespace
}  // namespace tv
