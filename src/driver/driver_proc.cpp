// SPDX-License-Identifier: MIT
#include "driver/driver_proc.h"

#include "codecs/raw/i420_codec.h"
#include "codecs/raw/yuy2_codec.h"
#include "codecs/raw/yvu9_codec.h"
#include "codecs/trq4/trq4_codec.h"
#include "platform/services.h"

namespace tv {

// Routes driver messages to the codecs' own procedures. Load, enable, disable and free go through
// this table, while an open is offered to its entries in order until one accepts. Open then stores
// that codec's procedure in the instance header, and Forward uses it for later messages carrying
// the instance as driverId. The null entry ends each walk, so it must stay last.
const CodecProc CodecTable[5] = {Trq4CodecProc, I420CodecProc, Yuy2CodecProc, Yvu9CodecProc, nullptr};

namespace {

LRESULT Forward(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2) {
    // 0 and 1 are not instance addresses; 1 is what Open returns when there is no ICOPEN, so
    // neither may be dereferenced.
    if (driverId != 0 && driverId != 1) {
        auto* header = reinterpret_cast<InstanceHeader*>(driverId);
        if (header->proc != nullptr) {
            return header->proc(driverId, driver, message, lParam1, lParam2);
        }
    }
    return DefDriverProc(driverId, driver, message, lParam1, lParam2);
}

LRESULT Open(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2) {
    if (lParam2 == 0) return 1;
    for (const CodecProc* proc = CodecTable; *proc != nullptr; ++proc) {
        LRESULT record = (*proc)(driverId, driver, message, lParam1, lParam2);
        // Zero means the codec declined and the next is asked. A nonzero result is used as the
        // address of a record that must begin with an InstanceHeader.
        if (record != 0) {
            auto* header = reinterpret_cast<InstanceHeader*>(record);
            header->fccType = reinterpret_cast<const ICOPEN*>(lParam2)->fccType;
            header->proc = *proc;
            return record;
        }
    }
    return 0;
}

}  // namespace

LRESULT TV_WINAPI DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                             LPARAM lParam2) {
    switch (message) {
        case DRV_LOAD:
            for (const CodecProc* proc = CodecTable; *proc != nullptr; ++proc) {
                // The first codec to return 0 fails the whole load, and those after it don't get
                // the message.
                if ((*proc)(driverId, driver, message, lParam1, lParam2) == 0) return 0;
            }
            return 1;
        case DRV_ENABLE:
        case DRV_DISABLE:
        case DRV_FREE:
            // The codecs' results are ignored here, so each one is told whatever the others
            // return.
            for (const CodecProc* proc = CodecTable; *proc != nullptr; ++proc) {
                (*proc)(driverId, driver, message, lParam1, lParam2);
            }
            return 1;
        case DRV_OPEN:
            return Open(driverId, driver, message, lParam1, lParam2);
        case DRV_CONFIGURE:
            return 1;  // nothing to configure: done
        case DRV_QUERYCONFIGURE:
            return 0;  // the driver as a whole offers no configuration
        case DRV_INSTALL:
        case DRV_REMOVE:
            return 1;
        default:
            // DRV_CLOSE and the compression manager's messages also come this way, reaching the
            // codec that opened the instance.
            return Forward(driverId, driver, message, lParam1, lParam2);
    }
}

}  // namespace tv
