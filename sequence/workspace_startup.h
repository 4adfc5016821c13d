// The sequence workspace joins the workbench: one call at start-up, one when
// the main loop has ended.
#pragma once

namespace sequence {

// Routes the engines' boxes and output to the workbench and registers the
// workspace's dialogs.
void RegisterSequenceWorkspace();
// Destroys the project, everything in the workspace and every data source.
void ShutDownSequenceWorkspace();

}  // namespace sequence
