// MDL molfiles and SD files: every record of the file is read; an SD file is
// written one record per molecule, a molfile as one molecule.
#include "converters/converter_entry.h"

namespace converters {

const char* ReadFormatFor(const std::string&, const std::string&) { return "mdl"; }
bool RecordPerMolecule(const std::string& path) {
  const std::string extension = LowerExtension(path);
  return extension == "sd" || extension == "sdf";
}
// The SD variant ends every record with its "$$$$" line.
const char* WriteFormatFor(const std::string& path) { return RecordPerMolecule(path) ? "sdf" : "mdl"; }

}  // namespace converters
