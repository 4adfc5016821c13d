// The molecule file types: the current type and its command-language item,
// the table of converter rows, the filter text of the molecule file dialogs,
// and the two dispatchers that read and write a molecule file in the current
// type. Converter rows are read and written through files/converters.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/interactive_read_monitor.h"
#include "files/files_namespace.h"

namespace core { struct ValueBuffer; }

namespace files {

// ---- Numbers ----------------------------------------------------------------------------------


inline constexpr int32_t kFileTypeKvn = 0;
inline constexpr int32_t kFileTypePdb = 1;
inline constexpr int32_t kFileTypeSketch = 2;
inline constexpr int32_t kFileTypeCoordinates = 3;
inline constexpr int32_t kFileTypeHdf = 4;
inline constexpr int32_t kFileTypeNone = 5;
inline constexpr int32_t kFirstConverterType = 6;


// A built-in format whose reader or writer is not part of this build.

inline constexpr const char* kHdfReadRefusal = "Sorry, but can only write HDF files!";

// Size of the filter buffer of BuildFileFilter.
inline constexpr size_t kFilterBufferSize = 4096;

// ---- Converter rows ------------------------------------------------------------------------------

// One converter row: 76 bytes, field for field as the settings keep it.
struct ExternalFileType {
  int32_t reserved;
  char displayName[40];  // at most 39 characters
  char filter[13];       // dialog pattern, at most 12 characters ("*.mol")
  char library[13];      // converter library file name, at most 12 characters
  char extension[6];     // short name, at most 5 characters ("MOL"); also the type's name
};
static_assert(sizeof(ExternalFileType) == 76);

// The array never passes this many bytes.
inline constexpr size_t kMaxConverterTableBytes = 65535;
inline constexpr int32_t kMaxConverterRows =
    static_cast<int32_t>(kMaxConverterTableBytes / sizeof(ExternalFileType));

// A row from its parts; every part is cut to its field.
ExternalFileType MakeExternalFileType(const std::string& displayName, const std::string& filter,
                                      const std::string& library, const std::string& extension);
// A settings row: the value's name and its data "filter|library|extension".
// False (and nothing made) for empty data, fewer than two "|" or an empty part
// after either "|".
bool ParseExternalFileTypeRow(const std::string& name, const std::string& data, ExternalFileType* row);
// The data of a row as the settings keep it ("%s|%s|%s").
std::string FormatExternalFileTypeRow(const ExternalFileType& row);
// The four rows the settings writer always adds.
std::vector<ExternalFileType> DefaultExternalFileTypes();

// Appends a copy; past the size limit the row is refused with status 5808
// and a beep (false).
bool AddExternalFileType(const ExternalFileType& row);
int32_t GetExternalFileTypeCount();
// Copies row `index`; false for an index outside the table.
bool GetExternalFileType(ExternalFileType* destination, int32_t index);
void FreeExternalFileTypes();
// At start-up: the four default rows, and the rows of the settings once they
// are read (a row of a type already present is skipped).
void InstallConverterRows();

// ---- The current type -------------------------------------------------------------------------------

int32_t GetFileType();
// Stores the type and announces 24779 when it changed.
void SetFileType(int32_t type);
// A built-in name (a word of list 8816, any case) or a converter row's
// extension (any case); true when found (the type is then set).
bool SetFileTypeByName(const char* name);
// The name of a type: the list word below 6, else the row's extension.
std::string GetFileTypeNameOf(int32_t type);
// Getter and setter of 24779.
void GetFileTypeName(int32_t item, ValueBuffer* output);
void SetFileTypeFromBuffer(int32_t item, ValueBuffer* arguments);
// Registers 24779.
void RegisterFileTypeVariable();

// ---- Filters ---------------------------------------------------------------------------------------------

// The filter of a common dialog: pairs of row text and pattern separated by
// zero bytes, ended by an extra zero. For message 10000 the converter rows
// follow the built-in ones, so filter row n (from 1) is file type n - 1.
std::vector<char> BuildFileFilter(int32_t messageId);
// The same as (row text, pattern) pairs.
struct FilterRow {
  std::string text;
  std::string pattern;
};
std::vector<FilterRow> SplitFileFilter(const std::vector<char>& filter);
// The molecule file type a name's extension stands for (any case), from the
// rows of the Open dialog's filter ("*.pdb;*.ent" is PDB, a converter row's
// "*.mol" its type); -1 for a name whose extension no row names.
int32_t FileTypeForPath(const std::string& path);

// ---- Dispatch --------------------------------------------------------------------------------------------

// Reads `path` in the current type; with `replace` the system is emptied
// first, once the file has been found readable (a path that is refused or a
// file that cannot be opened raises 12816 or 12592 and changes nothing; a
// converter runs before the system is emptied, so that its failure or a user
// break changes nothing either).
// A replacing read that fails (an error, which then passes on after the file
// is closed; Cancel; or a file that gives no atom, which is said) leaves the
// document as it was: its system, name, changed flag, comment and snapshot
// file. Answers 1 when the file was read, 0 when it was not.
// The monitor shows the read's progress and questions and reports Cancel.
int32_t ReadMoleculeFile(const char* path, const char* ignored, int32_t replace,
                      ReadMonitor& monitor = DocumentReadMonitor());
// Writes the system to `path` in the current type; 1 on success, 0 when the
// user stopped the save. The target is written through a temporary file that
// replaces it only when the whole write succeeded, so a failed write leaves
// an existing file as it was. Errors pass on. A converter's progress and
// Cancel go through the monitor.
int32_t WriteMoleculeFile(const char* path, int32_t a, int32_t b, ReadMonitor& monitor = DocumentReadMonitor());

// Puts the type and the table back to their start (tests).
void ResetFileTypes();

}  // namespace files
