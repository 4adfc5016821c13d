// AVI recording of playback: while recording is on, every capture of a
// playback step becomes the next frame of the movie. The first frame opens
// the file and asks for the compression; the frame size of the first frame
// is the movie's, later frames of another size are scaled to it. A failing
// frame ends the recording (the movie keeps the frames written) and asks
// whether the playback goes on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gdi_objects.h"
#include "view/view_namespace.h"

namespace view {

inline constexpr int kAviCompressionDialog = 230;
inline constexpr int kAviCodecList = 4096;
inline constexpr int kMaxAviFileName = 260;

// The playback's switches.
void SetAviRecording(int32_t on);
bool IsAviRecording();
void SetAviFrameRate(int32_t framesPerSecond);
int32_t GetAviFrameRate();
void SetAviFileName(const std::string& name);
const std::string& GetAviFileName();
// The file name in a settings buffer with its terminating zero; answer the
// position after it.
char* PackAviFileName(char* destination);
const char* UnpackAviFileName(const char* source);

// Ends the recording: switch off, frame counter 0, the movie closed so that
// players open it.
void StopAviRecording();
bool IsAviStreamOpen();
// Opens the movie for frames of the size; false after the failure was shown.
bool OpenAviStream(int width, int height);
// The capture as frame `frame` of the movie (0 opens it).
bool AddAviFrame(const platform::gdi::Bitmap& bitmap, int32_t frame);
void FreeAviStreams();

// The compression dialog's template (start-up).
void RegisterAviRecording();
void ResetAviRecording();

}  // namespace view
