// SPDX-License-Identifier: MIT
// Copies of our own constants under names the system's headers do not define, taken
// before those headers turn the original names into macros. The Windows test program
// compares each copy with the system's value of the same name.
#pragma once

#include "platform/types.h"

// Applies the macro X to each listed constant name, so that one list serves both the copying below
// and the comparison in the test program. Entries have no separators between them; X must supply
// its own semicolon. A new entry needs a constant of that name in tv and one in the system's
// headers, or one of the two expansions will not compile. CKTYPE_DIB_COMPRESSED stays outside the
// list because the system spells its counterpart differently, as cktypeDIBcompressed.
#define TV_OUR_CONSTANTS(X)                                                                         \
    X(DRV_LOAD)                                                                                     \
    X(DRV_ENABLE) X(DRV_OPEN) X(DRV_CLOSE) X(DRV_DISABLE) X(DRV_FREE) X(DRV_CONFIGURE) X(           \
        DRV_QUERYCONFIGURE) X(DRV_INSTALL) X(DRV_REMOVE) X(DRV_USER) X(ICM_USER) X(ICM_RESERVED)    \
        X(ICM_GETSTATE) X(ICM_SETSTATE) X(ICM_GETINFO) X(ICM_CONFIGURE) X(ICM_ABOUT) X(             \
            ICM_GETDEFAULTQUALITY) X(ICM_GETQUALITY) X(ICM_SETQUALITY) X(ICM_COMPRESS_GET_FORMAT)   \
            X(ICM_COMPRESS_GET_SIZE) X(ICM_COMPRESS_QUERY) X(ICM_COMPRESS_BEGIN) X(ICM_COMPRESS)    \
                X(ICM_COMPRESS_END) X(ICM_DECOMPRESS_GET_FORMAT) X(ICM_DECOMPRESS_QUERY) X(         \
                    ICM_DECOMPRESS_BEGIN) X(ICM_DECOMPRESS) X(ICM_DECOMPRESS_END) X(ICM_DRAW_BEGIN) \
                    X(ICM_DRAW_END) X(ICM_DECOMPRESS_GET_PALETTE) X(ICM_DRAW_QUERY) X(ICM_DRAW) X(  \
                        ICM_GETBUFFERSWANTED) X(ICM_GETDEFAULTKEYFRAMERATE)                         \
                        X(ICM_DECOMPRESSEX_BEGIN) X(ICM_DECOMPRESSEX_QUERY) X(ICM_DECOMPRESSEX) X(  \
                            ICM_DECOMPRESSEX_END) X(ICM_COMPRESS_FRAMES_INFO)                       \
                            X(ICM_SET_STATUS_PROC) X(ICMF_CONFIGURE_QUERY) X(ICMF_ABOUT_QUERY) X(   \
                                ICERR_OK) X(ICERR_UNSUPPORTED) X(ICERR_BADFORMAT) X(ICERR_MEMORY)   \
                                X(ICERR_INTERNAL) X(ICERR_BADFLAGS) X(ICERR_BADPARAM) X(            \
                                    ICERR_BADSIZE) X(ICERR_BADHANDLE) X(ICERR_CANTUPDATE)           \
                                    X(ICERR_ABORT) X(ICERR_ERROR) X(ICDECOMPRESS_HURRYUP) X(        \
                                        VIDCF_QUALITY) X(ICVERSION) X(AVIIF_KEYFRAME)               \
                                        X(ICSTATUS_START) X(ICSTATUS_STATUS) X(ICSTATUS_END) X(     \
                                            BI_RGB) X(BI_BITFIELDS) X(LMEM_FIXED) X(LMEM_ZEROINIT)  \
                                            X(LPTR) X(GMEM_FIXED) X(GMEM_ZEROINIT) X(CP_ACP)        \
                                                X(MB_OK) X(MB_ICONINFORMATION) X(WM_INITDIALOG)     \
                                                    X(WM_COMMAND) X(WM_HSCROLL) X(IDOK)             \
                                                        X(IDCANCEL) X(SB_CTL) X(SB_LINELEFT)        \
                                                            X(SB_LINERIGHT) X(SB_PAGELEFT)          \
                                                                X(SB_PAGERIGHT) X(SB_THUMBPOSITION) \
                                                                    X(SB_THUMBTRACK) X(SB_LEFT)     \
                                                                        X(SB_RIGHT) X(SB_ENDSCROLL)

namespace tv::wincheck {
// For BI_RGB this yields our_BI_RGB = tv::BI_RGB, with the type taken from our constant. The name
// after tv:: is open to macro replacement: once the system's headers define BI_RGB as a number,
// tv:: would be followed by a literal and fail to compile. Hence this header must be included
// before them.
#define TV_COPY_CONSTANT(name) inline constexpr auto our_##name = tv::name;
// Only the copying macro is undefined afterwards. The list itself stays defined, since the test
// program expands it again after the system's headers, when the copies already hold our values.
TV_OUR_CONSTANTS(TV_COPY_CONSTANT)
#undef TV_COPY_CONSTANT
inline constexpr auto our_CKTYPE_DIB_COMPRESSED = tv::CKTYPE_DIB_COMPRESSED;
}  // namespace tv::wincheck
