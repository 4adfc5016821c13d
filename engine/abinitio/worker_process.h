// The long-lived worker of an ab initio run: one process per run, started
// from an argument vector (never a shell) in a private scratch folder, spoken
// to over two pipes. A request is a length-framed JSON text; a reply is a
// length-framed list of named fields (doubles, 32-bit integers or texts), as
// the worker script in the program folder writes them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace engine::abinitio {

struct WorkerReply {
  std::map<std::string, std::vector<double>> reals;
  std::map<std::string, std::vector<int32_t>> integers;
  std::map<std::string, std::string> texts;

  // The worker's reason for a failed request, empty when it succeeded.
  std::string Error() const;
  const std::vector<double>& Reals(const std::string& name) const;
  const std::vector<int32_t>& Integers(const std::string& name) const;
  double Real(const std::string& name, double fallback = 0) const;
  int32_t Integer(const std::string& name, int32_t fallback = 0) const;
};

// Reads a reply's fields from its bytes; nullopt when they do not add up.
std::optional<WorkerReply> DecodeWorkerReply(std::span<const uint8_t> bytes);

class WorkerProcess {
 public:
  WorkerProcess() = default;
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Starts `argv` in a new private folder under the temporary folder, with
  // PSI_SCRATCH pointing there, and sends `greeting` as the first request.
  // Answers the greeting's reply, or nullopt with `error` set.
  std::optional<WorkerReply> Start(const std::vector<std::string>& argv, const std::string& greeting,
                                   std::string* error);
  // Sends one request and waits for its reply. `stop` is asked now and then
  // while the worker computes; when it answers true the worker is ended and
  // the answer is nullopt. Nullopt with `error` when the worker died.
  std::optional<WorkerReply> Request(const std::string& json, const std::function<bool()>& stop,
                                     std::string* error);
  // Asks the worker to leave, ends it when it does not, removes its folder.
  void Stop();
  bool running() const { return worker_.WasStarted(); }
  const std::string& folder() const { return folder_; }

 private:
  bool WriteAll(const uint8_t* data, size_t size);
  // Reads exactly `size` bytes; false when the worker closed its end, died
  // or `stop` asked to end.
  bool ReadAll(uint8_t* data, size_t size, const std::function<bool()>& stop, bool* stopped);
  // Ends the worker and answers its wait status (-1 when there was none).
  int Kill();

  platform::ChildProcess worker_;
  int toWorker_ = -1;
  int fromWorker_ = -1;
  std::string folder_;
};

}  // namespace engine::abinitio
