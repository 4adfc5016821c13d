#include "sequence/homology_building.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "building/chain_building.h"
#include "building/mutation.h"
#include "building/residues.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/residue_order.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "files/edit_commands.h"
#include "files/undo_redo.h"
#include "sequence/peptide_building.h"
#include "sequence/sequence_import.h"
#include "sequence/structure_projection.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace {

constexpr char kGap = '-';
// Inserted residues are built extended: phi, psi and omega all near 180
// degrees.
constexpr double kExtended = 3.14159;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A column of the two rows, upper case; past the end of a row, a gap.
struct Columns {
  std::string structure;
  std::string target;
  int width = 0;

  Columns(const std::string& s, const std::string& t) : structure(Upper(s)), target(Upper(t)) {
    width = static_cast<int>(std::max(structure.size(), target.size()));
    structure.resize(static_cast<size_t>(width), kGap);
    target.resize(static_cast<size_t>(width), kGap);
  }
  char S(int i) const { return structure[static_cast<size_t>(i)]; }
  char T(int i) const { return target[static_cast<size_t>(i)]; }
  // A residue of the target where the structure has a gap.
  bool IsInsertion(int i) const { return i >= 0 && i < width && S(i) == kGap && T(i) != kGap; }
  bool IsMutation(int i) const { return S(i) != kGap && T(i) != kGap && S(i) != T(i); }
  bool Differ() const {
    for (int i = 0; i < width; ++i)
      if (S(i) != T(i)) return true;
    return false;
  }
};

AtomNode* AtomOf(ResidueNode* residue, const char* name) {
  return residue != nullptr ? FindResidueAtom(residue, name) : nullptr;
}

void Bond(AtomNode* a, AtomNode* b, int32_t order) {
  if (a != nullptr && b != nullptr) SetBondOrder(a, b, order, true, true, false, true);
}

void SelectResidue(ResidueNode* residue, bool select) {
  SelectSubtreeAtoms(GetCurrentSelection(), select ? 1 : 0, kSelectResidues, 0, residue);
}

void SelectAtom(AtomNode* atom) {
  if (atom != nullptr) SelectAtomInList(GetCurrentSelection(), 1, kSelectAtoms, 0, atom);
}

// A named selection holding a copy of the current selection.
void NameSelection(const char* kind, int number) {
  char name[24];
  std::snprintf(name, sizeof name, "%s%d", kind, number);
  NamedSelection* list = NewNamedSelection(name);
  const int32_t count = GetCurrentSelection()->count;
  if (count > 0) {
    ResizeAtomList(list, count);
    CopySelectionInto(list);
  }
}

// After the chain changed: its residues put in chain order and numbered
// again.
void Renumber(MoleculeNode* molecule) {
  if (molecule == nullptr) return;
  SortResiduesByBackbone(molecule);
  RenumberMolecule(molecule);
  RenumberResidues(molecule);
}

// A refusal found before anything changed: the box to show.
struct Refusal {
  std::string text;
};

// A building service refused part-way (it has said why).
struct ServiceRefused {};

// The only molecule of the workspace, or null.
MoleculeNode* SingleMolecule() {
  if (CountMolecules() != 1) return nullptr;
  for (TreeNode* node = GetWorkspace()->firstChild; node != nullptr; node = node->nextSibling)
    if (node->kind == kMoleculeNodeType && node->childCount > 0) return static_cast<MoleculeNode*>(node);
  return nullptr;
}

// The residues of the chain from the molecule's first residue, in order.
std::vector<ResidueNode*> ChainOf(MoleculeNode* molecule) {
  std::vector<ResidueNode*> chain;
  ResidueNode* first = nullptr;
  for (TreeNode* node = molecule->firstChild; node != nullptr && first == nullptr; node = node->nextSibling)
    if (node->kind == kResidueNodeType) first = static_cast<ResidueNode*>(node);
  const size_t limit = static_cast<size_t>(GetResidueCount(molecule));
  for (ResidueNode* r = first; r != nullptr && chain.size() < limit; r = FindFollowingResidue(r)) chain.push_back(r);
  return chain;
}

char CodeOf(const ResidueNode* residue) { return OneLetterCode(GetPooledString(residue->nameOffset)); }

// The residue the structure row's first residue stands for. A sequence taken
// from the molecule leaves out the residues without a one-letter code at the
// chain's start, so the walk starts after them unless the row starts with
// such a residue itself. Refuses a row whose residues the chain does not
// carry.
ResidueNode* CheckStructureRow(const Columns& rows, const std::vector<ResidueNode*>& chain) {
  std::string letters;
  for (char c : rows.structure)
    if (c != kGap) letters += c;
  size_t at = 0;
  if (!letters.empty() && letters[0] != '?')
    while (at < chain.size() && CodeOf(chain[at]) == '?') ++at;
  if (chain.size() - at < letters.size())
    throw Refusal{"The structure row has " + std::to_string(letters.size()) + " residues but the molecule's chain only " +
                  std::to_string(chain.size() - at) + "."};
  for (size_t k = 0; k < letters.size(); ++k) {
    const ResidueNode* r = chain[at + k];
    if (CodeOf(r) != letters[k])
      throw Refusal{"The structure row does not match the molecule: its residue " + std::to_string(k + 1) + " is " +
                    std::string(1, letters[k]) + " but the chain has " + GetPooledString(r->nameOffset) + " " +
                    std::to_string(r->sequenceNumber) + "."};
  }
  return at < chain.size() ? chain[at] : nullptr;
}

// Every letter to be built must have a residue: a template for an inserted
// residue, a name for a mutation.
void CheckTargetLetters(const Columns& rows) {
  for (int i = 0; i < rows.width; ++i) {
    const char t = rows.T(i);
    const bool missing = (rows.IsInsertion(i) && TemplateNameByLetter(t).empty()) ||
                         (rows.IsMutation(i) && ResidueNameByLetter(t).empty());
    if (missing)
      throw Refusal{"The target's " + std::string(1, t) + " at column " + std::to_string(i + 1) +
                    " names no residue that can be built; nothing was changed."};
  }
}

class ModelBuilder {
 public:
  ModelBuilder(const Columns& rows, ResidueNode* first) : rows_(rows), current_(first) {}

  void Run() {
    for (int i = 0; i < rows_.width; ++i) {
      const char s = rows_.S(i);
      const char t = rows_.T(i);
      if (s == kGap && t == kGap) continue;
      if (s == kGap) Insert(i, t);
      else if (s == t) Advance(current_);
      else if (t == kGap) Delete();
      else Mutate(t);
    }
  }

 private:
  void Advance(ResidueNode* done) {
    previous_ = done;
    current_ = FindFollowingResidue(done);
  }

  void Mutate(char t) {
    ClearSelection();
    SelectResidue(current_, true);
    if (!MutateSelectedResidue(Upper(ResidueNameByLetter(t)).c_str())) throw ServiceRefused{};
    NameSelection("mutate", ++mutations_);
    SelectResidue(current_, false);
    Advance(current_);
  }

  void Delete() {
    ResidueNode* removed = current_;
    ResidueNode* after = FindFollowingResidue(removed);
    AtomNode* prevC = AtomOf(FindPrecedingResidue(removed), "C");
    AtomNode* nextN = AtomOf(after, "N");
    if (prevC != nullptr && nextN != nullptr) Bond(prevC, nextN, kBondSingle);
    ClearSelection();
    SelectResidue(removed, true);
    DeleteSelectedAtoms();
    Renumber(MoleculeOf(prevC != nullptr ? prevC : nextN));
    ClearSelection();
    SelectAtom(prevC);
    SelectAtom(nextN);
    NameSelection("delete", ++deletions_);
    ClearSelection();
    current_ = previous_ != nullptr ? FindFollowingResidue(previous_) : after;
  }

  void Insert(int i, char t) {
    const bool start = !rows_.IsInsertion(i - 1);
    const double torsions[3] = {kExtended, kExtended, kExtended};
    ResidueNode* residue = AddResidueFromTemplate(InternString(TemplateNameByLetter(t).c_str()), &chainEnd_, 0, 0,
                                                  kTemplateAminoAcid, torsions, nullptr, kClassOther, start);
    if (residue == nullptr) throw ServiceRefused{};
    if (start) {
      ++loops_;
      loop_.clear();
      // The residue before the gap: the last one walked, or the one the
      // walk started after.
      prevC_ = AtomOf(current_ != nullptr ? FindPrecedingResidue(current_) : previous_, "C");
    }
    loop_.push_back(residue);
    if (!rows_.IsInsertion(i + 1)) CloseLoop();
  }

  // The loop's chain is bonded between the residue before it and the one
  // after it, in place of their own bond.
  void CloseLoop() {
    AtomNode* nextN = AtomOf(current_, "N");
    AtomNode* newN = AtomOf(loop_.front(), "N");
    AtomNode* lastC = AtomOf(loop_.back(), "C");
    AtomNode* lastBonded = nullptr;
    // The loop continues the chain it closes: its residues take their
    // neighbours' chain (a file then writes them in that chain, not as
    // another one).
    const ResidueNode* neighbour = prevC_ != nullptr ? ResidueOf(prevC_) : nextN != nullptr ? ResidueOf(nextN) : nullptr;
    if (neighbour != nullptr)
      for (ResidueNode* r : loop_) r->chainId = neighbour->chainId;
    if (prevC_ != nullptr) {
      Bond(prevC_, newN, kBondSingle);
      lastBonded = prevC_;
    }
    if (nextN != nullptr) {
      Bond(nextN, lastC, kBondSingle);
      lastBonded = nextN;
    }
    if (prevC_ != nullptr && nextN != nullptr) Bond(nextN, prevC_, kNoBond);
    Advance(loop_.back());
    if (lastBonded != nullptr) Renumber(MoleculeOf(lastBonded));
    ClearSelection();
    for (ResidueNode* r : loop_) SelectResidue(r, true);
    NameSelection("loop", loops_);
    ClearSelection();
    loop_.clear();
    chainEnd_ = nullptr;
  }

  const Columns& rows_;
  ResidueNode* current_ = nullptr;
  ResidueNode* previous_ = nullptr;
  int loops_ = 0;
  int deletions_ = 0;
  int mutations_ = 0;
  // The insertion run being built: the C atom before it, its residues and
  // the open end of their chain.
  AtomNode* prevC_ = nullptr;
  std::vector<ResidueNode*> loop_;
  AtomNode* chainEnd_ = nullptr;
};

}  // namespace

std::string TemplateNameByLetter(char letter) {
  static const std::string kBuildable = "ACDEFGHIKLMNPQRSTVWY";
  if (kBuildable.find(letter) == std::string::npos) return std::string();
  return Upper(ResidueNameByLetter(letter));
}

void BuildHomologyModel(const std::string& structureRow, const std::string& targetRow) {
  MoleculeNode* molecule = SingleMolecule();
  if (molecule == nullptr) {
    ShowWorkspaceMessage("Must only have a single molecule in workspace - try again.", "Warning");
    return;
  }
  const Columns rows(structureRow, targetRow);
  ResidueNode* first = nullptr;
  try {
    first = CheckStructureRow(rows, ChainOf(molecule));
    CheckTargetLetters(rows);
  } catch (const Refusal& refusal) {
    ShowWorkspaceMessage(refusal.text, "Error");
    return;
  }
  // Rows that agree change nothing, and the last undo step stays.
  if (!rows.Differ()) return;
  const int32_t level = GetSelectionLevel();
  SetSelectionLevel(kSelectResidues);
  SetSecondaryStructureSelectMode(0);
  SaveUndoSnapshot();
  SystemCheckpoint before;
  SuspendStructureRedraw();
  bool built = false;
  ErrorFrame frame;
  try {
    ModelBuilder(rows, first).Run();
    // The molecule read at the start may have been replaced while building.
    ClearModifiedMarksOfMatchingResidues(SingleMolecule());
    built = true;
  } catch (const NumberedError&) {
  } catch (const ServiceRefused&) {
  }
  PopErrorFrame(1);
  if (!built) before.Restore();
  SetSelectionLevel(level);
  NotifySelectionChanged(0);
  ResumeStructureRedraw();
  if (!built) ShowWorkspaceMessage("The homology model could not be built; the molecule is as it was.", "Error");
}

}  // namespace sequence
