// Rounding of drawing coordinates and colour levels: half away from zero,
// and held to the range the drawing calls take, so that a point far outside
// the view never becomes an undefined conversion or a drawing loop over
// millions of pixels.
#pragma once

#include <cmath>
#include <cstdint>
#include "softrender/softrender_namespace.h"

namespace softrender {

// GDI coordinates stay within 16 bits.
inline constexpr double kMaxDeviceCoordinate = 32767.0;

// Rounded half away from zero, held to +-2^30 (NaN gives 0).
inline int32_t RoundHalfAway(double v) {
  if (!(v > -1073741824.0)) return std::isnan(v) ? 0 : -1073741824;
  if (v > 1073741824.0) return 1073741824;
  return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// Rounded half away from zero and clamped to -32768..32767.
inline int32_t RoundToDevice(double v) {
  if (std::isnan(v)) return 0;
  if (v > kMaxDeviceCoordinate) return 32767;
  if (v < -32768.0) return -32768;
  return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// Truncated toward zero, held to +-2^30 (NaN gives 0).
inline int32_t TruncateHeld(double v) {
  if (!(v > -1073741824.0)) return std::isnan(v) ? 0 : -1073741824;
  if (v > 1073741824.0) return 1073741824;
  return static_cast<int32_t>(v);
}

}  // namespace softrender
