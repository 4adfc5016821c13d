// The workbench program as a function, so that the program's entry and the
// tests of its real start-up run the same code.
#pragma once

// Runs the workbench with the program's arguments (argv[0] is the program)
// and returns its exit code: 0 success, 1 start-up or the command-line file
// failed, 2 the arguments could not be used.
// `afterStartUp`, when given, runs once start-up has finished (the command
// line's file has run or opened), before the main loop or the headless end:
// tests look at the running program there.
int RunQuelmarApp(int argc, char** argv, void (*afterStartUp)() = nullptr);
