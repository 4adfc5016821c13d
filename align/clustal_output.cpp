#include "align/clustal_output.h"

#include <algorithm>
#include <string>
#include <vector>

#include "align/engine_state.h"

namespace align {

namespace {

const char* const kStrongGroups[] = {"STA", "NEQK", "NHQK", "NDEQ", "QHRK", "MILV", "MILF", "HY", "FYW"};
const char* const kWeakGroups[] = {"CSA", "ATV", "SAG", "STNK", "STPA", "SGND",
                                   "SNDEQK", "NDEQHK", "NEQHRK", "FVLIM", "HYF"};

template <size_t N>
bool SomeGroupHoldsAll(const char* const (&groups)[N], const int* codes, int count) {
  for (const char* group : groups) {
    bool all = true;
    for (int r = 0; r < count && all; ++r) {
      all = IsResidueCode(codes[r]) && std::string(group).find(kResidueAlphabet[codes[r]]) != std::string::npos;
    }
    if (all) return true;
  }
  return false;
}

// The last position a row shows: its length, or the position before an
// end-of-row code.
int RowEnd(int slot) {
  const AlignmentEngineState& e = Engine();
  const SequenceRow& row = e.sequenceRows[slot];
  int length = e.sequenceLengths[slot];
  for (int i = 1; i <= length && i < static_cast<int>(row.size()); ++i)
    if (row[i] == kEndOfRowCode) return i - 1;
  return std::min(length, static_cast<int>(row.size()) - 1);
}

}  // namespace

char ConservationCharacter(const int* codes, int count, bool nucleic) {
  if (count == 0) return ' ';
  int c = codes[0];
  if (!IsResidueCode(c)) return ' ';
  bool allEqual = true;
  for (int r = 0; r < count; ++r) allEqual = allEqual && codes[r] == c;
  if (allEqual) return '*';
  if (nucleic) return ' ';
  if (SomeGroupHoldsAll(kStrongGroups, codes, count)) return ':';
  if (SomeGroupHoldsAll(kWeakGroups, codes, count)) return '.';
  return ' ';
}

void WriteClustalAlignment(std::FILE* file, int firstColumn, int length, int first, int last) {
  AlignmentEngineState& e = Engine();
  e.clustalFileCounter += 1;
  std::fprintf(file, "CLUSTAL MSA #%d\n\n", e.clustalFileCounter);

  int lineLength = 80 - e.longestNameLength;
  lineLength -= lineLength % 10;
  if (lineLength > 60) lineLength = 60;
  if (lineLength < 10) lineLength = 10;
  int blocks = length / lineLength + (length % lineLength != 0 ? 1 : 0);

  std::vector<int> ends(last + 1, 0);
  for (int s = first; s <= last; ++s) ends[s] = RowEnd(s);
  auto codeAt = [&](int slot, int column) {
    return column > ends[slot] ? -1 : static_cast<int>(e.sequenceRows[slot][column]);
  };

  std::vector<int> codes;
  for (int b = 0; b < blocks; ++b) {
    int from = firstColumn + b * lineLength;
    int to = std::min(firstColumn + (b + 1) * lineLength - 1, firstColumn + length - 1);
    std::fputs("\n", file);
    for (int j = first; j <= last; ++j) {
      int slot = e.outputOrder[j];
      std::string text;
      for (int col = from; col <= to; ++col) {
        int code = codeAt(slot, col);
        text += IsResidueCode(code) ? kResidueAlphabet[code] : '-';
      }
      std::fprintf(file, "%-*s %s\n", e.longestNameLength + 5, e.sequenceNames[slot].c_str(), text.c_str());
    }
    std::string conservation(e.longestNameLength + 6, ' ');
    for (int col = from; col <= to; ++col) {
      codes.clear();
      for (int s = first; s <= last; ++s) codes.push_back(codeAt(s, col));
      conservation += ConservationCharacter(codes.data(), static_cast<int>(codes.size()), e.isNucleic);
    }
    std::fprintf(file, "%s\n", conservation.c_str());
  }
}

void CreateAlignmentOutput(std::FILE* file, int first, int last) {
  const AlignmentEngineState& e = Engine();
  int length = 0;
  for (int s = first; s <= last; ++s) length = std::max(length, e.sequenceLengths[s]);
  ClustalInfo("[Consensus Length = %d]", length);
  WriteClustalAlignment(file, 1, length, first, last);
  std::fclose(file);
}

}  // namespace align
