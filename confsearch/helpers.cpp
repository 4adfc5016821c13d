#include "confsearch/helpers.h"

#include "confsearch/numbers.h"
#include "platform/win/input_state.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace win = platform::win;

namespace confsearch {

namespace {

win::WindowHandle g_owner = 0;
int g_savedCursor = 0;
// The program's boxes that are up, and the window to close once none is.
int g_boxesUp = 0;
win::WindowHandle g_closeAfterBoxes = 0;

std::string_view AfterEquals(std::string_view reply) {
  size_t eq = reply.find('=');
  if (eq == std::string_view::npos) return {};
  return reply.substr(eq + 1);
}

}  // namespace

std::string ValueAsText(std::string_view reply) {
  if (reply.find('=') == std::string_view::npos) return std::string();
  return std::string(Trim(AfterEquals(reply)));
}

int32_t ValueAsLong(std::string_view reply) {
  if (reply.find('=') == std::string_view::npos) return 0;
  return ParseInt32(AfterEquals(reply)).value_or(0);
}

int16_t ValueAsInteger(std::string_view reply) {
  if (reply.find('=') == std::string_view::npos) return 0;
  return ParseInt16(AfterEquals(reply)).value_or(0);
}

std::optional<int16_t> TextToInteger(std::string_view text) { return ParseInt16(text); }

int SplitValues(std::string_view reply, std::vector<std::string>* values, int max) {
  values->clear();
  size_t eq = reply.find('=');
  std::string_view text = eq == std::string_view::npos ? reply : reply.substr(eq + 1);
  std::string current;
  int count = 0;
  for (size_t i = 0; i < text.size() && count < max; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') {
      if (!current.empty()) {
        values->push_back(current);
        current.clear();
        ++count;
      }
    } else {
      current += c;
    }
  }
  if (!current.empty() && count < max) {
    values->push_back(current);
    ++count;
  }
  return count;
}

bool IsSeparator(char c) {
  unsigned code = static_cast<unsigned char>(c);
  return code <= 32 || (code >= 129 && code <= 140) || (code >= 159 && code <= 162);
}

bool IsTrueText(std::string_view text) {
  for (const char* word : {"T", "True", "Yes", "Y", "1", "-1"})
    if (EqualsNoCase(text, word)) return true;
  return false;
}

const char* BoolText(bool flag) { return flag ? "True" : "False"; }

bool CheckRange(double x, int kind, double low, double high, const std::string& name, bool show) {
  std::string prefix = (!name.empty() && show) ? "Error updating \"" + name + "\"\n" : std::string();
  bool lowInclusive = kind == 1 || kind == 4;
  bool highInclusive = kind == 1 || kind == 2;
  if (lowInclusive ? !(x >= low) : !(x > low)) {
    if (show)
      ShowError(prefix + (lowInclusive ? "Provide a value greater than or equal to " : "Provide a value greater than ") +
                GeneralText(low) + ".");
    return false;
  }
  if (highInclusive ? !(x <= high) : !(x < high)) {
    if (show)
      ShowError(prefix + (highInclusive ? "Provide a value less than or equal to " : "Provide a value less than ") +
                GeneralText(high) + ".");
    return false;
  }
  return true;
}

std::string QuotedStatementText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '"') c = '\'';
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

std::string StatementSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += '\''; break;
      case '[': out += '('; break;
      case ']': out += ')'; break;
      case '\r':
      case '\n':
      case '\0': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

int ShowProgramBox(win::WindowHandle owner, const std::string& text, const std::string& caption, uint32_t style) {
  ++g_boxesUp;
  int answer = 0;
  try {
    answer = win::MessageBox(owner, text, caption, style);
  } catch (...) {
    --g_boxesUp;
    throw;
  }
  // A close asked for while the box was up is carried out now, from the
  // message loop, once no box of the program is up any more.
  if (--g_boxesUp == 0 && g_closeAfterBoxes) {
    win::WindowHandle window = g_closeAfterBoxes;
    g_closeAfterBoxes = 0;
    if (win::IsWindow(window)) win::PostMessage(window, win::WM_CLOSE, 0, 0);
  }
  return answer;
}

bool DeferCloseWhileBoxesAreUp(win::WindowHandle window) {
  if (g_boxesUp == 0) return false;
  g_closeAfterBoxes = window;
  return true;
}

void SetBoxOwner(win::WindowHandle owner) { g_owner = owner; }
win::WindowHandle BoxOwner() { return g_owner; }

void ShowError(const std::string& text) {
  ShowProgramBox(g_owner, text, std::string(kProgramTitle) + " Error", win::MB_OK | win::MB_ICONWARNING);
}

void ShowWarning(const std::string& text) {
  ShowProgramBox(g_owner, text, std::string(kProgramTitle) + " Warning", win::MB_OK | win::MB_ICONWARNING);
}

int ErrorBox(const std::string& what, const std::string& reason) {
  int answer = ShowProgramBox(g_owner, what + "\r\n" + reason, std::string(kProgramTitle) + " Error",
                               win::MB_ABORTRETRYIGNORE | win::MB_ICONWARNING);
  if (answer == win::IDRETRY) return 1;
  if (answer == win::IDIGNORE) return 2;
  return 4;
}

void Step(const std::string& what, const std::function<void()>& step) {
  for (;;) {
    try {
      step();
      return;
    } catch (const CancelError&) {
      throw;
    } catch (const std::exception& e) {
      int answer = ErrorBox(what, e.what());
      if (answer == 1) continue;
      if (answer == 2) return;
      throw CancelError();
    }
  }
}

void ShowHourglass(bool on) {
  if (on)
    g_savedCursor = win::SetCursor(win::IDC_WAIT);
  else
    win::SetCursor(g_savedCursor);
}

}  // namespace confsearch
