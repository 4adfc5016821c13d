#include "platform/gdi/cell_rows.h"

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

bool DcImpl::DoCellRow(Point origin, int cellWidth, int cellHeight, int textTop, std::string_view letters,
                       const ColorRef* texts, const ColorRef* backs) {
  // Surfaces without a batch form draw cell by cell.
  for (size_t i = 0; i < letters.size(); ++i) {
    const int left = origin.x + static_cast<int>(i) * cellWidth;
    if (!DoPatBltColor(Rect{left, origin.y, left + cellWidth, origin.y + cellHeight}, backs[i])) return false;
    const ColorRef oldText = st.textColor;
    const int oldMode = st.bkMode;
    st.textColor = texts[i];
    st.bkMode = TRANSPARENT;
    const bool drawn = DoTextOut({left, origin.y + textTop}, 0, nullptr, letters.substr(i, 1));
    st.textColor = oldText;
    st.bkMode = oldMode;
    if (!drawn) return false;
  }
  return true;
}

bool DcImpl::DoPatBltColor(const Rect& box, ColorRef color) {
  const BrushHandle brush = CreateSolidBrush(color);
  return FillRect(*this, box, brush);
}

bool DrawCellRow(Dc& dc, int x, int y, int cellWidth, int cellHeight, int textTop, std::string_view letters,
                 const ColorRef* texts, const ColorRef* backs) {
  if (letters.empty()) return true;
  if (cellWidth <= 0 || cellHeight <= 0 || texts == nullptr || backs == nullptr) return false;
  return static_cast<DcImpl&>(dc).DoCellRow({x, y}, cellWidth, cellHeight, textTop, letters, texts, backs);
}

}  // namespace platform::gdi
