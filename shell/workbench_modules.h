// The modules of the workbench joined to its shell for one run: the molecule
// files (document state, file and edit commands, the command line's molecule
// file, the save question at exit) and the molecule view (display variables,
// menu commands, paint module and, headless, the off-screen view that
// captures draw from).
//
// ConnectWorkbenchModules runs once before InitializeApplication; the
// registrations it arranges then run in their place of the start-up order.
#pragma once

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

// The size of the off-screen view of a headless run.
inline constexpr int kOffscreenViewWidth = 640;
inline constexpr int kOffscreenViewHeight = 480;
