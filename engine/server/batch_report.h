// Batch runs: the workbench sends the job and does not wait for its results.
// The server runs the job on its own and writes what it would have sent into
// the folder the job names: the report "Batch<index>.TXT" (the texts of the
// run and a line per results block) and the property file "Batch<index>.EXT"
// (the results as command-language items between "[TVH begin]" and
// "[TVH end]", which the workbench's property import reads).
#pragma once

#include <string>

#include "engine/backend/backend.h"

namespace engine {

// Whether the job asks for a batch run (compute mode 1 in the batch word).
bool IsBatchJob(const Job& job);
// The batch index of the job's batch word.
int32_t BatchIndexOf(const Job& job);

// Why the job's batch folder cannot take the report and property file (not
// a full path, not a folder, or a file written there does not reach the
// disk), or empty when it can. Asked while the workbench still listens.
std::string BatchFolderProblem(const Job& job);

// Runs the job and writes its report and property file. Answers an empty
// text, or why the files could not be written (the run's own failure goes
// into the report).
std::string RunBatchJob(BackEnd& backEnd, const Job& job, const std::string& serverName);

}  // namespace engine
