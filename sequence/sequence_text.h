// The text of a sequence viewer: lines of characters with a format per
// character (text colour, background colour, height in twips), a selection
// and the small editing the viewer allows. Positions count characters from
// the start of the text; every line ends with a line break that counts as
// one position, so line k starts at the sum of (length + 1) over the lines
// before it.
//
// Formats are kept as 16-bit indexes into a table of the distinct formats in
// use, so that an alignment of thousands of columns costs two bytes a
// character and a colouring of every residue is a pass over arrays.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace sequence {

struct TextFormat {
  platform::gdi::ColorRef text = platform::gdi::Rgb(0, 0, 0);
  platform::gdi::ColorRef back = platform::gdi::Rgb(255, 255, 255);
  int32_t twips = 200;
  bool operator==(const TextFormat&) const = default;
};

class SequenceText {
 public:
  // Replaces the whole text; every character takes the format. The
  // selection goes to the start.
  void SetText(std::vector<std::string> lines, const TextFormat& format);

  int LineCount() const { return static_cast<int>(lines_.size()); }
  const std::string& Line(int line) const { return lines_[static_cast<size_t>(line)]; }
  int64_t LineStart(int line) const;
  // Every position, line breaks included.
  int64_t Length() const;
  // The line holding a position (the last line for the end).
  int LineOfPosition(int64_t position) const;
  // The character at a position; '\n' for a line break, 0 past the end.
  char CharAt(int64_t position) const;
  // The characters of [start, end), line breaks as "\r\n".
  std::string TextRange(int64_t start, int64_t end) const;

  // The full format on [start, end): every attribute.
  void ApplyFull(int64_t start, int64_t end, const TextFormat& format);
  // The size format: the height alone; the colours stay.
  void ApplySize(int64_t start, int64_t end, int32_t twips);
  void ApplyFullToAll(const TextFormat& format) { ApplyFull(0, Length(), format); }
  void ApplySizeToAll(int32_t twips) { ApplySize(0, Length(), twips); }
  TextFormat FormatAt(int64_t position) const;
  // The format index of character `column` of a line (its break at the
  // line's length) and the format behind an index, for painting.
  uint16_t FormatIndex(int line, int column) const {
    return formats_[static_cast<size_t>(line)][static_cast<size_t>(column)];
  }
  const TextFormat& FormatOfIndex(uint16_t index) const { return table_[index]; }
  // The largest height of a line's characters (its break included).
  int32_t LineTwips(int line) const;
  // True when every character of the line has one height.
  bool LineIsUniform(int line) const;

  // The selection: the anchor stays where it began, the caret moves.
  void SetSelection(int64_t anchor, int64_t caret);
  int64_t Anchor() const { return anchor_; }
  int64_t Caret() const { return caret_; }
  int64_t SelectionStart() const { return std::min(anchor_, caret_); }
  int64_t SelectionEnd() const { return std::max(anchor_, caret_); }
  // The selected characters become the text (line feeds break lines); the
  // new characters take the format of the character before them. The caret
  // ends after them.
  void ReplaceSelection(const std::string& text);
  // Backspace and Delete: the selection, or one character before or after
  // the caret.
  void DeleteBackward();
  void DeleteForward();

 private:
  uint16_t Intern(const TextFormat& format);
  void Compact();
  void Touch(int line);
  void Clamp(int64_t* position) const;

  std::vector<std::string> lines_;
  std::vector<std::vector<uint16_t>> formats_;  // one per character and one for the break
  std::vector<TextFormat> table_;
  std::map<std::tuple<uint32_t, uint32_t, int32_t>, uint16_t> index_;
  mutable std::vector<int64_t> starts_;  // line starts, then the total length
  mutable bool startsValid_ = false;
  mutable std::vector<int32_t> lineTwips_;  // -1: not known
  mutable std::vector<int8_t> lineUniform_;
  int64_t anchor_ = 0;
  int64_t caret_ = 0;
};

}  // namespace sequence
