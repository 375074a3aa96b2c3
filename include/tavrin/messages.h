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

#endif
