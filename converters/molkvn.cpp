// MDL molfiles and SD files: every record of the file is read; an SD file is
// written one record per molecule, a molfile as one molecule.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "converters/converter_entry.h"

namespace converters {

const char* ReadFormatFor(const std::string&, const std::string&) { return "mdl"; }
bool RecordPerMolecule(const std::string& path) {
  const std::string extension = LowerExtension(path);
  return extension == "sd" || extension == "sdf";
}
// The SD variant ends every record with its "$$$$" line.
const char* WriteFormatFor(const std::string& path) { return RecordPerMolecule(path) ? "sdf" : "mdl"; }

namespace {

// One bond line of a record: its two atoms (numbered from 1), its type and
// its stereo field.
struct MolBondLine {
  unsigned first = 0, second = 0;
  int type = 0, stereo = 0;
};

int MolField(const std::string& line, size_t from, size_t width) {
  if (line.size() < from + 1) return 0;
  try {
    return std::stoi(line.substr(from, width));
  } catch (...) {
    return 0;
  }
}

// The bond lines of a V2000 or V3000 record; false for a record too short
// to hold its counts. A V3000 bond's stereo is its CFG value.
bool MolBondLines(const std::string& record, std::vector<MolBondLine>* bonds) {
  std::istringstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() < 4) return false;
  const std::string& counts = lines[3];
  if (counts.find("V3000") != std::string::npos) {
    bool inBonds = false;
    for (const std::string& line : lines) {
      if (line.find("BEGIN BOND") != std::string::npos) inBonds = true;
      else if (line.find("END BOND") != std::string::npos) inBonds = false;
      else if (inBonds && line.rfind("M  V30 ", 0) == 0) {
        std::istringstream fields(line.substr(7));
        std::string index, type, first, second, option;
        fields >> index >> type >> first >> second;
        MolBondLine bond;
        bond.type = MolField(type, 0, type.size());
        bond.first = static_cast<unsigned>(std::max(0, MolField(first, 0, first.size())));
        bond.second = static_cast<unsigned>(std::max(0, MolField(second, 0, second.size())));
        while (fields >> option)
          if (option.rfind("CFG=", 0) == 0) bond.stereo = MolField(option, 4, option.size() - 4);
        bonds->push_back(bond);
      }
    }
    return true;
  }
  const int atomCount = MolField(counts, 0, 3), bondCount = MolField(counts, 3, 3);
  if (atomCount <= 0 || bondCount < 0 || lines.size() < 4 + static_cast<size_t>(atomCount + bondCount)) return false;
  for (int b = 0; b < bondCount; ++b) {
    const std::string& line = lines[4 + static_cast<size_t>(atomCount + b)];
    MolBondLine bond;
    bond.first = static_cast<unsigned>(std::max(0, MolField(line, 0, 3)));
    bond.second = static_cast<unsigned>(std::max(0, MolField(line, 3, 3)));
    bond.type = MolField(line, 6, 3);
    bond.stereo = MolField(line, 9, 3);
    bonds->push_back(bond);
  }
  return true;
}

}  // namespace

// A V2000 bond line's stereo field (columns 10-12) is 1 for a wedge and 6
// for a hash, drawn from the bond's first atom; a V3000 bond says CFG=1 or
// CFG=3. "Either" (4, CFG=2) gives no hand.
bool WedgedAtoms(const std::string& record, std::set<unsigned>* atoms) {
  std::vector<MolBondLine> bonds;
  if (!MolBondLines(record, &bonds)) return false;
  const bool v3000 = record.find("V3000") != std::string::npos;
  for (const MolBondLine& bond : bonds) {
    const bool wedge = v3000 ? bond.stereo == 1 || bond.stereo == 3 : bond.stereo == 1 || bond.stereo == 6;
    if (wedge) atoms->insert(bond.first);
  }
  return true;
}

// Bond type 4 is aromatic in both versions.
bool FileAromaticBonds(const std::string& record, std::vector<std::pair<unsigned, unsigned>>* bonds) {
  std::vector<MolBondLine> lines;
  if (!MolBondLines(record, &lines)) return false;
  for (const MolBondLine& bond : lines)
    if (bond.type == 4) bonds->emplace_back(bond.first, bond.second);
  return true;
}

}  // namespace converters
