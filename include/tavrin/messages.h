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
 *   - as decompression destinations (ICM_DECOMPRESS_QUERY, _GET_FORMAT, _BEGIN,
 *     ICM_DECOMPRESS, ICM_DECOMPRESSEX and its query and begin), of the source's width
 *     and height, always top-down whatever the sign of biHeight:
 *       TAVRIN_FOURCC_T4PL  TRQ4's own planes, from TRQ4 frames only, without loss:
 *                           Y of cw x ch, then Cb and Cr of (cw/4) x (ch/2), one
 *                           sample per 4x2 block, rows packed, where cw x ch is the
 *                           coded size (width rounded up to a multiple of 4, height
 *                           to an even number); exactly the samples the decoder
 *                           reconstructs, before any step of the RGB output stage;
 *       'I420', 'YV12'      planar 4:2:0, Y of w x h, then U then V ('YV12': V then U)
 *                           of ((w+1)/2) x ((h+1)/2), rows packed;
 *       'YUY2'              packed 4:2:2, Y0 U Y1 V, rows of 2*((w+1)/2) pixels;
 *       'YVU9'              from YVU9 frames: the stored frame, copied;
 *     a raw codec's own layout is a straight copy of the stored frame; other pairs
 *     resample the chroma (TRQ4's 4x2 chroma is widened to 2 samples per block with
 *     the output stage's chroma filter, and repeated for each line of the block);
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

/* biCompression of TRQ4's own planes: 'T','4','P','L', first character lowest. */
#define TAVRIN_FOURCC_T4PL 0x4C503454u

#endif
