// One-time initialisation and the entries that move sequences in and out of
// the store.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "align/alignment_engine.h"
#include "align/score_matrices.h"
#include "align/sequence_input.h"

namespace align {

namespace {

void InitEngineFlags() {
  AlignmentEngineState& e = Engine();
  e.storeEmpty = true;
  e.profile1Empty = true;
  e.profile2Empty = true;
}

void InitClustal() {
  InitEngineFlags();
  InitMatrixCrossReferences();
  FillResidueCharTable();
}

int PutCode(char ch) {
  unsigned char u = static_cast<unsigned char>(ch);
  if (ch == '-') return kPutGapCode;
  // Only letters become residues: lower case counts as upper case, anything
  // else is a gap, so that no outside character can index past a matrix.
  if (std::islower(u)) u = static_cast<unsigned char>(std::toupper(u));
  if (u < 'A' || u > 'Z') return kPutGapCode;
  int v = u - 'A';
  if (v >= 10 && v <= 14) return v - 1;
  if (v > 14) return v - 2;
  return v;
}

std::string CleanName(const char* name) {
  std::string text(name, strnlen(name, 4096));
  if (text.size() > static_cast<size_t>(kMaxNameLength)) text.resize(kMaxNameLength);
  TrimTrailingSpace(text);
  BlankToUnderscore(text);
  return text;
}

}  // namespace

void InitClustalOnce() {
  AlignmentEngineState& e = Engine();
  if (e.initialised) return;
  e.initialised = true;
  e.logStream = std::fopen(WorkPath("alignment.out").c_str(), "w");
  InitClustal();
}

const std::string& LastAlignmentError() { return Engine().lastError; }

int GetClustalSequenceName(int index, char* dst) {
  AlignmentEngineState& e = Engine();
  if (index < 0 || index >= e.sequenceCount || index + 1 > e.slotCapacity) return -1;
  const std::string& name = e.sequenceNames[index + 1];
  std::memcpy(dst, name.c_str(), name.size() + 1);
  return static_cast<int>(name.size());
}

int GetClustalSequence(int index, char* dst) {
  AlignmentEngineState& e = Engine();
  if (index < 0 || index >= e.sequenceCount || index + 1 > e.slotCapacity) return e.sequenceCount;
  int slot = index + 1;
  int length = e.sequenceLengths[slot];
  if (dst == nullptr) return length;
  const SequenceRow& row = e.sequenceRows[slot];
  for (int i = 1; i <= length; ++i) {
    int code = i < static_cast<int>(row.size()) ? row[i] : kInsertedGapCode;
    dst[i - 1] = IsResidueCode(code) ? kResidueAlphabet[code] : '-';
  }
  return length;
}

int PutClustalSequence(int index, int length, int count, const char* residues, const char* name) {
  AlignmentEngineState& e = Engine();
  if (index < 0 || index >= count) return count;
  try {
    if (residues == nullptr) {
      EnsureSlotCapacity(count);
      e.sequenceCount = count;
      // The store now holds what was put in: make it usable by the actions
      // (type, name width, work size) as a file read would.
      int longest = 0;
      int longestName = 0;
      for (int s = 1; s <= count; ++s) {
        e.outputOrder[s] = s;
        if (e.sequenceNames[s].empty()) e.sequenceNames[s] = "seq" + std::to_string(s);
        longest = std::max(longest, e.sequenceLengths[s]);
        longestName = std::max(longestName, static_cast<int>(e.sequenceNames[s].size()));
        if (e.sequenceRows[s].size() < static_cast<size_t>(e.sequenceLengths[s]) + 2) {
          ResizeSequenceRow(s, e.sequenceLengths[s]);
        }
      }
      if (count > 0) {
        e.storeEmpty = false;
        e.maxAlignmentLength = 2 * longest;
        e.longestNameLength = std::max(10, longestName);
        const SequenceRow& row = e.sequenceRows[1];
        std::string letters(" ");
        for (int i = 1; i <= e.sequenceLengths[1]; ++i) {
          letters += IsResidueCode(row[i]) ? kResidueAlphabet[row[i]] : '-';
        }
        e.isNucleic = IsDnaSequence(letters, e.sequenceLengths[1]);
      }
      return 0;
    }
    if (length < 0) length = 0;
    int slot = index + 1;
    EnsureSlotCapacity(slot);
    ResizeSequenceRow(slot, length);
    SequenceRow& row = e.sequenceRows[slot];
    for (int i = 0; i < length; ++i) row[i + 1] = static_cast<std::uint8_t>(PutCode(residues[i]));
    row[length + 1] = kEndOfRowCode;
    e.sequenceLengths[slot] = length;
    if (name != nullptr) {
      e.sequenceNames[slot] = CleanName(name);
    } else if (e.sequenceNames[slot].empty()) {
      e.sequenceNames[slot] = "seq" + std::to_string(slot);
    }
    e.maxAlignmentLength = std::max(e.maxAlignmentLength, 2 * length);
    return length;
  } catch (const ClustalFatalError&) {
    return -1;
  }
}

}  // namespace align
