// Zandor in the running program: the real start-up opens water; scripts
// choose semi-empirical method 11 and run a single point and an
// optimisation. With the shipped default set, version 1 gives the CNDO/2
// energy and version 2 ("Add INDO Terms") the INDO one; a value saved into
// the current Zandor set's file (as the editing dialog saves it) changes the
// next run's energy; hydrogen sulfide computes under CNDO/2 and version 1
// with sulfur's 3d shell and is refused by name under version 2, which has
// no INDO terms for sulfur.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/workbench_app.h"
#include "core/error_frames.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_edit_dialogs.h"
#include "forcefield/semiempirical_files.h"
#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

#include "script_answers.h"

namespace zandor_startup_test {

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using namespace startup_scripts;

class ZandorInTheProgram : public WaterInTheProgram {
 protected:
  ZandorInTheProgram() : WaterInTheProgram("zandor") {}
  void TearDown() override {
    // The edited set lives in the user's copy of the file.
    std::error_code ignored;
    fs::remove(ForceFieldWritePath("default.abp"), ignored);
    WaterInTheProgram::TearDown();
  }
};

std::string Text(const Answers& answers, const std::string& name) {
  auto it = answers.find(name);
  return it == answers.end() ? "" : it->second;
}

// Yes to the "are you sure" question of a permanent change.
class AnswerYes : public win::MessageBoxPresenter {
 public:
  int Present(const win::MessageBoxRequest& request) override {
    if ((request.style & win::MB_TYPEMASK) == win::MB_YESNO) return win::IDYES;
    return win::DefaultMessageBoxAnswer(request.style);
  }
};

bool Refused(const std::string& body) {
  bool refused = false;
  ErrorFrame frame;
  try {
    Script(body);
  } catch (const NumberedError&) {
    refused = true;
  }
  PopErrorFrame(1);
  return refused;
}

const std::string kOpenWater = std::string("open-file \"") + QUELMAR_TEST_DATA + "/../../data/samples/water.kvn\"\n";

TEST_F(ZandorInTheProgram, VersionsOneAndTwoGiveCndoAndIndoAndAnEditedSetTakesEffect) {
  struct Seen {
    Answers cndo, indo, zandor1, zandor2, optimised, edited, sulfurZandor, sulfurCndo;
    double savedValue = 0;
    bool sulfurRefused = false;
    int dialog = 0;
    std::string title, shownValue;
  } s;
  ASSERT_EQ(Run([&] {
              s.cndo = Script(kOpenWater +
                              "calculation-method = semi-empirical\nsemi-empirical-method = cndo\n"
                              "do-single-point\ntotal-energy?\n");
              s.indo = Script("semi-empirical-method = indo\ndo-single-point\ntotal-energy?\n");
              s.zandor1 = Script("semi-empirical-method = zandor\nzandor-version = 1\ndo-single-point\n"
                                 "total-energy?\nbinding-energy?\natom-charge?\norbital-count?\n");
              s.zandor2 = Script("zandor-version = 2\ndo-single-point\ntotal-energy?\n");
              s.optimised = Script("zandor-version = 1\noptim-convergence = 0.05\ndo-optimization\n"
                                   "optim-converged?\ntotal-energy?\n");
              // Oxygen's -1/2 (Ip + Ap), edited in Setup > Edit Parameters
              // with the oxygen selected and saved after the question.
              Script("select-atom 1, 1\n");
              AnswerYes yes;
              win::MessageBoxPresenter* keptQuestions = win::SetMessageBoxPresenter(&yes);
              win::ModalDialogDriver keptDialogs =
                  win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
                    s.dialog = number;
                    s.title = win::GetWindowText(dialog);
                    s.shownValue = win::GetDlgItemText(dialog, 4100);
                    win::ClickDialogItem(dialog, kEditEditButton);
                    win::SetDlgItemText(dialog, 4100, "-25");
                    win::ClickDialogItem(dialog, kEditSaveButton);
                  });
              DispatchMenuCommand(kMenuSetupEditParameters);
              win::SetModalDialogDriver(keptDialogs);
              win::SetMessageBoxPresenter(keptQuestions);
              Script("select-none\n");
              ZandorParameterRecord back;
              back.typeName = "O";
              ReadZandorParameters(&back);
              s.savedValue = back.values[4];
              s.edited = Script(kOpenWater + "do-single-point\ntotal-energy?\n");
              // Sulfur: CNDO/2 with its 3d shell, under method 1 and under
              // Zandor's version 1 from the default set; no INDO terms.
              const fs::path h2s = Folder() / "h2s.kvn";
              std::ofstream(h2s) << "forcefield amber\nsys 298.15 0 1\nseed -1111\nmol 1 \"hydrogen sulfide\"\n"
                                    "res 1 H2S 1 - - none\n"
                                    "atom 1 S S SH - 0 0 0 0 2 2 s 3 s\n"
                                    "atom 2 H1 H HS - 0 1.33 0 0 1 1 s\n"
                                    "atom 3 H2 H HS - 0 -0.1 1.32 0 1 1 s\n"
                                    "endres 1\nendmol 1\n";
              s.sulfurZandor = Script("open-file \"" + h2s.string() + "\"\nzandor-version = 1\ndo-single-point\n"
                                      "total-energy?\norbital-count?\n");
              s.sulfurCndo = Script("semi-empirical-method = cndo\ndo-single-point\ntotal-energy?\n"
                                    "orbital-count?\nscf-orbital-energy?\n");
              s.sulfurRefused = Refused("semi-empirical-method = zandor\nzandor-version = 2\ndo-single-point\n");
            }),
            0)
      << messages_;

  const double cndo = Number(s.cndo, "total-energy"), indo = Number(s.indo, "total-energy");
  ASSERT_TRUE(std::isfinite(cndo) && std::isfinite(indo)) << messages_;
  EXPECT_GT(std::abs(cndo - indo), 1.0);
  EXPECT_EQ(Text(s.zandor1, "total-energy"), Text(s.cndo, "total-energy")) << messages_;
  EXPECT_EQ(Text(s.zandor2, "total-energy"), Text(s.indo, "total-energy")) << messages_;
  EXPECT_TRUE(std::isfinite(Number(s.zandor1, "binding-energy")));
  EXPECT_LT(Number(s.zandor1, "atom-charge(1, 1)"), -0.05) << "the oxygen carries the negative charge";
  EXPECT_EQ(Number(s.zandor1, "orbital-count"), 6) << "O 2s 2p, H 1s each";

  EXPECT_EQ(Text(s.optimised, "optim-converged"), "true") << messages_;
  EXPECT_LE(Number(s.optimised, "total-energy"), cndo + 1e-3);

  EXPECT_EQ(s.dialog, kEditCndoParametersDialog);
  EXPECT_NE(s.title.find("(Atom Type = O("), std::string::npos) << s.title;
  EXPECT_EQ(s.shownValue, "-9.111") << "oxygen's -1/2 (Ip + Ap) from the default set, not \"Not Found\"";
  EXPECT_EQ(s.savedValue, -25);
  const double edited = Number(s.edited, "total-energy");
  ASSERT_TRUE(std::isfinite(edited)) << messages_;
  EXPECT_GT(std::abs(edited - cndo), 1.0) << "the saved value reaches the next run";

  ASSERT_TRUE(std::isfinite(Number(s.sulfurCndo, "total-energy"))) << messages_;
  EXPECT_EQ(Number(s.sulfurCndo, "orbital-count"), 11) << "S 3s 3p 3d, H 1s each";
  EXPECT_EQ(Text(s.sulfurZandor, "total-energy"), Text(s.sulfurCndo, "total-energy")) << messages_;
  EXPECT_EQ(Text(s.sulfurZandor, "orbital-count"), Text(s.sulfurCndo, "orbital-count"));
  EXPECT_TRUE(s.sulfurRefused) << messages_;
  EXPECT_NE(messages_.find("Zandor has no one-centre exchange integrals for S (atom 1)"), std::string::npos)
      << messages_;
}

}  // namespace

}  // namespace zandor_startup_test
