// Letters drawn once and copied afterwards. A row of character cells shows
// few distinct letters in few colours many times over: each (font, letter,
// colour) is drawn the first time into a small image on a transparent
// ground, and every later cell copies that image. Letters are drawn without
// anti-aliasing, so a copy lays down exactly the pixels that drawing the
// letter there would.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <unordered_map>

namespace platform::gdi {

struct CachedGlyph {
  QImage image;   // null for a letter that leaves no pixel
  QPoint offset;  // of the image's corner from the pen position (left edge, baseline)
};

// The letters of one font.
class FontGlyphs {
 public:
  explicit FontGlyphs(const QFont& font);
  // The letter in the colour (0xRRGGBB); the reference stays valid while the
  // cache lives, also across later calls.
  const CachedGlyph& Letter(char letter, std::uint32_t rgb);
  std::size_t Count() const { return glyphs_.size(); }

 private:
  QFont font_;
  int ascent_ = 0;
  int pad_ = 0;
  QSize canvas_;
  std::unordered_map<std::uint64_t, CachedGlyph> glyphs_;
};

// The glyphs of a font, made on first use. The cache is emptied when it grows
// past a few thousand letters, only here, so references that a caller got
// from the FontGlyphs it holds stay valid until its next call of this.
FontGlyphs& GlyphsOfFont(const QFont& font);

}  // namespace platform::gdi
