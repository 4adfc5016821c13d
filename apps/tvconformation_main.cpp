// TvConformation: the conformational search, which drives a running
// workbench through the automation library.
//
//   TvConformation [-hinst:TOPIC]
//
// The workbench starts it from its menu (or with execute-client, which adds
// its own conversation topic). Without a display (or with the offscreen
// platform) every box is written to standard error and takes its default
// answer (Abort where a failed step offers Retry). Exit status: 0 after the window closed, 2 when no workbench
// answered, 3 when another instance of the user runs, 4 when the start-up
// failed otherwise.
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "confsearch/program.h"
#include "platform/win/callback_errors.h"
#include "platform/win/file_dialog.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"

// With the leak checker built in: the toolkit's font and message-bus
// libraries keep their caches until the process ends; those are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

namespace win = platform::win;

class StandardErrorBoxes : public win::MessageBoxPresenter {
 public:
  int Present(const win::MessageBoxRequest& request) override {
    std::string text = request.text;
    for (char& c : text)
      if (c == '\r') c = '\n';
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), text.c_str());
    std::fflush(stderr);
    // No one can mend what failed: retrying would only repeat the failure.
    if ((request.style & win::MB_TYPEMASK) == win::MB_ABORTRETRYIGNORE) return win::IDABORT;
    return win::DefaultMessageBoxAnswer(request.style);
  }
};

bool Headless() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strcmp(platform, "offscreen") == 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !((x && *x) || (w && *w));
}

// SIGTERM and SIGINT close the window from inside the loop.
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
    win::GuardCallback([] {
      if (win::IsWindow(confsearch::MainWindow()))
        win::PostMessage(confsearch::MainWindow(), win::WM_CLOSE, 0, 0);
      else
        win::PostQuitMessage(0);
    });
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = Headless();
  if (headless && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  win::InstallQtWindowLayer();
  StandardErrorBoxes printed;
  if (headless) win::SetMessageBoxPresenter(&printed);
  else win::InstallQtFileDialogPresenter();
  InstallSignalHandlers(&application);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  int status = 0;
  if (confsearch::StartProgram(commandLine, &status) == 0) {
    win::UninstallQtWindowLayer();
    return status;
  }
  status = confsearch::RunProgramLoop();
  win::UninstallQtWindowLayer();
  return status;
}
