#include "sequence/sequence_import.h"

#include <algorithm>
#include <vector>
#include <memory>
#include <string>
#include <cstdio>
#include <cstdlib>

#include "align/alignment_engine.h"
#include "platform/win/file_dialog.h"
#include "sequence/data_sources.h"
#include "sequence/newick.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequence_files.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace win = platform::win;

namespace {

struct FileKind {
  int kind;
  const char* text;
  const char* pattern;
};
constexpr FileKind kFileKinds[] = {
    {kFileSequences, "Sequences (.SEQ)", "*.seq"},
    {kFileSequences, "FASTA Sequences (.FASTA)", "*.fasta;*.fa;*.faa;*.fas"},
    {kFileAlignment, "Clustal Alignment (.ALN)", "*.aln"},
    {kFileTree, "Clustal Tree (.DND)", "*.dnd"},
    {kFilePerlScript, "Perl Script (.PL)", "*.pl"},
    {kFileText, "Text File (.TXT)", "*.txt"},
    {kFileProject, "Quelmar Project File (.QLPJ)", "*.qlpj"},
};

struct ResidueCode {
  const char* name;
  char code;
};
// Searched in order; the first exact match wins, so "???" is O.
constexpr ResidueCode kResidueCodes[] = {
    {"ALA", 'A'}, {"ASX", 'B'}, {"CYS", 'C'}, {"ASP", 'D'}, {"GLU", 'E'}, {"PHE", 'F'}, {"GLY", 'G'},
    {"HIS", 'H'}, {"ILE", 'I'}, {"XLE", 'J'}, {"LYS", 'K'}, {"LEU", 'L'}, {"MET", 'M'}, {"ASN", 'N'},
    {"???", 'O'}, {"PRO", 'P'}, {"GLN", 'Q'}, {"ARG", 'R'}, {"SER", 'S'}, {"THR", 'T'}, {"???", 'U'},
    {"VAL", 'V'}, {"TRP", 'W'}, {"XAA", 'X'}, {"TYR", 'Y'}, {"GLX", 'Z'}, {"GAP", '-'}, {"CYX", 'C'},
};

constexpr size_t kResidueNamePitch = 4;

}  // namespace

std::vector<std::string> ChooseSequenceFile(int kind, bool multiSelect, bool save) {
  win::FileDialogRequest request;
  request.save = save;
  for (const FileKind& k : kFileKinds)
    if (k.kind == kind) request.filters.push_back({k.text, k.pattern});
  request.filters.push_back({"All Files (*.*)", "*.*"});
  request.filterRow = 1;
  request.initialFolder = ".";
  request.flags = win::OFN_EXPLORER;
  if (multiSelect && !save) request.flags |= win::OFN_ALLOWMULTISELECT;
  // Replacing a user's file is asked first, and a name typed without an
  // extension takes that of the chosen kind, so that the same kind's Open
  // lists it again.
  if (save) {
    request.flags |= win::OFN_OVERWRITEPROMPT;
    request.extensionFollowsFilter = true;
  }
  win::FileDialogResult result = win::RunFileDialog(request);
  if (!result.ok) return {};
  if (result.paths.empty() && !result.path.empty()) return {result.path};
  return result.paths;
}

void AddSequencesFromFile(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  for (const std::string& path : paths) {
    align::InitClustalOnce();
    if (align::LoadSequenceFile(path) <= 0) continue;
    int n = align::GetClustalSequence(-1, nullptr);
    for (int j = 0; j < n; ++j) {
      int length = align::GetClustalSequence(j, nullptr);
      std::string residues(static_cast<size_t>(std::max(length, 0)), ' ');
      if (length > 0) align::GetClustalSequence(j, residues.data());
      char name[64] = {};
      align::GetClustalSequenceName(j, name);
      Sequence* s = AppendNewSequence(SequenceList());
      s->SetResidues(std::move(residues));
      s->header = name;
      s->label = name;
    }
  }
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
}

char OneLetterCode(const std::string& name) {
  std::string three = name.substr(0, 3);
  for (const ResidueCode& r : kResidueCodes)
    if (three == r.name) return r.code;
  return '?';
}

Sequence* FindSequenceByResidues(const std::string& residues) {
  for (Sequence* s : SequenceList())
    if (s->residues() == residues) return s;
  return nullptr;
}

namespace {

// The one-letter codes of a run of residue names, with unknown residues
// ("?") trimmed from both ends.
std::string ChainCodes(const std::string& names, size_t start, long count) {
  std::string codes;
  // Each name takes four characters; a short answer ends the list.
  for (long i = 0; i < count; ++i) {
    size_t at = start + static_cast<size_t>(i) * kResidueNamePitch;
    if (at + 3 > names.size()) break;
    codes += OneLetterCode(names.substr(at, 3));
  }
  while (!codes.empty() && codes.back() == '?') codes.pop_back();
  size_t first = codes.find_first_not_of('?');
  return first == std::string::npos ? std::string() : codes.substr(first);
}

// Every whole number of an answer, in order ("12, 7" gives 12 and 7).
std::vector<long> Numbers(const std::string& text) {
  std::vector<long> numbers;
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end = nullptr;
    long value = std::strtol(p, &end, 10);
    if (end == p) {
      ++p;
      continue;
    }
    numbers.push_back(value);
    p = end;
  }
  return numbers;
}

void LinkToStructure(Sequence* sequence, const std::string& fileName) {
  auto link = std::make_unique<StructureLink>();
  link->sequence = sequence;
  link->fileName = fileName;
  sequence->structureLink = std::move(link);
}

}  // namespace

void AddSequenceFromMolecule() {
  RunCommandText("query-response-has-tag no");
  std::optional<std::string> countText = QueryVariableText("residue-count");
  std::optional<std::string> names = QueryVariableText("residue-name");
  // The residue count is answered per molecule, and the names follow the
  // molecules in order: each chain of a protein is a molecule of its own and
  // becomes a sequence of its own (joined, two chains would read as one
  // protein that does not exist). Molecules without a residue code (water,
  // ions) give none.
  std::vector<std::pair<long, std::string>> chains;  // molecule number, codes
  size_t start = 0;
  std::vector<long> counts = countText ? Numbers(*countText) : std::vector<long>{};
  for (size_t m = 0; m < counts.size() && names; ++m) {
    long count = std::max(counts[m], 0L);
    std::string codes = ChainCodes(*names, start, count);
    if (!codes.empty()) chains.push_back({static_cast<long>(m) + 1, codes});
    start += static_cast<size_t>(count) * kResidueNamePitch;
  }
  if (chains.empty()) {
    ShowWorkspaceMessage("No residues to get from Taviro", "Error", 0, true);
    return;
  }
  std::string fileName = CurrentMoleculeFileName();
  std::string base = StripExtension(fileName.empty() ? "Untitled" : FindFileNamePart(fileName.c_str()));
  const int before = SequenceList().Count();
  for (const auto& [molecule, codes] : chains) {
    Sequence* sequence = FindSequenceByResidues(codes);
    // The equal chains of one molecule (a dimer's two) are two sequences;
    // only a sequence that was there before is matched.
    if (sequence != nullptr && SequenceList().IndexOf(sequence) >= before) sequence = nullptr;
    if (sequence != nullptr) {
      ShowWorkspaceMessage("Matched Taviro sequence to " + sequence->label, "Matched", 0, true);
    } else {
      sequence = AppendNewSequence(SequenceList());
      sequence->SetResidues(codes);
      // With several chains each label names its molecule.
      sequence->label = chains.size() == 1 ? base : base + "_" + std::to_string(molecule);
      sequence->header = sequence->label;
    }
    LinkToStructure(sequence, fileName);
  }
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
}

void AddMsaFromFile(const std::string& path) {
  MSA* msa = AppendNewMSA(MsaList());
  if (!ReadMsaFile(msa, path)) {
    // A refused file leaves no empty alignment behind.
    MsaList().RemoveAt(MsaList().IndexOf(msa));
    return;
  }
  Workspace().currentMsa = msa;
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
  NotifyDataSourcesNow(kCodeMsaListChanged, 0);
  NotifyDataSourcesNow(kCodeCurrentMsaChanged, 0);
}

PhyloTree* LoadTreeFile(const std::string& path, const std::string& text) {
  std::string newick = text;
  if (newick.empty()) newick = ReadWholeFile(path).value_or(std::string());
  PhyloTree* tree = AppendNewPhyloTree(TreeList());
  tree->label = "PhyloTree_" + std::to_string(TreeList().Count());
  tree->baseMsa = Workspace().currentMsa;
  std::string error;
  if (!ParseNewick(tree, newick.c_str(), &error)) {
    // A text that is no tree leaves no empty tree behind.
    TreeList().RemoveAt(TreeList().IndexOf(tree));
    ShowWorkspaceMessage("Cannot read the tree in \"" + path + "\": " + error, "Error");
    return nullptr;
  }
  if (tree->baseMsa) LinkTreeSequences(tree);
  LinkParents(tree->root, nullptr);
  SetNodeTrees(tree);
  NotifyDataSourcesNow(kCodeTreeListChanged, 0);
  Workspace().currentTree = tree;
  NotifyDataSourcesNow(kCodeCurrentTreeChanged, 0);
  return tree;
}

bool ExportActiveSequences(const std::string& path) {
  if (SequenceList().Empty()) return false;
  std::string text;
  int written = 0;
  for (Sequence* s : SequenceList()) {
    if (!s->active) continue;
    s->WriteFasta(&text);
    ++written;
  }
  if (!WriteUserFile(path, text)) return false;
  return written > 0;
}

}  // namespace sequence
