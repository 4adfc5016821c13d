// The workbench program as a function, so that the program's entry and the
// tests of its real start-up run the same code.
#pragma once

// Runs the workbench with the program's arguments (argv[0] is the program)
// and returns its exit code: 0 success, 1 start-up or the command-line file
// failed, 2 the arguments could not be used.
int RunQuelmarApp(int argc, char** argv);
