#include "building/builder_commands.h"

#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "lexory/ids.h"

void RegisterModelBuildCommands() {
  RegisterMenuCommand({.id = kMenuBuildModelBuild, .handler = [](int32_t) { ModelBuildCommand(); }, .takesUndoCopy = true});
  RegisterMenuCommand({.id = kCommandModelBuildKey, .handler = [](int32_t) { ModelBuildCommand(); }, .takesUndoCopy = true});
  RegisterMenuCommand({.id = kMenuBuildAddHydrogens, .handler = [](int32_t) { AddHydrogensCommand(); }, .takesUndoCopy = true});
  BindArglessCommand(kItemReBond, [](int32_t) { PerceiveBondsFromDistances(); });
  RegisterKeepChiralityVariable();
}
