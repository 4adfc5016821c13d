// Writing AVI movies: one video stream of one frame size, every frame a key
// frame of its own time step. Frames of another size are scaled to the
// stream's size. Uncompressed (24-bit BGR, as a DIB) or Motion JPEG, which
// every common player opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::video {

enum class AviCodec { Uncompressed = 0, MotionJpeg = 1 };

struct AviOptions {
  std::string path;
  int width = 0;
  int height = 0;
  int framesPerSecond = 15;
  AviCodec codec = AviCodec::Uncompressed;
  int quality = 90;  // Motion JPEG: 1 (smallest) - 100 (best)
};

class AviWriter {
 public:
  // Creates the file (replacing one of that name); null with the reason in
  // `error` when it cannot be made.
  static std::unique_ptr<AviWriter> Open(const AviOptions& options, std::string* error);
  ~AviWriter();  // closes the file as Close does
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Adds one frame of 24-bit BGR pixels, rows from the top, `stride` bytes
  // apart. False with the reason when it cannot be written.
  bool AddFrame(const uint8_t* bgr, int width, int height, int stride, std::string* error);
  // Ends the file so that players open it; false with the reason on failure.
  bool Close(std::string* error);

  int FrameCount() const;
  int Width() const;
  int Height() const;

  struct Impl;

 private:
  explicit AviWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::video
