// The force fields: their kinds and names, where their files lie, the
// current molecular-mechanics force field, and the seam through which the
// computation settings take part when a force field or parameter set changes.
//
// Kinds (index 0-6, names in word list 8528): 0 Orvel+, 1 AMBER, 2 BIO+,
// 3 OPLS, 4 and 5 the later versions of AMBER and BIO+ (they share the
// settings key and set list of 1 and 2), 6 the Zandor semi-empirical sets.
//
// Shipped files (type rules, atom-type and parameter tables, semi-empirical
// files) lie in data/forcefield/ of the program folder; every file the
// workbench writes (compiled rules, ".par" files, edited tables, copies) goes
// to forcefield/ of the per-user data folder, which overlays the shipped
// files: a file found there is used in place of the shipped one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/roles/role_slot.h"
#include "forcefield/forcefield_namespace.h"

namespace forcefield {

inline constexpr int32_t kForceFieldOrvel = 0;
inline constexpr int32_t kForceFieldAmber = 1;
inline constexpr int32_t kForceFieldBio = 2;
inline constexpr int32_t kForceFieldOpls = 3;
inline constexpr int32_t kForceFieldAmber94 = 4;
inline constexpr int32_t kForceFieldCharmm22 = 5;
inline constexpr int32_t kForceFieldZandor = 6;

// Word `kind` of list 8528 ("" outside 0-6).
std::string GetForceFieldName(int32_t kind);
// The kind of a name (letter case ignored), -1 when none.
int32_t FindForceFieldByName(const std::string& name);
// 1 for 4, 2 for 5, the kind itself otherwise.
int32_t BaseForceFieldKind(int32_t kind);

// ---- Files ---------------------------------------------------------------------------------------

// The path to read a force-field file from: the user's copy when there is
// one, else the shipped one (the user's path when neither exists).
std::string ForceFieldFilePath(const std::string& fileName);
// The path to write a force-field file to (in the per-user data folder; the
// folder is made when missing).
std::string ForceFieldWritePath(const std::string& fileName);
// The name of file string `id` (9360, 9376, the semi-empirical files...).
std::string ForceFieldFileName(int32_t id);

// ---- The computation settings (a role the computations own) -------------------------------------
// What typing and the parameter sets need of the computation options: the
// current method and force field, and what happens when a set or force field
// changes. The computations install theirs at start-up; until then the
// stand-in keeps the force field in this module, asks nothing and retypes
// the whole system after a switch.
class ComputationSettings {
 public:
  virtual ~ComputationSettings() = default;
  // 0 molecular mechanics, 1 semi-empirical, 2 ab initio, 3 density functional.
  virtual int32_t CalculationMethod() { return 0; }
  // The semi-empirical method (variable 25042); 11 is Zandor.
  virtual int32_t SemiEmpiricalMethod() { return 0; }
  // The current molecular-mechanics force field, 0-6.
  virtual int32_t CurrentForceField();
  // Makes `kind` the force field (asking first where the settings say so)
  // and retypes the atoms; false when the user declined.
  virtual bool SwitchForceField(int32_t kind);
  // A parameter set changed: the engine must start again before the next run.
  virtual void RequestEngineRestart() {}
  // The method caption of the status bar shows the current set.
  virtual void UpdateMethodCaption() {}
};
RoleSlot<ComputationSettings>& ComputationSettingsRole();

// The current force field (the computations' own when installed).
int32_t GetCurrentForceField();
// Sets the stand-in's force field without retyping (a file read does
// this before its atoms exist); announces molecular-mechanics-method.
void SetCurrentForceFieldValue(int32_t kind);
// The stand-in's force field as the variable's storage.
int32_t* BuiltInForceFieldStorage();
// The stand-in's switch: the force field changes and, when the system holds
// atoms, every atom is typed again with the new rules (so no atom keeps an
// index of the old table); a failure puts the force field back and passes on.
void SwitchForceFieldAndRetype(int32_t kind);

// ---- Typing rules of the current force field ---------------------------------------------------

// Selects the compiled rules of the current force field for typing. When no
// compiled file exists yet, or it was compiled against other atom-type
// tables than the current ones, the rules text is compiled first, so type
// indexes always follow the tables in use.
void SelectCurrentTypeRules();

// The Compile Type Rules command: frees the atom-type tables, compiles the
// rules text and writes the compiled file.
void CompileTypeRulesCommand();

// Forgets the module's state (tests).
void ResetForceFields();

}  // namespace forcefield
