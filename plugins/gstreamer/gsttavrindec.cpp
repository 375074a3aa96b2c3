// SPDX-License-Identifier: MIT
// tavrindec: a GStreamer video decoder for TRQ4 streams, decoding every frame through
// the Tavrin driver's DriverProc (plugins/common/trq4_session). Every TRQ4 frame is a key
// frame, so the element needs no sync point and a seek lands on the very frame asked
// for. Pictures are drawn whatever their corners hold unless `corner-check` is set. The
// element gives the codec's own YCbCr planes (Y41B without loss, or the codec's I420)
// when downstream takes them, else the codec's RGB.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <string>

#include "plugins/common/stream_header.h"
#include "plugins/common/trq4_session.h"

// GST_PLUGIN_DEFINE names the package it belongs to.
#define PACKAGE "tavrin"
#ifndef PACKAGE_VERSION
// Used when the build defines no version; GST_PLUGIN_DEFINE below needs the macro to exist.
#define PACKAGE_VERSION "0.0.0"
#endif

namespace {

using tv::plugin::OutputFormat;
using tv::plugin::PixelLayout;

// 'trq4' read as a little-endian number: the FourCC avidemux reports for the stream.
constexpr int kTrq4FourCC = 0x34717274;

// A way to give downstream pictures: what the codec decodes to and how its pixels
// reach the picture.
struct OutputChoice {
    OutputFormat output;
    PixelLayout layout;
    GstVideoFormat format;
};

constexpr int kMaxChoices = 7;

struct GstTavrinDec {
    GstVideoDecoder parent;
    gboolean cornerCheck;
    tv::plugin::Trq4Session* session;
    // The stream's format (from SetFormat) and the ways to give its pictures, best first.
    GstVideoCodecState* input;
    int width, height, depth, fpsN, fpsD, parN, parD;
    bool sessionCornerCheck;
    OutputChoice choices[kMaxChoices];
    int choiceCount;
    int choice;  // the one the session decodes to, -1 before SetFormat
    // SetFormat sets layout and format as a pair from one OutputChoice; HandleFrame relies on the
    // two agreeing.
    PixelLayout layout;
    GstVideoFormat format;
    // Frames that reached the decode step since Start, damaged ones included. A frame whose output
    // buffer could not be allocated is not counted.
    guint64 frames;
    guint64 damaged;
    // From the AVI headers: the frames announced and the frame rate, to tell at the end
    // of the stream whether the file was cut short (avidemux ends such a file quietly).
    guint64 announced;
    // Both are 0 from Start until SetFormat reads a usable rate from an AVI file; while rate is 0,
    // HandleFrame leaves lastFrame alone.
    guint32 rate, scale;
    gint64 lastFrame;  // index of the last frame received, from its time; -1 before
};

struct GstTavrinDecClass {
    GstVideoDecoderClass parent;
};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_CORNER_CHECK };

GST_DEBUG_CATEGORY_STATIC(tavrindec_debug);
#define GST_CAT_DEFAULT tavrindec_debug

GType gst_tavrin_dec_get_type();
// Defines the get_type function and gst_tavrin_dec_parent_class, which Finalize needs, and ties in
// the class_init and init functions below by their names.
G_DEFINE_TYPE(GstTavrinDec, gst_tavrin_dec, GST_TYPE_VIDEO_DECODER)

GstTavrinDec* Self(gpointer p) { return reinterpret_cast<GstTavrinDec*>(p); }

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS(
        "video/x-avi-unknown, fourcc = (int) 879850100; "
        "video/x-unknown, codec-id = (string) V_MS/VFW/FOURCC, fourcc = (string) trq4; "
        "video/x-tavrin-trq4, width = (int) [ 4, 16384 ], height = (int) [ 2, 16384 ]"));

// The codec's planes first: the order in which they are offered.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ Y41B, I420, BGR, BGRx, RGB15, RGB8P }")));

// SetFormat lets only stream depths 8, 16, 24 and 32 through, so for the stream's own depth the
// default case means 24.
GstVideoFormat CodecFormat(int depth) {
    switch (depth) {
        case 32:
            return GST_VIDEO_FORMAT_BGRx;
        case 16:
            return GST_VIDEO_FORMAT_RGB15;
        case 8:
            return GST_VIDEO_FORMAT_RGB8P;
        default:
            return GST_VIDEO_FORMAT_BGR;
    }
}

// The codec's planes first: TRQ4's own as Y41B (without loss), the codec's I420. Then
// RGB: the stream's own depth (what the file was made at), its 8-bit pictures also
// through the palette as 24-bit, then the codec's other depths. The first that
// downstream accepts is taken.
int OutputChoices(int streamDepth, OutputChoice* out) {
    int n = 0;
    out[n++] = {tv::plugin::kPlanes411, PixelLayout::Codec, GST_VIDEO_FORMAT_Y41B};
    out[n++] = {tv::plugin::kPlanes420, PixelLayout::Codec, GST_VIDEO_FORMAT_I420};
    out[n++] = {tv::plugin::RgbOutput(streamDepth), PixelLayout::Codec, CodecFormat(streamDepth)};
    if (streamDepth == 8)
        out[n++] = {tv::plugin::RgbOutput(8), PixelLayout::Bgr24, GST_VIDEO_FORMAT_BGR};
    for (int depth : tv::plugin::kOutputDepths) {
        if (depth != streamDepth && depth != 8)
            out[n++] = {tv::plugin::RgbOutput(depth), PixelLayout::Codec, CodecFormat(depth)};
    }
    return n;
}

bool IsPlanar(GstVideoFormat format) {
    return format == GST_VIDEO_FORMAT_Y41B || format == GST_VIDEO_FORMAT_I420;
}

// Asks the peer what it accepts out of one fixed format and size. The answer is the overlap with
// want, so empty caps mean no. With no peer linked, GStreamer hands the filter back and the format
// counts as accepted.
bool DownstreamTakes(GstVideoDecoder* dec, GstVideoFormat format, int width, int height) {
    GstCaps* want = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                        gst_video_format_to_string(format), "width", G_TYPE_INT,
                                        width, "height", G_TYPE_INT, height, nullptr);
    GstCaps* peer = gst_pad_peer_query_caps(GST_VIDEO_DECODER_SRC_PAD(dec), want);
    const bool ok = peer && !gst_caps_is_empty(peer);
    if (peer) gst_caps_unref(peer);
    gst_caps_unref(want);
    return ok;
}

// The first of the stream's ways that downstream takes (the first of all when it takes
// none: the base class then reports what it refuses).
int PickChoice(GstTavrinDec* self) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    for (int i = 0; i < self->choiceCount; ++i) {
        if (DownstreamTakes(dec, self->choices[i].format, self->width, self->height)) return i;
    }
    return 0;
}

// Begins the session on the stream's way `index` and sets the output state for it.
bool UseChoice(GstTavrinDec* self, int index) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    const OutputChoice& pick = self->choices[index];
    const std::string error =
        self->session->Begin(self->width, self->height, pick.output, self->sessionCornerCheck);
    if (!error.empty()) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("This TRQ4 stream cannot be decoded."),
                          ("%dx%d, %d-bit: %s", self->width, self->height, self->depth,
                           error.c_str()));
        self->choice = -1;
        return false;
    }
    self->choice = index;
    self->layout = pick.layout;
    self->format = pick.format;
    GST_INFO_OBJECT(self, "TRQ4 %dx%d made at %d bits: decoding to %s", self->width,
                    self->height, self->depth, gst_video_format_to_string(pick.format));
    GstVideoCodecState* out = gst_video_decoder_set_output_state(
        dec, pick.format, guint(self->width), guint(self->height), self->input);
    if (self->fpsN > 0) {
        GST_VIDEO_INFO_FPS_N(&out->info) = self->fpsN;
        GST_VIDEO_INFO_FPS_D(&out->info) = self->fpsD;
    }
    if (self->parN > 0) {
        GST_VIDEO_INFO_PAR_N(&out->info) = self->parN;
        GST_VIDEO_INFO_PAR_D(&out->info) = self->parD;
    }
    if (IsPlanar(pick.format)) {
        // BT.601 studio range, each chroma sample at the centre of the pixels it stands
        // for (a 4x2 block's mean; the I420 filter's samples halfway between its pixels).
        gst_video_colorimetry_from_string(&GST_VIDEO_INFO_COLORIMETRY(&out->info),
                                          GST_VIDEO_COLORIMETRY_BT601);
        GST_VIDEO_INFO_CHROMA_SITE(&out->info) = GST_VIDEO_CHROMA_SITE_JPEG;
    }
    gst_video_codec_state_unref(out);
    return true;
}

// Width, height, depth, frame rate and pixel shape of a stream avidemux or matroskademux
// reports only by its FourCC: from the file's stream headers, found through the URI
// upstream answers.
bool StreamFormatFromFile(GstTavrinDec* self, tv::plugin::VideoStreamFormat& format) {
    GstVideoDecoder* dec = GST_VIDEO_DECODER(self);
    GstQuery* query = gst_query_new_uri();
    gchar* uri = nullptr;
    if (gst_pad_peer_query(GST_VIDEO_DECODER_SINK_PAD(dec), query))
        gst_query_parse_uri(query, &uri);
    gst_query_unref(query);
    gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    if (!path) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The TRQ4 stream's frame size is unknown."),
                          ("the demuxer gives no width, height or depth and the stream does not "
                           "come from a local file (%s) whose headers hold them; give "
                           "video/x-tavrin-trq4 caps instead",
                           uri ? uri : "no URI"));
        g_free(uri);
        return false;
    }
    // avidemux and matroskademux number their video pads in the order of the file's
    // video streams.
    int index = 0;
    if (GstPad* peer = gst_pad_get_peer(GST_VIDEO_DECODER_SINK_PAD(dec))) {
        gchar* name = gst_pad_get_name(peer);
        if (name && g_str_has_prefix(name, "video_"))
            index = int(g_ascii_strtoll(name + 6, nullptr, 10));
        g_free(name);
        gst_object_unref(peer);
    }
    const std::string error = tv::plugin::ReadVideoStreamFormat(path, index, format);
    if (error.empty() && format.compression != std::uint32_t(kTrq4FourCC)) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The TRQ4 stream's frame size is unknown."),
                          ("video stream %d of %s is not a TRQ4 stream", index, path));
    } else if (!error.empty()) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("The TRQ4 stream's frame size is unknown."),
                          ("%s: %s", path, error.c_str()));
    }
    const bool ok = error.empty() && format.compression == std::uint32_t(kTrq4FourCC);
    g_free(path);
    g_free(uri);
    return ok;
}

gboolean SetFormat(GstVideoDecoder* dec, GstVideoCodecState* state) {
    GstTavrinDec* self = Self(dec);
    const GstStructure* s = gst_caps_get_structure(state->caps, 0);
    int width = 0, height = 0, depth = 24, fpsN = 0, fpsD = 1, parN = 0, parD = 0;
    if (gst_structure_has_name(s, "video/x-tavrin-trq4")) {
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        gst_structure_get_int(s, "depth", &depth);
        gst_structure_get_fraction(s, "framerate", &fpsN, &fpsD);
    } else {
        tv::plugin::VideoStreamFormat f;
        if (!StreamFormatFromFile(self, f)) return FALSE;
        width = f.width;
        height = f.height;
        depth = f.bitCount;
        if (f.parN > 0 && f.parD > 0 && f.parN <= G_MAXINT && f.parD <= G_MAXINT) {
            parN = int(f.parN);
            parD = int(f.parD);
        }
        if (f.rate > 0 && f.scale > 0 && f.rate <= G_MAXINT && f.scale <= G_MAXINT) {
            fpsN = int(f.rate);
            fpsD = int(f.scale);
            self->announced = f.length;
            self->rate = f.rate;
            self->scale = f.scale;
        }
    }

    self->width = width;
    self->height = height;
    self->depth = depth;
    // What the input caps do not say reaches the output state from the file's headers.
    self->fpsN = fpsN > 0 && !gst_structure_has_field(s, "framerate") ? fpsN : 0;
    self->fpsD = fpsD;
    self->parN = parN > 0 && !gst_structure_has_field(s, "pixel-aspect-ratio") ? parN : 0;
    self->parD = parD;
    if (self->input) gst_video_codec_state_unref(self->input);
    self->input = gst_video_codec_state_ref(state);
    GST_OBJECT_LOCK(self);
    self->sessionCornerCheck = self->cornerCheck;
    GST_OBJECT_UNLOCK(self);
    self->choice = -1;
    const bool knownDepth = depth == 8 || depth == 16 || depth == 24 || depth == 32;
    self->choiceCount = knownDepth ? OutputChoices(depth, self->choices) : 0;
    if (self->choiceCount == 0) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("This TRQ4 stream cannot be decoded."),
                          ("%dx%d, %d-bit: a TRQ4 stream of depth %d is not a format the codec "
                           "decodes",
                           width, height, depth, depth));
        return FALSE;
    }
    // Downstream's buffer pool is agreed with the first frame whose length is right (the
    // base class negotiates when the first picture is asked for): a pool that allocates
    // its buffers when it starts holds none of the size a header claims before then.
    return UseChoice(self, PickChoice(self));
}

// Downstream may be linked only after the format was set, or change later: at each
// negotiation the best way it takes now is chosen again. Setting the caps may itself
// link downstream (decodebin exposes its pad once the caps are known, and the
// application links it there and then): then the choice is made again before a
// picture is allocated.
gboolean Negotiate(GstVideoDecoder* dec) {
    GstTavrinDec* self = Self(dec);
    GstPad* src = GST_VIDEO_DECODER_SRC_PAD(dec);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (self->choice >= 0) {
            const int pick = PickChoice(self);
            if (pick != self->choice && !UseChoice(self, pick)) return FALSE;
        }
        if (!GST_VIDEO_DECODER_CLASS(gst_tavrin_dec_parent_class)->negotiate(dec)) return FALSE;
        if (!gst_pad_check_reconfigure(src)) return TRUE;
    }
    gst_pad_mark_reconfigure(src);
    return TRUE;
}

GstFlowReturn HandleFrame(GstVideoDecoder* dec, GstVideoCodecFrame* frame) {
    GstTavrinDec* self = Self(dec);
    // Every TRQ4 frame stands on its own.
    GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT(frame);
    if (self->rate > 0 && GST_CLOCK_TIME_IS_VALID(frame->pts)) {
        const gint64 index = gint64(
            gst_util_uint64_scale_round(frame->pts, self->rate, guint64(self->scale) * GST_SECOND));
        if (index > self->lastFrame) self->lastFrame = index;
    }
    // A frame's length is checked before a picture of the stream's size is asked for.
    GstMapInfo in;
    std::string error = "the frame could not be read";
    const bool mappedIn = gst_buffer_map(frame->input_buffer, &in, GST_MAP_READ);
    if (mappedIn) error = self->session->CheckFrame(in.data, in.size);
    GstFlowReturn ret = GST_FLOW_OK;
    if (error.empty()) {
        ret = gst_video_decoder_allocate_output_frame(dec, frame);
        if (ret != GST_FLOW_OK) {
            gst_buffer_unmap(frame->input_buffer, &in);
            gst_video_decoder_drop_frame(dec, frame);
            return ret;
        }
        GstVideoCodecState* state = gst_video_decoder_get_output_state(dec);
        GstVideoFrame picture;
        error = "the picture could not be written";
        if (gst_video_frame_map(&picture, &state->info, frame->output_buffer, GST_MAP_WRITE)) {
            auto* rows = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, 0));
            const auto stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&picture, 0));
            tv::plugin::Planes planes;
            const bool planar = IsPlanar(self->format);
            for (int i = 0; planar && i < 3; ++i) {
                planes.data[i] =
                    static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, i));
                planes.stride[i] = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&picture, i));
            }
            if (self->frames == 0) {
                const bool inPlace = planar ? self->session->PlanesInPlace(planes)
                                            : self->layout == PixelLayout::Codec &&
                                                  stride == self->session->DirectStride();
                GST_INFO_OBJECT(self, "%s pictures of stride %zu: %s",
                                gst_video_format_to_string(self->format), stride,
                                inPlace ? "decoded in place" : "decoded, then copied");
            }
            error = planar ? self->session->DecodePlanes(in.data, in.size, planes)
                           : self->session->Decode(in.data, in.size, rows, stride, self->layout);
            if (error.empty() && self->format == GST_VIDEO_FORMAT_RGB8P) {
                // The palette plane: 256 entries of 0xAARRGGBB.
                auto* pal = static_cast<guint32*>(GST_VIDEO_FRAME_PLANE_DATA(&picture, 1));
                const int used = self->session->paletteSize();
                for (int i = 0; i < 256; ++i)
                    pal[i] = 0xFF000000u | (i < used ? self->session->palette()[i] : 0u);
            }
            gst_video_frame_unmap(&picture);
        }
        gst_video_codec_state_unref(state);
    }
    if (mappedIn) gst_buffer_unmap(frame->input_buffer, &in);
    ++self->frames;
    if (self->session->failed()) {
        gst_video_decoder_drop_frame(dec, frame);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("This TRQ4 stream cannot be decoded."),
                          ("%s", error.c_str()));
        return GST_FLOW_ERROR;
    }
    if (!error.empty()) {
        ++self->damaged;
        const guint number = frame->system_frame_number;
        gst_video_decoder_drop_frame(dec, frame);
        // Counted against the decoder's max-errors (none by default: playback goes on),
        // and told to the application as a warning on the bus.
        GST_VIDEO_DECODER_ERROR(self, 1, STREAM, DECODE, ("A damaged TRQ4 frame was skipped."),
                                ("frame %u: %s", number, error.c_str()), ret);
        if (ret == GST_FLOW_OK) {
            GST_ELEMENT_WARNING(self, STREAM, DECODE, ("A damaged TRQ4 frame was skipped."),
                                ("frame %u: %s", number, error.c_str()));
        }
        return ret;
    }
    return gst_video_decoder_finish_frame(dec, frame);
}

// At the end of a stream played to its end: fewer frames than the header announces mean
// the file was cut short. Playback ends as for any file whose demuxer stops early, at the
// end of the stream, with one warning that says so.
GstFlowReturn Finish(GstVideoDecoder* dec) {
    GstTavrinDec* self = Self(dec);
    const GstSegment& segment = dec->input_segment;
    const bool toTheEnd = segment.format == GST_FORMAT_TIME && segment.rate > 0 &&
                          !GST_CLOCK_TIME_IS_VALID(segment.stop);
    if (toTheEnd && guint64(self->lastFrame + 1) < self->announced) {
        GST_ELEMENT_WARNING(self, STREAM, DECODE, ("The TRQ4 file is truncated."),
                            ("the stream ends at frame %" G_GINT64_FORMAT
                             " of the %" G_GUINT64_FORMAT " its header announces",
                             self->lastFrame + 1, self->announced));
    }
    return GST_FLOW_OK;
}

// Runs before the caps of a new stream arrive, so values from the previous file cannot reach the
// check in Finish. The session is opened later, in SetFormat, once the size is known.
gboolean Start(GstVideoDecoder* dec) {
    GstTavrinDec* self = Self(dec);
    self->frames = self->damaged = 0;
    self->announced = 0;
    self->rate = self->scale = 0;
    self->lastFrame = -1;
    // Packetized means each input buffer is one whole frame, so the base class needs no parse
    // step.
    gst_video_decoder_set_packetized(dec, TRUE);
    gst_video_decoder_set_needs_sync_point(dec, FALSE);
    return TRUE;
}

// Closes the codec but keeps the session object, which a later SetFormat can open again.
gboolean Stop(GstVideoDecoder* dec) {
    GstTavrinDec* self = Self(dec);
    GST_INFO_OBJECT(self, "%" G_GUINT64_FORMAT " frames, %" G_GUINT64_FORMAT " damaged",
                    self->frames, self->damaged);
    self->session->End();
    return TRUE;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstTavrinDec* self = Self(object);
    if (id == PROP_CORNER_CHECK) {
        GST_OBJECT_LOCK(self);
        self->cornerCheck = g_value_get_boolean(value);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstTavrinDec* self = Self(object);
    if (id == PROP_CORNER_CHECK) {
        GST_OBJECT_LOCK(self);
        g_value_set_boolean(value, self->cornerCheck);
        GST_OBJECT_UNLOCK(self);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void Finalize(GObject* object) {
    GstTavrinDec* self = Self(object);
    if (self->input) gst_video_codec_state_unref(self->input);
    self->input = nullptr;
    delete self->session;
    self->session = nullptr;
    G_OBJECT_CLASS(gst_tavrin_dec_parent_class)->finalize(object);
}

void gst_tavrin_dec_class_init(GstTavrinDecClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstVideoDecoderClass* decoder = GST_VIDEO_DECODER_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    g_object_class_install_property(
        object, PROP_CORNER_CHECK,
        g_param_spec_boolean("corner-check", "Corner check",
                             "Leave undrawn, as Windows players do, a picture whose four corners "
                             "are strongly coloured (the frame before it is shown again); off "
                             "draws every picture. Read when the stream format is set.",
                             FALSE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(
        element, "Tavrin TRQ4 video decoder", "Codec/Decoder/Video",
        "Decodes TRQ4 video with the Tavrin Video codec", "Tavrin Video");
    decoder->start = Start;
    decoder->stop = Stop;
    decoder->set_format = SetFormat;
    decoder->negotiate = Negotiate;
    decoder->handle_frame = HandleFrame;
    decoder->finish = Finish;
}

void gst_tavrin_dec_init(GstTavrinDec* self) {
    self->cornerCheck = FALSE;
    self->session = new tv::plugin::Trq4Session();
    self->input = nullptr;
    self->choiceCount = 0;
    self->choice = -1;
    self->layout = PixelLayout::Codec;
    self->format = GST_VIDEO_FORMAT_UNKNOWN;
    self->frames = self->damaged = 0;
    self->announced = 0;
    self->rate = self->scale = 0;
    self->lastFrame = -1;
    gst_video_decoder_set_packetized(GST_VIDEO_DECODER(self), TRUE);
}

gboolean PluginInit(GstPlugin* plugin) {
    // The category must exist before an element logs to it, so it is set up ahead of registration.
    GST_DEBUG_CATEGORY_INIT(tavrindec_debug, "tavrindec", 0, "Tavrin TRQ4 decoder");
    // Primary: the only decoder of the format, so decodebin and playbin take it.
    return gst_element_register(plugin, "tavrindec", GST_RANK_PRIMARY, gst_tavrin_dec_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tavrin, "Tavrin Video TRQ4 decoder",
                  PluginInit, PACKAGE_VERSION, "MIT/X11", "Tavrin Video", "Tavrin Video")
