#include "avi_writer.h"

#include "platform/bitmap.h"
#include "media_reader.h"

namespace tavrin {

AviWriter::~AviWriter() {
    if (format) {
        if (format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }
}

void OpenAvi(AviWriter& w, const std::string& path, const tv::BITMAPINFOHEADER& h,
             AVRational frameRate) {
    if (path == "-") UsageFail("an AVI cannot be written to standard output (it needs seeking)");
    w.file = std::make_unique<OutputFile>(path);
    const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
    int err = avformat_alloc_output_context2(&w.format, avi, nullptr, path.c_str());
    if (err < 0 || !w.format) Fail("cannot start '" + path + "': " + AvErrorText(err));
    w.stream = avformat_new_stream(w.format, nullptr);
    if (!w.stream) Fail("out of memory");
    AVCodecParameters* par = w.stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    const bool raw = h.biCompression == tv::kTagI420 || h.biCompression == tv::kTagYuy2 ||
                     h.biCompression == tv::kTagYvu9;
    par->codec_id = raw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_NONE;
    par->codec_tag = h.biCompression;
    par->bits_per_coded_sample = h.biBitCount;
    par->width = h.biWidth;
    par->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biCompression == tv::kTagI420) par->format = AV_PIX_FMT_YUV420P;
    if (h.biCompression == tv::kTagYuy2) par->format = AV_PIX_FMT_YUYV422;
    if (h.biCompression == tv::kTagYvu9) par->format = AV_PIX_FMT_YUV410P;
    w.stream->time_base = av_inv_q(frameRate);
    w.stream->avg_frame_rate = frameRate;
    w.stream->r_frame_rate = frameRate;
    err = avio_open(&w.format->pb, w.file->WritePath().c_str(), AVIO_FLAG_WRITE);
    if (err < 0) Fail("cannot create '" + path + "': " + AvErrorText(err));
    err = avformat_write_header(w.format, nullptr);
    if (err < 0) Fail("cannot write '" + path + "': " + AvErrorText(err));
}

void WriteAviFrame(AviWriter& w, const std::vector<std::uint8_t>& frame) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt || av_new_packet(pkt.get(), int(frame.size())) < 0) Fail("out of memory");
    std::copy(frame.begin(), frame.end(), pkt->data);
    pkt->stream_index = w.stream->index;
    pkt->pts = pkt->dts = av_rescale_q(w.frames, av_inv_q(w.stream->avg_frame_rate),
                                       w.stream->time_base);
    pkt->duration = av_rescale_q(1, av_inv_q(w.stream->avg_frame_rate), w.stream->time_base);
    pkt->flags |= AV_PKT_FLAG_KEY;
    const int err = av_write_frame(w.format, pkt.get());
    if (err < 0) Fail("cannot write '" + w.file->finalPath + "': " + AvErrorText(err));
    ++w.frames;
    w.bytes += std::int64_t(frame.size());
}

void FinishAvi(AviWriter& w) {
    int err = av_write_trailer(w.format);
    if (err < 0) Fail("cannot finish '" + w.file->finalPath + "': " + AvErrorText(err));
    err = avio_closep(&w.format->pb);
    if (err < 0) Fail("cannot write '" + w.file->finalPath + "': " + AvErrorText(err));
    w.file->Commit();
}

}  // namespace tavrin
