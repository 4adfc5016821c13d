// Programs started from the command language: execute-application starts a
// command line, execute-client does the same with " -hinst:" and this
// workbench's conversation topic appended, so that the program (a client of
// the automation library) connects back to this very workbench.
//
// The command line is split into words (blanks separate them; double quotes
// group words with blanks, a backslash keeps a following quote or backslash)
// and the program is started from that argument vector, never through a
// shell. A program word with a "/" is a path; a bare name is looked up in the
// program folder, then in the absolute folders of PATH. The workbench does
// not wait for the program, and does not end it when it closes itself.
#pragma once

#include <string>
#include <vector>
#include "shell/shell_namespace.h"

namespace shell {

// Starts the command line; 14608 with the command line when it cannot be
// started (no program, an unclosed quote, a program that cannot run).
void LaunchProgram(const char* commandLine, bool withTopic);

// The words of a command line; false for an unclosed quote.
bool SplitCommandLine(const std::string& line, std::vector<std::string>* words);
// The file a program word names; empty when there is none that may run.
std::string FindProgram(const std::string& word);

// Start-up: execute-application and execute-client.
void RegisterProgramLaunching();

// The process ids of the started programs that still run (tests).
std::vector<int> RunningLaunchedPrograms();
// Forgets the started programs without ending them (tests).
void ResetProgramLaunching();

}  // namespace shell
