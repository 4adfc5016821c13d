/*
 * Writes the system, or only a selection of it, as native text to a stream, a file or memory.
 * WriteKvnFile sets the order: comment, header lines, molecules, then named selections,
 * annotations, rings and chirality constraints. Molecules, residues and atoms are numbered before
 * the first molecule record goes out, because an atom names bond partners that may come later; the
 * records after the molecules look up the same numbers, and 0 or no entry means the node was not
 * written. The steps share g_writer, so one write must finish before another starts.
 */
#include "files/kvn_writer.h"
#include "core/status_line.h"
#include "core/selections.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "building/constraint_transfer.h"
#include "building/constraints.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_records.h"
#include "forcefield/force_fields.h"
#include "forcefield/forcefield_module.h"
#include "files/text_stream.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace files {

namespace {


// The numbers the writer gives a node while it runs: `number` is its kvn
// number (0 not written), `molecule` an atom's molecule number.
struct KvnNumbers {
  int32_t number = 0;
  int32_t molecule = 0;
};

struct KvnWriterState {
  // The keys are node pointers, so the map is filled anew for each write and cleared at its end; a
  // node freed later must not be looked up here.
  std::unordered_map<const TreeNode*, KvnNumbers> numbers;
  // Kept between WriteKvnNode calls.
  int32_t runningMolecule = 0;
  bool moleculeOpen = false;
  // The residue the writing is inside. It may be null or a residue with number 0, and then no
  // endres is written for it.
  TreeNode* currentResidue = nullptr;
  int32_t atomCount = 0;
  bool velocities = false;
  // Set when only a selection is written: residues then lose their file place, and named lists
  // without written atoms are dropped.
  bool selectionMode = false;
};

KvnWriterState g_writer;

int32_t NumberOf(const TreeNode* node) {
  auto it = g_writer.numbers.find(node);
  return it == g_writer.numbers.end() ? 0 : it->second.number;
}

void CheckStream(std::FILE* stream, const char* fileName) {
  if (GetStreamError(stream) != 0) RaiseError(kErrWriteFile, fileName);
}

// A name as the reader takes it back: at most four characters of one word
// ("-" for none), so that a longer name cannot shift the fields after it.
std::string ShortName(uint32_t offset) {
  // Cut at the first blank, then to four: "CA B" becomes "CA", "ABCDE" becomes "ABCD", and a name
  // that starts with a blank becomes "-".
  std::string name = GetPooledString(offset);
  size_t end = name.find_first_of(" \t\r\n");
  if (end != std::string::npos) name.resize(end);
  if (name.size() > 4) name.resize(4);
  return name.empty() ? "-" : name;
}

// A quoted field cannot hold a double quote: it would end the field early,
// so it is written as a single quote.
std::string Quotable(std::string text) {
  for (char& c : text)
    if (c == '"') c = '\'';
  return text;
}

// A blank would upset the fields of the record, so it becomes a dash. The cast matters because
// isalnum is undefined for negative char values.
char LetterOrDash(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
}

// ---- Records ----

void WriteKvnComment(std::FILE* stream) {
  const char* text = GetCommentText(nullptr);
  if (text == nullptr || text[0] == '\0') return;
  // Carriage returns are dropped and each line gets its own semicolon: "a", CR LF, "b" comes out
  // as ";a" and ";b". An empty line still gives a lone semicolon, and a last line without a break
  // is given one.
  bool lineStart = true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r') continue;
    if (lineStart) {
      StreamPutChar(';', stream);
      lineStart = false;
    }
    StreamPutChar(*p, stream);
    if (*p == '\n') lineStart = true;
  }
  if (!lineStart) StreamPutChar('\n', stream);
}

// A residue read from a PDB file also carries its place in that file (after
// the secondary-structure word, negative when the file ended its chain after
// it), so that the system written as PDB again keeps the file's order. A copy
// of selected atoms is new to the system and carries none.
void WriteResidueRecord(std::FILE* stream, ResidueNode* residue) {
  StreamPrintf(stream, "res %d %s %d %c %c ", NumberOf(residue), ShortName(residue->nameOffset).c_str(),
               residue->sequenceNumber, LetterOrDash(residue->insertionCode), LetterOrDash(residue->chainId));
  const char* word = KvnSecondaryWord(residue->secondaryStructure);
  if (residue->filePlace == 0 || g_writer.selectionMode) {
    StreamPrintf(stream, "%s\n", word);
    return;
  }
  // The place must not be read as the word: a structure without a word of
  // its own is written as none, which reads back the same.
  StreamPrintf(stream, "%s %d\n", word[0] != '\0' ? word : KvnSecondaryWord(kSecondaryNone), residue->filePlace);
}

void WriteAtomRecord(std::FILE* stream, AtomNode* atom) {
  const int32_t number = NumberOf(atom);
  // Type 0 and a type without a name both give "**", so the field is always filled and the ones
  // after it keep their places.
  const char* type = atom->typeIndex == 0 ? "**" : AtomTypeNameText(GetCurrentForceField(), atom->typeIndex);
  StreamPrintf(stream, "atom %d %s %s %s ", number, ShortName(atom->nameOffset).c_str(),
               GetElementSymbol(atom->element), type != nullptr && type[0] != '\0' ? type : "**");
  // The letters come out in table order, so a selected hetero atom has "hs"; an atom with none of
  // these bits gets a dash to keep the field filled.
  static const struct {
    uint32_t bit;
    char letter;
  } kFlags[] = {{kAtomHetero, 'h'}, {kAtomUnited, 'x'}, {kAtomBondChanged, 'i'},
                {kAtomFlagA, 'a'},  {kAtomFlagD, 'd'},  {kAtomSelected, 's'}};
  bool any = false;
  for (const auto& f : kFlags) {
    if (atom->flags & f.bit) {
      StreamPutChar(f.letter, stream);
      any = true;
    }
  }
  if (!any) StreamPutChar('-', stream);
  // The bond count stands before the bonds, so they are gone through twice, and both loops must
  // skip the same ones: hydrogen bonds and partners that were not written. Of three neighbours,
  // one hydrogen bonded and one unselected, only one is counted and listed.
  int32_t written = 0;
  for (int i = 0; i < atom->neighbourCount; ++i)
    if (atom->bondOrders[i] != kBondHydrogen && NumberOf(atom->neighbours[i]) > 0) ++written;
  StreamPrintf(stream, " %.7g %.7g %.7g %.7g %d", atom->charge, atom->point.x, atom->point.y,
               atom->point.z, written);
  for (int i = 0; i < atom->neighbourCount; ++i) {
    if (atom->bondOrders[i] == kBondHydrogen) continue;
    int32_t partner = NumberOf(atom->neighbours[i]);
    if (partner > 0) StreamPrintf(stream, " %d %c", partner, KvnBondLetter(atom->bondOrders[i]));
  }
  StreamPutChar('\n', stream);
  // Follow-up records.
  if (atom->flags & kAtomMassSet) StreamPrintf(stream, "mass %d %.7g\n", number, atom->mass);
  if (g_writer.velocities) {
    StreamPrintf(stream, "vel  %d %.7g %.7g %.7g\n", number, atom->velocity[0], atom->velocity[1],
                 atom->velocity[2]);
  }
  if (atom->formalCharge != 0) StreamPrintf(stream, "formalcharge  %d %d\n", number, atom->formalCharge);
  if (atom->basisSet != -1) {
    StreamPrintf(stream, "basisset %d %s\n", number, BasisSets()->Name(atom->basisSet).c_str());
  }
  if (atom->extraFunction != 0) {
    StreamPrintf(stream, "extrabasisset %d %s %.7g\n", number, KvnShellWord(atom->extraFunction),
                 atom->extraFunctionValue);
  }
}

// Leaves currentResidue as it is: each caller sets it soon afterwards, as a second call would
// write the same endres again.
void CloseKvnResidue(std::FILE* stream) {
  if (g_writer.currentResidue != nullptr && NumberOf(g_writer.currentResidue) > 0)
    StreamPrintf(stream, "endres %d\n", NumberOf(g_writer.currentResidue));
}

void BeginMolecule(std::FILE* stream, const char* name) {
  if (g_writer.moleculeOpen) StreamPrintf(stream, "endmol %d\n", g_writer.runningMolecule);
  // This count must run in step with the molecule numbers given beforehand, since rings,
  // selections and constraints refer to molecules by those. Both start at 1 and follow the order
  // of writing.
  ++g_writer.runningMolecule;
  g_writer.moleculeOpen = true;
  if (name == nullptr || name[0] == '\0') {
    StreamPrintf(stream, "mol %d\n", g_writer.runningMolecule);
  } else {
    // A line break inside the name would end the record; it is written as
    // backslash-n, which the reader turns back into CR LF.
    StreamPrintf(stream, "mol %d \"%s\"\n", g_writer.runningMolecule,
                 Quotable(EscapeAnnotationText(std::string(name))).c_str());
  }
}

// One node of the molecule walk, or null to close the last blocks.
void WriteKvnNode(std::FILE* stream, TreeNode* node) {
  // The residue block closes before the molecule around it. The running fields are reset but the
  // numbers stay, because the selection, ring and constraint records still need them.
  if (node == nullptr) {
    CloseKvnResidue(stream);
    if (g_writer.moleculeOpen) StreamPrintf(stream, "endmol %d\n", g_writer.runningMolecule);
    ShowStructureStatus(kKvnAtomCountStatus, g_writer.atomCount);
    g_writer.runningMolecule = 0;
    g_writer.moleculeOpen = false;
    g_writer.currentResidue = nullptr;
    g_writer.atomCount = 0;
    return;
  }
  // A molecule counts as outside any residue, so the last residue of the molecule before it gets
  // its endres ahead of the endmol that BeginMolecule writes.
  TreeNode* residue = node->kind == kMoleculeNodeType
                          ? nullptr
                          : FindAncestorOfType(node, kResidueNodeType);
  if (residue != g_writer.currentResidue) {
    CloseKvnResidue(stream);
    g_writer.currentResidue = residue;
  }
  if (node->kind == kMoleculeNodeType) {
    BeginMolecule(stream, GetPooledString(static_cast<MoleculeNode*>(node)->nameOffset));
  } else if (node->kind == kResidueNodeType) {
    WriteResidueRecord(stream, static_cast<ResidueNode*>(node));
  } else if (node->kind == kAtomNodeType) {
    // The status changes at every hundredth atom: with 250 atoms it shows 100 and 200 here, and
    // 250 from the closing call.
    if (++g_writer.atomCount % 100 == 0) ShowStructureStatus(kKvnAtomCountStatus, g_writer.atomCount);
    WriteAtomRecord(stream, static_cast<AtomNode*>(node));
  }
}

// ---- Numbering ----

void NumberObjectsForKvn(WorkspaceNode* workspace) {
  g_writer.numbers.clear();
  int32_t molecules = 0;
  TreeWalker mw;
  // Molecules without children get no number, and WriteKvnWorkspace then passes over them.
  BeginWalk(&mw, workspace, kWalkChildren, kMaskMoleculesWithChildren);
  while (TreeNode* molecule = NextWalkNode(&mw)) {
    g_writer.numbers[molecule] = {++molecules, 0};
    // Residues and atoms start at 1 again in each molecule, so an atom is identified by molecule
    // and number together: the first atom of the second molecule is number 1, molecule 2.
    int32_t residues = 0, atoms = 0;
    TreeWalker w;
    BeginWalk(&w, molecule, kWalkPreOrder, kMaskResidue | kMaskAtom | kMaskWithChildren |
                                               kMaskWithoutChildren);
    while (TreeNode* n = NextWalkNode(&w)) {
      if (n->kind == kResidueNodeType) {
        g_writer.numbers[n] = {++residues, molecules};
      } else if (n->kind == kAtomNodeType) {
        g_writer.numbers[n] = {++atoms, molecules};
      }
    }
  }
}

void WriteKvnWorkspace(std::FILE* stream, WorkspaceNode* workspace) {
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkPreOrder, kMaskStructure);
  while (TreeNode* n = NextWalkNode(&w)) {
    if (n->kind == kWorkspaceNodeType || NumberOf(n) <= 0) continue;
    WriteKvnNode(stream, n);
    // Stops early on a write error; the closing call below still runs and resets the running
    // state, and WriteKvnFile checks the stream afterwards.
    if (GetStreamError(stream) != 0) break;
  }
  WriteKvnNode(stream, nullptr);
}

// Selection only: the selected atoms split into the fragments they form over
// covalent bonds between selected atoms; each fragment becomes one unnamed
// molecule and a residue is kept only when the fragment holds all of it.
void NumberAndWriteSelection(std::FILE* stream, WorkspaceNode* workspace, NamedSelection* selection) {
  g_writer.numbers.clear();
  std::vector<AtomNode*> atoms;
  {
    TreeWalker w;
    // Marks left from elsewhere are wiped first, as the mark alone decides below which atoms
    // belong to the selection.
    BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* n = NextWalkNode(&w)) static_cast<AtomNode*>(n)->flags &= ~kAtomMark;
    for (int32_t i = 0; i < selection->count; ++i)
      if (selection->atoms[i] != nullptr) selection->atoms[i]->flags |= kAtomMark;
    // A second walk gathers the atoms in tree order, whatever the order of the selection's list,
    // and takes an atom listed twice only once.
    BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* n = NextWalkNode(&w)) {
      auto* atom = static_cast<AtomNode*>(n);
      if (atom->flags & kAtomMark) atoms.push_back(atom);
    }
  }
  // Fragments, numbered in the order found.
  std::unordered_map<const AtomNode*, int32_t> fragment;
  fragment.reserve(atoms.size() * 2);
  for (AtomNode* a : atoms) fragment[a] = 0;
  int32_t fragments = 0;
  // An explicit stack replaces recursion, so a long chain of atoms cannot exhaust the call stack.
  std::vector<AtomNode*> stack;
  for (AtomNode* start : atoms) {
    if (fragment[start] != 0) continue;
    ++fragments;
    fragment[start] = fragments;
    stack.push_back(start);
    while (!stack.empty()) {
      AtomNode* a = stack.back();
      stack.pop_back();
      for (int i = 0; i < a->neighbourCount; ++i) {
        AtomNode* b = a->neighbours[i];
        // Only covalent bonds between marked atoms carry the search on: two waters joined by a
        // hydrogen bond are two fragments, and so are the end carbons of propane when the middle
        // one is not selected.
        if (a->bondOrders[i] == kBondHydrogen || (b->flags & kAtomMark) == 0) continue;
        int32_t& f = fragment[b];
        // An atom gets its fragment number when it is pushed, so none goes on the stack twice and
        // the search ends in rings too.
        if (f == 0) {
          f = fragments;
          stack.push_back(b);
        }
      }
    }
  }
  // The sort groups the fragments but, being stable, keeps tree order inside each, so the atoms of
  // one residue stay next to each other and its record is written once.
  std::stable_sort(atoms.begin(), atoms.end(), [&](AtomNode* a, AtomNode* b) {
    return fragment[a] < fragment[b];
  });
  // Residues and atoms.
  std::unordered_map<int32_t, int32_t> residuesInFragment;
  int32_t currentFragment = 0, atomNumber = 0;
  for (AtomNode* atom : atoms) {
    int32_t f = fragment[atom];
    if (f != currentFragment) {
      currentFragment = f;
      atomNumber = 0;
    }
    g_writer.numbers[atom] = {++atomNumber, f};
    TreeNode* residue = FindAncestorOfType(atom, kResidueNodeType);
    // A residue is judged once, at the first of its atoms met; an entry with number 0 also counts
    // as judged.
    if (residue == nullptr || g_writer.numbers.count(residue) != 0) continue;
    bool whole = true;
    // A residue with five atoms of which four are selected, or whose atoms fall into two
    // fragments, gets number 0: its atoms are written without res and endres lines around them.
    for (TreeNode* c = residue->firstChild; c != nullptr && whole; c = c->nextSibling) {
      if (c->kind != kAtomNodeType) continue;
      auto* member = static_cast<AtomNode*>(c);
      whole = (member->flags & kAtomMark) != 0 && fragment[member] == f;
    }
    g_writer.numbers[residue] = {whole ? ++residuesInFragment[f] : 0, f};
  }
  currentFragment = 0;
  for (AtomNode* atom : atoms) {
    int32_t f = fragment[atom];
    if (f != currentFragment) {
      currentFragment = f;
      CloseKvnResidue(stream);
      // Cleared so that the residue test below does not write the same endres a second time, after
      // the new mol line.
      g_writer.currentResidue = nullptr;
      BeginMolecule(stream, nullptr);
    }
    TreeNode* residue = FindAncestorOfType(atom, kResidueNodeType);
    if (residue != g_writer.currentResidue) {
      CloseKvnResidue(stream);
      g_writer.currentResidue = residue;
      if (residue != nullptr && NumberOf(residue) > 0)
        WriteResidueRecord(stream, static_cast<ResidueNode*>(residue));
    }
    if (++g_writer.atomCount % 100 == 0) ShowStructureStatus(kKvnAtomCountStatus, g_writer.atomCount);
    WriteAtomRecord(stream, atom);
    if (GetStreamError(stream) != 0) break;
  }
  WriteKvnNode(stream, nullptr);
}

void WriteNamedSelections(std::FILE* stream) {
  // The named lists are the children of the selection model's current
  // selection, its boundary list left out.
  TreeNode* root = GetCurrentSelection();
  TreeNode* boundary = GetSelectionBoundary();
  if (root == nullptr) return;
  for (TreeNode* n = root->firstChild; n != nullptr; n = n->nextSibling) {
    if (n == boundary || n->kind != kNamedSelectionNodeType) continue;
    auto* list = static_cast<NamedSelection*>(n);
    // Counted first, since the number stands on the selection line; the loop that lists the atoms
    // must apply the same test.
    int32_t count = 0;
    for (int32_t i = 0; i < list->count; ++i)
      if (list->atoms[i] != nullptr && NumberOf(list->atoms[i]) > 0) ++count;
    if (g_writer.selectionMode && count == 0) continue;
    StreamPrintf(stream, "selection %s %d\n", list->name, count);
    // The restraint goes along only when each entry of the list was written: one null entry or one
    // atom left out makes count smaller than list->count, and the record is omitted.
    if (list->restraintFlags != 0 && count == list->count) {
      StreamPrintf(stream, "selectrestraint %d %f %f %f %f %f\n", list->restraintFlags,
                   list->forceConstant, list->restraintValue, list->tetherPoint[0],
                   list->tetherPoint[1], list->tetherPoint[2]);
    }
    for (int32_t i = 0; i < list->count; ++i) {
      AtomNode* atom = list->atoms[i];
      if (atom == nullptr) continue;
      auto it = g_writer.numbers.find(atom);
      if (it == g_writer.numbers.end() || it->second.number <= 0) continue;
      StreamPrintf(stream, "selectatom %d molecule %d\n", it->second.number, it->second.molecule);
    }
    StreamPrintf(stream, "endselection %s\n", list->name);
  }
}

void WriteAnnotations(std::FILE* stream, WorkspaceNode* workspace) {
  for (TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind != kAnnotationNodeType) continue;
    auto* a = static_cast<AnnotationNode*>(n);
    // Red sits in the low byte: 0xFF8040 gives r 64, g 128 and b 255.
    int r = a->colour & 0xFF, g = (a->colour >> 8) & 0xFF, b = (a->colour >> 16) & 0xFF;
    switch (a->kind) {
      case kAnnotationText: {
        // Escaping keeps the length, two characters for two, so 199 characters and the terminator
        // fit well within this buffer.
        char text[2 * kAnnotationTextSize];
        EscapeAnnotationText(text, sizeof text, a->text);
        // The face name may fill all its bytes without a terminator, so it is copied and the last
        // byte of the copy is set to zero.
        char face[kAnnotationFaceSize];
        std::memcpy(face, a->font.faceName, sizeof face);
        face[kAnnotationFaceSize - 1] = '\0';
        StreamPrintf(stream, "text \"%s\" \"%s\" %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n",
                     Quotable(text).c_str(), Quotable(face).c_str(), r, g, b, a->penWidth, a->penStyle,
                     (a->flags & kAnnotationCentred) ? 1 : 0, a->x1, a->x2, a->y1, a->y2,
                     a->font.weight, a->font.italic, a->font.underline, a->font.strikeOut,
                     a->font.charSet, a->font.pitchAndFamily);
        break;
      }
      case kAnnotationLine:
        // Coordinates go out as x1 x2 y1 y2, not as two points; the texts and the other shapes use
        // the same order.
        StreamPrintf(stream, "line %d %d %d %d %d %d %d %d %d\n", r, g, b, a->penWidth, a->penStyle,
                     a->x1, a->x2, a->y1, a->y2);
        break;
      case kAnnotationEllipse:
      case kAnnotationRectangle:
        StreamPrintf(stream, "%s %d %d %d %d %d %d %d %d %d %d\n",
                     a->kind == kAnnotationEllipse ? "circle" : "rectangle", r, g, b, a->penWidth,
                     a->penStyle, a->x1, a->x2, a->y1, a->y2, (a->flags & kAnnotationFilled) ? 1 : 0);
        break;
      default:
        break;
    }
  }
}

// A ring record names its atoms by the numbers just written; a ring with an
// atom that was not written (selection only) is left out, so that a pasted
// ring never lands on other atoms.
void WriteAromaticRings(std::FILE* stream, WorkspaceNode* workspace) {
  for (TreeNode* n = workspace->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind != kAromaticRingNodeType) continue;
    auto* ring = static_cast<AromaticRingNode*>(n);
    int32_t count = std::clamp(ring->atomCount, 0, kMaxRingAtoms);
    bool complete = true;
    for (int32_t i = 0; i < count && complete; ++i) complete = NumberOf(ring->atoms[i]) > 0;
    if (!complete) continue;
    if (count > 0) StreamPrintf(stream, "aromaticring %d", count);
    for (int32_t i = 0; i < count; ++i) {
      const KvnNumbers& k = g_writer.numbers[ring->atoms[i]];
      StreamPrintf(stream, " %d %d", k.molecule, k.number);
    }
    StreamPutChar('\n', stream);
  }
}

// A chirality constraint: its sense relative to the atoms as listed (centre,
// reference, the other neighbours), then the atoms by molecule and number; a
// constraint with an atom that was not written is left out.
void WriteChiralityConstraints(std::FILE* stream) {
  for (TreeNode* n = GetConstraintRoot()->firstChild; n != nullptr; n = n->nextSibling) {
    auto* record = static_cast<ConstraintRecord*>(n);
    if (n->kind != kConstraintNodeType || record->type != kChiralityConstraint) continue;
    if ((record->flags & kConstraintTemporary) != 0) continue;
    const int32_t count = std::clamp(record->count, 0, kMaxConstraintAtoms);
    // Fewer than four atoms, the centre and three neighbours, define no handedness.
    bool complete = count >= 4;
    for (int32_t i = 0; i < count && complete; ++i) complete = NumberOf(record->atoms[i]) > 0;
    if (!complete) continue;
    // The sense holds for the atoms in the order they are stored, so the loop below must list them
    // in that same order.
    StreamPrintf(stream, "chirality %d %d", ChiralityValueInListedOrder(record), count);
    for (int32_t i = 0; i < count; ++i) {
      const KvnNumbers& k = g_writer.numbers[record->atoms[i]];
      StreamPrintf(stream, " %d %d", k.molecule, k.number);
    }
    StreamPutChar('\n', stream);
  }
}

void ClearMarks(WorkspaceNode* workspace) {
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) static_cast<AtomNode*>(n)->flags &= ~kAtomMark;
}

}  // namespace

void WriteKvnFile(std::FILE* stream, NamedSelection* selection, const char* fileName) {
  const KvnSwitches& switches = GetKvnSwitches();
  WorkspaceNode* workspace = GetWorkspace();
  if (fileName == nullptr) fileName = "";
  ErrorFrame frame;
  try {
    g_writer.runningMolecule = 0;
    g_writer.moleculeOpen = false;
    g_writer.currentResidue = nullptr;
    g_writer.atomCount = 0;
    g_writer.velocities = switches.velocityInFile;
    g_writer.selectionMode = selection != nullptr;
    g_writer.numbers.clear();

    WriteKvnComment(stream);
    CheckStream(stream, fileName);
    StreamPrintf(stream, "forcefield %s\n", GetKvnForceFieldName(GetCurrentForceField()).c_str());
    StreamPrintf(stream, "sys %.7g %d %d\n", GetSysValue(), SystemCharge()->TotalCharge(),
                 SystemCharge()->Multiplicity());
    CheckStream(stream, fileName);
    KvnView view = ReadKvnView();
    if (switches.viewInFile && view.half != 0) {
      const auto& m = view.matrix;
      StreamPrintf(stream,
                   "view 40 %.5g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.5g %.5g "
                   "%.5g\n",
                   view.zoom, view.middle, view.half, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1],
                   m[1][2], m[2][0], m[2][1], m[2][2], m[3][0], m[3][1], m[3][2]);
    }
    CheckStream(stream, fileName);
    MechanicsRunRecord run = MechanicsRun()->RunRecord();
    // The box belongs to the whole system, so a selection is written without it.
    if (selection == nullptr && MechanicsRun()->HasPeriodicBox())
      StreamPrintf(stream, "box %.7g %.7g %.7g\n", run.box[0], run.box[1], run.box[2]);
    CheckStream(stream, fileName);
    StreamPrintf(stream, "seed %d\n", run.seed);
    CheckStream(stream, fileName);
    const char* snapshot = GetSnapshotFileName();
    if (switches.writeDynamicsRecord && snapshot != nullptr && snapshot[0] != '\0')
      StreamPrintf(stream, "dynamics %s\n", snapshot);

    if (workspace != nullptr) {
      if (selection == nullptr) {
        // The molecules come before the selection, ring and constraint records, which name atoms
        // by the numbers given here.
        NumberObjectsForKvn(workspace);
        WriteKvnWorkspace(stream, workspace);
      } else {
        NumberAndWriteSelection(stream, workspace, selection);
      }
      CheckStream(stream, fileName);
      WriteNamedSelections(stream);
      WriteAnnotations(stream, workspace);
      WriteAromaticRings(stream, workspace);
      WriteChiralityConstraints(stream);
      CheckStream(stream, fileName);
    }
  } catch (const NumberedError&) {
  }
  // Reached after success and after a numbered error alike: marks set for a selection must not
  // stay on the atoms, and the map holds node pointers that could become stale.
  if (workspace != nullptr) ClearMarks(workspace);
  g_writer.numbers.clear();
  g_writer.runningMolecule = 0;
  g_writer.moleculeOpen = false;
  g_writer.currentResidue = nullptr;
  g_writer.atomCount = 0;
  PopErrorFrame(0);
}

char* WriteKvnToMemory(NamedSelection* selection, const char* name) {
  DetachMemoryText(1);
  BeginMemoryTextStream();
  ErrorFrame frame;
  try {
    // The stream is null because the memory stream opened above takes the text.
    WriteKvnFile(nullptr, selection, name);
  } catch (const NumberedError&) {
    EndMemoryTextStream();
    DetachMemoryText(1);
  }
  PopErrorFrame(0);
  EndMemoryTextStream();
  char* text = DetachMemoryText(0);
  if (text == nullptr) {
    // An empty system still gives a text the caller can own.
    text = static_cast<char*>(AllocateMemory(1));
    if (text == nullptr) RaiseError(kErrOutOfMemory);
  }
  return text;
}

void SaveKvnFile(const char* path, NamedSelection* selection) {
  // The old file stays whole until the new one is on disk.
  platform::ReplacementFile target;
  std::string why;
  if (!target.Open(path, &why)) RaiseError(kErrCannotSave, path, why.c_str());
  WriteKvnFile(target.File(), selection, path);
  // Commit puts the new file in place of the old one, so it comes after the last record; why
  // carries the reason into the message.
  if (!target.Commit(&why)) RaiseError(kErrCannotSave, path, why.c_str());
}

// Also puts back velocities and selectionMode, which WriteKvnFile leaves as the last write set
// them.
void ResetKvnWriter() { g_writer = KvnWriterState{}; }

}  // namespace files
