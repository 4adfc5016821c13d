#include "build/build_menu.h"

#include "build/atom_properties.h"
#include "build/bond_geometry.h"
#include "build/constraint_commands.h"
#include "build/element_table_dialog.h"
#include "build/substituents.h"
#include "build/transforms.h"
#include "build/united_atoms.h"

void RegisterBuildMenu() {
  RegisterAtomPropertyCommands();
  RegisterElementTableDialog();
  RegisterBondGeometryCommands();
  RegisterTransformCommands();
  RegisterConstraintCommands();
  RegisterSubstituentCommands();
  RegisterUnitedAtomCommands();
}

void ResetBuildMenu() {
  ResetElementTableDialog();
  ResetAtomProperties();
  ResetTransforms();
  ResetConstraintCommands();
}
