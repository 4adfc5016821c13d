#include "building/builder_commands.h"

#include "building/model_build_command.h"
#include "building/model_builder.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "lexory/ids.h"

void RegisterModelBuildCommands() {
  SetMenuCommandHandler(kMenuBuildModelBuild, [](int32_t) { ModelBuildCommand(); });
  SetMenuCommandHandler(kCommandModelBuildKey, [](int32_t) { ModelBuildCommand(); });
  SetMenuCommandHandler(kMenuBuildAddHydrogens, [](int32_t) { AddHydrogensCommand(); });
  BindArglessCommand(kItemReBond, [](int32_t) { PerceiveBondsFromDistances(); });
  RegisterKeepChiralityVariable();
}
