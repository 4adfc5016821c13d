/*
 * Runs the whole exchange from one polling loop. DDE callbacks land in Session::Handle, pokes go
 * block by block into the JobAssembler, and whatever there is to say is encoded and queued in
 * replies until a request fetches it. An ordinary job is computed inside the poke that completes
 * it, while a batch job is set aside in batchJob and computed by the loop after the disconnect.
 * The parameters must come before a job, since their completion is what creates the back end.
 */
#include "engine/server/dde_server.h"

#include <cstdio>
#include <deque>

#include "engine/backend/backend.h"
#include "engine/server/batch_report.h"
#include "engine/server/job_assembler.h"
#include "engine/server/energy_models.h"
#include "engine/server/run_loop.h"
#include "protocol/wire/dde_blocks.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"
#include "platform/dde/dde.h"

namespace engine {
namespace {

using namespace protocol::wire;
namespace dde = platform::dde;

// Being the RunReporter itself, the session puts a run's log, status and warning texts in the same
// queue as its results, so the client reads them in the order they arose.
struct Session : RunReporter {
  std::string serverName;
  const protocol::catalogue::Server* server = nullptr;
  std::string modelOverride;
  std::optional<BackEnd> backEnd;
  // Why ServedBackEnd gave no back end. It has meaning only while backEnd is empty and is not
  // reported until a job is complete.
  std::string noBackEnd;
  std::unique_ptr<JobAssembler> assembler;
  std::deque<std::vector<uint8_t>> replies;
  // Zero until a client connects and not reset at the disconnect, so no second conversation is
  // accepted.
  dde::ConversationHandle conversation = 0;
  bool hadConversation = false;
  bool ended = false;
  std::optional<Job> batchJob;

  void Queue(int32_t type, std::vector<uint8_t> payload, int32_t number = 0) {
    Block b;
    b.type = type;
    b.word3 = number;
    b.word4 = 1;  // alive
    b.payload = std::move(payload);
    replies.push_back(EncodeBlock(b));
  }
  void QueueText(int32_t type, const std::string& text, int32_t number = 0) {
    Queue(type, TextPayload(text), number);
  }
  void EndMarker() { Queue(kTypeEndMarker, {0}); }

  // Creates the assembler, which does not exist before the connection is confirmed. The greeting,
  // the integer 65536 and an end marker, is queued ahead of any poke's answer.
  void Start() {
    assembler = std::make_unique<JobAssembler>(server->calculationMethod);
    replies.clear();
    Queue(kTypeData, EncodeInt(1 << 16));
    EndMarker();
  }

  void Log(const std::string& text) override { QueueText(kTypeLogText, text); }
  void Status(const std::string& text) override { QueueText(kTypeStatusText, text); }
  void Warning(int32_t number, const std::string& text) override { QueueText(kTypeWarning, text, number); }
  bool StopRequested() override { return ended; }

  void Poke(std::span<const uint8_t> data) {
    std::string why;
    std::optional<Block> b = DecodeBlock(data, &why);
    if (b && b->length > assembler->MaxNextPayload())
      why = "a block of " + std::to_string(b->length) + " bytes is longer than the job allows here";
    if (!b || !why.empty()) {
      // An undecodable or overlong block never reaches the assembler, so its stage stays and the
      // same block is still awaited.
      QueueText(kTypeError, "the server cannot read the job: " + why);
      EndMarker();
      return;
    }
    JobAssembler::Step step = assembler->Feed(b->type, b->word2, b->payload);
    if (step == JobAssembler::Step::Activation) return;
    if (step == JobAssembler::Step::Refused) {
      QueueText(kTypeError, "the server cannot read the job: " + assembler->error());
      EndMarker();
      // The half-read job and its parameters are dropped; the next block must be the first
      // parameter block again.
      assembler = std::make_unique<JobAssembler>(server->calculationMethod);
      return;
    }
    // The back end of the method the parameters are sent for.
    if (step == JobAssembler::Step::ParametersDone)
      backEnd = ServedBackEnd(*server, assembler->semiEmpiricalMethod(), modelOverride, &noBackEnd);
    if (step != JobAssembler::Step::JobComplete) {
      EndMarker();
      return;
    }
    Job job = assembler->TakeJob();
    if (IsBatchJob(job)) {
      // A job the server cannot run, or whose report it could not write, is
      // refused in the answer to its last block, which the workbench reads
      // before it lets go of the conversation.
      const std::string refused = backEnd ? BatchFolderProblem(job) : noBackEnd;
      if (!refused.empty()) {
        QueueText(kTypeError, "the batch run cannot be done: " + refused);
        EndMarker();
        return;
      }
      EndMarker();
      // Computed once the workbench has read that answer and left, so
      // neither its transaction nor its requests wait for the run.
      batchJob = std::move(job);
      return;
    }
    // Closes the answer to the last job block before the run adds its own replies, so the marker
    // precedes the results.
    EndMarker();
    if (!backEnd) {
      QueueText(kTypeError, noBackEnd);
      return;
    }
    std::string failed = RunJob(*backEnd, job, *this, [this](int32_t type, const std::vector<uint8_t>& payload) {
      Queue(type, payload);
      return true;
    });
    if (!failed.empty()) QueueText(kTypeError, failed);
  }

  dde::CallbackResult Handle(const dde::CallbackArgs& a) {
    dde::CallbackResult r;
    switch (a.type) {
      case dde::XTYP_CONNECT:
        r.value = conversation == 0 ? 1 : 0;
        break;
      case dde::XTYP_CONNECT_CONFIRM:
        conversation = a.conversation;
        hadConversation = true;
        Start();
        break;
      case dde::XTYP_DISCONNECT:
        // A disconnect of this conversation also makes StopRequested answer true.
        if (a.conversation == conversation) ended = true;
        break;
      case dde::XTYP_EXECUTE: {
        std::string command(a.data.begin(), a.data.end());
        // A new run on the same conversation: the parameters stay.
        if (command.rfind(kResetCommand, 0) == 0) {
          assembler->RestartRun();
          EndMarker();
        }
        r.value = dde::DDE_FACK;
        break;
      }
      case dde::XTYP_POKE:
        // The acknowledgement only says the block arrived. Whether it was accepted shows in the
        // replies.
        if (a.string2 == kEngineItem && a.hasData) {
          Poke(a.data);
          r.value = dde::DDE_FACK;
        }
        break;
      case dde::XTYP_REQUEST:
        // Answers "w" while the queue is empty and "g" when a reply waits, each with a closing
        // zero byte.
        if (a.string2 == kReadySendItem) {
          std::string answer = replies.empty() ? "w" : "g";
          r.data = std::vector<uint8_t>(answer.begin(), answer.end());
          r.data->push_back(0);
        } else if (a.string2 == kEngineItem && !replies.empty()) {
          // Each reply is handed out once, oldest first. With nothing queued, r.data stays unset.
          r.data = std::move(replies.front());
          replies.pop_front();
        }
        break;
      default:
        break;
    }
    return r;
  }
};

}  // namespace

// Returns 0 after a finished conversation or a written batch report, 1 when the service cannot
// start or no client comes in time, and 2 when the batch job fails.
int RunConversationServer(const ConversationServerOptions& o) {
  // Declared before the instance, whose callback holds a reference to it, so it is destroyed after
  // the instance.
  Session session;
  session.serverName = o.serverName;
  session.server = protocol::catalogue::FindServer(o.serverName);
  if (session.server == nullptr) {
    std::fprintf(stderr, "%s: not a computation server name\n", o.serverName.c_str());
    return 1;
  }
  session.modelOverride = o.backEndName;
  std::string errorText;
  auto instance =
      dde::Instance::Create([&session](const dde::CallbackArgs& a) { return session.Handle(a); }, 0, nullptr,
                            &errorText);
  if (!instance) {
    std::fprintf(stderr, "%s: %s\n", o.serverName.c_str(), errorText.c_str());
    return 1;
  }
  char pidTopic[32];
  // The process id is written in lower-case hexadecimal without a prefix: 4660 becomes "1234".
  std::snprintf(pidTopic, sizeof pidTopic, "%lx", static_cast<unsigned long>(o.workbenchPid));
  if (!instance->RegisterService(o.serverName, {kEngineTopic, pidTopic})) {
    std::fprintf(stderr, "%s: cannot offer the service: %s\n", o.serverName.c_str(),
                 instance->LastErrorText().c_str());
    return 1;
  }
  int waited = 0;
  bool offered = true;
  for (;;) {
    instance->WaitAndProcess(100);
    if (session.batchJob && offered) {
      // A batch job is the server's last: the workbench connects anew for
      // its next run, which must not find this server busy with the batch
      // job. The conversation goes on until the workbench has read the
      // answer to the job and let go of it.
      instance->UnregisterService(o.serverName);
      offered = false;
    }
    if (session.batchJob && session.ended) {
      // Blocks poked after the batch job was accepted can still bring new parameters and so empty
      // the back end.
      if (!session.backEnd) {
        std::fprintf(stderr, "%s: %s\n", o.serverName.c_str(), session.noBackEnd.c_str());
        return 2;
      }
      const std::string why = RunBatchJob(*session.backEnd, *session.batchJob, o.serverName);
      if (why.empty()) return 0;
      std::fprintf(stderr, "%s: %s\n", o.serverName.c_str(), why.c_str());
      return 2;
    }
    if (session.ended && !session.batchJob) return 0;
    // Counts 100 per round, not measured time: with the default of 30000 the server gives up in
    // round 301. Once a client has connected this limit no longer applies.
    if (!session.hadConversation && (waited += 100) > o.waitForClientMs) return 1;
  }
}

}  // namespace engine
