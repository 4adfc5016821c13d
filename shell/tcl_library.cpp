/*
 * Holds the process's one loaded copy of the Tcl and Tk libraries and the table of function
 * pointers bound from them. LoadTclLibraries builds each path from the folder, loads Tcl and then
 * Tk, binds every name and only then stores the result in the state behind Libraries(). Tcl()
 * reads that same state without loading anything, so its pointers are null until LoadTclLibraries
 * has succeeded once. A folder set after that no longer affects which libraries are used.
 */
#include "shell/tcl_library.h"

#include <cstdio>

#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/module/shared_module.h"

#ifndef QUELMAR_SYSTEM_LIBRARY_FOLDER
#define QUELMAR_SYSTEM_LIBRARY_FOLDER "/usr/lib"
#endif

namespace shell {

namespace {

struct LibraryState {
  std::string folder = QUELMAR_SYSTEM_LIBRARY_FOLDER;
  platform::SharedModule tcl;
  platform::SharedModule tk;
  TclLibrary functions;
  bool loaded = false;
};

LibraryState& Libraries() {
  // Never destroyed: the libraries stay loaded until the process ends, and
  // their own exit handlers may still run then.
  static LibraryState* state = new LibraryState;
  return *state;
}

// Prints the loader's own message to stderr, because the numbered error carries only the path.
// RaiseError leaves by throwing, so nothing is returned after it.
platform::SharedModule LoadOrRaise(const char* name, int32_t error) {
  std::string path = TclLibraryPath(name);
  try {
    return platform::SharedModule::Load(path);
  } catch (const platform::ModuleError& e) {
    std::fprintf(stderr, "quelmar: %s\n", e.what());
    RaiseError(error, path.c_str());
  }
}

// Function is deduced from the field that out points to, so each symbol gets exactly the pointer
// type declared in TclLibrary.
template <typename Function>
void Bind(const platform::SharedModule& module, const char* name, Function* out) {
  try {
    *out = module.Bind<Function>(name);
  } catch (const platform::ModuleError&) {
    RaiseError(kErrTclFunctionMissing, name);
  }
}

// Binds every function; a missing one is shown (18432) in a frame of its
// own, which absorbs it. False when one was missing.
bool BindFunctions(const platform::SharedModule& tcl, const platform::SharedModule& tk, TclLibrary* f) {
  // Turns true only after the last Bind: the first missing name jumps to the catch, so one name is
  // shown and the later ones are not tried.
  bool bound = false;
  ErrorFrame frame;
  try {
    Bind(tcl, "Tcl_SetExitProc", &f->setExitProc);
    Bind(tcl, "Tcl_SetPanicProc", &f->setPanicProc);
    Bind(tcl, "Tcl_SetNotifier", &f->setNotifier);
    Bind(tcl, "Tcl_FindExecutable", &f->findExecutable);
    Bind(tcl, "Tcl_CreateInterp", &f->createInterp);
    Bind(tcl, "Tcl_DeleteInterp", &f->deleteInterp);
    Bind(tcl, "Tcl_InterpDeleted", &f->interpDeleted);
    Bind(tcl, "Tcl_Preserve", &f->preserve);
    Bind(tcl, "Tcl_Release", &f->release);
    Bind(tcl, "Tcl_Init", &f->init);
    Bind(tcl, "Tcl_StaticPackage", &f->staticPackage);
    Bind(tcl, "Tcl_CreateCommand", &f->createCommand);
    Bind(tcl, "Tcl_EvalFile", &f->evalFile);
    Bind(tcl, "Tcl_EvalEx", &f->evalEx);
    Bind(tcl, "Tcl_CancelEval", &f->cancelEval);
    Bind(tcl, "Tcl_SetVar2", &f->setVar2);
    Bind(tcl, "Tcl_GetVar2", &f->getVar2);
    Bind(tcl, "Tcl_AppendResult", &f->appendResult);
    Bind(tcl, "Tcl_ResetResult", &f->resetResult);
    Bind(tcl, "Tcl_GetStringResult", &f->getStringResult);
    Bind(tcl, "Tcl_GetErrorLine", &f->getErrorLine);
    Bind(tcl, "Tcl_PkgPresentEx", &f->pkgPresentEx);
    Bind(tcl, "Tcl_LimitAddHandler", &f->limitAddHandler);
    Bind(tcl, "Tcl_LimitSetTime", &f->limitSetTime);
    Bind(tcl, "Tcl_LimitSetGranularity", &f->limitSetGranularity);
    Bind(tcl, "Tcl_LimitTypeSet", &f->limitTypeSet);
    Bind(tcl, "Tcl_GetTime", &f->getTime);
    Bind(tcl, "Tcl_DoOneEvent", &f->doOneEvent);
    Bind(tcl, "Tcl_ServiceAll", &f->serviceAll);
    Bind(tcl, "Tcl_QueueEvent", &f->queueEvent);
    Bind(tcl, "Tcl_Alloc", &f->alloc);
    // The Tk pointer types are written by hand in TclLibrary, so the compiler cannot check them
    // against Tk's own declarations.
    Bind(tk, "Tk_Init", &f->tkInit);
    Bind(tk, "Tk_SafeInit", &f->tkSafeInit);
    Bind(tk, "Tk_CreateConsoleWindow", &f->tkCreateConsoleWindow);
    Bind(tk, "Tk_MainWindow", &f->tkMainWindow);
    Bind(tk, "Tk_DestroyWindow", &f->tkDestroyWindow);
    bound = true;
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
  return bound;
}

}  // namespace

void SetTclLibraryFolder(const std::string& folder) { Libraries().folder = folder; }
const std::string& GetTclLibraryFolder() { return Libraries().folder; }

// With the folder "/usr/lib", the name "tcl" gives "/usr/lib/libtcl8.6.so".
std::string TclLibraryPath(const char* name) { return Libraries().folder + "/lib" + name + "8.6.so"; }

const TclLibrary& LoadTclLibraries() {
  LibraryState& s = Libraries();
  if (s.loaded) return s.functions;
  // Everything is gathered in locals first: a raise here or after the binding leaves loaded false,
  // so the next call starts again from the beginning.
  platform::SharedModule tcl = LoadOrRaise("tcl", kErrTclLibraryNotLoaded);
  platform::SharedModule tk = LoadOrRaise("tk", kErrTkLibraryNotLoaded);
  TclLibrary functions;
  if (!BindFunctions(tcl, tk, &functions)) RaiseError(kErrTclLibrariesNotBound);
  // The bound pointers lead into these modules, so the modules must live as long as the function
  // table.
  s.tcl = std::move(tcl);
  s.tk = std::move(tk);
  s.functions = functions;
  s.loaded = true;
  return s.functions;
}

bool AreTclLibrariesLoaded() { return Libraries().loaded; }

const TclLibrary& Tcl() { return Libraries().functions; }

void ResetTclLibrarySettings() { Libraries().folder = QUELMAR_SYSTEM_LIBRARY_FOLDER; }

}  // namespace shell
