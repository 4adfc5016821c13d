// The settings record: every persistent setting of the workbench passes
// through one fixed-size record of 4640 bytes (little-endian; the same bytes
// begin the settings snapshot file). CollectSettingsRecord fills it from the
// program state, the registry readers or the INI reader fill it from storage,
// and ApplySettingsRecord hands every field back to its owner.
//
// Owners and the table of fields
//   Each named field has a row in SettingsFields(): its name (the registry
//   value and INI key), the registry key that holds it, its codec (double,
//   integer, boolean, word of a word list, text) and its place in the record.
//   The modules that own the values (the view, the tools, the computations,
//   the files) install a SettingsOwner: its collect function writes their
//   current values into the record by name, its apply function takes them
//   back. A field whose owner does not exist yet is not lost: the record
//   that was last read or applied is kept, and every collect starts from it,
//   so such a value is written back unchanged at exit.
//
// Known fields
//   A field is "known" once an owner has collected it or it has been read
//   from storage. Writers store only known fields, so that no made-up value
//   of a module that does not exist yet ever reaches the user's settings
//   (a later version with that module then finds its own default). The known
//   marks travel in the reserved bytes 852 to 899 of the record, so a
//   snapshot keeps them too.
//
// Where the settings live
//   Registry mode (the default): the per-user registry, see
//   registry_settings.h. INI mode (the older platforms' way, chosen with
//   SetSettingsInRegistry(false) or QUELMAR_SETTINGS_STORE=ini in the
//   environment at start-up): the INI file SettingsFilePath() (string 9168 in
//   the per-user data folder) plus a binary snapshot beside it (string 9184)
//   that start-up reads instead of the INI file while the INI file has not
//   changed since the snapshot was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "command/command_namespace.h"

namespace command {

inline constexpr size_t kSettingsRecordSize = 4640;
inline constexpr size_t kParameterSetRecordSize = 2624;
inline constexpr size_t kParameterSetChecksumOffset = 2604;
inline constexpr size_t kFileTypeRecordSize = 76;

// Fixed places of the record.
inline constexpr size_t kRecordSizeOffset = 0;
inline constexpr size_t kRecordIniTimeOffset = 8;
inline constexpr size_t kRecordIniSizeOffset = 16;
inline constexpr size_t kRecordKnownMarksOffset = 852;
inline constexpr size_t kRecordKnownMarksSize = 48;
inline constexpr size_t kRecordMechanicsOptionsOffset = 512;
inline constexpr size_t kRecordElementColoursOffset = 1632;
inline constexpr size_t kRecordParameterSetCountOffset = 2048;
inline constexpr size_t kRecordFileTypeCountOffset = 4068;
inline constexpr size_t kRecordChecksumOffset = 4636;

// String numbers of the settings files.

enum class SettingKind : uint8_t { Double, Integer, Boolean, Choice, Text };

// Row flags.
inline constexpr uint8_t kFieldIniOnly = 0x1;        // not a registry value
inline constexpr uint8_t kFieldWrittenWhenOn = 0x2;  // registry: written (as yes) only when on, never read

struct SettingsField {
  const char* name;  // registry value name and INI key
  const char* key;   // registry key below the root ("Preferences", "Network", "Compute")
  SettingKind kind;
  uint16_t offset;  // place in the record
  uint16_t size;    // bytes of a text field (terminator included)
  int32_t listId;   // word list of a choice
  int32_t base;     // value of the list's first word
  uint8_t flags;
  const char* defaultText;  // texts: the factory value, known from the start
};

// The named fields, in the order the writers store them.
const std::vector<SettingsField>& SettingsFields();
// The row of a name (compared without letter case), or null.
const SettingsField* FindSettingsField(const char* name);

class SettingsRecord {
 public:
  // Zero bytes, the size word 4640, the texts with their factory values.
  SettingsRecord();

  uint8_t* Bytes() { return bytes_; }
  const uint8_t* Bytes() const { return bytes_; }

  // Typed access to a field by name; setters mark it known. An unknown name
  // (or one of another kind) is ignored by setters and answers 0 or "".
  double GetDouble(const char* name) const;
  int32_t GetInt(const char* name) const;  // integers, booleans and choices
  std::string GetText(const char* name) const;
  void SetDouble(const char* name, double value);
  void SetInt(const char* name, int32_t value);
  void SetText(const char* name, const std::string& text);
  bool IsKnown(const char* name) const;
  bool IsKnown(const SettingsField& field) const;
  void MarkKnown(const SettingsField& field, bool known = true);

  // Raw little-endian words at a byte offset.
  int32_t Word(size_t offset) const;
  void SetWord(size_t offset, int32_t value);
  int64_t Word64(size_t offset) const;
  void SetWord64(size_t offset, int64_t value);

 private:
  uint8_t bytes_[kSettingsRecordSize];
};

// The XOR of the buffer's 32-bit little-endian words (length / 4 of them);
// 0 for fewer than 4 bytes.
uint32_t XorChecksum(const void* buffer, size_t length);

// Decodes a stored text into a field as the settings codecs read it (double
// "%.7g", integer, yes/no word, word of the field's list or a number, text)
// and marks the field known. An empty text, or one the codec cannot read (an
// unknown word), leaves the field as it was and answers false. Choices also
// read negative numbers, which a value outside its word list is stored as.
// A number that is not all number or not finite ("abc", "nan", "inf"), and a
// word of no list, is refused that way too and noted for TakeRefusedSettings.
bool DecodeSettingText(SettingsRecord* record, const SettingsField& field, const std::string& text);
// The values refused since the last call, as "Name = "text"", for the
// reader of the settings to report.
std::vector<std::string> TakeRefusedSettings();

// ---- Owners ------------------------------------------------------------------------------------

// The records a snapshot keeps after the settings record: each force field's
// parameter-set settings (2624 bytes each), then the converter table's
// entries (76 bytes each).
enum class SnapshotRecordKind { ParameterSets, FileTypes };

// A module whose settings pass through the settings record and the INI store.
// Every method does nothing unless the owner has something of that kind.
class SettingsOwner {
 public:
  virtual ~SettingsOwner() = default;
  // Writes the owner's values into the record by name.
  virtual void Collect(SettingsRecord& record) { (void)record; }
  // Takes them back. fromSnapshot: the record comes from a valid snapshot
  // (the raw blocks of the record, such as the element colours, may then be
  // taken over).
  virtual void Apply(const SettingsRecord& record, bool fromSnapshot) {
    (void)record;
    (void)fromSnapshot;
  }
  // The registry store: the owner's own keys below the settings' root (the
  // computation options' "Compute" and "AbInitio", the converter rows of
  // "Filter"), read after the record's keys and written after "Compute".
  virtual void ReadRegistryKeys() {}
  virtual void WriteRegistryKeys() {}
  // The INI store: the owner's own sections of the INI file, beside the
  // record's section (the computation options, the force fields' parameter
  // sets, the basis sets, the converter rows).
  virtual void WriteIniSections(const std::string& iniPath) { (void)iniPath; }
  virtual void ReadIniSections(const std::string& iniPath) { (void)iniPath; }
  // The snapshot's records of one kind that the owner keeps, and their
  // restoring from a valid snapshot.
  virtual std::vector<std::string> SnapshotRecords(SnapshotRecordKind kind) {
    (void)kind;
    return {};
  }
  virtual void RestoreSnapshotRecords(SnapshotRecordKind kind, const std::vector<std::string>& records) {
    (void)kind;
    (void)records;
  }
};
// Owners run in the order they were added (registration order at start-up).
// The owner keeps its object alive (a function-local static is usual); an
// owner added twice runs once.
void AddSettingsOwner(SettingsOwner* owner);
// Every owner's registry keys, in the owners' order.
void ReadOwnersRegistryKeys();
void WriteOwnersRegistryKeys();

// Fills the record: the record last read or applied, the size word, then
// every owner's values; FastTranslate is always 0.
void CollectSettingsRecord(SettingsRecord* record);
// Keeps the record and hands it to every owner in order; then the settings'
// own values (the tool-help pop-up, and the grey background from a snapshot).
void ApplySettingsRecord(const SettingsRecord& record, bool fromSnapshot);
// The record last read or applied.
const SettingsRecord& HeldSettingsRecord();

// The two settings that only the settings code and a few windows read.
bool IsGrayBackgroundOn();
void SetGrayBackground(bool on);
bool IsToolHelpPopup();
void SetToolHelpPopup(bool on);

// ---- The record in the INI file --------------------------------------------------------------------

// Writes every known named field to the section `section` of `iniPath`.
void WriteSettingsRecordToIni(const SettingsRecord& record, const std::string& iniPath, const char* section);
// Reads every named field present in the section into the record (marking
// it known); missing keys leave the field as it is.
void ReadSettingsRecordFromIni(SettingsRecord* record, const std::string& iniPath, const char* section);

// ---- Snapshot mode -----------------------------------------------------------------------------------

// The INI file's section of the record's fields: the application's name.
std::string SettingsIniSection();
// The folder of the INI file and the snapshot (the folder of
// SettingsFilePath()), and the two paths.
std::string SettingsIniPath();
std::string SettingsSnapshotPath();

// Writes the INI file (the record's section, the element colours, every
// owner's sections) and then the snapshot with every owner's records
// (replaced atomically: a failed write leaves the old snapshot; raises the
// create error 12928 with the path).
void WriteSettingsSnapshot();
// Reads the snapshot when it is valid for the current INI file (its records
// go back to their owners), else the INI file (the record's section and
// every owner's sections), and applies the result. Any failed test of the snapshot falls back
// to the INI file silently. Returns true when the snapshot was used.
bool ReadSettingsSnapshot();

// ---- The choice of store -----------------------------------------------------------------------------

// Registry mode is the default; QUELMAR_SETTINGS_STORE=ini in the
// environment selects the INI mode when the module starts (and when it is
// reset). SetSettingsInRegistry overrides that.
bool IsSettingsInRegistry();
void SetSettingsInRegistry(bool inRegistry);
// Takes the choice from the environment again.
void ChooseSettingsStoreFromEnvironment();

// Forgets the held record, the owners and the mode (tests).
void ResetSettingsRecord();

}  // namespace command
