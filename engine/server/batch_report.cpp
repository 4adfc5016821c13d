/*
 * Runs one batch job and leaves its outcome as files in the job's folder, not as messages over a
 * link. RunBatchJob checks the folder first, then hands RunJob a BatchReport, which gathers log
 * lines and results blocks into one text and keeps the latest block. Afterwards that text becomes
 * the .TXT file, and the last block's energy and gradient become the .EXT file. The string
 * returned speaks only of the folder and the file writes; a failed computation is told in the
 * .TXT.
 */
#include "engine/server/batch_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <optional>

#include "engine/server/run_loop.h"
#include "protocol/catalogue.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"
#include "platform/files/atomic_file.h"

namespace engine {
namespace {

using namespace protocol::wire;

// The format must consume exactly two doubles; text beyond 159 characters would be cut off.
std::string Format(const char* format, double a, double b) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// Takes the run's texts and results blocks in place of the link.
class BatchReport : public RunReporter {
 public:
  void Log(const std::string& text) override { report_ += text + "\n"; }
  void Status(const std::string& text) override { report_ += text + "\n"; }
  void Warning(int32_t number, const std::string& text) override {
    report_ += "Warning " + std::to_string(number) + ": " + text + "\n";
  }

  // Results records are kept and reported; the per-atom arrays are not.
  bool Take(int32_t type, const std::vector<uint8_t>& payload) {
    // The size is tested before decoding, so a payload of another type or length is passed over
    // and still answers true.
    if (type != kTypeData || payload.size() != ComputationResults::kSize) return true;
    std::optional<ComputationResults> r = DecodeComputationResults(payload);
    if (!r) return true;
    ++blocks_;
    last_ = *r;
    report_ += "Block " + std::to_string(blocks_) + ":" +
               Format(" energy %.10g kcal/mol, RMS gradient %.6g kcal/(mol A)", r->totalEnergy, r->rmsGradient);
    // Both values at zero leave the clause out; one nonzero value is enough to print the two.
    if (r->simulationTime != 0 || r->temperature != 0)
      report_ += Format(", time %.6g ps, temperature %.6g K", r->simulationTime, r->temperature);
    report_ += "\n";
    return true;
  }

  std::string& text() { return report_; }
  int blocks() const { return blocks_; }
  const ComputationResults& last() const { return last_; }

 private:
  std::string report_;
  int blocks_ = 0;
  ComputationResults last_;
};

std::string PropertyText(const ComputationResults& r) {
  char value[64];
  std::string out = "[TVH begin]\n; results of a batch run of the computation server\n";
  std::snprintf(value, sizeof value, "%.15g", r.totalEnergy);
  out += std::string("[total-energy]\n") + value + "\n";
  std::snprintf(value, sizeof value, "%.15g", r.rmsGradient);
  out += std::string("[rms-gradient]\n") + value + "\n";
  out += "[TVH end]\n";
  return out;
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The top byte marks a batch job and the low 24 bits carry its index: 0x01000007 shifts to 1 and
// masks to 7, giving Batch7.TXT and Batch7.EXT.
bool IsBatchJob(const Job& job) { return (job.batchWord >> 24) == 1; }

int32_t BatchIndexOf(const Job& job) { return job.batchWord & 0xFFFFFF; }

std::string BatchFolderProblem(const Job& job) {
  std::string folder = job.batchFolder;
  // The empty test must come first, since folder[0] here and folder.back() further down need a
  // character.
  if (folder.empty() || folder[0] != '/') return "the batch folder \"" + folder + "\" is not a full path";
  if (!IsFolder(folder)) return "the batch folder " + folder + " does not exist";
  if (folder.back() != '/') folder += '/';
  // A page written and synced, then removed: a folder that cannot be
  // written into, or a full disk, shows here.
  const std::string probe = folder + ".Batch" + std::to_string(BatchIndexOf(job)) + ".probe";
  // O_TRUNC lets a probe left behind by an interrupted check be reused.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "nothing can be written into the batch folder " + folder + ": " + std::strerror(errno);
  // Written to the end: a write cut short (the disk or the file size limit
  // reached) tells why only at the next one.
  const std::string page(4096, ' ');
  size_t done = 0;
  // Keeps the first error number, because close and unlink may overwrite errno before the message
  // is built.
  int cause = 0;
  while (done < page.size() && cause == 0) {
    const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n == 0) cause = ENOSPC;
    else if (errno != EINTR) cause = errno;
  }
  // Some file systems report a lack of space only when data is flushed, so a complete write alone
  // proves too little.
  if (cause == 0 && ::fsync(fd) != 0) cause = errno;
  const bool written = cause == 0;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!written) return "nothing can be written into the batch folder " + folder + ": " + std::strerror(cause);
  return "";
}

std::string RunBatchJob(BackEnd& backEnd, const Job& job, const std::string& serverName) {
  std::string folder = job.batchFolder;
  // Checked before RunJob, so an unusable folder ends the job before any computation is spent on
  // it.
  const std::string problem = BatchFolderProblem(job);
  if (!problem.empty()) return problem;
  // BatchFolderProblem adds the slash only to its own copy, so it is added again here.
  if (folder.back() != '/') folder += '/';
  const std::string stem = folder + "Batch" + std::to_string(BatchIndexOf(job));

  BatchReport report;
  report.text() = serverName + ": batch run " + std::to_string(BatchIndexOf(job)) + ", " +
                  protocol::catalogue::RunName(job.Type()) + " of " + std::to_string(job.atoms.size()) + " atoms\n";
  const std::string failed = RunJob(backEnd, job, report, [&report](int32_t type, const std::vector<uint8_t>& p) {
    return report.Take(type, p);
  });
  if (!failed.empty()) {
    report.text() += "The run failed: " + failed + "\n";
  } else {
    report.text() += "The run ended after " + std::to_string(report.blocks()) + " results blocks:" +
                     Format(" energy %.10g kcal/mol, RMS gradient %.6g kcal/(mol A)\n", report.last().totalEnergy,
                            report.last().rmsGradient);
  }
  std::string error;
  // Written for failed runs too, as it carries the reason; if this write fails, the .EXT file is
  // not touched.
  if (!platform::WriteFileAtomically(stem + ".TXT", report.text(), &error)) return error;
  // A failed run leaves no property file (an older one of the same index
  // goes): the workbench would read it as this run's results.
  if (!failed.empty() || report.blocks() == 0) {
    // The result is ignored because having no older file to remove is the usual case.
    std::remove((stem + ".EXT").c_str());
    return "";
  }
  if (
      !platform::WriteFileAtomically(stem + ".EXT", PropertyText(report.last()), &error))
    return error;
  return "";
}

}  // namespace engine
