// The AVI writer over FFmpeg's libraries.
#include "platform/video/avi_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform::video {

namespace {

std::string Reason(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

struct AviWriter::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int sourceWidth = 0, sourceHeight = 0;
  int frames = 0;
  bool headerWritten = false;
  bool closed = false;

  ~Impl() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends a frame (null: the end) and writes every packet that comes out.
  int Encode(AVFrame* input) {
    int result = avcodec_send_frame(codec, input);
    if (result < 0) return result;
    for (;;) {
      result = avcodec_receive_packet(codec, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
      if (result < 0) return result;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (result < 0) return result;
    }
  }
};

AviWriter::AviWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AviWriter::~AviWriter() {
  std::string ignored;
  Close(&ignored);
}

std::unique_ptr<AviWriter> AviWriter::Open(const AviOptions& options, std::string* error) {
  auto fail = [&](const std::string& reason) -> std::unique_ptr<AviWriter> {
    if (error != nullptr) *error = reason;
    return nullptr;
  };
  if (options.width < 1 || options.height < 1) return fail("the frame has no size");
  av_log_set_level(AV_LOG_ERROR);  // the libraries' notes are not the user's business
  if (options.framesPerSecond < 1) return fail("the frame rate must be at least 1");
  auto impl = std::make_unique<Impl>();
  int result = avformat_alloc_output_context2(&impl->format, nullptr, "avi", options.path.c_str());
  if (result < 0 || impl->format == nullptr) return fail(Reason("no AVI output", result));
  const bool raw = options.codec == AviCodec::Uncompressed;
  const AVCodec* encoder = avcodec_find_encoder(raw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_MJPEG);
  if (encoder == nullptr) return fail("the video encoder is not available");
  impl->stream = avformat_new_stream(impl->format, nullptr);
  impl->codec = avcodec_alloc_context3(encoder);
  impl->frame = av_frame_alloc();
  impl->packet = av_packet_alloc();
  if (impl->stream == nullptr || impl->codec == nullptr || impl->frame == nullptr || impl->packet == nullptr)
    return fail("out of memory");
  AVCodecContext* c = impl->codec;
  c->width = options.width;
  c->height = options.height;
  c->time_base = AVRational{1, options.framesPerSecond};
  c->framerate = AVRational{options.framesPerSecond, 1};
  c->gop_size = 1;  // every frame a key frame
  c->pix_fmt = raw ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUVJ420P;
  if (!raw) {
    const int q = options.quality < 1 ? 1 : options.quality > 100 ? 100 : options.quality;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * (2 + (100 - q) * 29 / 99);
  }
  if (impl->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  result = avcodec_open2(c, encoder, nullptr);
  if (result < 0) return fail(Reason("the video encoder cannot start", result));
  result = avcodec_parameters_from_context(impl->stream->codecpar, c);
  if (result < 0) return fail(Reason("the stream cannot be described", result));
  impl->stream->time_base = c->time_base;
  impl->stream->avg_frame_rate = c->framerate;
  impl->frame->format = c->pix_fmt;
  impl->frame->width = c->width;
  impl->frame->height = c->height;
  result = av_frame_get_buffer(impl->frame, 0);
  if (result < 0) return fail(Reason("out of memory", result));
  result = avio_open(&impl->format->pb, options.path.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return fail(Reason(options.path.c_str(), result));
  result = avformat_write_header(impl->format, nullptr);
  if (result < 0) return fail(Reason("the file header cannot be written", result));
  impl->headerWritten = true;
  return std::unique_ptr<AviWriter>(new AviWriter(std::move(impl)));
}

bool AviWriter::AddFrame(const uint8_t* bgr, int width, int height, int stride, std::string* error) {
  Impl& m = *impl_;
  auto fail = [&](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return false;
  };
  if (m.closed) return fail("the movie is closed");
  if (bgr == nullptr || width < 1 || height < 1) return fail("the frame has no pixels");
  if (m.scaler == nullptr || width != m.sourceWidth || height != m.sourceHeight) {
    sws_freeContext(m.scaler);
    m.scaler = sws_getContext(width, height, AV_PIX_FMT_BGR24, m.codec->width, m.codec->height, m.codec->pix_fmt,
                              SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (m.scaler == nullptr) return fail("the frame cannot be converted");
    m.sourceWidth = width;
    m.sourceHeight = height;
  }
  int result = av_frame_make_writable(m.frame);
  if (result < 0) return fail(Reason("out of memory", result));
  const uint8_t* planes[1] = {bgr};
  const int strides[1] = {stride};
  sws_scale(m.scaler, planes, strides, 0, height, m.frame->data, m.frame->linesize);
  m.frame->pts = m.frames;
  result = m.Encode(m.frame);
  if (result < 0) return fail(Reason("the frame cannot be written", result));
  ++m.frames;
  return true;
}

bool AviWriter::Close(std::string* error) {
  Impl& m = *impl_;
  if (m.closed) return true;
  m.closed = true;
  int result = m.Encode(nullptr);
  if (result >= 0 && m.headerWritten) result = av_write_trailer(m.format);
  const int closing = avio_closep(&m.format->pb);
  if (result >= 0) result = closing;
  if (result < 0) {
    if (error != nullptr) *error = Reason("the movie cannot be finished", result);
    return false;
  }
  return true;
}

int AviWriter::FrameCount() const { return impl_->frames; }
int AviWriter::Width() const { return impl_->codec->width; }
int AviWriter::Height() const { return impl_->codec->height; }

}  // namespace platform::video
