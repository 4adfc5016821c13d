// The reports of the alignment and likelihood engines as a test sees them:
// each kind of report goes to a function of the test; a kind without one is
// dropped. Setting all of them to null puts the engines' stand-ins back.
#pragma once

#include <functional>
#include <string>

#include "align/engine_state.h"
#include "mlphylo/run_report.h"

namespace test_support {

using BoxReport = std::function<void(const std::string& text, const std::string& caption)>;
using TextReport = std::function<void(const std::string& text)>;
using ProgressReport = std::function<void(const std::string& stage, int done, int total)>;

// Passes engine reports on to functions that a test supplies. A Record... call stores its function
// in a shared static recorder and then calls Reinstall(), which puts the recorder into the
// engine's role slot or, with no function left, clears the slot. The engine then calls the virtual
// methods, and each one forwards to its function if that is set. The alignment and likelihood
// recorders are separate, so changing one leaves the other alone.
struct RecordedAlignmentReports : align::AlignmentReports {
  BoxReport box;
  TextReport output;
  ProgressReport progress;
  void ShowMessageBox(const std::string& text, const std::string& caption) override {
    if (box) box(text, caption);
  }
  void Output(const std::string& text) override {
    if (output) output(text);
  }
  void Progress(const std::string& stage, int done, int total) override {
    if (progress) progress(stage, done, total);
  }
  // The conditional applies to the whole || chain, so one remaining function is enough to keep the
  // recorder in the slot.
  void Reinstall() { align::AlignmentReportsRole().Install(box || output || progress ? this : nullptr); }
};

// Takes two kinds of report, without progress.
struct RecordedLikelihoodReports : mlphylo::LikelihoodReports {
  BoxReport box;
  TextReport output;
  void ShowMessageBox(const std::string& text, const std::string& caption) override {
    if (box) box(text, caption);
  }
  void StandardOutput(const std::string& text) override {
    if (output) output(text);
  }
  void Reinstall() { mlphylo::LikelihoodReportsRole().Install(box || output ? this : nullptr); }
};

inline RecordedAlignmentReports& AlignmentReportsOfTheTest() {
  // The slot holds this object's address, so it has to be static. Its functions stay set from one
  // test to the next until they are replaced or cleared.
  static RecordedAlignmentReports reports;
  return reports;
}

inline RecordedLikelihoodReports& LikelihoodReportsOfTheTest() {
  static RecordedLikelihoodReports reports;
  return reports;
}

inline void RecordAlignmentBoxes(BoxReport report) {
  // An empty function clears this kind of report. The assignment must come before Reinstall(),
  // which looks at the fields to choose between recorder and null.
  AlignmentReportsOfTheTest().box = std::move(report);
  AlignmentReportsOfTheTest().Reinstall();
}
inline void RecordAlignmentOutput(TextReport report) {
  AlignmentReportsOfTheTest().output = std::move(report);
  AlignmentReportsOfTheTest().Reinstall();
}
inline void RecordAlignmentProgress(ProgressReport report) {
  AlignmentReportsOfTheTest().progress = std::move(report);
  AlignmentReportsOfTheTest().Reinstall();
}
inline void RecordLikelihoodBoxes(BoxReport report) {
  LikelihoodReportsOfTheTest().box = std::move(report);
  LikelihoodReportsOfTheTest().Reinstall();
}
inline void RecordLikelihoodOutput(TextReport report) {
  LikelihoodReportsOfTheTest().output = std::move(report);
  LikelihoodReportsOfTheTest().Reinstall();
}

}  // namespace test_support
