// What every part of the search program uses: reading values out of the
// workbench's replies, the program's message boxes, the text-box checks of the
// dialogs, and the one rule by which an operation handles a failed step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/window_types.h"

namespace confsearch {

inline constexpr const char* kProgramTitle = "Conformational Search";

// The program's cancel: raised by Abort in an error box, by a Cancel noticed
// at a cancel check, and by refusals that have already told the user why. It
// passes up through every handler unchanged and without a further box.
class CancelError : public std::runtime_error {
 public:
  CancelError() : std::runtime_error("cancelled") {}
};

// Reply values: the text after the first "=", trimmed; converted with halves
// rounded to even; 0 (empty) on any failure.
std::string ValueAsText(std::string_view reply);
int32_t ValueAsLong(std::string_view reply);
int16_t ValueAsInteger(std::string_view reply);
std::optional<int16_t> TextToInteger(std::string_view text);

// Splits the values after the first "=" (or the whole text) at blanks and
// tabs into `values`, at most `max` of them; returns the count.
int SplitValues(std::string_view reply, std::vector<std::string>* values, int max);

// A field separator of reply parsing: codes up to 32, 129-140 and 159-162.
bool IsSeparator(char c);
// "T", "True", "Yes", "Y", "1" or "-1", in any letter case.
bool IsTrueText(std::string_view text);
const char* BoolText(bool flag);

// Range kinds: 1 [low, high], 2 (low, high], 3 (low, high), 4 [low, high).
bool CheckRange(double x, int kind, double low, double high, const std::string& name, bool show);

// A text that can stand between double quotes in a statement for the
// workbench: a double quote (which would end the text early) becomes a single
// one and line ends become blanks, so no text can end its statement and start
// another one. Brackets inside the quotes are the text's own.
std::string QuotedStatementText(std::string_view text);
// A word or list sent without quotes: brackets and double quotes become
// parentheses and single quotes, line ends blanks.
std::string StatementSafeText(std::string_view text);

// The window that owns the program's boxes (0: none).
// Every message box of the program: while one is up, the main window is not
// destroyed under it (the box and the code waiting for its answer still use
// it).
int ShowProgramBox(platform::win::WindowHandle owner, const std::string& text, const std::string& caption,
                   uint32_t style);
// True when a box is up: `window` is then closed once the last box is down.
bool DeferCloseWhileBoxesAreUp(platform::win::WindowHandle window);

void SetBoxOwner(platform::win::WindowHandle owner);
platform::win::WindowHandle BoxOwner();

// A warning box captioned "Conformational Search Error".
void ShowError(const std::string& text);
// A warning box captioned "Conformational Search Warning".
void ShowWarning(const std::string& text);
// Abort/Retry/Ignore with the two texts on two lines: 1 Retry, 2 Ignore, 4 Abort.
int ErrorBox(const std::string& what, const std::string& reason);

// The rule of every operation's steps: a cancel passes up at once; any other
// failure asks Abort/Retry/Ignore with `what` and the failure's text: Retry
// runs the step again, Ignore goes on after it, Abort raises the cancel.
void Step(const std::string& what, const std::function<void()>& step);

// The hourglass pointer while an operation runs; the old pointer comes back.
void ShowHourglass(bool on);

}  // namespace confsearch
