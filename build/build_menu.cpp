#include "build/build_menu.h"

#include "build/atom_properties.h"
#include "build/bond_geometry.h"
#include "build/element_table_dialog.h"
#include "build/transforms.h"

void RegisterBuildMenu() {
  RegisterAtomPropertyCommands();
  RegisterElementTableDialog();
  RegisterBondGeometryCommands();
  RegisterTransformCommands();
}

void ResetBuildMenu() {
  ResetElementTableDialog();
  ResetAtomProperties();
  ResetTransforms();
}
