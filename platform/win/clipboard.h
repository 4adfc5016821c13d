// The clipboard: data by format, with formats registered by name.
//
// The store behind it is replaceable: an in-memory store until a toolkit
// installs its own (the Qt backend puts the data on the desktop's clipboard).
// Text in CF_TEXT is kept without a terminating zero byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/window_types.h"

namespace platform::win {

inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_BITMAP = 2;
inline constexpr uint32_t CF_METAFILEPICT = 3;
inline constexpr uint32_t CF_DIB = 8;
inline constexpr uint32_t CF_PALETTE = 9;
// Registered formats are numbered from here.
inline constexpr uint32_t kFirstRegisteredFormat = 0xC000;

// The same name (compared without regard to case) always gives the same
// number; 0 for an empty name.
uint32_t RegisterClipboardFormat(const std::string& name);
// The registered name of a format; empty for standard and unknown formats.
std::string GetClipboardFormatName(uint32_t format);

using ClipboardBytes = std::vector<uint8_t>;

// Where the data lives. Replace(...) sets the whole content at once, as one
// open-empty-set-close sequence of the program leaves it.
class ClipboardStore {
 public:
  virtual ~ClipboardStore() = default;
  virtual void Replace(const std::vector<std::pair<uint32_t, ClipboardBytes>>& content) = 0;
  virtual std::optional<ClipboardBytes> Get(uint32_t format) = 0;
  virtual std::vector<uint32_t> Formats() = 0;
};

// Installs a store (null: the in-memory one); returns the previous.
ClipboardStore* SetClipboardStore(ClipboardStore* store);

// The sequence of the program: open (fails while open), empty (makes the
// caller the owner and clears the pending content), set data, close (the
// content reaches the store when something was emptied or set).
bool OpenClipboard(WindowHandle owner);
bool EmptyClipboard();
bool SetClipboardData(uint32_t format, ClipboardBytes data);
bool CloseClipboard();
WindowHandle GetClipboardOwner();

// Reading needs no open clipboard here.
std::optional<ClipboardBytes> GetClipboardData(uint32_t format);
bool IsClipboardFormatAvailable(uint32_t format);

// Convenience for text.
bool SetClipboardText(WindowHandle owner, const std::string& text);
std::optional<std::string> GetClipboardText();

// Clears the in-memory store, the open state and removes an installed store.
// Registered formats stay (their numbers may be kept by callers).
void ResetClipboard();

}  // namespace platform::win
