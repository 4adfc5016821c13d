// Tripos MOL2 files, with their residues (substructures), atom names and
// partial charges.
#include "converters/converter_entry.h"

namespace converters {

const char* ReadFormatFor(const std::string&, const std::string&) { return "mol2"; }
const char* WriteFormatFor(const std::string&) { return "mol2"; }
bool RecordPerMolecule(const std::string&) { return false; }

}  // namespace converters
