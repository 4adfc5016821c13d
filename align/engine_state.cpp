#include "align/engine_state.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/files/program_folders.h"
#include "platform/text/format_text.h"

namespace align {

char residueCharTable[128];

AlignmentEngineState& Engine() {
  static AlignmentEngineState state;
  return state;
}

void ResetAlignmentEngine() {
  AlignmentEngineState& e = Engine();
  if (e.logStream) std::fclose(e.logStream);
  std::string folder = e.workFolder;
  e = AlignmentEngineState{};
  e.workFolder = folder;
}

RoleSlot<AlignmentReports>& AlignmentReportsRole() {
  static AlignmentReports standIn;
  static RoleSlot<AlignmentReports> slot("alignment reports", "sequence", &standIn);
  return slot;
}

void ShowEngineMessageBox(const std::string& text, const std::string& caption) {
  AlignmentReportsRole()->ShowMessageBox(text, caption);
}

void ReportAlignmentProgress(const std::string& stage, int done, int total) {
  AlignmentReportsRole()->Progress(stage, done, total);
}

std::string EngineWorkFolder() {
  const std::string& own = Engine().workFolder;
  return own.empty() ? platform::WorkFolder() : own;
}

std::string WorkPath(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return EngineWorkFolder() + "/" + name;
}

void WriteLog(const std::string& text) {
  AlignmentEngineState& e = Engine();
  if (e.logStream) {
    std::fwrite(text.data(), 1, text.size(), e.logStream);
    std::fflush(e.logStream);
  }
  AlignmentReportsRole()->Output(text);
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  return text;
}

void ClustalFatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  WriteLog("\n\nFATAL ERROR: " + text + "\n\n");
  Engine().lastError = text;
  throw ClustalFatalError(text);
}

void ClustalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  WriteLog("\n\nERROR: " + text + "\n\n");
  Engine().lastError = text;
}

void ClustalWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  WriteLog("\n\nWARNING: " + text + "\n\n");
}

void ClustalInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  WriteLog("\n" + text);
}

void PromptString(const std::string& prompt, std::string& answer) {
  // The engine runs without a console: nothing can be read, so every
  // question takes its default.
  WriteLog(prompt + ": ");
  answer.clear();
}

char ClustalAskYesNo(const std::string& question, const std::string& prompt) {
  WriteLog("\n" + question + "\n");
  std::string answer;
  PromptString(prompt + "(y/n) ? [y]", answer);
  if (!answer.empty() && (answer[0] == 'n' || answer[0] == 'N')) return 'n';
  return 'y';
}

// ---------------------------------------------------------------- blocks

void* CheckedAlloc(size_t size) {
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) ClustalFatal("Out of memory\n");
  return block;
}

void* ckrealloc(void* block, size_t size) {
  if (block == nullptr) ClustalFatal("Bad call to ckrealloc\n");
  void* resized = std::realloc(block, size == 0 ? 1 : size);
  if (resized == nullptr) ClustalFatal("Out of memory\n");
  return resized;
}

void* ckfree(void* block) {
  if (block == nullptr) {
    ClustalWarning("Bad call to ckfree\n");
    return nullptr;
  }
  std::free(block);
  return nullptr;
}

// ---------------------------------------------------------------- store

void FreeSequenceStore(int n) {
  if (n < 1 && Engine().slotCapacity < 1) return;
  AlignmentEngineState& e = Engine();
  e.sequenceNames.clear();
  e.sequenceTitles.clear();
  e.sequenceLengths.clear();
  e.sequenceRows.clear();
  e.outputOrder.clear();
  std::vector<std::vector<double>>().swap(e.tmat);
  e.sequenceWeights.clear();
  e.slotCapacity = 0;
}

void AllocateSequenceStore(int n) {
  AlignmentEngineState& e = Engine();
  try {
    FreeSequenceStore(e.slotCapacity);
    size_t size = static_cast<size_t>(n) + 1;
    e.sequenceNames.assign(size, std::string());
    e.sequenceTitles.assign(size, std::string());
    e.sequenceLengths.assign(size, 0);
    e.sequenceRows.assign(size, SequenceRow());
    e.outputOrder.assign(size, 0);
    // The distances are made when an alignment first needs them: holding
    // the square of the count for every file read would make reading many
    // sequences cost the square of their number.
    std::vector<std::vector<double>>().swap(e.tmat);
    e.sequenceWeights.assign(size, 100);
    e.sequenceWeights[0] = 0;
    e.slotCapacity = n;
  } catch (const std::bad_alloc&) {
    ClustalFatal("Out of memory\n");
  }
}

void GrowSequenceStore(int first, int n) {
  AlignmentEngineState& e = Engine();
  int end = first + n;
  try {
    size_t size = static_cast<size_t>(end) + 1;
    e.sequenceNames.resize(size);
    e.sequenceTitles.resize(size);
    e.sequenceLengths.resize(size, 0);
    e.sequenceRows.resize(size);
    e.outputOrder.resize(size, 0);
    e.sequenceWeights.resize(size, 100);
    for (int s = first; s < end; ++s) {
      e.sequenceNames[s].clear();
      e.sequenceTitles[s].clear();
      e.sequenceLengths[s] = 0;
      e.sequenceRows[s].clear();
      e.sequenceWeights[s] = 100;
    }
    // Distances already made grow with the store, the new ones 0.
    if (!e.tmat.empty()) e.tmat.resize(size);
    for (size_t s = 0; s < e.tmat.size(); ++s) {
      std::vector<double>& row = e.tmat[s];
      row.resize(size, 0.0);
      if (static_cast<int>(s) >= first) {
        std::fill(row.begin(), row.end(), 0.0);
      } else {
        for (int t = first; t < end; ++t) row[t] = 0.0;
      }
    }
    e.slotCapacity = end;
  } catch (const std::bad_alloc&) {
    ClustalFatal("Out of memory\n");
  }
}

void EnsureDistanceMatrix() {
  AlignmentEngineState& e = Engine();
  const size_t size = static_cast<size_t>(std::max(e.slotCapacity, 0)) + 1;
  if (e.tmat.size() == size) return;
  try {
    if (e.tmat.empty()) {
      e.tmat.assign(size, std::vector<double>(size, 0.0));
    } else {
      e.tmat.resize(size);
      for (std::vector<double>& row : e.tmat) row.resize(size, 0.0);
    }
  } catch (const std::bad_alloc&) {
    ClustalFatal("Out of memory\n");
  }
}

void EnsureSlotCapacity(int slots) {
  AlignmentEngineState& e = Engine();
  if (slots <= e.slotCapacity) return;
  if (e.slotCapacity < 1) {
    AllocateSequenceStore(slots);
  } else {
    GrowSequenceStore(e.slotCapacity + 1, slots - e.slotCapacity);
  }
}

void AllocateSequenceRow(int slot, int length) {
  try {
    Engine().sequenceRows[slot].assign(static_cast<size_t>(length) + 2, 0);
  } catch (const std::bad_alloc&) {
    ClustalFatal("Out of memory\n");
  }
}

void ResizeSequenceRow(int slot, int length) {
  try {
    Engine().sequenceRows[slot].resize(static_cast<size_t>(length) + 2, 0);
  } catch (const std::bad_alloc&) {
    ClustalFatal("Out of memory\n");
  }
}

// ---------------------------------------------------------------- text

std::string FileStem(const std::string& path) {
  // Folders end at '/' (and at '\\' for names written on other systems); a
  // '.' inside a folder name is not an extension.
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (c == '/' || c == '\\') break;
    if (c == '.') return path.substr(0, i + 1);
  }
  return path + ".";
}

void TrimTrailingSpace(std::string& line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
}

void BlankToUnderscore(std::string& text) {
  for (char& c : text) {
    if (c == ' ' || c == ';' || c == ',' || c == '(' || c == ')' || c == ':') c = '_';
  }
}

bool StartsWithKeyword(const std::string& line, const char* keyword) {
  return line.compare(0, std::strlen(keyword), keyword) == 0;
}

bool FirstWordIs(const std::string& line, const char* word) {
  size_t end = 0;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  return line.compare(0, end, word) == 0 && std::strlen(word) == end;
}

bool IsBlankOrRulerLine(const std::string& line) {
  for (char c : line) {
    if (c == '\n') break;
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isdigit(u) && !std::isspace(u) && c != '*' && c != ':' && c != '.') return false;
  }
  return true;
}

void FillResidueCharTable() {
  std::memset(residueCharTable, 0, sizeof residueCharTable);
  for (const char* p = kResidueAlphabet; *p; ++p) {
    residueCharTable[static_cast<unsigned char>(*p)] = *p;
    residueCharTable[std::tolower(static_cast<unsigned char>(*p))] = *p;
  }
}

void SetMultipleGapPenalties() {
  AlignmentEngineState& e = Engine();
  AlignmentParameters& p = e.params;
  p.gapOpen = e.isNucleic ? p.nucleicGapOpen : p.proteinGapOpen;
  p.gapExtend = e.isNucleic ? p.nucleicGapExtend : p.proteinGapExtend;
}

void SetAllGapPenalties() {
  SetMultipleGapPenalties();
  AlignmentEngineState& e = Engine();
  AlignmentParameters& p = e.params;
  p.pairGapOpen = e.isNucleic ? p.nucleicPairGapOpen : p.proteinPairGapOpen;
  p.pairGapExtend = e.isNucleic ? p.nucleicPairGapExtend : p.proteinPairGapExtend;
}

}  // namespace align
