// tavrin info: the streams of one or more files with the numbers that matter for these
// codecs, as text or as JSON.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli_common.h"
#include "codec_link.h"
#include "commands.h"
#include "media_reader.h"
#include "ycbcr_planes.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tavrin {

const char kInfoHelp[] =
    "usage: tavrin info FILE... [--json]\n"
    "\n"
    "Lists the streams of each FILE: every stream with its codec and FourCC; for video\n"
    "the picture size, depth (bits per pixel of the stream header), pixel format, sample\n"
    "aspect ratio, colour matrix and range, frame rate, frame count, duration, frame\n"
    "size and coded bits per pixel, which Tavrin codec decodes it and the road tavrin\n"
    "decode takes (the codec's YCbCr planes, or the RGB depth of --driver-rgb); for\n"
    "audio the sample rate, channels and sample format.\n"
    "\n"
    "  --json   one JSON array with an object per file (an \"error\" member for a file\n"
    "           that cannot be read)\n"
    "exit codes: 0 when every file was read, 1 when one was not, 2 usage error\n";

namespace {

// One described item: a name and its value, already written as text or as JSON.
struct Field {
    std::string name, text, json;
};

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

Field Text(const std::string& name, const std::string& value) {
    return {name, value, JsonString(value)};
}
Field Number(const std::string& name, double value, const char* format = "%.3f") {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return {name, buf, buf};
}
Field Seconds(const std::string& name, double value) {
    Field f = Number(name, value);
    f.text += " s";
    return f;
}
Field Whole(const std::string& name, long long value) {
    return {name, std::to_string(value), std::to_string(value)};
}

// Which road tavrin decode takes for a stream: the layout of the codec's planes and the
// pixel format they are written in without loss, or the driver's RGB.
std::string DecodeRoadText(const tv::host::Driver& driver, const DecoderSetup& setup,
                           const std::string& rgb) {
    DecoderSetup planes = setup;
    const tv::BITMAPINFOHEADER& src = setup.src;
    const tv::FOURCC layout =
        NativeLayout(src.biCompression, src.biWidth, src.biHeight < 0 ? -src.biHeight : src.biHeight);
    if (layout == 0 || !UseYcbcrLayout(driver, planes, layout))
        return "the driver's " + rgb + " (the codec gives no YCbCr planes for it)";
    return "the codec's " + FourCCText(layout) + " planes, as " +
           av_get_pix_fmt_name(YcbcrLayoutFormat(layout)) +
           " without loss where the output takes it; converted exactly (BT.601) for PNG and RGB "
           "outputs; the driver's " + rgb + " with --driver-rgb";
}

struct StreamInfo {
    std::vector<Field> fields;
};

struct FileInfo {
    std::string path, error;
    std::vector<Field> fields;
    std::vector<StreamInfo> streams;
};

std::string Ratio(AVRational r) { return std::to_string(r.num) + ":" + std::to_string(r.den); }

std::string OrUnknown(const char* s) { return s ? s : "unknown"; }

FileInfo Describe(const std::string& path, const tv::host::Driver& driver) {
    FileInfo info;
    info.path = path;
    Demuxer d;
    OpenDemuxer(d, path, /*needVideo=*/false);
    AVFormatContext* fmt = d.format;

    struct Count {
        std::int64_t packets = 0, bytes = 0, largest = 0, corrupt = 0;
    };
    std::vector<Count> counts(fmt->nb_streams);
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) Fail("out of memory");
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        if (pkt->stream_index >= 0 && unsigned(pkt->stream_index) < counts.size()) {
            Count& c = counts[std::size_t(pkt->stream_index)];
            ++c.packets;
            c.bytes += pkt->size;
            if (pkt->size > c.largest) c.largest = pkt->size;
            if (pkt->flags & AV_PKT_FLAG_CORRUPT) ++c.corrupt;
        }
        av_packet_unref(pkt.get());
    }

    info.fields.push_back(Text("file", path));
    info.fields.push_back(Text("container", fmt->iformat->name));
    if (fmt->duration > 0)
        info.fields.push_back(Seconds("duration", double(fmt->duration) / AV_TIME_BASE));
    info.fields.push_back(Whole("streams", fmt->nb_streams));
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        const Count& c = counts[i];
        StreamInfo s;
        auto add = [&](Field f) { s.fields.push_back(std::move(f)); };
        add(Whole("index", i));
        const char* type = av_get_media_type_string(par->codec_type);
        add(Text("type", type ? type : "unknown"));
        bool capitals = false;
        const tv::FOURCC tag = ReadableTag(par->codec_tag, &capitals);
        // A codec ffmpeg's libraries do not know (TRQ4) goes by its FourCC.
        add(Text("codec", par->codec_id != AV_CODEC_ID_NONE ? avcodec_get_name(par->codec_id)
                          : par->codec_tag                  ? FourCCText(tag)
                                                            : "unknown"));
        add(Text("fourcc", par->codec_tag ? FourCCText(par->codec_tag) : "none"));
        add(Whole("packets", c.packets));
        if (st->duration > 0 && st->time_base.den > 0) {
            add(Seconds("duration", double(st->duration) * av_q2d(st->time_base)));
        }
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            add(Whole("sample rate", par->sample_rate));
            add(Whole("channels", par->ch_layout.nb_channels));
            add(Text("sample format", OrUnknown(av_get_sample_fmt_name(AVSampleFormat(par->format)))));
        }
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) {
            info.streams.push_back(std::move(s));
            continue;
        }
        const int h = par->height < 0 ? -par->height : par->height;
        add(Text("size", std::to_string(par->width) + "x" + std::to_string(h)));
        add(Whole("depth", par->bits_per_coded_sample));
        add(Text("pixel format", par->format >= 0
                                     ? OrUnknown(av_get_pix_fmt_name(AVPixelFormat(par->format)))
                                     : "none (coded by a Tavrin codec)"));
        const AVRational sar =
            par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : st->sample_aspect_ratio;
        add(Text("sample aspect ratio", sar.num > 0 && sar.den > 0 ? Ratio(sar) : "1:1 (not given)"));
        add(Text("colour matrix", av_color_space_name(par->color_space)
                                      ? av_color_space_name(par->color_space)
                                      : "unknown"));
        add(Text("colour range", OrUnknown(av_color_range_name(par->color_range))));
        add(Whole("frames", c.packets));
        if (st->nb_frames > 0 && st->nb_frames != c.packets) {
            add(Whole("frames announced", st->nb_frames));
            add(Text("damage", "the file is truncated or damaged"));
        }
        if (c.corrupt) add(Whole("damaged frames", c.corrupt));
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) add(Number("frame rate", av_q2d(rate)));
        const double perFrame = c.packets ? double(c.bytes) / double(c.packets) : 0.0;
        add(Number("frame size", perFrame, "%.0f"));
        if (c.largest != std::int64_t(perFrame + 0.5) && c.packets)
            add(Whole("largest frame", c.largest));
        if (par->width > 0 && h > 0)
            add(Number("bits per pixel", perFrame * 8.0 / (double(par->width) * h)));
        if (capitals) add(Text("note", "FourCC TRQ4 in capitals: read as trq4"));
        if (driver.loaded() && par->width > 0 && h > 0) {
            const tv::BITMAPINFOHEADER src = StreamFrameHeader(
                tag, par->width, h, par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
            try {
                const DecoderSetup setup = PrepareDecoder(driver, src);
                std::string name = setup.codec->name;
                for (auto& ch : name) ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
                const std::string rgb =
                    std::to_string(int(setup.dst.header()->biBitCount)) + "-bit RGB";
                add(Text("decoder", "the Tavrin " + name + " codec, to its YCbCr planes or " +
                                        rgb));
                add(Text("decode road", DecodeRoadText(driver, setup, rgb)));
            } catch (const Failure&) {
                add(Text("decoder", "none of the Tavrin codecs"));
            }
        }
        info.streams.push_back(std::move(s));
    }
    return info;
}

std::string JsonName(const std::string& name) {
    std::string n = name;
    for (auto& c : n)
        if (c == ' ') c = '_';
    return JsonString(n);
}

void PrintJsonFields(const std::vector<Field>& fields, const char* indent) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::printf("%s%s: %s,\n", indent, JsonName(fields[i].name).c_str(), fields[i].json.c_str());
    }
}

}  // namespace

int RunInfo(int argc, char** argv, int first) {
    const Args args = ParseArgs(argc, argv, first, {}, {"help", "quiet", "json"});
    if (args.Has("help")) {
        std::fputs(kInfoHelp, stdout);
        return kExitOk;
    }
    if (args.positional.empty()) UsageFail("info needs a FILE (see tavrin info --help)");
    const bool json = args.Has("json");
    tv::host::Driver driver;
    int code = kExitOk;
    if (json) std::printf("[\n");
    for (std::size_t f = 0; f < args.positional.size(); ++f) {
        FileInfo info;
        try {
            info = Describe(args.positional[f], driver);
        } catch (const Failure& e) {
            info.path = args.positional[f];
            info.error = e.message;
            code = kExitRuntime;
        }
        if (json) {
            std::printf("  {\n");
            if (!info.error.empty()) {
                std::printf("    \"file\": %s,\n    \"error\": %s\n", JsonString(info.path).c_str(),
                            JsonString(info.error).c_str());
            } else {
                PrintJsonFields(info.fields, "    ");
                std::printf("    \"stream_list\": [\n");
                for (std::size_t i = 0; i < info.streams.size(); ++i) {
                    std::printf("      {\n");
                    const auto& fields = info.streams[i].fields;
                    for (std::size_t k = 0; k < fields.size(); ++k) {
                        std::printf("        %s: %s%s\n", JsonName(fields[k].name).c_str(),
                                    fields[k].json.c_str(), k + 1 < fields.size() ? "," : "");
                    }
                    std::printf("      }%s\n", i + 1 < info.streams.size() ? "," : "");
                }
                std::printf("    ]\n");
            }
            std::printf("  }%s\n", f + 1 < args.positional.size() ? "," : "");
            continue;
        }
        if (!info.error.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "tavrin: %s\n", info.error.c_str());
            continue;
        }
        if (f > 0) std::printf("\n");
        for (const auto& field : info.fields)
            std::printf("%s: %s\n", field.name.c_str(), field.text.c_str());
        for (const auto& s : info.streams) {
            std::printf("stream %s: %s\n", s.fields[0].text.c_str(), s.fields[1].text.c_str());
            for (std::size_t k = 2; k < s.fields.size(); ++k) {
                std::printf("  %s: %s\n", s.fields[k].name.c_str(), s.fields[k].text.c_str());
            }
        }
    }
    if (json) std::printf("]\n");
    return code;
}

}  // namespace tavrin
