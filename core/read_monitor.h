// What a reader of a file tells the user while it parses, and how it learns
// that the user wants it to stop.
//
// A reader is a parser: it takes the bytes and a ReadMonitor and never opens a
// window, shows a box, changes the cursor or lets window messages through
// itself. The document code that starts a read from a menu or a script passes
// the interactive monitor (boxes, status line, wait cursor, Cancel); tests
// pass a recording one; a read that must not ask anything passes
// SilentReadMonitor().
//
//   ReadMonitor& monitor = ...;
//   monitor.BeginRead(fileName);
//   ... for each line or record:
//         if (monitor.Cancelled()) stop, changing nothing;
//         ReportReadProgress(monitor, kStatusAtomCount, atoms);   // every 100 atoms
//         ReportReadWarning(monitor, kWarnOddCharge, line, file, charge);
//   monitor.EndRead();   // also after an error or a break
//
// Messages are numbered strings: the monitor receives the number and the text
// already formatted with its arguments, so a recording monitor can check
// either.
#pragma once

#include <cstdint>
#include <string>
#include "core/core_namespace.h"

namespace core {

// The answers of the Abort/Retry/Ignore question.
enum class ReadAnswer { Abort, Retry, Ignore };

class ReadMonitor {
 public:
  virtual ~ReadMonitor() = default;

  // The read starts: the interactive monitor shows the wait cursor, greys the
  // menus, sets the reading-busy flag and installs its Cancel action. EndRead
  // undoes all of that; readers call it on every path, also after an error or
  // a break. `fileName` names what is read (a path, or the clipboard's name).
  virtual void BeginRead(const char* fileName) { (void)fileName; }
  virtual void EndRead() {}

  // Whether the user asked the read to stop. Readers ask once per line,
  // record or residue; the interactive monitor first lets one pending window
  // message through, so that Cancel and Esc can reach it.
  virtual bool Cancelled() { return false; }

  // A status text: numbered message `id` formatted as `text` (atom counts,
  // the residue being classified, a force field that changed).
  virtual void Progress(int32_t id, const std::string& text) {
    (void)id;
    (void)text;
  }

  // Whether Progress shows or keeps anything: a monitor that drops every
  // status text answers false, and the texts are then not even formatted
  // (a reader reports one per residue).
  virtual bool TakesProgress() const { return true; }

  // A warning: the read goes on. Numbered message `id` formatted as `text`.
  virtual void Warn(int32_t id, const std::string& text) {
    (void)id;
    (void)text;
  }

  // A question with the buttons Abort, Retry and Ignore (Retry the default,
  // a warning icon, `caption` as the title): numbered message `id`
  // formatted as `text`. The silent answer is Retry.
  virtual ReadAnswer AskAbortRetryIgnore(int32_t id, const std::string& caption, const std::string& text) {
    (void)id;
    (void)caption;
    (void)text;
    return ReadAnswer::Retry;
  }

  // A box with OK that tells why the read cannot go on (the reader then fails
  // without a numbered message of its own).
  virtual void Tell(const std::string& text, const std::string& caption) {
    (void)text;
    (void)caption;
  }

  // The attention sound (a read changed the force field).
  virtual void Beep() {}
};

// A monitor that shows nothing, never asks (Retry) and is never cancelled.
ReadMonitor& SilentReadMonitor();

// Format numbered message `id` with its printf arguments and hand it to the
// monitor.
void ReportReadProgress(ReadMonitor& monitor, int32_t id, ...);
void ReportReadWarning(ReadMonitor& monitor, int32_t id, ...);
ReadAnswer AskReadQuestion(ReadMonitor& monitor, int32_t captionId, int32_t id, ...);

// Calls BeginRead now and EndRead when it goes out of scope, whatever way
// the read ends.
class ReadMonitorScope {
 public:
  ReadMonitorScope(ReadMonitor& monitor, const char* fileName) : monitor_(monitor) {
    monitor_.BeginRead(fileName);
  }
  ~ReadMonitorScope() { monitor_.EndRead(); }
  ReadMonitorScope(const ReadMonitorScope&) = delete;
  ReadMonitorScope& operator=(const ReadMonitorScope&) = delete;

 private:
  ReadMonitor& monitor_;
};

}  // namespace core
