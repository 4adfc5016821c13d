#include "sequence/sequence_text.h"

#include <algorithm>
#include <set>

namespace sequence {

namespace {

constexpr size_t kMaxFormats = 0xFFFF;

}  // namespace

void SequenceText::SetText(std::vector<std::string> lines, const TextFormat& format) {
  lines_ = std::move(lines);
  table_.clear();
  index_.clear();
  uint16_t f = Intern(format);
  formats_.assign(lines_.size(), {});
  for (size_t i = 0; i < lines_.size(); ++i) formats_[i].assign(lines_[i].size() + 1, f);
  startsValid_ = false;
  lineTwips_.assign(lines_.size(), -1);
  lineUniform_.assign(lines_.size(), -1);
  anchor_ = caret_ = 0;
}

int64_t SequenceText::LineStart(int line) const {
  if (!startsValid_) {
    starts_.resize(lines_.size() + 1);
    int64_t at = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      starts_[i] = at;
      at += static_cast<int64_t>(lines_[i].size()) + 1;
    }
    starts_[lines_.size()] = at;
    startsValid_ = true;
  }
  return starts_[static_cast<size_t>(std::clamp(line, 0, LineCount()))];
}

int64_t SequenceText::Length() const { return LineStart(LineCount()); }

int SequenceText::LineOfPosition(int64_t position) const {
  if (lines_.empty()) return 0;
  LineStart(0);
  auto it = std::upper_bound(starts_.begin(), starts_.end() - 1, position);
  int line = static_cast<int>(it - starts_.begin()) - 1;
  return std::clamp(line, 0, LineCount() - 1);
}

char SequenceText::CharAt(int64_t position) const {
  if (position < 0 || position >= Length()) return 0;
  int line = LineOfPosition(position);
  int64_t column = position - LineStart(line);
  const std::string& text = lines_[static_cast<size_t>(line)];
  return column < static_cast<int64_t>(text.size()) ? text[static_cast<size_t>(column)] : '\n';
}

std::string SequenceText::TextRange(int64_t start, int64_t end) const {
  Clamp(&start);
  Clamp(&end);
  std::string out;
  for (int64_t p = start; p < end;) {
    int line = LineOfPosition(p);
    int64_t column = p - LineStart(line);
    const std::string& text = lines_[static_cast<size_t>(line)];
    int64_t take = std::min<int64_t>(end - p, static_cast<int64_t>(text.size()) - column);
    if (take > 0) {
      out.append(text, static_cast<size_t>(column), static_cast<size_t>(take));
      p += take;
    } else {
      out += "\r\n";
      p += 1;
    }
  }
  return out;
}

uint16_t SequenceText::Intern(const TextFormat& format) {
  auto key = std::make_tuple(format.text, format.back, format.twips);
  auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  if (table_.size() >= kMaxFormats) Compact();
  auto index = static_cast<uint16_t>(table_.size());
  table_.push_back(format);
  index_[key] = index;
  return index;
}

// Keeps only the formats that characters use, renumbered.
void SequenceText::Compact() {
  std::vector<int32_t> map(table_.size(), -1);
  std::vector<TextFormat> kept;
  for (auto& line : formats_)
    for (uint16_t& f : line) {
      if (map[f] < 0) {
        map[f] = static_cast<int32_t>(kept.size());
        kept.push_back(table_[f]);
      }
      f = static_cast<uint16_t>(map[f]);
    }
  table_ = std::move(kept);
  index_.clear();
  for (size_t i = 0; i < table_.size(); ++i)
    index_[std::make_tuple(table_[i].text, table_[i].back, table_[i].twips)] = static_cast<uint16_t>(i);
}

void SequenceText::Touch(int line) {
  lineTwips_[static_cast<size_t>(line)] = -1;
  lineUniform_[static_cast<size_t>(line)] = -1;
}

void SequenceText::Clamp(int64_t* position) const { *position = std::clamp<int64_t>(*position, 0, Length()); }

void SequenceText::ApplyFull(int64_t start, int64_t end, const TextFormat& format) {
  Clamp(&start);
  Clamp(&end);
  if (start >= end) return;
  uint16_t f = Intern(format);
  for (int line = LineOfPosition(start); line < LineCount() && LineStart(line) < end; ++line) {
    int64_t from = std::max<int64_t>(start - LineStart(line), 0);
    int64_t to = std::min<int64_t>(end - LineStart(line), static_cast<int64_t>(formats_[static_cast<size_t>(line)].size()));
    auto& cells = formats_[static_cast<size_t>(line)];
    std::fill(cells.begin() + from, cells.begin() + to, f);
    // A line of one height given more cells of that height keeps it.
    auto l = static_cast<size_t>(line);
    if (lineTwips_[l] < 0 || lineUniform_[l] != 1 || lineTwips_[l] != format.twips) Touch(line);
  }
}

void SequenceText::ApplySize(int64_t start, int64_t end, int32_t twips) {
  Clamp(&start);
  Clamp(&end);
  if (start >= end) return;
  // Each format in use maps to the same colours at the new height.
  std::vector<int32_t> map(table_.size(), -1);
  for (int line = LineOfPosition(start); line < LineCount() && LineStart(line) < end; ++line) {
    int64_t from = std::max<int64_t>(start - LineStart(line), 0);
    int64_t to = std::min<int64_t>(end - LineStart(line), static_cast<int64_t>(formats_[static_cast<size_t>(line)].size()));
    auto& cells = formats_[static_cast<size_t>(line)];
    for (int64_t c = from; c < to; ++c) {
      uint16_t& f = cells[static_cast<size_t>(c)];
      if (f >= map.size()) map.resize(f + 1u, -1);
      if (map[f] < 0) {
        TextFormat resized = table_[f];
        resized.twips = twips;
        map[f] = Intern(resized);
        if (map.size() < table_.size()) map.resize(table_.size(), -1);
      }
      f = static_cast<uint16_t>(map[f]);
    }
    Touch(line);
  }
}

TextFormat SequenceText::FormatAt(int64_t position) const {
  if (lines_.empty()) return {};
  Clamp(&position);
  int line = LineOfPosition(position);
  int64_t column = std::min<int64_t>(position - LineStart(line),
                                     static_cast<int64_t>(formats_[static_cast<size_t>(line)].size()) - 1);
  return table_[formats_[static_cast<size_t>(line)][static_cast<size_t>(column)]];
}

int32_t SequenceText::LineTwips(int line) const {
  auto l = static_cast<size_t>(line);
  if (lineTwips_[l] < 0) {
    int32_t most = 0;
    bool uniform = true;
    const uint16_t* cells = formats_[l].data();
    const size_t count = formats_[l].size();
    const TextFormat* table = table_.data();
    int32_t first = table[cells[0]].twips;
    uint16_t last = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
      if (cells[i] == last) continue;
      last = cells[i];
      most = std::max(most, table[last].twips);
      uniform = uniform && table[last].twips == first;
    }
    lineTwips_[l] = most;
    lineUniform_[l] = uniform ? 1 : 0;
  }
  return lineTwips_[l];
}

bool SequenceText::LineIsUniform(int line) const {
  LineTwips(line);
  return lineUniform_[static_cast<size_t>(line)] == 1;
}

void SequenceText::SetSelection(int64_t anchor, int64_t caret) {
  Clamp(&anchor);
  Clamp(&caret);
  anchor_ = anchor;
  caret_ = caret;
}

void SequenceText::ReplaceSelection(const std::string& text) {
  if (lines_.empty()) {
    lines_.emplace_back();
    formats_.push_back({Intern(TextFormat{})});
    lineTwips_.push_back(-1);
    lineUniform_.push_back(-1);
  }
  int64_t start = SelectionStart(), end = SelectionEnd();
  Clamp(&start);
  Clamp(&end);
  int first = LineOfPosition(start), last = LineOfPosition(end);
  auto startColumn = static_cast<size_t>(start - LineStart(first));
  auto endColumn = static_cast<size_t>(end - LineStart(last));
  uint16_t format = formats_[static_cast<size_t>(first)][startColumn > 0 ? startColumn - 1 : 0];
  // The head of the first line, the new text, the tail of the last line.
  std::string head = lines_[static_cast<size_t>(first)].substr(0, startColumn);
  std::vector<uint16_t> headFormats(formats_[static_cast<size_t>(first)].begin(),
                                    formats_[static_cast<size_t>(first)].begin() + static_cast<int64_t>(startColumn));
  std::string tail = lines_[static_cast<size_t>(last)].substr(std::min(endColumn, lines_[static_cast<size_t>(last)].size()));
  std::vector<uint16_t> tailFormats(formats_[static_cast<size_t>(last)].begin() + static_cast<int64_t>(endColumn),
                                    formats_[static_cast<size_t>(last)].end());
  std::vector<std::string> newLines{head};
  std::vector<std::vector<uint16_t>> newFormats{headFormats};
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      newFormats.back().push_back(format);  // the break
      newLines.emplace_back();
      newFormats.emplace_back();
      continue;
    }
    newLines.back() += c;
    newFormats.back().push_back(format);
  }
  int64_t caret = LineStart(first);
  for (size_t i = 0; i + 1 < newLines.size(); ++i) caret += static_cast<int64_t>(newLines[i].size()) + 1;
  caret += static_cast<int64_t>(newLines.back().size());
  newLines.back() += tail;
  newFormats.back().insert(newFormats.back().end(), tailFormats.begin(), tailFormats.end());
  auto from = static_cast<int64_t>(first), to = static_cast<int64_t>(last) + 1;
  lines_.erase(lines_.begin() + from, lines_.begin() + to);
  lines_.insert(lines_.begin() + from, newLines.begin(), newLines.end());
  formats_.erase(formats_.begin() + from, formats_.begin() + to);
  formats_.insert(formats_.begin() + from, newFormats.begin(), newFormats.end());
  lineTwips_.assign(lines_.size(), -1);
  lineUniform_.assign(lines_.size(), -1);
  startsValid_ = false;
  anchor_ = caret_ = caret;
}

void SequenceText::DeleteBackward() {
  if (anchor_ == caret_) {
    if (caret_ == 0) return;
    anchor_ = caret_ - 1;
  }
  ReplaceSelection("");
}

void SequenceText::DeleteForward() {
  if (anchor_ == caret_) {
    if (caret_ + 1 >= Length()) return;  // the final break stays
    anchor_ = caret_ + 1;
  }
  ReplaceSelection("");
}

}  // namespace sequence
