#include "codecs/raw/yvu9_codec.h"

#include "codecs/raw/raw_state.h"

namespace tv {
namespace {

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
LRESULT SetState(InstanceBase* inst, const void* buffer, LPARAM size) {
    return RawSetState(inst, buffer, size, kHandlerYvu9);
}

const CodecOps kOps = {
    kHandlerYvu9, u"YVU9", u"Tavrin Video (YVU9)", 0, sizeof(RawInstance),
    RawGetState, SetState,
    Refuse, RefuseOut, Refuse, nullptr, nullptr, RefuseFrame,
    RefuseRequest, RefuseOut, RefusePalette, nullptr, nullptr, RefuseRequest,
    nullptr, nullptr,
};

}  // namespace

LRESULT TV_WINAPI Yvu9CodecProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1,
                                LPARAM lParam2) {
    return RunCodecProc(kOps, driverId, driver, message, lParam1, lParam2);
}

}  // namespace tv
