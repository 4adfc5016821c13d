#include "sequence/workspace_startup.h"

#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/output_text.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequence_functions.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

void RegisterSequenceWorkspace() {
  InstallEngineSinks();
  RegisterChooserDialogs();
}

void ShutDownSequenceWorkspace() {
  DestroyProject();
  FreeAllDataSources();
}

void ResetSequenceWorkspace() {
  DestroyProject();
  FreeAllDataSources();
  ResetObjectRegistryForTests();
  Counters() = TreeCounters();
  ResetSymbolTable();
  ClearOutputText();
  SetOutputListener(nullptr);
  SetCommandTextRunner(nullptr);
}

}  // namespace sequence
