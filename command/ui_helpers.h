// Small services of the user interface that every window, dialog and command
// uses: the redraw request, the status line, message boxes whose text is a
// numbered message, modal dialogs with the program's bookkeeping of the
// active dialog, the registry of open modeless dialogs, remembered dialog
// places, the busy state that greys the menu bar while a computation runs,
// the main-window size variables, and dialog fields that read numbers.
//
// Everything works on the window layer of platform/win, so it runs the same
// with the toolkit shown and in tests that drive the models directly.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/win/dialogs.h"
#include "platform/win/window_types.h"
#include "command/command_namespace.h"

namespace command {

using platform::win::DialogProc;
using platform::win::LParam;
using platform::win::WindowHandle;

// ---- Numbers --------------------------------------------------------------------------------


inline constexpr int32_t kStatusBarId = 20751;


// The template number that stands for "no dialog: call the procedure".
inline constexpr int kModalWorkTemplate = 3;
// The active dialog id while a message box is up.
inline constexpr int kMessageBoxDialogId = 1;
inline constexpr size_t kSavedModelessSlots = 83;

// ---- Shell handles --------------------------------------------------------------------------

// The main window and its status bar (0 while they do not exist).
void SetMainWindowHandle(WindowHandle window);
WindowHandle GetMainWindowHandle();
void SetStatusBarHandle(WindowHandle bar);
WindowHandle GetStatusBarHandle();

// What the helpers need of the molecule view and of the windows around it
// comes through ViewWindowRole() (command/command_roles.h).

// ---- Redraw and status ------------------------------------------------------------------------

void SetRedrawSuspended(bool suspended);
bool IsRedrawSuspended();
void RequestRedraw();
// Paints the main window at once when a redraw was asked for since it was
// last brought up to date (after each statement a script or client runs).
void RefreshMainWindow();
// The rectangle of the view inside the main window's client area.
struct ViewArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
ViewArea GetViewArea();
// Size kinds: 0 restored, 1 minimised, 2 maximised.
void OnMainWindowResized(int sizeKind);
// id 0: empty; ids above 0x7FFF: a custom menu item's caption; others the
// numbered string formatted with the arguments.
void ShowStatusText(int32_t id, ...);
void SetStatusBarText(const char* text);
// A finished text to the status bar and to the status-line variable.
void ShowStatusLine(const char* text);

// ---- Message boxes ----------------------------------------------------------------------------

int32_t ShowMessageBox(int force, const char* caption, const char* text, uint32_t style);
int32_t ShowMessageBoxText(int force, const char* text, const char* caption, uint32_t style);
int32_t ShowMessageBoxById(int force, int32_t captionId, int32_t textId, uint32_t style, ...);
int32_t ShowFormattedMessageBox(const char* caption, uint32_t style, const char* format, ...);
void ShowErrorText(const char* format, ...);
// Routes the boxes of the message sink (errors, warnings, replies) through
// ShowMessageBox, so that they get the same bookkeeping.
void InstallShellMessageBoxes();

// ---- Dialogs ----------------------------------------------------------------------------------

intptr_t RunModalDialog(int templateNumber, DialogProc procedure, LParam parameter);
WindowHandle CreateModelessDialog(int templateNumber, DialogProc procedure, LParam parameter);

struct ModelessDialogRecord {
  WindowHandle window = 0;
  int templateNumber = 0;
};
// The record, or null.
const ModelessDialogRecord* FindModelessDialog(int templateNumber);
const ModelessDialogRecord* FindModelessDialogByWindow(WindowHandle window);
WindowHandle GetModelessDialogWindow(int templateNumber);
void ForgetModelessDialog(int templateNumber);
// template 0: every registered dialog.
void EnableModelessDialogs(bool enable, int templateNumber);
// The reset protocol: save copies the pairs aside, a new registry is empty,
// restore registers the saved pairs again.
void SaveModelessDialogList();
void RestoreModelessDialogList();
void NewModelessDialogRegistry();
void RegisterDialogRegistryPointer();
std::vector<ModelessDialogRecord> ListModelessDialogs();  // newest first

bool IsModelessDialogMessage(const platform::win::Message& message);
void SetActiveDialogWindow(WindowHandle window);
int GetActiveDialogId();
void SetModalActive(bool active);
bool IsModalActive();
WindowHandle GetDialogOwnerWindow();
void PlaceWindow(WindowHandle window, bool useActiveId, bool restore, int templateNumber);
void CentreWindowOnMain(WindowHandle window, bool remember);

// ---- Busy state and window variables ------------------------------------------------------------

void SetBusyMenuState(int32_t busy);
void BusyStateCallback(int32_t item, int32_t value);
int32_t GetBusyState();
void RegisterWindowVariables();
void ResizeMainWindow(int width, int height);

// ---- Dialog fields -----------------------------------------------------------------------------

bool GetDialogItemDouble(WindowHandle dialog, double* out, int item, double minimum, double maximum,
                         int32_t rangeKind, bool warn);
bool GetDialogItemVector(WindowHandle dialog, double out[3], double minimum, double maximum, int32_t rangeKind,
                         int firstItem, bool warn);
bool GetDialogItemAngle(WindowHandle dialog, double* out, int item, double minimum, double maximum, bool warn);
bool GetDialogItemLong(WindowHandle dialog, long* out, int item, long minimum, long maximum);
bool GetDialogItemULong(WindowHandle dialog, unsigned long* out, int item, unsigned long minimum,
                        unsigned long maximum);
void SetDialogItemsVector(WindowHandle dialog, const double values[3], int firstItem);
void SetDialogItemLong(WindowHandle dialog, int item, long value);
void FocusDialogItem(WindowHandle dialog, int item);
void SelectAllEditText(WindowHandle dialog, int item);
void LimitDialogItemText(WindowHandle dialog, int item, int length);

// Everything back to the start state (tests).
void ResetUiHelpers();

}  // namespace command
