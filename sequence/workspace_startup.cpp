#include "sequence/workspace_startup.h"

#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

void RegisterSequenceWorkspace() { InstallEngineSinks(); }

void ShutDownSequenceWorkspace() { DestroyProject(); }

}  // namespace sequence
