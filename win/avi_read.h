// SPDX-License-Identifier: MIT
// Reading an AVI file's video stream through AVIFile, as a Video for Windows player
// does: shared by the Windows test programs.
#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <vfw.h>

#include <string>
#include <vector>

#include "win/check.h"

// Opens the file and its first video stream, each a check of its own. False, with
// nothing left open, when either cannot be had.
inline bool OpenVideoStream(const std::string& path, PAVIFILE* file, PAVISTREAM* stream) {
    *file = nullptr;
    *stream = nullptr;
    HRESULT hr = AVIFileOpenA(file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
    if (!tv::wincheck::Check(hr == AVIERR_OK, "AVIFileOpen %s (0x%lx)", path.c_str(),
                             static_cast<unsigned long>(hr))) {
        return false;
    }
    hr = AVIFileGetStream(*file, stream, streamtypeVIDEO, 0);
    if (!tv::wincheck::Check(hr == AVIERR_OK, "AVIFileGetStream finds the video stream (0x%lx)",
                             static_cast<unsigned long>(hr))) {
        AVIFileRelease(*file);
        *file = nullptr;
        return false;
    }
    return true;
}

// The stream's format at its first frame into `format` (at least a BITMAPINFOHEADER of
// bytes, zero-filled beyond what the stream gives); its size in *size.
inline HRESULT ReadStreamFormat(PAVISTREAM stream, std::vector<unsigned char>& format, LONG* size) {
    *size = 0;
    AVIStreamFormatSize(stream, 0, size);
    const LONG least = LONG(sizeof(BITMAPINFOHEADER));
    format.assign(*size > least ? std::size_t(*size) : std::size_t(least), 0);
    return AVIStreamReadFormat(stream, 0, format.data(), size);
}
