// The sequence workspace joins the workbench: one call at start-up, one when
// the main loop has ended.
#pragma once

namespace sequence {

// Routes the engines' boxes and output to the workbench.
void RegisterSequenceWorkspace();
// Destroys the project and everything in the workspace.
void ShutDownSequenceWorkspace();

}  // namespace sequence
