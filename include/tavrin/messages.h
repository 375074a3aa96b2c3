/* SPDX-License-Identifier: MIT */
/* Private messages of the Tavrin Video driver, sent through DriverProc (or
 * ICSendMessage) to an open instance like any other codec message. Plain C, so that
 * programs and plugins in C or C++ can include it without anything else of ours. */
#ifndef TAVRIN_MESSAGES_H
#define TAVRIN_MESSAGES_H

/* ICM_TAVRIN_CORNER_CHECK (ICM_USER + 0x800 = 0x4800)
 *
 * Turns the output stage's corner check on or off for this instance. With the check on
 * (the default of every new instance, as the TRQ4 and YUY2 formats define decoding), a
 * decoded picture whose four corners are strongly coloured is not drawn: the frame
 * message still answers ICERR_OK and the destination keeps what it held. With the check
 * off every picture is drawn.
 *
 *   lParam1: ICM_TAVRIN_CORNER_CHECK_OFF (0) or ICM_TAVRIN_CORNER_CHECK_ON (1)
 *   lParam2: unused, 0
 *   result:  ICERR_OK; ICERR_BADPARAM for any other lParam1; ICERR_UNSUPPORTED from the
 *            I420 and YVU9 codecs, which have no corner check.
 *
 * The setting lasts until the instance is closed; sequences begun later keep it. */
#define ICM_TAVRIN_CORNER_CHECK 0x4800
#define ICM_TAVRIN_CORNER_CHECK_OFF 0
#define ICM_TAVRIN_CORNER_CHECK_ON 1

/* ICM_TAVRIN_YCBCR (ICM_USER + 0x801 = 0x4801)
 *
 * Turns this instance's YCbCr formats on or off. Off (the default of every new
 * instance) every codec negotiates and writes exactly the formats the codec defines:
 * RGB in, the codec's format out, and back to RGB. On, the instance also accepts:
 *
 *   - as decompression destinations (ICM_DECOMPRESS_QUERY, _BEGIN, ICM_DECOMPRESS,
 *     ICM_DECOMPRESSEX and its query and begin; ICM_DECOMPRESS_GET_FORMAT still offers
 *     the RGB format, a caller asks for a YCbCr one by querying it), of the source's
 *     width and |height| only (no resampling, no weaving), always top-down whatever the
 *     sign of biHeight, with biSize 40 and the biBitCount given below; a biSizeImage of
 *     0 (a begin fills in the size) or at least the size below; an ICM_DECOMPRESSEX
 *     rectangle of the whole picture at (0, 0) (-1 for a size stands for the header's):
 *       TAVRIN_FOURCC_T4PL  (10 bits) TRQ4's own planes, from TRQ4 frames only, without
 *                           loss: Y of w x h, then Cb and Cr of (w/4) x (h/2), one
 *                           sample per 4x2 block, rows packed (a TRQ4 frame's width is
 *                           a multiple of 4 and its height even); exactly the samples
 *                           the decoder reconstructs, with the instance's variant (the
 *                           portable one or the "MMX" one, as for RGB), before any step
 *                           of the RGB output stage;
 *       'I420', 'YV12'      (12 bits) planar 4:2:0, Y of w x h, then U then V ('YV12':
 *                           V then U) of ((w+1)/2) x ((h+1)/2), rows packed;
 *       'YUY2'              (16 bits) packed 4:2:2, Y0 U Y1 V, rows of 2*((w+1)/2)
 *                           pixels (of an odd width the last luma is used twice);
 *       'YVU9'              (9 bits) from YVU9 frames only: the stored frame, copied
 *                           ((w*h*9)/8 bytes).
 *     From TRQ4 frames: T4PL, I420, YV12, YUY2; from I420, YUY2 and YVU9 frames: I420,
 *     YV12, YUY2 (and YVU9 from YVU9). Luma is copied. A raw codec's own layout is a
 *     straight copy of the stored frame (I420 of odd size and YUY2 of odd width: the
 *     samples copied, the extra chroma row or column as below). Chroma:
 *       TRQ4 to 4:2:0: each 4x2 block's sample widened to two across with the output
 *         stage's filter (from the samples s[i-1], s[i], s[i+1] of a row, the edges
 *         repeated: (s[i-1] + 3 s[i]) >> 2 and (3 s[i] + s[i+1]) >> 2); to YUY2 the same
 *         row used for both lines of the block;
 *       from a raw frame, each pixel's stored sample as the RGB decode takes it (a row
 *         or column past the stored ones takes the last stored one; 128 where there is
 *         none), then: 4:2:2 to 4:2:0 the rounded mean of the two rows, (a + b + 1) >> 1
 *         (a last odd row alone); 4:2:0 to 4:2:2 each row used for both its lines; YVU9
 *         to 4:2:0 or 4:2:2 the sample of the block (4x4, or 8x2 in a short last band)
 *         holding the destination sample's pixels, repeated (no filter).
 *     Any other destination of a YCbCr tag answers ICERR_BADFORMAT (ICERR_BADPARAM for
 *     a rectangle that does not start at (0, 0); a source rectangle is checked as for
 *     RGB). The corner check decides as for RGB: a refused picture leaves the
 *     destination as it was and the frame answers ICERR_OK.
 *   - as compression sources (ICM_COMPRESS_QUERY, _GET_FORMAT, _GET_SIZE, _BEGIN,
 *     ICM_COMPRESS), of any width w and height h = |biHeight|, always top-down
 *     whatever the sign of biHeight, biSize 40, biSizeImage 0 or at least the layout's
 *     size (else ICERR_BADFORMAT):
 *       'I420', 'YV12'      biBitCount 12: Y of w x h, then U then V ('YV12': V then
 *                           U) of ((w+1)/2) x ((h+1)/2), rows packed;
 *       'YUY2'              biBitCount 16: Y0 U Y1 V, rows of 2*((w+1)/2) pixels;
 *       'YVU9'              biBitCount 9, the YVU9 frame of w x h: Y, then V, then U,
 *                           (w*h)*9/8 bytes; one sample per 4x4 block, w/4 to a row,
 *                           and where 2 or 3 rows are left below the last band of 4,
 *                           one per 8x2 block for them (w/8 samples), as the YVU9
 *                           codec writes and reads its frames;
 *       TAVRIN_FOURCC_T4PL  biBitCount 10: Y of cw x ch, then Cb and Cr of (cw/4) x
 *                           (ch/2), one sample per 4x2 block, rows packed, where cw is
 *                           w rounded up to a multiple of 4 and ch h rounded up to an
 *                           even number.
 *     Each codec codes the top-left part of the source that its frames hold: TRQ4 and
 *     YVU9 (w & ~3) x (h & ~1), as from RGB; I420 (w & ~1) x (h & ~1); YUY2
 *     (w & ~1) x h. The output header must have that size (positive height); a frame
 *     of no columns is refused. So at those sizes a source decompressed back to its
 *     own layout is the same bytes.
 *     The raw codecs copy the luma. Their chroma is a copy where the source has the
 *     codec's chroma grid (I420 and YV12 into I420, YUY2 into YUY2, YVU9 into YVU9);
 *     otherwise each of the codec's chroma blocks (2x2 I420, 2x1 YUY2, 4x4 and 8x2
 *     YVU9) takes the mean of the chroma of its pixels, each pixel taking the source
 *     sample that covers it, rounded half up: 4:2:2 into 4:2:0 is the rounded mean of
 *     the two rows, 4:2:0 into 4:2:2 repeats each chroma row, 4:2:0 or 4:2:2 into YVU9
 *     the rounded mean of the 4 or 8 samples over a 4x4 block, and a block that lies
 *     inside one source sample takes that sample.
 *     TRQ4 takes the luma as it stands and each 4x2 block's chroma as the rounded
 *     (half up) mean of the source's chroma over that block, in the same way (I420:
 *     the two samples of its row; YUY2: two samples of each of its two rows; YVU9 and
 *     T4PL: the one sample that covers it), both limited to 16..235 and 16..240 as the
 *     road from RGB gives them. Its frames record biBitCount 24 (they decompress to
 *     24-bit RGB, like those from a 24-bit bitmap).
 *     The frames written are ordinary frames of the codec, which every decoder reads.
 *
 *   lParam1: ICM_TAVRIN_YCBCR_OFF (0) or ICM_TAVRIN_YCBCR_ON (1)
 *   lParam2: unused, 0
 *   result:  ICERR_OK; ICERR_BADPARAM for any other lParam1.
 *
 * The setting lasts until the instance is closed. Decompression reads it at each begin
 * (a sequence already open keeps the formats it was begun with); compression reads it
 * at each message, as the formats of every compressed frame are checked again. The
 * corner check (ICM_TAVRIN_CORNER_CHECK) applies to YCbCr destinations as to RGB ones. */
#define ICM_TAVRIN_YCBCR 0x4801
#define ICM_TAVRIN_YCBCR_OFF 0
#define ICM_TAVRIN_YCBCR_ON 1

/* ICM_TAVRIN_RECODE (ICM_USER + 0x802 = 0x4802)
 *
 * TRQ4 compressors only: keeps the last frame an instance compressed and recodes a
 * picture that differs from its source in the first and the last line pair only (what a
 * change of the corner blocks touches), at the cost of what changed. Off (the default of
 * every new instance) nothing is kept and every answer is as without the message.
 *
 *   lParam1 ICM_TAVRIN_RECODE_OFF (0): keep nothing (what is kept is released);
 *   lParam1 ICM_TAVRIN_RECODE_ON (1): from now on each ICM_COMPRESS of an open sequence
 *     (after ICM_COMPRESS_BEGIN) that answers ICERR_OK keeps its frame: its bytes, its
 *     converted line pairs and the planes every decoder reconstructs from it. A failed frame keeps nothing; the end of
 *     the sequence (ICM_COMPRESS_END, a new begin, the close) or OFF releases it.
 *     The memory kept is about 5.5 bytes per pixel of the coded frame.
 *     lParam2: unused, 0. Result: ICERR_OK; ICERR_BADPARAM for another lParam1.
 *   lParam1 ICM_TAVRIN_RECODE_KEPT (2), lParam2 a TAVRIN_RECODE: tells about the kept
 *     frame (compress is not read): flags, and with rgb given the whole picture
 *     (topLines and bottomFrom both H).
 *   lParam1 ICM_TAVRIN_RECODE_RETRY (3), lParam2 a TAVRIN_RECODE whose compress is the
 *     ICCOMPRESS of a picture of the kept frame's input format (the same width, height,
 *     biBitCount and biCompression) and of its quality range (the same luma code size),
 *     whose caller states that it differs from the kept frame's source in its first and
 *     last line pairs only (coded lines 0, 1 and H-2, H-1): codes it as ICM_COMPRESS
 *     would, with the same checks, the same output header and, when the statement holds,
 *     the same bytes. The picture's lines between are never read: they are the kept
 *     frame's source's, as it was converted then (a picture that differs there too gets
 *     the frame of the kept source with its own first and last pairs). The first pair
 *     is coded anew, and the pairs below it while their reconstruction differs from the
 *     kept frame's (a few; past them the whole frame is coded from the kept pairs); then
 *     the last pair; the rest is copied. The kept frame stays as it was.
 *   result of KEPT and RETRY: ICERR_OK; ICERR_BADPARAM for a null record, a size below
 *     sizeof(TAVRIN_RECODE) or a null compress, input or output; ICERR_BADFORMAT for
 *     formats ICM_COMPRESS refuses, or another input format or code size than the kept
 *     frame's; ICERR_ERROR when nothing is kept. The other codecs answer
 *     ICERR_UNSUPPORTED to every lParam1.
 *
 * What a decoder makes of the frame (the TRQ4 decoders reconstruct the same planes
 * whatever their variant) is told without a decode:
 *   flags      TAVRIN_RECODE_DRAWN when a decoder with its corner check on draws it;
 *   topLines, bottomFrom: coded lines 0 .. topLines - 1 and bottomFrom .. H - 1 hold
 *              every line whose reconstruction may differ from the kept frame's;
 *   rgb        in: null, or a bottom-up 24-bit bitmap of the frame's width and height
 *              (rows of ((3 W + 3) & ~3) bytes): the rows of those lines receive the
 *              picture as a decompression of the frame to 24 bits with the corner check
 *              off gives it (the instance's variant, as for ICM_DECOMPRESS); its other
 *              rows are not written. */
#define ICM_TAVRIN_RECODE 0x4802
#define ICM_TAVRIN_RECODE_OFF 0
#define ICM_TAVRIN_RECODE_ON 1
#define ICM_TAVRIN_RECODE_KEPT 2
#define ICM_TAVRIN_RECODE_RETRY 3
#define TAVRIN_RECODE_DRAWN 1u

typedef struct TAVRIN_RECODE {
    unsigned int size;       /* in: sizeof(TAVRIN_RECODE) */
    unsigned int flags;      /* out */
    const void* compress;    /* in (RETRY): the ICCOMPRESS of the picture */
    void* rgb;               /* in: null, or the bitmap that receives the lines */
    unsigned int topLines;   /* out */
    unsigned int bottomFrom; /* out */
} TAVRIN_RECODE;

/* biCompression of TRQ4's own planes: 'T','4','P','L', first character lowest. */
#define TAVRIN_FOURCC_T4PL 0x4C503454u

#endif
