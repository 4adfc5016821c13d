// Parameter sets: per force-field kind the list of set names, the current
// set, the atom-type table of the kind, and one settings record per (kind,
// set) that names the set's table files and its functional-form options.
// Records are read from and written to the settings (registry keys
// "<root>\<force field>" and "<root>\<force field>\<set>", or INI sections).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <list>
#include <vector>
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

// ---- Enumeration items of the settings rows ------------------------------------------------------

inline constexpr int32_t kFormatRStarEpsilon = 3;
inline constexpr int32_t kFormatSigmaEpsilon = 4;
inline constexpr int32_t kFormatSlaterKirkwood = 5;
inline constexpr int32_t kFormatAijBij = 6;
inline constexpr int32_t kFileFormatDbf = 7;
inline constexpr int32_t kFileFormatText = 8;
inline constexpr int32_t kDielectricConstant = 9;
inline constexpr int32_t kDielectricDistanceDepend = 10;
inline constexpr int32_t kElectrostaticsBondDipoles = 11;
inline constexpr int32_t kElectrostaticsNone = 14;

// The text of enumeration item 3-14 ("" otherwise).
const char* ParameterEnumText(int32_t item);

// Value ids of the settings rows (the tag of a table in the ".par" file is
// the id minus 9645).
inline constexpr int32_t kValueFileFormat = 9648;
inline constexpr int32_t kValueAtomTypeMass = 9649;
inline constexpr int32_t kValueDielectric = 9650;
inline constexpr int32_t kValueDielectricScale = 9651;
inline constexpr int32_t kValueElectrostatic14Scale = 9652;
inline constexpr int32_t kValueVdw14Scale = 9653;
inline constexpr int32_t kValueAtomVdwFormat = 9654;
inline constexpr int32_t kValuePairVdwFormat = 9655;
inline constexpr int32_t kValueQuadraticStretch = 9656;
inline constexpr int32_t kValueQuadraticBend = 9657;
inline constexpr int32_t kValueFourierTorsion = 9658;
inline constexpr int32_t kValueFourierImpTorsion = 9659;
inline constexpr int32_t kValueQuadraticImpTorsion = 9660;
inline constexpr int32_t kValueAtomVdw = 9661;
inline constexpr int32_t kValuePairVdw = 9662;
inline constexpr int32_t kValueAtom14Vdw = 9663;
inline constexpr int32_t kValuePairHBond = 9664;
inline constexpr int32_t kValueOrvElectrostatics = 9665;
inline constexpr int32_t kValueOrvStretch = 9666;
inline constexpr int32_t kValueOrvBend = 9667;
inline constexpr int32_t kValueOrvBend4 = 9668;
inline constexpr int32_t kValueOrvBend3 = 9669;
inline constexpr int32_t kValueOrvOopBend = 9670;
inline constexpr int32_t kValueOrvStretchBend = 9671;
inline constexpr int32_t kValueOrvTorsion = 9672;
inline constexpr int32_t kValueOrvTorsion4 = 9673;
inline constexpr int32_t kValueOrvAtomVdw = 9674;
inline constexpr int32_t kValueOrvPairVdw = 9675;
inline constexpr int32_t kValueOrvCubicStretch = 9676;
inline constexpr int32_t kValueUreyBradley = 9677;

// The value name of a row ("QuadraticStretch"...); "" for an unknown id.
const char* ParameterValueName(int32_t valueId);

// ---- Records --------------------------------------------------------------------------------------

inline constexpr int32_t kMaxSetNameLength = 15;
inline constexpr int32_t kMaxTypeNameLength = 4;
inline constexpr int32_t kMaxAtomTypes = 256;  // "**" included: a type index is one byte

struct ParameterSetSettings {
  int32_t kind = 0;
  int32_t fileFormat = 0;       // 1 dBASE, 2 text
  int32_t fileFormatItem = 0;   // 7 Dbf, 8 Text
  int32_t optionInt = 0;        // kinds 1-5: the dielectric item
  double optionA = 0;           // kinds 1-5 dielectric scale; kind 0 cubic-stretch constant
  double optionB = 0;           // kinds 1-5 1-4 electrostatic scale
  int32_t electrostatics = 0;   // kind 0: the electrostatics item (11-14)
  double optionC = 0;           // kinds 1-5 1-4 van der Waals scale
  int32_t pairVdwFormat = 0;
  int32_t atomVdwFormat = 0;
  // Kind 0: ten files (stretch, bend, bend4, bend3, out-of-plane bend,
  // stretch-bend, torsion, torsion4, atom vdW, pair vdW); kinds 1-5: eight
  // (stretch, bend, torsion, improper, atom vdW, pair vdW, then the 1-4 vdW
  // or hydrogen-bond file, then Urey-Bradley); kind 6: its ".abp" file first.
  std::array<std::string, 10> files;
  std::string setName;
};

// The file name a row of `valueId` names in the record ("" when unset or
// when the kind has no such row).
std::string GetSettingsFile(const ParameterSetSettings& record, int32_t valueId);
void SetSettingsFile(ParameterSetSettings* record, int32_t valueId, const std::string& name);

// The 2624-byte layout of a record as the settings snapshot stores it, and
// back. The list link is written as 0; parsing refuses a wrong size, an
// unterminated name or a kind outside 0-6 (false).
inline constexpr size_t kParameterSetSettingsBytes = 2624;
std::string SerializeParameterSetSettings(const ParameterSetSettings& record);
bool ParseParameterSetSettings(const std::string& bytes, ParameterSetSettings* record);

struct AtomTypeTable {
  int32_t kind = 0;
  // Entry 0 is "**"; names are upper-cased, at most four characters.
  std::vector<std::string> names;
  std::vector<double> masses;  // by index, 1.0 for "**"
};

// ---- Kinds and sets ---------------------------------------------------------------------------------

// The set names of the kind, separated by commas (loads the kind on first use).
std::string GetParameterSetNames(int32_t kind);
std::vector<std::string> ListParameterSetNames(int32_t kind);
int32_t GetCurrentParameterSet(int32_t kind);
std::string GetCurrentParameterSetName(int32_t kind);
int32_t GetParameterVersionItem(int32_t kind);
// The record of the kind's current set, or null.
ParameterSetSettings* GetCurrentParameterSetSettings(int32_t kind);
ParameterSetSettings* FindParameterSetSettings(const std::string& name, int32_t kind);
// The atom-type table file of the kind and whether it is a dBASE file.
std::string GetParameterSetFile(int32_t kind, bool* isDbf = nullptr);

// Makes set `index` current (an index outside the list gives the default: 3
// for kinds 4 and 5, else 0). A change requests an engine restart, updates
// the method caption (kinds 1, 2, 4, 5) and drops the kind's atom-type table.
void SetCurrentParameterSet(int32_t kind, int32_t index);
// The same without the caption (used for kind 6).
void SelectParameterSetIndex(int32_t kind, int32_t index);
// The version item of the current force field; below 3 the base kind, from 3
// on the later version: switches the force field when that differs.
void SetParameterVersionItem(int32_t item);

// Makes the set of that name current for the current force field (its later
// version when the name is one of its sets); false when no kind of the family
// has such a set.
bool UseParameterSetByName(const std::string& name);

// ---- Atom-type tables --------------------------------------------------------------------------------

// The atom-type table of the kind's current set, read on first use. Raises
// 14432 for a line without a name and a mass, 14441 for a name longer than
// four characters and 14440 for more types than a type index can hold.
const AtomTypeTable& GetAtomTypeTable(int32_t kind);
// The index of `name` (compared with case) or -1.
int32_t FindAtomTypeIndex(int32_t kind, const char* name);
// The name of a type index ("**" for 0 or an index the table lacks).
std::string GetAtomTypeName(int32_t kind, int32_t index);
void FreeAtomTypeTables();
// A number that changes whenever the names of the kind's table change (0
// when the table cannot be read).
uint64_t AtomTypeTableSignature(int32_t kind);

// Called with the kind whenever a kind's atom-type table is dropped, so that
// holders of type indexes (compiled rules, residue templates) resolve again.
using AtomTypeTableListener = std::function<void(int32_t kind)>;
void AddAtomTypeTableListener(const AtomTypeTableListener& listener);

// ---- Settings ---------------------------------------------------------------------------------------

void ReadParameterSetSettings(const std::string& setName, ParameterSetSettings* record, int32_t kind);
void SaveParameterSetSettings(const ParameterSetSettings& record);
void SaveCustomParameterSets(int32_t kind);
// The force-field keys of every kind and their sets (the settings writer at
// exit calls this).
void WriteForceFieldKeys();
// Forgets the kind's sets, so that the next use reads its names and records
// from the settings again.
void ReloadParameterSetNames(int32_t kind);
// Every kind's names (which loads each kind).
void QueryAllParameterSetNames();
void SetParameterSetDefaults(int32_t kind, ParameterSetSettings* record, int what);

// The list of records in order of creation.
const std::list<ParameterSetSettings>& GetParameterSetSettingsList();
void FreeParameterSetSettingsList();

// Everything back to its start (tests).
void ResetParameterSets();

}  // namespace forcefield
