// Lowers this process's file size limit for a while, and so the limit of
// the programs it starts meanwhile: their writes past it fail as on a full
// disk (the signal such a write raises is ignored, so the write fails
// instead). The limit and the signal's handling are put back at the end.
#pragma once

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &kept_);
    keptSignal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lower = kept_;
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &kept_);
    signal(SIGXFSZ, keptSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit kept_{};
  sighandler_t keptSignal_ = SIG_DFL;
};
