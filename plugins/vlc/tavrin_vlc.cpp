// SPDX-License-Identifier: MIT
// A VLC 3 "video decoder" module for TRQ4 streams, decoding every frame through the
// Tavrin driver's DriverProc (plugins/common/trq4_session). Pictures come out as the
// codec's own YCbCr planes (I411 without loss, by default, or the codec's I420), or with
// --tavrin-chroma=RGB at the stream's own RGB depth (8-bit streams through the codec's
// palette as 24-bit, 24-bit ones as R,G,B bytes); VLC's chroma converters do the rest.
// Every picture is drawn unless --tavrin-corner-check.
#define MODULE_STRING "tavrin"

#include <vlc_common.h>
#include <vlc_codec.h>
#include <vlc_input.h>
#include <vlc_plugin.h>
#include <vlc_url.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "plugins/common/stream_header.h"
#include "plugins/common/trq4_session.h"

using tv::plugin::PixelLayout;

// The decoder's own record, under the name VLC's headers give it.
struct decoder_sys_t {
    tv::plugin::Trq4Session session;
    PixelLayout layout = PixelLayout::Codec;
    bool planar = false;  // the session decodes to YCbCr planes
    unsigned frames = 0;
    unsigned damaged = 0;
    bool formatSent = false;
};

namespace {

using DecoderState = decoder_sys_t;

DecoderState* StateOf(decoder_t* dec) { return dec->p_sys; }

int Decode(decoder_t* dec, block_t* block) {
    if (block == nullptr) return VLCDEC_SUCCESS;  // draining: nothing is held back
    DecoderState* st = StateOf(dec);
    if (block->i_flags & BLOCK_FLAG_CORRUPTED) {
        msg_Warn(dec, "frame %u arrived corrupted; decoding it anyway", st->frames);
    }
    // A frame's length is checked before any picture of the stream's size exists: the
    // output format (and with it VLC's picture pool) follows the first frame that has it.
    std::string error = st->session.CheckFrame(block->p_buffer, block->i_buffer);
    picture_t* pic = nullptr;
    if (error.empty()) {
        // The output format is announced with the first frame, not at open: VLC's
        // transcoder opens its encoder only after the decoder and checks the format
        // against it.
        if (!st->formatSent) {
            if (decoder_UpdateVideoFormat(dec) != 0) {
                msg_Err(dec, "no TRQ4 picture can be shown: the output takes no %4.4s pictures",
                        reinterpret_cast<const char*>(&dec->fmt_out.video.i_chroma));
                block_Release(block);
                return VLCDEC_ECRITICAL;
            }
            st->formatSent = true;
        }
        pic = decoder_NewPicture(dec);
        if (pic == nullptr) {
            block_Release(block);
            return VLCDEC_SUCCESS;
        }
        if (st->planar) {
            tv::plugin::Planes planes;
            for (int i = 0; i < 3; ++i) {
                planes.data[i] = pic->p[i].p_pixels;
                planes.stride[i] = std::size_t(pic->p[i].i_pitch);
            }
            error = st->session.DecodePlanes(block->p_buffer, block->i_buffer, planes);
        } else {
            error = st->session.Decode(block->p_buffer, block->i_buffer, pic->p[0].p_pixels,
                                       std::size_t(pic->p[0].i_pitch), st->layout);
        }
    }
    if (st->session.failed()) {
        msg_Err(dec, "no TRQ4 picture can be shown: %s", error.c_str());
        if (pic) picture_Release(pic);
        block_Release(block);
        return VLCDEC_ECRITICAL;
    }
    ++st->frames;
    if (!error.empty()) {
        ++st->damaged;
        msg_Err(dec, "damaged TRQ4 frame %u skipped: %s", st->frames - 1, error.c_str());
        if (pic) picture_Release(pic);
        block_Release(block);
        return VLCDEC_SUCCESS;
    }
    pic->date = block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts;
    pic->b_progressive = true;
    block_Release(block);
    decoder_QueueVideo(dec, pic);
    return VLCDEC_SUCCESS;
}

void Flush(decoder_t*) {}

// The chroma and colour masks of the codec's pixels, as VLC's converters read them.
void SetOutputChroma(video_format_t& v, const tv::plugin::OutputFormat& output, PixelLayout layout) {
    const int depth = output.bitCount;
    if (output.compression != 0) {
        // The codec's planes: BT.601 studio range, each chroma sample at the centre of
        // the pixels it stands for.
        v.i_chroma = output.compression == tv::plugin::kPlanes411.compression ? VLC_CODEC_I411
                                                                              : VLC_CODEC_I420;
        v.i_bits_per_pixel = 12;  // 4:1:1 and 4:2:0 alike
        v.primaries = COLOR_PRIMARIES_BT601_525;
        v.transfer = TRANSFER_FUNC_BT709;
        v.space = COLOR_SPACE_BT601;
        v.b_color_range_full = false;
        v.chroma_location = CHROMA_LOCATION_CENTER;
    } else if (layout == PixelLayout::Rgb24) {
        // Bytes R, G, B: VLC's own reading of RV24 (its transcoder passes RV24 on by the
        // chroma alone, whatever the masks say).
        v.i_chroma = VLC_CODEC_RGB24;
        v.i_rmask = 0xff0000;
        v.i_gmask = 0x00ff00;
        v.i_bmask = 0x0000ff;
        v.i_bits_per_pixel = 24;
    } else if (depth == 32) {
        v.i_chroma = VLC_CODEC_RGB32;  // bytes B, G, R, 0: the word 0x00RRGGBB
        v.i_rmask = 0xff0000;
        v.i_gmask = 0x00ff00;
        v.i_bmask = 0x0000ff;
        v.i_bits_per_pixel = 32;
    } else {
        v.i_chroma = VLC_CODEC_RGB15;  // the little-endian word x-5-5-5
        v.i_rmask = 0x7c00;
        v.i_gmask = 0x03e0;
        v.i_bmask = 0x001f;
        v.i_bits_per_pixel = 16;
    }
}

// The local file the decoder's input plays (empty when there is none, e.g. a network
// stream).
std::string InputPath(decoder_t* dec) {
    for (vlc_object_t* o = dec->obj.parent; o != nullptr; o = o->obj.parent) {
        if (o->obj.object_type == nullptr || std::strcmp(o->obj.object_type, "input") != 0)
            continue;
        input_item_t* item = input_GetItem(reinterpret_cast<input_thread_t*>(o));
        char* uri = item ? input_item_GetURI(item) : nullptr;
        char* path = uri ? vlc_uri2path(uri) : nullptr;
        std::string result = path ? path : "";
        std::free(path);
        std::free(uri);
        return result;
    }
    return {};
}

// The height a TRQ4 stream of the input file stores, with its sign: VLC's AVI demuxer
// gives only its magnitude, and a top-down (negative) height is no TRQ4 format. The
// first TRQ4 video stream of the file with this width and height is taken; without a
// readable file the height stays as VLC gives it.
int StoredHeight(decoder_t* dec, int width, int height) {
    const std::string path = InputPath(dec);
    if (path.empty()) return height;
    tv::plugin::VideoStreamFormat f;
    for (int i = 0; i < 16 && tv::plugin::ReadVideoStreamFormat(path.c_str(), i, f).empty(); ++i) {
        if (f.compression == VLC_FOURCC('t', 'r', 'q', '4') && f.width == width &&
            (f.height == height || f.height == -height)) {
            return f.height;
        }
    }
    return height;
}

int OpenDecoder(vlc_object_t* object) {
    decoder_t* dec = reinterpret_cast<decoder_t*>(object);
    if (dec->fmt_in.i_codec != VLC_FOURCC('t', 'r', 'q', '4')) return VLC_EGENERIC;
    const video_format_t& in = dec->fmt_in.video;
    const int width = int(in.i_width);
    const int height = StoredHeight(dec, width, int(in.i_height));
    const int depth = in.i_bits_per_pixel ? int(in.i_bits_per_pixel) : 24;

    DecoderState* st = new (std::nothrow) DecoderState;
    if (st == nullptr) return VLC_ENOMEM;
    st->layout = depth == 8 || depth == 24 ? PixelLayout::Rgb24 : PixelLayout::Codec;
    const bool cornerCheck = var_InheritBool(dec, "tavrin-corner-check");
    char* chroma = var_InheritString(dec, "tavrin-chroma");
    const std::string asked = chroma ? chroma : "";
    std::free(chroma);
    tv::plugin::OutputFormat output = tv::plugin::kPlanes411;
    if (asked == "I420") output = tv::plugin::kPlanes420;
    if (asked == "RGB") output = tv::plugin::RgbOutput(depth);
    st->planar = output.compression != 0;
    // The stream's depth must be a TRQ4 depth whatever the pictures become.
    const bool knownDepth = depth == 8 || depth == 16 || depth == 24 || depth == 32;
    const std::string error = knownDepth ? st->session.Begin(width, height, output, cornerCheck)
                                         : "a TRQ4 stream of depth " + std::to_string(depth) +
                                               " is not a format the codec decodes";
    if (!error.empty()) {
        msg_Err(dec, "cannot decode this TRQ4 stream (%dx%d, %d-bit): %s", width, height, depth,
                error.c_str());
        delete st;
        return VLC_EGENERIC;
    }
    dec->p_sys = st;

    video_format_t& out = dec->fmt_out.video;
    dec->fmt_out.i_cat = VIDEO_ES;
    SetOutputChroma(out, output, st->layout);
    dec->fmt_out.i_codec = out.i_chroma;
    out.i_width = out.i_visible_width = unsigned(width);
    out.i_height = out.i_visible_height = unsigned(height);
    out.i_x_offset = out.i_y_offset = 0;
    out.i_sar_num = in.i_sar_num ? in.i_sar_num : 1;
    out.i_sar_den = in.i_sar_den ? in.i_sar_den : 1;
    out.i_frame_rate = in.i_frame_rate;
    out.i_frame_rate_base = in.i_frame_rate_base;
    out.orientation = ORIENT_NORMAL;
    dec->pf_decode = Decode;
    dec->pf_flush = Flush;
    msg_Dbg(dec, "TRQ4 %dx%d made at %d bits: decoding through the Tavrin driver to %4.4s", width,
            height, depth, reinterpret_cast<const char*>(&out.i_chroma));
    return VLC_SUCCESS;
}

void CloseDecoder(vlc_object_t* object) {
    decoder_t* dec = reinterpret_cast<decoder_t*>(object);
    DecoderState* st = StateOf(dec);
    if (st == nullptr) return;
    msg_Dbg(dec, "tavrin: decoded %u TRQ4 frames, %u damaged", st->frames - st->damaged, st->damaged);
    delete st;
    dec->p_sys = nullptr;
}

const char* const kChromaValues[] = {"I411", "I420", "RGB"};
const char* const kChromaNames[] = {"I411: the codec's planes, without loss", "I420: 4:2:0 planes",
                                    "RGB: as Windows players draw it"};

}  // namespace

vlc_module_begin() set_shortname("Tavrin") set_description("Tavrin Video TRQ4 decoder")
    set_category(CAT_INPUT) set_subcategory(SUBCAT_INPUT_VCODEC)
        set_capability("video decoder", 100) set_callbacks(OpenDecoder, CloseDecoder) add_bool(
            "tavrin-corner-check", false, "Corner check",
            "Leave undrawn, as Windows players do, a picture whose four corners are strongly "
            "coloured (the frame before it is shown again); off draws every picture.",
            false) add_string("tavrin-chroma", "I411", "Picture format",
                              "The codec's planes as I411 (4:1:1, without loss) or I420 (4:2:0, "
                              "the codec's filter), or RGB: the pictures a Video for Windows "
                              "player draws.",
                              false) change_string_list(kChromaValues, kChromaNames) vlc_module_end()
