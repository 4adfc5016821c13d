// The settings store: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE kept as text
// files.
//
// Each root is one file, "registry.txt":
//   HKEY_CURRENT_USER   in UserConfigFolder() ($XDG_CONFIG_HOME/quelmar);
//   HKEY_LOCAL_MACHINE  in the folder named by $QUELMAR_MACHINE_REGISTRY, else
//                       in the `etc` folder beside the program folder.
//
// Keys are paths of names separated by '\' ("SOFTWARE\Brovanti\Quelmar\1.0");
// key and value names compare without regard to ASCII letter case and keep the
// order in which they were first created. Every change rewrites the file
// through WriteFileAtomically under an exclusive lock on "registry.txt.lock",
// after reloading whatever another process wrote meanwhile; a failed write
// leaves the old file as it was. A file that cannot be parsed is never
// overwritten: every operation on that root fails with an error naming the
// file and the line until the file is mended.
//
// File format (UTF-8 or any 8-bit text; one item per line):
//
//   ; comment lines start with ';' or '#'; blank lines are ignored
//   [SOFTWARE\Brovanti\Quelmar\1.0\Preferences]
//   "ButtonRotationAngle"=sz:"15"
//   "BackendNodes"=dword:0000000f
//   "Layout"=hex:01,02,ff
//
// A line "[path]" names a key (the text between '[' and the last ']'); its
// parents exist implicitly. The value lines that follow belong to it: a quoted
// value name, '=', a type word, ':' and the data. In quoted texts a backslash
// escapes the next character: \\ \" \n \r \t, and \xHH for any other byte.
// Types: sz (a quoted text), dword (1 to 8 hexadecimal digits), hex (bytes as
// two hexadecimal digits separated by commas, possibly none). Key names may
// not be empty, contain '\' or control characters, or exceed 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Value types, with the numbers the registry gives them.
enum class RegistryValueType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct RegistryValue {
  std::string name;
  RegistryValueType type = RegistryValueType::String;
  // The text of a string, the bytes of a binary value, the four
  // little-endian bytes of a dword.
  std::string data;
};

// An open key: the root and the path, looked up afresh by every operation, so
// a handle never dangles (an operation on a key deleted meanwhile fails).
// Operations return false on failure and then set `error` (when given) to a
// sentence naming the key or the file.
class RegistryKey {
 public:
  RegistryKey() = default;

  // Opens an existing key; a closed key when it is missing.
  static RegistryKey Open(RegistryRoot root, std::string_view path, std::string* error = nullptr);
  // Opens a key, creating it and its missing parents.
  static RegistryKey Create(RegistryRoot root, std::string_view path, std::string* error = nullptr);

  RegistryKey OpenSubKey(std::string_view relativePath, std::string* error = nullptr) const;
  RegistryKey CreateSubKey(std::string_view relativePath, std::string* error = nullptr) const;

  bool IsOpen() const { return open_; }
  RegistryRoot Root() const { return root_; }
  // The path as given when opened (components joined by '\').
  const std::string& Path() const { return path_; }

  // Reads a value of any type; false when it does not exist.
  bool QueryValue(std::string_view name, RegistryValue* value, std::string* error = nullptr) const;
  // Reads a string value; false when missing or of another type.
  bool QueryString(std::string_view name, std::string* text, std::string* error = nullptr) const;
  // Reads a dword value; false when missing or of another type.
  bool QueryDword(std::string_view name, uint32_t* number, std::string* error = nullptr) const;

  // Sets (creates or replaces) a value. A replaced value keeps its place in
  // the order and the spelling of its name.
  bool SetValue(std::string_view name, RegistryValueType type, std::string_view data,
                std::string* error = nullptr);
  bool SetString(std::string_view name, std::string_view text, std::string* error = nullptr);
  bool SetDword(std::string_view name, uint32_t number, std::string* error = nullptr);
  bool SetBinary(std::string_view name, std::string_view bytes, std::string* error = nullptr);

  bool DeleteValue(std::string_view name, std::string* error = nullptr);
  // Deletes a direct sub-key that has no sub-keys of its own.
  bool DeleteSubKey(std::string_view name, std::string* error = nullptr);
  // Deletes a sub-key (a relative path) with everything below it.
  bool DeleteSubKeyTree(std::string_view relativePath, std::string* error = nullptr);

  // The names of the direct sub-keys and the values, in creation order.
  bool ListSubKeys(std::vector<std::string>* names, std::string* error = nullptr) const;
  bool ListValues(std::vector<RegistryValue>* values, std::string* error = nullptr) const;

  // Closes the handle (the store itself has nothing to release).
  void Close() { open_ = false; }

 private:
  RegistryKey(RegistryRoot root, std::string path) : root_(root), path_(std::move(path)), open_(true) {}

  RegistryRoot root_ = RegistryRoot::CurrentUser;
  std::string path_;
  bool open_ = false;
};

// Groups the changes to one root into one file write. While a batch lives the
// root's lock is held, changes are made in the loaded copy (and read back
// from it), and the file is written once when the batch is committed or ends.
// A failed final write leaves the old file and drops the batch's changes;
// Commit reports it. Batches nest; the outermost one writes.
//
// A merging batch writes only what this process changed since the baseline
// (RememberRegistryBaseline): a value it sets to what the baseline holds, or
// a key it leaves as the baseline had it, keeps what the file holds now, so a
// change another process made meanwhile survives. What the batch leaves in
// the loaded copy becomes the new baseline. Without a baseline it writes as
// a plain batch does.
class RegistryBatch {
 public:
  enum class Mode { Plain, Merge };
  explicit RegistryBatch(RegistryRoot root, Mode mode = Mode::Plain);
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  bool Commit(std::string* error = nullptr);

 private:
  RegistryRoot root_;
  bool done_ = false;
};

// Keeps a copy of what the root holds now (its file as loaded) as the
// baseline of the next merging batch: what this process read, against which
// its own changes are told from other processes' changes.
void RememberRegistryBaseline(RegistryRoot root);

// Loads a root's file (a missing file is an empty root): false, with an
// error naming the file and the line, when the file cannot be read or parsed.
bool CheckRegistryFile(RegistryRoot root, std::string* error = nullptr);
// The file that holds a root.
std::string RegistryFilePath(RegistryRoot root);

// Points a root at another folder (tests, tools); an empty folder restores
// the default above.
void SetRegistryFolder(RegistryRoot root, const std::string& folder);

// Forgets the loaded copies and the folder overrides (tests).
void ResetRegistry();

// Compares two names as the store does: ASCII letters without case.
bool RegistryNamesEqual(std::string_view a, std::string_view b);

}  // namespace platform
