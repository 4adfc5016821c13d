#include "sequence/workspace_startup.h"

#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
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

}  // namespace sequence
