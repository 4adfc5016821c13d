/*
 * Runs the script editor window: a rich edit pane whose text can be run as Perl or as a command
 * text, queried, loaded and saved, with name completion shown as status text. The window procedure
 * creates the pane and records it in a state shared by all these windows; later messages and
 * commands find it there by window handle. Frame menu commands are translated to the context
 * menu's ids, so both end in one command routine. The data source a script works on hangs on the
 * window's child control and is released when it is replaced or the window is destroyed. The same
 * pane text can also serve as a per-column function for an aligned set. Registration installs the
 * window procedure, menus and handlers.
 */
#include "sequence/scripter_window.h"
#include "sequence/window_menus.h"

#include <cstdio>
#include <map>

#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/string_library.h"
#include "lexory/ids.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/rich_edit.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/perl_bridge.h"
#include "sequence/sequence_import.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace win = platform::win;

namespace {

// Texts taken from the pane for a run: at most this many characters.
constexpr size_t kScriptLimit = 1999;
// The completion text stops growing past this length.
constexpr size_t kCompletionLimit = 1970;

// One instance serves every Scripter window. A pane entry lives from WM_CREATE to WM_DESTROY; the
// names are filled on demand and are common to all windows.
struct ScripterState {
  std::vector<std::string> names;
  std::map<win::WindowHandle, win::WindowHandle> panes;  // window -> pane
};

ScripterState& ScripterWindowState() {
  static ScripterState state;
  return state;
}

// 0 means that the window has no pane on record, which callers use to tell that it is not a live
// Scripter.
win::WindowHandle PaneOf(win::WindowHandle window) {
  auto it = ScripterWindowState().panes.find(window);
  return it == ScripterWindowState().panes.end() ? 0 : it->second;
}

std::string ScriptText(win::WindowHandle pane) { return win::RichEditGetText(pane, kScriptLimit); }

// Appends without clearing, so a second call on a filled list would double every name;
// ScripterNames calls it only when the list is empty. Ids whose string is missing or empty are
// skipped.
void LoadNameList() {
  for (int32_t id = 24576; id <= 25179; ++id) {
    char text[200] = {0};
    if (LoadNumberedString(static_cast<uint32_t>(id), text, sizeof text) > 0) ScripterWindowState().names.emplace_back(text);
  }
  for (const char* perl : {"alert", "tvGet", "tvSet", "tvGetSeqs", "tvGetCoords", "tvExec"}) ScripterWindowState().names.emplace_back(perl);
}

void ChooseScripterSource(win::WindowHandle window) {
  ChildControl* control = FindChildControl(window);
  if (control == nullptr) return;
  DataSourceBase* chosen = ChooseDataSource(1, nullptr);
  if (chosen == nullptr) return;
  // The old source is released only once a new one has been chosen, so cancelling keeps it. The
  // control then holds the new one until the next choice or WM_DESTROY.
  if (control->dataSource) control->dataSource->Release();
  control->dataSource = chosen;
  chosen->ListenWindow(window);
  chosen->NotifyChanged();
}

void ShowPerlResults(DataSourceBase* source, const std::string& text) {
  // The source stays set after the call, unlike in Compute, which puts the previous one back.
  SetPerlDataSource(source);
  std::vector<std::string> results;
  if (!CallPerlForList(text, &results)) return;
  for (const std::string& result : results) ShowWorkspaceMessage(result, "Result:");
}

// Looks up the name that ends at the caret. At caret 50 the text before it is cut to characters 30
// to 49, and the scan walks back from the end over name characters: "x = tvGe" gives the prefix
// "tvGe". A real selection, or a caret with no name before it, leaves the status text as it was.
void OnPaneSelectionChange(win::WindowHandle pane, int start, int end) {
  if (start != end) return;
  int from = std::max(start - 20, 0);
  std::string text = win::RichEditGetText(pane, static_cast<size_t>(start));
  if (static_cast<int>(text.size()) > from) text = text.substr(static_cast<size_t>(from));
  if (text.empty()) return;
  size_t begin = text.size();
  while (begin > 0 && IsNameChar(text[begin - 1])) --begin;
  std::string prefix = text.substr(begin);
  if (!prefix.empty()) CompleteName(prefix);
}

}  // namespace

// Digits are not name characters, so after "tv2Ge" only "Ge" is completed.
bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_'; }

// Compares the first count characters, case-sensitively, with '-' and '_' taken as equal: "tv_g"
// matches "tv-get". A text shorter than count always differs.
bool NamePrefixDiffers(const std::string& prefix, const std::string& name, size_t count) {
  if (name.size() < count || prefix.size() < count) return true;
  for (size_t i = 0; i < count; ++i) {
    char a = prefix[i];
    char b = name[i];
    if (a == b) continue;
    if ((a == '-' || a == '_') && (b == '-' || b == '_')) continue;
    return true;
  }
  return false;
}

// The reference points into the shared list, so FreeNameList empties what the caller sees; the
// next call here loads the names again.
const std::vector<std::string>& ScripterNames() {
  if (ScripterWindowState().names.empty()) LoadNameList();
  return ScripterWindowState().names;
}

void FreeNameList() { ScripterWindowState().names.clear(); }

std::string CompletionText(const std::string& prefix) {
  std::string text;
  for (const std::string& name : ScripterNames()) {
    if (NamePrefixDiffers(prefix, name, prefix.size())) continue;
    text += name + ", ";
    // Tested after appending, so the text can pass the limit by the end of one name, and the last
    // name also carries ", ".
    if (text.size() > kCompletionLimit) break;
  }
  return text;
}

// An empty prefix would match every name, so it clears the status text instead.
void CompleteName(const std::string& prefix) { PostStatusText(prefix.empty() ? std::string() : CompletionText(prefix)); }

// Produces one value per column by running the script with the aligned set as Perl's data source.
// The values start as zeros and stay so when there is no source, no sequence, a script error or a
// wrong number of results.
void DataSource_SeqFunction_PerlScript::Compute(std::vector<float>* values, bool* categorical) {
  *categorical = false;
  int columns = ColumnCount();
  values->assign(static_cast<size_t>(std::max(columns, 0)), 0.0f);
  DataSource_AlignedSet* source = Source();
  if (source == nullptr || source->SequenceCount() == 0) return;
  DataSourceBase* previous = PerlDataSource();
  SetPerlDataSource(source);
  std::vector<std::string> results;
  bool ok = CallPerlForList(script, &results);
  // Restored before the result is checked, so the error exits leave the previous source in place
  // too.
  SetPerlDataSource(previous);
  if (!ok) {
    ShowWorkspaceMessage("Errors with the Perl Script, wouldn't evaluate", "Perl Error");
    return;
  }
  if (static_cast<int>(results.size()) != columns) {
    ShowWorkspaceMessage("Script returned " + std::to_string(results.size()) + " values, but there are " +
                             std::to_string(columns) + " residues",
                         "Function Error", 0, true);
    return;
  }
  for (size_t i = 0; i < results.size(); ++i) {
    float v = 0.0f;
    // Only a leading number counts: "3.5abc" gives 3.5, while a text that starts with no number
    // keeps its 0.
    if (std::sscanf(results[i].c_str(), "%f", &v) == 1) (*values)[i] = v;
  }
}

// Takes the context menu's ids, whether they come from WM_COMMAND or from OnScripterCommand.
// Running and querying read the pane through ScriptText, so text beyond kScriptLimit does not take
// part.
void RunScripterCommand(win::WindowHandle window, int ownId) {
  win::WindowHandle pane = PaneOf(window);
  ChildControl* control = FindChildControl(window);
  DataSourceBase* source = control ? control->dataSource : nullptr;
  switch (ownId) {
    case kCtxScripterDataSource: ChooseScripterSource(window); return;
    case kCtxScripterOpenScript: {
      std::vector<std::string> paths = ChooseSequenceFile(kFilePerlScript, false, false);
      if (paths.empty()) return;
      // A file that cannot be read leaves the pane's text untouched.
      if (std::optional<std::string> text = ReadWholeFile(paths.front())) win::RichEditSetText(pane, *text);
      return;
    }
    case kCtxScripterSaveScript: {
      std::vector<std::string> paths = ChooseSequenceFile(kFilePerlScript, false, true);
      // The whole text is saved, however long.
      if (!paths.empty()) WriteUserFile(paths.front(), win::RichEditGetText(pane));
      return;
    }
    case kCtxScripterQueryTvl: {
      std::optional<std::string> answer = QueryVariableText(ScriptText(pane));
      ShowWorkspaceMessage(answer.value_or(std::string()), "Value=");
      return;
    }
    case kCtxScripterRunTvl: RunCommandText(ScriptText(pane)); return;
    case kCtxScripterRunPerl:
      // Window and source are set before the evaluation, so that the script runs with those of
      // this Scripter and not with ones left by an earlier run.
      SetPerlWindow(window);
      SetPerlDataSource(source);
      EvalPerl(ScriptText(pane));
      return;
    case kCtxScripterShowPerlResults: ShowPerlResults(source, ScriptText(pane)); return;
    default: return;
  }
}

// The frame menu names no window, so the command goes to the current child window, and is dropped
// if that one has no pane.
void OnScripterCommand(int32_t id) {
  win::WindowHandle window = CurrentChildWindow();
  if (window == 0) return;
  ActivateChildControl(window);
  if (PaneOf(window) == 0) return;
  static const std::map<int32_t, int> kOwnIds = {
      {kMenuScripterDatasource, kCtxScripterDataSource},  {kMenuScripterOpenScript, kCtxScripterOpenScript},
      {kMenuScripterQueryTvl, kCtxScripterQueryTvl},      {kMenuScripterRunTvl, kCtxScripterRunTvl},
      {kMenuScripterRunPerl, kCtxScripterRunPerl},        {kMenuScripterSaveScript, kCtxScripterSaveScript},
      {kMenuScripterShowPerlResults, kCtxScripterShowPerlResults}};
  auto it = kOwnIds.find(id);
  if (it != kOwnIds.end()) RunScripterCommand(window, it->second);
}

win::LResult ScripterWndProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  switch (message) {
    case win::WM_CREATE: {
      ScripterNames();
      win::Rect client = win::GetClientRect(window);
      win::WindowHandle pane = win::CreateRichEdit(window, kScripterPaneId, win::Rect{0, 0, client.Width(), client.Height()});
      // Recorded before the pane is filled, because WM_NOTIFY and WM_SIZE look the pane up here
      // and ignore the window until it is found.
      ScripterWindowState().panes[window] = pane;
      if (ChildControl* control = FindChildControl(window)) {
        control->clientWindow = pane;
        if (control->contextMenu == 0) control->contextMenu = win::LoadMenuResource(kScripterContextMenu);
        if (DataSourceBase* source = CreateDataSource(kSourceCurrentTree)) {
          source->ListenWindow(window);
          source->kind = 7;
          control->dataSource = source;
        }
      }
      win::RichEditSetText(pane, "output \"Hello World\\n\";");
      win::CharFormat face;
      face.mask = win::CFM_FACE;
      face.face = "Lucida Console";
      win::RichEditSetFormat(pane, false, face);
      win::SetWindowText(window, "Scripter");
      // Added to the events already on. Without the first, caret moves would not arrive as
      // EN_SELCHANGE; without the second, mouse messages would not arrive as EN_MSGFILTER.
      win::RichEditSetEventMask(pane, win::RichEditGetEventMask(pane) | win::ENM_SELCHANGE | win::ENM_MOUSEEVENTS);
      return 1;
    }
    case win::WM_DESTROY: {
      if (ChildControl* control = FindChildControl(window); control && control->dataSource) {
        // The Perl side may still point at this source, so it is cleared before the release;
        // another window's source is left alone.
        if (PerlDataSource() == control->dataSource) SetPerlDataSource(nullptr);
        control->dataSource->Release();
        control->dataSource = nullptr;
      }
      ScripterWindowState().panes.erase(window);
      return 0;
    }
    case win::WM_NOTIFY: {
      const auto* notify = reinterpret_cast<const win::RichEditNotify*>(lParam);
      // Drops notifications from other controls, and those sent before the pane is on record.
      if (notify == nullptr || notify->header.from != PaneOf(window)) return 0;
      if (notify->header.code == win::EN_SELCHANGE)
        OnPaneSelectionChange(notify->header.from, notify->selectionStart, notify->selectionEnd);
      else if (notify->header.code == win::EN_MSGFILTER && notify->message == win::WM_MOUSEACTIVATE)
        BecomeCurrentChildWindow(window, kScripterFrameMenu);
      return 0;
    }
    case win::WM_PARENTNOTIFY: BecomeCurrentChildWindow(window, kScripterFrameMenu); return 0;
    case win::WM_COMMAND: RunScripterCommand(window, static_cast<int>(win::LowWord(wParam))); return 0;
    case win::WM_SETFOCUS: BecomeCurrentChildWindow(window, kScripterFrameMenu); return 1;
    case win::WM_SIZE:
      // The new client size is packed in lParam, width low and height high: 0x01E00280 is 640 by
      // 480. The pane fills it all, which is why WM_ERASEBKGND can claim the background as done.
      if (win::WindowHandle pane = PaneOf(window))
        win::MoveWindow(pane, win::Rect{0, 0, static_cast<int>(win::LowWord(static_cast<uintptr_t>(lParam))),
                                        static_cast<int>(win::HighWord(static_cast<uintptr_t>(lParam)))});
      return 0;
    case win::WM_ERASEBKGND: return 1;
    default:
      if (message == kWorkspaceNotifyMessage && static_cast<int>(win::LowWord(wParam)) == kCodeChoicesFilling) {
        auto* list = reinterpret_cast<DataSourceChoiceList*>(lParam);
        win::WindowHandle pane = PaneOf(window);
        // Bit 8 is masked out, so lists of kind 0 and 8 get the entry and any other kind does not.
        if (list && (list->kind & ~8) == 0)
          list->Add("Perl script in Scripter", [pane](uint32_t) -> DataSourceBase* {
            return new DataSource_SeqFunction_PerlScript(win::RichEditGetText(pane, kScriptLimit));
          });
        return 0;
      }
      break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

void RegisterScripter() {
  SetAddWindowProc(kCmdAddScripter, ScripterWndProc);
  // Captures nothing and is copied into both menu builders, so they do not depend on this
  // function's locals.
  auto popup = [](std::initializer_list<std::pair<int, const char*>> entries) {
    win::MenuHandle menu = win::CreatePopupMenu();
    for (const auto& [id, text] : entries) win::AppendMenu(menu, win::MF_STRING, static_cast<uintptr_t>(id), text);
    return menu;
  };
  // The main menus stay; the Scripter's own follow them.
  win::RegisterMenuResource(kScripterFrameMenu, [popup] {
    return FrameMenu({{"File(Scripts)", popup({{kMenuScripterOpenScript, "Open Script..."},
                                               {kMenuScripterSaveScript, "Save Script..."},
                                               {kMenuScripterDatasource, "DataSource..."}})},
                      {"Operation", popup({{kMenuScripterRunPerl, "Run Perl"},
                                           {kMenuScripterRunTvl, "Run Tvl"},
                                           {kMenuScripterQueryTvl, "Query Tvl"}})}});
  });
  win::RegisterMenuResource(kScripterContextMenu, [popup] {
    win::MenuHandle bar = win::CreateMenu();
    win::AppendMenu(bar, win::MF_POPUP,
                    popup({{kCtxScripterRunPerl, "Run Perl"},
                           {kCtxScripterShowPerlResults, "Show Perl Results"},
                           {kCtxScripterRunTvl, "Run Tvl"},
                           {kCtxScripterQueryTvl, "Query Tvl"},
                           {kCtxScripterOpenScript, "Open Script..."},
                           {kCtxScripterSaveScript, "Save Script..."},
                           {kCtxScripterDataSource, "DataSource..."}}),
                    "Scripter");
    return bar;
  });
  // Relies on the menu ids being consecutive from the first to the last named here. An id in
  // between that kOwnIds lacks would reach OnScripterCommand and do nothing beyond activating the
  // window.
  for (int32_t id = kMenuScripterDatasource; id <= kMenuScripterShowPerlResults; ++id)
    SetMenuCommandHandler(id, OnScripterCommand);
}

}  // namespace sequence
