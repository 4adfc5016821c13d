// Services shared by the steps of a run: where message boxes and progress text
// go, the three failure forms, amino-acid codes, the alignment and sequence
// printers, the run timer and the opening of run files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "mlphylo/engine_state.h"
#include "platform/roles/role_slot.h"

namespace mlphylo {

// What a run reports: boxes with one OK button and no owner window, and the
// engine's standard output (progress text). The sequence workspace that runs
// the engine installs its object; the stand-in drops both.
class LikelihoodReports {
 public:
  virtual ~LikelihoodReports() = default;
  virtual void ShowMessageBox(const std::string& text, const std::string& caption) {
    (void)text;
    (void)caption;
  }
  virtual void StandardOutput(const std::string& text) { (void)text; }
};
RoleSlot<LikelihoodReports>& LikelihoodReportsRole();

// Thrown by the failure forms; the run driver catches it, closes the run's
// files, releases its memory and returns -1.
struct RunFailure {};

// printf-style text on the engine's standard output.
void StdOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ShowMessageBox(const std::string& text, const char* caption);

// Error box: "\nError: %s.\n" around the formatted message, captioned "Error".
[[noreturn]] void CodemlFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Message box with the formatted text itself, then the run ends.
[[noreturn]] void FailWithMessageBox(const char* caption, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Output line: the text goes to the standard output and, so that the caller
// learns of the failure, through the message box as well; then the run ends.
[[noreturn]] void FailWithOutputLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text of the last failure of a run (empty after a successful one).
const std::string& LastRunFailure();

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

int CharacterToState(int ch, int seqtype);
int EncodeSequence(uint8_t* row, int length, int seqtype);
void EncodeSequences();

void PrintAlignment(FILE* fout, const std::vector<std::string>* names,
                    const std::vector<std::vector<uint8_t>>& rows, int nrows, int l, int columnsPerBlock,
                    int blankInterval, int seqtype, int coded, int dots, const int* columnMap);
void PrintSequence(FILE* fout, const uint8_t* row, int n, int coded, const int* map, int blanks);

void StartTimer();
std::string ElapsedTimeText();
std::string ElapsedTimeText(long long seconds);

// Opens a run file (relative names in the work folder). A file that cannot
// be opened ends the run.
FilePtr OpenRunFile(const std::string& path, const char* mode);

void ZeroArray(double* x, int n);

}  // namespace mlphylo
