// What the workspace registers at start-up reaches the workbench: the
// engines' boxes become the workbench's boxes, their output the workspace's
// output text, and the chooser dialogs exist.
#include "align/engine_state.h"
#include "mlphylo/run_report.h"
#include "platform/win/dialogs.h"
#include "sequence/data_source_choosers.h"
#include "sequence/output_text.h"
#include "sequence/workspace_startup.h"
#include "sequence_test_support.h"
#include "../support/engine_reports_recorder.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

class WorkspaceStartup : public WorkspaceTest {
 protected:
  void TearDown() override {
    test_support::RecordAlignmentBoxes(nullptr);
    test_support::RecordAlignmentOutput(nullptr);
    test_support::RecordLikelihoodBoxes(nullptr);
    test_support::RecordLikelihoodOutput(nullptr);
    platform::win::ClearDialogTemplates();
    ClearOutputText();
    WorkspaceTest::TearDown();
  }
};

TEST_F(WorkspaceStartup, EnginesSpeakThroughTheWorkbench) {
  platform::win::ClearDialogTemplates();
  RegisterSequenceWorkspace();
  align::ShowEngineMessageBox("FileOpen Failed", "Error");
  mlphylo::ShowMessageBox("a likelihood message", "Warning");
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, "FileOpen Failed");
  EXPECT_EQ(Boxes()[1].caption, "Warning");
  mlphylo::StdOut("progress %d\n", 3);
  EXPECT_NE(OutputText().find("progress 3\n"), std::string::npos);
  EXPECT_NE(platform::win::FindDialogTemplate(kSelectDataSourceDialog), nullptr);
  EXPECT_NE(platform::win::FindDialogTemplate(kSelectProfileSourcesDialog), nullptr);
  // At the end the workspace is emptied.
  AddSequence("a", "MK");
  ShutDownSequenceWorkspace();
  EXPECT_EQ(SequenceList().Count(), 0);
}

}  // namespace
