// The exports of a converter library (files/converters.h describes the
// protocol): a foreign file read into native text, and native text written as
// a foreign file, both through the chemistry library.
#include <openbabel/generic.h>
#include <openbabel/mol.h>
#include <openbabel/obconversion.h>
#include <openbabel/oberror.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "converters/converter_entry.h"
#include "converters/kvn_bridge.h"

namespace converters {

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The default for libraries whose formats are all the chemistry library's.
__attribute__((weak)) OpenBabel::OBFormat* OwnFormat(const std::string&) { return nullptr; }
__attribute__((weak)) bool WedgedAtoms(const std::string&, std::set<unsigned>*) { return false; }
__attribute__((weak)) bool FileAromaticBonds(const std::string&, std::vector<std::pair<unsigned, unsigned>>*) {
  return false;
}

namespace {

constexpr const char* kRefusal = "converter refusal";

}  // namespace

void SetRefusal(OpenBabel::OBBase* object, const std::string& why) {
  if (object == nullptr) return;
  object->DeleteData(kRefusal);
  auto* data = new OpenBabel::OBPairData;
  data->SetAttribute(kRefusal);
  data->SetValue(why);
  object->SetData(data);
}

namespace {

// The refusal a format left on `object`; `otherwise` when it left none.
std::string RefusalOr(OpenBabel::OBBase& object, const std::string& otherwise) {
  OpenBabel::OBGenericData* data = object.GetData(kRefusal);
  return data != nullptr ? data->GetValue() : otherwise;
}

// The library's own format of that name, else the chemistry library's.
OpenBabel::OBFormat* FormatNamed(const char* name) {
  OpenBabel::OBFormat* own = OwnFormat(name);
  return own != nullptr ? own : OpenBabel::OBConversion::FindFormat(name);
}

}  // namespace

}  // namespace converters

namespace {

using Status = void (*)(const char*);

void Report(Status status, const std::string& text) {
  if (status != nullptr) status(text.c_str());
}

bool Broken(const int32_t* breakFlag) { return breakFlag != nullptr && *breakFlag != 0; }

// The chemistry library reports its own problems as ours: through the status
// line, not on the terminal.
void QuietLibrary() { OpenBabel::obErrorLog.StopLogging(); }

std::string Head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char bytes[16] = {};
  in.read(bytes, sizeof bytes);
  return std::string(bytes, static_cast<size_t>(in.gcount()));
}

}  // namespace

namespace {

// What the chemistry library throws (a stream it writes to failed, memory ran
// out) must not cross into the workbench, which knows nothing of it: it is
// said on the status line and the call fails.
template <typename Result, typename Body>
Result Guarded(Status status, Result failure, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    Report(status, std::string("The converter failed: ") + e.what() + ".");
  } catch (...) {
    Report(status, "The converter failed.");
  }
  return failure;
}

char* ReadForeignFile(const char* path, Status status, int32_t* breakFlag);
int32_t WriteForeignFile(const char* kvnText, const char* currentFileName, const char* path, Status status,
                         int32_t* breakFlag);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) char* GpchGetKvnLszHwnd(const char* path, Status status, int32_t* breakFlag) {
  return Guarded<char*>(status, nullptr, [&] { return ReadForeignFile(path, status, breakFlag); });
}

__attribute__((visibility("default"))) int32_t FPutGpchLszHwnd(const char* kvnText, const char* currentFileName,
                                                               const char* path, Status status, int32_t* breakFlag) {
  return Guarded<int32_t>(status, 0,
                          [&] { return WriteForeignFile(kvnText, currentFileName, path, status, breakFlag); });
}

__attribute__((visibility("default"))) void FreeKvnText(char* text) { std::free(text); }

}  // extern "C"

namespace {

char* ReadForeignFile(const char* path, Status status, int32_t* breakFlag) {
  if (path == nullptr) return nullptr;
  QuietLibrary();
  OpenBabel::OBConversion conversion;
  OpenBabel::OBFormat* format = converters::FormatNamed(converters::ReadFormatFor(path, Head(path)));
  if (format == nullptr || !conversion.SetInFormat(format)) {
    Report(status, "The format's reader is not installed.");
    return nullptr;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    Report(status, std::string("Cannot open ") + path);
    return nullptr;
  }
  // The file is read from memory so that each record's own text can be
  // asked which centres its drawing gives a hand.
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream in(content);
  std::string text;
  int nextMolecule = 1;
  int records = 0;
  OpenBabel::OBMol molecule;
  // However the reading ends, the molecule is emptied the fast way.
  struct Emptied {
    OpenBabel::OBMol& molecule;
    ~Emptied() { converters::ClearMolecule(molecule); }
  } emptied{molecule};
  // Some readers answer success without taking anything at the end of the
  // file: a record without atoms ends the reading, and so does the first
  // record of a format that holds one molecule.
  const bool oneRecord = (format->Flags() & READONEONLY) != 0;
  auto at = [&](std::istringstream& stream) {
    const std::streamoff offset = stream.tellg();
    return offset < 0 ? content.size() : static_cast<size_t>(offset);
  };
  size_t start = at(in);
  while (!Broken(breakFlag) && conversion.Read(&molecule, &in) && molecule.NumAtoms() > 0) {
    ++records;
    Report(status, "Converting molecule " + std::to_string(records) + "...");
    const size_t end = std::max(start, at(in));
    std::set<unsigned> wedged;
    const std::string record = content.substr(start, end - start);
    const bool wedgesKnown = converters::WedgedAtoms(record, &wedged);
    start = end;
    std::string error;
    // The library gives a file's aromatic bonds single and double bonds
    // without heeding the atoms' charges (a pyrazolium ring comes out with one
    // double bond and a carbon short of its valence): they are chosen anew
    // from the drawing and the charges, or the molecule is refused.
    std::vector<std::pair<unsigned, unsigned>> aromatic;
    if (converters::FileAromaticBonds(record, &aromatic) && !aromatic.empty() &&
        !converters::AssignKekuleBonds(molecule, aromatic, &error)) {
      Report(status, "Molecule " + std::to_string(records) + " cannot be read: " + error + ".");
      return nullptr;
    }
    if (!converters::AppendKvnMolecules(molecule, molecule.HasPartialChargesPerceived(), &nextMolecule, &text,
                                        &error, wedgesKnown ? &wedged : nullptr)) {
      Report(status, "Molecule " + std::to_string(records) + " cannot be converted: " + error + ".");
      return nullptr;
    }
    converters::ClearMolecule(molecule);
    if (oneRecord) break;
  }
  if (Broken(breakFlag)) return nullptr;
  if (nextMolecule == 1) {
    Report(status, converters::RefusalOr(molecule, std::string("No molecule could be read from ") + path + "."));
    return nullptr;
  }
  return strdup(text.c_str());
}

int32_t WriteForeignFile(const char* kvnText, const char* currentFileName, const char* path, Status status,
                         int32_t* breakFlag) {
  if (kvnText == nullptr || path == nullptr) return 0;
  QuietLibrary();
  std::vector<OpenBabel::OBMol> molecules;
  std::string error;
  if (!converters::ReadKvnMolecules(kvnText, &molecules, &error)) {
    Report(status, "The system cannot be converted: " + error + ".");
    return 0;
  }
  OpenBabel::OBConversion conversion;
  if (!conversion.SetOutFormat(converters::FormatNamed(converters::WriteFormatFor(path)))) {
    Report(status, "The format's writer is not installed.");
    return 0;
  }
  // A title for formats that need one: the document's name without folder.
  std::string title = currentFileName != nullptr ? currentFileName : "";
  if (title.find('/') != std::string::npos) title = title.substr(title.find_last_of('/') + 1);
  if (!converters::RecordPerMolecule(path)) {
    OpenBabel::OBMol whole;
    for (OpenBabel::OBMol& m : molecules) whole += m;
    whole.SetPartialChargesPerceived();
    whole.SetTitle(molecules.size() == 1 && std::strlen(molecules[0].GetTitle()) > 0 ? molecules[0].GetTitle()
                                                                                       : title.c_str());
    molecules.assign(1, whole);
  }
  // The library writes into memory; the file is written here, so that a
  // disk that fills up is a write error of ours to report, never a stream
  // failing under the library's feet.
  std::ostringstream out;
  int written = 0;
  for (OpenBabel::OBMol& m : molecules) {
    if (Broken(breakFlag)) return 0;
    if (std::strlen(m.GetTitle()) == 0) m.SetTitle(title);
    Report(status, "Writing molecule " + std::to_string(++written) + "...");
    if (!conversion.Write(&m, &out)) {
      Report(status, converters::RefusalOr(m, "The converter could not write the system."));
      return 0;
    }
  }
  const std::string bytes = out.str();
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    Report(status, std::string("Cannot create ") + path + ": " + std::strerror(errno));
    return 0;
  }
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int code = errno;
  const bool closed = std::fclose(file) == 0;
  if (!whole || !closed) {
    Report(status, std::string("The file ") + path + " could not be written: " + std::strerror(whole ? errno : code));
    return 0;
  }
  return 1;
}

}  // namespace
