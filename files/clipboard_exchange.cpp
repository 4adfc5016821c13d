/*
 * Puts the selected atoms on the clipboard as native text, and adds what the clipboard holds to
 * the system, from text or from a sketch picture. Both commands run inside an error frame: local
 * objects in the try block close the clipboard and free the text, then the clean-up after the
 * catch runs on success and on a NumberedError alike, with PopErrorFrame last. A copy changes the
 * shared velocity switch for a while and puts it back.
 */
#include "files/clipboard_exchange.h"

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/memory_blocks.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "files/document_state.h"
#include "files/file_types.h"
#include "files/interactive_read_monitor.h"
#include "files/kvn_reader.h"
#include "files/kvn_writer.h"
#include "files/sketch_clipboard.h"
#include "files/text_stream.h"
#include "platform/win/clipboard.h"
#include "lexory/ids.h"

namespace files {

namespace win = platform::win;

namespace {

// The clipboard belongs to the main window while a command uses it.
win::WindowHandle Owner() { return GetMainWindowHandle(); }

// Closes the clipboard on every way out, when it was opened.
struct OpenedClipboard {
  bool open = false;
  void Open() {
    if (!win::OpenClipboard(Owner())) RaiseError(kErrClipboardBusy);
    // Set only after the open succeeded, so that a failed open closes nothing.
    open = true;
  }
  ~OpenedClipboard() {
    if (open) win::CloseClipboard();
  }
};

struct MemoryText {
  char* text = nullptr;
  ~MemoryText() {
    if (text != nullptr) FreeMemory(text);
  }
};

}  // namespace

std::string ClipboardName() {
  char name[256];
  LoadNumberedString(kClipboardName, name, sizeof name);
  return name;
}

bool HasSelectedAtoms() { return GetCurrentSelection() != nullptr && CountSelectedAtoms(false) > 0; }

bool CanPaste() {
  if (win::IsClipboardFormatAvailable(win::CF_TEXT)) return true;
  return win::IsClipboardFormatAvailable(win::CF_METAFILEPICT) && ClipboardHasSketch();
}

void CopySelectionToClipboard() {
  bool velocities = GetVelocityInFile();
  // Checked before the switch changes, so this error leaves nothing to put back.
  if (!HasSelectedAtoms()) RaiseError(kErrNothingSelected);
  SetVelocityInFile(true);
  ErrorFrame frame;
  try {
    OpenedClipboard clipboard;
    std::string name = ClipboardName();
    MemoryText text;
    text.text = WriteKvnToMemory(GetCurrentSelection(), name.c_str());
    // The text is finished before the clipboard is opened and emptied, so a failed write leaves
    // the old contents in place.
    clipboard.Open();
    win::EmptyClipboard();
    std::string content(text.text);
    win::SetClipboardData(win::CF_TEXT, win::ClipboardBytes(content.begin(), content.end()));
  } catch (const NumberedError&) {
  }
  SetVelocityInFile(velocities);
  ResetTextStream();
  PopErrorFrame(0);
}

void PasteFromClipboard() {
  ErrorFrame frame;
  try {
    bool text = win::IsClipboardFormatAvailable(win::CF_TEXT);
    if (!text && !win::IsClipboardFormatAvailable(win::CF_METAFILEPICT)) RaiseError(kErrNothingToPaste);
    OpenedClipboard clipboard;
    clipboard.Open();
    std::string name = ClipboardName();
    if (text) {
      std::optional<win::ClipboardBytes> bytes = win::GetClipboardData(win::CF_TEXT);
      // When no bytes come back the reader gets an empty text.
      std::string content = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
      // Unless multiple selection is on, the old selection is dropped before the reader adds
      // atoms.
      if (!IsMultipleSelectionOn() && GetCurrentSelection() != nullptr) ClearSelection();
      ReadKvnFromMemory(content.c_str(), name.c_str(), 0, DocumentReadMonitor());
    } else {
      PasteSketchFromClipboard(name.c_str());
    }
  } catch (const NumberedError&) {
  }
  ResetTextStream();
  PopErrorFrame(0);
}

void ResetClipboardExchange() {}

}  // namespace files
