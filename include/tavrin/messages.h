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
 *     ICM_COMPRESS): 'I420', 'YV12', 'YUY2', 'YVU9' and TAVRIN_FOURCC_T4PL, top-down.
 *     A raw codec copies a source of its own layout and resamples another; TRQ4 takes
 *     the luma as it stands and each 4x2 block's chroma as the rounded mean of the
 *     source's chroma over that block. The frames written are ordinary frames of the
 *     codec, which every decoder reads.
 *
 *   lParam1: ICM_TAVRIN_YCBCR_OFF (0) or ICM_TAVRIN_YCBCR_ON (1)
 *   lParam2: unused, 0
 *   result:  ICERR_OK; ICERR_BADPARAM for any other lParam1.
 *
 * The setting lasts until the instance is closed and is read by each begin (a sequence
 * already open keeps the formats it was begun with). The corner check
 * (ICM_TAVRIN_CORNER_CHECK) applies to YCbCr destinations as to RGB ones. */
#define ICM_TAVRIN_YCBCR 0x4801
#define ICM_TAVRIN_YCBCR_OFF 0
#define ICM_TAVRIN_YCBCR_ON 1

/* biCompression of TRQ4's own planes: 'T','4','P','L', first character lowest. */
#define TAVRIN_FOURCC_T4PL 0x4C503454u

#endif
