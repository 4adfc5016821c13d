// What makes one converter library: the formats of the chemistry library it
// reads and writes. Each library's own source defines these three functions;
// converter_entry.cpp turns them into the two exports the workbench calls.
#pragma once

#include <string>

namespace converters {

// The chemistry library's format for reading `path`, whose first bytes are
// `head`.
const char* ReadFormatFor(const std::string& path, const std::string& head);
// The format for writing `path`.
const char* WriteFormatFor(const std::string& path);
// Whether each molecule of the system is written as a record of its own (an
// SD file) rather than the whole system as one molecule.
bool RecordPerMolecule(const std::string& path);

// The extension of `path` in lower case, without its dot.
std::string LowerExtension(const std::string& path);

}  // namespace converters
