// The Tcl and Tk libraries of the system (Tcl/Tk 8.6), loaded at the first
// Tcl run by their full paths in the system's library folder and bound by
// name. Once loaded they stay loaded for the rest of the process: Tcl cannot
// be unloaded and loaded again safely.
//
// Only Tcl's own header is used; the few Tk functions the bridge calls are
// declared here (Tk's header would bring in the X libraries).
#pragma once

#include <tcl.h>

#include <string>

#include "shell/tcl_bridge.h"
#include "shell/shell_namespace.h"

namespace shell {

// A Tk window (Tk_Window), opaque to the bridge.
using TkWindowPointer = void*;

// Every function the bridge calls. All are bound when the libraries load.
struct TclLibrary {
  // Hooks of the process: exit, panic and the notifier (the event loop).
  decltype(&::Tcl_SetExitProc) setExitProc = nullptr;
  decltype(&::Tcl_SetPanicProc) setPanicProc = nullptr;
  decltype(&::Tcl_SetNotifier) setNotifier = nullptr;
  decltype(&::Tcl_FindExecutable) findExecutable = nullptr;
  // Interpreters.
  decltype(&::Tcl_CreateInterp) createInterp = nullptr;
  decltype(&::Tcl_DeleteInterp) deleteInterp = nullptr;
  decltype(&::Tcl_InterpDeleted) interpDeleted = nullptr;
  decltype(&::Tcl_Preserve) preserve = nullptr;
  decltype(&::Tcl_Release) release = nullptr;
  decltype(&::Tcl_Init) init = nullptr;
  decltype(&::Tcl_StaticPackage) staticPackage = nullptr;
  decltype(&::Tcl_CreateCommand) createCommand = nullptr;
  decltype(&::Tcl_EvalFile) evalFile = nullptr;
  decltype(&::Tcl_EvalEx) evalEx = nullptr;
  decltype(&::Tcl_CancelEval) cancelEval = nullptr;
  decltype(&::Tcl_SetVar2) setVar2 = nullptr;
  decltype(&::Tcl_GetVar2) getVar2 = nullptr;
  decltype(&::Tcl_AppendResult) appendResult = nullptr;
  decltype(&::Tcl_ResetResult) resetResult = nullptr;
  decltype(&::Tcl_GetStringResult) getStringResult = nullptr;
  decltype(&::Tcl_GetErrorLine) getErrorLine = nullptr;
  decltype(&::Tcl_PkgPresentEx) pkgPresentEx = nullptr;
  // Resource limits: the time limit through which a running script sees a
  // request to stop the program.
  decltype(&::Tcl_LimitAddHandler) limitAddHandler = nullptr;
  decltype(&::Tcl_LimitSetTime) limitSetTime = nullptr;
  decltype(&::Tcl_LimitSetGranularity) limitSetGranularity = nullptr;
  decltype(&::Tcl_LimitTypeSet) limitTypeSet = nullptr;
  decltype(&::Tcl_GetTime) getTime = nullptr;
  // Events.
  decltype(&::Tcl_DoOneEvent) doOneEvent = nullptr;
  decltype(&::Tcl_ServiceAll) serviceAll = nullptr;
  decltype(&::Tcl_QueueEvent) queueEvent = nullptr;
  decltype(&::Tcl_Alloc) alloc = nullptr;
  // Tk.
  int (*tkInit)(Tcl_Interp* interp) = nullptr;
  int (*tkSafeInit)(Tcl_Interp* interp) = nullptr;
  int (*tkCreateConsoleWindow)(Tcl_Interp* interp) = nullptr;
  TkWindowPointer (*tkMainWindow)(Tcl_Interp* interp) = nullptr;
  void (*tkDestroyWindow)(TkWindowPointer window) = nullptr;
};

// The folder the libraries are loaded from: tcl_bridge.h.
// "<folder>/lib<name>8.6.so", the file Debian's runtime package installs.
std::string TclLibraryPath(const char* name);

// Loads and binds both libraries at the first call; later calls answer the
// bound functions at once. A library that cannot be loaded raises 18433 (Tcl)
// or 18434 (Tk) with its path; a missing function shows 18432 with its name
// and then raises 18435.
const TclLibrary& LoadTclLibraries();
// The bound functions; only valid once loaded.
const TclLibrary& Tcl();

// Puts the folder back (tests). Loaded libraries stay loaded.
void ResetTclLibrarySettings();

}  // namespace shell
