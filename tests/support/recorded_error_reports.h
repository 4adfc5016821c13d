// The error-reports role of a test: every raised error and warning goes to a
// function of the test instead of the message sink.
#pragma once

#include <cstdint>

#include "core/error_frames.h"

namespace test_support {

using ErrorRecorder = void (*)(MessageKind kind, int32_t id, const char* text);

// Hands every report to `record`; null puts the stand-in back.
inline void RecordErrorReports(ErrorRecorder record) {
  struct Recorded : ErrorReports {
    ErrorRecorder record = nullptr;
    void Report(MessageKind kind, int32_t id, const char* text) override { record(kind, id, text); }
  };
  static Recorded reports;
  reports.record = record;
  ErrorReportsRole().Install(record != nullptr ? &reports : nullptr);
}

}  // namespace test_support
