#include "sequence/engine_runs.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <initializer_list>

#include "align/alignment_engine.h"
#include "command/state_variable_table.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "mlphylo/run_entry.h"
#include "sequence/data_sources.h"
#include "sequence/newick.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequence_files.h"
#include "sequence/sequence_import.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace {

void RemoveWorkFiles(std::initializer_list<const char*> names) {
  for (const char* name : names) std::remove(WorkFilePath(name).c_str());
}

int ActiveCount() {
  int n = 0;
  for (Sequence* s : SequenceList())
    if (s->active) ++n;
  return n;
}

}  // namespace

MSA* CollectClustalAlignment() {
  MSA* msa = AppendNewMSA(MsaList());
  msa->label = "ClustalAlign_" + std::to_string(MsaList().Count());
  int engineCount = align::GetClustalSequence(-1, nullptr);
  int i = 0;
  for (Sequence* s : SequenceList()) {
    if (!s->active) continue;
    if (i >= engineCount) break;
    int length = align::GetClustalSequence(i, nullptr);
    std::string residues(static_cast<size_t>(length > 0 ? length : 0), '-');
    if (length > 0) align::GetClustalSequence(i, residues.data());
    auto* row = new MSAString;
    row->baseMsa = msa;
    row->baseSequence = s;
    row->SetResidues(std::move(residues));
    msa->rows.push_back(row);
    msa->width = length;
    ++i;
  }
  NotifyDataSourcesNow(kCodeMsaListChanged, 0);
  Workspace().currentMsa = msa;
  NotifyDataSourcesNow(kCodeCurrentMsaChanged, 0);
  return msa;
}

namespace {

// alignment-score: what the engine scored the last multiple alignment; in
// text form "(nil)" when it has none, in binary form nothing.
void GetLastAlignmentScore(int32_t, ValueBuffer* output) {
  long long score = 0;
  if (align::LastAlignmentScore(&score)) {
    if (IsTextValueBuffer(output)) {
      AppendValueString(output, std::to_string(score).c_str());
    } else if (score >= INT32_MIN && score <= INT32_MAX) {
      AppendValueLong(output, static_cast<int32_t>(score));
    }
  } else if (IsTextValueBuffer(output)) {
    AppendValueString(output, "(nil)");
  }
}

}  // namespace

void RegisterAlignmentItems() {
  RegisterScalarItem(kItemAlignmentScore, kItemVariable | kElementInteger, nullptr, GetLastAlignmentScore);
}

void CreateMsaFromActiveSequences() {
  // An alignment needs at least two sequences: one alone has nothing to be
  // aligned with.
  if (int active = ActiveCount(); active == 1) {
    ShowWorkspaceMessage("Only one sequence is active: activate at least two sequences to align.", "Error");
    return;
  }
  PostStatusText("Starting Alignment...");
  const std::string input = WorkFilePath("tempfile.tmp");
  if (!ExportActiveSequences(input)) {
    ShowWorkspaceMessage("No current sequences to perform MSA with.", "Error");
    return;
  }
  align::InitClustalOnce();
  // A failed alignment leaves no half-made alignment behind; the engine has
  // said why.
  bool aligned = align::LoadSequenceFile(input) > 0 && align::AlignLoadedSequences();
  if (aligned) CollectClustalAlignment();
  PostStatusText(aligned ? "Finished Alignment" : "Alignment failed");
  std::remove(input.c_str());
}

void CreateClustalTree() {
  MSA* msa = Workspace().currentMsa;
  if (msa == nullptr) {
    ShowWorkspaceMessage("No current MSA is available to build this tree.", "Warning");
    return;
  }
  PostStatusText("Starting Tree Creation...");
  const std::string input = WorkFilePath("tempfile.tmp");
  if (!WriteMsaClustal(msa, input, true)) return;
  align::InitClustalOnce();
  if (align::LoadSequenceFile(input) <= 0 || !align::AlignLoadedSequences()) {
    PostStatusText("Tree creation failed");
    return;
  }
  const std::string treeFile = WorkFilePath("tempfile.dnd");
  if (PhyloTree* tree = LoadTreeFile(treeFile)) {
    PostStatusText("Created Tree");
    NumberNodes(tree);
  }
  std::remove(treeFile.c_str());
}

void CreateClustalGuideTree() {
  int n = SequenceList().Count();
  if (n == 0) {
    ShowWorkspaceMessage("No sequences available.\nLoad sequences first.", "Error");
    return;
  }
  int active = ActiveCount();
  if (active == 0) {
    ShowWorkspaceMessage("No active sequences available.\nActivate sequences first.", "Error");
    return;
  }
  align::InitClustalOnce();
  // The engine makes room for what it is given; the names are the labels, so
  // that the tree's leaves find their sequences.
  int index = 0;
  for (Sequence* s : SequenceList()) {
    if (!s->active) continue;
    align::PutClustalSequence(index, s->length(), active, s->residues().c_str(), s->label.c_str());
    ++index;
  }
  align::PutClustalSequence(0, 0, active, nullptr);
  std::string treeName;
  if (!align::MakeGuideTree(treeName)) return;
  if (LoadTreeFile(treeName)) PostStatusText("Created Tree");
}

namespace {

// Reads one alignment file as profile 1 or 2. The engine names profile 1's
// guide tree after the file it read last.
bool ReadEngineProfile(int number, const std::string& path) {
  align::AlignmentEngineState& e = align::Engine();
  e.profileNumber = number;
  e.inputFileName = path;
  e.profile1Name = path;
  return align::ReadProfile() > 0;
}

}  // namespace

bool AlignMsaProfiles(const MSA* first, const MSA* second) {
  const std::string profile1 = WorkFilePath("tempprofile1.aln");
  const std::string profile2 = WorkFilePath("tempprofile2.aln");
  bool aligned = false;
  if (WriteMsaClustal(first, profile1, true) && WriteMsaClustal(second, profile2, true)) {
    align::InitClustalOnce();
    align::AlignmentEngineState& e = align::Engine();
    aligned = ReadEngineProfile(1, profile1) && ReadEngineProfile(2, profile2) &&
              align::AlignProfiles(e.profile1TreeName, e.profile2TreeName);
  }
  if (aligned) AddMsaFromFile(WorkFilePath("tempprofile.aln"));
  RemoveWorkFiles({"tempprofile1.aln", "tempprofile2.aln", "tempprofile.aln", "tempprofile1.dnd",
                   "tempprofile2.dnd", "profile1.dnd", "profile2.dnd"});
  return aligned;
}

bool CreateAncestralSequences(bool contextForm) {
  PhyloTree* tree = Workspace().currentTree;
  if (tree == nullptr) {
    ShowWorkspaceMessage("No current phylogenetic tree is available.", "Error");
    return false;
  }
  NumberNodes(tree);
  const char* treeName = contextForm ? "name1" : "seqinput";
  const char* msaName = contextForm ? "name4" : "treeinput";
  const char* reportName = contextForm ? "out" : "ancestor1.out";
  if (!SaveNewick(tree, WorkFilePath(treeName))) return false;
  if (!WriteMsaPhylip(tree->baseMsa, WorkFilePath(msaName))) return false;
  // A reconstruction left by an earlier run must never pass for this one's.
  RemoveWorkFiles({"name5"});
  PostStatusText("Reconstructing ancestral sequences...");
  if (mlphylo::RunCodeml(msaName, treeName, reportName, 0, 2, 0, 2, 0, 2) != 0) {
    PostStatusText("Ancestral reconstruction failed");
    return false;
  }
  AttachAncestralSequences(tree, WorkFilePath("name5"));
  if (!contextForm) RemoveWorkFiles({"name5", "lnf", "rst1", "rub", "treeinput", "seqinput"});
  PostStatusText("Ancestral sequences attached");
  for (int code : {kCodeSequencesChanged, kCodeMsaListChanged, kCodeCurrentMsaChanged, kCodeTreeListChanged,
                   kCodeCurrentTreeChanged})
    NotifyDataSourcesNow(code, 0);
  return true;
}

}  // namespace sequence
