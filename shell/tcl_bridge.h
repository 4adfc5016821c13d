// The Tcl/Tk bridge: read-tcl-script runs a Tcl/Tk script file, or the
// interactive Tcl/Tk console for "console:", in an interpreter of its own
// (Tcl/Tk 8.6 of the system, loaded at the first run).
//
// Every interpreter gets the workbench's commands:
//   tvExec word...           runs the words, joined by blanks, as statements
//                            of the command language (one per line)
//   tvQuery name ?index...?  answers the item's reply text
//   copyfile source dest     copies a file, replacing the destination
// and its own exit: a script's exit ends the script, never the process; the
// workbench then takes its Exit road (the save question, whose Cancel keeps
// it running). A script runs in the script context that was current when it
// started, whichever context is current when its Tk windows call back.
//
// A run lasts until its file has been evaluated and its Tk main window (when
// Tk was started) has been closed; meanwhile one loop serves everything:
// the workbench's windows and conversations, and the script's Tk windows
// (tcl_notifier.h). Tk is started for every script of a windowed session and
// for the console; a headless session starts it only when a script asks
// (package require Tk), so Tcl-only scripts run without a display.
//
// A script that fails stops the statement that ran it with 18436 (the
// script, the line and Tcl's message).
#pragma once

#include <string>
#include "shell/shell_namespace.h"

namespace shell {

// Runs the script file, or the console for "console:" (in any case).
void RunTclScript(const char* argument);

// Start-up: read-tcl-script.
void RegisterTclBridge();

// True while a script runs (tests).
bool IsTclScriptRunning();

// The folder the Tcl and Tk libraries are loaded from: the system's library
// folder unless tests name another. A folder set after the libraries have
// loaded changes nothing; once loaded they stay loaded.
void SetTclLibraryFolder(const std::string& folder);
const std::string& GetTclLibraryFolder();
bool AreTclLibrariesLoaded();

// Forgets the bridge's state (tests). The libraries stay loaded.
void ResetTclBridge();

}  // namespace shell
