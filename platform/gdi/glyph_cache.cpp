#include "platform/gdi/glyph_cache.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <map>
#include <memory>

namespace platform::gdi {

namespace {

constexpr std::size_t kMostGlyphs = 4096;

// The smallest rectangle holding every pixel that is not transparent.
QRect InkBounds(const QImage& image) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

struct GlyphCaches {
  std::map<QString, std::unique_ptr<FontGlyphs>> fonts;
};

GlyphCaches& Caches() {
  static GlyphCaches caches;
  return caches;
}

}  // namespace

FontGlyphs::FontGlyphs(const QFont& font) : font_(font) {
  const QFontMetrics metrics(font);
  ascent_ = metrics.ascent();
  // Room on every side for strokes that reach past the letter's cell.
  pad_ = metrics.height();
  canvas_ = QSize(metrics.maxWidth() + 2 * pad_, metrics.height() + 2 * pad_);
}

const CachedGlyph& FontGlyphs::Letter(char letter, std::uint32_t rgb) {
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<unsigned char>(letter)) << 32) | (rgb & 0xFFFFFFu);
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return found->second;
  QImage canvas(canvas_, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font_);
    painter.setPen(QColor::fromRgb(rgb & 0xFFFFFFu));
    painter.drawText(QPoint(pad_, pad_ + ascent_), QString(QChar::fromLatin1(letter)));
  }
  CachedGlyph glyph;
  const QRect ink = InkBounds(canvas);
  if (!ink.isNull()) {
    glyph.image = canvas.copy(ink);
    glyph.offset = QPoint(ink.left() - pad_, ink.top() - pad_ - ascent_);
  }
  return glyphs_.emplace(key, std::move(glyph)).first->second;
}

FontGlyphs& GlyphsOfFont(const QFont& font) {
  GlyphCaches& caches = Caches();
  std::size_t count = 0;
  for (const auto& [key, glyphs] : caches.fonts) count += glyphs->Count();
  if (count > kMostGlyphs) caches.fonts.clear();
  std::unique_ptr<FontGlyphs>& slot = caches.fonts[font.key()];
  if (!slot) slot = std::make_unique<FontGlyphs>(font);
  return *slot;
}

}  // namespace platform::gdi
