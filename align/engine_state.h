// The alignment engine's one process-wide state: the sequence store, profile
// bookkeeping, file names, the parameter set and the log, with the message,
// store and text helpers that every part of the engine shares.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/roles/role_slot.h"

namespace align {

// One alphabet for proteins and nucleic acids; a residue's code is its index.
inline constexpr char kResidueAlphabet[] = "ABCDEFGHIKLMNPQRSTUVWXYZ-";
inline constexpr int kMaxResidueCode = 23;
inline constexpr int kPutGapCode = 24;        // '-' stored by PutClustalSequence
inline constexpr int kInsertedGapCode = 30;   // gap put in by an alignment
inline constexpr int kInputGapCode = 31;      // '-' read from a file
inline constexpr int kEndOfRowCode = 253;     // -3 as a signed byte
inline constexpr int kProfileRowEnd = 127;    // closes a profile row
inline constexpr int kMaxNameLength = 30;
inline constexpr int kMaxTitleLength = 60;

inline bool IsResidueCode(int code) { return code >= 0 && code <= kMaxResidueCode; }

// Codes at positions 1..length; index 0 unused; length + 2 bytes.
using SequenceRow = std::vector<std::uint8_t>;

struct AlignmentParameters {
  float proteinGapOpen = 10.0f, nucleicGapOpen = 15.0f;
  float proteinGapExtend = 0.2f, nucleicGapExtend = 6.66f;
  float proteinPairGapOpen = 10.0f, nucleicPairGapOpen = 15.0f;
  float proteinPairGapExtend = 0.1f, nucleicPairGapExtend = 6.66f;
  std::string matrixName = "gonnet";
  std::string dnaMatrixName = "iub";
  std::string pairMatrixName = "gonnet";
  std::string pairDnaMatrixName = "iub";
  float transitionWeight = 0.5f;
  bool negativeMatrix = false;
  bool noWeights = false;
  int divergenceCutoff = 30;
  bool useEndGaps = false;
  int gapDist = 4;
  bool noPrefPenalties = false;
  bool noHydPenalties = false;
  bool noVarPenalties = true;
  std::string hydrophilicResidues = "GPSNDQEKR";
  bool outputOrderAligned = true;
  // Threads that share the pairwise alignments: 0 for one per core.
  int pairwiseThreads = 0;
  // Current values, copied from the protein or nucleic defaults.
  float gapOpen = 0.0f, gapExtend = 0.0f;
  float pairGapOpen = 0.0f, pairGapExtend = 0.0f;
};

struct AlignmentEngineState {
  // Sequence store; per-slot vectors have slotCapacity + 1 entries (0 unused).
  int sequenceCount = 0;
  int slotCapacity = 0;
  std::vector<std::string> sequenceNames;
  std::vector<std::string> sequenceTitles;
  std::vector<int> sequenceLengths;
  std::vector<SequenceRow> sequenceRows;
  std::vector<int> outputOrder;
  std::vector<std::vector<double>> tmat;
  std::vector<int> sequenceWeights;
  bool isNucleic = false;
  int longestNameLength = 0;
  int maxAlignmentLength = 0;

  bool storeEmpty = false;
  bool profile1Empty = false;
  bool profile2Empty = false;
  int profile1Count = 0;
  int profileNumber = 0;

  std::string inputFileName;
  std::string sequenceFileName;
  std::string guideTreeName;
  std::string profile1Name, profile2Name;
  std::string profile1TreeName, profile2TreeName;
  std::string clustalOutputName;

  std::FILE* logStream = nullptr;
  bool initialised = false;
  int clustalFileCounter = 0;
  // The score of the last complete multiple alignment of the store; none
  // before the first, and none again once an alignment fails or two
  // profiles are aligned (that alignment is not scored).
  bool hasAlignmentScore = false;
  long long alignmentScore = 0;
  int matavscore = 0;
  // Set by ClustalError and ClustalFatal: the last failure of the running entry.
  std::string lastError;
  // Folder of the engine's work files; empty means platform::WorkFolder().
  std::string workFolder;

  AlignmentParameters params;
};

AlignmentEngineState& Engine();

// Frees the store, closes the log and returns the engine to its start-up
// state (tests; the workbench never calls it). The sinks stay installed.
void ResetAlignmentEngine();

// What the engine reports while it runs: its message boxes, every text it
// writes to its log, and the progress of a long stage (its name, the steps
// done and the steps in all), each on the thread that called the engine's
// entry. The sequence workspace that runs the engine installs its object (a
// box, the output window, the status bar); the stand-in drops them all, as a
// run without a workspace does.
class AlignmentReports {
 public:
  virtual ~AlignmentReports() = default;
  virtual void ShowMessageBox(const std::string& text, const std::string& caption) {
    (void)text;
    (void)caption;
  }
  virtual void Output(const std::string& text) { (void)text; }
  virtual void Progress(const std::string& stage, int done, int total) {
    (void)stage;
    (void)done;
    (void)total;
  }
};
RoleSlot<AlignmentReports>& AlignmentReportsRole();

void ShowEngineMessageBox(const std::string& text, const std::string& caption);
void ReportAlignmentProgress(const std::string& stage, int done, int total);

// The folder of work files; relative names are taken inside it.
std::string EngineWorkFolder();
std::string WorkPath(const std::string& name);

// Thrown by ClustalFatal; caught by every entry, which then returns.
struct ClustalFatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Messages, written to the log in the engine's fixed forms.
void ClustalFatal(const char* format, ...) __attribute__((format(printf, 1, 2), noreturn));
void ClustalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ClustalWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ClustalInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteLog(const std::string& text);
char ClustalAskYesNo(const std::string& question, const std::string& prompt);
void PromptString(const std::string& prompt, std::string& answer);
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Raw blocks for callers that need them (the store itself uses containers):
// a zero-filled block, a resized block, and a release that returns null.
// Out of memory and a resize of a null block are fatal.
void* CheckedAlloc(size_t size);
void* ckrealloc(void* block, size_t size);
void* ckfree(void* block);

// Store.
void AllocateSequenceStore(int n);
void GrowSequenceStore(int first, int n);
void FreeSequenceStore(int n);
void AllocateSequenceRow(int slot, int length);
void ResizeSequenceRow(int slot, int length);
// Makes the distance matrix (tmat) square over every slot of the store, zero
// where nothing was computed yet: the store does not hold it until an
// alignment, a guide tree or a distance needs it.
void EnsureDistanceMatrix();
// Makes the store hold at least `slots` slots, keeping what it has.
void EnsureSlotCapacity(int slots);

// Text helpers.
std::string FileStem(const std::string& path);
void TrimTrailingSpace(std::string& line);
void BlankToUnderscore(std::string& text);
bool StartsWithKeyword(const std::string& line, const char* keyword);
bool FirstWordIs(const std::string& line, const char* word);
bool IsBlankOrRulerLine(const std::string& line);

// 128 entries: a residue letter (either case) or '-' maps to its upper-case
// form, everything else to 0.
extern char residueCharTable[128];
void FillResidueCharTable();

// Sets the four current gap penalties from the defaults for the store's type.
void SetMultipleGapPenalties();
void SetAllGapPenalties();

}  // namespace align
