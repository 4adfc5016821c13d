// The sequence workspace in the main window: its container with the default
// arrangement of docked windows, the project window (the project's
// sequences, alignments and trees in a tree view), the output window, the
// project commands of the menus, and the menus of the docked windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win/window_types.h"

namespace sequence {

// Menus of the docked windows: frame menus (shown on the main window's bar
// while their window is current) and context menus.
inline constexpr int kProjectFrameMenu = 135;
inline constexpr int kGraphFrameMenu = 144;
inline constexpr int kOutputFrameMenu = 147;
inline constexpr int kProjectContextMenu = 148;
inline constexpr int kGraphContextMenuResource = 150;
inline constexpr int kOutputContextMenu = 153;

// Context commands of the project window.
inline constexpr int kCtxAddSequencesFromFile = 32788;
inline constexpr int kCtxNothing = 32792;
inline constexpr int kCtxCreateMsa = 32796;
inline constexpr int kCtxCreateClustalTree = 32797;
inline constexpr int kCtxActivateAll = 32800;
inline constexpr int kCtxUnactivateAll = 32801;
inline constexpr int kCtxAddMsa = 32802;
inline constexpr int kCtxAddTree = 32820;
inline constexpr int kCtxExportActive = 32828;
inline constexpr int kCtxAncestral = 32833;
inline constexpr int kCtxDiagnostic = 32836;
inline constexpr int kCtxAddFromMolecule = 32845;
inline constexpr int kCtxExportMsa = 32863;
inline constexpr int kCtxCreateTree = 32872;
inline constexpr int kCtxOpenBeside = 32875;
inline constexpr int kCtxSaveProject = 32876;
// Context commands of the output window.
inline constexpr int kCtxOutputClear = 32865;
inline constexpr int kCtxOutputSave = 32866;

// Registers the menus of the docked windows and the menu-command handlers
// of the project, output and function-graph windows; the tab menu's "Add
// Window" kinds. Called once at start-up.
void RegisterWorkspaceWindows();

// Forgets the windows' state (tests and exit; the windows go with the docking).
void ResetWorkspaceWindows();
// True when the sequence workspace holds sequences, alignments or trees that
// were changed since the project was last saved, opened or made new.
bool IsProjectChangedSinceSaved();
// Asks whether to save a changed project before it is lost: false for Cancel
// (or a save that did not happen), true to go on.
bool AskSaveProjectChanges();

// Builds the container and the default layout in the main window (once).
void CreateSequenceWorkspace(platform::win::WindowHandle mainWindow);
// The same, from the main window's creation, once the workspace is registered.
void CreateWorkspaceInMainWindow(platform::win::WindowHandle mainWindow);
platform::win::WindowHandle CreateChildContainer(platform::win::WindowHandle mainWindow);
// The width the workspace takes at the right of the main window (0 before
// it exists).
int SidePanelWidth();

// The docked windows' procedures.
platform::win::LResult ProjectWndProc(platform::win::WindowHandle window, uint32_t message,
                                      platform::win::WParam wParam, platform::win::LParam lParam);
platform::win::LResult OutputWndProc(platform::win::WindowHandle window, uint32_t message,
                                     platform::win::WParam wParam, platform::win::LParam lParam);
// A docked window whose kind is not built yet: it shows its title.
platform::win::WindowProc PendingWindowProc(const std::string& title, int frameMenu);

// The tree view of a project window, and the object an item stands for
// (null for the fixed items and for objects that have gone).
platform::win::WindowHandle ProjectTreeView(platform::win::WindowHandle projectWindow);
void* TreeItemObject(platform::win::WindowHandle treeView, uintptr_t item);

// Makes sure an output window shows (a new one beside `nearWindow` when none
// exists).
void ShowOutputWindow(platform::win::WindowHandle nearWindow);

// The project commands of the main menu (the frame menus of the project and
// output windows).
void OnProjectCommand(int32_t id);
// The context commands of the project window; false for another id.
bool OnProjectContextCommand(int id);

}  // namespace sequence

namespace sequence {

// Asks the user for one line of text in dialog 165 ("Enter Text") over the
// main window: the caption, the prompt above the field and the default in
// it. Answers the text (empty when the field was emptied), or nullopt when
// the dialog was cancelled.
inline constexpr int kEnterTextDialog = 165;
inline constexpr int kEnterTextPrompt = 1162;
inline constexpr int kEnterTextField = 1001;
void RegisterEnterTextDialog();
std::optional<std::string> PromptForText(const std::string& caption, const std::string& prompt,
                                         const std::string& defaultText);

}  // namespace sequence
