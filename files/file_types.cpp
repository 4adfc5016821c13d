#include "files/file_types.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <functional>
#include <optional>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "platform/registry/profile_ini.h"
#include "command/settings_record.h"
#include "platform/files/atomic_file.h"
#include "platform/registry/registry.h"
#include "command/state_variable_table.h"
#include "core/change_mask.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/atoms_bonds.h"
#include "core/read_monitor.h"
#include "core/node_records.h"
#include "core/string_library.h"
#include "core/status_line.h"
#include "core/value_buffer.h"
#include "core/view_matrix.h"
#include "files/converters.h"
#include "files/file_roles.h"
#include "files/coordinate_text.h"
#include "files/pdb_reader.h"
#include "files/pdb_writer.h"
#include "files/document_state.h"
#include "files/kvn_reader.h"
#include "files/kvn_writer.h"
#include "files/hdf_drawing.h"
#include "files/sketch_records.h"
#include "files/undo_redo.h"
#include "lexory/ids.h"
#include "platform/win/window_system.h"

namespace files {

namespace {


struct FileTypeState {
  int32_t fileType = kFileTypeKvn;
  std::vector<ExternalFileType> rows;
};

FileTypeState& FileTypesState() {
  static FileTypeState state;
  return state;
}

void CopyField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string UpperText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool SameWord(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The words of list 8816, separated by ", " or tabs.
std::vector<std::string> BuiltInTypeNames() {
  std::string list = LoadNumberedString(kFileTypeNameList);
  std::vector<std::string> words;
  std::string word;
  for (char c : list) {
    if (c == ',' || c == '\t' || c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::FILE* OpenForReading(const char* path) {
  std::string why;
  std::FILE* file = platform::OpenRegularFile(path, "r", &why);
  if (file == nullptr && errno == EINVAL) RaiseError(kErrNotRegularFile, path, why.c_str());
  if (file == nullptr) RaiseError(kErrOpenFile, path);
  return file;
}

[[noreturn]] void RaiseFormatMissing(int32_t type) {
  std::string name = GetFileTypeNameOf(type);
  RaiseError(kErrFormatMissing, name.c_str());
}

// Closes a stream on every path out of a function.
struct StreamCloser {
  std::FILE* file = nullptr;
  ~StreamCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// A temporary file beside `path` that replaces it only on Commit (the
// platform's replacement file, whose failures raise the save error with the
// reason).
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& path) : path_(path) {
    std::string why;
    if (!file_.Open(path, &why)) RaiseError(kErrCannotSave, path.c_str(), why.c_str());
  }
  std::FILE* File() const { return file_.File(); }
  const std::string& TemporaryPath() const { return file_.TemporaryPath(); }
  void Commit() {
    std::string why;
    if (!file_.Commit(&why)) RaiseError(kErrCannotSave, path_.c_str(), why.c_str());
  }
  void CloseStream() { file_.CloseStream(); }

 private:
  std::string path_;
  platform::ReplacementFile file_;
};

// A writer that takes a stream: runs it on the replacement file and commits.
void WriteByStream(const char* path, void (*writer)(std::FILE*, const char*), int32_t type) {
  if (writer == nullptr) RaiseFormatMissing(type);
  ReplacementFile target(path);
  writer(target.File(), path);
  target.Commit();
}

// A writer that takes a path: runs it on the temporary path and commits
// unless it answers false (a conversion the user broke off).
bool WriteByPath(const char* path, const std::function<bool(const char*)>& writer) {
  ReplacementFile target(path);
  target.CloseStream();
  if (!writer(target.TemporaryPath().c_str())) return false;
  target.Commit();
  return true;
}

}  // namespace

// ---- Converter rows ---------------------------------------------------------------------------

ExternalFileType MakeExternalFileType(const std::string& displayName, const std::string& filter,
                                      const std::string& library, const std::string& extension) {
  ExternalFileType row;
  std::memset(&row, 0, sizeof row);
  CopyField(row.displayName, sizeof row.displayName, displayName);
  CopyField(row.filter, sizeof row.filter, filter);
  CopyField(row.library, sizeof row.library, library);
  CopyField(row.extension, sizeof row.extension, extension);
  return row;
}

bool ParseExternalFileTypeRow(const std::string& name, const std::string& data, ExternalFileType* row) {
  if (data.empty()) return false;
  size_t first = data.find('|');
  if (first == std::string::npos) return false;
  size_t second = data.find('|', first + 1);
  if (second == std::string::npos) return false;
  std::string filter = data.substr(0, first);
  std::string library = data.substr(first + 1, second - first - 1);
  std::string extension = data.substr(second + 1);
  if (library.empty() || extension.empty()) return false;
  *row = MakeExternalFileType(name, filter, library, extension);
  return true;
}

std::string FormatExternalFileTypeRow(const ExternalFileType& row) {
  return std::string(row.filter) + "|" + row.library + "|" + row.extension;
}

std::vector<ExternalFileType> DefaultExternalFileTypes() {
  return {MakeExternalFileType("MDL MOL", "*.mol", "molkvn.so", "MOL"),
          MakeExternalFileType("MOPAC Z-Matrix", "*.zmt", "zmatkvn.so", "ZMT"),
          MakeExternalFileType("Tripos MOL2", "*.ml2", "ml2kvn.so", "ML2"),
          MakeExternalFileType("ChemDraw CHM", "*.chm", "chmkvn.so", "CHM")};
}

bool AddExternalFileType(const ExternalFileType& row) {
  FileTypeState& s = FileTypesState();
  if ((s.rows.size() + 1) * sizeof(ExternalFileType) > kMaxConverterTableBytes) {
    ShowStructureStatus(kStatusConverterTableFull, static_cast<int>(s.rows.size()));
    platform::win::MessageBeep(0);
    return false;
  }
  s.rows.push_back(row);
  return true;
}

int32_t GetExternalFileTypeCount() { return static_cast<int32_t>(FileTypesState().rows.size()); }

bool GetExternalFileType(ExternalFileType* destination, int32_t index) {
  if (index < 0 || index >= GetExternalFileTypeCount()) return false;
  *destination = FileTypesState().rows[static_cast<size_t>(index)];
  return true;
}

void FreeExternalFileTypes() { FileTypesState().rows.clear(); }

// ---- The current type ---------------------------------------------------------------------------

int32_t GetFileType() { return FileTypesState().fileType; }

void SetFileType(int32_t type) {
  if (FileTypesState().fileType == type) return;
  FileTypesState().fileType = type;
  NotifyStateVariableChanged(kItemFileFormat);
}

bool SetFileTypeByName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  std::vector<std::string> words = BuiltInTypeNames();
  for (size_t i = 0; i < words.size() && i < kFirstConverterType; ++i) {
    if (SameWord(words[i], name)) {
      SetFileType(static_cast<int32_t>(i));
      return true;
    }
  }
  for (size_t i = 0; i < FileTypesState().rows.size(); ++i) {
    if (SameWord(FileTypesState().rows[i].extension, name)) {
      SetFileType(kFirstConverterType + static_cast<int32_t>(i));
      return true;
    }
  }
  return false;
}

std::string GetFileTypeNameOf(int32_t type) {
  if (type >= 0 && type < kFirstConverterType) {
    std::vector<std::string> words = BuiltInTypeNames();
    return static_cast<size_t>(type) < words.size() ? words[static_cast<size_t>(type)] : std::string();
  }
  ExternalFileType row;
  if (GetExternalFileType(&row, type - kFirstConverterType)) return row.extension;
  return std::string();
}

void GetFileTypeName(int32_t, ValueBuffer* output) {
  AppendValueString(output, GetFileTypeNameOf(GetFileType()).c_str());
}

void SetFileTypeFromBuffer(int32_t item, ValueBuffer* arguments) {
  std::string itemName = GetItemName(item);
  bool parenthesised = OpenArgumentList(arguments);
  std::string word;
  if (!ReadValueWord(arguments, &word) || word.empty()) RaiseError(kErrAtomValue, itemName.c_str());
  if (!SetFileTypeByName(word.c_str())) {
    std::string valid = LoadNumberedString(kFileTypeNameList);
    for (const ExternalFileType& row : FileTypesState().rows) valid += std::string(", ") + row.extension;
    RaiseError(kErrUnknownFileType, itemName.c_str(), word.c_str(), valid.c_str());
  }
  if (!EndArgumentList(arguments, parenthesised)) RaiseError(kErrUnexpectedArguments, itemName.c_str());
}

void RegisterFileTypeVariable() {
  RegisterScalarItem(kItemFileFormat, kItemVariable | kItemWritable, SetFileTypeFromBuffer, GetFileTypeName);
}

// ---- Filters ------------------------------------------------------------------------------------------

std::vector<char> BuildFileFilter(int32_t messageId) {
  std::string text = LoadNumberedString(static_cast<uint32_t>(messageId));
  if (text.size() > kFilterBufferSize - 1) text.resize(kFilterBufferSize - 1);
  std::vector<char> filter;
  if (!text.empty()) {
    // The text's last character is its separator.
    char separator = text.back();
    for (char c : text) filter.push_back(c == separator ? '\0' : c);
  }
  if (messageId == kMoleculeFilterText) {
    for (const ExternalFileType& row : FileTypesState().rows) {
      std::string rowText = std::string(row.displayName) + " (" + UpperText(row.filter) + ")";
      std::string pattern = Lower(row.filter);
      // Both texts, their zero bytes and the final zero must fit the buffer.
      if (filter.size() + rowText.size() + pattern.size() + 3 > kFilterBufferSize) {
        ShowStructureStatus(kStatusConverterTableFull, GetExternalFileTypeCount());
        platform::win::MessageBeep(0);
        break;
      }
      filter.insert(filter.end(), rowText.begin(), rowText.end());
      filter.push_back('\0');
      filter.insert(filter.end(), pattern.begin(), pattern.end());
      filter.push_back('\0');
    }
  }
  filter.push_back('\0');
  return filter;
}

std::vector<FilterRow> SplitFileFilter(const std::vector<char>& filter) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < filter.size(); ++i) {
    if (filter[i] != '\0') {
      part += filter[i];
      continue;
    }
    if (part.empty()) break;  // the final zero
    parts.push_back(part);
    part.clear();
  }
  std::vector<FilterRow> rows;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) rows.push_back({parts[i], parts[i + 1]});
  return rows;
}

int32_t FileTypeForPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return -1;
  std::string extension = name.substr(dot);
  std::vector<FilterRow> rows = SplitFileFilter(BuildFileFilter(kMoleculeFilterText));
  for (size_t row = 0; row < rows.size(); ++row) {
    std::string patterns = Lower(rows[row].pattern);
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      std::string pattern = patterns.substr(start, end - start);
      // "*.*" matches every name: it chooses no type.
      if (pattern.size() > 2 && pattern[0] == '*' && pattern.substr(1) == extension) return static_cast<int32_t>(row);
      start = end + 1;
    }
  }
  return -1;
}

// ---- Dispatch ------------------------------------------------------------------------------------------

int32_t ReadMoleculeFile(const char* path, const char*, int32_t replace, ReadMonitor& monitor) {
  std::optional<std::string> converted;
  if (replace && GetFileType() != kFileTypeNone) {
    // A file that cannot be read must not cost the user the system: it is
    // checked before anything is emptied, and the document stays as it was.
    CheckFileName(path);
    std::fclose(OpenForReading(path));
    // So is a conversion that fails or that the user breaks off.
    if (GetFileType() >= kFirstConverterType) {
      converted = ReadThroughConverter(path, monitor);
      if (!converted) return 0;
    }
  }
  // A read that fails part way gives the document back as it was: its
  // system, its name and its changed flag, so that no later Save writes the
  // old system over the file that could not be read.
  std::optional<DocumentCheckpoint> before;
  if (replace && GetFileType() != kFileTypeNone) before.emplace();
  int32_t result = 1;
  StreamCloser file;
  ErrorFrame frame;
  try {
    if (replace) {
      // The grids, the scene and the results go with the system they showed.
      ViewOfDocument()->InvalidateScene();
      Workspace()->ResetPartially();
      ResetView();
      Results()->ResetResults();
      ClearCommentText();
      SetSnapshotFileName(nullptr);
    }
    FlushChangeNotifications();
    CheckFileName(path);
    int32_t type = GetFileType();
    int32_t read = 1;
    switch (type) {
      case kFileTypeKvn:
        file.file = OpenForReading(path);
        read = ReadKvnFile(file.file, path, 0, monitor);
        break;
      case kFileTypeCoordinates:
        file.file = OpenForReading(path);
        read = ReadCoordinateText(file.file, path, 0, monitor);
        break;
      case kFileTypePdb:
        file.file = OpenForReading(path);
        read = ReadPdbFile(file.file, path, monitor);
        break;
      case kFileTypeSketch:
        read = ReadSketchFile(path, monitor);
        break;
      case kFileTypeHdf:
        file.file = OpenForReading(path);
        ShowSinkBox(kHdfReadRefusal, "", kBoxOk);
        break;
      case kFileTypeNone:
        break;
      default:
        if (converted) read = ReadConvertedText(*converted, path, monitor);
        else read = ConvertExternalFile(path, 0, monitor);
        break;
    }
    // A file that gave no atom opened nothing: the user is told, and the
    // document stays the one it was.
    // A read the user broke off gives it back too, without a word.
    if (before && read == 0) {
      before->Restore();
      result = 0;
    } else if (before && type != kFileTypeHdf && CountAtoms(true) == 0) {
      if (type != kFileTypePdb) ReportReadWarning(monitor, kWarnPdbNoAtoms, path);
      before->Restore();
      result = 0;
    }
  } catch (const NumberedError&) {
    if (before) before->Restore();
    result = 0;
  }
  // The status line speaks of the document, not of the read that was undone.
  if (result == 0 && before) ShowStructureStatus(kStatusTextMessage, "");
  if (file.file != nullptr) {
    std::fclose(file.file);
    file.file = nullptr;
  }
  PopErrorFrame(0);
  return result;
}

int32_t WriteMoleculeFile(const char* path, int32_t a, int32_t b, ReadMonitor& monitor) {
  int32_t result = 0;
  ErrorFrame frame;
  try {
    CheckFileName(path);
    int32_t type = GetFileType();
    switch (type) {
      case kFileTypeKvn: {
        if (!(a && b)) {
          // A snapshot file that cannot be played back would leave the saved
          // system pointing at nothing: ask before going on.
          const char* snapshot = GetSnapshotFileName();
          if (snapshot != nullptr) {
            bool playable = Snapshots()->CanPlayBack(snapshot);
            if (!playable) {
              std::string question = LoadNumberedString(kQuestionSnapshotMissing);
              std::string title = LoadNumberedString(kApplicationNameText);
              if (ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo) != kAnswerYes) break;
              SetSnapshotFileName(nullptr);
            }
          }
        }
        SaveKvnFile(path, nullptr);
        result = 1;
        break;
      }
      case kFileTypeCoordinates:
        WriteByStream(path, WriteCoordinateText, type);
        result = 1;
        break;
      case kFileTypePdb:
        WriteByStream(path, WritePdbFile, type);
        result = 1;
        break;
      case kFileTypeSketch:
        result = WriteByPath(path, [&](const char* temporary) { return WriteSketchFile(temporary, monitor); }) ? 1 : 0;
        break;
      case kFileTypeHdf: {
        // A drawing broken off by Cancel replaces nothing.
        ReplacementFile target(path);
        if (!WriteHdfDrawing(target.File(), path, monitor)) break;
        target.Commit();
        result = 1;
        break;
      }
      case kFileTypeNone:
        result = 1;
        break;
      default:
        result = WriteByPath(path, [&](const char* temporary) {
                   return ConvertExternalFile(temporary, 1, monitor, path) != 0;
                 }) ? 1 : 0;
        break;
    }
  } catch (const NumberedError&) {
    result = 0;
  }
  // A converter's progress ("Writing molecule 1...") goes with the write,
  // whatever its end: it must not stand under the next command.
  if (GetFileType() >= kFirstConverterType) ShowStructureStatus(kStatusTextMessage, "");
  PopErrorFrame(0);
  return result;
}

namespace {

bool HasTypeNamed(const char* extension) {
  for (const ExternalFileType& row : FileTypesState().rows)
    if (strcasecmp(row.extension, extension) == 0) return true;
  return false;
}


// The rows of the settings' "Filter" key (or section): a row of a type already
// there is skipped, so that a second read adds nothing.
void AddConverterRow(const std::string& name, const std::string& data) {
  ExternalFileType row;
  if (ParseExternalFileTypeRow(name, data, &row) && !HasTypeNamed(row.extension)) AddExternalFileType(row);
}

void ReadConverterRows(const platform::RegistryKey& key) {
  std::vector<platform::RegistryValue> values;
  if (!key.ListValues(&values)) return;
  for (const platform::RegistryValue& value : values)
    if (value.type == platform::RegistryValueType::String) AddConverterRow(value.name, value.data);
}

// The converter rows of the settings: the rows of the "Filter" key of the
// registry or of the INI store's "Filter" section (the settings write them
// there), and the table's rows as records of the snapshot.
class ConverterRowsOfTheSettings : public SettingsOwner {
 public:
  void ReadRegistryKeys() override {
    platform::RegistryKey key = OpenSettingsKey("Filter");
    if (key.IsOpen()) ReadConverterRows(key);
  }
  void ReadIniSections(const std::string& iniPath) override {
    for (const std::string& name : platform::ListProfileKeys(iniPath, "Filter")) {
      std::string data;
      if (platform::ReadProfileString(iniPath, "Filter", name, &data)) AddConverterRow(name, data);
    }
  }
  std::vector<std::string> SnapshotRecords(SnapshotRecordKind kind) override {
    std::vector<std::string> records;
    if (kind != SnapshotRecordKind::FileTypes) return records;
    for (const ExternalFileType& row : FileTypesState().rows)
      records.emplace_back(reinterpret_cast<const char*>(&row), sizeof row);
    return records;
  }
  void RestoreSnapshotRecords(SnapshotRecordKind kind, const std::vector<std::string>& records) override {
    if (kind != SnapshotRecordKind::FileTypes) return;
    for (const std::string& record : records) {
      if (record.size() != sizeof(ExternalFileType)) continue;
      ExternalFileType row;
      std::memcpy(&row, record.data(), sizeof row);
      // The fields are texts of the record: each ends inside its field.
      row.displayName[sizeof row.displayName - 1] = '\0';
      row.filter[sizeof row.filter - 1] = '\0';
      row.library[sizeof row.library - 1] = '\0';
      row.extension[sizeof row.extension - 1] = '\0';
      row.reserved = 0;
      if (row.extension[0] != '\0' && !HasTypeNamed(row.extension)) AddExternalFileType(row);
    }
  }
};

}  // namespace

void InstallConverterRows() {
  for (const ExternalFileType& row : DefaultExternalFileTypes())
    if (!HasTypeNamed(row.extension)) AddExternalFileType(row);
  static ConverterRowsOfTheSettings settingsRows;
  AddSettingsOwner(&settingsRows);
}

void ResetFileTypes() {
  FileTypesState() = FileTypeState{};
}

}  // namespace files
