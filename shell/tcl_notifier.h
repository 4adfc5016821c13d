// Tcl's event loop on the workbench's one loop.
//
// Tcl's notifier is replaced (Tcl_SetNotifier) before Tcl starts, so that Tcl
// never waits by itself:
//   - Tcl's timers are timers of the message queue, and the descriptors Tcl
//     watches (Tk's X connection) are descriptor watches of the window layer:
//     whenever the workbench's loop runs (its main loop, a script's pumps, a
//     modal dialog), Tcl's events are serviced from there;
//   - when Tcl waits (the loop that serves a script's Tk windows, vwait,
//     update), the wait is one turn of the workbench's loop: one message is
//     handled, with the main loop's rules for errors, so the workbench's
//     windows and its conversations stay served.
// Errors of such a turn have been shown and are absorbed, as in the main
// loop. The quit error, the resource errors and anything that is not a
// numbered error end Tcl's waits instead: every later wait answers at once,
// the scripts are made to unwind, and the bridge raises the error again once
// no Tcl code runs any more.
#pragma once

#include <exception>
#include "shell/shell_namespace.h"

namespace shell {

struct TclLibrary;

// Thrown by the bridge's exit and panic handlers, which Tcl does not let
// return: it unwinds Tcl's frames to the nearest place where the workbench
// called into Tcl, which catches it.
struct TclUnwind {};

// Installs the notifier; called once, before Tcl is initialised.
// `abandoned` runs when Tcl's waits are abandoned (the bridge stops its
// scripts then).
void InstallTclNotifier(const TclLibrary& tcl, void (*abandoned)());

// From now on every wait of Tcl ends at once. `error`, when given, is kept
// for TakeTclLoopError (the first one kept wins).
void AbandonTclWaits(std::exception_ptr error = nullptr);
bool AreTclWaitsAbandoned();
// Lets waits run again (no script runs any more) and hands over the error
// that ended them, if any.
std::exception_ptr TakeTclLoopError();

// Runs Tcl's queued and idle events now; an unwind of Tcl's frames is caught
// and ends Tcl's waits.
void ServiceTclEvents();

// Counts the calls of the workbench into Tcl that are under way on the
// user-interface thread: only inside one may the exit and panic handlers
// unwind (elsewhere nothing of ours could catch it).
class TclCallScope {
 public:
  TclCallScope();
  ~TclCallScope();
  TclCallScope(const TclCallScope&) = delete;
  TclCallScope& operator=(const TclCallScope&) = delete;

 private:
  bool counted_;
};
bool IsInsideTclCall();

// Forgets the state of the waits (tests). The notifier stays installed.
void ResetTclNotifierState();

}  // namespace shell
