// MDL molfiles and SD files: every record of the file is read; an SD file is
// written one record per molecule, a molfile as one molecule.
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

// A V2000 bond line's stereo field (columns 10-12) is 1 for a wedge and 6
// for a hash, drawn from the bond's first atom; a V3000 bond says CFG=1 or
// CFG=3. "Either" (4, CFG=2) gives no hand.
bool WedgedAtoms(const std::string& record, std::set<unsigned>* atoms) {
  std::istringstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() < 4) return false;
  const std::string& counts = lines[3];
  auto field = [](const std::string& line, size_t from, size_t width) -> int {
    if (line.size() < from + 1) return 0;
    try {
      return std::stoi(line.substr(from, width));
    } catch (...) {
      return 0;
    }
  };
  if (counts.find("V3000") != std::string::npos) {
    bool inBonds = false;
    for (const std::string& line : lines) {
      if (line.find("BEGIN BOND") != std::string::npos) inBonds = true;
      else if (line.find("END BOND") != std::string::npos) inBonds = false;
      else if (inBonds && line.rfind("M  V30 ", 0) == 0) {
        std::istringstream fields(line.substr(7));
        std::string index, type, first, second, option;
        fields >> index >> type >> first >> second;
        while (fields >> option)
          if (option == "CFG=1" || option == "CFG=3") atoms->insert(static_cast<unsigned>(std::stoul(first)));
      }
    }
    return true;
  }
  const int atomCount = field(counts, 0, 3), bondCount = field(counts, 3, 3);
  if (atomCount <= 0 || lines.size() < 4 + static_cast<size_t>(atomCount + bondCount)) return false;
  for (int b = 0; b < bondCount; ++b) {
    const std::string& line = lines[4 + atomCount + b];
    const int stereo = field(line, 9, 3);
    if (stereo == 1 || stereo == 6) atoms->insert(static_cast<unsigned>(field(line, 0, 3)));
  }
  return true;
}

}  // namespace converters
