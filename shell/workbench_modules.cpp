#include "shell/workbench_modules.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "building/build_module.h"
#include "building/residue_module.h"
#include "command/atom_items.h"
#include "command/command_roles.h"
#include "command/custom_menus.h"
#include "command/log_file.h"
#include "command/registry_settings.h"
#include "command/script_contexts.h"
#include "command/settings_items.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"
#include "compute/bands/bands_module.h"
#include "compute/compute_module.h"
#include "compute/options/compute_options_module.h"
#include "compute/orbitals/orbitals_module.h"
#include "files/document_state.h"
#include "files/edit_commands.h"
#include "files/file_dialogs.h"
#include "files/file_commands.h"
#include "files/file_types.h"
#include "files/kvn_records.h"
#include "files/file_roles.h"
#include "files/pdb_writer.h"
#include "forcefield/force_fields.h"
#include "forcefield/forcefield_module.h"
#include "platform/gl/gl_context.h"
#include "sequence/engine_runs.h"
#include "sequence/workspace_startup.h"
#include "sequence/workspace_windows.h"
#include "platform/win/window_system.h"
#include "shell/dde_server.h"
#include "shell/help_menu.h"
#include "shell/main_window.h"
#include "shell/program_launch.h"
#include "shell/startup.h"
#include "platform/win/common_controls.h"
#include "platform/win/message_queue.h"
#include "shell/tcl_bridge.h"
#include "softrender/render_mode.h"
#include "softrender/softrender_module.h"
#include "softrender/view_services.h"
#include "view/annotations.h"
#include "view/avi_recording.h"
#include "view/display_state.h"
#include "view/document_view.h"
#include "view/gl_paint.h"
#include "view/gl_scene.h"
#include "view/preferences_sheet.h"
#include "view/printing.h"
#include "view/mouse_tools.h"
#include "view/softrender_services.h"
#include "view/object_tree_roles.h"
#include "view/view_roles.h"

namespace shell {

namespace {

// The program's workspace reset in its partial mode, for New and a replacing
// read.
class PartialWorkspaceReset : public WorkspaceReset {
 public:
  void ResetPartially() override { ResetWorkspace(2); }
};

void InstallWorkspaceReset() {
  static PartialWorkspaceReset reset;
  Workspace().Install(&reset);
}

// Script > Open Script with the Tcl filter.
class BridgeTclScripts : public TclScriptRunner {
 public:
  void Run(const char* path) override { RunTclScript(path); }
};

void InstallTclScriptRunner() {
  static BridgeTclScripts runner;
  TclScripts().Install(&runner);
}

struct ModulesState {
  bool headless = false;
  ScreenView* screen = nullptr;
};

ModulesState& Modules() {
  static ModulesState state;
  return state;
}

}  // namespace

// The molecule files and the modules built on them: their commands and items
// register (the title, the command line's molecule file and the save question
// at exit then go through them).
void RegisterWorkbenchFileModules() {
  RegisterForceFieldModule();
  RegisterBuildModule();
  RegisterResidueModule();
  RegisterFileSubsystem();
  InstallWorkspaceReset();
  RegisterPdbFiles();
  RegisterComputationOptions();
  InstallTclScriptRunner();
  // Tcl/Tk scripts, and the programs the command language starts.
  RegisterTclBridge();
  RegisterProgramLaunching();
  RegisterComputeModule();
  RegisterOrbitalModule();
  bands::RegisterBandsModule();
  sequence::RegisterAlignmentItems();
  RegisterHelpMenu();
  RegisterMainWindowCommands();
}

namespace {

// hide-toolbar shows or hides the main window's toolbar.
class WindowToolbar : public MainToolbar {
 public:
  void Show(bool shown) override {
    WindowHandle toolbar = GetToolbarHandle();
    if (platform::win::IsWindow(toolbar))
      platform::win::ShowWindow(toolbar, shown ? platform::win::SW_SHOW : platform::win::SW_HIDE);
  }
};

// The main window's progress bar, moved by long drawing passes.
class MainWindowProgress : public DrawingProgress {
 public:
  void SetRange(int32_t maximum) override {
    if (GetProgressBarHandle() != 0)
      platform::win::SendMessage(GetProgressBarHandle(), platform::win::PBM_SETRANGE32, 0, maximum);
  }
  void SetPosition(int32_t position) override {
    if (GetProgressBarHandle() != 0)
      platform::win::SendMessage(GetProgressBarHandle(), platform::win::PBM_SETPOS, position, 0);
  }
};

}  // namespace

// The view: its display variables and menu commands, its paint module, the
// roles the shell plays for it and, headless, the off-screen view that
// captures draw from.
void RegisterWorkbenchViewModules() {
  static WindowToolbar toolbar;
  MainToolbarRole().Install(&toolbar);
  ResetShadingDefaults();
  RegisterDisplayVariables();
  InstallObjectTreeRoles();
  RegisterDisplayMenuCommands();
  RegisterAnnotations();
  RegisterPreferencesSheet();
  RegisterPrinting();
  RegisterAviRecording();
  RegisterMouseTools();
  RegisterViewPaintModule();
  InstallDocumentView();
  InstallBuildingView();
  InstallSoftRendererServices();
  RegisterSoftRenderer();
  static MainWindowProgress progress;
  DrawingProgressRole().Install(&progress);
  // The view draws with OpenGL from the start, so that settings and scripts
  // run at start-up apply to the OpenGL view.
  if (!Modules().headless) SetOpenGlRendering(true);
  if (Modules().headless) {
    std::string error;
    if (!StartOffscreenView(kOffscreenViewWidth, kOffscreenViewHeight, &error))
      std::fprintf(stderr, "quelmar: no off-screen view, images cannot be captured: %s\n", error.c_str());
  }
}

void FreeWorkbenchViewModules() {
  if (Modules().screen != nullptr) Modules().screen->MakeCurrent();
  FreeViewPaintModule();
  StopOffscreenView();
  // The on-screen surface goes with its window: a later start in the same
  // process must not reach the one that is gone.
  SetViewGlSurface(nullptr);
  FreeDisplayResources();
  FreeSoftRenderer();
}

// The on-screen view repaints itself (its widget calls PaintView); headless,
// the view paints its off-screen surface now.
void CreateWorkbenchScreenView() {
  if (Modules().screen != nullptr) Modules().screen->Create();
}

void PaintWorkbenchView() {
  if (Modules().screen != nullptr)
    Modules().screen->Paint();
  else
    PaintView();
}

// Without a window no one could answer the question (or a file dialog): a
// headless run ends without asking; its scripts and clients save. Before
// anything unsaved is lost, the molecule first and then the sequence project.
int32_t AskToSaveBeforeExit() {
  if (Modules().headless) return 1;
  if (IsStructureModified() && AskSaveChangesWithCancel(GetCurrentFileName()) == 0) return 0;
  return sequence::AskSaveProjectChanges() ? 1 : 0;
}

namespace {

// The view area of the main window was laid out: the view takes its size
// (off screen too, so captures show the whole area).
void SetViewAreaSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (auto* offscreen = dynamic_cast<platform::gl::OffscreenGlContext*>(GetViewGlSurface()))
    offscreen->Resize(width, height);
  if (Modules().screen != nullptr) Modules().screen->Place();
  ResizeViewSurface(width, height);
}

bool HasGlView() { return GetViewGlSurface() != nullptr; }

// The height a bar of the main window takes: 0 while it is not shown.
int ShownHeight(WindowHandle bar) {
  if (!platform::win::IsWindow(bar) || !platform::win::IsWindowVisible(bar)) return 0;
  return platform::win::GetWindowRect(bar).Height();
}

// The molecule view between the toolbar, the status bar and the sequence
// panel, as the user-interface helpers of the command language ask for it.
class ViewWindowOfTheWorkbench : public ViewWindow {
 public:
  bool IsRedisplayInhibited() override { return ::IsRedisplayInhibited(); }
  // A redraw draws the scene anew: the paint would otherwise show the
  // picture it kept.
  void MarkPaintPending() override { SetPaintPending(true); }
  bool IsOpenGlView() override { return HasGlView(); }
  void SetGlViewport(int width, int height) override { SetViewAreaSize(width, height); }
  int SidePanelWidth() override { return sequence::SidePanelWidth(); }
  // The view lies between the toolbar and the status bar, never under them.
  int ToolbarHeight() override { return ShownHeight(GetToolbarHandle()); }
  int StatusBarHeight() override { return ShownHeight(GetStatusBarHandle()); }
  int ToolCursor() override { return GetToolCursor(); }
  std::string CustomMenuCaption(int32_t id) override {
    const char* text = CustomMenuHelpTextAt(id);
    return text != nullptr ? text : "";
  }
};

// A script that freezes the display holds a step of the view's inhibition.
class ViewRedisplayInhibition : public RedisplayInhibition {
 public:
  void Step(bool increase) override { StepRedisplayInhibit(increase); }
};

// A closed conversation context ends its conversation with the client.
class ConversationEndingOfTheServer : public ConversationEnding {
 public:
  void Disconnect(uintptr_t conversation) override { DisconnectDdeConversation(conversation); }
};

// The log's dialogs: the file chooser of the files and the comment box.
class LogDialogsOfTheWorkbench : public LogDialogs {
 public:
  bool ChooseLogFile(std::string* name) override { return ::ChooseLogFile(name, GetProgramPaths().logFolder); }
  bool AskComment(std::string* text) override { return AskLogComment(text); }
};

// The shells of an atom's extra basis function are those the native file
// names (its types count from 1, the items' from 0).
class ShellsOfTheNativeFile : public ShellTypes {
 public:
  const char* Name(int32_t type) override {
    const char* word = KvnShellWord(type + 1);
    return *word != '\0' ? word : nullptr;
  }
  int32_t Find(const char* name) override { return name != nullptr ? KvnShellType(name) - 1 : -1; }
};

// The document's texts in the main window's title.
class TitleTextsOfTheDocument : public WindowTitleTexts {
 public:
  std::string UntitledText() override { return GetUntitledText(); }
  std::string ExtraName() override {
    const char* extra = GetTitleExtraName();
    return extra != nullptr ? extra : "";
  }
};

void ConnectViewModules() {
  static ViewRedisplayInhibition inhibition;
  RedisplayInhibitionRole().Install(&inhibition);
  static ConversationEndingOfTheServer conversations;
  ConversationEndingRole().Install(&conversations);
  static ViewWindowOfTheWorkbench viewWindow;
  ViewWindowRole().Install(&viewWindow);
}

void ConnectFileModules() {
  static TitleTextsOfTheDocument titleTexts;
  WindowTitleTextsRole().Install(&titleTexts);
  static LogDialogsOfTheWorkbench logDialogs;
  LogDialogsRole().Install(&logDialogs);
  static ShellsOfTheNativeFile shells;
  ShellTypesRole().Install(&shells);
}

}  // namespace

void ConnectWorkbenchModules(bool headless, ScreenView* screen) {
  Modules().headless = headless;
  Modules().screen = screen;
  ConnectFileModules();
  ConnectViewModules();
  InstallItemSettingsOwner();
  InstallSettingsListsOwner();
  sequence::RegisterSequenceWorkspace();
}

void DisconnectWorkbenchModules() {
  sequence::ShutDownSequenceWorkspace();
  ResetTclBridge();
  ResetProgramLaunching();
  Modules() = ModulesState{};
}

}  // namespace shell
