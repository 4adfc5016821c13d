// Numbered errors unwinding through error frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error_frames.h"
#include "../support/recorded_error_reports.h"

namespace {

// Sends numbered errors through nested error frames and records what is shown on the way. A
// guarded step opens a frame, catches NumberedError and ends with PopErrorFrame, where 0 passes a
// held error to the frame outside and 1 absorbs it. Each shown message becomes one of these
// records, so a test can compare how often an error unwinds with how often it is shown. The frames
// form one shared chain, which TearDown expects to be empty.
struct FrameReport {
  MessageKind kind;
  int32_t id;
  std::string text;
};
std::vector<FrameReport> g_frameReports;

void RecordFrameReport(MessageKind kind, int32_t id, const char* text) {
  g_frameReports.push_back({kind, id, text});
}

class ErrorFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorFrames();
    g_frameReports.clear();
    test_support::RecordErrorReports(RecordFrameReport);
  }
  void TearDown() override {
    EXPECT_EQ(InnermostErrorFrame(), nullptr) << "a frame was left on the chain";
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
  }
};

// A guarded operation in the usual shape; `trace` records the paths taken.
void Guarded(std::vector<std::string>& trace, const char* name, int absorb, void (*body)()) {
  ErrorFrame frame;
  try {
    body();
    trace.push_back(std::string(name) + ":body-done");
  } catch (const NumberedError&) {
    trace.push_back(std::string(name) + ":error-path");
  }
  // Both paths end here. With 0 and an error held, this call normally throws again for the frame
  // outside, so the caller's next statement does not run.
  PopErrorFrame(absorb);
}

TEST_F(ErrorFrames, NestedPassOnRunsEveryErrorPathAndShowsOnce) {
  std::vector<std::string> trace;
  // Guarded takes a plain function pointer, which only a lambda without captures converts to, so
  // the inner lambdas reach the trace through a static pointer.
  static std::vector<std::string>* t = &trace;
  bool reachedOutermost = false;
  {
    ErrorFrame outermost;
    try {
      Guarded(trace, "outer", 0, [] { Guarded(*t, "inner", 0, [] { RaiseError(12592, "a.kvn"); }); });
    } catch (const NumberedError& e) {
      reachedOutermost = true;
      EXPECT_EQ(e.id, 12592);
    }
    // The id outlives the catch block and is cleared when the error is absorbed below.
    EXPECT_EQ(GetLastErrorId(), 12592);
    PopErrorFrame(1);
  }
  EXPECT_TRUE(reachedOutermost);
  EXPECT_EQ(trace, (std::vector<std::string>{"inner:error-path", "outer:error-path"}));
  ASSERT_EQ(g_frameReports.size(), 1u);
  EXPECT_EQ(g_frameReports[0].kind, MessageKind::Error);
  EXPECT_EQ(GetLastErrorId(), 0);
}

TEST_F(ErrorFrames, AbsorbClearsTheIdOnlyWhenNoOtherFrameHoldsAnError) {
  std::vector<std::string> trace;
  Guarded(trace, "only", 1, [] { RaiseError(12800, "x"); });
  EXPECT_EQ(GetLastErrorId(), 0);

  // The outer frame is in its own error path when an inner one absorbs.
  static std::vector<std::string>* t = &trace;
  {
    ErrorFrame outer;
    try {
      RaiseError(12848, "first");
    } catch (const NumberedError&) {
      // Two frames hold errors at once here, 12848 outside and 12800 inside. Absorbing the inner
      // one must not clear the id while the outer frame is still handling its own.
      Guarded(*t, "inner", 1, [] { RaiseError(12800, "second"); });
      EXPECT_NE(GetLastErrorId(), 0) << "the outer frame still holds an error";
    }
    PopErrorFrame(1);
  }
  EXPECT_EQ(GetLastErrorId(), 0);
}

TEST_F(ErrorFrames, PassOnIntoAFrameThatAlreadyHoldsAnErrorDoesNotUnwindAgain) {
  std::vector<std::string> trace;
  static std::vector<std::string>* t = &trace;
  ErrorFrame outer;
  try {
    RaiseError(12848, "first");
  } catch (const NumberedError&) {
    // The outer frame is already in its catch block, and a throw from there would leave its try
    // statement altogether. Guarded therefore returns even with 0, and the next line runs.
    Guarded(*t, "inner", 0, [] { RaiseError(12800, "second"); });
    trace.push_back("outer:after-inner");
  }
  PopErrorFrame(1);
  EXPECT_EQ(trace, (std::vector<std::string>{"inner:error-path", "outer:after-inner"}));
}

TEST_F(ErrorFrames, QuitRequestWithReportingOffShowsNothingOnce) {
  std::vector<std::string> trace;
  // Turning reporting off lasts for one error: the quit request uses it up, and 12592 below is
  // shown again.
  SetErrorReporting(0);
  {
    ErrorFrame frame;
    try {
      RaiseError(kQuitRequest);
    } catch (const NumberedError&) {
    }
    EXPECT_EQ(GetLastErrorId(), kQuitRequest);
    PopErrorFrame(1);
  }
  EXPECT_TRUE(g_frameReports.empty());
  Guarded(trace, "next", 1, [] { RaiseError(12592, "b"); });
  EXPECT_EQ(g_frameReports.size(), 1u) << "reporting is back on after one error";
}

TEST_F(ErrorFrames, AnErrorRaisedWhileShowingAnotherIsDropped) {
  test_support::RecordErrorReports([](MessageKind kind, int32_t id, const char* text) {
    g_frameReports.push_back({kind, id, text});
    // This raises from inside the display of 12592. The second error is dropped, so the sink is
    // not entered again and one report remains.
    if (id == 12592) RaiseError(12800, "from the display");
  });
  std::vector<std::string> trace;
  Guarded(trace, "op", 0, [] { RaiseError(12592, "c"); });
  ASSERT_EQ(g_frameReports.size(), 1u);
  EXPECT_EQ(g_frameReports[0].id, 12592);
  EXPECT_EQ(trace, (std::vector<std::string>{"op:error-path"}));
}

TEST_F(ErrorFrames, AFrameWithoutACatchHandsItsErrorOutward) {
  std::vector<std::string> trace;
  static std::vector<std::string>* t = &trace;
  // The inner frame has no PopErrorFrame call, so leaving its scope during the unwinding has to
  // take it off the chain and hand its error to the outer frame.
  Guarded(trace, "outer", 1, [] {
    ErrorFrame uncaught;  // its owner lets the error pass through
    RaiseError(12928, "d");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"outer:error-path"}));
  EXPECT_EQ(GetLastErrorId(), 0);
  (void)t;
}

TEST_F(ErrorFrames, WarningsNeitherUnwindNorRecord) {
  EXPECT_EQ(ShowWarning(12592, "e"), 0);
  ASSERT_EQ(g_frameReports.size(), 1u);
  EXPECT_EQ(g_frameReports[0].kind, MessageKind::Warning);
  EXPECT_EQ(GetLastErrorId(), 0);
}

}  // namespace
