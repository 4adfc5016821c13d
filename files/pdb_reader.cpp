#include "files/pdb_reader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "building/hydrogen_placement.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "command/busy_rules.h"
#include "command/main_loop.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/fragments.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/element_table.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "core/vector_math.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_records.h"
#include "files/pdb_records.h"
#include "platform/files/stop_request.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace files {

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

// An atom by its name and its place in thousandths of an Angstrom (the
// file's own resolution).
struct AtomRecordKey {
  uint32_t name = 0;
  int64_t x = 0, y = 0, z = 0;
  bool operator==(const AtomRecordKey& o) const { return name == o.name && x == o.x && y == o.y && z == o.z; }
};
struct AtomRecordKeyHash {
  size_t operator()(const AtomRecordKey& k) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(k.x) * 73856093u ^ static_cast<uint64_t>(k.y) * 19349663u ^
                                 static_cast<uint64_t>(k.z) * 83492791u ^ k.name);
  }
};

// The atoms of one residue as they are read. A residue holds a few dozen
// atoms and is searched in a list; a group that holds a whole file (a
// converter's "UNL 1") is searched in a table.
class OpenResidueAtoms {
 public:
  void Clear() {
    list_.clear();
    if (!table_.empty()) table_.clear();
  }
  // False when the residue holds the atom already; else it is added.
  bool Add(const AtomRecordKey& key) {
    if (list_.size() < kListed) {
      if (std::find(list_.begin(), list_.end(), key) != list_.end()) return false;
      list_.push_back(key);
      if (list_.size() == kListed) table_.insert(list_.begin(), list_.end());
      return true;
    }
    return table_.insert(key).second;
  }

 private:
  static constexpr size_t kListed = 48;
  std::vector<AtomRecordKey> list_;
  std::unordered_set<AtomRecordKey, AtomRecordKeyHash> table_;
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
  // Every atom read, in the order it was made: the order of the tree as long
  // as no link changed after the records were read (CountLinkChanges then)
  // and no CONECT record joined two molecules while they were read.
  std::vector<AtomNode*> atomsMade;
  uint64_t linksAfterRecords = 0;
  bool joinedWhileReading = false;
  int32_t highestSerial = 0;
  int32_t atomCount = 0;
  int32_t namelessCount = 0;
  int32_t conectCount = 0;
  // How often each CONECT pair (atom serial, bonded serial) was listed, and
  // the orders that pairs within one residue listed more than once ask for.
  std::unordered_map<uint64_t, int32_t> conectListings;
  struct ListedOrder {
    AtomNode* a;
    AtomNode* b;
    int32_t order;
  };
  std::unordered_map<const TreeNode*, std::vector<ListedOrder>> conectOrders;
  std::vector<ResidueNode*> residues;
  // LINK records: the two atoms each names, bonded once every residue is read.
  struct LinkEnd {
    PdbResidueKey residue;
    std::string atom;
  };
  struct Link {
    LinkEnd ends[2];
    int32_t line = 0;
  };
  std::vector<Link> links;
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
  // By the node's serial: a node freed while the residues are completed
  // may leave its address to a new one.
  std::unordered_map<uint64_t, FilePlace> filePlaces;
  // Every residue's centre is up to date: the rebuild's one-piece checks
  // centred them, and what moved an atom into or out of a residue since
  // centred that residue again.
  bool residueCentresCurrent = false;
  // The residues' places among the file's records, after those of files read
  // before into the same system; the last residue read, which a TER record
  // ends a chain after.
  int32_t placeBase = 0;
  int32_t placesGiven = 0;
  ResidueNode* lastRead = nullptr;
  // The residue each atom was read into: splitting a molecule by its bonds
  // takes an atom that has none out of its residue.
  // (Noted by reference: a residue emptied while the residues are completed
  // is freed.)
  LateTable<const AtomNode*, NodeRef> residueRead;
  // Every atom in tree order as the completed residues left them, while no
  // step since has moved an atom, a residue or a molecule with atoms.
  std::vector<AtomNode*> atomsInOrder;
  bool atomsInOrderCurrent = false;
  // An ensemble: only its first model is read.
  int32_t models = 0;
  bool firstModelDone = false;
  // What the residue name of the last atom record is: every atom of a
  // residue asks again.
  struct NameKinds {
    std::string name;
    uint64_t packed = ~uint64_t{0};  // PackName of the name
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
  // The atoms of the open residue (or of the atoms read without one since
  // the last residue) by name and place: a record that gives one of them
  // again is left out, and the read says how many were and which first.
  OpenResidueAtoms openAtoms;
  // Heavy atoms the completion could not place 2.5 A from the others.
  int32_t crowdedAdditions = 0;
  std::string firstCrowded;
  int32_t repeatedRecords = 0;
  int32_t firstRepeatLine = 0;
  std::string firstRepeat;
  bool metalRead = false;  // an atom of a metal was read
  // What each residue name (by its string-pool offset) is, asked of every
  // residue several times once the lines are read: kNameAsked and the
  // kinds below.
  std::unordered_map<uint32_t, uint8_t> nameClasses;
};

constexpr uint8_t kNameAsked = 1;
constexpr uint8_t kNameNucleotide = 2;
constexpr uint8_t kNameChainAminoAcid = 4;  // an amino acid other than the caps ACE, NME and NH2

uint8_t NameClassOf(ReadState& s, uint32_t nameOffset) {
  uint8_t& kinds = s.nameClasses[nameOffset];
  if (kinds == 0) {
    const std::string name = GetPooledString(nameOffset);
    kinds = kNameAsked;
    if (IsNucleotideResidueName(name)) kinds |= kNameNucleotide;
    if (IsAminoAcidResidueName(name) && name != "ACE" && name != "NME" && name != "NH2") kinds |= kNameChainAminoAcid;
  }
  return kinds;
}

bool IsNucleotideResidue(ReadState& s, const ResidueNode* residue) {
  return (NameClassOf(s, residue->nameOffset) & kNameNucleotide) != 0;
}

const ReadState::NameKinds& KindsOf(ReadState& s, const std::string& residueName, uint64_t packed) {
  // Names of up to seven characters are equal when their packed forms are.
  const bool same = packed != ~uint64_t{0} ? s.nameKinds.packed == packed : s.nameKinds.name == residueName;
  if (!same) {
    s.nameKinds.name = residueName;
    s.nameKinds.packed = packed;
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

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The classes of the three columns before a coordinate's units digit, two
// bits each (0 a blank, 1 a minus, 2 a digit, 3 anything else): bit 0 of an
// entry says the columns read as "%8.3f" writes them (blanks, then at most
// one minus, then digits), bit 1 that the number is negative.
constexpr std::array<uint8_t, 64> CoordinateLeads() {
  std::array<uint8_t, 64> table{};
  for (int index = 0; index < 64; ++index) {
    const int classes[3] = {index >> 4, (index >> 2) & 3, index & 3};
    int stage = 0;  // 0 blanks so far, 1 after the minus, 2 in the digits
    bool valid = true, negative = false;
    for (int c : classes) {
      if (c == 3 || (c == 0 && stage > 0) || (c == 1 && stage > 0)) valid = false;
      if (c == 1) negative = true, stage = 1;
      if (c == 2) stage = 2;
    }
    table[static_cast<size_t>(index)] = static_cast<uint8_t>((valid ? 1 : 0) | (negative ? 2 : 0));
  }
  return table;
}

// The coordinate as "%8.3f" writes it ("  12.345", "-123.456"), or false for
// anything else, with the value in thousandths. The digits as a whole
// number over 1000 is the correctly rounded value, as PdbReal gives it, and
// always fits the columns. Coordinates of a file change their widths from
// one line to the next, so the columns are classed without branches.
bool PlainCoordinate(const std::string& line, int first, int last, double* value, int64_t* thousandths) {
  static constexpr std::array<uint8_t, 64> kLeads = CoordinateLeads();
  if (last - first != 7 || first < 1 || static_cast<size_t>(last) > line.size()) return false;
  const auto* f = reinterpret_cast<const unsigned char*>(line.data() + (first - 1));
  const unsigned d3 = f[3] - 48u, d5 = f[5] - 48u, d6 = f[6] - 48u, d7 = f[7] - 48u;
  if (f[4] != '.' || std::max(std::max(d3, d5), std::max(d6, d7)) > 9) return false;
  int64_t whole = 0;
  unsigned index = 0;
  for (int k = 0; k < 3; ++k) {
    const unsigned d = f[k] - 48u;
    const bool digit = d <= 9;
    const unsigned cls = digit ? 2u : f[k] == '-' ? 1u : f[k] == ' ' ? 0u : 3u;
    index = index << 2 | cls;
    whole = whole * 10 + (digit ? d : 0);
  }
  const uint8_t lead = kLeads[index];
  if ((lead & 1) == 0) return false;
  whole = ((whole * 10 + d3) * 10 + d5) * 100 + d6 * 10 + d7;
  const double magnitude = static_cast<double>(whole) / 1000.0;
  const bool negative = (lead & 2) != 0;
  *value = negative ? -magnitude : magnitude;
  *thousandths = negative ? -whole : whole;
  return true;
}

// A coordinate: a number that the writer's columns can hold again (not a
// NaN, an infinity or 1e308). `thousandths` is the value rounded to them.
double Coordinate(ReadState& s, const std::string& line, int first, int last, int64_t* thousandths) {
  double value = 0;
  if (PlainCoordinate(line, first, last, &value, thousandths)) return value;
  if (!PdbReal(line, first, last, &value) || !PdbCoordinateFits(value))
    RaiseError(kErrPdbBadReal, PdbColumns(line, first, last).c_str(), s.line, s.file.c_str());
  *thousandths = std::llround(value * 1000);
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
  const char* pooled = GetPooledString(residue->nameOffset);
  if (pooled[0] == '\0' || pooled[1] != '\0') return;
  const std::string name = pooled;
  if (std::strchr("ACGTU", name[0]) == nullptr) return;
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
    // A nucleotide without its phosphate is a strand's 5' end (also where
    // the file has no TER between a protein chain and the strand).
    if (IsNucleotideResidue(s, s.residue) && FindResidueAtom(s.residue, {"P"}) == nullptr)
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

// A name of up to seven characters as one number, its length in the low
// byte (a longer name packs to a value no short name has): every atom record
// compares its atom and residue names with a few dozen fixed ones.
constexpr uint64_t PackName(std::string_view name) {
  if (name.size() > 7) return ~uint64_t{0};
  uint64_t key = name.size();
  for (size_t i = 0; i < name.size(); ++i) key |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i + 1));
  return key;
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
    name.text[name.size++] =
        static_cast<unsigned char>(c) < 'a' ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// The string-pool offset of an atom name: a file names its atoms with a few
// dozen names, each interned once per read.
uint32_t InternAtomName(ReadState& s, const AtomName& name) {
  auto [entry, added] = s.atomNames.try_emplace(PackName(name.View()), 0);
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
  // (Characters below 'a' are their own capitals in every locale.)
  for (char& c : key.name)
    if (static_cast<unsigned char>(c) >= 'a') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int64_t x1000 = 0, y1000 = 0, z1000 = 0;
  const double x = Coordinate(s, line, 31, 38, &x1000), y = Coordinate(s, line, 39, 46, &y1000),
               z = Coordinate(s, line, 47, 54, &z1000);
  if (serial < 1) RaiseError(kErrPdbBadSerial, serial, s.line, s.file.c_str());

  // 1. Terminus hints. The hydrogens of a peptide's free amino group say
  // nothing of a nucleotide: a guanine has its own H1 on N1 in every
  // nucleotide of a strand, whose ends show by HO5' and HO3'.
  uint32_t hint = 0;
  const uint64_t atomIs = PackName(name), residueIs = PackName(key.name);
  // A free carboxyl end's second oxygen: OXT, or OT2 (CHARMM) and OC2 (GROMACS).
  if ((atomIs == PackName("OXT") || atomIs == PackName("OT2") || atomIs == PackName("OC2")) &&
      residueIs != PackName("OXT") && residueIs != PackName("OME"))
    hint |= kTerminusMinus;
  static constexpr uint64_t kNTermNames[] = {PackName("1HN"), PackName("HN1"), PackName("D1"),  PackName("H1"),
                                             PackName("1D"),  PackName("1H"),  PackName("2H"),  PackName("3H"),
                                             PackName("HT1"), PackName("HT2"), PackName("HT3")};
  const ReadState::NameKinds& kinds = KindsOf(s, key.name, residueIs);
  if (!kinds.nucleotide && name.size() <= 3)
    for (uint64_t n : kNTermNames)
      if (atomIs == n) hint |= kTerminusPlus;
  if (kinds.aminoAcid && (atomIs == PackName("H2") || atomIs == PackName("H3"))) hint |= kTerminusPlus;
  if (kinds.nucleotide) {
    if (atomIs == PackName("HO5'") || atomIs == PackName("HO5*") || atomIs == PackName("H5T")) hint |= kTerminusPlus;
    if (atomIs == PackName("HO3'") || atomIs == PackName("HO3*") || atomIs == PackName("H3T")) hint |= kTerminusMinus;
  }
  if (residueIs == PackName("NH2")) hint = (hint | kTerminusMinus) & ~kTerminusPlus;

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
    s.openAtoms.Clear();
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
      r->filePlace = s.placeBase + ++s.placesGiven;
      s.residue = r;
      s.residues.push_back(r);
      s.filePlaces[r->serial] = {static_cast<int32_t>(s.filePlaces.size()), key.sequenceNumber};
      if (s.ssbondMatch >= 0) s.ssbonds[static_cast<size_t>(s.ssbondMatch)].second = r;
    }
  }
  // An atom record given twice (the same name at the same place in one
  // residue) is one atom.
  const uint32_t nameOffset = InternAtomName(s, atomName);
  if (!s.openAtoms.Add({nameOffset, x1000, y1000, z1000})) {
    if (s.repeatedRecords++ == 0) {
      s.firstRepeatLine = s.line;
      s.firstRepeat = std::string(name) + (key.present ? " of " + key.name + " " + std::to_string(key.sequenceNumber) : "");
    }
    return;
  }
  // 4. Terminus flags.
  if (s.residue != nullptr) s.residue->flags |= hint;

  // 5. The atom.
  TreeNode* parent = s.residue != nullptr ? static_cast<TreeNode*>(s.residue) : static_cast<TreeNode*>(s.molecule);
  const int32_t element = ElementOf(s, line, key.name);
  AtomNode* atom = NewAtom(parent, element);
  if (IsMetalElement(atom->element)) s.metalRead = true;
  atom->point.x = x;
  atom->point.y = y;
  atom->point.z = z;
  atom->point.colourWord = kColourByElement | kProjectAgain;
  atom->flags |= kAtomKeepPosition | (hetero ? kAtomHetero : 0u);
  atom->nameOffset = nameOffset;
  s.lastRead = s.residue;
  if (s.residue == nullptr) s.filePlaces[atom->serial] = {static_cast<int32_t>(s.filePlaces.size()), 0};
  else s.residueRead.Add(atom, NodeRef(s.residue));
  s.atomsMade.push_back(atom);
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
    if (atom == b) continue;
    // A pair listed twice under one atom is a double bond, three times a
    // triple bond, as the chemistry programs write small molecules; taken
    // once the hetero groups are known (CompleteResidues).
    const uint64_t pair = (static_cast<uint64_t>(serial) << 32) | static_cast<uint32_t>(other);
    const int32_t listed = ++s.conectListings[pair];
    if (GetBondOrder(atom, b) != kNoBond) {
      if ((listed == kBondDouble || listed == kBondTriple) && atom->parent == b->parent &&
          atom->parent->kind == kResidueNodeType)
        s.conectOrders[atom->parent].push_back({atom, b, listed});
      continue;
    }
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

// A LINK record: the bond between two atoms of two residues (a sugar on an
// asparagine, a modified residue in a chain, a metal and its ligands). Its
// atoms are bonded once every residue is read. A link to an atom of another
// copy of the crystal (the two symmetry operators differ) joins nothing of
// this file, nor do alternate locations other than the first.
void ReadLink(ReadState& s, const std::string& line) {
  ReadState::Link link;
  link.line = s.line;
  const int nameColumn[2] = {13, 43};
  for (int e = 0; e < 2; ++e) {
    const int c = nameColumn[e];
    const char alternate = line[static_cast<size_t>(c + 3)];
    if (alternate != ' ' && alternate != '1' && alternate != 'A') return;
    ReadState::LinkEnd& end = link.ends[e];
    for (int i = 0; i < 4; ++i) {
      const char ch = line[static_cast<size_t>(c - 1 + i)];
      end.atom += ch == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    while (!end.atom.empty() && end.atom.back() == '_') end.atom.pop_back();
    while (!end.atom.empty() && end.atom.front() == '_') end.atom.erase(0, 1);
    end.residue.name = Upper(PdbWord(line, c + 5, c + 7));
    end.residue.chainId = PdbLetter(line, c + 9);
    end.residue.insertionCode = PdbLetter(line, c + 14);
    end.residue.present = !end.residue.name.empty();
    if (!PdbInteger(line, c + 10, c + 13, &end.residue.sequenceNumber) || end.atom.empty() || !end.residue.present)
      return;  // a record this reader cannot read names no bond it can make
  }
  const std::string first = PdbWord(line, 60, 65), second = PdbWord(line, 67, 72);
  if (!first.empty() && !second.empty() && first != second) return;
  s.links.push_back(link);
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

bool StartsWith(const std::string& line, const char* word) { return line.compare(0, std::strlen(word), word) == 0; }

// A record name of six columns (`word`, in capitals) in any case, on a line
// padded to its columns (every line of ReadLines is).
bool RecordIsNoCase(const std::string& line, const char* word) {
  for (int k = 0; k < 6; ++k) {
    const char w = word[k], c = line[static_cast<size_t>(k)];
    if (w >= 'A' && w <= 'Z' ? (c | 0x20) != (w | 0x20) : c != w) return false;
  }
  return true;
}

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
    const bool hetero = RecordIsNoCase(line, "HETATM");
    if (hetero || RecordIsNoCase(line, "ATOM  ")) {
      if (!s.firstModelDone) ReadAtom(s, line, hetero);
    } else if (StartsWith(line, "MODEL ")) {
      ++s.models;
    } else if (StartsWith(line, "ENDMDL")) {
      s.lastRead = nullptr;
      StartMolecule(s);
      s.firstModelDone = true;
    } else if (StartsWith(line, "TER")) {
      if (!s.firstModelDone && s.lastRead != nullptr) s.lastRead->filePlace = -std::abs(s.lastRead->filePlace);
      s.lastRead = nullptr;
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
      const uint64_t links = CountLinkChanges();
      ReadConect(s, line);
      if (CountLinkChanges() != links) s.joinedWhileReading = true;
    } else if (StartsWith(line, "LINK  ")) {
      ReadLink(s, line);
    } else {
      static const char* const kHeaders[] = {"HEADER", "COMPND", "SOURCE", "AUTHOR", "REVDAT", "JRNL  ", "REMARK"};
      for (const char* h : kHeaders)
        if (RecordIsNoCase(line, h)) ReadHeader(s, std::string(raw, rawSize));
    }
  }
  CloseResidue(s);
  s.linksAfterRecords = CountLinkChanges();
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

// A hetero group without a template whose file gives no bonds within it (no
// CONECT records) is bonded by distance, within itself only: two atoms
// closer than the sum of their covalent radii and a tolerance are bonded.
void BondHeteroGroupByDistance(ResidueNode* residue) {
  constexpr double kTolerance = 0.4;  // Angstrom, beyond the covalent radii
  constexpr double kClosest = 0.4;    // atoms nearer are one atom twice, not bonded
  std::vector<AtomNode*> atoms;
  for (TreeNode* child = residue->firstChild; child != nullptr; child = child->nextSibling)
    if (child->kind == kAtomNodeType) atoms.push_back(static_cast<AtomNode*>(child));
  if (atoms.size() < 2) return;
  for (const AtomNode* atom : atoms)
    for (int i = 0; i < atom->neighbourCount; ++i)
      if (IsCovalentOrder(atom->bondOrders[i]) && atom->neighbours[i]->parent == residue) return;
  auto radius = [](const AtomNode* atom) {
    const ElementRecord* row = GetElementRecord(atom->element);
    return row != nullptr ? row->covalentRadius : 0.0;
  };
  // The atoms in cells as wide as the longest bond the radii allow: each
  // atom meets only those of its own and the 26 cells around, so a residue
  // that holds every atom of a file (converters write "UNL 1") is bonded in
  // linear time. The pairs are taken in the same order as over all pairs.
  double widest = 0;
  for (const AtomNode* atom : atoms) widest = std::max(widest, radius(atom));
  const double cell = std::max(1.0, 2 * widest + kTolerance);
  using HeteroCell = std::array<int64_t, 3>;
  auto cellOf = [cell](const AtomNode* atom) {
    return HeteroCell{static_cast<int64_t>(std::floor(atom->point.x / cell)),
                      static_cast<int64_t>(std::floor(atom->point.y / cell)),
                      static_cast<int64_t>(std::floor(atom->point.z / cell))};
  };
  std::map<HeteroCell, std::vector<size_t>> cells;
  for (size_t i = 0; i < atoms.size(); ++i)
    if (atoms[i]->element > 0 && std::isfinite(atoms[i]->point.x) && std::isfinite(atoms[i]->point.y) &&
        std::isfinite(atoms[i]->point.z))
      cells[cellOf(atoms[i])].push_back(i);
  std::vector<size_t> near;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i]->element <= 0 || !std::isfinite(atoms[i]->point.x) || !std::isfinite(atoms[i]->point.y) ||
        !std::isfinite(atoms[i]->point.z))
      continue;
    near.clear();
    const HeteroCell home = cellOf(atoms[i]);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto found = cells.find({home[0] + dx, home[1] + dy, home[2] + dz});
          if (found == cells.end()) continue;
          for (size_t j : found->second)
            if (j > i) near.push_back(j);
        }
    std::sort(near.begin(), near.end());
    for (size_t j : near) {
      AtomNode* a = atoms[i];
      AtomNode* b = atoms[j];
      if (b->element <= 0 || (a->element == 1 && b->element == 1)) continue;
      const double d = Separation(a, b);
      if (d < kClosest || d > radius(a) + radius(b) + kTolerance) continue;
      if (a->neighbourCount >= kMaxNeighbours || b->neighbourCount >= kMaxNeighbours) continue;
      if (GetBondOrder(a, b) == kNoBond) SetBondOrder(a, b, kBondSingle, true, false, false, true);
    }
  }
}

// The rings of five and six atoms within a residue, each once, as atom
// lists in ring order.
std::vector<std::vector<AtomNode*>> SmallRingsOf(ResidueNode* residue) {
  std::vector<std::vector<AtomNode*>> rings;
  std::vector<AtomNode*> path;
  auto inResidue = [residue](const AtomNode* atom) { return atom->parent == residue; };
  std::function<void(AtomNode*)> extend = [&](AtomNode* atom) {
    for (int i = 0; i < atom->neighbourCount; ++i) {
      AtomNode* next = atom->neighbours[i];
      if (!IsCovalentOrder(atom->bondOrders[i]) || !inResidue(next)) continue;
      // Each ring is found from its lowest atom, in one direction only.
      if (next == path.front()) {
        if (path.size() >= 5 && path[1] < path.back()) rings.push_back(path);
        continue;
      }
      if (next < path.front() || path.size() == 6 || std::find(path.begin(), path.end(), next) != path.end())
        continue;
      path.push_back(next);
      extend(next);
      path.pop_back();
    }
  };
  for (TreeNode* child = residue->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind != kAtomNodeType) continue;
    path.assign(1, static_cast<AtomNode*>(child));
    extend(path.front());
  }
  return rings;
}

// A hetero group whose CONECT records gave its double bonds has its rings
// written in alternating single and double bonds. The five- and six-membered
// rings among them that are aromatic get aromatic bonds, which the type rules
// know an aromatic ring by. A six-membered ring is aromatic when every atom
// has one double bond within it (or lies in an aromatic ring already: the
// fused rings of a naphthalene); a five-membered ring when one atom gives a
// lone pair (an N with three neighbours, an O or S with two, none of them
// doubly bonded; an N with two is one whose hydrogen the file left out) and
// the other four are such as those of the six. A ring with a double bond
// going out of it (the carbonyl of a pyridone) is not.
void MarkAromaticRings(ResidueNode* residue) {
  std::vector<std::vector<AtomNode*>> rings = SmallRingsOf(residue);
  std::vector<bool> done(rings.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t r = 0; r < rings.size(); ++r) {
      if (done[r]) continue;
      const std::vector<AtomNode*>& ring = rings[r];
      auto inRing = [&ring](const AtomNode* a) { return std::find(ring.begin(), ring.end(), a) != ring.end(); };
      int32_t donors = 0, others = 0;
      for (AtomNode* atom : ring) {
        // Double bonds (a triple bond counts twice) within the ring and going
        // out of it, aromatic bonds, and all covalent bonds.
        int32_t inside = 0, outside = 0, aromatic = 0, covalent = 0;
        for (int i = 0; i < atom->neighbourCount; ++i) {
          const uint8_t order = atom->bondOrders[i];
          const int32_t extra = order == kBondDouble ? 1 : order == kBondTriple ? 2 : 0;
          (inRing(atom->neighbours[i]) ? inside : outside) += extra;
          aromatic += order == kBondAromatic ? 1 : 0;
          covalent += IsCovalentOrder(order) ? 1 : 0;
        }
        const bool lonePair = (atom->element == 7 && covalent <= 3) ||
                              ((atom->element == 8 || atom->element == 16) && covalent == 2);
        if (outside == 0 && (inside == 1 || (inside == 0 && aromatic >= 2)) &&
            (atom->element == 6 || atom->element == 7))
          ++others;
        else if (ring.size() == 5 && outside == 0 && inside == 0 && aromatic == 0 && lonePair)
          ++donors;
        else
          break;
      }
      const bool aromatic = ring.size() == 6 ? others == 6 : donors == 1 && others == 4;
      if (!aromatic) continue;
      for (size_t i = 0; i < ring.size(); ++i)
        SetBondOrder(ring[i], ring[(i + 1) % ring.size()], kBondAromatic, true, false, true, true);
      done[r] = true;
      changed = true;
    }
  }
}

// The orders that repeated CONECT pairs ask for, of the bonds within a
// hetero group without template; whether there were any. Bonds of residues
// with templates take the templates' orders, and a bond between residues (a
// metal bound to its ligands) stays single.
bool GiveListedOrders(ReadState& s, ResidueNode* residue) {
  auto found = s.conectOrders.find(residue);
  if (found == s.conectOrders.end()) return false;
  for (const ReadState::ListedOrder& listed : found->second) {
    const uint8_t order = GetBondOrder(listed.a, listed.b);
    if ((order == kBondSingle || order == kBondDouble) && order < listed.order)
      SetBondOrder(listed.a, listed.b, listed.order, true, false, true, true);
  }
  return true;
}

// Asks for the memory of the file's residue i while the one before it is
// completed. The read made each residue's atoms right after the residue, so
// they lie between it and the next residue; a residue whose atoms lie
// elsewhere (farther than any residue's atoms reach) is left to the cache.
void PrefetchReadResidue(const ReadState& s, size_t i) {
  if (i + 1 >= s.residues.size()) return;
  const char* from = reinterpret_cast<const char*>(s.residues[i]);
  const char* to = reinterpret_cast<const char*>(s.residues[i + 1]);
  if (to <= from || to - from > 16384) return;
  for (const char* p = from; p < to; p += 64) __builtin_prefetch(p);
}

// Completes every residue from its template; false on a user break.
bool CompleteResidues(ReadState& s, std::string* unmatched) {
  bool full = false;
  // The atoms of the whole file: an added hydrogen that turns keeps away
  // from those of other residues too.
  const bool madeInTreeOrder = !s.joinedWhileReading && CountLinkChanges() == s.linksAfterRecords;
  AtomSurroundings around = madeInTreeOrder ? AtomSurroundings(s.atomsMade) : AtomSurroundings(s.workspace);
  for (size_t i = 0; i < s.residues.size(); ++i) {
    ResidueNode* residue = s.residues[i];
    PrefetchReadResidue(s, i + 1);
    if (s.monitor->Cancelled()) return false;
    Report(s, kPdbResidueStatus, GetPooledString(residue->nameOffset), residue->sequenceNumber);
    uint32_t flags = residue->flags & kResidueTerminusFlags;
    ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, flags, true);
    if (t == nullptr && flags != 0) {
      residue->flags &= ~kResidueTerminusFlags;
      t = LoadResidueTemplate(residue->nameOffset, 0, true);
    }
    if (t == nullptr) {
      JoinAmideCap(residue);
      BondHeteroGroupByDistance(residue);
      if (GiveListedOrders(s, residue)) MarkAromaticRings(residue);
      // A group of every atom of a file takes long: a break that came while
      // it was bonded ends the read before the group is built.
      if (s.monitor->Cancelled()) return false;
    }
    BuildResidueFromTemplate(residue, t, kBuildPlace | kBuildCentre, &around);
    if ((t == nullptr || (residue->flags & kResidueModified) != 0) && !full)
      full = AppendResidueLabel(unmatched, kUnmatchedListSize, residue);
  }
  return true;
}

// Water hydrogens the template adds to a crystal water's lone oxygen all
// point one way, into the protein as often as not. Each water read without
// its hydrogens turns them (keeping the template's bond lengths and angle)
// away from the atoms around it and toward an acceptor (an oxygen, or a
// nitrogen without a hydrogen) at hydrogen-bond distance. The waters are
// turned in the file's order, one after the other, and the hydrogens of a
// water not yet turned count for nothing: the result is the same at every read.
class WaterOrienter {
 public:
  explicit WaterOrienter(WorkspaceNode* workspace) : workspace_(workspace) {}

  void Orient(const std::vector<ResidueNode*>& residues) {
    std::vector<std::pair<AtomNode*, std::array<AtomNode*, 2>>> waters;
    for (ResidueNode* residue : residues) {
      AtomNode* oxygen = nullptr;
      std::array<AtomNode*, 2> hydrogens{};
      if (AddedWaterHydrogens(residue, &oxygen, &hydrogens)) waters.push_back({oxygen, hydrogens});
    }
    // The atoms around are gathered only for a file with waters to turn.
    if (waters.empty()) return;
    Collect(workspace_);
    for (const auto& water : waters)
      for (AtomNode* h : water.second) pending_.insert(h);
    for (const auto& [oxygen, hydrogens] : waters) {
      Turn(oxygen, hydrogens);
      for (AtomNode* h : hydrogens) pending_.erase(h);
    }
  }

 private:
  static constexpr double kCell = 6.0;     // Angstrom; wider than the reach and a turned hydrogen's move
  static constexpr double kReach = 3.7;    // a hydrogen's bond and the farthest distance that counts

  using CellKey = std::array<int32_t, 3>;
  struct CellHash {
    size_t operator()(const CellKey& k) const {
      return static_cast<size_t>(k[0]) * 73856093u ^ static_cast<size_t>(k[1]) * 19349663u ^
             static_cast<size_t>(k[2]) * 83492791u;
    }
  };

  static CellKey CellOf(const Vector3& p) {
    return {static_cast<int32_t>(std::floor(p.x / kCell)), static_cast<int32_t>(std::floor(p.y / kCell)),
            static_cast<int32_t>(std::floor(p.z / kCell))};
  }
  static Vector3 At(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

  void Collect(TreeNode* node) {
    for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind == kAtomNodeType) {
        auto* atom = static_cast<AtomNode*>(child);
        if (atom->element > 0) cells_[CellOf(At(atom))].push_back(atom);
      } else if (child->kind == kMoleculeNodeType || child->kind == kResidueNodeType) {
        Collect(child);
      }
    }
  }

  // A residue of one oxygen and the two hydrogens the template added to it.
  static bool AddedWaterHydrogens(ResidueNode* residue, AtomNode** oxygen, std::array<AtomNode*, 2>* hydrogens) {
    size_t count = 0, found = 0;
    for (TreeNode* child = residue->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind != kAtomNodeType) continue;
      auto* atom = static_cast<AtomNode*>(child);
      if (++count > 3) return false;  // not a water: the rest of a large residue is not read
      if (atom->element == 8) *oxygen = atom;
      else if (atom->element == 1 && (atom->flags & kAtomKeepPosition) == 0 && found < 2) (*hydrogens)[found++] = atom;
    }
    if (count != 3 || found != 2 || *oxygen == nullptr) return false;
    for (AtomNode* h : *hydrogens)
      if (GetBondOrder(h, *oxygen) == kNoBond) return false;
    return true;
  }

  // Lower is better: hydrogens too near other atoms cost, a hydrogen at
  // hydrogen-bond distance from an acceptor gains.
  double Score(const Vector3& h, const std::vector<AtomNode*>& around) const {
    constexpr double kClash = 10.0;
    double score = 0;
    for (const AtomNode* x : around) {
      const double d = Distance(h, At(x));
      if (x->element == 1) {
        if (d < 2.0) score += kClash * (2.0 - d) * (2.0 - d);
      } else if (IsHydrogenBondAcceptor(x)) {
        if (d < 1.5) score += kClash * (1.5 - d) * (1.5 - d);
        else if (d < 2.5) score -= 1.0 - std::fabs(d - 1.95) / 0.55;
      } else if (d < 2.7) {
        score += kClash * (2.7 - d) * (2.7 - d);
      }
    }
    return score;
  }

  // The O-H length and H-O-H angle of the water's template: those of the
  // hydrogen it places by internal coordinates (the template puts the other
  // one only beside the oxygen, at a length of its own).
  static bool TemplateGeometry(const ResidueNode* residue, double* length, double* angle) {
    const ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, 0, true);
    if (t == nullptr) return false;
    for (const ResidueTemplateAtom& ta : t->atoms)
      if (ta.element == 1 && ta.internalCount > 0 && ta.bondLengths[0] > 0.5 && ta.bondAngles[0] > 1.0) {
        *length = ta.bondLengths[0];
        *angle = ta.bondAngles[0];
        return true;
      }
    return false;
  }

  void Turn(AtomNode* oxygen, const std::array<AtomNode*, 2>& hydrogens) {
    const Vector3 o = At(oxygen);
    const Vector3 v1 = SubtractVectors(At(hydrogens[0]), o), v2 = SubtractVectors(At(hydrogens[1]), o);
    double r1 = VectorLength(v1), r2 = VectorLength(v2);
    double angle = AngleBetween(v1, v2);
    double length = 0;
    if (TemplateGeometry(ResidueOf(oxygen), &length, &angle)) r1 = r2 = length;
    if (r1 < 0.5 || r2 < 0.5 || angle < 1.0) return;
    std::vector<AtomNode*> around;
    const CellKey c = CellOf(o);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          auto found = cells_.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (found == cells_.end()) continue;
          for (AtomNode* atom : found->second)
            if (atom != oxygen && atom != hydrogens[0] && atom != hydrogens[1] && pending_.count(atom) == 0 &&
                Distance(o, At(atom)) <= kReach)
              around.push_back(atom);
        }
    // The first hydrogen along evenly spread directions and toward each
    // acceptor; the second turned about it in steps of 15 degrees.
    std::vector<Vector3> directions;
    constexpr int kSpread = 96;
    const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < kSpread; ++i) {
      const double z = 1.0 - 2.0 * (i + 0.5) / kSpread, r = std::sqrt(1.0 - z * z);
      directions.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
    }
    for (const AtomNode* x : around)
      if (IsHydrogenBondAcceptor(x)) directions.push_back(NormalizeVector(SubtractVectors(At(x), o)));
    double best = 0;
    Vector3 bestH1{}, bestH2{};
    bool any = false;
    for (const Vector3& u : directions) {
      const Vector3 helper = std::fabs(u.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
      const Vector3 e1 = NormalizeVector(CrossProduct(u, helper)), e2 = CrossProduct(u, e1);
      const Vector3 h1 = AddVectors(o, ScaleVector(u, r1));
      const double first = Score(h1, around);
      for (int step = 0; step < 24; ++step) {
        const double phi = step * 3.14159265358979323846 / 12;
        const Vector3 side = AddVectors(ScaleVector(e1, std::cos(phi)), ScaleVector(e2, std::sin(phi)));
        const Vector3 w = AddVectors(ScaleVector(u, std::cos(angle)), ScaleVector(side, std::sin(angle)));
        const Vector3 h2 = AddVectors(o, ScaleVector(w, r2));
        const double score = first + Score(h2, around);
        if (!any || score < best - 1e-9) {
          any = true;
          best = score;
          bestH1 = h1;
          bestH2 = h2;
        }
      }
    }
    for (auto [atom, p] : {std::pair{hydrogens[0], bestH1}, std::pair{hydrogens[1], bestH2}}) {
      atom->point.x = p.x;
      atom->point.y = p.y;
      atom->point.z = p.z;
    }
  }

  WorkspaceNode* workspace_;
  std::unordered_map<CellKey, std::vector<AtomNode*>, CellHash> cells_;
  std::unordered_set<const AtomNode*> pending_;
};

// ---- What the file's bonds and geometry say before the residues are completed ----

constexpr double kLongestLink = 3.5;          // Angstrom: a LINK farther apart is no bond
constexpr double kLongestDisulfide = 2.5;     // Angstrom: an S-S bond is about 2.05
constexpr double kMetalReach = 2.8;           // Angstrom: a ligand atom binds a metal within it
constexpr double kLongestPhosphodiester = 2.0;  // Angstrom: an O3'-P bond is about 1.6

// The number the file gave a residue (a bond that joins two molecules
// renumbers their residues until RestoreFileOrder gives the numbers back).
int32_t FileNumberOf(ReadState& s, const ResidueNode* residue) {
  auto found = s.filePlaces.find(residue->serial);
  return found != s.filePlaces.end() ? found->second.sequenceNumber : residue->sequenceNumber;
}

// The residue a key names, by its number, insertion code and chain (the
// reader renames some residues: CYS to CYX, HIS to HID, A to DA).
ResidueNode* FindReadResidue(ReadState& s, const PdbResidueKey& key) {
  for (ResidueNode* residue : s.residues)
    if (FileNumberOf(s, residue) == key.sequenceNumber && residue->insertionCode == key.insertionCode &&
        residue->chainId == key.chainId)
      return residue;
  return nullptr;
}

void CysteineToCystine(AtomNode* sulfur) {
  ResidueNode* r = ResidueOf(sulfur);
  if (r != nullptr && std::strcmp(GetPooledString(r->nameOffset), "CYS") == 0) r->nameOffset = InternString("CYX");
}

// The atoms of every LINK record are bonded, as CONECT records bond theirs:
// a residue is then completed knowing what its atoms are already bonded to
// (no hydrogen on an asparagine's nitrogen where a sugar sits, no second
// carboxylate oxygen at a residue bonded to the next one).
void BondLinks(ReadState& s) {
  for (const ReadState::Link& link : s.links) {
    AtomNode* atoms[2] = {};
    for (int e = 0; e < 2; ++e) {
      ResidueNode* residue = FindReadResidue(s, link.ends[e].residue);
      const uint32_t name = FindPooledString(link.ends[e].atom.c_str());
      if (residue != nullptr && name != 0) atoms[e] = FindAtomByName(residue, name);
    }
    if (atoms[0] == nullptr || atoms[1] == nullptr) {
      const ReadState::LinkEnd& missing = link.ends[atoms[0] == nullptr ? 0 : 1];
      Report(s, kPdbLinkNoAtom, link.line, s.file.c_str(), missing.atom.c_str(), missing.residue.name.c_str(),
             missing.residue.sequenceNumber);
      continue;
    }
    if (atoms[0] == atoms[1] || GetBondOrder(atoms[0], atoms[1]) != kNoBond ||
        Separation(atoms[0], atoms[1]) > kLongestLink)
      continue;
    SetBondOrder(atoms[0], atoms[1], kBondSingle, true, false, false, true);
    if (atoms[0]->element == 16 && atoms[1]->element == 16) {
      CysteineToCystine(atoms[0]);
      CysteineToCystine(atoms[1]);
    }
  }
}

// Two cysteines whose sulfurs lie at a bond's length are a cystine even where
// the file has no SSBOND record for them: they are named so (no thiol
// hydrogens are added) and bonded with the SSBOND pairs.
void FindDisulfidesByGeometry(ReadState& s) {
  std::vector<std::pair<ResidueNode*, AtomNode*>> sulfurs;
  for (ResidueNode* residue : s.residues) {
    const char* name = GetPooledString(residue->nameOffset);
    if (std::strcmp(name, "CYS") != 0 && std::strcmp(name, "CYX") != 0) continue;
    AtomNode* sg = FindResidueAtom(residue, {"SG"});
    if (sg != nullptr && sg->element == 16) sulfurs.push_back({residue, sg});
  }
  for (size_t i = 0; i < sulfurs.size(); ++i)
    for (size_t j = i + 1; j < sulfurs.size(); ++j) {
      if (Separation(sulfurs[i].second, sulfurs[j].second) > kLongestDisulfide) continue;
      if (GetBondOrder(sulfurs[i].second, sulfurs[j].second) != kNoBond) continue;
      bool listed = false;
      for (const auto& [key, residue] : s.ssbonds)
        listed = listed || residue == sulfurs[i].first || residue == sulfurs[j].first;
      if (listed) continue;
      for (auto [residue, sulfur] : {sulfurs[i], sulfurs[j]}) {
        residue->nameOffset = InternString("CYX");
        PdbResidueKey key;
        key.present = true;
        key.name = "CYX";
        key.sequenceNumber = residue->sequenceNumber;
        key.insertionCode = residue->insertionCode;
        key.chainId = residue->chainId;
        s.ssbonds.push_back({key, residue});
      }
    }
}

// The metal atoms of the file.
void CollectMetalAtoms(TreeNode* node, std::vector<AtomNode*>* metals) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kAtomNodeType) {
      if (IsMetalElement(static_cast<AtomNode*>(child)->element)) metals->push_back(static_cast<AtomNode*>(child));
    } else if (child->kind == kMoleculeNodeType || child->kind == kResidueNodeType) {
      CollectMetalAtoms(child, metals);
    }
  }
}

std::vector<AtomNode*> MetalAtoms(TreeNode* node) {
  std::vector<AtomNode*> metals;
  CollectMetalAtoms(node, &metals);
  return metals;
}

// A metal near a cysteine's sulfur binds it (a zinc finger's thiolate) even
// where the file gives no LINK or CONECT record for the pair: the sulfur is
// bonded to it, so that its thiol hydrogen is left out.
void BondThiolatesToMetals(ReadState& s, const std::vector<AtomNode*>& metals) {
  for (ResidueNode* residue : s.residues) {
    const char* name = GetPooledString(residue->nameOffset);
    if (std::strcmp(name, "CYS") != 0) continue;
    AtomNode* sulfur = FindResidueAtom(residue, {"SG"});
    if (sulfur == nullptr || sulfur->element != 16) continue;
    for (AtomNode* metal : metals)
      if (Separation(sulfur, metal) <= kMetalReach && GetBondOrder(sulfur, metal) == kNoBond) {
        SetBondOrder(sulfur, metal, kBondSingle, true, false, false, true);
        break;
      }
  }
}

bool BindsMetal(const AtomNode* atom, const std::vector<AtomNode*>& metals) {
  if (atom == nullptr) return false;
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsMetalElement(atom->neighbours[i]->element)) return true;
  for (const AtomNode* metal : metals)
    if (Separation(atom, metal) <= kMetalReach) return true;
  return false;
}

// A histidine read without hydrogens that binds a metal through one ring
// nitrogen carries its hydrogen on the other: bound through NE2 it is the
// delta tautomer (HID), bound through ND1 the epsilon one (HIS). Cysteines
// at a metal are bonded to it first.
void NameHistidinesAtMetals(ReadState& s) {
  if (!s.metalRead) return;
  const std::vector<AtomNode*> metals = MetalAtoms(s.workspace);
  if (metals.empty()) return;
  BondThiolatesToMetals(s, metals);
  for (ResidueNode* residue : s.residues) {
    if (std::strcmp(GetPooledString(residue->nameOffset), "HIS") != 0 || HasHydrogenAtom(residue)) continue;
    const bool delta = BindsMetal(FindResidueAtom(residue, {"ND1"}), metals);
    const bool epsilon = BindsMetal(FindResidueAtom(residue, {"NE2"}), metals);
    if (epsilon && !delta) residue->nameOffset = InternString("HID");
  }
}

// The residue read before (-1) or after (+1) the i-th one in the file, when
// no TER record and no change of chain lies between them. Bonds between
// chains (a metal's LINK) join molecules, which sorts their residues, so the
// file's order is asked, not the molecule's.
ResidueNode* ChainNeighbour(ReadState& s, size_t i, int step) {
  if ((step < 0 && i == 0) || (step > 0 && i + 1 >= s.residues.size())) return nullptr;
  ResidueNode* r = s.residues[i];
  ResidueNode* other = s.residues[step < 0 ? i - 1 : i + 1];
  const ResidueNode* first = step < 0 ? other : r;  // a TER after it ends the chain
  if (first->filePlace < 0 || other->chainId != r->chainId) return nullptr;
  return other;
}

// A strand's last nucleotide, whose O3' is bonded to no phosphate and has
// none of a next nucleotide within a bond's length, is its 3' end: it is
// completed with its 3' hydroxyl.
void MarkThreePrimeEnds(ReadState& s) {
  for (size_t k = 0; k < s.residues.size(); ++k) {
    ResidueNode* residue = s.residues[k];
    if (!IsNucleotideResidue(s, residue)) continue;
    AtomNode* o3 = FindResidueAtom(residue, {"O3'", "O3*"});
    if (o3 == nullptr) continue;
    bool linked = false;
    for (int32_t i = 0; i < o3->neighbourCount; ++i)
      linked = linked || (IsCovalentOrder(o3->bondOrders[i]) && o3->neighbours[i]->parent != residue);
    ResidueNode* next = ChainNeighbour(s, k, +1);
    AtomNode* phosphorus = next != nullptr ? FindResidueAtom(next, {"P"}) : nullptr;
    if (phosphorus != nullptr && Separation(o3, phosphorus) <= kLongestPhosphodiester) linked = true;
    if (!linked) residue->flags |= kTerminusMinus;
  }
}

// Whether the atom is bonded to an atom of another residue.
bool BondedOutside(const AtomNode* atom) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsCovalentOrder(atom->bondOrders[i]) && atom->neighbours[i]->parent != atom->parent) return true;
  return false;
}

bool IsChainAminoAcid(ReadState& s, const ResidueNode* residue) {
  return (NameClassOf(s, residue->nameOffset) & kNameChainAminoAcid) != 0;
}

// The residue of the chain before (-1) or after (+1) the i-th one that has
// the backbone atom a peptide bond would join (the C before, the N after):
// ions, waters and other groups between them in the file are passed over.
// `hasBackbone` answers whether the k-th residue has that atom. The index
// of the residue, or kNoResidue.
constexpr size_t kNoResidue = SIZE_MAX;
size_t ChainResidueWithBackbone(ReadState& s, size_t i, int step, const std::function<bool(size_t)>& hasBackbone) {
  for (size_t k = i;;) {
    ResidueNode* next = ChainNeighbour(s, k, step);
    if (next == nullptr) return kNoResidue;
    k = step < 0 ? k - 1 : k + 1;
    if (IsChainAminoAcid(s, next) || hasBackbone(k)) return k;
  }
}

// A residue without a template inside a chain (a modified amino acid, as
// CME between a MET and a GLU) is bonded to the backbone of the residues
// beside it where the file puts its N at a peptide bond's length from the C
// before it, and its C at that length from the N after it: the chain stays
// one molecule, and its neighbours are completed as residues inside it.
void BondUntemplatedResiduesToChain(ReadState& s) {
  constexpr double kLongestPeptideBond = 2.0;  // Angstrom; a peptide C-N is about 1.33
  for (size_t i = 0; i < s.residues.size(); ++i) {
    ResidueNode* residue = s.residues[i];
    if (LoadResidueTemplate(residue->nameOffset, 0, true) != nullptr) continue;
    auto join = [](AtomNode* c, AtomNode* n) {
      if (c == nullptr || n == nullptr || c->element != 6 || n->element != 7) return;
      if (GetBondOrder(c, n) == kNoBond && Separation(c, n) <= kLongestPeptideBond)
        SetBondOrder(c, n, kBondSingle, true, false, false, true);
    };
    if (ResidueNode* before = ChainNeighbour(s, i, -1))
      join(FindResidueAtom(before, {"C"}), FindResidueAtom(residue, {"N"}));
    if (ResidueNode* after = ChainNeighbour(s, i, +1))
      join(FindResidueAtom(residue, {"C"}), FindResidueAtom(after, {"N"}));
  }
}

// The free ends of the amino-acid chains, which are completed in their ionic
// forms: an amino acid whose N has no C of the residue before it within a
// bond's length, and is bonded to no other residue, is an N end (NH3+); one
// whose C has no N of the next residue near it, and is bonded to no other
// residue, a C end (COO-). A break between two residues numbered one after
// the other (a long bond in the file) is no end: both stay in the form they
// have inside a chain. A break where residues are missing (the numbers jump)
// makes two ends. Hydrogens the file gives an end are kept (an amide H of
// the N end becomes its H1). A lone amino acid keeps its inner form.
void MarkChainEnds(ReadState& s) {
  constexpr double kLongestPeptideBond = 2.0;  // Angstrom; a peptide C-N is about 1.33
  auto adjacent = [&s](const ResidueNode* a, const ResidueNode* b) {
    const int32_t step = FileNumberOf(s, b) - FileNumberOf(s, a);
    return a->chainId == b->chainId && (step == 0 || step == 1);
  };
  {
    const uint32_t nameN = FindPooledString("N"), nameC = FindPooledString("C");
    const std::vector<ResidueNode*>& residues = s.residues;
    // Each residue's N and C, looked for once (a residue's C is also the C
    // before the next one's N).
    struct Backbone {
      bool known = false;
      AtomNode* n = nullptr;
      AtomNode* c = nullptr;
    };
    std::vector<Backbone> backbone(residues.size());
    auto backboneOf = [&](size_t k) -> const Backbone& {
      Backbone& b = backbone[k];
      if (!b.known) {
        b.n = FindAtomByName(residues[k], nameN);
        b.c = FindAtomByName(residues[k], nameC);
        b.known = true;
      }
      return b;
    };
    const auto hasN = [&](size_t k) { return backboneOf(k).n != nullptr; };
    const auto hasC = [&](size_t k) { return backboneOf(k).c != nullptr; };
    for (size_t i = 0; i < residues.size(); ++i) {
      ResidueNode* r = residues[i];
      if (!IsChainAminoAcid(s, r)) continue;
      const size_t beforeAt = ChainResidueWithBackbone(s, i, -1, hasC);
      const size_t afterAt = ChainResidueWithBackbone(s, i, +1, hasN);
      ResidueNode* before = beforeAt != kNoResidue ? residues[beforeAt] : nullptr;
      ResidueNode* after = afterAt != kNoResidue ? residues[afterAt] : nullptr;
      AtomNode* n = backboneOf(i).n;
      AtomNode* c = backboneOf(i).c;
      uint32_t ends = 0;
      // An end atom the file lacks (a residue cut short) is built in the
      // form the chain's end asks for: an end unless the amino acid numbered
      // next (before) follows in the chain. An ion or a water after it in
      // the same chain continues nothing.
      if (n == nullptr && !(before != nullptr && IsChainAminoAcid(s, before) && adjacent(before, r)))
        ends |= kTerminusPlus;
      if (c == nullptr && !(after != nullptr && IsChainAminoAcid(s, after) && adjacent(r, after)))
        ends |= kTerminusMinus;
      if (n != nullptr && !BondedOutside(n)) {
        AtomNode* previousC = before != nullptr ? backboneOf(beforeAt).c : nullptr;
        const bool joined = previousC != nullptr && Separation(previousC, n) <= kLongestPeptideBond;
        const bool internal = before != nullptr && IsChainAminoAcid(s, before) && adjacent(before, r);
        if (!joined && !internal) ends |= kTerminusPlus;
      }
      if (c != nullptr && !BondedOutside(c)) {
        AtomNode* nextN = after != nullptr ? backboneOf(afterAt).n : nullptr;
        const bool joined = nextN != nullptr && Separation(c, nextN) <= kLongestPeptideBond;
        const bool internal = after != nullptr && IsChainAminoAcid(s, after) && adjacent(r, after);
        if (!joined && !internal) ends |= kTerminusMinus;
      }
      // A lone amino acid has no template with both ends ionic: it stays in
      // the form it has in a chain (as Make Zwitterion leaves it).
      if (ends != (kTerminusPlus | kTerminusMinus)) r->flags |= ends;
    }
  }
}

// The charges of a strand of nucleotides add up to a whole number when both
// of its ends take their end forms (a 5' hydroxyl and a 3' hydroxyl). A
// strand that begins with a phosphate keeps it, in the form of a phosphate
// inside a strand: the fraction its 3' end form leaves goes to that
// phosphate's two free oxygens, which carry the charge of a terminal
// phosphate. Strands are followed along their O3'-P bonds.
void MakeStrandChargesWhole(ReadState& s) {
  auto chargeOf = [](const ResidueNode* r) {
    double q = 0.0;
    for (const TreeNode* a = r->firstChild; a != nullptr; a = a->nextSibling)
      if (a->kind == kAtomNodeType) q += static_cast<const AtomNode*>(a)->charge;
    return q;
  };
  auto linkedBefore = [](ResidueNode* r) {
    AtomNode* p = FindResidueAtom(r, {"P"});
    return p != nullptr && BondedOutside(p);
  };
  std::vector<ResidueNode*> strand;
  auto finish = [&]() {
    if (strand.empty()) return;
    double total = 0.0;
    for (const ResidueNode* r : strand) total += chargeOf(r);
    ResidueNode* first = strand.front();
    const double residual = std::floor(total + 1e-6) - total;
    if (std::fabs(std::round(total) - total) > 1e-4 && FindResidueAtom(first, {"P"}) != nullptr) {
      AtomNode* op1 = FindResidueAtom(first, {"OP1", "O1P"});
      AtomNode* op2 = FindResidueAtom(first, {"OP2", "O2P"});
      if (op1 != nullptr && op2 != nullptr) {
        op1->charge += residual / 2.0;
        op2->charge += residual / 2.0;
      }
    }
    strand.clear();
  };
  // A strand goes on through every residue whose phosphate is bonded to the
  // residue before it, nucleotides without a template (modified ones)
  // among them.
  for (ResidueNode* residue : s.residues) {
    const bool nucleotide =
        residue->residueKind == kResidueNucleotide || residue->residueKind == kResidueNucleotideUnmatched;
    if (!strand.empty() && linkedBefore(residue)) {
      strand.push_back(residue);
      continue;
    }
    finish();
    if (nucleotide) strand.push_back(residue);
  }
  finish();
}

// ---- Atoms the templates could not place apart ----

constexpr double kClosestApart = 0.8;  // Angstrom: no added atom comes nearer another

// The added atom and the added atoms beyond it: those whose way along the
// bonds to the file's atoms leads through it.
std::vector<AtomNode*> AddedAtomsBeyond(AtomNode* atom, const std::function<bool(const AtomNode*)>& isNew) {
  // Steps from the file's atoms to every added atom near this one.
  std::unordered_map<const AtomNode*, int32_t> depth;
  std::vector<AtomNode*> frontier;
  std::vector<AtomNode*> region{atom};
  for (size_t k = 0; k < region.size() && region.size() < 400; ++k)
    for (int32_t i = 0; i < region[k]->neighbourCount; ++i) {
      AtomNode* n = region[k]->neighbours[i];
      if (!IsCovalentOrder(region[k]->bondOrders[i])) continue;
      if (!isNew(n)) {
        if (depth.emplace(n, 0).second) frontier.push_back(n);
      } else if (std::find(region.begin(), region.end(), n) == region.end()) {
        region.push_back(n);
      }
    }
  for (size_t k = 0; k < frontier.size(); ++k)
    for (int32_t i = 0; i < frontier[k]->neighbourCount; ++i) {
      AtomNode* n = frontier[k]->neighbours[i];
      if (!IsCovalentOrder(frontier[k]->bondOrders[i]) || !isNew(n) ||
          std::find(region.begin(), region.end(), n) == region.end())
        continue;
      if (depth.emplace(n, depth[frontier[k]] + 1).second) frontier.push_back(n);
    }
  const int32_t own = depth.count(atom) != 0 ? depth[atom] : 0;
  std::vector<AtomNode*> group{atom};
  for (size_t k = 0; k < group.size(); ++k)
    for (int32_t i = 0; i < group[k]->neighbourCount; ++i) {
      AtomNode* n = group[k]->neighbours[i];
      if (!IsCovalentOrder(group[k]->bondOrders[i]) || !isNew(n)) continue;
      auto d = depth.find(n);
      if ((d == depth.end() || d->second > own) && std::find(group.begin(), group.end(), n) == group.end())
        group.push_back(n);
    }
  return group;
}

// The file's atom an added atom hangs on: the first reached along its bonds.
const AtomNode* AnchorOf(const AtomNode* atom, const std::function<bool(const AtomNode*)>& isNew) {
  std::vector<const AtomNode*> seen{atom};
  for (size_t k = 0; k < seen.size() && k < 64; ++k)
    for (int32_t i = 0; i < seen[k]->neighbourCount; ++i) {
      const AtomNode* n = seen[k]->neighbours[i];
      if (!IsCovalentOrder(seen[k]->bondOrders[i])) continue;
      if (!isNew(n)) return n;
      if (std::find(seen.begin(), seen.end(), n) == seen.end()) seen.push_back(n);
    }
  return nullptr;
}

// The atoms of a structure in cells of a grid over their bounding box,
// each cell the head of a list through the atoms inserted into it. The
// cells are at least `reach` wide, and wider where the structure is sparse,
// so that the grid never holds many more cells than atoms.
// The list reads the atoms' places from the caller's array, which must
// outlive it and not change while it is used.
class CellList {
 public:
  // The atoms' places, one a list entry.
  CellList(const std::vector<Vector3>& points, double reach) : points_(points), reach_(reach), next_(points.size(), -1) {
    if (points.empty()) return;
    Vector3 low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
    for (const Vector3& p : points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    if (!(low.x <= high.x)) low = high = Vector3{0, 0, 0};
    low_ = low;
    const double span[3] = {high.x - low.x, high.y - low.y, high.z - low.z};
    const double most = 4.0 * static_cast<double>(points.size()) + 64.0;
    cell_ = reach;
    for (;;) {
      double cells = 1.0;
      for (int k = 0; k < 3; ++k) cells *= std::floor(span[k] / cell_) + 1.0;
      if (cells <= most) break;
      cell_ *= 1.25;
    }
    for (int k = 0; k < 3; ++k) size_[k] = static_cast<int64_t>(std::floor(span[k] / cell_)) + 1;
    head_.assign(static_cast<size_t>(size_[0] * size_[1] * size_[2]), -1);
  }

  void Insert(size_t i) {
    const int64_t c = CellOf(i);
    next_[i] = head_[static_cast<size_t>(c)];
    head_[static_cast<size_t>(c)] = static_cast<int32_t>(i);
  }

  // Calls `f` with each inserted atom nearer than the reach to atom i, until
  // it answers true.
  template <class F>
  void FindNear(size_t i, F f) const {
    const Vector3& a = points_[i];
    int64_t at[3];
    Coordinates(a, at);
    const double reach2 = reach_ * reach_;
    for (int64_t x = std::max<int64_t>(at[0] - 1, 0); x <= std::min(at[0] + 1, size_[0] - 1); ++x)
      for (int64_t y = std::max<int64_t>(at[1] - 1, 0); y <= std::min(at[1] + 1, size_[1] - 1); ++y)
        for (int64_t z = std::max<int64_t>(at[2] - 1, 0); z <= std::min(at[2] + 1, size_[2] - 1); ++z)
          for (int32_t j = head_[static_cast<size_t>((x * size_[1] + y) * size_[2] + z)]; j >= 0;
               j = next_[static_cast<size_t>(j)]) {
            const Vector3& b = points_[static_cast<size_t>(j)];
            const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            if (static_cast<size_t>(j) != i && dx * dx + dy * dy + dz * dz < reach2 && f(static_cast<size_t>(j)))
              return;
          }
  }

 private:
  void Coordinates(const Vector3& a, int64_t at[3]) const {
    const double p[3] = {a.x - low_.x, a.y - low_.y, a.z - low_.z};
    for (int k = 0; k < 3; ++k) {
      const double c = std::floor(p[k] / cell_);
      at[k] = std::isfinite(c) ? std::clamp<int64_t>(static_cast<int64_t>(std::clamp(c, -1.0, 1e12)), 0, size_[k] - 1) : 0;
    }
  }
  int64_t CellOf(size_t i) const {
    int64_t at[3];
    Coordinates(points_[i], at);
    return (at[0] * size_[1] + at[1]) * size_[2] + at[2];
  }

  const std::vector<Vector3>& points_;
  double reach_ = 0;
  double cell_ = 1;
  Vector3 low_{};
  int64_t size_[3] = {1, 1, 1};
  std::vector<int32_t> head_;
  std::vector<int32_t> next_;
};

// Calls `f` with every atom under `node` (a workspace, molecule or residue)
// in tree order.
template <class F>
void ForEachAtomUnder(TreeNode* node, F& f) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    PrefetchNodesAhead(child);
    if (child->kind == kAtomNodeType) f(static_cast<AtomNode*>(child));
    else if (child->kind == kMoleculeNodeType || child->kind == kResidueNodeType) ForEachAtomUnder(child, f);
  }
}

// Every atom under `node` in tree order.
void CollectAtoms(TreeNode* node, std::vector<AtomNode*>* atoms) {
  auto take = [atoms](AtomNode* atom) { atoms->push_back(atom); };
  ForEachAtomUnder(node, take);
}

// Every atom under the workspace in tree order, with what the crowding
// checks read of each (its place, its element, whether the completion added
// it), read in the descent that collects it: the checks then touch no atom
// node but those they look at.
struct CollectedAtoms {
  std::vector<AtomNode*> atoms;
  std::vector<Vector3> points;
  std::vector<int8_t> elements;
  std::vector<uint8_t> added;
};

void CollectAtomsWithPlaces(TreeNode* node, CollectedAtoms* out) {
  auto take = [out](AtomNode* atom) {
    out->atoms.push_back(atom);
    out->points.push_back({atom->point.x, atom->point.y, atom->point.z});
    out->elements.push_back(atom->element);
    out->added.push_back((atom->flags & kAtomKeepPosition) == 0 ? 1 : 0);
  };
  ForEachAtomUnder(node, take);
}

// Every atom that completing the residues added (the file's own atoms keep
// their places, marked so) and that came within 0.8 A of another atom is
// left out, with the added hydrogens on it; its charge goes to the atom it
// was bonded to, so that the residue's charge stays whole. One warning names
// how many were left out and the first of them. `collected` holds the
// structure's atoms in tree order; false when atoms were left out (the list
// then holds atoms that are gone).
bool LeaveOutCrowdedAtoms(ReadState& s, const CollectedAtoms& collected) {
  auto isNew = [](const AtomNode* a) { return (a->flags & kAtomKeepPosition) == 0; };
  const std::vector<AtomNode*>& atoms = collected.atoms;
  const std::vector<uint8_t>& added = collected.added;
  // A file that gives every atom has nothing to check.
  if (std::find(added.begin(), added.end(), 1) == added.end()) return true;
  std::unordered_set<const AtomNode*> leftOut;
  // The file's atoms first, then the added ones in tree order: an added atom
  // meets every atom of the file and the added atoms kept before it.
  CellList cells(collected.points, kClosestApart);
  for (size_t i = 0; i < atoms.size(); ++i)
    if (added[i] == 0) cells.Insert(i);
  int32_t count = 0;
  std::string first;
  std::vector<AtomNode*> doomed;
  for (size_t index = 0; index < atoms.size(); ++index) {
    if (added[index] == 0) continue;
    AtomNode* atom = atoms[index];
    if (leftOut.count(atom) != 0) continue;
    const AtomNode* near = nullptr;
    const AtomNode* anchor = nullptr;
    bool anchorKnown = false;
    cells.FindNear(index, [&](size_t j) {
      const AtomNode* other = atoms[j];
      // Atoms added on two atoms that the file itself puts together (a
      // chain given twice in one place) come together with them.
      if (isNew(other)) {
        if (!anchorKnown) {
          anchor = AnchorOf(atom, isNew);
          anchorKnown = true;
        }
        const AtomNode* otherAnchor = AnchorOf(other, isNew);
        if (anchor != nullptr && otherAnchor != nullptr && anchor != otherAnchor &&
            Separation(anchor, otherAnchor) < kClosestApart)
          return false;
      }
      near = other;
      return true;
    });
    if (near == nullptr) {
      cells.Insert(index);
      continue;
    }
    // The atom goes with every added atom beyond it (farther from the file's
    // atoms along the bonds: the rest of a side chain, the hydrogens on it),
    // so that nothing is left hanging; their charge goes to the neighbour
    // that stays.
    std::vector<AtomNode*> group;
    for (AtomNode* member : AddedAtomsBeyond(atom, isNew))
      if (leftOut.insert(member).second) group.push_back(member);
    AtomNode* heir = nullptr;
    for (int32_t i = 0; i < atom->neighbourCount && heir == nullptr; ++i)
      if (IsCovalentOrder(atom->bondOrders[i]) && leftOut.count(atom->neighbours[i]) == 0)
        heir = atom->neighbours[i];
    // Farthest first: no atom deleted then leaves another of the group cut
    // off from the molecule (which would split it).
    for (auto member = group.rbegin(); member != group.rend(); ++member) {
      if (heir != nullptr) heir->charge += (*member)->charge;
      doomed.push_back(*member);
    }
    if (count++ == 0) {
      const ResidueNode* residue = ResidueOf(atom);
      const ResidueNode* other = ResidueOf(const_cast<AtomNode*>(near));
      char text[160];
      std::snprintf(text, sizeof text, "%s of %s %d, %.2f A from %s of %s %d", GetPooledString(atom->nameOffset),
                    residue != nullptr ? GetPooledString(residue->nameOffset) : "-",
                    residue != nullptr ? FileNumberOf(s, residue) : 0, Separation(atom, near),
                    GetPooledString(near->nameOffset), other != nullptr ? GetPooledString(other->nameOffset) : "-",
                    other != nullptr ? FileNumberOf(s, other) : 0);
      first = text;
    }
  }
  // The residues stay what they were (a deletion marks them changed by
  // hand): a residue with an atom left out is still its template's.
  // Farthest from the file's atoms first (along the bonds), so that no
  // deletion cuts atoms still to be deleted off from the file's, which would
  // split the molecule. (A deletion may still free a residue it empties:
  // what was noted is asked again before it is touched.)
  if (doomed.empty()) return true;
  std::unordered_map<const AtomNode*, int32_t> depth;
  {
    std::vector<const AtomNode*> layer;
    for (AtomNode* atom : atoms)
      if (!isNew(atom)) layer.push_back(atom);
    for (int32_t d = 1; !layer.empty(); ++d) {
      std::vector<const AtomNode*> next;
      for (const AtomNode* a : layer)
        for (int32_t i = 0; i < a->neighbourCount; ++i) {
          const AtomNode* n = a->neighbours[i];
          if (IsCovalentOrder(a->bondOrders[i]) && isNew(n) && depth.emplace(n, d).second) next.push_back(n);
        }
      layer = std::move(next);
    }
  }
  std::stable_sort(doomed.begin(), doomed.end(), [&depth](const AtomNode* a, const AtomNode* b) {
    auto da = depth.find(a), db = depth.find(b);
    return (da != depth.end() ? da->second : 0) > (db != depth.end() ? db->second : 0);
  });
  std::vector<std::pair<NodeRef, uint32_t>> marks;
  std::vector<NodeRef> deletions;
  for (AtomNode* atom : doomed) {
    deletions.emplace_back(atom);
    if (ResidueNode* r = ResidueOf(atom)) marks.push_back({NodeRef(r), r->flags & kResidueModified});
    for (int32_t i = 0; i < atom->neighbourCount; ++i)
      if (ResidueNode* r = ResidueOf(atom->neighbours[i])) marks.push_back({NodeRef(r), r->flags & kResidueModified});
  }
  for (const NodeRef& atom : deletions)
    if (AtomNode* live = atom.Get<AtomNode>()) DeleteAtom(live, false);
  for (auto it = marks.rbegin(); it != marks.rend(); ++it)
    if (ResidueNode* r = it->first.Get<ResidueNode>()) r->flags = (r->flags & ~kResidueModified) | it->second;
  if (count > 0) ReportReadWarning(*s.monitor, kWarnPdbAtomsLeftOut, s.file.c_str(), count, first.c_str());
  return false;
}

// Heavy atoms the completion added that no turn could keep 2.5 A from the
// heavy atoms around them (more than three bonds away): the read says how
// many and which first on the status line, since the structure is odd there.
// `collected` holds the structure's atoms in tree order.
void NoteCrowdedAdditions(ReadState& s, const CollectedAtoms& collected) {
  constexpr double kHeavyApart = 2.5;  // Angstrom
  std::vector<AtomNode*> heavy;
  std::vector<Vector3> points;
  std::vector<uint8_t> added;
  for (size_t i = 0; i < collected.atoms.size(); ++i) {
    if (collected.elements[i] <= 1) continue;
    heavy.push_back(collected.atoms[i]);
    points.push_back(collected.points[i]);
    added.push_back(collected.added[i]);
  }
  // Only added heavy atoms are looked at (a file that gives every heavy atom
  // has none).
  if (std::find(added.begin(), added.end(), 1) == added.end()) return;
  CellList cells(points, kHeavyApart);
  for (size_t i = 0; i < heavy.size(); ++i) cells.Insert(i);
  for (size_t i = 0; i < heavy.size(); ++i) {
    AtomNode* atom = heavy[i];
    if (added[i] == 0) continue;
    const AtomNode* near = nullptr;
    cells.FindNear(i, [&](size_t j) {
      // Within three bonds the geometry sets the distance.
      std::vector<const AtomNode*> seen{atom};
      std::vector<const AtomNode*> layer{atom};
      for (int depth = 0; depth < 3; ++depth) {
        std::vector<const AtomNode*> next;
        for (const AtomNode* a : layer)
          for (int32_t k = 0; k < a->neighbourCount; ++k)
            if (IsCovalentOrder(a->bondOrders[k]) &&
                std::find(seen.begin(), seen.end(), a->neighbours[k]) == seen.end()) {
              seen.push_back(a->neighbours[k]);
              next.push_back(a->neighbours[k]);
            }
        layer = std::move(next);
      }
      if (std::find(seen.begin(), seen.end(), heavy[j]) != seen.end()) return false;
      near = heavy[j];
      return true;
    });
    if (near == nullptr) continue;
    if (s.crowdedAdditions++ == 0) {
      const ResidueNode* residue = ResidueOf(atom);
      const ResidueNode* other = ResidueOf(const_cast<AtomNode*>(near));
      char text[160];
      std::snprintf(text, sizeof text, "%s of %s %d, %.2f A from %s of %s %d", GetPooledString(atom->nameOffset),
                    residue != nullptr ? GetPooledString(residue->nameOffset) : "-",
                    residue != nullptr ? FileNumberOf(s, residue) : 0, Separation(atom, near),
                    GetPooledString(near->nameOffset), other != nullptr ? GetPooledString(other->nameOffset) : "-",
                    other != nullptr ? FileNumberOf(s, other) : 0);
      s.firstCrowded = text;
    }
  }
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

bool HasCovalentBond(const AtomNode* atom) {
  for (int32_t i = 0; i < atom->neighbourCount; ++i)
    if (IsCovalentOrder(atom->bondOrders[i])) return true;
  return false;
}

// Atoms that went back into their residue may be bonded to atoms the split
// left in another molecule (a piece of a residue bonded to a whole residue
// of another): the two molecules are one, as the native file needs every
// bond within its molecule. Answers whether some atom has no covalent bond
// at all (joins change no bonds).
bool JoinMoleculesBondedAcross(ReadState& s) {
  std::vector<AtomNode*> atoms;
  if (s.atomsInOrderCurrent) atoms.swap(s.atomsInOrder);
  else CollectAtoms(s.workspace, &atoms);
  s.atomsInOrderCurrent = false;
  bool unbonded = false;
  for (AtomNode* atom : atoms) {
    bool bonded = false;
    for (int32_t i = 0; i < atom->neighbourCount; ++i) {
      if (!IsCovalentOrder(atom->bondOrders[i])) continue;
      bonded = true;
      // Atoms of one residue (or one molecule's own) are in one molecule.
      if (atom->neighbours[i]->parent == atom->parent) continue;
      MoleculeNode* mine = MoleculeOf(atom);
      MoleculeNode* theirs = MoleculeOf(atom->neighbours[i]);
      if (mine != nullptr && theirs != nullptr && mine != theirs) MergeMolecules(mine, theirs);
    }
    unbonded = unbonded || !bonded;
  }
  return unbonded;
}

// An atom without bonds alone in its molecule, read into `home`, takes a
// residue of `home`'s name, number and chain in its molecule, which stands
// where `home` stood in the file; `home` itself when the atom was its last.
void GiveResidueOfItsOwn(ReadState& s, AtomNode* atom, ResidueNode* home) {
  TreeNode* molecule = atom->parent;
  // The residues it changes are centred again (see residueCentresCurrent).
  if (home->childCount == 0) {
    LinkNode(home, molecule, kLinkAppend);
    LinkNode(atom, home, kLinkAppend);
    UpdateCentreOfMass(home, false);
    RenumberMolecule(molecule);
    return;
  }
  ResidueNode* copy = CreateResidue(static_cast<MoleculeNode*>(molecule), home->nameOffset, home->sequenceNumber,
                                    home->insertionCode, home->chainId, home->secondaryStructure, false);
  copy->sequenceNumber = home->sequenceNumber;
  copy->ribbonStyle = home->ribbonStyle;
  copy->structureSerial = home->structureSerial;
  copy->filePlace = home->filePlace;
  copy->flags |= kResidueModified;
  auto place = s.filePlaces.find(home->serial);
  if (place != s.filePlaces.end()) s.filePlaces[copy->serial] = place->second;
  LinkNode(atom, copy, kLinkAppend);
  UpdateCentreOfMass(copy, false);
  UpdateCentreOfMass(home, false);
  home->flags |= kResidueModified;
  RenumberMolecule(molecule);
}

// An atom without bonds is a molecule of its own (an ion, a water's lone
// oxygen), as the native file keeps it: an atom without bonds among other
// atoms could be saved but not read again. One that the file put in a
// residue with others (an atom record given twice at two places, a
// hydrogen the completion could not bond) keeps its residue's name,
// number and chain in a residue of its own, which takes the residue's
// place in the file's order.
void KeepLoneAtomsApart(ReadState& s) {
  std::vector<AtomNode*> lone;
  for (TreeNode* m = s.workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    std::vector<AtomNode*> atoms;
    for (TreeNode* child = m->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind == kAtomNodeType) atoms.push_back(static_cast<AtomNode*>(child));
      else if (child->kind == kResidueNodeType)
        for (TreeNode* a = child->firstChild; a != nullptr; a = a->nextSibling)
          if (a->kind == kAtomNodeType) atoms.push_back(static_cast<AtomNode*>(a));
    }
    if (atoms.size() < 2) continue;
    for (AtomNode* atom : atoms)
      if (!HasCovalentBond(atom)) lone.push_back(atom);
  }
  for (AtomNode* atom : lone) {
    MoleculeNode* own = NewMolecule(s.workspace, nullptr);
    ResidueNode* residue = ResidueOf(atom);
    LinkNode(atom, own, kLinkAppend);
    if (residue != nullptr) GiveResidueOfItsOwn(s, atom, residue);
    RenumberMolecule(own);
  }
  for (TreeNode* m = s.workspace->firstChild; m != nullptr; m = m->nextSibling)
    if (m->kind == kMoleculeNodeType && !lone.empty()) RenumberMolecule(m);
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
  // the split made for them go. An atom without any bond stays in a
  // molecule of its own (see KeepLoneAtomsApart).
  // The rebuild numbered every molecule; one whose atoms move here is
  // numbered again below (joins and lone atoms number theirs).
  std::vector<TreeNode*> emptied;
  std::unordered_set<const TreeNode*> moved;
  for (TreeNode* m = s.workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    for (TreeNode* child = m->firstChild; child != nullptr;) {
      TreeNode* next = child->nextSibling;
      auto* atom = child->kind == kAtomNodeType ? static_cast<AtomNode*>(child) : nullptr;
      const NodeRef* read = atom != nullptr ? s.residueRead.Find(atom) : nullptr;
      ResidueNode* home = read != nullptr ? read->Get<ResidueNode>() : nullptr;
      if (home != nullptr && home->parent != nullptr) {
        s.atomsInOrderCurrent = false;
        if (HasCovalentBond(atom) || m->childCount > 1) {
          LinkNode(child, home, kLinkAppend);
          UpdateCentreOfMass(home, false);
          home->flags |= kResidueModified;
          moved.insert(m);
          moved.insert(MoleculeOf(home));
        } else {
          GiveResidueOfItsOwn(s, atom, home);
        }
      }
      child = next;
    }
    if (m->firstChild == nullptr) emptied.push_back(m);
  }
  for (TreeNode* m : emptied) FreeNode(m);
  // Only an atom without any covalent bond is kept apart.
  if (JoinMoleculesBondedAcross(s)) KeepLoneAtomsApart(s);
  std::vector<std::pair<int32_t, TreeNode*>> molecules;
  for (TreeNode* m = s.workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    std::vector<std::pair<int32_t, TreeNode*>> children;
    for (TreeNode* child = m->firstChild; child != nullptr; child = child->nextSibling) {
      auto found = s.filePlaces.find(child->serial);
      children.push_back({found != s.filePlaces.end() ? found->second.index : kNotRead, child});
      if (child->kind == kResidueNodeType && found != s.filePlaces.end())
        static_cast<ResidueNode*>(child)->sequenceNumber = found->second.sequenceNumber;
    }
    // Children already in the file's order (as a molecule nothing joined
    // has them) stay where they are.
    const auto byPlace = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(children.begin(), children.end(), byPlace)) {
      std::stable_sort(children.begin(), children.end(), byPlace);
      for (auto& [index, child] : children) LinkNode(child, m, kLinkAppend);
      RenumberMolecule(m);
    } else if (moved.count(m) != 0) {
      RenumberMolecule(m);
    }
    molecules.push_back({children.empty() ? kNotRead : children.front().first, m});
  }
  std::stable_sort(molecules.begin(), molecules.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [index, m] : molecules) LinkNode(m, s.workspace, kLinkAppend);
  ForgetWorkspaceIndex(s.workspace);
}

// Whether a molecule is one piece as splitting it by its bonds sees it: the
// atoms reached along any bond from its first atom in pre-order are at least
// as many as it has. False also for what the split treats otherwise: a
// molecule without atoms, anything but atoms and residues of atoms under
// it, and marked atoms (moving molecules selects those). The same descent
// numbers the residues and atoms as RenumberMolecule does (a molecule of
// only residues and atoms, in pre-order), centres the residues, and takes
// off the mark that kept the places of the atoms read; the caller renumbers
// a molecule found otherwise, and unmarks its atoms.
bool IsOnePiece(MoleculeNode* molecule, uint32_t stamp) {
  AtomNode* first = nullptr;
  int32_t atoms = 0, residues = 0;
  auto take = [&](TreeNode* node) {
    PrefetchNodesAhead(node);
    if (node->kind != kAtomNodeType || node->firstChild != nullptr) return false;
    auto* atom = static_cast<AtomNode*>(node);
    if ((atom->flags & kAtomMark) != 0) return false;
    if (first == nullptr) first = atom;
    atom->number = atoms++;
    atom->flags &= ~kAtomKeepPosition;
    return true;
  };
  auto whole = [&]() {
    for (TreeNode* child = molecule->firstChild; child != nullptr; child = child->nextSibling) {
      if (child->kind == kResidueNodeType) {
        static_cast<ResidueNode*>(child)->number = residues++;
        for (TreeNode* a = child->firstChild; a != nullptr; a = a->nextSibling)
          if (!take(a)) return false;
        UpdateCentreOfMass(child, false);  // while its atoms are at hand
      } else if (!take(child)) {
        return false;
      }
    }
    return true;
  };
  if (!whole()) return false;
  molecule->residueCount = residues;
  ForgetMoleculeIndex(molecule);
  return first != nullptr && FloodFillConnected(first, stamp) >= atoms;
}

// RebuildMolecules over the read structure. Where every molecule with
// children is in one piece (the chains of most files), the rebuild would
// move each through scratch systems and back to the end of the workspace in
// the same order, and leave it as it was, renumbered and centred: that is
// done in place (an empty molecule, as the file's last TER leaves one, stays
// before them).
void RebuildReadMolecules(ReadState& s) {
  WorkspaceNode* workspace = s.workspace;
  std::vector<TreeNode*> molecules;
  bool others = false;  // children of the workspace that the rebuild leaves where they are
  // One of them is an atom or holds some (not an empty molecule, as the
  // file's last TER leaves one): the one-piece checks do not pass its atoms.
  bool passedOver = false;
  const uint32_t stamp = NewWalkStamp();
  // What the one-piece checks do not pass takes the mark of the atoms read
  // off here (the list holds every atom of the structure, see
  // TakeCompletedResidues).
  auto unmarkEveryAtom = [&s]() {
    for (AtomNode* atom : s.atomsInOrder) atom->flags &= ~kAtomKeepPosition;
  };
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType || m->childCount == 0) {
      others = true;
      if (m->kind == kAtomNodeType || m->childCount != 0) passedOver = true;
      // The molecules go after it: an atom of the workspace's own would
      // change places with theirs.
      if (m->kind == kAtomNodeType) s.atomsInOrderCurrent = false;
      continue;
    }
    if (!IsOnePiece(static_cast<MoleculeNode*>(m), stamp)) {
      unmarkEveryAtom();
      s.atomsInOrderCurrent = false;
      // The completion left the numbers to this rebuild, and the one-piece
      // checks numbered only the molecules they passed whole.
      RenumberMolecule(workspace);
      RebuildMolecules(workspace);
      return;
    }
    molecules.push_back(m);
  }
  if (passedOver) unmarkEveryAtom();
  s.residueCentresCurrent = !passedOver;
  for (TreeNode* m : molecules) {
    if (others) LinkNode(m, workspace, kLinkAppend);
    UpdateCentreOfMass(m, false);
  }
  ForgetWorkspaceIndex(workspace);
  ClearAtomCache();
}

// A stop signal (the program is ending) seen through the monitor, which
// answers it as it answers Cancel.
bool PdbReadStopSignalled(ReadState& s) { return platform::IsStopRequested() && s.monitor->Cancelled(); }

// The steps after the residues are complete. A user's break is not taken
// there (the file is taken whole from then on), but a stop signal ends the
// read between them, so that the program can end: false then.
bool TakeCompletedResidues(ReadState& s) {
  if (PdbReadStopSignalled(s)) return false;
  BondDisulfides(s);
  MakeStrandChargesWhole(s);
  if (PdbReadStopSignalled(s)) return false;
  WaterOrienter(s.workspace).Orient(s.residues);
  if (PdbReadStopSignalled(s)) return false;
  CollectedAtoms collected;
  CollectAtomsWithPlaces(s.workspace, &collected);
  if (!LeaveOutCrowdedAtoms(s, collected)) {
    collected = CollectedAtoms{};
    CollectAtomsWithPlaces(s.workspace, &collected);
  }
  NoteCrowdedAdditions(s, collected);
  // The atoms read kept their places while the residues were completed: the
  // rebuild's one-piece checks take the mark off as they pass each atom.
  s.atomsInOrder = std::move(collected.atoms);
  s.atomsInOrderCurrent = true;
  return !PdbReadStopSignalled(s);
}

// The file's records read, its bonds and ends perceived and its residues
// completed, all in the private workspace; false when the user broke the
// read off.
bool ParseInto(ReadState& s, const std::string& text, std::string* unmatched) {
  // The plain template file must be there before anything is read.
  std::fclose(OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r"));
  if (!ReadLines(s, text)) return false;
  if (s.repeatedRecords > 0)
    ReportReadWarning(*s.monitor, kWarnPdbRepeatedAtoms, s.file.c_str(), s.repeatedRecords, s.firstRepeatLine,
                      s.firstRepeat.c_str());
  BondLinks(s);
  BondUntemplatedResiduesToChain(s);
  FindDisulfidesByGeometry(s);
  NameHistidinesAtMetals(s);
  MarkThreePrimeEnds(s);
  MarkChainEnds(s);
  {
    // Atoms added or left out do not move the numbers of those after them:
    // the rebuild below numbers every molecule.
    DeferredAtomNumbering numbering(s.workspace, DeferredAtomNumbering::NumberedByCaller{});
    if (!CompleteResidues(s, unmatched) || !TakeCompletedResidues(s)) return false;
  }
  if (s.atomCount == 0) ReportReadWarning(*s.monitor, kWarnPdbNoAtoms, s.file.c_str());
  RebuildReadMolecules(s);
  RestoreFileOrder(s);
  if (s.models > 1) ReportReadWarning(*s.monitor, kWarnPdbFirstModelOnly, s.file.c_str(), s.models);
  return true;
}

// The line feeds of a text, counted in blocks of 255 bytes whose count fits
// a byte (so that the count runs in the byte lanes of a vector: counting
// into a full-width total widens every byte, ten times slower on a file of
// many megabytes).
size_t CountLineFeeds(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size(), total = 0;
  while (left > 0) {
    const size_t block = std::min<size_t>(left, 255);
    unsigned char count = 0;
    for (size_t i = 0; i < block; ++i) count = static_cast<unsigned char>(count + (p[i] == '\n' ? 1 : 0));
    total += count;
    p += block;
    left -= block;
  }
  return total;
}

}  // namespace

PdbStructure::~PdbStructure() {
  if (workspace != nullptr) FreeWorkspace(workspace);
}

PdbStructure::PdbStructure(PdbStructure&& other) noexcept
    : workspace(other.workspace),
      comments(std::move(other.comments)),
      atomCount(other.atomCount),
      unmatched(std::move(other.unmatched)),
      crowded(std::move(other.crowded)),
      complete(other.complete),
      residueCentresCurrent(other.residueCentresCurrent) {
  other.workspace = nullptr;
}

PdbStructure ParsePdbText(const std::string& text, const char* fileName, const PdbReadOptions& options,
                          ReadMonitor& monitor) {
  ReadState s;
  s.file = fileName != nullptr ? fileName : "";
  s.monitor = &monitor;
  s.placeBase = options.placeBase;
  // At most one atom per line: the atom tables are sized once, not grown
  // (and rehashed) a step at a time.
  const size_t lines = CountLineFeeds(text) + 1;
  s.bySerial.Reserve(lines);
  s.atomsMade.reserve(lines);
  s.residueRead.Reserve(lines);
  PdbStructure structure;
  ErrorFrame frame;
  try {
    s.workspace = NewWorkspace();
    s.molecule = NewMolecule(s.workspace, nullptr);
    if (ParseInto(s, text, &structure.unmatched)) {
      structure.complete = true;
      structure.workspace = s.workspace;
      s.workspace = nullptr;
      structure.comments = std::move(s.comments);
      structure.atomCount = s.atomCount;
      structure.residueCentresCurrent = s.residueCentresCurrent;
      if (s.crowdedAdditions > 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%d (the first: %s)", s.crowdedAdditions, s.firstCrowded.c_str());
        structure.crowded = text;
      }
    }
  } catch (const NumberedError&) {
  }
  if (s.workspace != nullptr) FreeWorkspace(s.workspace);
  s.workspace = nullptr;
  PopErrorFrame(0);
  return structure;
}

void TakePdbStructure(PdbStructure& structure, ReadMonitor& monitor) {
  if (structure.workspace == nullptr) return;
  const bool placed = GetKvnSwitches().translateMolecules != 0;
  if (placed) PlaceBesideOtherMolecules(structure.workspace, 1.0);
  for (const std::string& c : structure.comments) AppendCommentLine(c.c_str(), c.size());
  // The reader numbered every molecule, and left no atom marked. The
  // molecules that join keep their order at the end of the system.
  TreeNode* firstJoining = AppendNumberedMoleculesFrom(GetWorkspace(), structure.workspace);
  FreeWorkspace(structure.workspace);
  structure.workspace = nullptr;
  if (structure.atomCount > 0) AddTreeChangeFlags(kPdbReadChangeBits, 1);
  // The residues the reader centred have not moved unless placed beside
  // the others.
  UpdateAllCentresOfMass(structure.residueCentresCurrent && !placed ? firstJoining : nullptr);
  ReportReadProgress(monitor, kKvnAtomCountStatus, CountAtomsInNode(GetWorkspace()));
  if (!structure.unmatched.empty()) ReportReadProgress(monitor, kStatusResiduesUnmatched, structure.unmatched.c_str());
  if (!structure.crowded.empty()) ReportReadProgress(monitor, kPdbCrowdedAdditionsStatus, structure.crowded.c_str());
  ViewOfDocument()->ScaleToFit();
}

int32_t HighestFilePlace(const WorkspaceNode* workspace) {
  int32_t highest = 0;
  if (workspace == nullptr) return 0;
  for (const TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling)
    for (const TreeNode* r = m->kind == kMoleculeNodeType ? m->firstChild : nullptr; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType)
        highest = std::max(highest, std::abs(static_cast<const ResidueNode*>(r)->filePlace));
  return highest;
}

int32_t ReadPdbText(const std::string& text, const char* fileName, ReadMonitor& monitor) {
  ReadMonitorScope scope(monitor, fileName != nullptr ? fileName : "");
  PdbReadOptions options;
  options.placeBase = HighestFilePlace(GetWorkspace());
  PdbStructure structure = ParsePdbText(text, fileName, options, monitor);
  if (!structure.complete) return 0;
  TakePdbStructure(structure, monitor);
  return 1;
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

}  // namespace files
