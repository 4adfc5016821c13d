// The embedded Perl interpreter of the sequence workspace: started on first
// use with the workspace's own start-up code and extension functions (alert,
// prompt, tvGet, tvExec, tvGetSeqs, tvGetCoords, output, qlGet, qlSet,
// qlMembers), plain evaluation with its errors and warnings shown, and a
// body called as a subroutine for a list of results. Nothing a script does
// ends the program: errors and dies come back as "Perl Error" boxes.
#pragma once

#include <string>
#include <vector>

#include "platform/win/window_types.h"

namespace sequence {

class DataSourceBase;

// Creates the interpreter on first use (then only makes it current).
void StartPerl();
// The window whose Perl text runs (the output window docks beside it) and
// the data source the extension functions work on.
void SetPerlWindow(platform::win::WindowHandle window);
void SetPerlDataSource(DataSourceBase* source);
DataSourceBase* PerlDataSource();

// Evaluates the text; errors ("Perl Error") and the warnings collected
// meanwhile ("Perl Warning") are shown. Answers false when an error was shown.
bool EvalPerl(const std::string& text);
// Shows $@ when it is set, else the warnings collected since the last report;
// true when something was shown. The warnings are emptied once shown.
bool ReportPerlErrors();
// Runs the text as the body of a subroutine called in list context; the
// results as texts. False (and `out` empty) when it failed.
bool CallPerlForList(const std::string& text, std::vector<std::string>* out);

}  // namespace sequence
