#include "compute/link/engine_link.h"

#include <cstdio>
#include <string>

#include "command/change_delivery.h"
#include "command/log_file.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/compute_state.h"
#include "compute/status_report.h"
#include "core/error_frames.h"
#include "core/numbered_text.h"
#include "core/status_line.h"
#include "core/view_requests.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "protocol/link/dde_link.h"
#include "protocol/link/job_messages.h"
#include "protocol/wire/framing.h"

namespace compute {

namespace {

using protocol::link::LinkStatus;
namespace link = protocol::link;
namespace wire = protocol::wire;
namespace catalogue = protocol::catalogue;

bool IsSocketEngine() {
  const ComputeState& s = Compute();
  return s.engineKind == kEngineRemote || s.localSocketTransport;
}

// The texts the server sends beside its data: its status text of the run
// goes to the status line and the log as every run's does; the others to
// the log and the warning boxes; an error block ends the run (reported
// there).
class EngineTexts : public link::ServerMessages {
 public:
  void Text(int32_t type, int32_t number, const std::string& text) override {
    (void)number;
    if (type == wire::kTypeError) return;  // raised by the run when the receive ends
    if (type == wire::kTypeStatusText) {
      ReportRunStatus(text, text);
      return;
    }
    ReportEngineMessage(type, text.c_str(), Compute().engineServerName.c_str());
  }
  // A stranger on the link's ports is the user's business to know of, but
  // never a box in the middle of a run: it goes to the log, the status line
  // and the diagnostic output.
  void Intruder(const std::string& what) override {
    LogMessage(kWarnEngineIntruder, what.c_str());
    ShowStructureStatus(kWarnEngineIntruder, what.c_str());
    std::fprintf(stderr, "quelmar: %s; the connection was closed.\n", what.c_str());
  }
};

EngineTexts& Texts() {
  static EngineTexts texts;
  return texts;
}

[[noreturn]] void RaiseLinkError(LinkStatus status, const std::string& why, bool sending) {
  ComputeState& s = Compute();
  if (status == LinkStatus::ServerError) {
    std::string name = s.engineServerName;
    StopComputationEngine(false);
    ReportEngineMessage(wire::kTypeError, why.c_str(), name.c_str());
  }
  StopComputationEngine(false);
  if (status == LinkStatus::Closed || status == LinkStatus::Cancelled) RaiseError(kErrEngineGone);
  if (sending) RaiseError(kErrEngineSend, "send", why.c_str());
  RaiseError(kErrEngineReceive, why.c_str());
}

std::string ProgramPath(const std::string& name) {
  std::string folder = platform::ProgramFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

// After every new connection: the server's information word, then the
// method's parameters.
void InitEngineSession(const RunOptions& options, MethodParameterSender sendParameters) {
  ComputeState& s = Compute();
  int32_t word = 0;
  std::string why;
  Check(link::ReceiveInformationWord(Link(), &word, &why), why, false);
  s.engineNodes = (word >> 16) & 0xFFFF;
  s.engineSecondValue = word & 0xFFFF;
  sendParameters(options);
}

// The time-outs, the wait and the texts of a new link.
void Configure(link::EngineLink& l) {
  const ComputeState& s = Compute();
  l.connectTimeoutMs = s.connectTimeoutMs;
  l.replyTimeoutMs = s.replyTimeoutMs;
  l.waitHook = PumpDuringWait;
  l.messages = &Texts();
}

// The conversation server: an open conversation starts its next run with a
// reset; otherwise the server is found or started and the session begins.
void ConnectConversationEngine(const RunOptions& options, MethodParameterSender sendParameters) {
  ComputeState& s = Compute();
  std::string why;
  if (s.link && s.connected && s.link->IsConnected()) {
    auto* conversation = static_cast<link::ConversationLink*>(s.link.get());
    Check(conversation->Reset(&why), why, true);
    return;
  }
  SelectEngineServerName(options);
  auto conversation = std::make_unique<link::ConversationLink>();
  Configure(*conversation);
  link::ConversationLink* started = conversation.get();
  s.link = std::move(conversation);
  SetComputationBusy(true);
  LinkStatus st = started->Start(ProgramPath(s.engineServerName), s.engineServerName, &why);
  if (st != LinkStatus::Ok) {
    s.link->Kill();
    if (s.computationCancelled || s.scanStopped) RaiseError(kErrEngineGone);
    ShowWarning(kErrEngineSocket, why.c_str(), "127.0.0.1");
    RaiseError(kErrEngineCommand, s.engineServerName.c_str());
  }
  s.connected = true;
  InitEngineSession(options, sendParameters);
}

void LaunchComputationEngine(const RunOptions& options, MethodParameterSender sendParameters) {
  ComputeState& s = Compute();
  SelectEngineServerName(options);
  auto sockets = std::make_unique<link::ServerLink>();
  Configure(*sockets);
  link::ServerLink* started = sockets.get();
  s.link = std::move(sockets);
  std::string why;
  LinkStatus st;
  SetComputationBusy(true);  // the waits of the start go on while this holds
  if (s.engineKind == kEngineRemote) {
    ShowStructureStatus(kMsgRemoteEngineStarting, s.host, s.nodes);
    link::RemoteHost remote{s.host, s.userId};  // the texts end within their arrays
    st = started->StartRemote(remote, s.engineServerName, s.nodes, &why);
  } else {
    st = started->StartLocal(ProgramPath(s.engineServerName), s.nodes, &why);
  }
  if (st != LinkStatus::Ok) {
    s.engineRestartNeeded = true;
    s.link->Kill();
    // A start the user cancelled ends without a message.
    if (s.computationCancelled || s.scanStopped) RaiseError(kErrEngineGone);
    ShowWarning(kErrEngineSocket, why.c_str(), s.engineKind == kEngineRemote ? s.host : "127.0.0.1");
    RaiseError(kErrEngineStart);
  }
  if (s.engineKind == kEngineRemote) ShowStructureStatus(kMsgRemoteEngineStarted, s.host, s.nodes);
  s.connected = true;
  InitEngineSession(options, sendParameters);
}

// Whether the local server kept from the previous run can take the next
// one: still linked and its process still alive. One that went meanwhile is
// let go, and the run starts a new one.
bool KeptServerAnswers() {
  ComputeState& s = Compute();
  if (!s.connected) return false;
  if (s.link && s.link->IsConnected() && s.link->ServerRunning()) return true;
  if (s.link) s.link->Kill();
  s.connected = false;
  return false;
}

// The busy flag as the state variable backend-active reads it.
int32_t& BackendActiveWord() {
  static int32_t word = 0;
  return word;
}

}  // namespace

int32_t* BackendActiveStorage() { return &BackendActiveWord(); }

bool IsLinkError(int32_t id) { return id >= 12368 && id <= 12383; }

const catalogue::MethodRow& MethodRowOf(const RunOptions& options) {
  const catalogue::MethodRow* row = FindMethodRow(options);
  if (row == nullptr)
    RaiseError(kErrEngineCommand, ("calculation method " + std::to_string(options.calculationMethod)).c_str());
  return *row;
}

bool PumpDuringWait() {
  ErrorFrame frame;
  bool ok = true;
  try {
    PumpMessages(10);
  } catch (const NumberedError&) {
    ok = false;
  }
  // The quit request (the window closed during the run) is not the link's
  // failure: it ends the run and goes on to the main loop, which ends the
  // program, instead of being taken for a lost server and reported in a box.
  PopErrorFrame(!ok && GetLastErrorId() == kQuitRequest ? 0 : 1);
  const ComputeState& s = Compute();
  if (s.duringWait) s.duringWait();
  return ok && s.busy && !s.computationCancelled && !s.scanStopped;
}

void Check(LinkStatus status, const std::string& why, bool sending) {
  if (status != LinkStatus::Ok) RaiseLinkError(status, why, sending);
}

link::EngineLink& Link() {
  ComputeState& s = Compute();
  if (!s.link || !s.link->IsConnected()) RaiseError(kErrEngineGone);
  return *s.link;
}

bool SelectEngineServerName(const RunOptions& options) {
  ComputeState& s = Compute();
  const catalogue::Server& server = *MethodRowOf(options).server;
  const int32_t text = s.engineKind == kEngineRemote ? server.remoteText : server.localText;
  std::string name = LoadResourceText(text).substr(0, 100);
  bool changed = name != s.engineServerName;
  s.engineServerName = name;
  return changed;
}

void SetComputationBusy(bool busy) {
  ComputeState& s = Compute();
  bool changed = s.busy != busy;
  s.busy = busy;
  BackendActiveWord() = busy ? 1 : 0;
  if (changed) NotifyStateVariableChanged(kItemBackendActive);
}

bool IsComputationBusy() { return Compute().busy; }

void StopComputationEngine(bool wait) {
  ComputeState& s = Compute();
  SetComputationBusy(false);
  if (s.link) {
    // A remote server is asked to quit; a local one is ended if it does not.
    s.link->Stop(wait ? 2000 : 500);
  }
  s.connected = false;
  s.engineServerName.clear();
}

void CancelComputation() {
  Compute().computationCancelled = true;
  SetErrorReporting(0);
  StopComputationEngine(false);
}

void CancelPotentialScan() {
  Compute().scanStopped = true;
  SetErrorReporting(0);
  StopComputationEngine(false);
}

RunCancelHandler StartComputation(const RunOptions& options, bool forceRestart, bool restartIfChanged,
                                  MethodParameterSender sendParameters) {
  ComputeState& s = Compute();
  RunCancelHandler previous = nullptr;
  bool installed = false;
  ErrorFrame frame;
  try {
    bool changed = SelectEngineServerName(options);
    bool wasLocal = s.localSocketTransport;
    s.localSocketTransport = s.useSockets && s.engineKind != kEngineRemote;
    if (wasLocal != s.localSocketTransport) {
      changed = true;
      restartIfChanged = true;
      StopComputationEngine(true);
    }
    EnableWarningBoxes();
    // The run's Cancel is in place before a server is started or reached:
    // the waits of the start pump window messages, and a Cancel met there
    // ends the start and the run.
    SetComputationBusy(true);
    previous = SetCancelHandler(CancelComputation);
    installed = true;
    // While the run owns the engine the menus are grey but for Cancel.
    SetBusyMenuState(1);
    // The flag of engine-restart-needed (a method, a parameter set or the
    // document changed) and the driver's own.
    const bool asked = s.engineRestartNeeded || Options().engineRestartNeeded != 0;
    bool restart = asked || (restartIfChanged && (changed || forceRestart));
    auto clearRestart = [&s] {
      s.engineRestartNeeded = false;
      if (Options().engineRestartNeeded == 0) return;
      Options().engineRestartNeeded = 0;
      NotifyStateVariableChanged(kItemEngineRestartNeeded);
    };
    if (!IsSocketEngine()) {
      // The conversation server stays between runs unless it must change.
      if (restart) {
        clearRestart();
        StopComputationEngine(true);
      }
      ConnectConversationEngine(options, sendParameters);
    } else if (restart || !KeptServerAnswers()) {
      clearRestart();
      StopComputationEngine(true);
      LaunchComputationEngine(options, sendParameters);
    }
    SetComputationBusy(true);
  } catch (const NumberedError&) {
    StopComputationEngine(false);
    if (installed) {
      SetCancelHandler(previous);
      SetBusyMenuState(0);
    }
  }
  PopErrorFrame(0);
  return previous;
}

void ReleaseBatchServer() {
  ComputeState& s = Compute();
  if (!s.link || !s.connected) return;
  std::string why;
  const LinkStatus status = s.link->Release(&why);
  if (status != LinkStatus::Ok) RaiseLinkError(status, why, false);
  s.connected = false;
  s.engineServerName.clear();
}

void FinishComputation(RunCancelHandler previous) {
  ComputeState& s = Compute();
  SetComputationBusy(false);
  SetCancelHandler(previous);
  SetBusyMenuState(0);
  const bool report = s.computeMode == 1 && !s.suppressBatchReportPlayback && !s.suppressBatchReportSearch;
  if (s.computeMode == 1 && s.link) {
    // A batch server finishes its job alone: the link lets go of it without
    // stopping it (the run has done so already when its job went whole),
    // and the next run starts or reaches a server anew.
    std::string why;
    if (s.connected) s.link->Release(&why);
    s.connected = false;
    s.engineServerName.clear();
  } else if (s.engineKind == kEngineRemote) {
    // A remote server lives for one run. A local one is kept for the next
    // run, whatever its kind (a search optimises hundreds of structures in
    // a row; a vibration analysis follows an optimisation), and ends with
    // the workbench, a change of method, parameter set or parameters, or a
    // failed or cancelled run.
    StopComputationEngine(false);
  }
  if (report) {
    ShowStructureStatus(kMsgBatchResultsPlaced, s.batchIndex);
    ++s.batchIndex;
    NotifyStateVariableChanged(kItemBatchIndex);
  }
  s.suppressBatchReportPlayback = s.suppressBatchReportSearch = false;
  // The view shows where the run left the atoms.
  ViewRequestsRole()->InvalidateView();
  RequestRedraw();
  RefreshMainWindow();
}

}  // namespace compute
