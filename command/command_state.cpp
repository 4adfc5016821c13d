#include "command/command_state.h"

#include "command/atom_items.h"
#include "command/busy_rules.h"
#include "command/change_delivery.h"
#include "command/companion_programs.h"
#include "command/custom_menus.h"
#include "command/item_values.h"
#include "command/log_file.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/script_files.h"
#include "command/selection_dialogs.h"
#include "command/settings_items.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/text_windows.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"

namespace command {

void ResetCommandState() {
  ResetScriptCommands();
  ResetScriptFiles();
  ResetScriptContexts();
  ResetMessageSink();
  ResetChangeDelivery();
  ResetItemValues();
  ResetAtomItems();
  ResetSelectionDialogs();
  ResetStateVariableTable();
  ResetMenuDispatcher();
  ResetBusyRules();
  ResetCustomMenus();
  ResetTextWindows();
  ResetWindowTitle();
  ResetLogFile();
  ResetCompanionPrograms();
  ResetRegistrySettings();
  ResetSettingsItems();
  ResetSettingsRecord();
  ResetMainLoop();
  ResetUiHelpers();
}

}  // namespace command
