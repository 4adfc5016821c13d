// Companion programs: the programs of the program folder that menu commands
// start (the conformational search and the other tools). Every started
// program is remembered, so that the workbench can end them when it closes.
// The companions connect back by themselves; nothing is passed on their
// command line but their own path.
//
// Processes are started from an argument vector, never through a shell, and
// ended only while they are our own unreaped children (platform/process).
// There is no fixed limit on how many are remembered.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include "command/command_namespace.h"

namespace command {

// Starts `name` (a file name of the program folder). On failure two boxes:
// the reason (naming the path), titled "Error", and "Cannot spawn module %s"
// with the quoted command line; nothing is remembered and the workbench goes
// on.
void SpawnModule(const char* name);
// The full path a companion program is started from, and whether a program
// that can be started is there.
std::string CompanionProgramPath(const char* name);
bool IsCompanionInstalled(const char* name);
// Ends every remembered program that still runs, in start order, and reaps
// it. A process cannot be given an exit code from outside on this system:
// `exitCode` is accepted for the callers' sake and the programs are ended by
// signal.
void TerminateSpawnedModules(int32_t exitCode);

// Set once a program has been started.
bool AnyModuleSpawned();
// How many programs have been started (ended ones included).
int32_t GetSpawnedCount();
// The process id of the most recent start, -1 before any.
pid_t GetLastSpawnedProcess();
// How many remembered programs still run.
int32_t CountRunningModules();

// Ends and forgets every program (tests).
void ResetCompanionPrograms();

}  // namespace command
