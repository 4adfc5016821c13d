#include "platform/gdi/gdi_objects.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi_qt.h"

namespace platform::gdi {

GdiObject::~GdiObject() = default;

Bitmap::Bitmap(std::unique_ptr<Impl> impl) : GdiObject(ObjectKind::Bitmap), impl_(std::move(impl)) {}
Bitmap::~Bitmap() = default;

void Bitmap::Impl::PullBits() {
  if (!dibSection || !bitsOut) return;
  const int w = image.width();
  const int h = image.height();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = dibBits.data() + static_cast<std::size_t>(h - 1 - y) * dibStride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  }
}

void Bitmap::Impl::PushBits() {
  if (!dibSection || !bitsOut) return;
  const int w = image.width();
  const int h = image.height();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = dibBits.data() + static_cast<std::size_t>(h - 1 - y) * dibStride;
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(qBlue(in[x]));
      row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
      row[3 * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
    }
  }
}

BitmapHandle MakeBitmap(int width, int height, bool mono) {
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return nullptr;
  auto impl = std::make_unique<Bitmap::Impl>();
  impl->image = QImage(width, height, QImage::Format_RGB32);
  if (impl->image.isNull()) return nullptr;
  impl->image.fill(0xFF000000u);
  impl->mono = mono;
  return std::make_shared<Bitmap>(std::move(impl));
}

QImage& BitmapImage(Bitmap& bitmap) {
  // The image becomes the master copy: the rows are handed out anew by the
  // next DibSectionBits.
  bitmap.impl().PullBits();
  bitmap.impl().bitsOut = false;
  return bitmap.impl().image;
}

PenHandle CreatePen(int style, int width, ColorRef color) {
  if (style < PS_SOLID || (style > PS_INSIDEFRAME && style != PS_ALTERNATE)) style = PS_SOLID;
  return std::make_shared<Pen>(LogPen{style, std::max(0, width), color});
}

BrushHandle CreateSolidBrush(ColorRef color) {
  return std::make_shared<Brush>(LogBrush{BS_SOLID, color});
}

BrushHandle CreateBrushIndirect(const LogBrush& log) {
  LogBrush copy = log;
  if (copy.style != BS_NULL) copy.style = BS_SOLID;
  return std::make_shared<Brush>(copy);
}

FontHandle CreateFontIndirect(const LogFont& log) {
  LogFont copy = log;
  if (copy.faceName.size() > 31) copy.faceName.resize(31);
  return std::make_shared<Font>(copy);
}

FontHandle CreateFont(std::int32_t height, const std::string& faceName, int weight, bool italic) {
  LogFont log;
  log.height = height;
  log.faceName = faceName;
  log.weight = weight;
  log.italic = italic ? 1 : 0;
  return CreateFontIndirect(log);
}

PaletteHandle CreatePalette(const LogPalette& log) {
  if (log.entries.empty() || log.entries.size() > 65535) return nullptr;
  return std::make_shared<Palette>(log.entries);
}

namespace {

std::vector<PaletteEntry> DefaultPaletteEntries() {
  // The twenty colours every palette device reserves.
  static const std::uint8_t kColors[20][3] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  std::vector<PaletteEntry> entries;
  for (const auto& c : kColors) entries.push_back({c[0], c[1], c[2], 0});
  return entries;
}

template <class T>
GdiHandle Stock(std::shared_ptr<T> object) {
  object->MarkStock();
  return object;
}

}  // namespace

GdiHandle GetStockObject(int which) {
  static const GdiHandle kStock[18] = {
      Stock(std::make_shared<Brush>(LogBrush{BS_SOLID, Rgb(255, 255, 255)})),
      Stock(std::make_shared<Brush>(LogBrush{BS_SOLID, Rgb(192, 192, 192)})),
      Stock(std::make_shared<Brush>(LogBrush{BS_SOLID, Rgb(128, 128, 128)})),
      Stock(std::make_shared<Brush>(LogBrush{BS_SOLID, Rgb(64, 64, 64)})),
      Stock(std::make_shared<Brush>(LogBrush{BS_SOLID, Rgb(0, 0, 0)})),
      Stock(std::make_shared<Brush>(LogBrush{BS_NULL, 0})),
      Stock(std::make_shared<Pen>(LogPen{PS_SOLID, 0, Rgb(255, 255, 255)})),
      Stock(std::make_shared<Pen>(LogPen{PS_SOLID, 0, Rgb(0, 0, 0)})),
      Stock(std::make_shared<Pen>(LogPen{PS_NULL, 0, 0})),
      nullptr,
      Stock(std::make_shared<Font>(LogFont{.height = 12, .faceName = "DejaVu Sans Mono"})),
      Stock(std::make_shared<Font>(LogFont{.height = 12, .faceName = "DejaVu Sans Mono"})),
      Stock(std::make_shared<Font>(LogFont{.height = 13, .faceName = "DejaVu Sans"})),
      Stock(std::make_shared<Font>(LogFont{.height = 16, .faceName = "DejaVu Sans"})),
      Stock(std::make_shared<Font>(LogFont{.height = 16, .faceName = "DejaVu Sans"})),
      Stock(std::make_shared<Palette>(DefaultPaletteEntries())),
      Stock(std::make_shared<Font>(LogFont{.height = 16, .faceName = "DejaVu Sans Mono"})),
      Stock(std::make_shared<Font>(LogFont{.height = -11, .faceName = "DejaVu Sans"})),
  };
  if (which < 0 || which >= 18) return nullptr;
  return kStock[which];
}

std::uint32_t GetPaletteEntries(const Palette& palette, std::uint32_t start, std::uint32_t count,
                                PaletteEntry* out) {
  if (!out) return static_cast<std::uint32_t>(palette.entries.size());
  if (start >= palette.entries.size()) return 0;
  const std::uint32_t n =
      std::min<std::uint32_t>(count, static_cast<std::uint32_t>(palette.entries.size()) - start);
  std::copy_n(palette.entries.begin() + start, n, out);
  return n;
}

std::uint32_t SetPaletteEntries(Palette& palette, std::uint32_t start, std::uint32_t count,
                                const PaletteEntry* in) {
  if (!in || start >= palette.entries.size()) return 0;
  const std::uint32_t n =
      std::min<std::uint32_t>(count, static_cast<std::uint32_t>(palette.entries.size()) - start);
  std::copy_n(in, n, palette.entries.begin() + start);
  return n;
}

std::uint32_t GetNearestPaletteIndex(const Palette& palette, ColorRef color) {
  std::uint32_t best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (std::uint32_t i = 0; i < palette.entries.size(); ++i) {
    const auto& e = palette.entries[i];
    const long dr = e.red - RedOf(color), dg = e.green - GreenOf(color), db = e.blue - BlueOf(color);
    const long d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

bool UnrealizeObject(const GdiHandle& object) { return object != nullptr; }

namespace {
std::int32_t RowBytes(const Bitmap& bitmap) {
  const auto& impl = bitmap.impl();
  const int bits = impl.mono ? 1 : 24;
  return ((impl.image.width() * bits + 15) / 16) * 2;
}
}  // namespace

BitmapHandle CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel,
                          const void* bits) {
  if (planes != 1) return nullptr;
  if (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  BitmapHandle bitmap = MakeBitmap(width, height, bitsPerPixel == 1);
  if (!bitmap || !bits) return bitmap;
  QImage& image = bitmap->impl().image;
  const auto* in = static_cast<const std::uint8_t*>(bits);
  const int stride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = in + static_cast<std::size_t>(y) * stride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      if (bitsPerPixel == 1) {
        const bool white = (row[x >> 3] >> (7 - (x & 7))) & 1;
        out[x] = white ? 0xFFFFFFFFu : 0xFF000000u;
      } else {
        const int step = static_cast<int>(bitsPerPixel) / 8;
        const std::uint8_t* px = row + x * step;
        out[x] = qRgb(px[2], px[1], px[0]);
      }
    }
  }
  return bitmap;
}

BitmapInfo GetBitmapInfo(const Bitmap& bitmap) {
  const auto& impl = bitmap.impl();
  BitmapInfo info;
  info.width = impl.image.width();
  info.height = impl.image.height();
  info.widthBytes = RowBytes(bitmap);
  info.planes = 1;
  info.bitsPixel = impl.mono ? 1 : 24;
  return info;
}

std::int32_t GetBitmapBits(const Bitmap& bitmap, std::int32_t maxBytes, void* out) {
  auto& impl = const_cast<Bitmap&>(bitmap).impl();
  SurfaceAccess access(&impl);
  const std::int32_t stride = RowBytes(bitmap);
  const int w = impl.image.width();
  const int h = impl.image.height();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * stride;
    const auto* in = reinterpret_cast<const QRgb*>(impl.image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      if (impl.mono) {
        if ((in[x] & 0xFFFFFF) != 0) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      } else {
        row[3 * x] = static_cast<std::uint8_t>(qBlue(in[x]));
        row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
        row[3 * x + 2] = static_cast<std::uint8_t>(qRed(in[x]));
      }
    }
  }
  const std::int32_t n = std::min<std::int32_t>(maxBytes, static_cast<std::int32_t>(rows.size()));
  if (n <= 0 || !out) return 0;
  std::memcpy(out, rows.data(), static_cast<std::size_t>(n));
  return n;
}

std::int32_t SetBitmapBits(Bitmap& bitmap, std::int32_t bytes, const void* in) {
  auto& impl = bitmap.impl();
  SurfaceAccess access(&impl);
  const std::int32_t stride = RowBytes(bitmap);
  const int w = impl.image.width();
  const int rows = std::min(impl.image.height(), stride > 0 ? bytes / stride : 0);
  if (!in) return 0;
  const auto* data = static_cast<const std::uint8_t*>(in);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
    auto* out = reinterpret_cast<QRgb*>(impl.image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      if (impl.mono) {
        out[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
      } else {
        out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      }
    }
  }
  return rows * stride;
}

std::uint8_t* DibSectionBits(Bitmap& bitmap) {
  auto& impl = bitmap.impl();
  if (!impl.dibSection) return nullptr;
  if (!impl.bitsOut) {
    impl.bitsOut = true;
    impl.PushBits();
  }
  return impl.dibBits.data();
}

std::int32_t DibSectionStride(const Bitmap& bitmap) {
  return bitmap.impl().dibSection ? bitmap.impl().dibStride : 0;
}

}  // namespace platform::gdi
