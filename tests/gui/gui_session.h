// What every GUI test program shares: the toolkit's one application object
// and the pump that lets queued toolkit events and window messages run.
#pragma once

#include <QApplication>

#include <cstdlib>

#include "command/main_loop.h"

namespace gui_test {

// The application object, made on first use; without a display the tests
// run on the toolkit's off-screen platform.
inline QApplication& App() {
  static QApplication* app = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Lets what the last step queued be handled, by the toolkit and the window layer.
inline void Settle() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    PumpMessages(0);
  }
}

}  // namespace gui_test
