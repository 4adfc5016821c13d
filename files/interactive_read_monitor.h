// The monitor that the document passes to the readers of molecule files when
// a user may be watching: the wait cursor, greyed menus and the reading-busy
// flag while the read runs, Cancel (and Esc) through the main loop's Cancel
// action, one pending window message let through per check, status texts on
// the status line, warnings through the message sink and questions in boxes.
#pragma once

#include "core/read_monitor.h"
#include "files/files_namespace.h"

namespace files {

class InteractiveReadMonitor : public ReadMonitor {
 public:
  void BeginRead(const char* fileName) override;
  void EndRead() override;
  bool Cancelled() override;
  void Progress(int32_t id, const std::string& text) override;
  void Warn(int32_t id, const std::string& text) override;
  ReadAnswer AskAbortRetryIgnore(int32_t id, const std::string& caption, const std::string& text) override;
  void Tell(const std::string& text, const std::string& caption) override;
  void Beep() override;

 private:
  using CancelAction = void (*)();
  int depth_ = 0;  // reads nest: a converter's text is read inside its conversion
  int previousCursor_ = 0;
  CancelAction previousCancel_ = nullptr;
  bool previousCancelFlag_ = false;
};

// The one interactive monitor of the program.
ReadMonitor& DocumentReadMonitor();

// Asks the running read to stop (the Cancel action while a read runs).
void RequestReadCancel();

}  // namespace files
