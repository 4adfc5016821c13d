#include "files/pdb_reader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "building/residue_ends.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "command/busy_rules.h"
#include "command/main_loop.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_records.h"
#include "files/pdb_records.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace {


constexpr uint32_t kPdbReadChangeBits = 0x1EF;
constexpr size_t kUnmatchedListSize = 40;

// A table filled line by line and asked only later, or never: the entries
// wait in a plain list, and the hash table is built at the first question.
// A large file without CONECT records builds none, and keeps 16 bytes per
// atom for a while instead of a hash node that the memory allocator keeps.
// The first entry of a key stays.
template <class Key, class Value>
class LateTable {
 public:
  void Reserve(size_t count) { waiting_.reserve(count); }
  void Add(Key key, Value value) {
    if (built_) table_.emplace(key, value);
    else waiting_.push_back({key, value});
  }
  // The value of the key's first entry, or null.
  const Value* Find(Key key) {
    if (!built_) {
      built_ = true;
      table_.reserve(waiting_.size());
      for (const auto& [k, v] : waiting_) table_.emplace(k, v);
      waiting_ = {};
    }
    auto found = table_.find(key);
    return found != table_.end() ? &found->second : nullptr;
  }

 private:
  bool built_ = false;
  std::vector<std::pair<Key, Value>> waiting_;
  std::unordered_map<Key, Value> table_;
};

// One HELIX, SHEET or TURN range.
struct StructureRange {
  int32_t first = 0;
  int32_t last = 0;
  char chain = 0;
  int32_t serial = 0;
};

struct ReadState {
  std::string file;
  int32_t line = 0;
  ReadMonitor* monitor = nullptr;
  WorkspaceNode* workspace = nullptr;
  MoleculeNode* molecule = nullptr;
  PdbResidueKey key;                 // of the residue being read
  ResidueNode* residue = nullptr;    // null for atoms without a residue
  bool residueOpen = false;
  int32_t ssbondMatch = -1;          // the SSBOND key the current residue matched
  std::vector<std::pair<PdbResidueKey, ResidueNode*>> ssbonds;
  std::vector<StructureRange> helices, sheets, turns;
  LateTable<int32_t, AtomNode*> bySerial;
  int32_t highestSerial = 0;
  int32_t atomCount = 0;
  int32_t namelessCount = 0;
  int32_t conectCount = 0;
  std::vector<ResidueNode*> residues;
  std::vector<std::string> comments;
  bool commentFull = false;
  size_t commentBytes = 0;
  // Where each residue (and each atom read without one) stood in the file,
  // and the residue's own number: bonds between chains join molecules, and
  // the join must not change what the file says.
  struct FilePlace {
    int32_t index = 0;
    int32_t sequenceNumber = 0;
  };
  std::unordered_map<const TreeNode*, FilePlace> filePlaces;
  // The residue each atom was read into: splitting a molecule by its bonds
  // takes an atom that has none out of its residue.
  LateTable<const AtomNode*, ResidueNode*> residueRead;
  // An ensemble: only its first model is read.
  int32_t models = 0;
  bool firstModelDone = false;
  // What the residue name of the last atom record is: every atom of a
  // residue asks again.
  struct NameKinds {
    std::string name;
    bool nucleotide = false;
    bool aminoAcid = false;
  } nameKinds;
  // Element columns met so far (their two characters) and the element they
  // name (-1 for none): a file has a handful of them.
  struct SymbolColumns {
    uint16_t text = 0;
    int32_t element = -1;
  };
  std::vector<SymbolColumns> symbolColumns;
  // The string-pool offsets of the atom names met so far, by their
  // characters and length.
  std::unordered_map<uint64_t, uint32_t> atomNames;
};

const ReadState::NameKinds& KindsOf(ReadState& s, const std::string& residueName) {
  if (s.nameKinds.name != residueName) {
    s.nameKinds.name = residueName;
    s.nameKinds.nucleotide = IsNucleotideResidueName(residueName);
    s.nameKinds.aminoAcid = IsAminoAcidResidueName(residueName);
  }
  return s.nameKinds;
}

// PdbElementOf with the element columns' answer kept from one line to the next.
int32_t ElementOf(ReadState& s, const std::string& line, const std::string& residueName) {
  const auto text = static_cast<uint16_t>(static_cast<unsigned char>(line[76]) << 8 | static_cast<unsigned char>(line[77]));
  int32_t element = -1;
  auto known = std::find_if(s.symbolColumns.begin(), s.symbolColumns.end(),
                            [text](const ReadState::SymbolColumns& c) { return c.text == text; });
  if (known != s.symbolColumns.end()) {
    element = known->element;
  } else {
    element = PdbElementOfSymbolColumns(line);
    // Bounded: a damaged file cannot make the list long.
    if (s.symbolColumns.size() < 64) s.symbolColumns.push_back({text, element});
  }
  return element >= 0 ? element : PdbElementOf(line, residueName);
}

template <class... Args>
void Report(ReadState& s, int32_t id, Args... args) {
  ReportReadProgress(*s.monitor, id, args...);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

int32_t Integer(ReadState& s, const std::string& line, int first, int last) {
  int32_t value = 0;
  if (!PdbInteger(line, first, last, &value))
    RaiseError(kErrPdbBadInteger, PdbColumns(line, first, last).c_str(), s.line, s.file.c_str());
  return value;
}

// A coordinate: a number that the writer's columns can hold again (not a
// NaN, an infinity or 1e308).
double Coordinate(ReadState& s, const std::string& line, int first, int last) {
  double value = 0;
  if (!PdbReal(line, first, last, &value) || !PdbCoordinateFits(value))
    RaiseError(kErrPdbBadReal, PdbColumns(line, first, last).c_str(), s.line, s.file.c_str());
  return value;
}

PdbResidueKey Key(ReadState& s, const std::string& line, int name, int nameEnd, int chain, int seq, int seqEnd,
                  int insertion) {
  PdbResidueKey key;
  key.name = PdbWord(line, name, nameEnd);
  key.chainId = PdbLetter(line, chain);
  key.sequenceNumber = Integer(s, line, seq, seqEnd);
  key.insertionCode = PdbLetter(line, insertion);
  key.present = !key.name.empty();
  return key;
}

void AddRange(ReadState& s, std::vector<StructureRange>* table, const std::string& line, int firstSeq,
              int firstSeqEnd, int lastSeq, int lastSeqEnd, int chain) {
  StructureRange r;
  r.first = Integer(s, line, firstSeq, firstSeqEnd);
  r.last = Integer(s, line, lastSeq, lastSeqEnd);
  r.chain = PdbLetter(line, chain);
  r.serial = static_cast<int32_t>(table->size()) + 1;
  table->push_back(r);
}

// The secondary structure of a residue: a sheet beats a helix, a turn both
// (a later table wins), 3 (coil) otherwise.
int32_t SecondaryOf(ReadState& s, const PdbResidueKey& key, int32_t* serial) {
  int32_t code = 3;
  *serial = 0;
  auto scan = [&](const std::vector<StructureRange>& table, int32_t value) {
    for (const StructureRange& r : table)
      if (r.first <= key.sequenceNumber && key.sequenceNumber <= r.last && r.chain == key.chainId) {
        code = value;
        *serial = r.serial;
      }
  };
  scan(s.helices, kSecondaryHelix);
  scan(s.sheets, kSecondarySheet);
  scan(s.turns, kSecondaryTurn);
  return code;
}

int32_t RibbonOf(int32_t secondary) {
  switch (secondary) {
    case kSecondaryHelix: return kResidueRibbonHelix;
    case kSecondarySheet: return kResidueRibbonSheet;
    case kSecondaryTurn: return kResidueRibbonTurn;
    default: return kResidueRibbonCoil;
  }
}

// Nucleotides named by one letter take the name of their template: "A", "C",
// "G" (and "U", "T") are RNA when the residue has an O2', else DNA.
void NameNucleotide(ResidueNode* residue) {
  const std::string name = GetPooledString(residue->nameOffset);
  if (name.size() != 1 || std::strchr("ACGTU", name[0]) == nullptr) return;
  const bool rna = name[0] == 'U' || (name[0] != 'T' && FindResidueAtom(residue, {"O2'", "O2*"}) != nullptr);
  residue->nameOffset = InternString(((rna ? "R" : "D") + name).c_str());
}

// A histidine takes the template of the tautomer its hydrogens show: HD1
// alone is the delta form (HID), HD1 and HE2 the cation (HIP). Without HD1 it
// stays HIS, the epsilon form.
void NameHistidine(ResidueNode* residue) {
  if (std::strcmp(GetPooledString(residue->nameOffset), "HIS") != 0) return;
  if (FindResidueAtom(residue, {"HD1", "DD1"}) == nullptr) return;
  const bool epsilon = FindResidueAtom(residue, {"HE2", "DE2"}) != nullptr;
  residue->nameOffset = InternString(epsilon ? "HIP" : "HID");
}

bool HasHydrogenAtom(const ResidueNode* residue) {
  for (const TreeNode* child = residue->firstChild; child != nullptr; child = child->nextSibling)
    if (child->kind == kAtomNodeType && static_cast<const AtomNode*>(child)->element == 1) return true;
  return false;
}

// Closing a residue: a nucleotide takes its template's name (the disulfides
// are bonded once every residue is complete, see BondDisulfides).
void CloseResidue(ReadState& s) {
  if (s.residue != nullptr) {
    NameNucleotide(s.residue);
    NameHistidine(s.residue);
    // A strand's first nucleotide without its phosphate is a 5' end.
    if (IsNucleotideResidueName(GetPooledString(s.residue->nameOffset)) && PreviousResidueOf(s.residue) == nullptr &&
        FindResidueAtom(s.residue, {"P"}) == nullptr)
      s.residue->flags |= kTerminusPlus;
    // A chain's first amino acid read without hydrogens is the chain's free
    // amino end, whatever its number: it is completed in its ammonium form,
    // not with the single amide hydrogen of a residue inside the chain.
    // Hydrogens in the file decide for themselves (the hints above).
    ResidueNode* previous = PreviousResidueOf(s.residue);
    const std::string name = GetPooledString(s.residue->nameOffset);
    if (IsAminoAcidResidueName(name) && name != "ACE" && name != "NME" && name != "NH2" &&
        (s.residue->flags & kResidueTerminusFlags) == 0 &&
        (previous == nullptr || previous->chainId != s.residue->chainId) && !HasHydrogenAtom(s.residue))
      s.residue->flags |= kTerminusPlus;
  }
  s.residue = nullptr;
  s.residueOpen = false;
  s.ssbondMatch = -1;
}

void StartMolecule(ReadState& s) {
  CloseResidue(s);
  s.key = PdbResidueKey{};
  if (s.molecule != nullptr && s.molecule->childCount == 0) return;
  s.molecule = NewMolecule(s.workspace, nullptr);
}

// An atom's name as it is kept: columns 13-16 of the padded line without
// their outer blanks, inner blanks as '_', in upper case.
struct AtomName {
  char text[4] = {};
  size_t size = 0;
  std::string_view View() const { return {text, size}; }
};

AtomName AtomNameOf(const std::string& line) {
  const char* columns = line.data() + 12;
  size_t first = 0, end = 4;
  while (end > 0 && columns[end - 1] == ' ') --end;
  while (first < end && columns[first] == ' ') ++first;
  AtomName name;
  for (size_t i = first; i < end; ++i) {
    const char c = columns[i] == ' ' ? '_' : columns[i];
    name.text[name.size++] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// The string-pool offset of an atom name: a file names its atoms with a few
// dozen names, each interned once per read.
uint32_t InternAtomName(ReadState& s, const AtomName& name) {
  uint64_t key = name.size;
  for (size_t i = 0; i < name.size; ++i) key |= uint64_t{static_cast<unsigned char>(name.text[i])} << (8 * (i + 1));
  auto [entry, added] = s.atomNames.try_emplace(key, 0);
  if (added) entry->second = InternString(std::string(name.View()).c_str());
  return entry->second;
}

void ReadAtom(ReadState& s, const std::string& line, bool hetero) {
  const char alternate = line[16];
  if (alternate != ' ' && alternate != '1' && alternate != 'A') return;
  const int32_t serial = Integer(s, line, 7, 11);
  const AtomName atomName = AtomNameOf(line);
  const std::string_view name = atomName.View();
  PdbResidueKey key = Key(s, line, 18, 20, 22, 23, 26, 27);
  for (char& c : key.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const double x = Coordinate(s, line, 31, 38), y = Coordinate(s, line, 39, 46), z = Coordinate(s, line, 47, 54);
  if (serial < 1) RaiseError(kErrPdbBadSerial, serial, s.line, s.file.c_str());

  // 1. Terminus hints. The hydrogens of a peptide's free amino group say
  // nothing of a nucleotide: a guanine has its own H1 on N1 in every
  // nucleotide of a strand, whose ends show by HO5' and HO3'.
  uint32_t hint = 0;
  if (name == "OXT" && key.name != "OXT" && key.name != "OME") hint |= kTerminusMinus;
  static constexpr std::string_view kNTermNames[] = {"1HN", "HN1", "D1", "H1", "1D", "1H", "2H", "3H"};
  const ReadState::NameKinds& kinds = KindsOf(s, key.name);
  if (!kinds.nucleotide && name.size() <= 3)
    for (std::string_view n : kNTermNames)
      if (name == n) hint |= kTerminusPlus;
  if (kinds.aminoAcid && (name == "H2" || name == "H3")) hint |= kTerminusPlus;
  if (kinds.nucleotide) {
    if (name == "HO5'" || name == "HO5*" || name == "H5T") hint |= kTerminusPlus;
    if (name == "HO3'" || name == "HO3*" || name == "H3T") hint |= kTerminusMinus;
  }
  if (key.name == "NH2") hint = (hint | kTerminusMinus) & ~kTerminusPlus;

  // 2-3. A new residue.
  const bool sameAsOpen = s.residueOpen && ((!key.present && !s.key.present) || SameResidueKey(key, s.key));
  if (!sameAsOpen) {
    CloseResidue(s);
    if (key.present) {
      Report(s, kPdbReadingResidueStatus, key.name.c_str(), key.sequenceNumber);
    } else if (++s.namelessCount % 10 == 0) {
      Report(s, kPdbNamelessStatus, s.namelessCount);
    }
    s.key = key;
    s.residueOpen = true;
    if (key.present) {
      std::string residueName = key.name;
      for (size_t i = 0; i < s.ssbonds.size(); ++i) {
        PdbResidueKey probe = key;
        if (SameResidueKey(probe, s.ssbonds[i].first)) {
          s.ssbondMatch = static_cast<int32_t>(i);
          if (residueName == "CYS") residueName = "CYX";
          break;
        }
      }
      int32_t serialOfStructure = 0;
      const int32_t secondary = SecondaryOf(s, key, &serialOfStructure);
      ResidueNode* r = CreateResidue(s.molecule, InternString(residueName.c_str()), key.sequenceNumber,
                                     key.insertionCode, key.chainId, secondary, false);
      r->sequenceNumber = key.sequenceNumber;  // also 0 and negative numbers, as the file has them
      r->ribbonStyle = RibbonOf(secondary);
      r->structureSerial = serialOfStructure;
      s.residue = r;
      s.residues.push_back(r);
      s.filePlaces[r] = {static_cast<int32_t>(s.filePlaces.size()), key.sequenceNumber};
      if (s.ssbondMatch >= 0) s.ssbonds[static_cast<size_t>(s.ssbondMatch)].second = r;
    }
  }
  // 4. Terminus flags.
  if (s.residue != nullptr) s.residue->flags |= hint;

  // 5. The atom.
  TreeNode* parent = s.residue != nullptr ? static_cast<TreeNode*>(s.residue) : static_cast<TreeNode*>(s.molecule);
  const int32_t element = ElementOf(s, line, key.name);
  AtomNode* atom = NewAtom(parent, element);
  atom->point.x = x;
  atom->point.y = y;
  atom->point.z = z;
  atom->point.colourWord = kColourByElement | kProjectAgain;
  atom->flags |= kAtomKeepPosition | (hetero ? kAtomHetero : 0u);
  atom->nameOffset = InternAtomName(s, atomName);
  if (s.residue == nullptr) s.filePlaces[atom] = {static_cast<int32_t>(s.filePlaces.size()), 0};
  else s.residueRead.Add(atom, s.residue);
  // The first atom of a serial keeps it: later models repeat the serials.
  s.bySerial.Add(serial, atom);
  if (serial > s.highestSerial) s.highestSerial = serial;
  if (++s.atomCount % 100 == 0) Report(s, kKvnAtomCountStatus, s.atomCount);
}

void ReadConect(ReadState& s, const std::string& line) {
  if (++s.conectCount % 5 == 0) Report(s, kPdbConectStatus, s.conectCount);
  const int32_t serial = Integer(s, line, 7, 11);
  int32_t bonded[4];
  for (int i = 0; i < 4; ++i) bonded[i] = Integer(s, line, 12 + 5 * i, 16 + 5 * i);
  for (int i = 0; i < 6; ++i) Integer(s, line, 32 + 5 * i, 36 + 5 * i);  // read, not used
  if (serial < 1 || serial > s.highestSerial) {
    Report(s, kPdbBadConectSerial, serial, s.line, s.file.c_str());
    return;
  }
  AtomNode* const* found = s.bySerial.Find(serial);
  if (found == nullptr) {
    Report(s, kPdbConectNoAtom, serial);
    return;
  }
  AtomNode* atom = *found;
  for (int32_t other : bonded) {
    if (other == 0) continue;
    if (other < 0) {
      Report(s, kPdbBadConectSerial, other, s.line, s.file.c_str());
      continue;
    }
    AtomNode* const* partner = s.bySerial.Find(other);
    if (partner == nullptr) {
      Report(s, kPdbConectNoBonded, serial, other);
      continue;
    }
    AtomNode* b = *partner;
    if (GetBondOrder(atom, b) != kNoBond || atom == b) continue;
    SetBondOrder(atom, b, kBondSingle, true, false, false, true);
    // A cysteine whose sulfur is bonded to another sulfur is a cystine.
    for (AtomNode* sulfur : {atom, b}) {
      ResidueNode* r = ResidueOf(sulfur);
      if (sulfur->element == 16 && r != nullptr && std::strcmp(GetPooledString(r->nameOffset), "CYS") == 0 &&
          (sulfur == atom ? b : atom)->element == 16)
        r->nameOffset = InternString("CYX");
    }
  }
}

void ReadHeader(ReadState& s, const std::string& raw) {
  if (s.commentFull) return;
  std::string line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (s.commentBytes + line.size() + 2 > kMaxCommentBytes) {
    s.commentFull = true;
    Report(s, kPdbCommentFull, line.c_str());
    return;
  }
  s.commentBytes += line.size() + 2;
  s.comments.push_back(line);
}

bool StartsWithNoCase(const std::string& line, const char* word) {
  return strncasecmp(line.c_str(), word, std::strlen(word)) == 0;
}

bool StartsWith(const std::string& line, const char* word) { return line.compare(0, std::strlen(word), word) == 0; }

// Reads every line; false when the user broke the read off.
bool ReadLines(ReadState& s, const std::string& text) {
  size_t at = 0;
  s.line = 0;
  std::string line;  // one string for every line
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const char* raw = text.data() + at;
    const size_t rawSize = end - at;
    at = end + 1;
    ++s.line;
    if (s.monitor->Cancelled()) return false;
    PadPdbLineInto(raw, rawSize, &line);
    if (StartsWith(line, "MODEL ")) {
      ++s.models;
    } else if (StartsWithNoCase(line, "ATOM  ") || StartsWithNoCase(line, "HETATM")) {
      if (!s.firstModelDone) ReadAtom(s, line, StartsWithNoCase(line, "HETATM"));
    } else if (StartsWith(line, "ENDMDL")) {
      StartMolecule(s);
      s.firstModelDone = true;
    } else if (StartsWith(line, "TER")) {
      StartMolecule(s);
    } else if (StartsWith(line, "SSBOND")) {
      PdbResidueKey a = Key(s, line, 12, 14, 16, 18, 21, 22);
      PdbResidueKey b = Key(s, line, 26, 28, 30, 32, 35, 36);
      a.name = Upper(a.name);
      b.name = Upper(b.name);
      s.ssbonds.push_back({a, nullptr});
      s.ssbonds.push_back({b, nullptr});
    } else if (StartsWith(line, "HELIX ")) {
      AddRange(s, &s.helices, line, 22, 25, 34, 37, 20);
    } else if (StartsWith(line, "SHEET ")) {
      AddRange(s, &s.sheets, line, 23, 26, 34, 37, 22);
    } else if (StartsWith(line, "TURN  ")) {
      AddRange(s, &s.turns, line, 21, 24, 32, 35, 20);
    } else if (StartsWith(line, "CONECT")) {
      ReadConect(s, line);
    } else {
      static const char* const kHeaders[] = {"HEADER", "COMPND", "SOURCE", "AUTHOR", "REVDAT", "JRNL  ", "REMARK"};
      for (const char* h : kHeaders)
        if (StartsWithNoCase(line, h)) ReadHeader(s, std::string(raw, rawSize));
    }
  }
  CloseResidue(s);
  return true;
}

double Separation(const AtomNode* a, const AtomNode* b) {
  const double dx = a->point.x - b->point.x, dy = a->point.y - b->point.y, dz = a->point.z - b->point.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// An amide cap (NH2) has no template: its N is bonded to the C of the amino
// acid before it when the file puts them at a peptide bond's distance, and
// its hydrogens to the N they sit on. Otherwise the chain's last residue
// would be taken for a free carboxyl end and the cap for a molecule of its own.
void JoinAmideCap(ResidueNode* cap) {
  constexpr double kLongestPeptideBond = 2.0;  // Angstrom; a peptide C-N is about 1.33
  constexpr double kLongestBondToHydrogen = 1.3;
  if (std::strcmp(GetPooledString(cap->nameOffset), "NH2") != 0) return;
  AtomNode* nitrogen = FindResidueAtom(cap, {"N"});
  ResidueNode* previous = PreviousResidueOf(cap);
  if (nitrogen == nullptr || nitrogen->element != 7 || previous == nullptr || previous->chainId != cap->chainId)
    return;
  if (previous->residueKind != kResidueAminoAcid && previous->residueKind != kResidueAminoAcidUnmatched) return;
  AtomNode* carbon = FindResidueAtom(previous, {"C"});
  if (carbon == nullptr || carbon->element != 6 || Separation(carbon, nitrogen) > kLongestPeptideBond) return;
  if (GetBondOrder(carbon, nitrogen) == kNoBond) SetBondOrder(carbon, nitrogen, kBondSingle, true, false, false, true);
  for (TreeNode* child = cap->firstChild; child != nullptr; child = child->nextSibling) {
    auto* atom = static_cast<AtomNode*>(child);
    if (child->kind == kAtomNodeType && atom->element == 1 && atom->neighbourCount == 0 &&
        Separation(atom, nitrogen) <= kLongestBondToHydrogen)
      SetBondOrder(atom, nitrogen, kBondSingle, true, false, false, true);
  }
}

// Completes every residue from its template; false on a user break.
bool CompleteResidues(ReadState& s, std::string* unmatched) {
  bool full = false;
  DeferredAtomNumbering numbering(s.workspace);
  for (ResidueNode* residue : s.residues) {
    if (s.monitor->Cancelled()) return false;
    Report(s, kPdbResidueStatus, GetPooledString(residue->nameOffset), residue->sequenceNumber);
    uint32_t flags = residue->flags & kResidueTerminusFlags;
    ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, flags, true);
    if (t == nullptr && flags != 0) {
      residue->flags &= ~kResidueTerminusFlags;
      t = LoadResidueTemplate(residue->nameOffset, 0, true);
    }
    if (t == nullptr) JoinAmideCap(residue);
    BuildResidueFromTemplate(residue, t, kBuildPlace | kBuildCentre);
    if ((t == nullptr || (residue->flags & kResidueModified) != 0) && !full)
      full = AppendResidueLabel(unmatched, kUnmatchedListSize, residue);
  }
  return true;
}

// The SG atoms of every SSBOND pair are bonded. Not while the lines are read:
// a bond between two chains joins their molecules, and the residues of the
// chain being read would go on in the joined molecule after another chain's
// last residue, which cuts the chain at the bonded cysteine.
void BondDisulfides(ReadState& s) {
  for (size_t i = 0; i + 1 < s.ssbonds.size(); i += 2) {
    AtomNode* a = FindResidueAtom(s.ssbonds[i].second, {"SG"});
    AtomNode* b = FindResidueAtom(s.ssbonds[i + 1].second, {"SG"});
    if (a != nullptr && b != nullptr && a != b && GetBondOrder(a, b) == kNoBond)
      SetBondOrder(a, b, kBondSingle, true, false, false, true);
  }
}

// Bonds between chains (SSBOND, LINK and CONECT, an ion bound to its
// residues) join their molecules, and a join sorts and renumbers the
// residues along the backbone. The file's order and residue numbers are its
// data: every molecule's residues (and atoms read without one) go back into
// the order of the file with the numbers it gave them, and the molecules into
// the order of their first record. An ion keeps its residue, so that it is
// written back with its name, number and chain.
void RestoreFileOrder(ReadState& s) {
  constexpr int32_t kNotRead = INT32_MAX;  // made by the templates: stays behind
  // Atoms of a residue without bonds to the rest of it (a ligand without a
  // template or CONECT records) go back into their residue; the molecules
  // the split made for them go.
  std::vector<TreeNode*> emptied;
  for (TreeNode* m = s.workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    for (TreeNode* child = m->firstChild; child != nullptr;) {
      TreeNode* next = child->nextSibling;
      ResidueNode* const* read =
          child->kind == kAtomNodeType ? s.residueRead.Find(static_cast<AtomNode*>(child)) : nullptr;
      if (read != nullptr && (*read)->parent != nullptr) {
        LinkNode(child, *read, kLinkAppend);
        (*read)->flags |= kResidueModified;
      }
      child = next;
    }
    if (m->firstChild == nullptr) emptied.push_back(m);
  }
  for (TreeNode* m : emptied) FreeNode(m);
  auto indexOf = [&](const TreeNode* node) {
    auto found = s.filePlaces.find(node);
    return found != s.filePlaces.end() ? found->second.index : kNotRead;
  };
  std::vector<std::pair<int32_t, TreeNode*>> molecules;
  for (TreeNode* m = s.workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    std::vector<std::pair<int32_t, TreeNode*>> children;
    for (TreeNode* child = m->firstChild; child != nullptr; child = child->nextSibling) {
      children.push_back({indexOf(child), child});
      auto found = s.filePlaces.find(child);
      if (child->kind == kResidueNodeType && found != s.filePlaces.end())
        static_cast<ResidueNode*>(child)->sequenceNumber = found->second.sequenceNumber;
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, child] : children) LinkNode(child, m, kLinkAppend);
    RenumberMolecule(m);
    molecules.push_back({children.empty() ? kNotRead : children.front().first, m});
  }
  std::stable_sort(molecules.begin(), molecules.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [index, m] : molecules) LinkNode(m, s.workspace, kLinkAppend);
  ForgetWorkspaceIndex(s.workspace);
}

// The atoms read kept their places while the residues were completed.
void ClearKeepPosition(TreeNode* node) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kAtomNodeType) static_cast<AtomNode*>(child)->flags &= ~kAtomKeepPosition;
    else if (child->kind == kMoleculeNodeType || child->kind == kResidueNodeType) ClearKeepPosition(child);
  }
}

int32_t ReadInto(ReadState& s, const std::string& text) {
  ReadMonitorScope scope(*s.monitor, s.file.c_str());
  int32_t result = 0;
  ErrorFrame frame;
  try {
    s.workspace = NewWorkspace();
    s.molecule = NewMolecule(s.workspace, nullptr);
    // The plain template file must be there before anything is read.
    std::fclose(OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r"));
    std::string unmatched;
    if (ReadLines(s, text) && CompleteResidues(s, &unmatched)) {
      // Nothing below stops for a break: the file is taken whole from here.
      BondDisulfides(s);
      ClearKeepPosition(s.workspace);
      if (s.atomCount == 0) ReportReadWarning(*s.monitor, kWarnPdbNoAtoms, s.file.c_str());
      if (GetKvnSwitches().translateMolecules) PlaceBesideOtherMolecules(s.workspace, 1.0);
      RebuildMolecules(s.workspace);
      RestoreFileOrder(s);
      if (s.models > 1) ReportReadWarning(*s.monitor, kWarnPdbFirstModelOnly, s.file.c_str(), s.models);
      // The molecules read whose ends the file gave in their ionic forms
      // are made zwitterions whole.
      for (TreeNode* m = s.workspace->firstChild; m != nullptr; m = m->nextSibling) {
        if (m->kind != kMoleculeNodeType) continue;
        bool ionic = false;
        for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling)
          if (r->kind == kResidueNodeType && (static_cast<ResidueNode*>(r)->flags & kResidueTerminusFlags) != 0 &&
              static_cast<ResidueNode*>(r)->residueKind == kResidueAminoAcid)
            ionic = true;
        if (ionic) MakeZwitterionOfMolecule(static_cast<MoleculeNode*>(m));
      }
      for (const std::string& c : s.comments) AppendCommentLine(c.c_str(), c.size());
      AppendMoleculesFrom(GetWorkspace(), s.workspace);
      if (s.atomCount > 0) AddTreeChangeFlags(kPdbReadChangeBits, 1);
      UpdateAllCentresOfMass();
      Report(s, kKvnAtomCountStatus, CountAtomsInNode(GetWorkspace()));
      if (!unmatched.empty()) Report(s, kStatusResiduesUnmatched, unmatched.c_str());
      ViewOfDocument()->ScaleToFit();
      result = 1;
    }
  } catch (const NumberedError&) {
  }
  if (s.workspace != nullptr) FreeWorkspace(s.workspace);
  s.workspace = nullptr;
  PopErrorFrame(0);
  return result;
}

}  // namespace

int32_t ReadPdbText(const std::string& text, const char* fileName, ReadMonitor& monitor) {
  ReadState s;
  s.file = fileName != nullptr ? fileName : "";
  s.monitor = &monitor;
  // At most one atom per line: the atom tables are sized once, not grown
  // (and rehashed) a step at a time.
  const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  s.bySerial.Reserve(lines);
  s.residueRead.Reserve(lines);
  return ReadInto(s, text);
}

int32_t ReadPdbFile(std::FILE* stream, const char* fileName, ReadMonitor& monitor) {
  ReadMonitorScope reading(monitor, fileName != nullptr ? fileName : "");
  std::string text;
  // Bounded like every input file; the text is sized once, and a Cancel or a
  // stop signal ends a long read of a large file.
  struct stat st {};
  if (::fstat(::fileno(stream), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<unsigned long long>(st.st_size) > platform::kMaxInputFileBytes)
      RaiseError(kErrNotRegularFile, fileName != nullptr ? fileName : "", "it is larger than any input file may be");
    text.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[65536];
  size_t n;
  for (size_t blocks = 1; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0; ++blocks) {
    if (text.size() + n > platform::kMaxInputFileBytes)
      RaiseError(kErrNotRegularFile, fileName != nullptr ? fileName : "", "it is larger than any input file may be");
    text.append(buffer, n);
    if (blocks % 64 == 0 && monitor.Cancelled()) return 0;
  }
  if (std::ferror(stream)) RaiseError(kErrReadFile, fileName != nullptr ? fileName : "");
  return ReadPdbText(text, fileName, monitor);
}
