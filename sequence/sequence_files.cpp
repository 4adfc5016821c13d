#include "sequence/sequence_files.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sequence/workspace_services.h"

namespace sequence {

namespace {

constexpr int kClustalLineWidth = 75;
constexpr int kMinClustalBlock = 60;

const std::string& RowLabel(const MSAString* row) {
  static const std::string empty;
  return row->baseSequence ? row->baseSequence->label : empty;
}

void AppendPadded(std::string* out, const std::string& text, size_t width) {
  *out += text;
  if (text.size() < width) out->append(width - text.size(), ' ');
}

// Row characters [from, from + count) of a row of `width` columns; a row
// shorter than the alignment is filled with gaps.
void AppendColumns(std::string* out, const MSAString* row, int from, int count) {
  const std::string& r = row->residues();
  for (int i = from; i < from + count; ++i) *out += static_cast<size_t>(i) < r.size() ? r[static_cast<size_t>(i)] : '-';
}

}  // namespace

std::string MsaClustalText(const MSA& msa, bool withPrefix) {
  std::string out;
  if (withPrefix) out += "Clustal-";
  out += msa.label;
  out += "\n\n\n";
  size_t longest = 0;
  for (const MSAString* row : msa.rows) longest = std::max(longest, RowLabel(row).size());
  int block = std::max(kClustalLineWidth - static_cast<int>(longest), kMinClustalBlock);
  for (int start = 0; start < msa.width; start += block) {
    int count = std::min(block, msa.width - start);
    for (const MSAString* row : msa.rows) {
      AppendPadded(&out, RowLabel(row), longest + 2);
      AppendColumns(&out, row, start, count);
      out += '\n';
    }
    out.append(static_cast<size_t>(count) + longest + 2, ' ');
    out += "\n\n";
  }
  return out;
}

bool WriteMsaClustal(const MSA* msa, const std::string& path, bool withPrefix) {
  if (msa == nullptr) {
    ShowWorkspaceMessage("No data to write", "Error");
    return false;
  }
  return WriteUserFile(path, MsaClustalText(*msa, withPrefix));
}

std::string MsaPhylipText(const MSA& msa) {
  std::vector<const MSAString*> selected;
  for (const MSAString* row : msa.rows)
    if (row->baseSequence && row->baseSequence->active) selected.push_back(row);
  size_t longest = 0;
  for (const MSAString* row : selected) longest = std::max(longest, RowLabel(row).size());
  std::string out = std::to_string(selected.size()) + " " + std::to_string(msa.width) + "\n";
  for (const MSAString* row : selected) {
    AppendPadded(&out, RowLabel(row), longest + 2);
    std::string columns;
    AppendColumns(&columns, row, 0, msa.width);
    std::replace(columns.begin(), columns.end(), 'X', '?');
    out += columns;
    out += '\n';
  }
  out += "\n\n";
  return out;
}

bool WriteMsaPhylip(const MSA* msa, const std::string& path) {
  if (msa == nullptr) {
    ShowWorkspaceMessage("No data to write", "Error");
    return false;
  }
  return WriteUserFile(path, MsaPhylipText(*msa));
}

bool ReadMsaFile(MSA* msa, const std::string& path) {
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) {
    ShowWorkspaceMessage("The alignment file \"" + path + "\" cannot be read.", "Error");
    return false;
  }
  std::vector<std::string> notes;
  const bool read = ReadMsaText(msa, *text, &notes);
  if (!notes.empty()) {
    std::string message = "The alignment file \"" + path + "\" was read, but not as it should be:";
    for (size_t i = 0; i < notes.size() && i < 20; ++i) message += "\n" + notes[i];
    if (notes.size() > 20) message += "\n(" + std::to_string(notes.size() - 20) + " more)";
    ShowWorkspaceMessage(message, "Warning");
  }
  return read;
}

namespace {

// One row of the file as read, before anything of the workspace changes.
struct RowRead {
  std::string name;
  std::string columns;  // gaps included
  int lastLine = 0;     // the line of its last piece
};

std::string Line(int number) { return "line " + std::to_string(number) + ": "; }

}  // namespace

bool ReadMsaText(MSA* msa, const std::string& text, std::vector<std::string>* notes) {
  std::vector<std::string> said;
  std::vector<std::string>& out = notes != nullptr ? *notes : said;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // The rows first, whole: the workspace changes only once the file is known
  // to hold an alignment.
  std::vector<RowRead> rows;
  bool firstBlock = true;
  size_t k = 0;
  for (size_t n = 2; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const int number = static_cast<int>(n) + 1;
    bool blank = line.find_first_not_of(" \t") == std::string::npos;
    // A conservation line, or an empty line after rows, ends the block.
    if ((!line.empty() && (line[0] == ' ' || line[0] == '\t')) || (blank && k > 0)) {
      if (k > 0) firstBlock = false;
      k = 0;
      continue;
    }
    if (line.size() <= 3) continue;
    size_t nameEnd = line.find_first_of(" \t");
    std::string name = line.substr(0, nameEnd);
    if (firstBlock) {
      rows.push_back(RowRead{name, std::string(), number});
    } else if (k >= rows.size()) {
      out.push_back(Line(number) + "the row \"" + name + "\" is beyond the " + std::to_string(rows.size()) +
                    " rows of the first block; it is passed over");
      k += 1;
      continue;
    }
    RowRead& row = rows[k];
    if (nameEnd != std::string::npos) {
      size_t chunkStart = line.find_first_not_of(" \t", nameEnd);
      if (chunkStart != std::string::npos) {
        size_t chunkEnd = line.find_first_of(" \t", chunkStart);
        row.columns += line.substr(chunkStart, chunkEnd == std::string::npos ? std::string::npos : chunkEnd - chunkStart);
      }
    }
    row.lastLine = number;
    k += 1;
  }
  // Rows shorter than the longest (a file cut short within a block, a block
  // missing a row) are read as they stand, and said: the alignment's width
  // is its longest row, so that a row is never cut when it is written.
  size_t width = 0;
  for (const RowRead& row : rows) width = std::max(width, row.columns.size());
  for (const RowRead& row : rows)
    if (row.columns.size() < width)
      out.push_back(Line(row.lastLine) + "the row \"" + row.name + "\" ends after " +
                    std::to_string(row.columns.size()) + " of the " + std::to_string(width) +
                    " columns the alignment has (is the file cut short?)");

  if (!lines.empty()) msa->label = lines[0];
  // Sequences already given a row by this file: a name that comes twice
  // gets a sequence of its own for its second row.
  std::unordered_set<const Sequence*> used;
  // The first sequence of each label, as FindSequenceByLabel answers, kept
  // for the whole file rather than searched for each row.
  std::unordered_map<std::string, Sequence*> byLabel;
  for (Sequence* s : SequenceList()) byLabel.try_emplace(s->label, s);
  for (const RowRead& read : rows) {
    std::string residues;
    std::copy_if(read.columns.begin(), read.columns.end(), std::back_inserter(residues),
                 [](char c) { return c != '-'; });
    auto known = byLabel.find(read.name);
    Sequence* sequence = known != byLabel.end() ? known->second : nullptr;
    if (sequence != nullptr && used.count(sequence) == 0 && residues.size() < static_cast<size_t>(sequence->length())) {
      out.push_back(Line(read.lastLine) + "the row \"" + read.name + "\" holds " + std::to_string(residues.size()) +
                    " residues where the sequence \"" + read.name + "\" holds " +
                    std::to_string(sequence->length()) + "; that sequence is kept, and the row is read as a new one");
      sequence = nullptr;
    }
    if (sequence == nullptr || used.count(sequence) != 0) {
      sequence = AppendNewSequence(SequenceList());
      sequence->header = read.name;
      sequence->label = read.name;
      sequence->active = true;
      byLabel.try_emplace(read.name, sequence);
    }
    used.insert(sequence);
    sequence->SetLength(0);
    sequence->AppendResidues(residues.data(), static_cast<int32_t>(residues.size()));
    auto* row = new MSAString;
    row->baseMsa = msa;
    row->baseSequence = sequence;
    row->AppendResidues(read.columns.data(), static_cast<int32_t>(read.columns.size()));
    msa->rows.push_back(row);
  }
  msa->width = static_cast<int32_t>(width);
  return true;
}

}  // namespace sequence
