// ChemDraw files: binary ChemDraw drawings (recognised by their signature)
// are read; everything else is read, and the system is written, as a ChemDraw
// connection table, the text form ChemDraw exchanges.
#include "converters/converter_entry.h"

namespace converters {

const char* ReadFormatFor(const std::string&, const std::string& head) {
  return head.rfind("VjCD", 0) == 0 ? "cdx" : "ct";
}
const char* WriteFormatFor(const std::string&) { return "ct"; }
bool RecordPerMolecule(const std::string&) { return false; }

}  // namespace converters
