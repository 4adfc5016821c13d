// The workbench program: load the string library, then run windowed, or
// headless when asked to or when there is no display.
//
//   quelmar [FILE]             the workbench window; FILE runs (a .scr script) or opens (a
//                              molecule file of any type File > Open lists: .kvn, .pdb, .ent ...)
//   quelmar -headless          no window: serves until told to exit or terminated
//   quelmar -headless FILE     no window: runs or opens FILE and exits (0 on success; a
//                              file that cannot be opened is said on standard error)
#include "apps/workbench_app.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

#include "command/main_loop.h"
#include "command/registry_settings.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/workbench_modules.h"
#include "command/ui_helpers.h"
#include "platform/files/stop_request.h"
#include "platform/gl/gl_context.h"
#include "platform/gl/gl_view_widget.h"
#include "view/gl_scene.h"
#include "view/gl_paint.h"
#include "core/string_library.h"
#include "platform/files/program_folders.h"
#include "platform/win/callback_errors.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "platform/win/help_display.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "platform/win/qt/qt_common_dialogs.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"

using namespace shell;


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

// Nor can anyone choose a file: the dialog is cancelled, and said to be.
class StandardErrorFileDialogs : public platform::win::FileDialogPresenter {
 public:
  platform::win::FileDialogResult Present(const platform::win::FileDialogRequest& request) override {
    std::fprintf(stderr, "%s: no file can be chosen without a window; name the file in the script instead\n",
                 request.title.c_str());
    std::fflush(stderr);
    return {};
  }
};

// Nor can anyone answer a dialog: it is said on standard error and takes its
// default button, as Return would press it, so that a script's menu command
// runs with the options the script set. A dialog that refuses them (and so
// stays open) is cancelled rather than waited on for ever.
void AnswerDialogByDefault(platform::win::WindowHandle dialog, int templateNumber) {
  namespace win = platform::win;
  std::fprintf(stderr, "%s: no one can answer a dialog without a window; it takes its default button\n",
               win::GetWindowText(dialog).c_str());
  std::fflush(stderr);
  if (templateNumber == win::kPropertySheetTemplate) {
    if (!win::PropSheetPressButton(dialog, win::PSBTN_OK)) win::PropSheetPressButton(dialog, win::PSBTN_CANCEL);
    return;
  }
  int defaultId = win::IDOK;
  if (const win::DialogTemplate* t = win::FindDialogTemplate(templateNumber)) {
    for (const win::ControlTemplate& c : t->controls) {
      if (c.kind == win::ControlKind::DefaultButton) {
        defaultId = c.id;
        break;
      }
    }
  }
  win::ClickDialogItem(dialog, defaultId);
  // Read only by a dialog still waiting: an ended one is destroyed before its
  // loop reads again, and window handles are never given out twice.
  if (win::IsWindow(dialog))
    win::PostMessage(dialog, win::WM_COMMAND, win::MakeWParam(win::IDCANCEL, win::BN_CLICKED), 0);
}

// Nor can anyone read a help window: the page that would be shown is named.
bool StandardErrorHelp(const platform::win::HelpRequest& request) {
  if (request.command == platform::win::HELP_QUIT) return true;
  std::fprintf(stderr, "Help: %s\n", request.page.c_str());
  std::fflush(stderr);
  return true;
}

// The toolkit's X11 layer says so just before it ends the process with
// exit() when its display has gone away (the X server ended): the workbench
// ends at once from here, while all its objects still live. exit() would
// first tear down objects its own handler then needs, under a start-up box
// that still runs (the welcome box, a command-line file that cannot be
// opened).
QtMessageHandler g_toolkitMessages = nullptr;

void WatchTheToolkitsMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_toolkitMessages != nullptr) {
    g_toolkitMessages(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
  }
  if (type == QtWarningMsg && message.startsWith(QStringLiteral("The X11 connection broke")) &&
      QThread::currentThread() == QCoreApplication::instance()->thread())
    EndBecauseTheDisplayWentAway();
}

// SIGTERM and SIGINT close the main window from inside the loop (a signal
// handler may only write to a pipe), so the teardown runs as after Exit.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  // A read that holds the main loop sees the request through its monitor.
  platform::RequestStop();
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

// The on-screen view: an OpenGL widget over the view area of the main window.
class WidgetScreenView : public ScreenView {
 public:
  void Create() override {
    if (widget_ != nullptr) return;
    QWidget* client = platform::win::QtWidgetForWindow(GetMainWindowHandle());
    if (client == nullptr) return;
    widget_ = new platform::gl::GlViewWidget(client);
    widget_->SetInitCallback([this] {
      platform::win::GuardCallback([this] {
        CreateGlScene();
        SetViewGlSurface(widget_);
        ResizeViewSurface(widget_->Width(), widget_->Height());
      });
    });
    widget_->SetPaintCallback([](int, int) { platform::win::GuardCallback([] { PaintView(); }); });
    Place();
    widget_->lower();  // the bars of the window stay above the view
    widget_->show();
  }
  void Paint() override {
    if (widget_ != nullptr) widget_->update();
  }
  void Place() override {
    if (widget_ == nullptr) return;
    ViewArea area = GetViewArea();
    widget_->setGeometry(area.left, area.top, area.width, area.height);
    widget_->MakeCurrent();
  }
  void MakeCurrent() override {
    if (widget_ != nullptr) widget_->MakeCurrent();
  }

 private:
  QPointer<platform::gl::GlViewWidget> widget_;
};

}  // namespace

int RunQuelmarApp(int argc, char** argv, void (*afterStartUp)()) {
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
  int code = 0;
  {
    QApplication app(argc, argv);
    platform::win::InstallQtWindowLayer();
    platform::win::InstallQtCommonDialogPresenters();
    // The view paints its own area (black while it is empty); the bars around
    // it keep the usual window colour.
    app.setStyleSheet("QToolBar, QLabel { background-color: palette(window); }");
    StandardErrorBoxes boxes;
    // Installed for the whole process, like the program's other roles.
    static StandardErrorFileDialogs fileDialogs;
    if (headless) {
      platform::win::SetMessageBoxPresenter(&boxes);
      platform::win::SetFileDialogPresenter(&fileDialogs);
      platform::win::SetHelpViewer(&StandardErrorHelp);
      // A driver of the caller's own (a test's) answers instead.
      platform::win::ModalDialogDriver own = platform::win::SetModalDialogDriver(&AnswerDialogByDefault);
      if (own) platform::win::SetModalDialogDriver(std::move(own));
    } else {
      platform::win::InstallQtFileDialogPresenter();
    }
    InstallSignalHandlers(&app);
    if (!headless) g_toolkitMessages = qInstallMessageHandler(WatchTheToolkitsMessages);
    WidgetScreenView screen;
    ConnectWorkbenchModules(headless, headless ? nullptr : &screen);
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
    // The start-up makes the on-screen view with the main window.
    static void (*probe)() = nullptr;
    probe = afterStartUp;
    code = RunWorkbench(commandLine.c_str(), mode, [] {
      if (probe != nullptr) probe();
    });
    probe = nullptr;
    if (!headless) qInstallMessageHandler(g_toolkitMessages);
    // A run on default settings because the settings file is damaged is not
    // a clean run: say so in the exit status too.
    if (code == 0 && AreSettingsDamaged()) code = 3;
    DisconnectWorkbenchModules();
    platform::win::ResetWindowLayer();
    platform::win::UninstallQtWindowLayer();
  }
  CloseStringLibrary();
  return code;
}
