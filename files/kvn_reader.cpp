/*
 * Reads the line-based KVN text into the document. ReadKvnFile sets up a KvnReadState;
 * ReadKvnLines classifies each line and hands it to one Read function, which builds molecules in a
 * private workspace and keeps other results in the state. Bonds are resolved when a molecule ends.
 * Only when the whole text has been accepted does FinishRead move the results into the current
 * workspace and set force field, charge and view. Errors are raised as NumberedError and caught in
 * ReadKvnFile, whose clean-up frees what was not moved. Records that name atoms must follow those
 * atoms.
 */
#include "files/kvn_reader.h"
#include "core/status_line.h"
#include "core/view_requests.h"
#include "core/selections.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "building/constraint_transfer.h"
#include "core/atoms_bonds.h"
#include "core/element_access.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/object_heap.h"
#include "core/read_monitor.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "building/residues.h"
#include "command/ui_helpers.h"
#include "core/named_selections.h"
#include "core/selections.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_records.h"
#include "files/pdb_reader.h"
#include "forcefield/force_fields.h"
#include "forcefield/forcefield_module.h"
#include "files/text_stream.h"
#include "lexory/ids.h"

namespace files {

namespace {

// Records of the keyword table, in the order the reader tests a line.
enum class Record {
  Comment, Line, Circle, Rectangle, Text, Aromatic, Atom, FormalCharge, BasisSet, ExtraBasisSet,
  Mass, Velocity, Residue, EndResidue, Molecule, EndMolecule, System, Seed, View, Box, ForceField,
  Selection, EndSelection, SelectRestraint, SelectAtom, Dynamics, Chirality, Other
};

// prefix is the number of characters compared, which may be less than the length of the word:
// "res" is enough for a residue record, and the rest of the line's first word is not looked at.
struct Keyword {
  const char* word;
  size_t prefix;
  Record record;
};

constexpr Keyword kKeywords[] = {
    {"line", 4, Record::Line},
    {"circle", 6, Record::Circle},
    {"rectangle", 6, Record::Rectangle},
    {"text", 4, Record::Text},
    {"arom", 4, Record::Aromatic},
    {"atom", 4, Record::Atom},
    {"formalcharge", 5, Record::FormalCharge},
    {"basisset", 5, Record::BasisSet},
    {"extrabasisset", 8, Record::ExtraBasisSet},
    {"mass", 3, Record::Mass},
    {"velocity", 3, Record::Velocity},
    {"residue", 3, Record::Residue},
    {"endres", 6, Record::EndResidue},
    {"mol", 3, Record::Molecule},
    {"endmol", 6, Record::EndMolecule},
    {"system", 3, Record::System},
    {"seed", 4, Record::Seed},
    {"view", 4, Record::View},
    {"box", 3, Record::Box},
    {"forcefield", 10, Record::ForceField},
    {"selection", 9, Record::Selection},
    {"endselection", 12, Record::EndSelection},
    {"selectrestraint", 15, Record::SelectRestraint},
    {"selectconstraint", 16, Record::SelectRestraint},
    {"selectatom", 10, Record::SelectAtom},
    {"dynamics", 8, Record::Dynamics},
    {"chirality", 9, Record::Chirality},
};

Record Classify(const std::string& line) {
  if (!line.empty() && line[0] == ';') return Record::Comment;
  // The first match wins. None of the present prefixes begins another one, so their order does not
  // matter yet; a new row "end" would have to stand after the longer end words. A line with
  // leading blanks matches no row and becomes Other.
  for (const Keyword& k : kKeywords) {
    if (line.size() >= k.prefix && strncasecmp(line.c_str(), k.word, k.prefix) == 0) return k.record;
  }
  return Record::Other;
}

// One atom of the open molecule with the bonds it still waits for.
struct AtomRead {
  AtomNode* atom;
  int32_t number;                      // as in the file
  int32_t pending[kMaxNeighbours];     // neighbour numbers of unresolved slots
  // Bit i is set while slot i still has no partner node. Twelve slots fit into the 16 bits.
  uint16_t pendingMask;
};

struct MoleculeRead {
  MoleculeNode* node = nullptr;
  int32_t number = 0;
  // Set by an atom without bonds; the molecule accepts no further atom after it.
  bool loneAtomRead = false;
  std::vector<AtomRead> atoms;                     // in reading order
  // Holds indices and not pointers, because the elements of atoms move when the vector grows. If a
  // number occurs twice, the later atom takes the entry.
  std::unordered_map<int32_t, int32_t> byNumber;   // file number -> index in atoms
};

struct KvnReadState {
  ReadMonitor* monitor = nullptr;
  const char* file = "";
  int32_t line = 0;
  int32_t hide = 0;
  // Private to this read: its molecules are no part of the document until FinishRead appends them,
  // and a failed read frees it with its contents.
  WorkspaceNode* workspace = nullptr;
  // Held by pointer so that openMolecule stays valid while the vector grows. Other records find a
  // molecule by its place in this list, counted from 1, and not by the number on its own record.
  std::vector<std::unique_ptr<MoleculeRead>> molecules;
  MoleculeRead* openMolecule = nullptr;
  ResidueNode* openResidue = nullptr;
  int32_t openResidueNumber = 0;
  std::vector<ResidueNode*> residues;
  // Residues' places in the PDB files they came from follow those of the
  // residues already in the system (-1 until the first place is read).
  int32_t filePlaceBase = -1;
  std::vector<KvnSelectionData> selections;
  // Index into selections, -1 while none is open.
  int32_t openSelection = -1;
  int32_t openSelectionCount = 0;
  std::vector<AnnotationNode*> annotations;  // not linked until the read succeeds
  std::vector<AromaticRingNode*> rings;      // the same
  // Chirality constraints: their atoms and their sense as listed, made once
  // the molecules are in the system.
  struct ChiralityRead {
    AtomNode* atoms[5];
    int32_t count;
    int32_t value;
  };
  std::vector<ChiralityRead> chiralities;
  std::vector<std::string> comments;
  bool dataPresent = false;
  bool velocitiesRead = false;
  bool viewRead = false;
  bool boxRead = false;
  bool restraintOn = false;
  bool forceFieldSeen = false;
  bool chargeRead = false;
  bool chargeAnnounce = false;
  bool ask = true;
  // True when the user has already seen the message of the error being raised. ReadKvnFile then
  // knows that it must turn error reporting on again.
  bool reportingOff = false;
  // Stays -1 until a force field record or the first atom sets it. If it is still -1 at the end,
  // FinishRead leaves the current force field alone.
  int32_t forceField = -1;
  int32_t charge = 0;
  int32_t multiplicity = 1;
  double temperature = 0;
  // Starts as a copy of the current run record, so fields that the text does not set keep their
  // values when FinishRead stores it.
  MechanicsRunRecord run;
  KvnView view;
  std::string dynamics;
  int32_t atomCount = 0;
  int32_t renderMethod = kRenderSticks;  // what every atom read takes
  int32_t dots = 0;
};

[[noreturn]] void TooFew(KvnReadState& s) { RaiseError(kKvnTooFewFields, s.file, s.line); }

// Numbers are bounded before anything computes with them: reals must be
// finite, and integers must lie in their field's range.
[[noreturn]] void OutOfRange(KvnReadState& s) { RaiseError(kKvnNumberOutOfRange, s.file, s.line); }

// A successful scan does not prove a usable number: %lf also accepts words such as inf and nan.
void RequireFinite(KvnReadState& s, std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) OutOfRange(s);
}

// A coordinate out of kMaxCoordinate is named with its line: it would reach
// infinity in the sums and transforms made of it, and a file saved from it
// could not be read back.
void RequireCoordinates(KvnReadState& s, std::initializer_list<double> values) {
  for (double v : values)
    if (!IsUsableCoordinate(v)) RaiseError(kErrCoordinateTooLarge, s.file, s.line, v, kMaxCoordinate);
}

// The 64-bit parameters take every int without loss, so callers need no casts.
void RequireRange(KvnReadState& s, int64_t value, int64_t lowest, int64_t highest) {
  if (value < lowest || value > highest) OutOfRange(s);
}

// Annotation corners are window pixels; far beyond any screen, but small
// enough that mirroring a corner about another cannot overflow.
constexpr int64_t kMaxAnnotationCoordinate = 1 << 24;
// A residue's place in the PDB file it was read from; far beyond any file,
// and twice it still fits.
constexpr int32_t kMaxFilePlace = 1 << 29;
// A text's point size (the font height is computed from it).
constexpr int64_t kMaxPointSize = 32767;

// The atom that mass, velocity, formal charge and basis set records apply to: the latest one of
// the open molecule. It is null between molecules, so such a record after the molecule's end
// raises an error instead of changing a finished atom.
AtomRead* LastAtom(KvnReadState& s) {
  if (s.openMolecule == nullptr || s.openMolecule->atoms.empty()) return nullptr;
  return &s.openMolecule->atoms.back();
}

void ToUpper(char* text) {
  // The cast is needed because toupper is undefined for negative values other than EOF, which a
  // plain char above 127 may become.
  for (; *text != '\0'; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// A quoted field starting at `cursor`: the first word must hold a double
// quote; words are gathered, each preceded by one blank per white-space
// character before it, until one ends in a double quote. False (after the
// message box) when there is no lead quote.
bool GatherQuoted(KvnReadState& s, const char*& cursor, std::string* out, const char* caption) {
  // For "my mol" the first word gives my, the second adds a blank and mol, and the cursor ends
  // behind the closing quote, ready for the next field. A pair of quotes with nothing between them
  // gives an empty text.
  out->clear();
  const char* p = cursor;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* wordEnd = p;
  while (*wordEnd != '\0' && !std::isspace(static_cast<unsigned char>(*wordEnd))) ++wordEnd;
  std::string word(p, wordEnd);
  size_t quote = word.find('"');
  if (quote == std::string::npos) {
    s.monitor->Tell("error", caption);
    return false;
  }
  // Only the opening quote goes here, so that a field of one word still ends in its closing quote
  // for the test below.
  word.erase(quote, 1);
  p = wordEnd;
  if (!word.empty() && word.back() == '"') {
    word.pop_back();
    *out = word;
    cursor = p;
    return true;
  }
  *out = word;
  // Further words up to the closing quote; an unclosed field ends with the line.
  while (*p != '\0') {
    const char* start = p;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    // Gaps keep their length, but other white space turns into blanks: two tabs become two blanks.
    out->append(static_cast<size_t>(p - start), ' ');
    wordEnd = p;
    while (*wordEnd != '\0' && !std::isspace(static_cast<unsigned char>(*wordEnd))) ++wordEnd;
    std::string next(p, wordEnd);
    p = wordEnd;
    if (!next.empty() && next.back() == '"') {
      next.pop_back();
      *out += next;
      break;
    }
    *out += next;
  }
  cursor = p;
  return true;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a backslash followed by n is translated, to CR LF. A backslash before another character
    // or at the end of the text stays as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The vertical resolution of the screen that font heights are made for.
constexpr int32_t kScreenPixelsPerInch = 96;

// ---- Atom types ----

int32_t LookUpKvnAtomType(KvnReadState& s, char* type) {
  // Converted in place, so the question and the error below show the name in upper case.
  ToUpper(type);
  int32_t fieldIndex = s.forceField < 0 ? 0 : s.forceField;
  // This name gives type 0 without a question.
  if (std::strcmp(type, "**") == 0) return 0;
  int32_t index = LookUpAtomTypeForFile(fieldIndex, type);
  // A type index is one byte; a table beyond it cannot be named here.
  if (index >= 0 && index <= 255) return index;
  // An unknown type ends as 0 unless the user aborts. Retry lets the next unknown type ask again,
  // Ignore turns the question off for the rest of this read, and Abort raises the error that ends
  // it.
  if (s.ask) {
    ReadAnswer answer = AskReadQuestion(*s.monitor, kWarningTitleText, kKvnUnknownAtomType, type, s.file, s.line);
    if (answer == ReadAnswer::Abort) {
      // The question already showed the message.
      s.reportingOff = true;
      SetErrorReporting(0);
      RaiseError(kKvnUnknownAtomType, type, s.file, s.line);
    }
    if (answer == ReadAnswer::Ignore) s.ask = false;
  }
  return 0;
}

// ---- Records ----

void ReadComment(KvnReadState& s, const std::string& line) {
  // The semicolon and trailing control characters are dropped, then one CR LF is added, so each
  // comment is exactly one line. It waits in the state until FinishRead appends it.
  std::string text = line.substr(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 32) text.pop_back();
  s.comments.push_back(text + "\r\n");
}

void ReadForceField(KvnReadState& s, const char* line) {
  char name[20] = {};
  double a = 0, b = 0;
  int n = std::sscanf(line, "%*s %19s %lf %lf", name, &a, &b);
  // Numbers after the name raise n to 2 or 3, so a line that has them is refused too; a and b
  // serve no other purpose.
  if (n != 1) TooFew(s);
  int32_t index = FindKvnForceField(name);
  if (index < 0) RaiseError(kKvnUnknownForceField, name, s.file, s.line);
  // Set by an earlier record or by the first atom. Type names are looked up in the table of the
  // force field known at that moment, so a later change would leave the earlier atoms with indices
  // from another table.
  if (s.forceFieldSeen) RaiseError(kKvnLateForceField, name, s.file, s.line);
  s.forceFieldSeen = true;
  s.forceField = index;
}

void ReadSystem(KvnReadState& s, const char* line) {
  double kelvin = 0;
  int charge = 0, multiplicity = 1;
  int n = std::sscanf(line, "%*s %lf %d %d", &kelvin, &charge, &multiplicity);
  // Charge and multiplicity come together or not at all. A temperature alone still resets them, to
  // 0 and 1, but then without the announcement.
  if (n != 1 && n != 3) TooFew(s);
  RequireFinite(s, {kelvin});
  s.temperature = kelvin;
  s.chargeRead = true;
  s.chargeAnnounce = n == 3;
  s.charge = n == 3 ? charge : 0;
  s.multiplicity = n == 3 ? multiplicity : 1;
}

void ReadView(KvnReadState& s, const char* line) {
  double v[16];
  int n = std::sscanf(line, "%*s %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0],
                      &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                      &v[12], &v[13], &v[14], &v[15]);
  if (n != 16) TooFew(s);
  for (double value : v) RequireFinite(s, {value});
  // The half depth of the slab may equal its middle but not exceed it: middle 5 with half 6 is
  // refused.
  if (v[3] > v[2]) RaiseError(kKvnBadViewSlab, s.file, s.line);
  s.view.zoom = v[1];
  s.view.middle = v[2];
  s.view.half = v[3];
  // The last twelve numbers fill four rows of three, so v[9] goes to matrix[1][2]. v[0] must be a
  // finite number but is not kept.
  for (int i = 0; i < 12; ++i) s.view.matrix[i / 3][i % 3] = v[4 + i];
  s.viewRead = true;
}

void ReadBox(KvnReadState& s, const char* line) {
  double x, y, z;
  if (std::sscanf(line, "%*s %lf %lf %lf", &x, &y, &z) != 3) TooFew(s);
  RequireFinite(s, {x, y, z});
  s.run.box[0] = x;
  s.run.box[1] = y;
  s.run.box[2] = z;
  s.run.periodic = 1;
  s.boxRead = true;
}

void ReadSeed(KvnReadState& s, const char* line) {
  int seed;
  if (std::sscanf(line, "%*s %d", &seed) != 1) TooFew(s);
  s.run.seed = seed;
}

void ReadDynamics(KvnReadState& s, const std::string& line) {
  char word[128];
  // The scan only proves that something follows the keyword; word itself is not used. The name is
  // cut from the line behind the 8 characters of the keyword.
  if (std::sscanf(line.c_str(), "%*s %127s", word) != 1) TooFew(s);
  // The name is the rest of the line, so that names with blanks survive.
  std::string name = line.size() > 8 ? line.substr(8) : std::string();
  if (!name.empty() && name[0] == ' ') name.erase(0, name.find_first_not_of(' '));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  s.dynamics = name;
}

void ReadMolecule(KvnReadState& s, const char* line) {
  int number = 0, consumed = 0;
  char word[80] = {};
  int n = std::sscanf(line, "%*s %d %79s%n", &number, word, &consumed);
  if (n < 1) TooFew(s);
  if (s.openMolecule != nullptr) RaiseError(kKvnMoleculeOpen, s.openMolecule->number, s.file, s.line);
  std::string name;
  if (n >= 2) {
    // %79s stops at the first white space, so a quoted name is gathered again from the line
    // itself, behind the keyword and the number.
    if (std::strchr(word, '"') != nullptr) {
      // Gather from the start of the second field.
      const char* cursor = line;
      while (*cursor != '\0' && !std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
      while (*cursor != '\0' && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
      while (*cursor != '\0' && !std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
      std::string raw;
      GatherQuoted(s, cursor, &raw, "no lead quote");
      name = Unescaped(raw);
    } else if (std::strchr(word, '0') == nullptr) {
      // An unquoted second field passes only when it contains a 0, and the molecule's name then
      // stays empty.
      RaiseError(kKvnUnquotedMoleculeName);
    }
  }
  auto molecule = std::make_unique<MoleculeRead>();
  molecule->node = NewMolecule(s.workspace, name.c_str());
  molecule->number = number;
  s.openMolecule = molecule.get();
  s.molecules.push_back(std::move(molecule));
}

// Puts every bond of the molecule in place: each slot must find its partner,
// which must list the bond back with the same letter. The partner is found
// through the molecule's number index, not by a search.
void ResolveKvnBonds(KvnReadState& s, MoleculeRead& m) {
  // Each bond stands in the text twice, once at either end. If atom 1 lists "2 s" and atom 2 lists
  // "1 s", the turn of atom 2 fills both slots and clears both mask bits, so atom 1 has nothing
  // left to do.
  for (size_t k = m.atoms.size(); k-- > 0;) {
    AtomRead& a = m.atoms[k];
    for (int i = 0; i < a.atom->neighbourCount; ++i) {
      if ((a.pendingMask & (1u << i)) == 0) continue;
      const int32_t n = a.pending[i];
      auto found = m.byNumber.find(n);
      // The second test refuses an atom that names itself as its partner.
      if (found == m.byNumber.end() || &m.atoms[found->second] == &a)
        RaiseError(kKvnUnmatchedBond, n, a.number, s.file);
      AtomRead& b = m.atoms[found->second];
      int j = 0;
      // Only slots that are still pending can match, so an atom that lists the same partner twice
      // must also be listed twice by that partner.
      for (; j < b.atom->neighbourCount; ++j)
        if ((b.pendingMask & (1u << j)) != 0 && b.pending[j] == a.number) break;
      if (j == b.atom->neighbourCount) RaiseError(kKvnUnmatchedBond, n, a.number, s.file);
      if (a.atom->bondOrders[i] != b.atom->bondOrders[j]) {
        RaiseError(kKvnBondLetterMismatch, a.number, KvnBondLetter(a.atom->bondOrders[i]), n,
                   KvnBondLetter(b.atom->bondOrders[j]), s.file);
      }
      a.atom->neighbours[i] = b.atom;
      b.atom->neighbours[j] = a.atom;
      a.pendingMask &= static_cast<uint16_t>(~(1u << i));
      b.pendingMask &= static_cast<uint16_t>(~(1u << j));
    }
  }
}

void ReadEndMolecule(KvnReadState& s, const char* line) {
  int number = 0;
  if (std::sscanf(line, "%*s %d", &number) != 1) TooFew(s);
  if (s.openMolecule == nullptr || s.openMolecule->number != number)
    RaiseError(kKvnBadBlockEnd, s.file, s.line);
  // A residue left open would take the next molecule's atoms into this one.
  if (s.openResidue != nullptr) RaiseError(kKvnResidueOpen, s.openResidueNumber, s.file, s.line);
  // Bonds have to wait until here because an atom may name partners that stand further down in the
  // molecule. The mass centre follows once the atoms are complete.
  ResolveKvnBonds(s, *s.openMolecule);
  UpdateCentreOfMass(s.openMolecule->node, false);
  s.openMolecule = nullptr;
}

void ReadResidue(KvnReadState& s, const char* line) {
  int number = 0, sequence = 0, consumed = 0;
  char name[5] = {}, insertion = 0, chain = 0, word[80] = {};
  int place = 0;
  int n = std::sscanf(line, "%*s %d %4s %d %c %c %79s%n %d", &number, name, &sequence, &insertion, &chain,
                      word, &consumed, &place);
  // The five fields up to the chain letter are required; the structure word and the file place may
  // be missing. %n does not count in n, so 7 means that the place was read.
  if (n < 5) TooFew(s);
  if (s.openMolecule == nullptr) RaiseError(kKvnResidueOutsideMolecule, s.file, s.line, name, number);
  if (s.openResidue != nullptr) RaiseError(kKvnResidueOpen, s.openResidueNumber, s.file, s.line);
  ToUpper(name);
  // A dash stands for an empty field, here as well as in the insertion and chain letters below.
  uint32_t nameOffset = std::strcmp(name, "-") == 0 ? 0 : InternString(name);
  if (insertion == '-') insertion = 0;
  if (chain == '-') chain = 0;
  int32_t secondary = kSecondaryNone;
  if (n >= 6) {
    if (std::strcmp(word, "helix") == 0) secondary = kSecondaryHelix;
    else if (std::strcmp(word, "sheet") == 0) secondary = kSecondarySheet;
    else if (std::strcmp(word, "turn") == 0) secondary = kSecondaryTurn;
  }
  ResidueNode* residue =
      CreateResidue(s.openMolecule->node, nameOffset, sequence, insertion, chain, secondary, false);
  if (n >= 7 && place != 0) {
    RequireRange(s, place, -kMaxFilePlace, kMaxFilePlace);
    // Taken once, at the first place that is not zero, so the residues of this read all shift by
    // the same amount. The document's workspace is asked, which does not hold the new residues
    // yet.
    if (s.filePlaceBase < 0) s.filePlaceBase = std::min(HighestFilePlace(GetWorkspace()), kMaxFilePlace);
    // The base moves a place away from zero on either side: with a base of 120, place 3 becomes
    // 123 and -3 becomes -123.
    residue->filePlace = place > 0 ? s.filePlaceBase + place : place - s.filePlaceBase;
  }
  s.openResidue = residue;
  s.openResidueNumber = number;
  s.residues.push_back(residue);
}

void ReadEndResidue(KvnReadState& s, const char* line) {
  int number = 0;
  std::sscanf(line, "%*s %d", &number);
  // The scan above is not tested: a missing number stays 0 and so matches only a residue numbered
  // 0.
  if (s.openResidue == nullptr || s.openResidueNumber != number) RaiseError(kKvnBadBlockEnd, s.file, s.line);
  UpdateCentreOfMass(s.openResidue, false);
  s.openResidue = nullptr;
}

void ReadKvnAtom(KvnReadState& s, const char* line) {
  int number = 0, bonds = 0, consumed = 0;
  char name[5] = {}, element[4] = {}, type[5] = {}, flags[7] = {};
  double charge = 0, x = 0, y = 0, z = 0;
  int n = std::sscanf(line, "%*s %d %4s %3s %4s %6s %lf %lf %lf %lf %d%n", &number, name, element, type,
                      flags, &charge, &x, &y, &z, &bonds, &consumed);
  if (n < 10) RaiseError(kKvnBadAtomRecord, s.file, s.line);
  // Atoms are numbered from 1; the atom keeps its number less one.
  RequireRange(s, number, 1, INT32_MAX);
  // The charge is covered only by this test; the coordinates must pass the tighter bound on the
  // next line as well.
  RequireFinite(s, {charge, x, y, z});
  RequireCoordinates(s, {x, y, z});
  MoleculeRead* m = s.openMolecule;
  if (m == nullptr) RaiseError(kKvnAtomOutsideMolecule, s.file, s.line, number);
  if (m->loneAtomRead) RaiseError(kKvnMoleculeOpen, m->number, s.file, s.line);
  // Together with the test above, an atom without bonds must be number 1 and have no atom after it
  // in its molecule.
  if (bonds == 0 && number != 1) RaiseError(kKvnLoneAtomNumber, s.file, s.line, number);
  // An atom has twelve neighbour slots; more pairs cannot be stored.
  if (bonds < 0 || bonds > kMaxNeighbours) RaiseError(kKvnBadAtomRecord, s.file, s.line);
  // Without a force field record the first atom settles on index 0, and a record that comes later
  // is refused.
  if (!s.forceFieldSeen) {
    s.forceFieldSeen = true;
    s.forceField = 0;
  }
  if (++s.atomCount % 100 == 0) ReportReadProgress(*s.monitor, kKvnAtomCountStatus, s.atomCount);

  // Bond pairs first, so that a bad pair leaves no half-made atom behind.
  AtomRead read{};
  read.number = number;
  uint8_t orders[kMaxNeighbours] = {};
  const char* cursor = line + consumed;
  for (int i = 0; i < bonds; ++i) {
    int partner = 0, used = 0;
    char letter = 0;
    if (std::sscanf(cursor, " %d %c%n", &partner, &letter, &used) != 2)
      RaiseError(kKvnBadAtomRecord, s.file, s.line);
    // used is the length of the pair just read, so each scan starts where the last one stopped.
    cursor += used;
    const char* at = std::strchr("hsdta", letter);
    if (letter == '\0' || at == nullptr) RaiseError(kKvnBadBondLetter, letter, s.file, s.line);
    orders[i] = static_cast<uint8_t>(at - "hsdta");
    read.pending[i] = partner;
    read.pendingMask |= static_cast<uint16_t>(1u << i);
  }
  int32_t elementIndex;
  // A field that begins with a digit is taken as the element's number, otherwise as its symbol: 6
  // and C name the same element.
  if (std::isdigit(static_cast<unsigned char>(element[0]))) {
    elementIndex = std::atoi(element);
  } else {
    elementIndex = FindElementBySymbol(element, true);
  }
  if (elementIndex < 0 || elementIndex >= kElementCount)
    RaiseError(kKvnBadElement, element, s.line, s.file);
  // The function returns 0 to 255, so the cast loses nothing. It may also raise after a question
  // to the user, and at this point no node has been made yet.
  uint8_t typeIndex = static_cast<uint8_t>(LookUpKvnAtomType(s, type));

  // Inside a residue block the atom hangs under the residue, otherwise directly under the
  // molecule.
  TreeNode* parent = s.openResidue != nullptr ? static_cast<TreeNode*>(s.openResidue) : m->node;
  AtomNode* atom = NewAtomNode(parent, false);
  atom->number = number - 1;
  ToUpper(name);
  atom->nameOffset = std::strcmp(name, "-") == 0 ? 0 : InternString(name);
  atom->element = static_cast<int8_t>(elementIndex);
  // Only a starting value: a mass record after this atom may replace it and set kAtomMassSet.
  atom->mass = element_access::Mass(elementIndex);
  atom->flags &= ~kAtomMassSet;
  atom->formalCharge = 0;
  atom->basisSet = -1;
  atom->typeIndex = typeIndex;
  // The mask keeps the default label mode from touching other atom flags. The letters of the flags
  // field are then added in either case and in any order, and unknown letters are passed over.
  uint32_t bits = static_cast<uint32_t>(DisplaySettingsRole()->DefaultLabelMode()) & kAtomLabelModeMask;
  for (const char* f = flags; *f != '\0'; ++f) {
    switch (std::tolower(static_cast<unsigned char>(*f))) {
      case 'h': bits |= kAtomHetero; break;
      case 'x': bits |= kAtomUnited; break;
      case 'i': bits |= kAtomBondChanged; break;
      case 's': bits |= kAtomMark; break;
      default: break;
    }
  }
  // A hidden atom also loses the mark that the letter s may just have set.
  if (s.hide != 0) {
    bits &= ~kAtomMark;
    bits |= kAtomHidden;
  }
  atom->flags = bits;
  atom->charge = charge;
  atom->point.x = x;
  atom->point.y = y;
  atom->point.z = z;
  atom->point.colourWord = kColourByElement | kProjectAgain;
  atom->renderMethod = s.renderMethod;
  atom->dotSurface = s.dots;
  for (double& f : atom->scale) f = 1.0;
  atom->neighbourCount = static_cast<int8_t>(bonds);
  for (int i = 0; i < bonds; ++i) atom->bondOrders[i] = orders[i];
  read.atom = atom;
  if (bonds == 0) m->loneAtomRead = true;
  // Must run before the atom is appended: the size of the vector is then the index the atom is
  // about to get.
  m->byNumber[number] = static_cast<int32_t>(m->atoms.size());
  m->atoms.push_back(read);
}

void ReadMass(KvnReadState& s, const char* line) {
  int number;
  double mass;
  if (std::sscanf(line, "%*s %d %lf", &number, &mass) != 2) TooFew(s);
  RequireFinite(s, {mass});
  // The atom number on the record has to be there but is not compared; the mass goes to the atom
  // read last. The velocity, formal charge and basis set records work the same way.
  AtomRead* a = LastAtom(s);
  if (a == nullptr) RaiseError(kKvnMassWithoutAtom, s.line, s.file);
  a->atom->mass = mass;
  // The flag marks only a mass that differs from the element's own, so a record that repeats the
  // element's mass leaves the atom as if none had been given.
  if (mass != element_access::Mass(a->atom->element)) a->atom->flags |= kAtomMassSet;
  else a->atom->flags &= ~kAtomMassSet;
}

void ReadVelocity(KvnReadState& s, const char* line) {
  int number;
  double v[3];
  if (std::sscanf(line, "%*s %d %lf %lf %lf", &number, &v[0], &v[1], &v[2]) != 4) TooFew(s);
  RequireFinite(s, {v[0], v[1], v[2]});
  AtomRead* a = LastAtom(s);
  if (a == nullptr) RaiseError(kKvnVelocityWithoutAtom, s.line, s.file);
  std::memcpy(a->atom->velocity, v, sizeof v);
  // FinishRead adds one more bit to the tree change flags when this is set.
  s.velocitiesRead = true;
}

void ReadFormalCharge(KvnReadState& s, const char* line) {
  int number, charge;
  if (std::sscanf(line, "%*s %d %d", &number, &charge) != 2) TooFew(s);
  AtomRead* a = LastAtom(s);
  if (a == nullptr) RaiseError(kKvnExtraWithoutAtom, s.line, s.file);
  a->atom->formalCharge = charge;
  // The value is already stored: a charge of 4 is kept and merely causes a warning.
  if (charge < -3 || charge > 3) ReportReadWarning(*s.monitor, kKvnFormalChargeRange, s.line, s.file, charge);
}

void ReadBasisSet(KvnReadState& s, const char* line) {
  int number;
  char name[64] = {};
  if (std::sscanf(line, "%*s %d %63s", &number, name) != 2) TooFew(s);
  AtomRead* a = LastAtom(s);
  if (a == nullptr) RaiseError(kKvnExtraWithoutAtom, s.line, s.file);
  int32_t index = BasisSets()->Find(name);
  if (index < 0) ReportReadWarning(*s.monitor, kKvnUnknownBasisSet, s.line, s.file, name);
  // -1 is also what an atom has without such a record, so an unknown name leaves it without a
  // basis set and the read goes on.
  a->atom->basisSet = index < 0 ? -1 : index;
}

void ReadExtraBasisSet(KvnReadState& s, const char* line) {
  int number;
  char word[16] = {};
  double exponent;
  if (std::sscanf(line, "%*s %d %15s %lf", &number, word, &exponent) != 3) TooFew(s);
  RequireFinite(s, {exponent});
  AtomRead* a = LastAtom(s);
  if (a == nullptr) RaiseError(kKvnExtraWithoutAtom, s.line, s.file);
  a->atom->extraFunction = static_cast<uint8_t>(KvnShellType(word));
  a->atom->extraFunctionValue = exponent;
}

void ReadSelection(KvnReadState& s, const char* line) {
  char name[20] = {};
  int count = 0;
  if (std::sscanf(line, "%*s %19s %d", name, &count) != 2) TooFew(s);
  if (s.openSelection >= 0) RaiseError(kKvnSelectionOpen, s.file, s.line);
  // The count bounds the members; nothing is set aside for it in advance.
  KvnSelectionData data;
  data.name = name;
  s.selections.push_back(std::move(data));
  s.openSelection = static_cast<int32_t>(s.selections.size() - 1);
  // An upper limit only: fewer members than announced are accepted, and a count of 0 or less
  // accepts none.
  s.openSelectionCount = std::max(count, 0);
}

void ReadSelectRestraint(KvnReadState& s, const char* line) {
  int flags = 0;
  double k = 0, value = 0, x = 0, y = 0, z = 0;
  int n = std::sscanf(line, "%*s %d %lf %lf %lf %lf %lf", &flags, &k, &value, &x, &y, &z);
  // The point is given whole or not at all, so four or five numbers are refused.
  if (n != 3 && n != 6) TooFew(s);
  RequireFinite(s, {k, value, x, y, z});
  if (s.openSelection < 0) RaiseError(kKvnBadBlockEnd, s.file, s.line);
  KvnSelectionData& sel = s.selections[s.openSelection];
  sel.restraintRead = true;
  sel.restraintFlags = static_cast<uint32_t>(flags);
  sel.forceConstant = k;
  // A tether uses the point and does not keep the value field; if the point was left out, it is
  // the origin. Other restraints keep the value and ignore a point.
  if (flags & kRestraintTether) {
    sel.tetherPoint[0] = n == 6 ? x : 0;
    sel.tetherPoint[1] = n == 6 ? y : 0;
    sel.tetherPoint[2] = n == 6 ? z : 0;
  } else {
    sel.restraintValue = value;
  }
  // A single restraint that is defined and not off is enough for FinishRead to switch restraints
  // on as its last step.
  if ((flags & kRestraintDefined) && !(flags & kRestraintOff)) s.restraintOn = true;
}

void ReadSelectAtom(KvnReadState& s, const char* line) {
  int atomNumber = 0, moleculeNumber = 0;
  if (std::sscanf(line, "%*s %d %*s %d", &atomNumber, &moleculeNumber) != 2) TooFew(s);
  if (s.openSelection < 0) RaiseError(kKvnBadBlockEnd, s.file, s.line);
  KvnSelectionData& sel = s.selections[s.openSelection];
  if (static_cast<int32_t>(sel.atoms.size()) >= s.openSelectionCount)
    RaiseError(kKvnTooManyMembers, sel.name.c_str(), s.file, s.line);
  // Molecules are counted from 1 in reading order, and only those already read can be named, so a
  // selection must stand after its atoms.
  if (moleculeNumber < 1 || static_cast<size_t>(moleculeNumber) > s.molecules.size())
    RaiseError(kKvnNoSuchMolecule, moleculeNumber, s.file, s.line);
  MoleculeRead& m = *s.molecules[moleculeNumber - 1];
  auto found = m.byNumber.find(atomNumber);
  if (found == m.byNumber.end()) RaiseError(kKvnNoSuchAtom, atomNumber, s.file, s.line);
  sel.atoms.push_back(m.atoms[found->second].atom);
}

void ReadEndSelection(KvnReadState& s, const std::string& line) {
  char name[20] = {};
  if (std::sscanf(line.c_str(), "%*s %19s", name) != 1) TooFew(s);
  if (s.openSelection < 0) RaiseError(kKvnBadBlockEnd, s.file, s.line);
  // Compared without regard to case. Both records cut the name to 19 characters, so a longer name
  // still matches itself.
  if (strcasecmp(name, s.selections[s.openSelection].name.c_str()) != 0)
    RaiseError(kKvnSelectionNameMismatch, line.c_str(), s.file, s.line);
  s.openSelection = -1;
}

void ReadShape(KvnReadState& s, const char* line, int32_t kind) {
  int v[10] = {};
  // The number of fields is not tested: those missing at the end of the line stay 0.
  std::sscanf(line, "%*s %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
              &v[7], &v[8], &v[9]);
  // Fields: red, green, blue, pen width, pen style, x1, x2, y1, y2, filled.
  for (int i = 5; i < 9; ++i) RequireRange(s, v[i], -kMaxAnnotationCoordinate, kMaxAnnotationCoordinate);
  // The record lists both x values before the y values, while the call takes one corner after the
  // other, hence the order 5, 7, 6, 8.
  AnnotationNode* a = NewShapeAnnotation(v[5], v[7], v[6], v[8], kind);
  s.annotations.push_back(a);
  // Red goes into the lowest byte: 255, 128, 0 gives 0x80FF. Only the low eight bits of each
  // number count.
  a->colour = static_cast<uint32_t>(v[0] & 0xFF) | static_cast<uint32_t>(v[1] & 0xFF) << 8 |
              static_cast<uint32_t>(v[2] & 0xFF) << 16;
  a->penWidth = v[3];
  a->penStyle = v[4];
  if (kind != kAnnotationLine) {
    if (v[9] != 0) a->flags |= kAnnotationFilled;
    else a->flags &= ~kAnnotationFilled;
  }
}

void ReadText(KvnReadState& s, const char* line) {
  const char* cursor = line;
  while (*cursor != '\0' && !std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  std::string text, face;
  // The second call goes on where the first left the cursor, and it runs only if the first found
  // its quote.
  bool quoted = GatherQuoted(s, cursor, &text, "no lead quote") &&
                GatherQuoted(s, cursor, &face, "no lead quote in font");
  if (!quoted) {
    // The box has told the user; the read fails without a second message.
    s.reportingOff = true;
    SetErrorReporting(0);
    TooFew(s);
  }
  std::string unescaped = Unescaped(text);
  AnnotationNode* a = NewTextAnnotation(unescaped.c_str());
  // Listed before the range checks below, because they may raise; the clean-up of ReadKvnFile then
  // finds the node and frees it.
  s.annotations.push_back(a);
  a->x1 = 100;
  a->y1 = 100;
  a->x2 = 400;
  a->y2 = 400;
  std::strncpy(a->font.faceName, face.c_str(), kAnnotationFaceSize - 1);
  if (face == "Wingdings 3") a->font.charSet = kSymbolCharset;
  // Missing numbers keep the values above.
  int v[16] = {0, 0, 0, 0, 0, 0, a->x1, a->x2, a->y1, a->y2, 0, 0, 0, 0, a->font.charSet, 0};
  std::sscanf(cursor, " %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
              &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]);
  RequireRange(s, v[4], -kMaxPointSize, kMaxPointSize);
  for (int i = 6; i < 10; ++i) RequireRange(s, v[i], -kMaxAnnotationCoordinate, kMaxAnnotationCoordinate);
  a->colour = static_cast<uint32_t>(v[0] & 0xFF) | static_cast<uint32_t>(v[1] & 0xFF) << 8 |
              static_cast<uint32_t>(v[2] & 0xFF) << 16;
  a->penWidth = v[3];
  // For a text this field carries the point size, from which the font height below is computed.
  a->penStyle = v[4];
  if (v[5] != 0) a->flags |= kAnnotationCentred;
  else a->flags &= ~kAnnotationCentred;
  a->x1 = v[6];
  a->x2 = v[7];
  a->y1 = v[8];
  a->y2 = v[9];
  a->font.weight = v[10];
  a->font.italic = static_cast<uint8_t>(v[11]);
  a->font.underline = static_cast<uint8_t>(v[12]);
  a->font.strikeOut = static_cast<uint8_t>(v[13]);
  a->font.charSet = static_cast<uint8_t>(v[14]);
  a->font.pitchAndFamily = static_cast<uint8_t>(v[15]);
  // 12 points give -(12 * 96) / 72 = -16, and 10 points give -13, cut toward zero. In Windows
  // fonts a negative height means the height of the characters themselves, not of the whole cell.
  a->font.height = -(a->penStyle * kScreenPixelsPerInch) / 72;
}

// The atom of a molecule and atom number among the molecules read so far, or
// null.
AtomNode* AtomReadSoFar(KvnReadState& s, int moleculeNumber, int atomNumber) {
  // Answers null instead of raising, because the ring and chirality records each have an error of
  // their own. The open molecule counts too, so such a record may stand inside it.
  if (moleculeNumber < 1 || static_cast<size_t>(moleculeNumber) > s.molecules.size()) return nullptr;
  MoleculeRead& m = *s.molecules[moleculeNumber - 1];
  auto found = m.byNumber.find(atomNumber);
  return found != m.byNumber.end() ? m.atoms[found->second].atom : nullptr;
}

void ReadAromaticRing(KvnReadState& s, const char* line) {
  int count = 0, used = 0;
  if (std::sscanf(line, "%*s %d%n", &count, &used) != 1) RaiseError(kKvnBadAtomRecord, s.file, s.line);
  // A ring record holds eight atoms at most.
  if (count < 0 || count > kMaxRingAtoms) RaiseError(kKvnBadAtomRecord, s.file, s.line);
  AtomNode* atoms[kMaxRingAtoms] = {};
  const char* cursor = line + used;
  for (int i = 0; i < count; ++i) {
    int moleculeNumber = 0, atomNumber = 0, step = 0;
    if (std::sscanf(cursor, " %d %d%n", &moleculeNumber, &atomNumber, &step) != 2)
      RaiseError(kKvnBadAtomRecord, s.file, s.line);
    cursor += step;
    AtomNode* atom = AtomReadSoFar(s, moleculeNumber, atomNumber);
    // A pair naming no atom read so far cannot be kept.
    if (atom == nullptr) RaiseError(kKvnBadAtomRecord, s.file, s.line);
    atoms[i] = atom;
  }
  // Made only when each pair has found its atom, so a bad pair leaves no node behind.
  AromaticRingNode* ring = NewAromaticRing();
  s.rings.push_back(ring);
  ring->atomCount = count;
  for (int i = 0; i < count; ++i) ring->atoms[i] = atoms[i];
}

// "chirality" value count, then count pairs of molecule and atom number.
void ReadChirality(KvnReadState& s, const char* line) {
  int value = 0, count = 0, used = 0;
  if (std::sscanf(line, "%*s %d %d%n", &value, &count, &used) != 2) TooFew(s);
  // A centre with three or four neighbours makes four or five atoms; the sense must be 0 or 1.
  if (count < 4 || count > 5 || (value != 0 && value != 1)) RaiseError(kKvnBadChiralityRecord, s.file, s.line);
  KvnReadState::ChiralityRead read{};
  read.count = count;
  read.value = value;
  const char* cursor = line + used;
  for (int i = 0; i < count; ++i) {
    int moleculeNumber = 0, atomNumber = 0, step = 0;
    if (std::sscanf(cursor, " %d %d%n", &moleculeNumber, &atomNumber, &step) != 2)
      RaiseError(kKvnBadChiralityRecord, s.file, s.line);
    cursor += step;
    AtomNode* atom = AtomReadSoFar(s, moleculeNumber, atomNumber);
    if (atom == nullptr) RaiseError(kKvnBadChiralityRecord, s.file, s.line);
    read.atoms[i] = atom;
  }
  s.chiralities.push_back(read);
}

// ---- The read ----

// Answers false when the user broke the read off.
bool ReadKvnLines(KvnReadState& s, std::FILE* stream) {
  std::string line;
  s.line = 1;
  while (true) {
    // Asked before the line is read but acted on afterwards, so a Cancel noticed when no line is
    // left does not break the read off here.
    const bool cancelled = s.monitor->Cancelled();
    if (!ReadStreamFullLine(&line, stream, kKvnLineLimit)) break;
    if (cancelled) return false;
    const char* text = line.c_str();
    Record record = Classify(line);
    // A text that holds nothing but comments, rings and unknown lines counts as empty and raises
    // kKvnNoData below.
    if (record != Record::Other && record != Record::Comment && record != Record::Aromatic)
      s.dataPresent = true;
    switch (record) {
      case Record::Comment: ReadComment(s, line); break;
      case Record::Line: ReadShape(s, text, kAnnotationLine); break;
      case Record::Circle: ReadShape(s, text, kAnnotationEllipse); break;
      case Record::Rectangle: ReadShape(s, text, kAnnotationRectangle); break;
      case Record::Text: ReadText(s, text); break;
      case Record::Aromatic: ReadAromaticRing(s, text); break;
      case Record::Atom: ReadKvnAtom(s, text); break;
      case Record::FormalCharge: ReadFormalCharge(s, text); break;
      case Record::BasisSet: ReadBasisSet(s, text); break;
      case Record::ExtraBasisSet: ReadExtraBasisSet(s, text); break;
      case Record::Mass: ReadMass(s, text); break;
      case Record::Velocity: ReadVelocity(s, text); break;
      case Record::Residue: ReadResidue(s, text); break;
      case Record::EndResidue: ReadEndResidue(s, text); break;
      case Record::Molecule: ReadMolecule(s, text); break;
      case Record::EndMolecule: ReadEndMolecule(s, text); break;
      case Record::System: ReadSystem(s, text); break;
      case Record::Seed: ReadSeed(s, text); break;
      case Record::View: ReadView(s, text); break;
      case Record::Box: ReadBox(s, text); break;
      case Record::ForceField: ReadForceField(s, text); break;
      case Record::Selection: ReadSelection(s, text); break;
      case Record::EndSelection: ReadEndSelection(s, line); break;
      case Record::SelectRestraint: ReadSelectRestraint(s, text); break;
      case Record::SelectAtom: ReadSelectAtom(s, text); break;
      case Record::Dynamics: ReadDynamics(s, line); break;
      case Record::Chirality: ReadChirality(s, text); break;
      case Record::Other: break;
    }
    // Unknown lines count as well, so that errors name the line as an editor shows it.
    ++s.line;
  }
  if (!s.dataPresent) RaiseError(kKvnNoData, s.file, "KVN");
  if (s.openResidue != nullptr) RaiseError(kKvnResidueOpen, s.openResidueNumber, s.file, s.line);
  // The bonds of a molecule that was never closed have not been resolved, so its neighbour slots
  // would have no partners.
  if (s.openMolecule != nullptr) RaiseError(kKvnMoleculeOpen, s.openMolecule->number, s.file, s.line);
  return true;
}

// Moves what was read into the system. Answers false on a user break during
// the residue pass, which comes before anything of the system is changed.
bool FinishRead(KvnReadState& s, int32_t oldForceField) {
  // Residues against their templates.
  for (ResidueNode* residue : s.residues) {
    if (s.monitor->Cancelled()) return false;
    ReportReadProgress(*s.monitor, kKvnResidueStatus, GetPooledString(residue->nameOffset), residue->sequenceNumber);
    if (ClassifyResidueTerminus(residue)) residue->flags &= ~kResidueModified;
  }
  // Nothing below stops for a break: the text is taken whole from here on.
  bool forceFieldChanged = false;
  // The atoms' type indices were looked up in the table of this force field, so it has to be
  // current when they join the system.
  if (s.forceField >= 0 && s.forceField != oldForceField) {
    SetCurrentForceFieldValue(s.forceField);
    ReportReadProgress(*s.monitor, kKvnForceFieldStatus, GetKvnForceFieldName(s.forceField).c_str());
    s.monitor->Beep();
    forceFieldChanged = true;
  }
  // Values that already match are left alone. Without a system record the document keeps its
  // charge and multiplicity.
  if (s.chargeRead) {
    ChargeAndMultiplicity& charge = SystemCharge().Get();
    if (s.charge != charge.TotalCharge()) charge.SetTotalCharge(s.charge, s.chargeAnnounce);
    if (s.multiplicity != charge.Multiplicity()) charge.SetMultiplicity(s.multiplicity, s.chargeAnnounce);
  }
  bool moved = false;
  // Done while the new molecules still have a workspace of their own. If they were moved, the view
  // in the text no longer fits them, and the picture is scaled to fit further down.
  if (GetKvnSwitches().translateMolecules) moved = PlaceBesideOtherMolecules(s.workspace, 1.0);
  WorkspaceNode* current = GetWorkspace();
  const bool anyMolecules = !s.molecules.empty();
  AppendMoleculesFrom(current, s.workspace);
  for (AnnotationNode* a : s.annotations) AppendToWorkspace(a);
  // The workspace holds these nodes now; emptying the list keeps ReadKvnFile from freeing them.
  // The rings are treated alike.
  s.annotations.clear();
  for (AromaticRingNode* r : s.rings) AppendToWorkspace(r);
  s.rings.clear();
  // Selections and chirality constraints refer to atoms, so they are made only after the molecules
  // have joined the system.
  for (const KvnSelectionData& sel : s.selections) StoreKvnSelection(sel);
  // A constraint whose atoms are not its centre and all the centre's
  // neighbours (an edited file) is left out.
  for (const KvnReadState::ChiralityRead& c : s.chiralities) CreateChiralityFromListedOrder(c.atoms, c.count, c.value);
  for (const std::string& c : s.comments) AppendCommentLine(c.c_str(), c.size());
  if (anyMolecules) AddTreeChangeFlags(kKvnReadChangeBits | (s.velocitiesRead ? 0x10u : 0u), 0);
  if (!s.dynamics.empty()) {
    SetSnapshotFileName(s.dynamics.c_str());
    // If the file cannot be opened for playback, its name is dropped again and the read still
    // succeeds.
    if (!Snapshots()->OpenForPlayback()) SetSnapshotFileName(nullptr);
  }
  // Without a system record this is the temperature from before the read, which ReadKvnFile put
  // into the state.
  SetSysValue(s.temperature);
  SetChargesPresent(1);
  if (s.boxRead) {
    MechanicsRunSettings& run = MechanicsRun().Get();
    run.SetRunRecord(s.run);
    double smallest = std::min({s.run.box[0], s.run.box[1], s.run.box[2]});
    // Half the shortest side: a box of 20, 30 and 25 gives 10, with 6 as the last argument; a
    // shortest side of 6 gives 3 and 0.
    double outer = smallest / 2;
    run.SetCutoffs(1, outer, outer < 4 ? 0 : outer - 4);
    ViewOfDocument()->RebuildPeriodicBox();
  }
  UpdateAllCentresOfMass();
  NotifySelectionChanged(0);
  if (s.viewRead && !moved) InstallKvnView(s.view);
  else ViewOfDocument()->ScaleToFit();
  RequestRedraw();
  if (GetCurrentSelection() != nullptr) MergeSameNamedSelections();
  // After a change of force field the notice about it was the last progress text, and the atom
  // count would replace it.
  if (!forceFieldChanged) {
    int32_t atoms = 0;
    for (const auto& m : s.molecules) atoms += static_cast<int32_t>(m->atoms.size());
    ReportReadProgress(*s.monitor, kKvnAtomCountStatus, atoms);
  }
  if (s.restraintOn) MechanicsRun()->SwitchRestraintsOn();
  return true;
}

}  // namespace

int32_t ReadKvnFile(std::FILE* stream, const char* fileName, int32_t hide, ReadMonitor& monitor) {
  KvnReadState s;
  s.monitor = &monitor;
  s.file = fileName != nullptr ? fileName : "";
  s.hide = hide;
  const double oldTemperature = GetSysValue();
  const int32_t oldForceField = GetCurrentForceField();
  // Starting values for what the text may leave out; the records overwrite them.
  s.temperature = oldTemperature;
  s.run = MechanicsRun()->RunRecord();
  s.renderMethod = ViewOfDocument()->NewAtomRenderMethod();
  s.dots = ViewOfDocument()->NewAtomDots();
  int32_t result = 0;
  ReadMonitorScope reading(monitor, s.file);
  ErrorFrame frame;
  try {
    s.workspace = NewWorkspace();
    // FinishRead runs only if each line was accepted. A user break and a raised error both leave
    // result at 0.
    if (ReadKvnLines(s, stream) && FinishRead(s, oldForceField)) result = 1;
  } catch (const NumberedError&) {
    // Reporting was switched off so that a message the user had already seen would not appear
    // twice; later errors need it on again.
    if (s.reportingOff) SetErrorReporting(1);
  }
  // Clean-up, whatever happened: what was not moved into the system goes.
  for (AnnotationNode* a : s.annotations) FreeNode(a);
  for (AromaticRingNode* r : s.rings) FreeNode(r);
  if (s.workspace != nullptr) FreeWorkspace(s.workspace);
  PopErrorFrame(0);
  return result;
}

int32_t ReadKvnFromMemory(const char* text, const char* name, int32_t hide, ReadMonitor& monitor) {
  DetachMemoryText(1);
  int32_t result = 0;
  ErrorFrame frame;
  try {
    // A null text counts as empty, and ReadKvnFile then raises its error for a text without data.
    AppendStreamText(text != nullptr ? text : "");
    BeginMemoryTextStream();
    // The null stream is passed down to ReadStreamFullLine, so the memory stream must have been
    // started before this call.
    result = ReadKvnFile(nullptr, name, hide, monitor);
  } catch (const NumberedError&) {
  }
  // Stands behind the catch, so the memory stream is also ended after a raised error.
  EndMemoryTextStream();
  DetachMemoryText(1);
  PopErrorFrame(0);
  return result;
}

// A value of exactly kMaxCoordinate, of either sign, still passes; infinities and NaN do not.
bool IsUsableCoordinate(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate; }

}  // namespace files
