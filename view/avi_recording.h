// AVI recording of the view: captures made while a recording is open become
// its frames.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_objects.h"

bool IsAviRecording();
// Adds the captured picture as frame `frame` of the open recording.
void AddAviFrame(const platform::gdi::Bitmap& bitmap, int32_t frame);
