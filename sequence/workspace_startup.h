// The sequence workspace joins the workbench: one call at start-up, one when
// the main loop has ended.
#pragma once

namespace sequence {

// Routes the engines' boxes and output to the workbench and registers the
// workspace's dialogs.
void RegisterSequenceWorkspace();
// Destroys the project, everything in the workspace and every data source.
void ShutDownSequenceWorkspace();
// Puts every module of the workspace back to its start: no project, objects
// or data sources, an empty registry, fresh tree counters and symbol table,
// no output text, the command language as the runner of command lines
// (tests start and end with it).
void ResetSequenceWorkspace();

}  // namespace sequence
