// Parameter-set configuration: kinds, set lists, settings records and their
// storage, and the atom-type tables.
#include "forcefield/parameter_sets.h"

#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/string_library.h"
#include "core/text_helpers.h"
#include "command/ui_helpers.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"
#include "forcefield/parameter_tables.h"
#include "platform/registry/registry.h"

namespace forcefield {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// Keeps the parameter-set configuration of seven force-field kinds in one static state, filled on
// first use from the registry or the INI file. Loading a kind brings in its set names, a settings
// record for each set, the current index and the name of its atom-type file. The atom-type table
// is read later, when first asked for, and dropped when the current set changes, which the
// listeners are told. Kinds 4 and 5 are later versions of kinds 1 and 2 and share their storage
// key and list of names, so choosing a set can also switch the kind.
struct KindState {
  int32_t typeCount = 0;
  int32_t currentSet = 0;
  int32_t setCount = 0;
  int32_t versionItem = 0;
  bool hasTable = false;
  AtomTypeTable table;
  bool typeTableIsDbf = false;
  bool namesLoaded = false;
  std::string typeTableFile;
};

// The kinds array is indexed by the kind number, while records holds the sets of the loaded kinds
// together, told apart by their kind field. It is a list so that pointers to records stay valid
// while other kinds are loaded.
struct SetsState {
  KindState kinds[7];
  std::list<ParameterSetSettings> records;
  std::vector<AtomTypeTableListener> listeners;
};

SetsState& ParameterSetsState() {
  static SetsState state;
  return state;
}

bool ValidKind(int32_t kind) { return kind >= 0 && kind < 7; }

// ---- The settings rows -----------------------------------------------------------------------------

enum class RowType { Double, Text, Enum };

// One stored value of a set. Reading and saving walk the table of these rows, so a new Enum or
// Double row also needs a case in EnumField or DoubleField: those return null for an id they lack,
// and their results are used without a test.
struct SettingsRow {
  int32_t id;
  const char* name;
  uint32_t kinds;    // bit k = kind k
  RowType type;
  uint32_t allowed;  // enumerations: bit i = item i
  int32_t file;      // text rows: the file slot; -1 otherwise
};

// Bits 1 to 5 set: 2 + 4 + 8 + 16 + 32 = 62 = 0x3E. In the same way 0x1A means kinds 1, 3 and 4,
// and 0x24 means kinds 2 and 5.
constexpr uint32_t kKinds1To5 = 0x3E;
// Rows may share a file slot only when their kinds do not overlap. Slot 3 serves FourierImpTorsion
// for kinds 1, 3 and 4 and QuadraticImpTorsion for kinds 2 and 5. Kind 6 has no row, so no values
// of its sets are read from or written to storage.
constexpr SettingsRow kRows[] = {
    {kValueFileFormat, "FileFormat", 0x3F, RowType::Enum, (1u << 7) | (1u << 8), -1},
    {kValueDielectric, "Dielectric", kKinds1To5, RowType::Enum, (1u << 9) | (1u << 10), -1},
    {kValueDielectricScale, "DielectricScale", kKinds1To5, RowType::Double, 0, -1},
    {kValueElectrostatic14Scale, "1-4ElectrostaticScale", kKinds1To5, RowType::Double, 0, -1},
    {kValueVdw14Scale, "1-4VanDerWaalsscale", 0x1A, RowType::Double, 0, -1},
    {kValueAtomVdwFormat, "6-12AtomVDWFormat", kKinds1To5, RowType::Enum, (1u << 3) | (1u << 4) | (1u << 5), -1},
    {kValuePairVdwFormat, "6-12PairVDWFormat", kKinds1To5, RowType::Enum, (1u << 3) | (1u << 4) | (1u << 6), -1},
    {kValueQuadraticStretch, "QuadraticStretch", kKinds1To5, RowType::Text, 0, 0},
    {kValueQuadraticBend, "QuadraticBend", kKinds1To5, RowType::Text, 0, 1},
    {kValueFourierTorsion, "FourierTorsion", kKinds1To5, RowType::Text, 0, 2},
    {kValueFourierImpTorsion, "FourierImpTorsion", 0x1A, RowType::Text, 0, 3},
    {kValueQuadraticImpTorsion, "QuadraticImpTorsion", 0x24, RowType::Text, 0, 3},
    {kValueAtomVdw, "6-12AtomVDW", kKinds1To5, RowType::Text, 0, 4},
    {kValuePairVdw, "6-12PairVDW", kKinds1To5, RowType::Text, 0, 5},
    {kValueAtom14Vdw, "6-12Atom14VDW", 0x24, RowType::Text, 0, 6},
    {kValuePairHBond, "10-12PairHBond", 0x02, RowType::Text, 0, 6},
    {kValueOrvElectrostatics, "ORVElectrostatics", 0x01, RowType::Enum, 0xFu << 11, -1},
    {kValueOrvStretch, "ORVStretch", 0x01, RowType::Text, 0, 0},
    {kValueOrvBend, "ORVBend", 0x01, RowType::Text, 0, 1},
    {kValueOrvBend4, "ORVBend4", 0x01, RowType::Text, 0, 2},
    {kValueOrvBend3, "ORVBend3", 0x01, RowType::Text, 0, 3},
    {kValueOrvOopBend, "ORVOOPBend", 0x01, RowType::Text, 0, 4},
    {kValueOrvStretchBend, "ORVStretchBend", 0x01, RowType::Text, 0, 5},
    {kValueOrvTorsion, "ORVTorsion", 0x01, RowType::Text, 0, 6},
    {kValueOrvTorsion4, "ORVTorsion4", 0x01, RowType::Text, 0, 7},
    {kValueOrvAtomVdw, "ORVAtomVDW", 0x01, RowType::Text, 0, 8},
    {kValueOrvPairVdw, "ORVPairVDW", 0x01, RowType::Text, 0, 9},
    {kValueOrvCubicStretch, "ORVCubicStretch", 0x01, RowType::Double, 0, -1},
    {kValueUreyBradley, "UreyBradleyStretch", 0x20, RowType::Text, 0, 7},
};

// The index is the item number kept in the records and the bit number in the allowed masks: (1u <<
// 7) | (1u << 8) admits Dbf and Text. Items 0 to 2 have no word, so searches start at 3.
const char* const kEnumTexts[] = {"",         "",        "",         "RStarEpsilon", "SigmaEpsilon",
                                  "SlaterKirkwood", "AijBij", "Dbf", "Text", "Constant", "DistanceDepend",
                                  "BondDipoles", "ConnectedBondDipoles", "AtomicCharges", "None"};

const SettingsRow* FindRow(int32_t id) {
  for (const SettingsRow& r : kRows)
    if (r.id == id) return &r;
  return nullptr;
}

bool RowApplies(const SettingsRow& row, int32_t kind) { return ValidKind(kind) && (row.kinds & (1u << kind)) != 0; }

int32_t* EnumField(ParameterSetSettings* r, int32_t id) {
  switch (id) {
    case kValueFileFormat: return &r->fileFormatItem;
    case kValueDielectric: return &r->optionInt;
    case kValueAtomVdwFormat: return &r->atomVdwFormat;
    case kValuePairVdwFormat: return &r->pairVdwFormat;
    case kValueOrvElectrostatics: return &r->electrostatics;
    default: return nullptr;
  }
}

// DielectricScale and ORVCubicStretch share optionA. That works because the first applies to kinds
// 1 to 5 and the second to kind 0, so a record uses it for only one of them.
double* DoubleField(ParameterSetSettings* r, int32_t id) {
  switch (id) {
    case kValueDielectricScale:
    case kValueOrvCubicStretch: return &r->optionA;
    case kValueElectrostatic14Scale: return &r->optionB;
    case kValueVdw14Scale: return &r->optionC;
    default: return nullptr;
  }
}

std::string UpperName(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string LoadText(int32_t id) { return LoadNumberedString(static_cast<uint32_t>(id)); }

std::string Word(int32_t listId, int32_t index) {
  std::string word;
  LoadListWord(&word, index, listId, 0);
  return word;
}

// Splits at commas, blanks and tabs. A run of separators yields no empty name, so "a, b," gives
// just a and b, and an empty list gives no names.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  std::string current;
  for (char c : list) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

// ---- Where the settings live -------------------------------------------------------------------------

// The settings source of one key or section: the registry, or the INI file.
struct SettingsPlace {
  bool registry = true;
  std::string path;  // registry key path or INI section
  RegistryKey key;

  // An empty stored text counts as missing in both sources, so callers keep their default for it.
  bool Read(const char* name, std::string* text) const {
    if (registry) {
      if (!key.IsOpen()) return false;
      return key.QueryString(name, text) && !text->empty();
    }
    char buffer[kSettingsTextSize];
    int n = ReadIniString(path.c_str(), name, "", buffer, sizeof buffer, SettingsIniPath().c_str());
    text->assign(buffer, static_cast<size_t>(n));
    return n > 0;
  }
};

// Uses the base kind, so kinds 4 and 5 read and write under the key of kinds 1 and 2;
// VariantPrefix keeps apart the values that must differ.
std::string KindKeyName(int32_t kind) { return GetForceFieldName(BaseForceFieldKind(kind)); }

SettingsPlace OpenKindPlace(int32_t kind) {
  SettingsPlace p;
  p.registry = IsSettingsInRegistry();
  if (p.registry) {
    p.path = std::string(kSettingsRootKey) + "\\" + KindKeyName(kind);
    p.key = RegistryKey::Open(RegistryRoot::CurrentUser, p.path);
  } else {
    p.path = KindKeyName(kind);
  }
  return p;
}

// Registry keys nest, so the set is a subkey of its kind; INI sections do not, so kind and set are
// joined with a comma. SaveParameterSetSettings builds the same two paths and must stay in step.
SettingsPlace OpenSetPlace(int32_t kind, const std::string& setName) {
  SettingsPlace p;
  p.registry = IsSettingsInRegistry();
  if (p.registry) {
    p.path = std::string(kSettingsRootKey) + "\\" + KindKeyName(kind) + "\\" + setName;
    p.key = RegistryKey::Open(RegistryRoot::CurrentUser, p.path);
  } else {
    p.path = KindKeyName(kind) + "," + setName;
  }
  return p;
}

const char* VariantPrefix(int32_t kind) { return kind == 4 ? "Amber94" : kind == 5 ? "Charmm22" : ""; }

std::string ReadWithDefault(const SettingsPlace& p, const std::string& name, const std::string& fallback) {
  std::string text;
  return p.Read(name.c_str(), &text) ? text : fallback;
}

// ---- Defaults -------------------------------------------------------------------------------------------

int32_t DefaultSetListId(int32_t kind) {
  static const int32_t kIds[] = {9345, 9307, 9339, 9313, 9306, 9338, 9323};
  return kIds[kind];
}

void NotifyTableDropped(int32_t kind) {
  for (const AtomTypeTableListener& l : ParameterSetsState().listeners) l(kind);
}

// The table is cleared before the listeners run, so one that asks for the table again gets a newly
// built one and not the old data. Nothing is announced when no table was held.
void DropTable(int32_t kind) {
  KindState& k = ParameterSetsState().kinds[kind];
  const bool had = k.hasTable;
  k.hasTable = false;
  k.table = AtomTypeTable{};
  k.typeCount = 0;
  if (had) NotifyTableDropped(kind);
}

void LoadParameterSetList(const std::string& list, int32_t kind);

// Runs once for a kind until namesLoaded is cleared. For kinds 4 and 5 an absent prefixed file
// format or current set falls back to the plain value of the base kind, while an absent atom-type
// file falls back to the word list.
void LoadKind(int32_t kind) {
  KindState& k = ParameterSetsState().kinds[kind];
  if (k.namesLoaded) return;
  SettingsPlace place = OpenKindPlace(kind);
  const std::string prefix = VariantPrefix(kind);
  const bool variant = !prefix.empty();
  std::string names = ReadWithDefault(place, "CustomNames", LoadText(DefaultSetListId(kind)));
  std::string typeFile = ReadWithDefault(place, "AtomTypeMass", Word(kTypeTableFilesList, kind));
  if (variant) typeFile = ReadWithDefault(place, prefix + "AtomTypeMass", Word(kTypeTableFilesList, kind));
  std::string format = Word(kTypeTableFormatsList, kind);
  format = ReadWithDefault(place, "FileFormat", format);
  if (variant) format = ReadWithDefault(place, prefix + "FileFormat", format);
  bool dbf = false;
  if (CompareNoCase(format.c_str(), "Dbf", 4) == 0) {
    dbf = true;
  } else if (CompareNoCase(format.c_str(), "Text", 5) != 0) {
    ShowWarning(kWarnBadFileFormat, place.path.c_str());
  }
  int32_t current = std::atoi(ReadWithDefault(place, "CurrentFiles", "0").c_str());
  if (variant) {
    current = std::atoi(ReadWithDefault(place, prefix + "CurrentFiles", std::to_string(current)).c_str());
    // Places 0 to 2 belong to the base kind and those from 3 to the later version. A plain
    // CurrentFiles of 1 with no prefixed value would give 1 here and is raised to 3.
    if (current < 3) current = 3;
  }
  const int32_t version = std::atoi(ReadWithDefault(place, "MMVersionIditem", std::to_string(current)).c_str());
  k.typeTableIsDbf = dbf;
  k.typeTableFile = typeFile;
  k.setCount = static_cast<int32_t>(SplitNames(names).size());
  // Set before the records are loaded: LoadParameterSetList calls FindParameterSetSettings, which
  // calls LoadKind again, and without the flag that recursion would not end.
  k.namesLoaded = true;
  LoadParameterSetList(names, kind);
  // Counted again from the records, because repeated and too long names in the list get no record.
  k.setCount = static_cast<int32_t>(ListParameterSetNames(kind).size());
  // The -1 makes the selection below count as a change and marks it as loading, so that no engine
  // restart is requested.
  k.currentSet = -1;
  SetCurrentParameterSet(kind, current);
  // Assigned last, since selecting the set overwrites versionItem with its index.
  k.versionItem = version;
}

void LoadParameterSetList(const std::string& list, int32_t kind) {
  std::vector<std::string> names = SplitNames(list);
  // An empty list still yields one set, named after the force field.
  if (names.empty()) names.push_back(GetForceFieldName(kind));
  for (const std::string& name : names) {
    if (FindParameterSetSettings(name, kind) != nullptr) continue;
    if (static_cast<int32_t>(name.size()) > kMaxSetNameLength) {
      // The settings snapshot keeps 15 characters; a longer name is left out.
      ShowWarning(kErrSetNameTooLong, name.c_str(), kMaxSetNameLength);
      continue;
    }
    ParameterSetSettings r;
    ReadParameterSetSettings(name, &r, kind);
    // The format number is derived again from the item: Dbf gives 1 and anything else 2, even
    // where the defaults left 0.
    r.fileFormat = r.fileFormatItem == kFileFormatDbf ? 1 : 2;
    if (kind == 3) r.optionInt = kDielectricConstant;
    ParameterSetsState().records.push_back(std::move(r));
  }
}

// ---- Atom-type tables -------------------------------------------------------------------------------

void BuildTypeTable(int32_t kind) {
  KindState& k = ParameterSetsState().kinds[kind];
  LoadKind(kind);
  GetCurrentParameterSetSettings(kind);
  const std::string path = ForceFieldFilePath(k.typeTableFile);
  ParameterTable table;
  table.Open(path, k.typeTableIsDbf);
  AtomTypeTable t;
  t.kind = kind;
  // Index 0 is the placeholder type, so types read from the file start at 1.
  t.names.push_back("**");
  t.masses.push_back(1.0);
  std::vector<std::string> fields;
  int32_t line = 0;
  while (table.NextEntry(&fields)) {
    ++line;
    double mass = 0;
    // An entry needs a name and a readable mass. An error raised here is caught in
    // GetAtomTypeTable; since the table is still a local, nothing of a half-read file reaches the
    // kind.
    if (fields.size() < 2 || !ParseTableNumber(fields[1], &mass)) RaiseError(kErrTableLine, line, path.c_str());
    if (fields[0].size() > static_cast<size_t>(kMaxTypeNameLength))
      RaiseError(kErrTypeNameTooLong, fields[0].c_str(), line, path.c_str());
    t.names.push_back(UpperName(fields[0]));
    t.masses.push_back(mass);
    // The count includes the placeholder, so the file may hold kMaxAtomTypes - 1 types, the number
    // given in the message.
    if (t.names.size() > static_cast<size_t>(kMaxAtomTypes))
      RaiseError(kErrTypeTableTooLarge, path.c_str(), kMaxAtomTypes - 1);
  }
  k.table = std::move(t);
  k.typeCount = static_cast<int32_t>(k.table.names.size());
  k.hasTable = true;
}

}  // namespace

// ---- Rows and records ---------------------------------------------------------------------------------

const char* ParameterEnumText(int32_t item) { return item >= 0 && item <= 14 ? kEnumTexts[item] : ""; }

const char* ParameterValueName(int32_t valueId) {
  if (valueId == kValueAtomTypeMass) return "AtomTypeMass";
  const SettingsRow* row = FindRow(valueId);
  return row != nullptr ? row->name : "";
}

std::string GetSettingsFile(const ParameterSetSettings& record, int32_t valueId) {
  const SettingsRow* row = FindRow(valueId);
  // The kind must be tested as well as the type: slot 1 is ORVBend for kind 0 and QuadraticBend
  // for kinds 1 to 5, so without the test an id of another kind would return the wrong term's
  // file.
  if (row == nullptr || row->type != RowType::Text || !RowApplies(*row, record.kind)) return {};
  return record.files[static_cast<size_t>(row->file)];
}

void SetSettingsFile(ParameterSetSettings* record, int32_t valueId, const std::string& name) {
  const SettingsRow* row = FindRow(valueId);
  if (row == nullptr || row->type != RowType::Text || !RowApplies(*row, record->kind)) return;
  record->files[static_cast<size_t>(row->file)] = name;
}

namespace {

void PutBytes(std::string* out, size_t at, const void* data, size_t n) { std::memcpy(out->data() + at, data, n); }

// Copies at most size - 1 bytes and relies on the zero-filled buffer for the terminator: a text of
// 300 characters in a 256-byte field keeps 255.
void PutText(std::string* out, size_t at, const std::string& text, size_t size) {
  std::memcpy(out->data() + at, text.data(), std::min(text.size(), size - 1));
}

template <typename T>
void PutValue(std::string* out, size_t at, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  PutBytes(out, at, bytes, sizeof(T));  // the machine is little-endian, as the layout
}

template <typename T>
T GetValue(const std::string& in, size_t at) {
  T value;
  std::memcpy(&value, in.data() + at, sizeof(T));
  return value;
}

bool GetText(const std::string& in, size_t at, size_t size, std::string* text) {
  const char* start = in.data() + at;
  const void* end = std::memchr(start, '\0', size);
  if (end == nullptr) return false;
  text->assign(start, static_cast<const char*>(end));
  return true;
}

static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4);

}  // namespace

// Writes a fixed-size image whose layout depends on the kind. File slots are 256 bytes apart: slot
// 3 lies at 36 + 768 = 804 for kind 0 and at 56 + 768 = 824 for kinds 1 to 5. The set name is at
// 2608 in every layout, past the longest file block, which ends at 36 + 2560 = 2596. The image of
// kind 0 has no place for optionInt.
std::string SerializeParameterSetSettings(const ParameterSetSettings& r) {
  std::string out(kParameterSetSettingsBytes, '\0');
  PutValue<int32_t>(&out, 4, r.kind);
  PutValue<int32_t>(&out, 8, r.fileFormat);
  PutValue<int32_t>(&out, 12, r.fileFormatItem);
  if (r.kind == 6) {
    PutText(&out, 16, r.files[0], 256);
  } else if (r.kind == 0) {
    PutValue<double>(&out, 24, r.optionA);
    PutValue<int32_t>(&out, 32, r.electrostatics);
    for (size_t i = 0; i < 10; ++i) PutText(&out, 36 + 256 * i, r.files[i], 256);
  } else {
    PutValue<int32_t>(&out, 16, r.optionInt);
    PutValue<double>(&out, 24, r.optionA);
    PutValue<double>(&out, 32, r.optionB);
    PutValue<double>(&out, 40, r.optionC);
    PutValue<int32_t>(&out, 48, r.pairVdwFormat);
    PutValue<int32_t>(&out, 52, r.atomVdwFormat);
    for (size_t i = 0; i < 8; ++i) PutText(&out, 56 + 256 * i, r.files[i], 256);
  }
  PutText(&out, 2608, r.setName, 16);
  return out;
}

bool ParseParameterSetSettings(const std::string& in, ParameterSetSettings* record) {
  // Size and kind are tested first, since the size makes the fixed offsets readable and the kind
  // chooses the layout. Reading goes into a local record, so a refusal leaves the caller's one
  // unchanged.
  if (in.size() != kParameterSetSettingsBytes) return false;
  ParameterSetSettings r;
  r.kind = GetValue<int32_t>(in, 4);
  if (!ValidKind(r.kind)) return false;
  r.fileFormat = GetValue<int32_t>(in, 8);
  r.fileFormatItem = GetValue<int32_t>(in, 12);
  if (r.kind == 6) {
    if (!GetText(in, 16, 256, &r.files[0])) return false;
  } else if (r.kind == 0) {
    r.optionA = GetValue<double>(in, 24);
    r.electrostatics = GetValue<int32_t>(in, 32);
    for (size_t i = 0; i < 10; ++i)
      if (!GetText(in, 36 + 256 * i, 256, &r.files[i])) return false;
  } else {
    r.optionInt = GetValue<int32_t>(in, 16);
    r.optionA = GetValue<double>(in, 24);
    r.optionB = GetValue<double>(in, 32);
    r.optionC = GetValue<double>(in, 40);
    r.pairVdwFormat = GetValue<int32_t>(in, 48);
    r.atomVdwFormat = GetValue<int32_t>(in, 52);
    for (size_t i = 0; i < 8; ++i)
      if (!GetText(in, 56 + 256 * i, 256, &r.files[i])) return false;
  }
  if (!GetText(in, 2608, 16, &r.setName)) return false;
  *record = std::move(r);
  return true;
}

// ---- Defaults and settings I/O -------------------------------------------------------------------------

void SetParameterSetDefaults(int32_t kind, ParameterSetSettings* r, int what) {
  // With what at 0 the numeric and enumerated values are set; any other value sets the file format
  // and file names from numbered strings. ReadParameterSetSettings applies the first half at the
  // start and the second only when no stored value was usable.
  if (what == 0) {
    switch (kind) {
      case 0:
        r->optionInt = kDielectricConstant;
        // For kind 0 optionA is the cubic stretch value, not a dielectric scale.
        r->optionA = -2.0;
        r->electrostatics = kElectrostaticsBondDipoles;
        break;
      case 1:
      case 4:
        r->optionInt = kDielectricDistanceDepend;
        r->optionA = 1.0;
        r->optionB = kind == 1 ? 0.5 : 0.833;
        r->optionC = 0.5;
        r->pairVdwFormat = r->atomVdwFormat = kFormatRStarEpsilon;
        break;
      case 2:
      case 5:
        r->optionInt = kDielectricDistanceDepend;
        r->optionA = r->optionB = r->optionC = 1.0;
        r->pairVdwFormat = r->atomVdwFormat = kFormatRStarEpsilon;
        break;
      case 3:
        r->optionInt = kDielectricConstant;
        r->optionA = 1.0;
        r->optionB = 0.5;
        r->optionC = 0.125;
        r->pairVdwFormat = r->atomVdwFormat = kFormatSigmaEpsilon;
        break;
      default: break;
    }
    return;
  }
  struct FileDefaults {
    int32_t format;
    std::vector<std::pair<int32_t, int32_t>> files;  // slot, message
  };
  FileDefaults d;
  switch (kind) {
    case 0:
      // The string numbers do not follow the slots: slot 5, the stretch-bend file, takes 9347, and
      // slot 1 goes on with 9348.
      d = {9344, {{0, 9346}, {1, 9348}, {2, 9349}, {3, 9350}, {4, 9351}, {5, 9347}, {6, 9352}, {7, 9353},
                  {8, 9354}, {9, 9355}}};
      break;
    case 1:
    case 4:
      d = {9296, {{0, 9298}, {1, 9299}, {2, 9300}, {3, 9301}, {4, 9302}, {5, 9303}}};
      if (kind == 1) d.files.push_back({6, 9304});
      break;
    case 2:
    case 5:
      d = {9328, {{0, 9330}, {1, 9331}, {2, 9332}, {3, 9333}, {4, 9334}, {5, 9335}, {6, 9336}}};
      if (kind == 5) d.files.push_back({7, 9337});
      break;
    case 3: d = {9312, {{0, 9314}, {1, 9315}, {2, 9316}, {3, 9317}, {4, 9318}, {5, 9319}}}; break;
    case 6: d = {9322, {{0, 9324}}}; break;
    default: return;
  }
  const std::string format = LoadText(d.format);
  const int32_t f = CompareNoCase(format.c_str(), "Text", 5) == 0  ? 2
                    : CompareNoCase(format.c_str(), "Dbf", 4) == 0 ? 1
                                                                    : 0;
  r->fileFormat = f;
  r->fileFormatItem = f == 2 ? kFileFormatText : f == 1 ? kFileFormatDbf : 0;
  for (const auto& [slot, id] : d.files) r->files[static_cast<size_t>(slot)] = LoadText(id);
}

namespace {

// A value of a parameter set as the report of refused settings names it.
std::string RowLabel(int32_t kind, const std::string& setName, const SettingsRow& row) {
  return KindKeyName(kind) + "\\" + setName + "\\" + row.name;
}

// The stored text of a factor: one finite number, within the range the
// Molecular Mechanics options allow (a dielectric scale of 1 to 1000, 1-4
// scales of 0 to 1). False for anything else.
bool ReadStoredFactor(int32_t id, const std::string& text, double* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtod also accepts inf and nan and stops at the first character it cannot use, hence the
  // tests that the rest is blank and the number finite. So "0.5 " is taken, while "0.5x" and "nan"
  // are refused.
  const double v = std::strtod(start, &end);
  if (end == start) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !std::isfinite(v)) return false;
  // The ranges include their ends. ORVCubicStretch has none, so its default of -2 passes when it
  // is read back.
  if (id == kValueDielectricScale && (v < 1 || v > 1000)) return false;
  if ((id == kValueElectrostatic14Scale || id == kValueVdw14Scale) && (v < 0 || v > 1)) return false;
  *value = v;
  return true;
}

}  // namespace

void ReadParameterSetSettings(const std::string& setName, ParameterSetSettings* record, int32_t kind) {
  ParameterSetSettings r;
  r.kind = kind;
  r.setName = setName;
  SetParameterSetDefaults(kind, &r, 0);
  SettingsPlace place = OpenSetPlace(kind, setName);
  bool any = false;
  for (const SettingsRow& row : kRows) {
    if (!RowApplies(row, kind)) continue;
    std::string text;
    if (!place.Read(row.name, &text)) continue;
    switch (row.type) {
      case RowType::Text:
        r.files[static_cast<size_t>(row.file)] = text;
        any = true;
        break;
      case RowType::Double: {
        // A number its term cannot take (not a number, infinite, or out of
        // the range the options dialog allows) keeps the default and is
        // named in the report of refused settings.
        double value = 0;
        if (!ReadStoredFactor(row.id, text, &value)) {
          NoteRefusedStoredValue(RowLabel(kind, setName, row).c_str(), text.c_str());
          break;
        }
        *DoubleField(&r, row.id) = value;
        any = true;
        break;
      }
      case RowType::Enum: {
        int32_t item = -1;
        // Only words the row allows are taken. The lengths are compared first because the
        // comparison covers just text.size() characters; without that "Te" would match Text.
        for (int32_t i = 3; i <= 14; ++i)
          if ((row.allowed & (1u << i)) != 0 && text.size() == std::strlen(kEnumTexts[i]) &&
              CompareNoCase(text.c_str(), kEnumTexts[i], text.size()) == 0)
            item = i;
        if (item < 0) {
          // A word of no kind is named; a word of another row's kind (the
          // Slater-Kirkwood form, which pair tables do not have) keeps the
          // default without a word, as the sets written at a first run ask.
          bool anyWord = false;
          for (int32_t i = 3; i <= 14; ++i)
            anyWord = anyWord || (text.size() == std::strlen(kEnumTexts[i]) &&
                                  CompareNoCase(text.c_str(), kEnumTexts[i], text.size()) == 0);
          if (row.id == kValueFileFormat) ShowWarning(kWarnBadFileFormat, place.path.c_str());
          else if (!anyWord) NoteRefusedStoredValue(RowLabel(kind, setName, row).c_str(), text.c_str());
          break;
        }
        *EnumField(&r, row.id) = item;
        any = true;
        break;
      }
    }
  }
  if (kind == 2) r.optionC = 1.0;
  // File names get their defaults only when nothing usable was stored. A set with even one
  // accepted value and no stored file names keeps them empty.
  if (!any) SetParameterSetDefaults(kind, &r, 1);
  *record = std::move(r);
}

void SaveParameterSetSettings(const ParameterSetSettings& r) {
  const bool registry = IsSettingsInRegistry();
  RegistryKey key;
  const std::string keyPath = std::string(kSettingsRootKey) + "\\" + KindKeyName(r.kind) + "\\" + r.setName;
  const std::string section = KindKeyName(r.kind) + "," + r.setName;
  if (registry) {
    key = RegistryKey::Create(RegistryRoot::CurrentUser, keyPath);
    if (!key.IsOpen()) {
      ShowErrorText("Registry error creating %s", keyPath.c_str());
      return;
    }
  }
  ParameterSetSettings copy = r;
  for (const SettingsRow& row : kRows) {
    if (!RowApplies(row, r.kind)) continue;
    std::string text;
    switch (row.type) {
      case RowType::Text: text = r.files[static_cast<size_t>(row.file)]; break;
      case RowType::Double: {
        char number[32];
        // Seven significant digits are kept: 0.833 is written as 0.833, and 0.83333333 as
        // 0.8333333.
        std::snprintf(number, sizeof number, "%.7g", *DoubleField(&copy, row.id));
        text = number;
        break;
      }
      // An item with no word is written as an empty text, which reads back as missing and so gives
      // the default.
      case RowType::Enum: text = ParameterEnumText(*EnumField(&copy, row.id)); break;
    }
    if (registry)
      WriteRegistryString(text.c_str(), key, row.name);
    else
      WriteIniValue(section.c_str(), text.c_str(), row.name);
  }
}

void SaveCustomParameterSets(int32_t kind) {
  int32_t index = 0;
  for (const ParameterSetSettings& r : ParameterSetsState().records) {
    if (r.kind != kind) continue;
    // Kinds 1 and 4, and kinds 2 and 5, write to the same keys and take their names from the same
    // list. The base kind therefore writes places 0 to 2 and the later one those from 3, so
    // neither overwrites the other's sets. The index counts only records of this kind.
    const bool write = (kind == 1 || kind == 2) ? index < 3 : (kind == 4 || kind == 5) ? index >= 3 : true;
    if (write) SaveParameterSetSettings(r);
    ++index;
  }
}

void WriteForceFieldKeys() {
  for (int32_t kind = 0; kind < 7; ++kind) {
    KindState& k = ParameterSetsState().kinds[kind];
    // A kind not loaded has nothing to save, and asking for its names below would load it.
    if (!k.namesLoaded) continue;
    const std::string prefix = VariantPrefix(kind);
    const std::string list = GetParameterSetNames(kind);
    if (IsSettingsInRegistry()) {
      RegistryKey key = RegistryKey::Create(RegistryRoot::CurrentUser,
                                            std::string(kSettingsRootKey) + "\\" + KindKeyName(kind));
      if (!key.IsOpen()) continue;
      // CurrentFiles carries the prefix because each version keeps its own; MMVersionIditem and
      // CustomNames do not, as both versions share them. When both are loaded, kind 4 is written
      // after kind 1 and decides the shared values.
      WriteRegistryInt(key, k.currentSet, (prefix + "CurrentFiles").c_str());
      WriteRegistryInt(key, k.versionItem, "MMVersionIditem");
      WriteRegistryString(k.typeTableFile.c_str(), key, (prefix + "AtomTypeMass").c_str());
      WriteRegistryString(k.typeTableIsDbf ? "Dbf" : "Text", key, (prefix + "FileFormat").c_str());
      WriteRegistryString(list.c_str(), key, "CustomNames");
    } else {
      const std::string section = KindKeyName(kind);
      WriteIniInt(section.c_str(), k.currentSet, (prefix + "CurrentFiles").c_str());
      WriteIniInt(section.c_str(), k.versionItem, "MMVersionIditem");
      WriteIniValue(section.c_str(), k.typeTableFile.c_str(), (prefix + "AtomTypeMass").c_str());
      WriteIniValue(section.c_str(), list.c_str(), "CustomNames");
    }
    SaveCustomParameterSets(kind);
  }
}

// Forces a fresh load at the next query. Pointers from FindParameterSetSettings to records of this
// kind become invalid here.
void ReloadParameterSetNames(int32_t kind) {
  if (!ValidKind(kind)) return;
  std::list<ParameterSetSettings>& records = ParameterSetsState().records;
  records.remove_if([kind](const ParameterSetSettings& r) { return r.kind == kind; });
  ParameterSetsState().kinds[kind].namesLoaded = false;
  DropTable(kind);
}

void QueryAllParameterSetNames() {
  // The returned text is dropped; the calls are made because they load the kinds.
  for (int32_t kind = 0; kind < 7; ++kind) GetParameterSetNames(kind);
}

// ---- Kinds and sets -----------------------------------------------------------------------------------

std::vector<std::string> ListParameterSetNames(int32_t kind) {
  std::vector<std::string> names;
  if (!ValidKind(kind)) return names;
  // Must come before the walk, which sees only records that exist. They stand in the order of the
  // stored list, and the position of a name in the result is its set index.
  LoadKind(kind);
  for (const ParameterSetSettings& r : ParameterSetsState().records)
    if (r.kind == kind) names.push_back(r.setName);
  return names;
}

std::string GetParameterSetNames(int32_t kind) {
  std::string list;
  for (const std::string& name : ListParameterSetNames(kind)) {
    if (!list.empty()) list += ",";
    list += name;
  }
  return list;
}

int32_t GetCurrentParameterSet(int32_t kind) {
  if (!ValidKind(kind)) return 0;
  LoadKind(kind);
  return ParameterSetsState().kinds[kind].currentSet;
}

std::string GetCurrentParameterSetName(int32_t kind) {
  std::vector<std::string> names = ListParameterSetNames(kind);
  const int32_t i = GetCurrentParameterSet(kind);
  return i >= 0 && i < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(i)] : std::string();
}

int32_t GetParameterVersionItem(int32_t kind) {
  if (!ValidKind(kind)) return 0;
  LoadKind(kind);
  return ParameterSetsState().kinds[kind].versionItem;
}

// Compares the name with case, unlike UseParameterSetByName. The pointer leads into the shared
// record list, so changes through it take effect there; it stays valid until the record is
// removed.
ParameterSetSettings* FindParameterSetSettings(const std::string& name, int32_t kind) {
  if (ValidKind(kind)) LoadKind(kind);
  for (ParameterSetSettings& r : ParameterSetsState().records)
    if (r.kind == kind && r.setName == name) return &r;
  return nullptr;
}

ParameterSetSettings* GetCurrentParameterSetSettings(int32_t kind) {
  if (!ValidKind(kind)) return nullptr;
  return FindParameterSetSettings(GetCurrentParameterSetName(kind), kind);
}

// Answers the atom-type file of the kind, not a file of one set. isDbf may be null.
std::string GetParameterSetFile(int32_t kind, bool* isDbf) {
  if (!ValidKind(kind)) return {};
  LoadKind(kind);
  if (isDbf != nullptr) *isDbf = ParameterSetsState().kinds[kind].typeTableIsDbf;
  return ParameterSetsState().kinds[kind].typeTableFile;
}

void SelectParameterSetIndex(int32_t kind, int32_t index) {
  if (!ValidKind(kind)) return;
  KindState& k = ParameterSetsState().kinds[kind];
  // setCount is 0 until the kind is loaded, so the kind must be loaded before this call. An index
  // out of range falls back to the first place of the version: 0, or 3 for kinds 4 and 5.
  if (index < 0 || index >= k.setCount) index = (kind == 4 || kind == 5) ? 3 : 0;
  if (index == k.currentSet) return;
  const bool loading = k.currentSet < 0;
  k.currentSet = index;
  k.versionItem = index;
  if (!loading) ComputationSettingsRole()->RequestEngineRestart();
  DropTable(kind);
}

void SetCurrentParameterSet(int32_t kind, int32_t index) {
  if (!ValidKind(kind)) return;
  KindState& k = ParameterSetsState().kinds[kind];
  // Compared afterwards because the index may be corrected or already current; the caption is
  // updated only on a real change.
  const int32_t before = k.currentSet;
  SelectParameterSetIndex(kind, index);
  if (k.currentSet != before && (kind == 1 || kind == 2 || kind == 4 || kind == 5))
    ComputationSettingsRole()->UpdateMethodCaption();
}

// Turns an item of the combined list into the kind that owns it. With base 1, item 2 gives kind 1
// and item 4 gives kind 1 + 3 = 4. For kinds other than 1, 2, 4 and 5 it just records the item.
void SetParameterVersionItem(int32_t item) {
  ComputationSettings& seam = ComputationSettingsRole().Get();
  const int32_t current = seam.CurrentForceField();
  if (!ValidKind(current)) return;
  LoadKind(current);
  ParameterSetsState().kinds[current].versionItem = item;
  const int32_t base = BaseForceFieldKind(current);
  if (base != 1 && base != 2) return;
  const int32_t target = item < 3 ? base : base + 3;
  // Loaded before its item is set, because LoadKind assigns versionItem and would overwrite it.
  LoadKind(target);
  if (target != current) {
    ParameterSetsState().kinds[target].versionItem = item;
    if (!seam.SwitchForceField(target)) return;
  }
  // Both versions get the same item, since they save it under one shared name.
  ParameterSetsState().kinds[base].versionItem = item;
  ParameterSetsState().kinds[base + 3].versionItem = item;
}

bool UseParameterSetByName(const std::string& name) {
  const int32_t current = ComputationSettingsRole()->CurrentForceField();
  if (!ValidKind(current)) return false;
  std::vector<std::string> names = ListParameterSetNames(current);
  for (size_t i = 0; i < names.size(); ++i) {
    // The length includes the terminator, so the whole name must match: "abc" does not select
    // "abcd". Case is ignored.
    if (CompareNoCase(names[i].c_str(), name.c_str(), name.size() + 1) != 0) continue;
    const int32_t index = static_cast<int32_t>(i);
    const int32_t base = BaseForceFieldKind(current);
    if (base == 1 || base == 2) {
      SetParameterVersionItem(index);
      // The force field is asked for again because the line above may have switched it.
      SetCurrentParameterSet(ComputationSettingsRole()->CurrentForceField(), index);
    } else {
      SetCurrentParameterSet(current, index);
    }
    return true;
  }
  return false;
}

// ---- Atom-type tables -------------------------------------------------------------------------------

const AtomTypeTable& GetAtomTypeTable(int32_t kind) {
  static const AtomTypeTable kEmpty;
  if (!ValidKind(kind)) return kEmpty;
  KindState& k = ParameterSetsState().kinds[kind];
  if (!k.hasTable) {
    // A numbered error while building is caught here and leaves an empty table. hasTable stays
    // false, so the next request tries to read the file again.
    ErrorFrame frame;
    try {
      BuildTypeTable(kind);
    } catch (const NumberedError&) {
      k.table = AtomTypeTable{};
      k.hasTable = false;
      k.typeCount = 0;
    }
    PopErrorFrame(0);
  }
  return k.table;
}

// Table names are stored in capitals and compared with case, so a name in small letters is not
// found. The two stars give 0 and an unknown name -1.
int32_t FindAtomTypeIndex(int32_t kind, const char* name) {
  const AtomTypeTable& t = GetAtomTypeTable(kind);
  for (size_t i = 0; i < t.names.size(); ++i)
    if (t.names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

std::string GetAtomTypeName(int32_t kind, int32_t index) {
  if (!ValidKind(kind) || index <= 0) return "**";
  const AtomTypeTable& t = GetAtomTypeTable(kind);
  return index < static_cast<int32_t>(t.names.size()) ? t.names[static_cast<size_t>(index)] : "**";
}

void FreeAtomTypeTables() {
  for (int32_t kind = 0; kind < 7; ++kind) DropTable(kind);
}

// A hash over the type names in order, masses left out: tables with the same names in the same
// places give the same value, and an empty table gives 0.
uint64_t AtomTypeTableSignature(int32_t kind) {
  const AtomTypeTable& t = GetAtomTypeTable(kind);
  if (t.names.empty()) return 0;
  uint64_t h = 1469598103934665603ull;
  for (const std::string& n : t.names) {
    for (char c : n) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // The extra byte marks the end of a name, so that AB, C and A, BC do not feed the same bytes.
    h = (h ^ 0xFF) * 1099511628211ull;
  }
  return h;
}

void AddAtomTypeTableListener(const AtomTypeTableListener& listener) { ParameterSetsState().listeners.push_back(listener); }

// Answers the live list and loads nothing, so it holds only the sets of kinds loaded before.
const std::list<ParameterSetSettings>& GetParameterSetSettingsList() { return ParameterSetsState().records; }

void FreeParameterSetSettingsList() {
  ParameterSetsState().records.clear();
  // With the flag left set, LoadKind would return at once and the kinds would have no sets.
  // Atom-type tables are kept.
  for (KindState& k : ParameterSetsState().kinds) k.namesLoaded = false;
}

void ResetParameterSets() {
  // Replaces the whole state, the listeners included, without calling them, so they must be added
  // again.
  ParameterSetsState() = SetsState{};
}

}  // namespace forcefield
