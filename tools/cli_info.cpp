// SPDX-License-Identifier: MIT
// tavrin info: the streams of one or more files with the numbers that matter for these
// codecs, as text or as JSON.
#include <algorithm>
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

// Answers the info command by reading each file to its end and printing what its container,
// streams and packets tell. RunInfo takes the files in order; for each one Describe opens it,
// counts its packets and then turns container and streams into lists of named items. An item
// carries its text and its JSON form side by side, so the describing code does not know which
// output was asked for, and an empty form drops the item from that output. A file that fails is
// reported in its place and the rest are still read.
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
    "           that cannot be read): numbers as numbers (width, height ...), the frame\n"
    "           rate as a fraction (\"30000/1001\"), null for what the file does not\n"
    "           tell, variable_frame_rate for unevenly spaced pictures\n"
    "exit codes: 0 when every file was read, 1 when one was not, 2 usage error\n";

namespace {

// One described item: a name and its value, already written as text or as JSON.
struct Field {
    // The name doubles as the text label and, through JsonName, as the JSON key. The json string
    // is printed as it stands, so it must already be a valid JSON value, quotes included.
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
// A value the file does not tell: "unknown" in the text, null in JSON.
Field Unknown(const std::string& name, const std::string& text = "unknown") {
    return {name, text, "null"};
}
Field TextOrUnknown(const std::string& name, const char* value) {
    return value ? Text(name, value) : Unknown(name);
}
// Items of one form only: an empty text or JSON is left out of that form.
Field JsonOnly(Field f) {
    f.text.clear();
    return f;
}
Field TextOnly(Field f) {
    f.json.clear();
    return f;
}
// A false flag has an empty text, so the text output leaves it out, while JSON states false and
// keeps the member present for programs.
Field Flag(const std::string& name, bool value, const std::string& text) {
    return {name, value ? text : "", value ? "true" : "false"};
}

// Which road tavrin decode takes for a stream: the layout of the codec's planes and the
// pixel format they are written in without loss, or the driver's RGB.
std::string DecodeRoadText(const tv::host::Driver& driver, const DecoderSetup& setup,
                           const std::string& rgb) {
    // UseYcbcrLayout rewrites the setup it accepts, destination format and palette included, so
    // the question is put to a copy and the caller's RGB setup stays as it was.
    DecoderSetup planes = setup;
    const tv::BITMAPINFOHEADER& src = setup.src;
    const tv::FOURCC layout = NativeLayout(src.biCompression, src.biWidth,
                                           src.biHeight < 0 ? -src.biHeight : src.biHeight);
    if (layout == 0 || !UseYcbcrLayout(driver, planes, layout))
        return "the driver's " + rgb + " (the codec gives no YCbCr planes for it)";
    return "the codec's " + FourCCText(layout) + " planes, as " +
           av_get_pix_fmt_name(YcbcrLayoutFormat(layout)) +
           " without loss where the output takes it; converted exactly (BT.601) for PNG and RGB "
           "outputs; the driver's " +
           rgb + " with --driver-rgb";
}

struct StreamInfo {
    // The first two items are the index and the type: RunInfo builds the stream's heading from
    // positions 0 and 1 and lists the others from position 2.
    std::vector<Field> fields;
};

struct FileInfo {
    // A non-empty error marks a file that could not be read; only the path and the error are
    // printed then.
    std::string path, error;
    std::vector<Field> fields;
    std::vector<StreamInfo> streams;
};

std::string Ratio(AVRational r) { return std::to_string(r.num) + ":" + std::to_string(r.den); }

// Whether a FourCC is four printable characters (an AVI's audio has a format tag instead).
bool PrintableFourCC(std::uint32_t tag) {
    // The first character sits in the lowest byte. An audio format tag of 1 has the bytes 1, 0, 0,
    // 0 and fails at once, since 1 is below the space character.
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (tag >> (8 * i)) & 0xFF;
        if (c < 32 || c >= 127) return false;
    }
    return true;
}

// The shortest and longest step between the pictures' times (sorted; equal times left
// out), in the stream's time base; {0, 0} for fewer than two pictures.
std::pair<std::int64_t, std::int64_t> PictureSteps(std::vector<std::int64_t> times) {
    // Packets come in decoding order, which can differ from display order, so the times are sorted
    // before neighbours are subtracted. Times of 0, 67, 33 and 100 become 0, 33, 67, 100 with
    // steps 33, 34, 33, and the answer is {33, 34}.
    std::sort(times.begin(), times.end());
    std::int64_t shortest = 0, longest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const std::int64_t step = times[i] - times[i - 1];
        if (step <= 0) continue;
        // Zero stands for no step found yet, which works because steps of zero were skipped just
        // above.
        if (shortest == 0 || step < shortest) shortest = step;
        if (step > longest) longest = step;
    }
    return {shortest, longest};
}

// What the packets of one stream came to, read to the end of the file.
struct PacketCount {
    std::int64_t packets = 0, bytes = 0, largest = 0, corrupt = 0;
    std::vector<std::int64_t> times;  // of a video stream's packets
};

std::vector<PacketCount> CountPackets(AVFormatContext* fmt) {
    // One counter per stream, at the stream's own index, so that Describe can pair the two lists
    // by position.
    std::vector<PacketCount> counts(fmt->nb_streams);
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) Fail("out of memory");
    // A negative answer ends the loop whether it means the end of the file or a read error, so the
    // counts cover what could be read up to there.
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        if (pkt->stream_index >= 0 && unsigned(pkt->stream_index) < counts.size()) {
            PacketCount& c = counts[std::size_t(pkt->stream_index)];
            ++c.packets;
            c.bytes += pkt->size;
            if (pkt->size > c.largest) c.largest = pkt->size;
            if (pkt->flags & AV_PKT_FLAG_CORRUPT) ++c.corrupt;
            // The display time is preferred and the decoding time stands in where there is none; a
            // packet with neither still counts as a packet but adds no time.
            const std::int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (t != AV_NOPTS_VALUE &&
                fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                c.times.push_back(t);
            }
        }
        // The packet object is reused for each read, so its data reference is released here;
        // otherwise the buffers would pile up over the length of the file.
        av_packet_unref(pkt.get());
    }
    return counts;
}

// Which Tavrin codec decodes a video stream of this tag and size, and the road tavrin
// decode takes with it.
void AddDecoderFields(std::vector<Field>& fields, const tv::host::Driver& driver,
                      const AVCodecParameters* par, tv::FOURCC tag, int h) {
    // The decoder is looked up with a header built from the stream's parameters. A stream that
    // tells no depth is tried as 24 bits.
    const tv::BITMAPINFOHEADER src = StreamFrameHeader(
        tag, par->width, h, par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    try {
        // PrepareDecoder fails when no codec takes the header. For this command that is an answer
        // and not an error, so the failure is caught here and becomes an item instead of ending
        // the file's description.
        const DecoderSetup setup = PrepareDecoder(driver, src);
        const std::string rgb = std::to_string(int(setup.dst.header()->biBitCount)) + "-bit RGB";
        fields.push_back(Text("decoder", "the Tavrin " + CodecName(setup.codec->handler) +
                                             " codec, to its YCbCr planes or " + rgb));
        fields.push_back(Text("decode road", DecodeRoadText(driver, setup, rgb)));
    } catch (const Failure&) {
        fields.push_back(Text("decoder", "none of the Tavrin codecs"));
    }
}

// The items of a video stream after those every stream has.
void AddVideoFields(std::vector<Field>& fields, const tv::host::Driver& driver, const AVStream* st,
                    const PacketCount& c, tv::FOURCC tag, bool capitals) {
    const AVCodecParameters* par = st->codecpar;
    auto add = [&](Field f) { fields.push_back(std::move(f)); };
    const int h = par->height < 0 ? -par->height : par->height;
    // Text shows the size as one item, such as 320x240, while JSON gets width and height as
    // separate numbers; each form leaves out the other's items.
    add(TextOnly(Text("size", std::to_string(par->width) + "x" + std::to_string(h))));
    add(JsonOnly(Whole("width", par->width)));
    add(JsonOnly(Whole("height", h)));
    add(par->bits_per_coded_sample > 0 ? Whole("depth", par->bits_per_coded_sample)
                                       : Unknown("depth"));
    // A negative format is FFmpeg's mark for no pixel format known. It must be tested before the
    // cast, and it gets a wording of its own in the text but null in JSON.
    add(par->format >= 0
            ? TextOrUnknown("pixel format", av_get_pix_fmt_name(AVPixelFormat(par->format)))
            : Unknown("pixel format", "none (coded by a Tavrin codec)"));
    // The ratio of the codec parameters goes first, the stream's own is the fallback. FFmpeg
    // writes an unknown ratio with a numerator of 0, which both tests treat as not given.
    const AVRational sar =
        par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : st->sample_aspect_ratio;
    add(sar.num > 0 && sar.den > 0 ? Text("sample aspect ratio", Ratio(sar))
                                   : Unknown("sample aspect ratio", "1:1 (not given)"));
    add(par->color_space != AVCOL_SPC_UNSPECIFIED
            ? TextOrUnknown("colour matrix", av_color_space_name(par->color_space))
            : Unknown("colour matrix"));
    add(par->color_range != AVCOL_RANGE_UNSPECIFIED
            ? TextOrUnknown("colour range", av_color_range_name(par->color_range))
            : Unknown("colour range"));
    // Each packet counts as one frame, so this is the number really read and not the one the
    // container claims.
    add(Whole("frames", c.packets));
    // A container that announces no count leaves nb_frames at 0, so there is nothing to compare
    // and neither item appears.
    if (st->nb_frames > 0 && st->nb_frames != c.packets) {
        add(Whole("frames announced", st->nb_frames));
        add(Text("damage", "the file is truncated or damaged"));
    }
    if (c.corrupt) add(Whole("damaged frames", c.corrupt));
    // The average rate is preferred; the stream's base rate is used only when no average is known.
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        Field f = Number("frame rate", av_q2d(rate));
        // The text keeps the rounded 29.970, while JSON gets the exact fraction as a quoted
        // string, "30000/1001".
        f.json = JsonString(std::to_string(rate.num) + "/" + std::to_string(rate.den));
        add(f);
    } else {
        add(Unknown("frame rate"));
    }
    // Pictures whose steps differ by more than a tenth: a variable-rate stream (a
    // constant rate whose times are rounded, 33 and 34 ms for 29.97, is not).
    const auto [shortest, longest] = PictureSteps(c.times);
    // The limit is a tenth of the shortest step: steps of 33 and 34 differ by 1, below 3.3, and
    // count as constant; 40 and 80 differ by 40, above 4, and count as variable. A shortest step
    // of 0 means there were no two different times to compare.
    const bool variable = shortest > 0 && double(longest - shortest) > 0.1 * double(shortest);
    add(Flag("variable frame rate", variable,
             variable ? Format("yes, pictures %.3f to %.3f s apart",
                               double(shortest) * av_q2d(st->time_base),
                               double(longest) * av_q2d(st->time_base))
                      : ""));
    // The mean over all packets, 0 for a stream without packets so that nothing is divided by
    // zero.
    const double perFrame = c.packets ? double(c.bytes) / double(c.packets) : 0.0;
    add(Number("frame size", perFrame, "%.0f"));
    // The largest frame is listed only if it differs from the rounded mean. Packets of 100, 101
    // and 103 bytes have a mean of 101.33, rounded to 101, so 103 is shown; frames of one equal
    // size give no such line.
    if (c.largest != std::int64_t(perFrame + 0.5) && c.packets)
        add(Whole("largest frame", c.largest));
    // A size of zero would divide by zero, so the item is left out then. For 320x240 pictures of
    // 38400 bytes it gives 38400 * 8 / 76800 = 4.000.
    if (par->width > 0 && h > 0)
        add(Number("bits per pixel", perFrame * 8.0 / (double(par->width) * h)));
    if (capitals) add(Text("note", "FourCC TRQ4 in capitals: read as trq4"));
    if (driver.loaded() && par->width > 0 && h > 0) AddDecoderFields(fields, driver, par, tag, h);
}

StreamInfo DescribeStream(const tv::host::Driver& driver, const AVStream* st, unsigned index,
                          const PacketCount& c) {
    const AVCodecParameters* par = st->codecpar;
    StreamInfo s;
    auto add = [&](Field f) { s.fields.push_back(std::move(f)); };
    // Index and type have to stay the first two items added, because RunInfo reads them by
    // position for the heading line.
    add(Whole("index", index));
    const char* type = av_get_media_type_string(par->codec_type);
    add(Text("type", type ? type : "unknown"));
    bool capitals = false;
    // The tag is normalised here for the codec name and the decoder lookup; the fourcc item below
    // uses the tag as the file spells it, so a reader can see both.
    const tv::FOURCC tag = ReadableTag(par->codec_tag, &capitals);
    // A codec ffmpeg's libraries do not know (TRQ4) goes by its FourCC; PCM by its
    // codec name (pcm_s16le), as ffprobe gives it.
    if (par->codec_id != AV_CODEC_ID_NONE) {
        add(Text("codec", avcodec_get_name(par->codec_id)));
    } else if (par->codec_tag && PrintableFourCC(par->codec_tag)) {
        add(Text("codec", FourCCText(tag)));
    } else {
        add(Unknown("codec"));
    }
    if (par->codec_tag && PrintableFourCC(par->codec_tag)) {
        add(Text("fourcc", FourCCText(par->codec_tag)));
    } else {
        add(Unknown("fourcc", "none"));
        // A tag that is not printable is still worth showing, so it goes out as a plain number; a
        // tag of 0 adds nothing.
        if (par->codec_tag) add(Whole("format tag", par->codec_tag));
    }
    add(Whole("packets", c.packets));
    // Durations count in the stream's time base. FFmpeg marks an unknown duration with a large
    // negative number, which the test for a positive value turns into unknown.
    add(st->duration > 0 && st->time_base.den > 0
            ? Seconds("duration", double(st->duration) * av_q2d(st->time_base))
            : Unknown("duration"));
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        add(Whole("sample rate", par->sample_rate));
        add(Whole("channels", par->ch_layout.nb_channels));
        add(TextOrUnknown("sample format", av_get_sample_fmt_name(AVSampleFormat(par->format))));
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        AddVideoFields(s.fields, driver, st, c, tag, capitals);
    return s;
}

FileInfo Describe(const std::string& path, const tv::host::Driver& driver) {
    FileInfo info;
    info.path = path;
    Demuxer d;
    OpenDemuxer(d, path, /*needVideo=*/false);
    AVFormatContext* fmt = d.format;
    // Counting reads the file through to its end, so it is done once for all streams and before
    // any of them is described.
    const std::vector<PacketCount> counts = CountPackets(fmt);

    info.fields.push_back(Text("file", path));
    info.fields.push_back(Text("container", fmt->iformat->name));
    // The container's duration counts in AV_TIME_BASE units, microseconds, unlike the streams'
    // durations with their own time bases.
    info.fields.push_back(fmt->duration > 0
                              ? Seconds("duration", double(fmt->duration) / AV_TIME_BASE)
                              : Unknown("duration"));
    info.fields.push_back(Whole("streams", fmt->nb_streams));
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        info.streams.push_back(DescribeStream(driver, fmt->streams[i], i, counts[i]));
    return info;
}

// Item names are written for people, so spaces become underscores for the key: "colour matrix"
// turns into "colour_matrix".
std::string JsonName(const std::string& name) {
    std::string n = name;
    for (auto& c : n)
        if (c == ' ') c = '_';
    return JsonString(n);
}

// Every member is followed by a comma, the last one too, so the caller must print another member
// after these; RunInfo follows with stream_list.
void PrintJsonFields(const std::vector<Field>& fields, const char* indent) {
    for (const auto& f : fields)
        if (!f.json.empty()) std::printf("%s%s: %s,\n", indent, JsonName(f.name).c_str(), f.json.c_str());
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
    // One driver object serves all files, so it is set up once and passed down by reference.
    tv::host::Driver driver;
    int code = kExitOk;
    if (json) std::printf("[\n");
    for (std::size_t f = 0; f < args.positional.size(); ++f) {
        FileInfo info;
        try {
            // Nothing is printed until a file is described in full. A failure halfway therefore
            // leaves no partial output, and info is still the fresh object made for this file.
            info = Describe(args.positional[f], driver);
        } catch (const Failure& e) {
            info.path = args.positional[f];
            info.error = e.message;
            // The exit code is only ever raised, so one unreadable file decides it even when later
            // files are read well.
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
                    // The items with a JSON form are gathered first, because JSON allows no comma
                    // after the last member and the last printable one is not known while
                    // skipping.
                    std::vector<Field> fields;
                    for (const auto& field : info.streams[i].fields)
                        if (!field.json.empty()) fields.push_back(field);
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
            // Standard output is buffered and the error stream usually is not; flushing keeps the
            // message behind the files already printed when both go to one terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "tavrin: %s\n", info.error.c_str());
            continue;
        }
        if (f > 0) std::printf("\n");
        for (const auto& field : info.fields)
            if (!field.text.empty()) std::printf("%s: %s\n", field.name.c_str(), field.text.c_str());
        for (const auto& s : info.streams) {
            std::printf("stream %s: %s\n", s.fields[0].text.c_str(), s.fields[1].text.c_str());
            for (std::size_t k = 2; k < s.fields.size(); ++k) {
                if (s.fields[k].text.empty()) continue;
                std::printf("  %s: %s\n", s.fields[k].name.c_str(), s.fields[k].text.c_str());
            }
        }
    }
    if (json) std::printf("]\n");
    return code;
}

}  // namespace tavrin
