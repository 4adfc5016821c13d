/*
 * Builds the text of a Protein Data Bank file from the workspace tree and writes it to a stream.
 * The text grows in one Output in record order: comment, periodic box, disulfide bridges, atoms
 * with their TER records, bonds, END. The atom pass must run before the bond pass, since it hands
 * out the serial numbers that CONECT records refer to and notes which atoms were written at all.
 * The options for padding, hydrogens and bonds sit in one static state that the save dialog and
 * the state variables share. A number or coordinate that does not fit its columns raises an error,
 * so no field is shifted.
 */
#include "files/pdb_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "building/residues.h"
#include "command/state_variable_table.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/file_types.h"
#include "files/kvn_records.h"
#include "files/pdb_records.h"
#include "lexory/ids.h"

namespace files {

namespace {

// The start values: no padding, hydrogens written, CONECT records for hetero atoms only. The
// fields are plain int32_t because their addresses are handed out as option pointers and
// registered as state variables.
struct WriterState {
  int32_t pad = 0;
  int32_t hydrogens = 1;
  int32_t connect = 0;
};

// One instance for the whole program. Its address must stay fixed, since RegisterPdbFiles and the
// option getters give out pointers into it.
WriterState& PdbWriterState() {
  static WriterState state;
  return state;
}

// The width at which a comment line is split, counted with its record name. It is also the width
// these lines are padded to, against 80 for most other records.
constexpr size_t kCommentColumns = 70;

class Output {
 public:
  // Pads but never cuts: text longer than padTo goes out whole. A padTo of 0 keeps a line unpadded
  // even when the pad option is on.
  void Line(std::string text, size_t padTo) {
    if (PdbWriterState().pad != 0 && text.size() < padTo) text.resize(padTo, ' ');
    text_ += text;
    text_ += '\n';
  }
  std::string& Text() { return text_; }

 private:
  std::string text_;
};

// Chain identifiers and insertion codes may be 0 in the tree. Such a character would end the
// formatted C string early, so anything but a letter or digit becomes a blank and the column is
// kept.
char Letter(char c) { return std::isalnum(static_cast<unsigned char>(c)) ? c : ' '; }

// Every serial and residue number of the file goes through here. With width 4, 9999 stays decimal
// and 10000 takes the first hybrid-36 form; an empty result means that even this form is too
// small, and the error names the value and the field.
std::string Number(int32_t value, int width, const char* what) {
  std::string text = EncodeHybrid36(value, width);
  if (text.empty()) RaiseError(kErrPdbNumberTooWide, value, what);
  return text;
}

// Atoms refused here get no serial number, so WriteConects drops the bonds to them as well.
// Element 1 is hydrogen, the one element the hydrogens option controls.
bool IsWritten(const AtomNode* atom) {
  if (atom->element == 0) return false;
  if (IsHiddenUnitedHydrogen(atom)) return false;
  if (atom->element == 1 && PdbWriterState().hydrogens == 0) return false;
  return true;
}

// The residue name a file gets: CYX as CYS, HID, HIE and HIP as HIS, RNA
// nucleotides by their base letter, DNA nucleotides as DA, DC, DG, DT (what
// current files use).
std::string WrittenResidueName(const ResidueNode* residue) {
  std::string name = GetPooledString(residue->nameOffset);
  // A residue of a known kind without a name becomes UNK; one of the kind kResidueOther gets an
  // empty name, which the record formats turn into blanks.
  if (name.empty()) return residue->residueKind != kResidueOther ? "UNK" : "";
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CYX") return "CYS";
  // The histidine tautomers are told apart by their hydrogens, not their name.
  if (upper == "HID" || upper == "HIE" || upper == "HIP") return "HIS";
  const bool nucleotide =
      residue->residueKind == kResidueNucleotide || residue->residueKind == kResidueNucleotideUnmatched;
  if (nucleotide) {
    // A leading '-' is dropped before the two-letter test: "-RA" and "RA" both give "A", while
    // "-DA" gives "DA". Names of another length fall through to the cut at three characters.
    std::string bare = upper[0] == '-' ? upper.substr(1) : upper;
    if (bare.size() == 2 && bare[0] == 'R') return bare.substr(1);
    if (bare.size() == 2 && bare[0] == 'D') return bare;
  }
  return upper.substr(0, 3);
}

// Turns the stored comment into records, one text line at a time. Blank lines are dropped, and a
// line that does not begin with one of the known record names becomes a REMARK.
void WriteComment(Output& out) {
  size_t length = 0;
  const char* text = GetCommentText(&length);
  // The length comes from the call, not from a terminator, and a null text is replaced by "" so
  // that the string constructor gets a valid pointer.
  std::string all(text != nullptr ? text : "", length);
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    // The box is written from the run record below, never twice.
    if (strncasecmp(line.c_str(), "REMARK periodic box", 19) == 0) continue;
    // Each entry is six characters long because the comparison below takes exactly six; JRNL
    // carries two blanks for that reason. Letter case is ignored, and a matching line keeps the
    // case it was typed in.
    static const char* const kRecords[] = {"HEADER", "COMPND", "SOURCE", "AUTHOR", "REVDAT", "JRNL  ", "REMARK"};
    bool record = false;
    for (const char* r : kRecords)
      if (strncasecmp(line.c_str(), r, 6) == 0) record = true;
    if (!record) line = "REMARK " + line;
    // Long lines go on in further REMARK records, not in lines without a name.
    while (line.size() > kCommentColumns) {
      // Each pass removes 70 characters and puts 7 back, so the loop ends. A line of 150
      // characters gives 70, then 70 of the remaining 87, and the last 24 go out below. The rest
      // of a HEADER or COMPND line also continues as REMARK.
      out.Line(line.substr(0, kCommentColumns), kCommentColumns);
      line = "REMARK " + line.substr(kCommentColumns);
    }
    out.Line(line, kCommentColumns);
  }
}

void WritePeriodicBox(Output& out) {
  if (!MechanicsRun()->HasPeriodicBox()) return;
  const MechanicsRunRecord run = MechanicsRun()->RunRecord();
  char text[128];
  // Seven significant digits for each of the three box values. WriteComment skips comment lines
  // that start with this same text, so both places must change together.
  std::snprintf(text, sizeof text, "REMARK periodic box %.7g %.7g %.7g", run.box[0], run.box[1], run.box[2]);
  out.Line(text, 0);
}

// Writes one SSBOND for each pair of bonded sulfurs in two cysteines. The residues are numbered in
// tree order first, so that a bridge, which is seen from both of its ends, can be written from the
// earlier end alone.
void WriteSsbonds(Output& out, WorkspaceNode* workspace) {
  std::unordered_map<const ResidueNode*, int32_t> order;
  std::vector<ResidueNode*> residues;
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling)
    for (TreeNode* r = m->kind == kMoleculeNodeType ? m->firstChild : nullptr; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType) {
        order[static_cast<ResidueNode*>(r)] = static_cast<int32_t>(residues.size());
        residues.push_back(static_cast<ResidueNode*>(r));
      }
  int32_t serial = 0;
  for (ResidueNode* residue : residues) {
    const char* name = GetPooledString(residue->nameOffset);
    // Only the residue the search starts from is tested by name. Both names count here, and the
    // record spells CYS for either.
    if (strcasecmp(name, "CYS") != 0 && strcasecmp(name, "CYX") != 0) continue;
    // The first sulfur (element 16) among the residue's atoms is taken; a residue without one has
    // no bridge to report.
    AtomNode* sulfur = nullptr;
    for (TreeNode* a = residue->firstChild; a != nullptr && sulfur == nullptr; a = a->nextSibling)
      if (a->kind == kAtomNodeType && static_cast<AtomNode*>(a)->element == 16) sulfur = static_cast<AtomNode*>(a);
    if (sulfur == nullptr) continue;
    for (int i = 0; i < sulfur->neighbourCount; ++i) {
      AtomNode* other = sulfur->neighbours[i];
      // Hydrogen bonds stand in the same neighbour list as covalent ones and must not count as
      // bridges.
      if (other->element != 16 || sulfur->bondOrders[i] == kBondHydrogen) continue;
      ResidueNode* partner = ResidueOf(other);
      if (partner == nullptr || partner == residue) break;
      auto found = order.find(partner);
      // With residues 3 and 40 bridged, the visit to 3 finds 40 later in the order and writes the
      // record; the visit to 40 finds 3 earlier and stops. A partner that was not collected is
      // left out too.
      if (found == order.end() || found->second < order[residue]) break;
      char text[128];
      std::snprintf(text, sizeof text, "SSBOND %3d CYS %c %4s%c   CYS %c %4s%c", ++serial, Letter(residue->chainId),
                    Number(residue->sequenceNumber, 4, "SSBOND").c_str(), Letter(residue->insertionCode),
                    Letter(partner->chainId), Number(partner->sequenceNumber, 4, "SSBOND").c_str(),
                    Letter(partner->insertionCode));
      out.Line(text, 80);
      break;
    }
  }
}

// Formats one ATOM or HETATM record of 78 columns. The precisions in %4.4s and %3.3s cut longer
// names, which would otherwise push the coordinates out of columns 31 to 54. Occupancy and
// temperature factor are the fixed texts 1.00 and 0.00.
std::string AtomRecord(const char* record, int32_t serial, const AtomNode* atom, const std::string& residueName,
                       char chain, const std::string& sequence, char insertion) {
  char text[128];
  std::string name = FormatPdbAtomName(GetPooledString(atom->nameOffset), atom->element);
  // The reader joined a name's inner blanks ("N A" of a haem) with '_': the
  // file gets its blanks back.
  std::replace(name.begin(), name.end(), '_', ' ');
  // Checked before formatting, because %8.3f widens for a larger number instead of cutting it:
  // 10000.0 would take nine columns and shift the rest of the record.
  for (double v : {atom->point.x, atom->point.y, atom->point.z})
    if (!PdbCoordinateFits(v)) RaiseError(kErrPdbCoordinateTooWide, v, serial);
  std::string symbol = atom->element > 0 ? GetElementSymbol(atom->element) : "";
  for (char& c : symbol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Columns 77 and 78 hold two characters at most; a longer symbol is left blank rather than
  // shortened to another element's.
  if (symbol.size() > 2) symbol.clear();
  std::snprintf(text, sizeof text, "%-6s%5s %4.4s %3.3s %c%4s%c   %8.3f%8.3f%8.3f  1.00  0.00          %2s", record,
                Number(serial, 5, "serial").c_str(), name.c_str(), residueName.c_str(), chain, sequence.c_str(),
                insertion, atom->point.x, atom->point.y, atom->point.z, symbol.c_str());
  return text;
}

// This is a range test, so it relies on the polymer kinds lying next to each other in the
// enumeration, from kResidueAminoAcid to kResidueNucleotideUnmatched.
bool IsPolymerResidue(const ResidueNode* residue) {
  return residue != nullptr && residue->residueKind >= kResidueAminoAcid &&
         residue->residueKind <= kResidueNucleotideUnmatched;
}

// A chain ends with its last polymer residue, or with a cap (an amide NH2, an
// NME) bonded to it.
bool EndsChain(ResidueNode* residue) {
  if (IsPolymerResidue(residue)) return true;
  if (residue == nullptr) return false;
  // A cap counts only when the residue just before it is a polymer residue and a real bond joins
  // the two. A water that merely follows a chain has no such bond and ends nothing.
  ResidueNode* previous = PreviousResidueOf(residue);
  if (!IsPolymerResidue(previous)) return false;
  for (TreeNode* a = residue->firstChild; a != nullptr; a = a->nextSibling) {
    if (a->kind != kAtomNodeType) continue;
    const auto* atom = static_cast<const AtomNode*>(a);
    for (int i = 0; i < atom->neighbourCount; ++i)
      if (atom->bondOrders[i] != kBondHydrogen && atom->neighbours[i]->parent == previous) return true;
  }
  return false;
}

// What the file gets, one after the other: a residue with its atoms, or an
// atom without a residue.
struct Unit {
  ResidueNode* residue = nullptr;
  AtomNode* atom = nullptr;  // without a residue
};

// filePlace holds two facts: its size is the residue's place in the file it was read from, and a
// negative sign says that the file ended a chain after it. Zero means no place, as for a built
// residue or a lone atom.
int32_t FilePlaceOf(const Unit& unit) { return unit.residue != nullptr ? std::abs(unit.residue->filePlace) : 0; }
bool FileEndsChainAfter(const ResidueNode* residue) { return residue != nullptr && residue->filePlace < 0; }

// Flattens the tree depth first. Molecules are only passed through, however deeply nested, so the
// resulting list holds residues and lone atoms in tree order.
void CollectUnits(TreeNode* node, std::vector<Unit>* units) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kAtomNodeType) units->push_back({nullptr, static_cast<AtomNode*>(child)});
    else if (child->kind == kResidueNodeType) units->push_back({static_cast<ResidueNode*>(child), nullptr});
    else if (child->kind == kMoleculeNodeType) CollectUnits(child, units);
  }
}

// Residues read from a file go in the file's order, whatever molecules the
// bonds between them made (a metal bound to a chain, a ligand bonded to a
// residue stay where the file had them); residues built or added keep their
// places in the tree among them.
std::vector<Unit> UnitsInFileOrder(WorkspaceNode* workspace) {
  std::vector<Unit> units;
  CollectUnits(workspace, &units);
  // Only the units with a file place are sorted, and they go back into the slots such units held.
  // With places 0, 3, 0, 1 the slots are 1 and 3, and the result reads 0, 1, 0, 3: the built units
  // have not moved.
  std::vector<size_t> slots;
  std::vector<Unit> placed;
  for (size_t i = 0; i < units.size(); ++i)
    if (FilePlaceOf(units[i]) > 0) {
      slots.push_back(i);
      placed.push_back(units[i]);
    }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Unit& a, const Unit& b) { return FilePlaceOf(a) < FilePlaceOf(b); });
  for (size_t k = 0; k < slots.size(); ++k) units[slots[k]] = placed[k];
  return units;
}

// A TER takes a serial number of its own, so the counter is passed by pointer and the next atom's
// number skips one: an atom 120 is followed by TER 121 and atom 122. Name, chain and number are
// those of the residue just ended.
void WriteTer(Output& out, int32_t* serial, const ResidueNode* residue) {
  char text[96];
  std::snprintf(text, sizeof text, "TER   %5s      %3s %c%4s%c", Number(++*serial, 5, "serial").c_str(),
                WrittenResidueName(residue).c_str(), Letter(residue->chainId),
                Number(residue->sequenceNumber, 4, "residue").c_str(), Letter(residue->insertionCode));
  out.Line(text, 80);
}

// Writes the atoms unit by unit and fills the two results WriteConects needs: the atoms in file
// order and the serial of each. The previous* variables describe the last unit that had an atom
// written.
void WriteAtoms(Output& out, WorkspaceNode* workspace, std::vector<AtomNode*>* written,
                std::unordered_map<const AtomNode*, int32_t>* serials) {
  int32_t serial = 0;
  const MoleculeNode* previousMolecule = nullptr;
  ResidueNode* previousResidue = nullptr;
  bool previousPlaced = false;
  bool any = false;
  for (const Unit& unit : UnitsInFileOrder(workspace)) {
    bool first = true;
    auto write = [&](AtomNode* atom) {
      if (!IsWritten(atom)) return;
      ResidueNode* residue = unit.residue;
      // The TER question is asked at the first atom really written of a unit. A residue whose
      // atoms are all suppressed therefore neither causes a TER nor becomes the previous residue.
      if (first) {
        first = false;
        const MoleculeNode* molecule = MoleculeOf(atom);
        const bool placed = FilePlaceOf(unit) > 0;
        const bool chainChanges = residue != previousResidue && residue != nullptr && previousResidue != nullptr &&
                                  residue->chainId != previousResidue->chainId;
        bool ter = false;
        if (any && previousPlaced && placed) {
          // Between residues of a file: where the file ended a chain, and
          // where a chain the file left open ends.
          ter = FileEndsChainAfter(previousResidue) || (chainChanges && EndsChain(previousResidue));
        } else if (any) {
          // A chain ends where its molecule does, and where chains joined into
          // one molecule (a disulfide between them, an ion bound to both) change.
          ter = (molecule != previousMolecule || chainChanges) && EndsChain(previousResidue);
        }
        if (ter && previousResidue != nullptr) WriteTer(out, &serial, previousResidue);
        previousMolecule = molecule;
        previousResidue = residue;
        previousPlaced = placed;
        any = true;
      }
      (*serials)[atom] = ++serial;
      written->push_back(atom);
      if (residue == nullptr) {
        // A lone atom has no residue number, so its serial stands in that field too, in hybrid-36
        // of width 4 once it passes 9999.
        out.Line(AtomRecord("HETATM", serial, atom, "", ' ', Number(serial, 4, "residue"), ' '), 80);
        return;
      }
      out.Line(AtomRecord(IsPdbHetAtom(atom) ? "HETATM" : "ATOM", serial, atom, WrittenResidueName(residue),
                          Letter(residue->chainId), Number(residue->sequenceNumber, 4, "residue"),
                          Letter(residue->insertionCode)),
               80);
    };
    if (unit.atom != nullptr) {
      write(unit.atom);
      continue;
    }
    for (TreeNode* child = unit.residue->firstChild; child != nullptr; child = child->nextSibling)
      if (child->kind == kAtomNodeType) write(static_cast<AtomNode*>(child));
  }
  // The file's own TER after its last chain.
  if (any && previousPlaced && FileEndsChainAfter(previousResidue)) WriteTer(out, &serial, previousResidue);
}

void WriteConects(Output& out, const std::vector<AtomNode*>& written,
                  const std::unordered_map<const AtomNode*, int32_t>& serials) {
  for (AtomNode* atom : written) {
    auto own = serials.find(atom);
    if (own == serials.end()) continue;
    // Without the option only hetero atoms get records of their own. A bond from a ligand to a
    // protein atom is then listed from the ligand's side alone; with the option it appears from
    // both sides.
    if (PdbWriterState().connect == 0 && !IsPdbHetAtom(atom)) continue;
    std::vector<int32_t> bonded;
    for (int i = 0; i < atom->neighbourCount; ++i) {
      if (atom->bondOrders[i] == kBondHydrogen) continue;
      auto other = serials.find(atom->neighbours[i]);
      if (other != serials.end()) bonded.push_back(other->second);
    }
    // Four neighbours to a record: readers take no more from one.
    for (size_t from = 0; from < bonded.size(); from += 4) {
      std::string text = "CONECT" + Number(own->second, 5, "serial");
      for (size_t k = from; k < bonded.size() && k < from + 4; ++k) text += Number(bonded[k], 5, "serial");
      out.Line(text, 80);
    }
  }
}

}  // namespace

// One flagged atom turns its whole residue into HETATM records, so a residue is not split between
// the two record types. The scan runs for each atom, at a cost that grows with the residue's size.
bool IsPdbHetAtom(const AtomNode* atom) {
  const ResidueNode* residue = ResidueOf(const_cast<AtomNode*>(atom));
  if (residue == nullptr || (atom->flags & kAtomHetero) != 0) return true;
  if ((residue->flags & kResidueModified) != 0 || residue->residueKind == kResidueOther) return true;
  for (TreeNode* a = residue->firstChild; a != nullptr; a = a->nextSibling)
    if (a->kind == kAtomNodeType && (static_cast<AtomNode*>(a)->flags & kAtomHetero) != 0) return true;
  return false;
}

// The text is complete before the caller sees any of it. Without a workspace the comment, the box
// if there is one, and END are still written.
std::string WritePdbText() {
  Output out;
  WorkspaceNode* workspace = GetWorkspace();
  WriteComment(out);
  WritePeriodicBox(out);
  if (workspace != nullptr) {
    WriteSsbonds(out, workspace);
    std::unordered_map<const AtomNode*, int32_t> serials;
    std::vector<AtomNode*> written;
    WriteAtoms(out, workspace, &written, &serials);
    WriteConects(out, written, serials);
  }
  out.Line("END", 80);
  return out.Text();
}

void WritePdbFile(std::FILE* stream, const char* fileName) {
  // Building the text first means that an error over a number or coordinate is raised before a
  // byte reaches the stream. The flush brings out write errors still held in the buffer. The
  // stream stays open for the caller to close.
  const std::string text = WritePdbText();
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0 ||
      std::ferror(stream))
    RaiseError(kErrWriteFile, fileName != nullptr ? fileName : "");
}

int32_t GetPdbPadToFullWidth() { return PdbWriterState().pad; }
// Any value but zero is stored as 1, so the getter returns 0 or 1.
void SetPdbPadToFullWidth(int32_t flag) { PdbWriterState().pad = flag != 0 ? 1 : 0; }
int32_t* PdbHydrogensOption() { return &PdbWriterState().hydrogens; }
int32_t* PdbConnectOption() { return &PdbWriterState().connect; }

void RegisterPdbFiles() {
  // The variables are bound to the state by address: setting one from a script and ticking the box
  // in the dialog change the same integer.
  RegisterBooleanVariable(kItemHydrogensInPdb, &PdbWriterState().hydrogens, 0xE00);
  RegisterBooleanVariable(kItemConnectRecordsInPdb, &PdbWriterState().connect, 0xE00);
}

// Assigns into the existing object, so pointers handed out earlier stay valid and see the start
// values.
void ResetPdbOptions() { PdbWriterState() = WriterState{}; }

}  // namespace files
