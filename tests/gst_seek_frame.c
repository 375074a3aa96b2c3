/* SPDX-License-Identifier: MIT */
/* Seeks a GStreamer pipeline playing an AVI through tavrindec to frame N (counted from 0)
 * and writes the picture it then shows as packed RGB rows (of the element's RGB), as a
 * player would display it after the seek.
 *   gst_seek_frame FILE.avi N OUT.rgb */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <stdio.h>
#include <stdlib.h>

static int Fail(const char* what) {
    fprintf(stderr, "gst_seek_frame: %s\n", what);
    return 1;
}

/* Waits up to 30 seconds for the pending state change, then up to 30 more for the picture. Only an
   outright failure ends it early; a state change still in progress goes on to the pull. The caller
   must unref the sample, and NULL means none arrived. */
static GstSample* Preroll(GstElement* pipeline, GstElement* sink) {
    GstStateChangeReturn r = gst_element_get_state(pipeline, NULL, NULL, 30 * GST_SECOND);
    if (r == GST_STATE_CHANGE_FAILURE) return NULL;
    return gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 30 * GST_SECOND);
}

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: gst_seek_frame FILE.avi N OUT.rgb");
    gst_init(&argc, &argv);
    const long n = strtol(argv[2], NULL, 10);
    gchar* desc = g_strdup_printf(
        "filesrc location=\"%s\" ! avidemux ! tavrindec ! "
        "video/x-raw,format={BGR,BGRx,RGB15,RGB8P} ! videoconvert ! video/x-raw,format=RGB ! "
        "appsink name=sink sync=false",
        argv[1]);
    GError* error = NULL;
    GstElement* pipeline = gst_parse_launch(desc, &error);
    g_free(desc);
    if (!pipeline) return Fail(error ? error->message : "no pipeline");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    GstSample* first = Preroll(pipeline, sink);
    if (!first) return Fail("the pipeline did not preroll");
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(first)) || info.fps_n <= 0) {
        return Fail("no frame rate in the decoded caps");
    }
    gst_sample_unref(first);

    /* The middle of frame N: an accurate seek must land on N, not on a neighbour. */
    const GstClockTime at = gst_util_uint64_scale(GST_SECOND, (guint64)(2 * n + 1) * info.fps_d,
                                                  (guint64)(2 * info.fps_n));
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                 GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, (gint64)at)) {
        return Fail("the seek was refused");
    }
    GstSample* sample = Preroll(pipeline, sink);
    if (!sample) return Fail("no picture after the seek");
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return Fail("unreadable picture");
    FILE* out = fopen(argv[3], "wb");
    if (!out) return Fail("cannot write the output");
    for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(&info); ++y) {
        const guint8* row = (const guint8*)GST_VIDEO_FRAME_PLANE_DATA(&frame, 0) +
                            (gsize)y * (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        fwrite(row, 1, (size_t)GST_VIDEO_INFO_WIDTH(&info) * 3, out);
    }
    fclose(out);
    printf("seek to frame %ld: picture at %" GST_TIME_FORMAT "\n", n,
           GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
    gst_video_frame_unmap(&frame);
    gst_sample_unref(sample);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return 0;
}
