// The semi-empirical parameter files: per method one to four element files
// (an atomic number followed by the element's values, as white-space
// separated numbers), one pair file read past, and the Zandor ".abp" files
// of parameters per atom type (a type name and 14 numbers a line). The
// workbench reads one element's or type's entry for the editing dialogs and
// writes changed entries back (into the per-user data folder, through a
// temporary file, with every digit of every value).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

inline constexpr int32_t kMaxSemiEmpiricalValues = 14;
inline constexpr int32_t kZandorValues = 14;

// A parameter file of a method: its shape is the catalogue's (the numbered
// string of its name, values per line, lines per element, elements).
using SemiEmpiricalFile = protocol::catalogue::ParameterFile;

// The files of a method (empty for a number the catalogue does not hold).
std::span<const SemiEmpiricalFile> SemiEmpiricalFilesOf(int32_t method);

struct ElementParameterRecord {
  bool found = false;
  int32_t atomicNumber = 0;
  double first[kMaxSemiEmpiricalValues] = {};   // the entry of the method's first file
  double second[kMaxSemiEmpiricalValues] = {};  // the entry of its second file
};

// Reads the entries of `atomicNumber` from the method's files (the found flag
// is set; values of an element a file lacks stay as they were). A field that
// cannot be read raises 13392 with the path and the entry's number.
void ReadSemiEmpiricalParameters(int32_t method, int32_t atomicNumber, ElementParameterRecord* record);
// Writes the record's values into the element's entries of the method's first
// and second files, every other entry as it was read.
void WriteSemiEmpiricalParameters(int32_t method, const ElementParameterRecord& record);

// All values of a method's files, as the computation server and the grid
// module take them: file after file (the server's order; the pair file's
// lines follow apart as four doubles each) or element after element, each
// element's values of every file in turn (the grid module's order; pairs
// left out). Entry n of a file must be element n; a file that ends early, a
// field that is no number or an entry out of its place raises 13392 with the
// path and the entry's number.
enum class SemiEmpiricalOrder { FileMajor, ElementMajor };
struct SemiEmpiricalBlock {
  std::vector<double> values;
  std::vector<double> pairs;  // four doubles a pair: the two atomic numbers and the two values
};
SemiEmpiricalBlock ReadSemiEmpiricalBlock(int32_t method, SemiEmpiricalOrder order);

struct ZandorParameterRecord {
  bool found = false;
  std::string typeName;
  int32_t typeIndex = 0;
  double values[kZandorValues] = {};
};

// Every entry of a Zandor ".abp" file (found as the force-field files are:
// the user's copy first), in file order. A field that is no number raises
// 13392 with the path and the entry's number; a missing file 12816.
struct ZandorEntry {
  std::string typeName;
  double values[kZandorValues] = {};
};
std::vector<ZandorEntry> ReadZandorEntries(const std::string& fileName);
// The file of the current Zandor set.
std::string CurrentZandorSetFile();
// The Zandor atom type of an element: the type of the Zandor atom-type table
// named by the element's symbol in capitals (the Zandor type rules give every
// element that type); empty when the table has no such type.
std::string ZandorTypeOfElement(int32_t atomicNumber);

// The ".abp" file of Zandor set `index` (its "ABPFile" setting, by default
// "default.abp"); of the current set for the current-set functions below.
std::string GetZandorSetFile(int32_t index);
// Reads the entry of the record's type name from the current set's file
// (lines that begin with ';' are comments); `found` tells whether it exists.
void ReadZandorParameters(ZandorParameterRecord* record);
// Writes the record's values into its type's entry (appended when the file
// has none); the other entries and the comment lines stay as they were.
void WriteZandorParameters(const ZandorParameterRecord& record);
// The number of lines of a file that do not begin with ';', less one; raises
// 12816 when it cannot be opened.
int32_t CountParameterFileLines(const std::string& path);
// Adds a Zandor set `newName` whose file is a copy of `sourceFile` (an
// existing copy is not overwritten); the Zandor names are read again.
void CreateZandorSetCopy(const std::string& sourceFile, const std::string& newName);

}  // namespace forcefield
