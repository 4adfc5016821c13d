// The Scripter: a docked text window whose text runs as command language,
// as a query or as Perl against the workbench, with name completion in the
// status bar, scripts opened and saved, and its text offered as a sequence
// function ("Perl script in Scripter") to the data-source choosers.
#pragma once

#include <string>
#include <vector>

#include "platform/win/window_types.h"
#include "sequence/sequence_functions.h"

namespace sequence {

inline constexpr int kScripterFrameMenu = 143;
inline constexpr int kScripterContextMenu = 149;
inline constexpr int kScripterPaneId = 1;
// The Scripter's own command ids (its context menu).
inline constexpr int kCtxScripterDataSource = 32855;
inline constexpr int kCtxScripterOpenScript = 32856;
inline constexpr int kCtxScripterQueryTvl = 32826;
inline constexpr int kCtxScripterRunTvl = 32822;
inline constexpr int kCtxScripterRunPerl = 32854;
inline constexpr int kCtxScripterSaveScript = 32857;
inline constexpr int kCtxScripterShowPerlResults = 32853;

platform::win::LResult ScripterWndProc(platform::win::WindowHandle window, uint32_t message,
                                       platform::win::WParam wParam, platform::win::LParam lParam);
// The main menu's Scripter commands, on the current Scripter.
void OnScripterCommand(int32_t id);
// Registers the window kind, its menus and its menu commands (start-up).
void RegisterScripter();

// Completion: the names offered (the command-language items, then the Perl
// functions), whether a name fails to begin with a prefix ('-' and '_' match
// each other), and the completion text shown for a prefix.
bool IsNameChar(char c);
bool NamePrefixDiffers(const std::string& prefix, const std::string& name, size_t count);
const std::vector<std::string>& ScripterNames();
void FreeNameList();
std::string CompletionText(const std::string& prefix);
void CompleteName(const std::string& prefix);

// A sequence function whose values come from a Perl script body.
class DataSource_SeqFunction_PerlScript : public DataSource_SeqFunction {
 public:
  explicit DataSource_SeqFunction_PerlScript(std::string text) : script(std::move(text)) {}
  std::string script;

 protected:
  void Compute(std::vector<float>* values, bool* categorical) override;
};

// The command ids of the Scripter's frame menu, each acting on one window.
void RunScripterCommand(platform::win::WindowHandle scripter, int ownId);

}  // namespace sequence
