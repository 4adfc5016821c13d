// The workbench's entry: load the string library, then run windowed, or
// headless when asked to or when there is no display.
//
//   quelmar [FILE]             the workbench window; FILE (.scr, .kvn, .ent) runs or opens
//   quelmar -headless          no window: serves until told to exit or terminated
//   quelmar -headless FILE     no window: runs or opens FILE and exits (0 on success)
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "command/dde_server.h"
#include "command/main_loop.h"
#include "command/main_window.h"
#include "command/custom_menus.h"
#include "command/dde_server.h"
#include "command/script_contexts.h"
#include "command/startup.h"
#include "command/ui_helpers.h"
#include "files/kvn_records.h"
#include "softrender/render_mode.h"
#include "view/display_state.h"
#include "platform/gl/gl_context.h"
#include "platform/gl/gl_view_widget.h"
#include "view/gl_scene.h"
#include "view/gl_paint.h"
#include "command/window_title.h"
#include "command/ui_helpers.h"
#include "core/string_library.h"
#include "files/document_state.h"
#include "files/edit_commands.h"
#include "files/file_commands.h"
#include "files/file_types.h"
#include "forcefield/force_fields.h"
#include "forcefield/forcefield_module.h"
#include "platform/files/program_folders.h"
#include "platform/win/callback_errors.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_common_dialogs.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"
#include "sequence/workspace_startup.h"

// With the leak checker built in: the font configuration and message bus
// libraries keep their caches until the process ends; those are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libLLVM\nleak:libOSMesa.so\nleak:libglapi.so\n";
}

namespace {

struct CommandLine {
  bool headless = false;
  std::string file;
  bool bad = false;
};

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-headless") == 0) line.headless = true;
    else if (line.file.empty() && argv[i][0] != '-') line.file = argv[i];
    else line.bad = true;
  }
  return line;
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Without a window no one can answer a box: its text goes to standard error
// and the box takes its default answer.
class StandardErrorBoxes : public platform::win::MessageBoxPresenter {
 public:
  int Present(const platform::win::MessageBoxRequest& request) override {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    std::fflush(stderr);
    return platform::win::DefaultMessageBoxAnswer(request.style);
  }
};

// SIGTERM and SIGINT close the main window from inside the loop (a signal
// handler may only write to a pipe), so the teardown runs as after Exit.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = write(g_signalPipe[1], &byte, 1);
  (void)ignored;
}

void InstallSignalHandlers(QObject* parent) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char byte;
    ssize_t ignored = read(g_signalPipe[0], &byte, 1);
    (void)ignored;
    platform::win::GuardCallback([] {
      WindowHandle main = GetMainWindowHandle();
      if (platform::win::IsWindow(main)) {
        platform::win::PostMessage(main, platform::win::WM_CLOSE, 0, 0);
      } else {
        platform::win::PostQuitMessage(0);
      }
    });
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// The conversation server's socket wakes the loop; the server is served in
// the main window's message handling, inside its error frame.
void WatchConversations() {
  int fd = DdeServerFileDescriptor();
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    platform::win::GuardCallback([] {
      WindowHandle main = GetMainWindowHandle();
      if (platform::win::IsWindow(main)) platform::win::PostMessage(main, kMsgServeConversations, 0, 0);
    });
  });
}

// The molecule files join the shell: their document state sets the title,
// their commands register, and the command line's molecule file and the
// save question at exit go through them.
void RegisterFileModules() {
  RegisterForceFieldModule();
  InstallDocumentServices();
  RegisterDocumentVariables();
  RegisterFileTypeVariable();
  RegisterFileScriptCommands();
  RegisterEditScriptCommands();
  InstallFileMenuHandlers();
}

// Without a window the view draws into an off-screen context of this size,
// so that scripts can still capture it.
constexpr int kOffscreenViewWidth = 640;
constexpr int kOffscreenViewHeight = 480;
bool g_headlessView = false;
// The on-screen view: an OpenGL widget over the view area of the main window.
QPointer<platform::gl::GlViewWidget> g_windowView;

// The view joins the shell: its display variables and menu commands, its
// paint module and, headless, the off-screen view that captures draw from.
void RegisterViewModules() {
  ResetShadingDefaults();
  RegisterDisplayVariables();
  RegisterDisplayMenuCommands();
  RegisterViewPaintModule();
  InstallViewDrawingSeams();
  // The view draws with OpenGL from the start, so that settings and scripts
  // run at start-up apply to the OpenGL view.
  if (!g_headlessView) SetOpenGlRendering(true);
  if (g_headlessView) {
    std::string error;
    if (!StartOffscreenView(kOffscreenViewWidth, kOffscreenViewHeight, &error))
      std::fprintf(stderr, "quelmar: no off-screen view, images cannot be captured: %s\n", error.c_str());
  }
}

void FreeViewModules() {
  if (g_windowView != nullptr) g_windowView->MakeCurrent();
  StopOffscreenView();
  FreeDisplayResources();
}


// The main window paints: the view widget draws its frame.
void PaintWindowView() {
  if (g_windowView != nullptr) g_windowView->update();
}

void CreateWindowView() {
  QWidget* client = platform::win::QtWidgetForWindow(GetMainWindowHandle());
  if (client == nullptr) return;
  g_windowView = new platform::gl::GlViewWidget(client);
  g_windowView->SetInitCallback([] {
    platform::win::GuardCallback([] {
      CreateGlScene();
      SetViewGlSurface(g_windowView);
      ResizeViewSurface(g_windowView->Width(), g_windowView->Height());
    });
  });
  g_windowView->SetPaintCallback([](int, int) { platform::win::GuardCallback([] { PaintViewGl(); }); });
  ViewArea area = GetViewArea();
  g_windowView->setGeometry(area.left, area.top, area.width, area.height);
  g_windowView->lower();  // the bars of the window stay above the view
  g_windowView->show();
}

// The view area of the main window was laid out: the view takes its size
// (off screen too, so captures show the whole area).
void SetViewAreaSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (auto* offscreen = dynamic_cast<platform::gl::OffscreenGlContext*>(GetViewGlSurface()))
    offscreen->Resize(width, height);
  if (g_windowView != nullptr) {
    ViewArea area = GetViewArea();
    g_windowView->setGeometry(area.left, area.top, area.width, area.height);
    g_windowView->MakeCurrent();
  }
  ResizeViewSurface(width, height);
}

bool HasGlView() { return GetViewGlSurface() != nullptr; }

void ConnectViewModules(bool headless) {
  g_headlessView = headless;
  ScriptContextHooks contexts;
  contexts.stepRedisplayInhibit = StepRedisplayInhibit;
  contexts.disconnectConversation = DisconnectDdeConversation;
  SetScriptContextHooks(contexts);
  UiHelperHooks ui;
  ui.isRedisplayInhibited = IsRedisplayInhibited;
  ui.customMenuCaption = CustomMenuHelpTextAt;
  ui.isOpenGlView = HasGlView;
  ui.setGlViewport = SetViewAreaSize;
  SetUiHelperHooks(ui);
  KvnHooks kvn = GetKvnHooks();
  kvn.scaleToFit = ScaleToFitAfterRead;
  SetKvnHooks(kvn);
}

// The native file and use-parameter-set reach the force fields' tables and sets.
void ConnectForceFieldModules() {
  KvnHooks kvn = GetKvnHooks();
  kvn.getForceField = GetCurrentForceField;
  kvn.setForceField = SetCurrentForceFieldValue;
  kvn.lookUpAtomType = LookUpAtomTypeForFile;
  kvn.getAtomTypeName = AtomTypeNameText;
  SetKvnHooks(kvn);
  FileCommandHooks commands;
  commands.parameterSetNames = CurrentParameterSetNamesText;
  commands.selectParameterSet = SelectCurrentForceFieldSet;
  SetFileCommandHooks(commands);
}

void ConnectFileModules(bool headless) {
  ConnectForceFieldModules();
  DocumentHooks document = GetDocumentHooks();
  document.setTitle = [](const char* fileName, const char*) { SetMainWindowTitle(fileName); };
  SetDocumentHooks(document);
  WindowTitleHooks title;
  title.untitledText = [] { return GetUntitledText().c_str(); };
  title.titleExtraName = GetTitleExtraName;
  SetWindowTitleHooks(title);
  StartupHooks startup;
  startup.registerFileModules = RegisterFileModules;
  startup.openMoleculeFile = OpenFileFromCommandLine;
  startup.resetFileName = ResetFileNameToUntitled;
  startup.registerDisplayVariables = RegisterViewModules;
  startup.freeViewResources = FreeViewModules;
  startup.paintView = PaintWindowView;
  // Without a window no one could answer the question (or a file dialog):
  // a headless run ends without asking; its scripts and clients save.
  startup.askSaveChanges = headless ? [] { return int32_t{1}; }
                                    : [] {
                                        return IsStructureModified() ? AskSaveChangesWithCancel(GetCurrentFileName())
                                                                     : int32_t{1};
                                      };
  SetStartupHooks(startup);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line = ParseCommandLine(argc, argv);
  std::string libraryPath = platform::ProgramFolder() + "/" + kStringLibraryFileName;
  std::string error;
  if (!OpenStringLibrary(libraryPath, &error)) {
    // Without the string library no text can be shown; say so and fail.
    std::fprintf(stderr, "quelmar: cannot start: %s\n", error.c_str());
    return 1;
  }
  if (line.bad) {
    std::fprintf(stderr, "usage: quelmar [-headless] [FILE]\n");
    CloseStringLibrary();
    return 2;
  }
  bool headless = line.headless || !HasDisplay();
  if (headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  WorkbenchMode mode = !headless ? WorkbenchMode::Windowed
                       : line.file.empty() ? WorkbenchMode::HeadlessServe
                                           : WorkbenchMode::HeadlessRunFile;
  if (mode == WorkbenchMode::HeadlessRunFile) {
    std::string lower = line.file;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool known = lower.size() > 4 && (lower.ends_with(".scr") || lower.ends_with(".kvn") || lower.ends_with(".ent"));
    if (!known) {
      std::fprintf(stderr, "quelmar: cannot run \"%s\": name a script (.scr), kvn (.kvn) or PDB (.ent) file\n",
                   line.file.c_str());
      CloseStringLibrary();
      return 2;
    }
  }
  int code = 0;
  {
    QApplication app(argc, argv);
    platform::win::InstallQtWindowLayer();
    platform::win::InstallQtCommonDialogPresenters();
    // The view paints its own area (black while it is empty); the bars around
    // it keep the usual window colour.
    app.setStyleSheet("QToolBar, QLabel { background-color: palette(window); }");
    StandardErrorBoxes boxes;
    if (headless) platform::win::SetMessageBoxPresenter(&boxes);
    InstallSignalHandlers(&app);
    ConnectFileModules(headless);
    ConnectViewModules(headless);
    sequence::RegisterSequenceWorkspace();
    // The file name goes in as the command language's text value: quoted.
    std::string commandLine;
    if (!line.file.empty()) {
      commandLine = "\"";
      for (char c : line.file) {
        if (c == '"' || c == '\\') commandLine += '\\';
        commandLine += c;
      }
      commandLine += "\"";
    }
    code = RunWorkbench(commandLine.c_str(), mode, headless ? WatchConversations : [] {
      WatchConversations();
      CreateWindowView();
    });
    sequence::ShutDownSequenceWorkspace();
    platform::win::ResetWindowLayer();
    platform::win::UninstallQtWindowLayer();
  }
  CloseStringLibrary();
  return code;
}
