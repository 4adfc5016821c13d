// The five action entries: loading a sequence file, the full alignment, the
// guide tree alone, reading profiles and aligning two profiles, with the
// naming and opening of their output files.
#include <cstdio>
#include <fstream>
#include <vector>

#include "align/alignment_engine.h"
#include "align/clustal_output.h"
#include "align/guide_tree.h"
#include "align/neighbour_joining.h"
#include "align/pairwise_alignment.h"
#include "align/progressive_alignment.h"
#include "align/sequence_input.h"

namespace align {

namespace {

// An output file that is closed if the action stops before its writer runs.
struct OutputFile {
  std::FILE* file = nullptr;
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file) std::fclose(file);
  }
  // Hands the file to a writer that closes it.
  std::FILE* Release() {
    std::FILE* f = file;
    file = nullptr;
    return f;
  }
};

// Outputs live in the work folder, named after the stem's last component,
// so that no action writes into the user's folders.
std::string OutputPath(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return EngineWorkFolder() + "/" + base;
}

// The stem of the default output names; sequences put in without a file
// get a fixed one rather than the bare ".".
std::string OutputStem() {
  const std::string& input = Engine().sequenceFileName;
  return input.empty() ? std::string("sequences.") : FileStem(input);
}

std::string InputPath(const std::string& path) {
  std::string name = path;
  if (name.compare(0, 7, "file://") == 0 && name.size() > 7) {
    name = name.substr(7);
    TrimTrailingSpace(name);
  }
  return WorkPath(name);
}

std::FILE* OpenClustalOutput(const std::string& prompt, const std::string& stem, std::string& nameBuffer,
                             const char* extension) {
  (void)prompt;  // no answer can be read: the offered name is kept
  AlignmentEngineState& e = Engine();
  nameBuffer = OutputPath(stem + extension);
  if (nameBuffer == e.sequenceFileName) {
    ClustalWarning("Output file name is the same as input file.");
    // The input is never overwritten: the output goes beside it.
    nameBuffer = OutputPath(stem + "out." + extension);
  }
  std::FILE* file = std::fopen(nameBuffer.c_str(), "w");
  if (file == nullptr) {
    ShowEngineMessageBox(FormatText("Cannot open file %s", nameBuffer.c_str()), "Error");
    e.lastError = FormatText("Cannot open file %s", nameBuffer.c_str());
  }
  return file;
}

std::FILE* OpenNamedOutput(const std::string& name) {
  if (name.empty()) {
    ClustalError("Bad output file [%s]", name.c_str());
    return nullptr;
  }
  std::FILE* file = std::fopen(name.c_str(), "w");
  if (file == nullptr) ClustalError("Cannot open output file [%s]", name.c_str());
  return file;
}

bool OpenAlignmentOutputs(const std::string& stem, OutputFile& clustal) {
  clustal.file = OpenClustalOutput("\nEnter a name for the CLUSTAL output file ", stem,
                                   Engine().clustalOutputName, "aln");
  return clustal.file != nullptr;
}

std::FILE* OpenTreeFile(std::string& treeName, const std::string& prompt, const std::string& stem) {
  if (!treeName.empty()) return OpenNamedOutput(treeName);
  return OpenClustalOutput(prompt, stem, treeName, "dnd");
}

void ShowAlignmentFile() {
  const AlignmentEngineState& e = Engine();
  std::ifstream in(e.clustalOutputName, std::ios::binary);
  if (!in) {
    ClustalError("Cannot open file [%s]", e.clustalOutputName.c_str());
    return;
  }
  WriteLog("\n[Alignment File Contents]\n");
  std::string line;
  while (std::getline(in, line)) WriteLog(line + "\n");
}

void FixInsertedGaps() {
  AlignmentEngineState& e = Engine();
  for (int s = 1; s <= e.sequenceCount; ++s)
    for (int i = 1; i <= e.sequenceLengths[s]; ++i)
      if (e.sequenceRows[s][i] == kInsertedGapCode) e.sequenceRows[s][i] = kInputGapCode;
}

// Gaps are removed from the profiles only under gap-reset settings that the
// workbench never has; they stay in place.
void ResetProfile1Gaps() {}
void ResetProfile2Gaps() {}

void LogSequenceLine(int i) {
  const AlignmentEngineState& e = Engine();
  ClustalInfo("Sequence %d: %-*s   %6.d %s", i, e.longestNameLength, e.sequenceNames[i].c_str(),
              e.sequenceLengths[i], e.isNucleic ? "bp" : "aa");
}

int ReadSequences() {
  AlignmentEngineState& e = Engine();
  int count = ReadSequenceFile(1);
  if (count < 0) return count;
  if (count == 0) {
    ClustalError("No sequences in file!  Bad format?");
    return 0;
  }
  e.sequenceCount = count;
  ClustalInfo("[Input %s Sequences]", e.isNucleic ? "Dna" : "Protein");
  for (int i = 1; i <= e.sequenceCount; ++i) LogSequenceLine(i);
  SetMultipleGapPenalties();
  e.storeEmpty = false;
  return count;
}

int OpenClustalFile(const std::string& path) {
  AlignmentEngineState& e = Engine();
  std::FILE* probe = std::fopen(InputPath(path).c_str(), "r");
  if (probe == nullptr) ShowEngineMessageBox("FileOpen Failed", "Error");
  e.inputFileName = path;
  int count = ReadSequences();
  e.guideTreeName.clear();
  if (probe) std::fclose(probe);
  return count;
}

// Sequences without a residue (empty, or gaps only) give an alignment of no
// columns, which no reader of the output format takes: a store of only such
// sequences is refused (false). Those that come with real sequences are
// named in a warning and aligned as gaps.
bool SequencesHoldResidues() {
  const AlignmentEngineState& e = Engine();
  std::vector<int> without;
  for (int s = 1; s <= e.sequenceCount; ++s) {
    bool residue = false;
    for (int i = 1; i <= e.sequenceLengths[s] && !residue; ++i) residue = IsResidueCode(e.sequenceRows[s][i]);
    if (!residue) without.push_back(s);
  }
  if (static_cast<int>(without.size()) == e.sequenceCount) {
    ClustalError("All sequences are empty: there is nothing to align.");
    return false;
  }
  if (!without.empty()) {
    constexpr size_t kNamed = 5;
    std::string names;
    for (size_t k = 0; k < without.size() && k < kNamed; ++k)
      names += (k == 0 ? "" : ", ") + e.sequenceNames[without[k]];
    if (without.size() > kNamed) names += ", ...";
    const int count = static_cast<int>(without.size());
    const std::string text = FormatText("%d sequence%s without residues (%s) %s aligned as gaps only", count,
                                        count == 1 ? "" : "s", names.c_str(), count == 1 ? "is" : "are");
    ClustalWarning("%s", text.c_str());
    ShowEngineMessageBox(text, "Warning");
  }
  return true;
}

bool AlignSequences(std::string& treeName) {
  AlignmentEngineState& e = Engine();
  e.hasAlignmentScore = false;
  if (e.storeEmpty) {
    ClustalError("No sequences in memory. Load sequences first.");
    return false;
  }
  if (!SequencesHoldResidues()) return false;
  std::string stem = OutputStem();
  OutputFile clustal;
  if (!OpenAlignmentOutputs(stem, clustal)) return false;
  const int n = e.sequenceCount;
  OutputFile tree;
  if (n >= 2) {
    tree.file = OpenTreeFile(treeName, "\nEnter name for new GUIDE TREE           file  ", stem);
    if (tree.file == nullptr) return false;
  }
  ClustalInfo("[Pairwise Alignment]");
  SetAllGapPenalties();
  PairwiseAlign(0, n, 0, n);
  if (n >= 2) WriteGuideTree(tree.Release(), 1, n);
  if (ProgressiveAlign(treeName) <= 0) return false;
  CreateAlignmentOutput(clustal.Release(), 1, n);
  ShowAlignmentFile();
  treeName.clear();
  e.hasAlignmentScore = true;
  return true;
}

bool BuildGuideTree(std::string& treeName, std::string& written) {
  AlignmentEngineState& e = Engine();
  if (e.storeEmpty) {
    ClustalError("No sequences in memory. Load sequences first.");
    return false;
  }
  std::string stem = OutputStem();
  const int n = e.sequenceCount;
  if (n <= 1) {
    ClustalError("Less than 2 sequences in memory. Phylogenetic tree cannot be built.");
    return false;
  }
  ClustalInfo("[Pairwise Alignment]");
  SetAllGapPenalties();
  PairwiseAlign(0, n, 0, n);
  OutputFile tree;
  tree.file = OpenTreeFile(treeName, "\nEnter name for new GUIDE TREE           file  ", stem);
  if (tree.file == nullptr) return false;
  WriteGuideTree(tree.Release(), 1, n);
  written = treeName;
  treeName.clear();
  return true;
}

// The stem of a profile's tree file; an empty source name gets a fixed one
// instead of the bare ".dnd".
std::string ProfileTreeStem(const std::string& source, const char* fallback) {
  return source.empty() ? std::string(fallback) : FileStem(source);
}

bool WriteProfileTree(int first, int count, std::string& treeName, const char* prompt,
                      const std::string& stem) {
  EnsureDistanceMatrix();
  AlignmentEngineState& e = Engine();
  for (int i = first; i < first + count; ++i) {
    for (int j = i + 1; j < first + count; ++j) {
      int p = static_cast<int>(PercentIdentity(i, j));
      e.tmat[i][j] = e.tmat[j][i] = (100.0 - p) / 100.0;
    }
  }
  OutputFile tree;
  tree.file = OpenTreeFile(treeName, prompt, stem);
  if (tree.file == nullptr) return false;
  WriteGuideTree(tree.Release(), first, count);
  return true;
}

bool AlignProfilesAction(std::string& tree1Name, std::string& tree2Name) {
  AlignmentEngineState& e = Engine();
  e.hasAlignmentScore = false;
  if (e.profile1Empty || e.profile2Empty) {
    ClustalError("No sequences in memory. Load sequences first.");
    return false;
  }
  if (!SequencesHoldResidues()) return false;
  std::string stem = "tempprofile.";
  OutputFile clustal;
  if (!OpenAlignmentOutputs(stem, clustal)) return false;
  FixInsertedGaps();
  // Guide trees of the profiles are always built from the profiles just read:
  // a tree file left by an earlier run may belong to other sequences.
  const int p = e.profile1Count;
  const int n = e.sequenceCount;
  if (p >= 2 && !WriteProfileTree(1, p, tree1Name, "\nEnter name for new GUIDE TREE file for profile 1 ",
                                  ProfileTreeStem(e.profile1Name, "profile1.")))
    return false;
  if (n - p >= 2 &&
      !WriteProfileTree(p + 1, n - p, tree2Name, "\nEnter name for new GUIDE TREE file for profile 2 ",
                        ProfileTreeStem(e.profile2Name, "profile2.")))
    return false;
  if (PrepareProfileAlignment() == 0) return false;
  ResetProfile1Gaps();
  ResetProfile2Gaps();
  if (AlignProfilePair(tree1Name, tree2Name) == 0) return false;
  WriteLog("\n\n\n");
  CreateAlignmentOutput(clustal.Release(), 1, n);
  ShowAlignmentFile();
  tree1Name.clear();
  tree2Name.clear();
  return true;
}

// Runs an action inside the engine's failure handling: an out-of-memory
// failure ends the entry, which then reports failure.
template <typename Action>
auto RunEntry(Action action, decltype(action()) onFatal) {
  InitClustalOnce();
  Engine().lastError.clear();
  try {
    return action();
  } catch (const ClustalFatalError&) {
    return onFatal;
  } catch (const std::bad_alloc&) {
    WriteLog("\n\nFATAL ERROR: Out of memory\n\n\n");
    Engine().lastError = "Out of memory\n";
    return onFatal;
  }
}

}  // namespace

void SetPairwiseThreadCount(int count) { Engine().params.pairwiseThreads = count < 0 ? 0 : count; }

int LoadSequenceFile(const std::string& path) {
  return RunEntry([&] { return OpenClustalFile(path); }, -1);
}

bool AlignLoadedSequences() {
  return RunEntry([] { return AlignSequences(Engine().guideTreeName); }, false);
}

bool LastAlignmentScore(long long* score) {
  const AlignmentEngineState& e = Engine();
  if (e.hasAlignmentScore && score != nullptr) *score = e.alignmentScore;
  return e.hasAlignmentScore;
}

bool MakeGuideTree(std::string& outName) {
  outName.clear();
  std::string written;
  bool ok = RunEntry([&] { return BuildGuideTree(Engine().guideTreeName, written); }, false);
  if (ok) outName = written;
  return ok;
}

int ReadProfile() {
  return RunEntry(
      [] {
        AlignmentEngineState& e = Engine();
        int count = 0;
        if (e.profileNumber == 2 && e.profile1Empty) {
          ClustalError("You must read in profile number 1 first");
          return 0;
        }
        int first = 1;
        if (e.profileNumber == 1) {
          count = ReadSequenceFile(1);
          if (count < 0) return count;
          if (count == 0) {
            ClustalError("No sequences in file!  Bad format?");
            return 0;
          }
          e.profile1Count = count;
          e.sequenceCount = count;
          e.profile1Empty = false;
          e.profile2Empty = true;
        } else {
          first = e.profile1Count + 1;
          count = ReadSequenceFile(first);
          if (count < 0) return count;
          if (count == 0) {
            ClustalError("No sequences in file!  Bad format?");
            return 0;
          }
          ClustalInfo("No. of seqs in profile=%d", count);
          e.sequenceCount = e.profile1Count + count;
          ClustalInfo("Total no. of seqs     =%d", e.sequenceCount);
          e.profile2Empty = false;
          e.storeEmpty = false;
        }
        ClustalInfo("[Profile %s Sequences]", e.isNucleic ? "Dna" : "Protein");
        for (int i = first; i <= e.sequenceCount; ++i) LogSequenceLine(i);
        SetMultipleGapPenalties();
        return e.sequenceCount;
      },
      -1);
}

bool AlignProfiles(std::string& tree1Name, std::string& tree2Name) {
  return RunEntry([&] { return AlignProfilesAction(tree1Name, tree2Name); }, false);
}

}  // namespace align
