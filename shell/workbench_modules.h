// The modules of the workbench joined to its shell for one run: the molecule
// files (document state, file and edit commands, the command line's molecule
// file, the save question at exit) and the molecule view (display variables,
// menu commands, paint module and, headless, the off-screen view that
// captures draw from).
//
// ConnectWorkbenchModules runs once before InitializeApplication: it says
// how the program shows (with a window or headless) and installs the roles
// the shell plays for the modules; start-up then calls the registrations
// below in their place of its order.
#pragma once

#include <cstdint>
#include "shell/shell_namespace.h"

namespace shell {

// The view widget of the windowed program. Its toolkit code lives with the
// program's entry; the shell only asks it to appear, paint and take the size
// of the view area.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  // Makes the widget over the view area of the main window.
  virtual void Create() = 0;
  // Schedules a repaint of the view.
  virtual void Paint() = 0;
  // Places the widget over the view area (its size changed).
  virtual void Place() = 0;
  // Makes the widget's OpenGL context current (before resources are freed).
  virtual void MakeCurrent() = 0;
};

// `screen` is null for a headless run, which draws into an off-screen view.
void ConnectWorkbenchModules(bool headless, ScreenView* screen);
// After the main loop has ended: the modules that outlive the workspace's
// teardown (the sequence project) are destroyed.
void DisconnectWorkbenchModules();

// ---- Called by start-up, in its order -----------------------------------------------------

// The view: display variables, menu commands, paint module and, headless,
// the off-screen view (after the settings items, before the dispatcher).
void RegisterWorkbenchViewModules();
// The molecule files and the modules built on them: force fields, building,
// file and edit commands, computations, scripts in Tcl, companion programs,
// the Help menu (after the menu dispatcher and the selection items).
void RegisterWorkbenchFileModules();
// Teardown (mode 1 of the workspace reset): the view's resources.
void FreeWorkbenchViewModules();
// Once the main window exists, before any script runs: the on-screen view's
// widget is made, so a script named on the command line is seen computing.
// Nothing headless, and nothing the second time.
void CreateWorkbenchScreenView();
// The main window paints: the on-screen view schedules its repaint; headless,
// the view paints its off-screen surface now.
void PaintWorkbenchView();
// At exit: 1 go on, 0 the user cancelled the save question. Headless, no
// question is asked.
int32_t AskToSaveBeforeExit();

// The size of the off-screen view of a headless run.
inline constexpr int kOffscreenViewWidth = 640;
inline constexpr int kOffscreenViewHeight = 480;

}  // namespace shell
