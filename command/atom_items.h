// The command-language items of single atoms and residues: "coordinates" of
// atom 5 of molecule 2, atomic-number, residue-name and the rest. Atom and
// residue items are arrays indexed by (atom or residue number, molecule
// number), both counted from 1; atom-count and residue-count are vectors by
// molecule number. The callbacks find the addressed atom or residue and
// convert between its fields and a ValueBuffer. Also here: atom labels, the
// default label mode and the hit margin of the arrow drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/roles/role_slot.h"
#include "core/node_records.h"
#include "lexory/ids.h"
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

// Items.

// Word lists.

// Messages.

// Label modes (the low four bits of an atom's flags).
inline constexpr int32_t kLabelNone = 0;
inline constexpr int32_t kLabelSymbol = 1;
inline constexpr int32_t kLabelName = 2;
inline constexpr int32_t kLabelNumber = 3;
inline constexpr int32_t kLabelType = 4;
inline constexpr int32_t kLabelCharge = 5;
inline constexpr int32_t kLabelParameterB = 6;
inline constexpr int32_t kLabelMass = 7;
inline constexpr int32_t kLabelBasisSet = 8;
inline constexpr int32_t kLabelChirality = 9;
inline constexpr int32_t kLabelGradient = 10;
inline constexpr int32_t kLabelCustom = 11;

// The force-field type names: `count` entries of 5 characters each (a name of
// at most 4 characters and its terminator).
struct TypeNameTable {
  const char* entries = nullptr;
  int32_t count = 0;
};
inline constexpr int kTypeNameEntrySize = 5;

// ---- Registration -------------------------------------------------------------------

// Registers every atom and residue item, hangs the atom cache's reset on the
// count items, makes the change mask the object tree's change-flag hook,
// gives new atoms the default label mode and computes the hit margin.
void RegisterAtomVariables();

// ---- Atoms -----------------------------------------------------------------------------

// Get callback of the atom arrays: false when the atom does not exist.
bool AtomVariableCallback(int32_t item, int32_t atomIndex, int32_t moleculeIndex, ValueBuffer* buffer);
void GetAtomVariable(AtomNode* atom, ValueBuffer* buffer, int32_t item);
// Set callback of the writable atom arrays; atom index -1 sets every atom of
// the workspace in turn, each reading its own value from the buffer.
bool SetAtomVariableCallback(int32_t item, int32_t atomIndex, int32_t moleculeIndex, ValueBuffer* buffer);
// Reads one value and stores it; a value that cannot be used raises `errorId`
// with the item's name.
void SetAtomVariable(ValueBuffer* buffer, int32_t item, AtomNode* atom, int32_t errorId);

// ---- Residues and molecules --------------------------------------------------------------

bool ResidueVariableCallback(int32_t item, int32_t residueIndex, int32_t moleculeIndex, ValueBuffer* buffer);
void GetResidueVariable(ResidueNode* residue, ValueBuffer* buffer, int32_t item);
// The number of live molecule nodes, empty ones included.
void MoleculeCountCallback(ValueBuffer* buffer);
// The atom count (atom-count) or residue count (residue-count) of a molecule;
// false when it does not exist.
bool MoleculeSizeCallback(int32_t item, int32_t moleculeIndex, ValueBuffer* buffer);
// The backbone torsions of a residue in degrees; 0 when an atom is missing.
double GetResiduePhi(ResidueNode* residue);
double GetResiduePsi(ResidueNode* residue);

// ---- Labels -------------------------------------------------------------------------------

// Gives the selected atoms, or every atom and the default when nothing is
// selected, the label mode; then announces atom-label and redraws.
void SetLabelModeCallback(int32_t mode);
int32_t GetDefaultLabelMode();
// Announces atom-labels when the mode changes.
void SetDefaultLabelMode(int32_t mode);
// The atom's label in its own label mode.
std::string FormatAtomLabel(const AtomNode* atom, const TypeNameTable& typeNames);
// The same into a text of `size` characters (cut to fit, always terminated).
void FormatAtomLabel(char* text, size_t size, const AtomNode* atom, const TypeNameTable& typeNames);

// The custom label of an atom (label mode 11), set by the custom-label
// dialog and the native file; empty when none.
void SetAtomCustomLabel(const AtomNode* atom, const char* text);
std::string GetAtomCustomLabel(const AtomNode* atom);

// ---- Other state ---------------------------------------------------------------------------

// The pick distance around an atom, in pixels: eight times the window
// border width of one pixel.
int32_t GetHitMargin();
// The known-residue-check switch.
bool GetKnownResidueCheck();

// ---- Roles ---------------------------------------------------------------------------------------
// What the atom items need of the layers above. (The view is redrawn through
// the object tree's view requests; residue labels come from the residue
// labels role, basis sets from the basis-set names role.)

// The shells of an atom's extra basis function (atom-extra-basis), counted
// from 0.
class ShellTypes {
 public:
  virtual ~ShellTypes() = default;
  // The name of a shell type, null when it is none. Stand-in: none.
  virtual const char* Name(int32_t type) {
    (void)type;
    return nullptr;
  }
  // The type of a name, -1 when it is none. Stand-in: -1.
  virtual int32_t Find(const char* name) {
    (void)name;
    return -1;
  }
};
RoleSlot<ShellTypes>& ShellTypesRole();

// The current force field's atom type names, for labels and atom-type.
class TypeNameTables {
 public:
  virtual ~TypeNameTables() = default;
  // Stand-in: no table.
  virtual TypeNameTable Current() { return {}; }
};
RoleSlot<TypeNameTables>& TypeNameTablesRole();

// Module state back to its start (tests).
void ResetAtomItems();

}  // namespace command
