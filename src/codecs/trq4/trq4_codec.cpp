#include "codecs/trq4/trq4_codec.h"

#include <cstring>

#include "codecs/trq4/trq4_instance.h"

namespace tv {
namespace {

LRESULT GetState(InstanceBase* inst, void* buffer, LPARAM size) {
    if (buffer == nullptr || size == 0) return 8;
    if (size < 8) return 0;
    std::memcpy(buffer, &reinterpret_cast<Trq4Instance*>(inst)->state, 8);
    return 8;
}

LRESULT SetState(InstanceBase* inst, const void* buffer, LPARAM size) {
    auto* t = reinterpret_cast<Trq4Instance*>(inst);
    if (buffer == nullptr) {
        t->state = Trq4State{kHandlerTrq4, 10000};
    } else {
        Trq4State given;
        std::memcpy(&given.fourcc, buffer, 4);
        if (given.fourcc != kHandlerTrq4 || size < 8) return 0;
        std::memcpy(&given, buffer, 8);
        t->state = given;
    }
    t->modeWord = ModeFromQuality(t->state.quality);
    return 8;
}

LRESULT Refuse(InstanceBase*, const BITMAPINFOHEADER*, const BITMAPINFOHEADER*) {
    return ICERR_BADFORMAT;
}
LRESULT RefuseOut(InstanceBase*, const BITMAPINFOHEADER*, BITMAPINFOHEADER*) {
    return ICERR_BADFORMAT;
}
LRESULT RefusePalette(InstanceBase*, BITMAPINFOHEADER*, BITMAPINFOHEADER*) {
    return ICERR_BADFORMAT;
}
LRESULT RefuseFrame(InstanceBase*, const ICCOMPRESS&) { return ICERR_BADFORMAT; }
LRESULT RefuseRequest(InstanceBase*, const DecompressRequest&) { return ICERR_BADFORMAT; }

LRESULT Quality(InstanceBase* inst, UINT message, LPARAM lParam1, LPARAM) {
    auto* t = reinterpret_cast<Trq4Instance*>(inst);
    switch (message) {
        case ICM_GETDEFAULTQUALITY:
            if (lParam1 == 0) return ICERR_BADPARAM;
            *reinterpret_cast<DWORD*>(lParam1) = 10000;
            return ICERR_OK;
        case ICM_GETQUALITY:
            if (lParam1 == 0) return ICERR_BADPARAM;
            *reinterpret_cast<DWORD*>(lParam1) = t->state.quality;
            return ICERR_OK;
        default:
            t->state.quality = DWORD(lParam1);
            t->modeWord = ModeFromQuality(t->state.quality);
            return ICERR_OK;
    }
}

const CodecOps kOps = {
    kHandlerTrq4, u"TRQ4", u"Tavrin Video (TRQ4)", VIDCF_QUALITY, sizeof(Trq4Instance),
    GetState, SetState,
    Refuse, RefuseOut, Refuse, nullptr, nullptr, RefuseFrame,
    RefuseRequest, RefuseOut, RefusePalette, nullptr, nullptr, RefuseRequest,
    Quality, nullptr,
};

}  // namespace

LRESULT TV_WINAPI Trq4CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    return RunCodecProc(kOps, driverId, driver, message, lParam1, lParam2);
}

}  // namespace tv
