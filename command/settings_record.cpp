/*
 * Moves settings between the modules that own them, one fixed-size record, and two files: a
 * readable INI file and a binary snapshot. A table gives each named field its kind and byte
 * offset, and the typed accessors, the text codecs and the known marks all work from its rows.
 * Saving collects the record, writes the INI file, then stamps the snapshot with that file's time
 * and size and seals it with checksums. Loading takes the snapshot if stamp and checksums fit,
 * decodes the INI file otherwise, and hands the result to the owners. One shared state object
 * keeps the last record and the owner list, so an owner takes part only in loads and saves that
 * follow its adding.
 */
#include "command/settings_record.h"

#include <algorithm>

#include <sys/stat.h>

#include <climits>

#include <cstdio>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "command/element_colours.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "platform/files/atomic_file.h"
#include "platform/registry/profile_ini.h"
#include "lexory/ids.h"

namespace command {

namespace {

using K = SettingKind;

// The key names matter to the registry store only: the INI functions below put every row into one
// section under the field's name.
constexpr const char* kPrefs = "Preferences";
constexpr const char* kNetwork = "Network";
constexpr const char* kCompute = "Compute";

// clang-format off
const std::vector<SettingsField> kFields = {
    // The tools' steps (angles in degrees).
    {"ButtonRotationAngle", kPrefs, K::Double, 24, 8, 0, 0, 0, nullptr},
    {"ButtonZRotationAngle", kPrefs, K::Double, 32, 8, 0, 0, 0, nullptr},
    {"DraggingRotationAngle", kPrefs, K::Double, 40, 8, 0, 0, 0, nullptr},
    {"DraggingZRotationAngle", kPrefs, K::Double, 48, 8, 0, 0, 0, nullptr},
    {"ButtonTranslateStep", kPrefs, K::Double, 56, 8, 0, 0, 0, nullptr},
    {"ButtonZTranslateStep", kPrefs, K::Double, 64, 8, 0, 0, 0, nullptr},
    {"DraggingZTranslateStep", kPrefs, K::Double, 72, 8, 0, 0, 0, nullptr},
    {"ButtonClippingStep", kPrefs, K::Double, 80, 8, 0, 0, 0, nullptr},
    {"DraggingClippingStep", kPrefs, K::Double, 88, 8, 0, 0, 0, nullptr},
    {"ButtonZoomStep", kPrefs, K::Double, 96, 8, 0, 0, 0, nullptr},
    {"DraggingZoomStep", kPrefs, K::Double, 104, 8, 0, 0, 0, nullptr},
    {"MouseMode", kPrefs, K::Choice, 112, 4, 8432, 0, 0, nullptr},
    {"Perspective", kPrefs, K::Boolean, 116, 4, 0, 0, 0, nullptr},
    {"OlderDrawingMethod", kPrefs, K::Boolean, 120, 4, 0, 0, 0, nullptr},
    {"FastTranslate", kPrefs, K::Boolean, 124, 4, 0, 0, 0, nullptr},
    {"TranslateMolecules", kPrefs, K::Boolean, 128, 4, 0, 0, 0, nullptr},
    {"ExplicitHydrogens", kPrefs, K::Boolean, 132, 4, 0, 0, 0, nullptr},
    {"ConstrainDrawing", kPrefs, K::Boolean, 136, 4, 0, 0, 0, nullptr},
    {"HydrogenShown", kPrefs, K::Boolean, 140, 4, 0, 0, 0, nullptr},
    {"DoubleBuffered", kPrefs, K::Boolean, 144, 4, 0, 0, kFieldIniOnly, nullptr},
    {"UseCustomMenu", kPrefs, K::Boolean, 148, 4, 0, 0, 0, nullptr},
    {"CustomMenuFile", kPrefs, K::Text, 152, 260, 0, 0, 0, ""},
    {"SlowErase", kPrefs, K::Boolean, 412, 4, 0, 0, kFieldWrittenWhenOn, nullptr},
    {"MultipleBondShown", kPrefs, K::Boolean, 416, 4, 0, 0, 0, nullptr},
    {"SecondaryStructureShown", kPrefs, K::Boolean, 420, 4, 0, 0, 0, nullptr},
    {"AromRingsShown", kPrefs, K::Boolean, 424, 4, 0, 0, 0, nullptr},
    {"HBondShown", kPrefs, K::Boolean, 428, 4, 0, 0, 0, nullptr},
    {"HydrogenBondDistance", kPrefs, K::Double, 432, 8, 0, 0, 0, nullptr},
    {"HydrogenBondAngle", kPrefs, K::Double, 440, 8, 0, 0, 0, nullptr},
    {"DefaultAtomicNumber", kPrefs, K::Integer, 448, 4, 0, 0, 0, nullptr},
    {"AllowIons", kPrefs, K::Boolean, 452, 4, 0, 0, 0, nullptr},
    {"MultipleSelections", kPrefs, K::Boolean, 456, 4, 0, 0, 0, nullptr},
    {"DefaultAtomLabels", kPrefs, K::Choice, 460, 4, 8448, 0, 0, nullptr},
    {"DefaultResidueLabels", kPrefs, K::Choice, 464, 4, 8720, 0, 0, nullptr},
    {"SelectSphere", kPrefs, K::Boolean, 472, 4, 0, 0, 0, nullptr},
    {"SelectLevel", kPrefs, K::Choice, 476, 4, 8704, 1, 0, nullptr},
    {"AtomColor", kPrefs, K::Choice, 480, 4, 8640, -1, 0, nullptr},
    {"BackgroundColor", kPrefs, K::Choice, 484, 4, 8672, -1, 0, nullptr},
    {"SelectionColor", kPrefs, K::Choice, 488, 4, 8656, -1, 0, nullptr},
    {"MolecularMechanicsMethod", kCompute, K::Choice, 492, 4, 8528, 0, 0, nullptr},
    {"SemiEmpiricalMethod", kCompute, K::Choice, 496, 4, 8544, 0, 0, nullptr},
    {"RenderUsingOpenGL", kPrefs, K::Boolean, 500, 4, 0, 0, 0, nullptr},
    {"CalculationMethod", kCompute, K::Choice, 504, 4, 8608, 0, 0, nullptr},
    {"Networking", kNetwork, K::Boolean, 848, 4, 0, 0, 0, nullptr},
    {"BackendCommunications", kNetwork, K::Choice, 900, 4, 8688, 4096, 0, nullptr},
    {"BackendEthernetServer", kNetwork, K::Text, 904, 64, 0, 0, 0, nullptr},
    {"BackendUserId", kNetwork, K::Text, 968, 16, 0, 0, 0, nullptr},
    {"BackendNodes", kNetwork, K::Integer, 984, 4, 0, 0, 0, nullptr},
    {"FillPDBRecords", kPrefs, K::Boolean, 988, 4, 0, 0, 0, nullptr},
    {"WritePDBHydrogens", kPrefs, K::Boolean, 992, 4, 0, 0, 0, nullptr},
    {"WritePDBConnect", kPrefs, K::Boolean, 996, 4, 0, 0, 0, nullptr},
    {"CPKNumberOfRings", kPrefs, K::Integer, 1000, 4, 0, 0, 0, nullptr},
    {"CPKMaxDoubleBufferAtoms", kPrefs, K::Integer, 1004, 4, 0, 0, 0, nullptr},
    {"BondSpacingDisplayRatio", kPrefs, K::Double, 1008, 8, 0, 0, 0, nullptr},
    {"WallEyedStereo", kPrefs, K::Boolean, 1016, 4, 0, 0, 0, nullptr},
    {"SaveVelocities", kPrefs, K::Boolean, 1024, 4, 0, 0, 0, nullptr},
    {"PrinterBackgroundWhite", kPrefs, K::Boolean, 1028, 4, 0, 0, 0, nullptr},
    {"Look3D", kPrefs, K::Boolean, 1032, 4, 0, 0, kFieldIniOnly, nullptr},
    {"ToolHelpPopup", kPrefs, K::Boolean, 1036, 4, 0, 0, 0, nullptr},
    {"AnimateVibrations", kCompute, K::Boolean, 1040, 4, 0, 0, 0, nullptr},
    {"IRAnimateAmplitude", kCompute, K::Double, 1048, 8, 0, 0, 0, nullptr},
    {"IRAnimateSteps", kCompute, K::Integer, 1056, 4, 0, 0, 0, nullptr},
    {"ShadedBalls", kPrefs, K::Boolean, 1060, 4, 0, 0, 0, nullptr},
    {"ShadedCPK", kPrefs, K::Boolean, 1064, 4, 0, 0, 0, nullptr},
    {"HighlightedBalls", kPrefs, K::Boolean, 1068, 4, 0, 0, 0, nullptr},
    {"HighlightedCPK", kPrefs, K::Boolean, 1072, 4, 0, 0, 0, nullptr},
    {"ColorCylindersByElement", kPrefs, K::Boolean, 1076, 4, 0, 0, 0, nullptr},
    {"StickPixelWidth", kPrefs, K::Integer, 1080, 4, 0, 0, 0, nullptr},
    {"CylindersRadius", kPrefs, K::Double, 1088, 8, 0, 0, 0, nullptr},
    {"BallsCylindersRadius", kPrefs, K::Double, 1096, 8, 0, 0, 0, nullptr},
    {"BallsRadius", kPrefs, K::Double, 1104, 8, 0, 0, 0, nullptr},
    {"TubesRadius", kPrefs, K::Double, 1112, 8, 0, 0, 0, nullptr},
    {"BallsVDWScaling", kPrefs, K::Boolean, 1120, 4, 0, 0, 0, nullptr},
    {"HelixCylindersClosed", kPrefs, K::Boolean, 1124, 4, 0, 0, 0, nullptr},
    {"IsosurfaceType", kPrefs, K::Choice, 1128, 4, 8465, 0, 0, nullptr},
    {"MechanicsPrintLevel", kCompute, K::Integer, 1132, 4, 0, 0, 0, nullptr},
    {"QuantumPrintLevel", kCompute, K::Integer, 1136, 4, 0, 0, 0, nullptr},
    {"WarningType", kCompute, K::Choice, 1140, 4, 9040, 0, 0, nullptr},
    {"DotSurfaceAngle", kPrefs, K::Double, 1144, 8, 0, 0, 0, nullptr},
    {"SnapShotFrequency", kCompute, K::Integer, 1152, 4, 0, 0, 0, nullptr},
    {"AveragesFrequency", kCompute, K::Integer, 1156, 4, 0, 0, 0, nullptr},
    {"RefreshFrequency", kCompute, K::Integer, 1160, 4, 0, 0, 0, nullptr},
    {"DataFrequency", kCompute, K::Integer, 1164, 4, 0, 0, 0, nullptr},
    {"DynamicsGraphOnset", kCompute, K::Integer, 1168, 4, 0, 0, 0, nullptr},
    {"FileFormat", kPrefs, K::Text, 4072, 256, 0, 0, 0, ""},
    {"AnnotationColor", kPrefs, K::Text, 4328, 32, 0, 0, 0, "255 255 255"},
    {"User1Color", kPrefs, K::Text, 4360, 32, 0, 0, 0, "255 255 255"},
    {"User1Text", kPrefs, K::Text, 4392, 32, 0, 0, 0, "White"},
    {"User2Color", kPrefs, K::Text, 4424, 32, 0, 0, 0, "255 255 0"},
    {"User2Text", kPrefs, K::Text, 4456, 32, 0, 0, 0, "Yellow"},
    {"User3Color", kPrefs, K::Text, 4488, 32, 0, 0, 0, "255 255 255"},
    {"User3Text", kPrefs, K::Text, 4520, 32, 0, 0, 0, "White"},
    {"User4Color", kPrefs, K::Text, 4552, 32, 0, 0, 0, "255 255 255"},
    {"User4Text", kPrefs, K::Text, 4584, 32, 0, 0, 0, "White"},
    {"UseSockets", kPrefs, K::Boolean, 4616, 4, 0, 0, 0, nullptr},
    {"HelixColor", kPrefs, K::Choice, 4620, 4, 8657, -1, 0, nullptr},
    {"BetaSheetColor", kPrefs, K::Choice, 4624, 4, 8658, -1, 0, nullptr},
    {"BetaTurnColor", kPrefs, K::Choice, 4628, 4, 8659, -1, 0, nullptr},
    {"RandomCoilColor", kPrefs, K::Choice, 4632, 4, 8660, -1, 0, nullptr},
};
// clang-format on

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The loop stops where the shorter name ends, so the last comparison is true only if both ended
// together: "Look3" against "Look3D" compares the terminator with 'D' and fails. Only the letters
// A to Z are folded, whatever the locale.
bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  return *a == *b;
}

// The position comes from pointer subtraction, so the argument must be a row of kFields itself,
// not a copy of one. The known marks use this position and are saved in snapshots, so inserting or
// moving a row changes which field a saved mark belongs to.
size_t FieldIndex(const SettingsField& field) { return static_cast<size_t>(&field - kFields.data()); }

// The readings of the settings codecs (core/settings_codecs.h), for texts
// already read.
void ApplyStoredInt(const char* text, int32_t* value) {
  // Values beyond 32 bits are clamped, not wrapped: "3000000000" gives 2147483647. Text without a
  // leading number gives 0, which is why DecodeSettingText checks the text before calling this.
  long long v = std::strtoll(text, nullptr, 10);
  *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Leaves the value untouched when the whole text matches no word. DecodeSettingText relies on
// this: it passes in -1 and takes a remaining -1 as "not a yes/no word".
void ApplyStoredBool(const char* text, int32_t* value) {
  static const char* const kYes[] = {"1", "yes", "y", "true", "t"};
  static const char* const kNo[] = {"0", "no", "n", "false", "f"};
  for (const char* w : kYes)
    if (SameName(text, w)) *value = 1;
  for (const char* w : kNo)
    if (SameName(text, w)) *value = 0;
}

// QUELMAR_SETTINGS_STORE=ini chooses the INI store from the start.
bool RegistryChosenByEnvironment() {
  const char* store = std::getenv("QUELMAR_SETTINGS_STORE");
  // An unset variable, or one with any value other than "ini" in either letter case, means the
  // registry.
  return !(store != nullptr && SameName(store, "ini"));
}

// Everything this module remembers between calls. ResetSettingsRecord replaces it whole, so a
// member added here is reset without further code.
struct SettingsRecordData {
  SettingsRecord held;
  // Plain pointers that are called but not deleted here; their order is the order of every loop
  // over the owners.
  std::vector<SettingsOwner*> owners;
  bool inRegistry = RegistryChosenByEnvironment();
  bool grayBackground = false;
  std::vector<std::string> refused;  // "Name = "text"" of values read and refused
  bool toolHelpPopup = false;
};

// Built on the first call, which is also when the environment is first asked for the store.
SettingsRecordData& SettingsRecordState() {
  static SettingsRecordData state;
  return state;
}

// Runs before the owners in CollectSettingsRecord, so an owner that sets one of these two names
// has the last word.
void CollectOwnValues(SettingsRecord& record) {
  record.SetInt("Look3D", SettingsRecordState().grayBackground ? 1 : 0);
  record.SetInt("ToolHelpPopup", SettingsRecordState().toolHelpPopup ? 1 : 0);
}

std::string FormatField(const SettingsRecord& record, const SettingsField& f) {
  char text[64];
  switch (f.kind) {
    case K::Double:
      // Seven significant digits: 0.123456789 is written as 0.1234568. A value read back from the
      // INI file can therefore differ slightly from the one saved, while the snapshot keeps all 64
      // bits.
      std::snprintf(text, sizeof text, "%.7g", record.GetDouble(f.name));
      return text;
    case K::Integer:
      return std::to_string(record.GetInt(f.name));
    case K::Boolean:
      return record.GetInt(f.name) ? "Yes" : "No";
    case K::Choice: {
      std::string word;
      // The word's place in the list is the value less the base. With base 4096, as for
      // BackendCommunications, 4098 is the third word; with base -1, as for the colours, -1 is the
      // first.
      LoadListWord(&word, record.GetInt(f.name), f.listId, f.base);
      // A value without a word keeps its number, so that it is not lost.
      return word.empty() ? std::to_string(record.GetInt(f.name)) : word;
    }
    case K::Text:
      return record.GetText(f.name);
  }
  // Reached only for a kind outside the enumeration; the switch returns for each listed one.
  return std::string();
}

// Identifies one state of a file. The snapshot stores the INI file's time and size and is accepted
// only while both still match exactly.
struct FileStamp {
  bool exists = false;
  int64_t time = 0;
  int32_t size = 0;
};

// The modification time in nanoseconds: an access time changes whenever
// anything reads the file, and whole seconds miss an edit made within the
// second the snapshot was written.
FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  // Anything but a regular file, a folder for example, counts as absent, with time and size left
  // at 0.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.exists = true;
  s.time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.size = static_cast<int32_t>(st.st_size);
  return s;
}

// Writes the lowest byte first, whatever the machine's own byte order, to match
// SettingsRecord::SetWord and XorChecksum. The caller must make sure that four bytes exist at the
// offset.
void StoreWord(std::string& bytes, size_t offset, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[offset + static_cast<size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The cast to uint8_t comes first because char may be signed: a byte 0xFF would otherwise widen to
// 0xFFFFFFFF and set all the higher bits.
uint32_t LoadWord(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + static_cast<size_t>(k)])) << (8 * k);
  return v;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal and does not count as failure; only a real read error
  // gives false.
  return !in.bad();
}

}  // namespace

// ---- The table and the record ------------------------------------------------------------------

const std::vector<SettingsField>& SettingsFields() { return kFields; }

// A linear search, made on each typed get or set by name. The returned pointer is a row of the
// table itself, as FieldIndex needs.
const SettingsField* FindSettingsField(const char* name) {
  if (name == nullptr) return nullptr;
  for (const SettingsField& f : kFields)
    if (SameName(f.name, name)) return &f;
  return nullptr;
}

// The 48 bytes give 384 marks, one per table row. They lie at 852 to 899, between the fields
// Networking (848) and BackendCommunications (900), so no field's bytes overlap them.
static_assert(kRecordKnownMarksSize * 8 >= 128, "room for the known marks");

// Bytes are cleared first because a snapshot and its checksum take in the gaps between fields too.
// Going through SetText also marks the default texts known, so they are stored even if no owner
// supplies them; a text row with a null default stays unknown.
SettingsRecord::SettingsRecord() {
  std::memset(bytes_, 0, sizeof bytes_);
  SetWord(kRecordSizeOffset, static_cast<int32_t>(kSettingsRecordSize));
  for (const SettingsField& f : kFields)
    if (f.kind == K::Text && f.defaultText != nullptr) SetText(f.name, f.defaultText);
}

// Put together byte by byte, so the result does not depend on the machine's byte order or on the
// offset's alignment. The offset is not checked: four bytes from it must lie inside the record.
int32_t SettingsRecord::Word(size_t offset) const {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(bytes_[offset + static_cast<size_t>(k)]) << (8 * k);
  return static_cast<int32_t>(v);
}

void SettingsRecord::SetWord(size_t offset, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int k = 0; k < 4; ++k) bytes_[offset + static_cast<size_t>(k)] = static_cast<uint8_t>((v >> (8 * k)) & 0xFF);
}

int64_t SettingsRecord::Word64(size_t offset) const {
  // The low half must pass through uint32_t: a negative int32_t would be sign-extended and fill
  // the high half with ones.
  uint64_t lo = static_cast<uint32_t>(Word(offset));
  uint64_t hi = static_cast<uint32_t>(Word(offset + 4));
  return static_cast<int64_t>(lo | (hi << 32));
}

void SettingsRecord::SetWord64(size_t offset, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  SetWord(offset, static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFFu)));
  SetWord(offset + 4, static_cast<int32_t>(static_cast<uint32_t>(v >> 32)));
}

double SettingsRecord::GetDouble(const char* name) const {
  const SettingsField* f = FindSettingsField(name);
  if (f == nullptr || f->kind != K::Double) return 0.0;
  uint64_t bits = static_cast<uint64_t>(Word64(f->offset));
  double value;
  // Copies the bit pattern, so every double comes back exactly as SetDouble stored it.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int32_t SettingsRecord::GetInt(const char* name) const {
  const SettingsField* f = FindSettingsField(name);
  if (f == nullptr || f->kind == K::Double || f->kind == K::Text) return 0;
  return Word(f->offset);
}

std::string SettingsRecord::GetText(const char* name) const {
  const SettingsField* f = FindSettingsField(name);
  if (f == nullptr || f->kind != K::Text) return std::string();
  const char* text = reinterpret_cast<const char*>(bytes_ + f->offset);
  // The length is bounded by the field's size because the bytes may come straight from a snapshot,
  // where no terminator is guaranteed.
  return std::string(text, strnlen(text, f->size));
}

void SettingsRecord::SetDouble(const char* name, double value) {
  const SettingsField* f = FindSettingsField(name);
  if (f == nullptr || f->kind != K::Double) return;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  SetWord64(f->offset, static_cast<int64_t>(bits));
  MarkKnown(*f);
}

void SettingsRecord::SetInt(const char* name, int32_t value) {
  const SettingsField* f = FindSettingsField(name);
  if (f == nullptr || f->kind == K::Double || f->kind == K::Text) return;
  // Booleans are reduced to 0 or 1, so SetInt with 5 on a boolean field stores 1.
  SetWord(f->offset, f->kind == K::Boolean ? (value != 0) : value);
  MarkKnown(*f);
}

void SettingsRecord::SetText(const char* name, const std::string& text) {
  const SettingsField* f = FindSettingsField(name);
  if (f == nullptr || f->kind != K::Text) return;
  // One byte is kept for the terminator and longer text is cut: BackendUserId, with 16 bytes,
  // holds at most 15 characters.
  size_t n = text.size() < static_cast<size_t>(f->size) - 1 ? text.size() : static_cast<size_t>(f->size) - 1;
  // Clearing the whole field first supplies the terminator and removes the tail of a longer
  // earlier text, which would otherwise end up in the snapshot.
  std::memset(bytes_ + f->offset, 0, f->size);
  std::memcpy(bytes_ + f->offset, text.data(), n);
  MarkKnown(*f);
}

bool SettingsRecord::IsKnown(const SettingsField& field) const {
  size_t i = FieldIndex(field);
  return (bytes_[kRecordKnownMarksOffset + i / 8] >> (i % 8)) & 1;
}

bool SettingsRecord::IsKnown(const char* name) const {
  const SettingsField* f = FindSettingsField(name);
  return f != nullptr && IsKnown(*f);
}

// The row's position picks a byte and a bit: MouseMode is row 11 counted from 0, so its mark is
// bit 3 of byte 852 + 1 = 853. Passing false clears the mark but leaves the value.
void SettingsRecord::MarkKnown(const SettingsField& field, bool known) {
  size_t i = FieldIndex(field);
  uint8_t& byte = bytes_[kRecordKnownMarksOffset + i / 8];
  if (known)
    byte = static_cast<uint8_t>(byte | (1u << (i % 8)));
  else
    byte = static_cast<uint8_t>(byte & ~(1u << (i % 8)));
}

// Made to be self-cancelling. If the checksum's own word is 0 while X is computed and X is then
// stored there, the sum over the whole buffer becomes X ^ X = 0, which is what the reader tests.
// This needs the checksum at a multiple of 4 and a length divisible by 4, as 4640, 2624 and 76
// are; up to three odd bytes at the end would go unchecked.
uint32_t XorChecksum(const void* buffer, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= length; i += 4)
    sum ^= static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 | static_cast<uint32_t>(p[i + 2]) << 16 |
           static_cast<uint32_t>(p[i + 3]) << 24;
  return sum;
}

bool DecodeSettingText(SettingsRecord* record, const SettingsField& f, const std::string& text) {
  if (text.empty()) return false;
  const char* t = text.c_str();
  // A number must be all number and finite: "abc", "nan" or "inf" is
  // refused (the field keeps its value) and reported by the caller.
  auto refuse = [&] {
    // At most 40 characters of the text are kept, so a damaged entry cannot swell the message. The
    // list grows until TakeRefusedSettings empties it.
    SettingsRecordState().refused.push_back(std::string(f.name) + " = \"" + text.substr(0, 40) + "\"");
    return false;
  };
  switch (f.kind) {
    case K::Double: {
      char* end = nullptr;
      const double v = std::strtod(t, &end);
      while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
      // Three refusals: no number at all, something other than blanks after it ("1.5x"), and a
      // value that is not finite, which also covers overflow such as "1e999". "1.5" followed by
      // spaces passes.
      if (end == t || *end != '\0' || !std::isfinite(v)) return refuse();
      record->SetDouble(f.name, v);
      return true;
    }
    case K::Integer: {
      char* end = nullptr;
      errno = 0;
      (void)std::strtoll(t, &end, 10);
      while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
      // Only the form is tested here; a number too large for the field is accepted and clamped by
      // ApplyStoredInt.
      if (end == t || *end != '\0') return refuse();
      int32_t v = record->GetInt(f.name);
      ApplyStoredInt(t, &v);
      record->SetInt(f.name, v);
      return true;
    }
    case K::Boolean: {
      // -1 stands for "no word matched", since ApplyStoredBool writes only 0 or 1.
      int32_t v = -1;
      ApplyStoredBool(t, &v);
      if (v < 0) return refuse();
      record->SetInt(f.name, v);
      return true;
    }
    case K::Choice: {
      char* end = nullptr;
      long number = std::strtol(t, &end, 10);
      // A text that is entirely a number is stored as the value itself, without adding the base.
      // This is the way back for FormatField's values that have no word. A word that merely starts
      // with digits fails the end test and goes on to the list.
      if (end != t && *end == '\0') {
        record->SetInt(f.name, static_cast<int32_t>(number));
        return true;
      }
      int32_t position = FindListWord(f.listId, text);
      if (position < 0) return refuse();
      // The reverse of FormatField: position 2 in a list with base 4096 gives 4098, and position 0
      // with base -1 gives -1.
      record->SetInt(f.name, position + f.base);
      return true;
    }
    case K::Text:
      record->SetText(f.name, text);
      return true;
  }
  return false;
}

std::vector<std::string> TakeRefusedSettings() {
  std::vector<std::string> refused;
  // The swap leaves the shared list empty, so each refused value is handed out once.
  refused.swap(SettingsRecordState().refused);
  return refused;
}

// ---- Owners -------------------------------------------------------------------------------------

void AddSettingsOwner(SettingsOwner* owner) {
  std::vector<SettingsOwner*>& owners = SettingsRecordState().owners;
  if (owner != nullptr && std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
}

// Covers the owners' own keys only; the record's named fields are not touched here.
void ReadOwnersRegistryKeys() {
  for (SettingsOwner* owner : SettingsRecordState().owners) owner->ReadRegistryKeys();
}

void WriteOwnersRegistryKeys() {
  for (SettingsOwner* owner : SettingsRecordState().owners) owner->WriteRegistryKeys();
}

void CollectSettingsRecord(SettingsRecord* record) {
  *record = SettingsRecordState().held;
  // Set again because the copied record replaced whatever the caller's record held.
  record->SetWord(kRecordSizeOffset, static_cast<int32_t>(kSettingsRecordSize));
  // Replaces a value left in the held record and marks the field known, so it is stored as "No".
  record->SetInt("FastTranslate", 0);
  CollectOwnValues(*record);
  // Last, so that the owners' current values win over the held ones. A field that no owner sets
  // keeps its held value and mark.
  for (SettingsOwner* owner : SettingsRecordState().owners) owner->Collect(*record);
}

void ApplySettingsRecord(const SettingsRecord& record, bool fromSnapshot) {
  SettingsRecordData& s = SettingsRecordState();
  // Kept before the owners run, so an owner that asks for the held record from its Apply already
  // sees the new one.
  s.held = record;
  for (SettingsOwner* owner : s.owners) owner->Apply(record, fromSnapshot);
  // The known test matters here: a field that was never read or collected holds 0, and taking that
  // over would switch the setting off.
  if (fromSnapshot && record.IsKnown("Look3D")) s.grayBackground = record.GetInt("Look3D") != 0;
  if (record.IsKnown("ToolHelpPopup")) s.toolHelpPopup = record.GetInt("ToolHelpPopup") != 0;
}

const SettingsRecord& HeldSettingsRecord() { return SettingsRecordState().held; }

bool IsGrayBackgroundOn() { return SettingsRecordState().grayBackground; }
void SetGrayBackground(bool on) { SettingsRecordState().grayBackground = on; }
bool IsToolHelpPopup() { return SettingsRecordState().toolHelpPopup; }
void SetToolHelpPopup(bool on) { SettingsRecordState().toolHelpPopup = on; }

// ---- INI ----------------------------------------------------------------------------------------------

void WriteSettingsRecordToIni(const SettingsRecord& record, const std::string& iniPath, const char* section) {
  for (const SettingsField& f : kFields) {
    // Skipped fields leave any entry already in the file as it is; nothing is deleted.
    if (!record.IsKnown(f)) continue;
    std::string error;
    if (!platform::WriteProfileString(iniPath, section, f.name, FormatField(record, f), &error))
      RaiseError(kStartupFileErrorIds.write, iniPath.c_str());
  }
}

void ReadSettingsRecordFromIni(SettingsRecord* record, const std::string& iniPath, const char* section) {
  // The section is opened once and then asked for each name, so all fields come from the same
  // object.
  const platform::ProfileSection entries(iniPath, section);
  for (const SettingsField& f : kFields) {
    std::string text;
    // The result can be ignored: a text that fails leaves the field unchanged, and a malformed one
    // is already on the refused list.
    if (entries.Read(f.name, &text)) DecodeSettingText(record, f, text);
  }
}

// ---- Snapshot --------------------------------------------------------------------------------------------

std::string SettingsIniSection() {
  std::string name = LoadNumberedString(kApplicationNameText);
  return name.empty() ? std::string("Quelmar") : name;
}

std::string SettingsIniPath() { return SettingsFilePath(); }

std::string SettingsSnapshotPath() {
  std::string ini = SettingsFilePath();
  size_t slash = ini.find_last_of('/');
  // A path without a slash means the current folder. For a file directly under the root the folder
  // is empty, and adding "/" and the name still gives a correct path.
  std::string folder = slash == std::string::npos ? std::string(".") : ini.substr(0, slash);
  std::string name = LoadNumberedString(kSettingsSnapshotFileText);
  return folder + "/" + name;
}

namespace {

// Every owner's records of one kind, in the order of the owners.
std::vector<std::string> OwnersRecords(SnapshotRecordKind kind) {
  std::vector<std::string> records;
  for (SettingsOwner* owner : SettingsRecordState().owners) {
    // Each owner's records stay together, and the result does not say which owner a record came
    // from.
    std::vector<std::string> own = owner->SnapshotRecords(kind);
    records.insert(records.end(), own.begin(), own.end());
  }
  return records;
}

}  // namespace

// The order of the steps is essential. All INI writing comes first, because the snapshot records
// the file's final time and size; writing to the INI file after the stamp is taken makes the
// snapshot invalid at the next start. The snapshot is written last so that its own time is not
// older than the INI file's.
void WriteSettingsSnapshot() {
  SettingsRecordData& s = SettingsRecordState();
  std::string iniPath = SettingsIniPath();
  std::string section = SettingsIniSection();
  SettingsRecord record;
  CollectSettingsRecord(&record);
  WriteSettingsRecordToIni(record, iniPath, section.c_str());
  WriteElementColoursToIni(iniPath);
  for (SettingsOwner* owner : s.owners) owner->WriteIniSections(iniPath);

  FileStamp ini = StampOf(iniPath);
  record.SetWord64(kRecordIniTimeOffset, ini.exists ? ini.time : 0);
  record.SetWord(kRecordIniSizeOffset, ini.exists ? ini.size : 0);

  std::vector<std::string> sets = OwnersRecords(SnapshotRecordKind::ParameterSets);
  std::vector<std::string> types = OwnersRecords(SnapshotRecordKind::FileTypes);
  // The counts must be in place before the checksum is taken, since they lie inside the bytes it
  // covers.
  record.SetWord(kRecordParameterSetCountOffset, static_cast<int32_t>(sets.size()));
  record.SetWord(kRecordFileTypeCountOffset, static_cast<int32_t>(types.size()));
  // The record started as a copy of the held one and may carry the checksum of an earlier
  // snapshot. Without this 0 the old value would enter the new sum and the total would not cancel.
  record.SetWord(kRecordChecksumOffset, 0);
  record.SetWord(kRecordChecksumOffset, static_cast<int32_t>(XorChecksum(record.Bytes(), kSettingsRecordSize)));

  // The file is the record, then the parameter sets, then the file types, with nothing between
  // them: 2 sets and 3 types give 4640 + 2 * 2624 + 3 * 76 = 10116 bytes.
  std::string content(reinterpret_cast<const char*>(record.Bytes()), kSettingsRecordSize);
  for (std::string set : sets) {
    // Brings each record to its exact size, padding with zero bytes or cutting, because the reader
    // finds records by size alone.
    set.resize(kParameterSetRecordSize, '\0');
    StoreWord(set, kParameterSetChecksumOffset, 0);
    StoreWord(set, kParameterSetChecksumOffset, XorChecksum(set.data(), set.size()));
    content += set;
  }
  for (std::string type : types) {
    type.resize(kFileTypeRecordSize, '\0');
    // A file-type record has its checksum in its first four bytes, so whatever an owner puts there
    // is overwritten.
    StoreWord(type, 0, 0);
    StoreWord(type, 0, XorChecksum(type.data(), type.size()));
    content += type;
  }
  std::string snapshot = SettingsSnapshotPath();
  if (!platform::WriteFileAtomically(snapshot, content)) RaiseError(kStartupFileErrorIds.create, snapshot.c_str());
  // The next collect starts from what was just saved, stamp and counts included.
  s.held = record;
}

namespace {

// The records of a valid snapshot, or false.
bool LoadValidSnapshot(const std::string& snapshotPath, const FileStamp& ini, SettingsRecord* record,
                       std::vector<std::string>* sets, std::vector<std::string>* types) {
  std::string bytes;
  if (!ReadWholeFile(snapshotPath, &bytes) || bytes.size() < kSettingsRecordSize) return false;
  // Bytes that are all zero would pass this test too; the size word, which must be 4640, rejects
  // them below.
  if (XorChecksum(bytes.data(), kSettingsRecordSize) != 0) return false;
  std::memcpy(record->Bytes(), bytes.data(), kSettingsRecordSize);
  if (record->Word(kRecordSizeOffset) != static_cast<int32_t>(kSettingsRecordSize)) return false;
  // Compared for equality, not for newer or older: an INI file put back from an older copy also
  // makes the snapshot invalid.
  if (record->Word64(kRecordIniTimeOffset) != ini.time || record->Word(kRecordIniSizeOffset) != ini.size) return false;
  // Counts are checked against the bytes that are really there before any
  // record is taken.
  uint32_t setCount = LoadWord(bytes, kRecordParameterSetCountOffset);
  // Read as unsigned, so a negative count becomes a huge one and fails the limit test.
  uint32_t typeCount = LoadWord(bytes, kRecordFileTypeCountOffset);
  size_t rest = bytes.size() - kSettingsRecordSize;
  // Dividing the space, instead of multiplying the count, avoids overflow; once this holds, the
  // product on the next line cannot exceed the bytes left. Bytes after the last record are
  // tolerated.
  if (setCount > rest / kParameterSetRecordSize) return false;
  size_t afterSets = rest - setCount * kParameterSetRecordSize;
  if (typeCount > afterSets / kFileTypeRecordSize) return false;
  size_t at = kSettingsRecordSize;
  for (uint32_t i = 0; i < setCount; ++i, at += kParameterSetRecordSize) {
    // A bad record makes the whole snapshot invalid, although earlier ones are already in the
    // lists. The caller uses the lists only on success and overwrites the record otherwise.
    if (XorChecksum(bytes.data() + at, kParameterSetRecordSize) != 0) return false;
    sets->push_back(bytes.substr(at, kParameterSetRecordSize));
  }
  for (uint32_t i = 0; i < typeCount; ++i, at += kFileTypeRecordSize) {
    if (XorChecksum(bytes.data() + at, kFileTypeRecordSize) != 0) return false;
    types->push_back(bytes.substr(at, kFileTypeRecordSize));
  }
  return true;
}

}  // namespace

// With a valid snapshot the record comes from its bytes alone; otherwise the INI entries are laid
// over the program's current values. Both ways end in the same steps: the owners' INI sections,
// the element colours, then the applying of the record.
bool ReadSettingsSnapshot() {
  SettingsRecordData& s = SettingsRecordState();
  std::string iniPath = SettingsIniPath();
  std::string section = SettingsIniSection();
  FileStamp ini = StampOf(iniPath);
  if (ini.exists) {
    // A settings file we may not read is an error the user must see.
    std::FILE* f = std::fopen(iniPath.c_str(), "r");
    // The fclose that follows needs a real file, so it relies on RaiseError not returning.
    if (f == nullptr) RaiseError(kStartupFileErrorIds.open, iniPath.c_str());
    std::fclose(f);
  }
  std::string snapshotPath = SettingsSnapshotPath();
  FileStamp snap = StampOf(snapshotPath);
  SettingsRecord record;
  std::vector<std::string> sets;
  std::vector<std::string> types;
  // Without an INI file the snapshot is ignored, even if intact. Equal times are allowed because
  // the two files are written one right after the other. The cheap tests come first, so an
  // outdated snapshot is not even opened.
  bool valid = ini.exists && snap.exists && snap.time >= ini.time &&
               LoadValidSnapshot(snapshotPath, ini, &record, &sets, &types);
  if (valid) {
    for (SettingsOwner* owner : s.owners) {
      // Every owner gets the complete list, including records that other owners supplied, and has
      // to recognise its own.
      owner->RestoreSnapshotRecords(SnapshotRecordKind::ParameterSets, sets);
      owner->RestoreSnapshotRecords(SnapshotRecordKind::FileTypes, types);
    }
  } else {
    // Collecting first gives a field that the INI file lacks its current value instead of 0. It
    // also replaces everything a failed snapshot load may have left in the record.
    CollectSettingsRecord(&record);
    ReadSettingsRecordFromIni(&record, iniPath, section.c_str());
  }
  // The owners' own sections (the computation options, the basis sets ...)
  // are read either way: a valid snapshot means the INI file still holds what
  // was written with it.
  for (SettingsOwner* owner : s.owners) owner->ReadIniSections(iniPath);
  // The snapshot does not hold the element colours: they come from the INI file.
  ReadElementColoursFromIni(iniPath);
  ApplySettingsRecord(record, valid);
  return valid;
}

// ---- Store choice ------------------------------------------------------------------------------------------

bool IsSettingsInRegistry() { return SettingsRecordState().inRegistry; }
// Changes the choice only; no values are moved from one store to the other.
void SetSettingsInRegistry(bool inRegistry) { SettingsRecordState().inRegistry = inRegistry; }

void ChooseSettingsStoreFromEnvironment() { SettingsRecordState().inRegistry = RegistryChosenByEnvironment(); }

// Also drops refused texts not yet taken and reads the environment again. The owners themselves
// are not destroyed, but they must be added again to take part.
void ResetSettingsRecord() { SettingsRecordState() = SettingsRecordData{}; }

}  // namespace command
