/*
 * Builds the state of one reactant, product or transition state from two text files.
 * ReadReactionState opens and parses the molecule file into atoms, then the property file into an
 * energy and frequencies, and MakeReactionState joins the two into mass, principal moments and
 * symmetry number. The parsers skip lines they do not recognise, while an empty result or an
 * unreadable number raises an error that carries the file's name. Nothing is kept between calls.
 */
#include "compute/rates/reaction_state_files.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compute/thermo/thermochemistry.h"
#include "core/element_access.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"

namespace compute {

namespace rates {
namespace {

constexpr size_t kLineBytes = 4096;
constexpr size_t kMaxAtoms = 100000;
// Bounds one joined value: 16 shifted left by 20 is 16777216 bytes, so endless continuation lines
// cannot grow the string without limit.
constexpr size_t kMaxValueBytes = size_t{16} << 20;

// Closes the file on every way out.
struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

// An empty path takes the same error as a file that fails to open, so callers get a usable handle
// and must close it, here through File.
std::FILE* Open(const std::string& path) {
  std::FILE* f = path.empty() ? nullptr : platform::OpenRegularFile(path, "r");
  if (f == nullptr) RaiseError(kErrSpeciesFileOpen, path.c_str());
  return f;
}

// The word must be followed by a blank or tab, so "atom 1" matches and "atoms 1" does not. Reading
// line[n] stays inside the string, because a match of n characters leaves at least the terminator
// there.
bool StartsWith(const char* line, const char* word) {
  const size_t n = std::strlen(word);
  return strncasecmp(line, word, n) == 0 && (line[n] == ' ' || line[n] == '\t');
}

// The numbers of a value text separated by commas or blanks.
std::vector<double> Numbers(const std::string& text, const std::string& file, const std::string& section) {
  // "1.5, 2 3" gives 1.5, 2 and 3. In "12abc" strtod takes 12, and the next round stops at "abc"
  // without progress and raises. Blank text gives an empty vector, which the caller has to handle.
  std::vector<double> out;
  const char* p = text.c_str();
  while (*p != '\0') {
    while (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) RaiseError(kErrSpeciesBadValue, file.c_str(), section.c_str());
    out.push_back(v);
    p = end;
  }
  return out;
}

}  // namespace

std::vector<StateAtom> ReadMoleculeAtoms(std::FILE* file, const std::string& name) {
  std::vector<StateAtom> atoms;
  char line[kLineBytes];
  // True while a mass record may still belong to the last stored atom. A skipped atom record
  // clears it, so that its mass cannot land on the atom before it.
  bool lastIsAtom = false;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (StartsWith(line, "atom")) {
      int number = 0;
      char atomName[16] = {}, element[16] = {};
      double x = 0, y = 0, z = 0, charge = 0;
      char type[16] = {}, flags[16] = {};
      // Nine conversions are expected because the leading %*s is not counted. The width 15 leaves
      // room for the terminator in the 16-byte arrays.
      if (std::sscanf(line, "%*s %d %15s %15s %15s %15s %lf %lf %lf %lf", &number, atomName, element, type, flags,
                      &charge, &x, &y, &z) != 9 ||
          !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        lastIsAtom = false;
        continue;
      }
      // An element written as digits is taken as the index itself, so "6" gives 6; otherwise the
      // symbol is looked up.
      int32_t index = std::isdigit(static_cast<unsigned char>(element[0])) ? std::atoi(element)
                                                                           : FindElementBySymbol(element, true);
      if (index < 0 || atoms.size() >= kMaxAtoms) {
        lastIsAtom = false;
        continue;
      }
      atoms.push_back({index, element_access::Mass(index), {x, y, z}});
      lastIsAtom = true;
    } else if (StartsWith(line, "mass")) {
      int number = 0;
      double mass = 0;
      if (lastIsAtom && std::sscanf(line, "%*s %d %lf", &number, &mass) == 2 && std::isfinite(mass) && mass > 0)
        atoms.back().mass = mass;
    } else if (std::strncmp(line, "vel", 3) != 0) {
      lastIsAtom = false;
    }
  }
  if (atoms.empty()) RaiseError(kErrSpeciesNoAtoms, name.c_str());
  return atoms;
}

StateProperties ReadStateProperties(std::FILE* file, const std::string& name) {
  StateProperties out;
  char line[kLineBytes];
  bool begun = false;
  std::string section, value;
  bool inValue = false;
  // Closes the current section: the two known names are parsed, others are dropped. For the energy
  // the first number counts, and a blank value leaves hasEnergy as it was.
  auto finish = [&] {
    if (section == "total-energy") {
      const std::vector<double> v = Numbers(value, name, section);
      if (!v.empty()) {
        out.hasEnergy = true;
        out.energy = v[0];
      }
    } else if (section == "ir-frequency") {
      out.frequencies = Numbers(value, name, section);
    }
    section.clear();
    value.clear();
    inValue = false;
  };
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (!begun) {
      begun = strncasecmp(line, "[TVH begin]", 11) == 0;
      continue;
    }
    if (line[0] == ';') continue;
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
    if (inValue) {
      // A value runs on over lines that end in a backslash.
      const bool more = length > 0 && line[length - 1] == '\\';
      // Pieces are joined with nothing between them, so "10\" followed by "0" reads as 100, not as
      // 10 and 0.
      value.append(line, more ? length - 1 : length);
      if (value.size() > kMaxValueBytes) RaiseError(kErrSpeciesBadValue, name.c_str(), section.c_str());
      if (!more) finish();
      continue;
    }
    if (line[0] != '[') continue;
    if (strncasecmp(line, "[TVH end]", 9) == 0) break;
    // "[Total-Energy]" becomes "total-energy": the bracket is dropped, the rest cut at "]" or a
    // blank and lowered to match the names in finish.
    section.assign(line + 1, length > 1 ? length - 1 : 0);
    const size_t close = section.find_first_of("] \t");
    if (close != std::string::npos) section.resize(close);
    for (char& c : section) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    inValue = true;
  }
  // The last value may end with the file while its line still asks for a continuation.
  if (inValue) finish();
  return out;
}

ReactionState MakeReactionState(const std::vector<StateAtom>& atoms, const StateProperties& properties,
                                const std::string& propertyFile) {
  if (!properties.hasEnergy) RaiseError(kErrSpeciesNoEnergy, propertyFile.c_str());
  // A single atom has no vibrations, so an empty list is accepted for it alone.
  if (atoms.size() > 1 && properties.frequencies.empty())
    RaiseError(kErrSpeciesNoVibrations, propertyFile.c_str(), static_cast<int>(atoms.size()));
  ReactionState s;
  s.energy = properties.energy;
  s.frequencies = properties.frequencies;
  // The three lists share one index per atom, as the thermo calls take them side by side.
  std::vector<std::array<double, 3>> positions;
  std::vector<int32_t> elements;
  std::vector<double> masses;
  for (const StateAtom& a : atoms) {
    s.mass += a.mass;
    positions.push_back(a.position);
    elements.push_back(a.element);
    masses.push_back(a.mass);
  }
  s.moments = thermo::PrincipalMoments(positions, masses);
  s.symmetryNumber = thermo::RotationalSymmetryNumber(positions, elements, masses);
  return s;
}

ReactionState ReadReactionState(const std::string& moleculeFile, const std::string& propertyFile) {
  // The molecule is parsed before the property file is opened, so when both are bad the molecule's
  // error is the one raised.
  File molecule{Open(moleculeFile)};
  const std::vector<StateAtom> atoms = ReadMoleculeAtoms(molecule.f, moleculeFile);
  File properties{Open(propertyFile)};
  return MakeReactionState(atoms, ReadStateProperties(properties.f, propertyFile), propertyFile);
}

}  // namespace rates

}  // namespace compute
