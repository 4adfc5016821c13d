// The workbench's entry: load the string library, then run windowed, or
// headless when asked to or when there is no display.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/string_library.h"
#include "platform/files/program_folders.h"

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

int RunHeadless(const CommandLine& line, const std::string& appName) {
  if (!line.file.empty()) {
    std::fprintf(stderr, "%s: cannot open \"%s\": running script and molecule files is not built yet\n",
                 appName.c_str(), line.file.c_str());
    return 2;
  }
  std::printf("%s started headless; string library loaded from %s\n", appName.c_str(),
              platform::ProgramFolder().c_str());
  return 0;
}

int RunWindowed(int argc, char** argv, const std::string& appName) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QString::fromStdString(appName));
  window.setCentralWidget(new QLabel(QString::fromStdString(appName)));
  window.statusBar()->showMessage("Ready");
  window.resize(900, 650);
  window.show();
  return app.exec();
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
  std::string appName = LoadNumberedString(8256);
  if (line.bad) {
    std::fprintf(stderr, "usage: quelmar [-headless] [FILE]\n");
    CloseStringLibrary();
    return 2;
  }
  int code = (line.headless || !HasDisplay()) ? RunHeadless(line, appName)
                                               : RunWindowed(argc, argv, appName);
  CloseStringLibrary();
  return code;
}
