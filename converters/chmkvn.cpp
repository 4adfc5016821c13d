// ChemDraw files: binary ChemDraw drawings (recognised by their signature)
// are read through the chemistry library; everything else is read, and the
// system is written, as a ChemDraw connection table, with code of our own.
//
// A connection table is a name line, a line with the numbers of atoms and
// bonds, one line per atom (x, y and z in columns of ten characters, then the
// element's symbol) and one line per bond (the two atoms' numbers, the bond
// order and its drawing style, in columns of three characters). Columns of
// three characters run together once an atom's number has three digits
// (" 99100  1  1" is the bond between atoms 99 and 100), so the reader takes
// the columns by their width whenever the words of a line do not make sense
// on their own, and the writer refuses a system whose numbers would not fit.
#include <openbabel/atom.h>
#include <openbabel/bond.h>
#include <openbabel/elements.h>
#include <openbabel/format.h>
#include <openbabel/mol.h>
#include <openbabel/obconversion.h>
#include <openbabel/obfunctions.h>
#include <openbabel/obiter.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "converters/converter_entry.h"

namespace converters {
namespace {

using OpenBabel::OBConversion;
using OpenBabel::OBMol;

constexpr const char* kTableFormat = "chemdraw-table";
// Three-character columns hold atom numbers up to 999.
constexpr unsigned kMaxTableAtoms = 999;
constexpr int kNumberWidth = 3;
constexpr int kCoordinateWidth = 10;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A whole word as an integer.
bool Integer(const std::string& word, long* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(word.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// A whole word as a finite real.
bool Real(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

// Column `index` of `width` characters, without its blanks ("" past the end).
std::string Column(const std::string& line, int index, int width) {
  const size_t start = static_cast<size_t>(index) * static_cast<size_t>(width);
  return start < line.size() ? Trimmed(line.substr(start, static_cast<size_t>(width))) : std::string();
}

// The numbers of atoms and bonds: two words, or two columns of three.
bool ReadCounts(const std::string& line, long* atoms, long* bonds) {
  const std::vector<std::string> words = Words(line);
  if (words.size() == 2 && Integer(words[0], atoms) && Integer(words[1], bonds)) return true;
  return Integer(Column(line, 0, kNumberWidth), atoms) && Integer(Column(line, 1, kNumberWidth), bonds) &&
         Trimmed(line.size() > 6 ? line.substr(6) : std::string()).empty();
}

struct TableAtom {
  double x = 0, y = 0, z = 0;
  std::string symbol;
};

bool ReadAtom(const std::string& line, TableAtom* atom) {
  const std::vector<std::string> words = Words(line);
  if (words.size() >= 4 && Real(words[0], &atom->x) && Real(words[1], &atom->y) && Real(words[2], &atom->z)) {
    atom->symbol = words[3];
    return true;
  }
  const std::vector<std::string> rest = Words(line.size() > 30 ? line.substr(30) : std::string());
  if (rest.empty()) return false;
  atom->symbol = rest[0];
  return Real(Column(line, 0, kCoordinateWidth), &atom->x) && Real(Column(line, 1, kCoordinateWidth), &atom->y) &&
         Real(Column(line, 2, kCoordinateWidth), &atom->z);
}

// An element's symbol in any case ("CL", "cl" and "Cl" are chlorine); 0 for
// a symbol that names no element, as a drawing's label may.
unsigned ElementOf(const std::string& symbol) {
  std::string proper;
  for (size_t i = 0; i < symbol.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(symbol[i]);
    proper += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return OpenBabel::OBElements::GetAtomicNum(proper.c_str());
}

struct TableBond {
  long first = 0, second = 0, order = 0;
};

bool InTable(long number, long atoms) { return number >= 1 && number <= atoms; }

// A bond: its words when they name atoms of the table, else the columns. In
// a table of at most 999 atoms two columns that ran together make a word of
// four digits or more, which names no atom, so the two readings never
// disagree on a line the columns wrote.
bool ReadBond(const std::string& line, long atoms, TableBond* bond) {
  const std::vector<std::string> words = Words(line);
  long display = 0;
  if ((words.size() == 3 || words.size() == 4) && Integer(words[0], &bond->first) &&
      Integer(words[1], &bond->second) && Integer(words[2], &bond->order) &&
      (words.size() == 3 || Integer(words[3], &display)) && InTable(bond->first, atoms) &&
      InTable(bond->second, atoms))
    return true;
  const std::string fourth = Column(line, 3, kNumberWidth);
  return Integer(Column(line, 0, kNumberWidth), &bond->first) && Integer(Column(line, 1, kNumberWidth), &bond->second) &&
         Integer(Column(line, 2, kNumberWidth), &bond->order) && (fourth.empty() || Integer(fourth, &display)) &&
         Trimmed(line.size() > 12 ? line.substr(12) : std::string()).empty();
}

// A table holds no charges (an atom line is a position and an element, a
// bond line's last column only how a double bond is drawn). A nitrogen with
// four bonds, counted by their orders, can only be a cation, and an oxygen
// bonded to it by a single bond and to nothing else its anion: the nitro
// group and the N-oxide as drawings write them. Without their charges the
// oxygen would take a hydrogen and the group would be another.
void GiveImpliedCharges(OBMol& table) {
  FOR_ATOMS_OF_MOL(atom, table)
    if (atom->GetAtomicNum() == 7 && atom->GetExplicitValence() == 4) atom->SetFormalCharge(1);
  FOR_ATOMS_OF_MOL(atom, table) {
    if (atom->GetAtomicNum() != 8 || atom->GetExplicitDegree() != 1 || atom->GetExplicitValence() != 1) continue;
    FOR_NBORS_OF_ATOM(neighbour, &*atom)
      if (neighbour->GetAtomicNum() == 7 && neighbour->GetFormalCharge() == 1) atom->SetFormalCharge(-1);
  }
}

class ConnectionTableFormat : public OpenBabel::OBFormat {
 public:
  const char* Description() override { return "ChemDraw connection table\n"; }
  unsigned int Flags() override { return READONEONLY | WRITEONEONLY; }

  bool ReadMolecule(OpenBabel::OBBase* object, OBConversion* conversion) override {
    OBMol* molecule = object != nullptr ? object->CastAndClear<OBMol>() : nullptr;
    std::istream* in = conversion->GetInStream();
    if (molecule == nullptr || in == nullptr) return false;
    int lineNumber = 0;
    std::string line;
    auto next = [&]() {
      if (!std::getline(*in, line)) return false;
      ++lineNumber;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    };
    auto refuse = [&](const std::string& what) {
      SetRefusal(molecule, "Line " + std::to_string(lineNumber) + " of the ChemDraw table: " + what + ".");
      return false;
    };
    // The name line; nothing at all is no table.
    if (!next()) return false;
    long atoms = 0, bonds = 0;
    if (!next()) return refuse("the numbers of atoms and bonds are missing");
    if (!ReadCounts(line, &atoms, &bonds) || atoms < 1 || bonds < 0)
      return refuse("\"" + Trimmed(line) + "\" is not a count of atoms and of bonds");

    OBMol table;
    table.BeginModify();
    bool deep = false;
    for (long i = 1; i <= atoms; ++i) {
      if (!next()) return refuse("the table ends after " + std::to_string(i - 1) + " of its " + std::to_string(atoms) + " atoms");
      TableAtom read;
      if (!ReadAtom(line, &read)) return refuse("\"" + Trimmed(line) + "\" is not an atom's position and element");
      OpenBabel::OBAtom* atom = table.NewAtom();
      atom->SetAtomicNum(static_cast<int>(ElementOf(read.symbol)));
      atom->SetVector(read.x, read.y, read.z);
      deep |= read.z != 0.0;
    }
    for (long i = 1; i <= bonds; ++i) {
      if (!next()) return refuse("the table ends after " + std::to_string(i - 1) + " of its " + std::to_string(bonds) + " bonds");
      TableBond read;
      if (!ReadBond(line, atoms, &read)) return refuse("\"" + Trimmed(line) + "\" is not a bond");
      if (!InTable(read.first, atoms) || !InTable(read.second, atoms))
        return refuse("the bond names an atom outside the table's " + std::to_string(atoms) + " atoms");
      if (read.first == read.second) return refuse("the bond joins atom " + std::to_string(read.first) + " to itself");
      if (read.order < 1 || read.order > 3) return refuse("bond order " + std::to_string(read.order) + " is not 1, 2 or 3");
      const int first = static_cast<int>(read.first), second = static_cast<int>(read.second);
      if (table.GetBond(first, second) != nullptr)
        return refuse("atoms " + std::to_string(first) + " and " + std::to_string(second) + " are bonded twice");
      table.AddBond(first, second, static_cast<int>(read.order));
    }
    table.EndModify();
    GiveImpliedCharges(table);
    // The table names no hydrogens: an atom has those its element's usual
    // valence leaves room for, as in every drawing.
    FOR_ATOMS_OF_MOL(atom, table) OpenBabel::OBAtomAssignTypicalImplicitHydrogens(&*atom);
    *molecule = table;
    // A drawing is flat; a table with depth is a structure in space, whose
    // centres and double bonds have the hand their positions give.
    molecule->SetDimension(deep ? 3 : 2);
    return true;
  }

  bool WriteMolecule(OpenBabel::OBBase* object, OBConversion* conversion) override {
    OBMol* molecule = object != nullptr ? dynamic_cast<OBMol*>(object) : nullptr;
    std::ostream* out = conversion->GetOutStream();
    if (molecule == nullptr || out == nullptr) return false;
    if (molecule->NumAtoms() > kMaxTableAtoms) {
      SetRefusal(molecule, "A ChemDraw table holds at most " + std::to_string(kMaxTableAtoms) +
                               " atoms, and the system has " + std::to_string(molecule->NumAtoms()) +
                               ": save it in another format.");
      return false;
    }
    std::string text;
    std::string name;
    for (char c : std::string(molecule->GetTitle()))
      if (static_cast<unsigned char>(c) >= 32) name += c;
    text += name + "\n";
    text += " " + std::to_string(molecule->NumAtoms()) + " " + std::to_string(molecule->NumBonds()) + "\n";
    FOR_ATOMS_OF_MOL(atom, *molecule) {
      char line[128];
      const double position[3] = {atom->GetX(), atom->GetY(), atom->GetZ()};
      for (double p : position) {
        std::snprintf(line, sizeof line, "%10.4f", p);
        if (!std::isfinite(p) || std::string(line).size() > static_cast<size_t>(kCoordinateWidth)) {
          SetRefusal(molecule, "Atom " + std::to_string(atom->GetIdx()) +
                                   " lies too far out for the ten-character columns of a ChemDraw table.");
          return false;
        }
      }
      const unsigned z = atom->GetAtomicNum();
      std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %s\n", position[0], position[1], position[2],
                    OpenBabel::OBElements::GetSymbol(z));
      text += line;
    }
    FOR_BONDS_OF_MOL(bond, *molecule) {
      char line[64];
      const int order = static_cast<int>(bond->GetBondOrder());
      std::snprintf(line, sizeof line, "%3u%3u%3d%3d\n", bond->GetBeginAtomIdx(), bond->GetEndAtomIdx(), order,
                    order);
      text += line;
    }
    *out << text;
    return static_cast<bool>(*out);
  }
};

}  // namespace

const char* ReadFormatFor(const std::string&, const std::string& head) {
  return head.rfind("VjCD", 0) == 0 ? "cdx" : kTableFormat;
}
const char* WriteFormatFor(const std::string&) { return kTableFormat; }
bool RecordPerMolecule(const std::string&) { return false; }

OpenBabel::OBFormat* OwnFormat(const std::string& name) {
  static ConnectionTableFormat table;
  return name == kTableFormat ? &table : nullptr;
}

}  // namespace converters
