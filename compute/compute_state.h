// The program-wide state of the computations: the results record and the
// options it was computed with, how the computation server is reached, and
// the state of the run in progress. The option records themselves are the
// options' (compute/options/option_state.h); a run is handed its own copy.
// One struct with one reset, so tests start and end it with one call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compute/options/option_state.h"
#include "protocol/link/server_link.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// How the computation server is reached (backend-communications).
inline constexpr int32_t kEngineLocal = 4096;   // a server on this machine
inline constexpr int32_t kEngineRemote = 4097;  // a server on another host, through ssh

// The reactant and product geometries of a synchronous transit, in the
// engine's atom order; discarded whenever an atom is created or deleted.
struct TransitionEndpoints {
  std::vector<std::array<double, 3>> reactantPositions;
  std::vector<std::array<double, 3>> productPositions;
  std::vector<std::array<double, 3>> savedReactant;
  std::vector<std::array<double, 3>> savedProduct;
  bool endpointsSaved = false;
  bool haveReactant = false;
  bool haveProduct = false;
};

// Where the parameter file the server of the current link was sent lay,
// and its size and time of writing then: a file that still shows them is
// taken for the same without reading it again (the files run to megabytes,
// and a search runs hundreds of optimisations).
struct SentParameterFileStamp {
  std::string path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};
};

// The whole parameter file the server of the current link was sent the
// lines of, and the atom types those lines were chosen for (ascending).
struct SentParameterLines {
  std::vector<uint8_t> file;
  SentParameterFileStamp fileStamp;  // the stamp `file` was read at
  std::vector<int32_t> types;
};
// What the job writer remembers of what the server of the current link was
// sent; emptied with the rest of the computation state.
struct JobWriterMemory {
  // The method's parameters: a server that stays between runs must start
  // again when they change (another basis set, an edited or recompiled
  // parameter file).
  std::vector<uint8_t> methodParameters;
  SentParameterFileStamp parameterFile;
  SentParameterLines lines;
};

struct ComputeState {
  // The results of the last run, and the options the run was handed (its
  // method, and the quantum options its orbitals were computed with).
  protocol::wire::ComputationResults results;
  RunOptions computedWith;
  // Whether `results` holds anything a run delivered: false from a reset (a
  // new system) until the first results block arrives, so a first run that
  // fails or is refused leaves no zeros to be read as results. A later failed
  // run leaves the last delivered results. An imported result counts too.
  bool resultsDelivered = false;
  int32_t optimConverged = 0;

  // How the server is reached.
  int32_t engineKind = kEngineLocal;
  // A local server is reached over sockets (kept from run to run) when this
  // preference is on, else as a conversation server that stays between runs.
  bool useSockets = true;
  bool localSocketTransport = true;
  // Networking ("Network" key) off: the local kind whatever the stored kind.
  int32_t networking = 0;
  char host[65] = {};    // backend-ethernet-server
  char userId[65] = {};  // backend-user-id
  int32_t nodes = 1;
  // Time-outs of the link (milliseconds): the server's connection and any
  // reply. A real computation may be silent for long; the reply time-out
  // only ends a server that has stopped answering altogether.
  int connectTimeoutMs = 20000;
  int replyTimeoutMs = 600000;

  // Every so many steps of a loop run (and frames of a playback) the view
  // shows the atoms where they are (screen-refresh-period).
  int32_t viewRefreshPeriod = 1;

  // The compute mode of the run in progress (the menu's compute-mode, taken
  // at the start of each run): 1 batch, anything else interactive.
  int32_t computeMode = 0;
  int32_t batchIndex = 1;

  // The run driver.
  std::string engineServerName;
  bool busy = false;
  bool connected = false;
  bool computationCancelled = false;
  bool scanStopped = false;
  bool engineRestartNeeded = false;
  bool suppressBatchReportPlayback = false;
  bool suppressBatchReportSearch = false;
  int32_t engineNodes = 1;
  int32_t engineSecondValue = 0;
  std::unique_ptr<protocol::link::EngineLink> link;
  // Called in every slice of a wait on the server, after the window
  // messages, on the user-interface thread (tests press Cancel here).
  std::function<void()> duringWait;

  // What the last job sent, for the results that come back.
  int32_t totalAtoms = 0;
  int32_t computedCount = 0;
  // How many atoms the last run sent gradients for (0: none yet, or the
  // results were dropped).
  int32_t gradientCount = 0;

  TransitionEndpoints endpoints;

  // What the job writer sent the server of the current link
  // (compute/link/job_writer.cpp).
  JobWriterMemory jobWriter;
};

ComputeState& Compute();
// Stops a running server and puts every value back to its start.
void ResetComputeState();

}  // namespace compute
