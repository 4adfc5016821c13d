/*
 * Passes start-up on to the modules behind the Build menu, each of which registers its own
 * commands; a new module needs its call in RegisterBuildMenu, and one in ResetBuildMenu if it
 * keeps state between tests.
 */
#include "building/build_menu.h"

#include "building/atom_properties.h"
#include "building/bond_geometry.h"
#include "building/constraint_commands.h"
#include "building/element_table_dialog.h"
#include "building/substituents.h"
#include "building/transforms.h"
#include "building/united_atoms.h"

namespace building {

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

}  // namespace building
