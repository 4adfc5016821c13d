// What makes one converter library: the formats of the chemistry library it
// reads and writes. Each library's own source defines these three functions;
// converter_entry.cpp turns them into the two exports the workbench calls.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace OpenBabel {
class OBBase;
class OBFormat;
}  // namespace OpenBabel

namespace converters {

// The chemistry library's format for reading `path`, whose first bytes are
// `head`.
const char* ReadFormatFor(const std::string& path, const std::string& head);
// The format for writing `path`.
const char* WriteFormatFor(const std::string& path);
// Whether each molecule of the system is written as a record of its own (an
// SD file) rather than the whole system as one molecule.
bool RecordPerMolecule(const std::string& path);

// A format the library reads and writes with code of its own, by the name
// ReadFormatFor or WriteFormatFor gives; null for a name the chemistry
// library's formats serve. Libraries without such a format need not define
// it.
OpenBabel::OBFormat* OwnFormat(const std::string& name);

// The atoms (numbered from 1 in the record's order) from which a record of
// a flat drawing draws a wedge or hash bond: the only centres whose hand the
// drawing gives. False when the format cannot tell (the library's reading
// then stands). Libraries without wedges need not define it.
bool WedgedAtoms(const std::string& record, std::set<unsigned>* atoms);

// The bonds a record marks aromatic, by the numbers (from 1) of their atoms
// in the record's order. False when the format cannot tell (the library's
// reading of them then stands). Libraries whose formats mark no aromatic
// bonds need not define it.
bool FileAromaticBonds(const std::string& record, std::vector<std::pair<unsigned, unsigned>>* bonds);

// Why a format refused to read or write `object` (a file it finds damaged, a
// system it cannot hold). The converter shows it on the status line instead
// of its general failure text.
void SetRefusal(OpenBabel::OBBase* object, const std::string& why);

// The extension of `path` in lower case, without its dot.
std::string LowerExtension(const std::string& path);

}  // namespace converters
