#include "sequence/workspace_startup.h"

#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/output_text.h"
#include "sequence/phylo_tree.h"
#include "sequence/sequence_functions.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"
#include "sequence/workspace_windows.h"

namespace sequence {

void RegisterSequenceWorkspace() {
  InstallEngineReports();
  RegisterChooserDialogs();
  RegisterSequenceViewers();
  RegisterWorkspaceWindows();
}

void ShutDownSequenceWorkspace() {
  ResetDocking();
  ResetWorkspaceWindows();
  ResetSequenceViewers();
  // Sources look at the project's trees and alignments: they go first.
  FreeAllDataSources();
  DestroyProject();
}

void ResetSequenceWorkspace() {
  ResetDocking();
  ResetWorkspaceWindows();
  ResetSequenceViewers();
  DestroyProject();
  FreeAllDataSources();
  ResetObjectRegistryForTests();
  Counters() = TreeCounters();
  ResetSymbolTable();
  ClearOutputText();
  SetOutputListener(nullptr);
  SetCommandTextRunner(nullptr);
  SetVariableQueryRunner(nullptr);
}

}  // namespace sequence
