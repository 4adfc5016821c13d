// AVI recording. No recording is open until one is started.
#include "view/avi_recording.h"

bool IsAviRecording() { return false; }
void AddAviFrame(const platform::gdi::Bitmap&, int32_t) {}
