// The workbench's link to its computation server for a run: the server of
// the run's method (a catalogue row's), started or reached, the exchange of
// the method's parameters on a new connection, the busy state and the Cancel
// action while a run owns the server, and the stop at the end. A failure of
// the link raises one of 12368-12383; the run absorbs it only when the user
// cancelled, and otherwise passes it on (its message has been shown).
#pragma once

#include <cstdint>
#include <string>

#include "compute/options/option_state.h"
#include "protocol/catalogue.h"
#include "protocol/link/server_link.h"
#include "compute/compute_namespace.h"

namespace compute {

void SetComputationBusy(bool busy);
bool IsComputationBusy();

// Stops the server of the current kind; the next run starts a fresh one.
void StopComputationEngine(bool wait);
// The Cancel actions of a run and of a potential scan.
void CancelComputation();
void CancelPotentialScan();

using RunCancelHandler = void (*)();

// Whether a message number is one of the link's errors (12368-12383).
bool IsLinkError(int32_t id);

// The catalogue row of a run's method (the current force field chooses
// between the rows of molecular mechanics).
const protocol::catalogue::MethodRow& MethodRowOf(const RunOptions& options);

// Chooses the server program of the run's method; true when the name
// differs from the previous one.
bool SelectEngineServerName(const RunOptions& options);

// What a new connection is sent first, after the server's information word:
// the method's parameters (the job writer's SendMethodParameters).
using MethodParameterSender = void (*)(const RunOptions& options);

// Prepares a run: the server chosen, started when needed, linked and sent
// the method's parameters by `sendParameters`; the busy state set and the
// Cancel action installed. Answers the Cancel action it replaced, for
// FinishComputation.
RunCancelHandler StartComputation(const RunOptions& options, bool forceRestart, bool restartIfChanged,
                                  MethodParameterSender sendParameters);
void FinishComputation(RunCancelHandler previous);
// A batch run's job has gone: the server is let go to compute alone, once it
// has answered the job. A server that refuses it (a batch folder it cannot
// write its report into) fails the run with its reason.
void ReleaseBatchServer();

// The link of the run in progress; raises 12375 when it is gone.
protocol::link::EngineLink& Link();
// Raises the error of an exchange that did not end Ok (the server stopped
// first): 12375 when the link is gone, else 12377 (sending) or 12376.
void Check(protocol::link::LinkStatus status, const std::string& why, bool sending);
// The word of the backend-active item: 1 while a run owns the server.
int32_t* BackendActiveStorage();
// Between two blocks of a run: the window messages (Cancel among them) are
// handled; false when the run must end.
bool PumpDuringWait();

}  // namespace compute
