// MOPAC input files with internal coordinates (Z-matrix).
#include "converters/converter_entry.h"

namespace converters {

const char* ReadFormatFor(const std::string&, const std::string&) { return "mopin"; }
const char* WriteFormatFor(const std::string&) { return "mopin"; }
bool RecordPerMolecule(const std::string&) { return false; }

}  // namespace converters
