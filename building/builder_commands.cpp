/*
 * Registers the model-building commands at start-up: two Build menu items, a command id without an
 * item, the re-bond command and the keep-chirality variable. The handlers are thin lambdas that
 * drop their argument and call the functions doing the work.
 */
#include "building/builder_commands.h"

#include "building/atom_properties.h"
#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "core/string_library.h"
#include "lexory/ids.h"

namespace building {

void RegisterModelBuildCommands() {
  RegisterMenuCommand({.id = kMenuBuildAddHydrogens,
                       .caption = "Add &Hydrogens",
                       .place = {MenuBarMenu::Build, 1, 0},
                       .handler = [](int32_t) { AddHydrogensCommand(); },
                       .takesUndoCopy = true});
  // With explicit hydrogens on, Model Build adds the hydrogens first, and
  // its item says so.
  RegisterMenuCommand({.id = kMenuBuildModelBuild,
                       .caption = "&Model Build",
                       .place = {MenuBarMenu::Build, 1, 1},
                       .handler = [](int32_t) { ModelBuildCommand(); },
                       .takesUndoCopy = true,
                       .text = [](int32_t) {
                         // Looked up whenever the text is asked for, so the item follows the
                         // current hydrogen setting and not the one at registration.
                         return LoadNumberedString(GetExplicitHydrogens() ? kMenuTextAddHAndModelBuild
                                                                          : kMenuTextModelBuild);
                       }});
  // The same build under a second id; with no caption or place given, it adds no second menu item.
  // It needs its own takesUndoCopy, as the flag belongs to each registration.
  RegisterMenuCommand({.id = kCommandModelBuildKey, .handler = [](int32_t) { ModelBuildCommand(); }, .takesUndoCopy = true});
  BindArglessCommand(kItemReBond, [](int32_t) { PerceiveBondsFromDistances(); });
  RegisterKeepChiralityVariable();
}

}  // namespace building
