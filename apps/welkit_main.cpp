// Welkit10: sets up a new user's workbench settings from the machine-wide
// settings that the install step wrote.
//
//   Welkit10          asks in message boxes on the screen
//   Welkit10 -yes     no window: answers the question Yes and prints each box
//   Welkit10 -no      no window: answers the question No and prints each box
//
// The machine settings are read from the install's etc/registry.txt (or the
// folder named by QUELMAR_MACHINE_REGISTRY), the user's settings written to
// $XDG_CONFIG_HOME/quelmar/registry.txt. The exit status is 0 after the
// "registry setup complete" box, 1 when the set-up ended early (not
// installed, a setting missing, or the settings could not be written), and 2
// for a command line it does not understand.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win/message_box.h"
#include "platform/win/qt/qt_window_layer.h"
#include "welkit/welkit_setup.h"

// With the leak checker built in: the toolkit's font and message-bus
// libraries keep their caches until the process ends; those are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace {

namespace mb = platform::win;

// The boxes break their lines with a lone carriage return; shown or printed,
// each becomes a line break.
std::string WithLineFeeds(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

const char* AnswerWord(int answer) {
  switch (answer) {
    case mb::IDYES: return "Yes";
    case mb::IDNO: return "No";
    case mb::IDOK: return "OK";
    default: return "Cancel";
  }
}

// Without a window each box is printed with its caption, and the question
// gets the answer given on the command line.
class PrintedBoxes : public mb::MessageBoxPresenter {
 public:
  explicit PrintedBoxes(int answer) : answer_(answer) {}
  int Present(const mb::MessageBoxRequest& request) override {
    int answer = mb::DefaultMessageBoxAnswer(request.style);
    if ((request.style & mb::MB_TYPEMASK) == mb::MB_YESNO) answer = answer_;
    std::printf("%s: %s\n[%s]\n", request.caption.c_str(), WithLineFeeds(request.text).c_str(), AnswerWord(answer));
    std::fflush(stdout);
    return answer;
  }

 private:
  int answer_;
};

// On screen: the toolkit's boxes, given line feeds for the carriage returns.
class ScreenBoxes : public mb::MessageBoxPresenter {
 public:
  explicit ScreenBoxes(mb::MessageBoxPresenter* toolkit) : toolkit_(toolkit) {}
  int Present(const mb::MessageBoxRequest& request) override {
    mb::MessageBoxRequest shown = request;
    shown.text = WithLineFeeds(request.text);
    return toolkit_->Present(shown);
  }

 private:
  mb::MessageBoxPresenter* toolkit_;
};

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

int ExitStatus(welkit::SetupEnding ending) { return ending == welkit::SetupEnding::Done ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
  int answer = 0;
  if (argc == 2 && std::strcmp(argv[1], "-yes") == 0) answer = mb::IDYES;
  else if (argc == 2 && std::strcmp(argv[1], "-no") == 0) answer = mb::IDNO;
  else if (argc != 1) {
    std::fprintf(stderr, "usage: Welkit10 [-yes | -no]\n");
    return 2;
  }

  if (answer != 0) {
    PrintedBoxes boxes(answer);
    mb::SetMessageBoxPresenter(&boxes);
    welkit::SetupEnding ending = welkit::WelkitSetup().Load();
    mb::SetMessageBoxPresenter(nullptr);
    return ExitStatus(ending);
  }
  if (!HasDisplay()) {
    std::fprintf(stderr, "Welkit10: there is no display to ask on; answer with -yes or -no\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Welkit10");
  QApplication::setApplicationVersion("1.00");
  mb::InstallQtWindowLayer();
  mb::MessageBoxPresenter* toolkit = mb::SetMessageBoxPresenter(nullptr);
  ScreenBoxes screen(toolkit);
  mb::SetMessageBoxPresenter(&screen);
  welkit::SetupEnding ending = welkit::WelkitSetup().Load();
  mb::SetMessageBoxPresenter(toolkit);
  mb::UninstallQtWindowLayer();
  return ExitStatus(ending);
}
