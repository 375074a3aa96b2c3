/* SPDX-License-Identifier: MIT */
/* Codes one 24-bit picture with TRQ4 and decodes it back through DriverProc, the way a
 * Video for Windows host does, and prints the frame's size and the picture's PSNR.
 *
 *   cc roundtrip.c $(pkg-config --cflags --libs tavrin) -lm
 *
 * Exits with 0 when every message is answered as expected. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tavrin/driver.h>
#include <tavrin/messages.h>

/* Runs a complete encode and decode session against the driver's single entry point, with separate
   encoder and decoder instances. The RGB header describes both the source and the decoded picture,
   while the coded header is filled by the encoder's answers and then handed to the decoder with
   the frame. The order matters: load and enable, open, negotiate format and size, begin, process,
   end, close. The decoded bytes are finally compared with the source to decide the exit code. */
enum { kWidth = 64, kHeight = 32 };

/* The answer is the instance's identifier, passed as the first argument of every later message to
   it; zero means the open failed. */
static DWORD_PTR Open(DWORD fourcc) {
    ICOPEN open;
    memset(&open, 0, sizeof open);
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = fourcc;
    open.dwVersion = ICVERSION;
    return (DWORD_PTR)DriverProc(0, NULL, DRV_OPEN, 0, (LPARAM)&open);
}

static int Fail(const char* what, LRESULT answer) {
    fprintf(stderr, "roundtrip: %s answered %ld\n", what, (long)answer);
    return 1;
}

int main(void) {
    const DWORD trq4 = TAVRIN_FOURCC('t', 'r', 'q', '4');
    /* The image size needs no row padding, because 64 * 3 = 192 is already a multiple of 4;
       another width could need it here and in the tightly packed loops. */
    BITMAPINFOHEADER rgb = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB,
                            kWidth * kHeight * 3, 0, 0, 0, 0};
    BITMAPINFOHEADER coded;
    static BYTE picture[kWidth * kHeight * 3], back[kWidth * kHeight * 3];
    BYTE* frame;
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS compress;
    ICDECOMPRESS decompress;
    LRESULT r, size;
    DWORD_PTR encoder, decoder;
    double error = 0, psnr;
    int i;

    for (i = 0; i < kWidth * kHeight; ++i) { /* a soft gradient, B G R */
        picture[3 * i + 0] = (BYTE)(64 + (i % kWidth) * 2);
        picture[3 * i + 1] = (BYTE)(64 + (i / kWidth) * 4);
        picture[3 * i + 2] = (BYTE)(128);
    }

    if (DriverProc(0, NULL, DRV_LOAD, 0, 0) == 0) return Fail("DRV_LOAD", 0);
    DriverProc(0, NULL, DRV_ENABLE, 0, 0);
    encoder = Open(trq4);
    decoder = Open(trq4);
    if (encoder == 0 || decoder == 0) return Fail("DRV_OPEN", 0);

    if ((r = DriverProc(encoder, NULL, ICM_COMPRESS_GET_FORMAT, (LPARAM)&rgb, (LPARAM)&coded)) != ICERR_OK)
        return Fail("ICM_COMPRESS_GET_FORMAT", r);
    size = DriverProc(encoder, NULL, ICM_COMPRESS_GET_SIZE, (LPARAM)&rgb, (LPARAM)&coded);
    /* Checked before the cast, since a negative answer would turn into a huge size_t. */
    if (size <= 0) return Fail("ICM_COMPRESS_GET_SIZE", size);
    frame = malloc((size_t)size);
    if (frame == NULL) return 1;
    if ((r = DriverProc(encoder, NULL, ICM_COMPRESS_BEGIN, (LPARAM)&rgb, (LPARAM)&coded)) != ICERR_OK)
        return Fail("ICM_COMPRESS_BEGIN", r);
    /* Zeroing leaves the fields not set below, such as the previous frame's pointers, null. */
    memset(&compress, 0, sizeof compress);
    compress.lpbiOutput = &coded;
    compress.lpOutput = frame;
    compress.lpbiInput = &rgb;
    compress.lpInput = picture;
    compress.lpckid = &ckid;
    compress.lpdwFlags = &flags;
    /* 10000 is the top of the Video for Windows quality scale. */
    compress.dwQuality = 10000;
    if ((r = DriverProc(encoder, NULL, ICM_COMPRESS, (LPARAM)&compress, sizeof compress)) != ICERR_OK)
        return Fail("ICM_COMPRESS", r);
    DriverProc(encoder, NULL, ICM_COMPRESS_END, 0, 0);

    /* Our programs draw every picture: the corner check off. */
    DriverProc(decoder, NULL, ICM_TAVRIN_CORNER_CHECK, ICM_TAVRIN_CORNER_CHECK_OFF, 0);
    /* Begins only after compression, so that coded describes the finished frame. */
    if ((r = DriverProc(decoder, NULL, ICM_DECOMPRESS_BEGIN, (LPARAM)&coded, (LPARAM)&rgb)) != ICERR_OK)
        return Fail("ICM_DECOMPRESS_BEGIN", r);
    memset(&decompress, 0, sizeof decompress);
    decompress.lpbiInput = &coded;
    decompress.lpInput = frame;
    decompress.lpbiOutput = &rgb;
    decompress.lpOutput = back;
    if ((r = DriverProc(decoder, NULL, ICM_DECOMPRESS, (LPARAM)&decompress, sizeof decompress)) != ICERR_OK)
        return Fail("ICM_DECOMPRESS", r);
    DriverProc(decoder, NULL, ICM_DECOMPRESS_END, 0, 0);

    for (i = 0; i < kWidth * kHeight * 3; ++i) {
        const double d = (double)picture[i] - (double)back[i];
        error += d * d;
    }
    error /= kWidth * kHeight * 3;
    /* The peak is 255, so a mean squared error of 6.5025 gives 10 * log10(10000) = 40 dB.
       Identical pictures would divide by zero, hence the fixed 99. */
    psnr = error > 0 ? 10 * log10(255.0 * 255.0 / error) : 99.0;
    printf("TRQ4 %dx%d: %lu bytes, key frame %s, PSNR %.1f dB\n", kWidth, kHeight,
           (unsigned long)coded.biSizeImage, (flags & AVIIF_KEYFRAME) ? "yes" : "no", psnr);

    /* Shutdown mirrors startup: instances close before the driver is disabled and freed. */
    DriverProc(encoder, NULL, DRV_CLOSE, 0, 0);
    DriverProc(decoder, NULL, DRV_CLOSE, 0, 0);
    DriverProc(0, NULL, DRV_DISABLE, 0, 0);
    DriverProc(0, NULL, DRV_FREE, 0, 0);
    free(frame);
    /* Success also requires more than 20 dB, meaning a mean squared error below 650.25. */
    return psnr > 20 ? 0 : 1;
}
