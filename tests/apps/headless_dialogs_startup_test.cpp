// Dialogs in a run without a window: no one can answer them, so each takes
// its default button, and one that refuses it is cancelled instead of
// waiting for ever; the answers are said on standard error and end with the
// run, and a driver of the caller's own answers instead of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_types.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

constexpr int kAgreeing = 30001;
constexpr int kRefusing = 30002;
constexpr int kPlainOk = 30003;

// A dialog with a default button (id 11, not OK), OK and Cancel; the
// refusing one ignores its default button.
void RegisterTestDialog(int number, const char* caption) {
  win::DialogTemplate t{number, caption, {}};
  t.controls.push_back(win::TemplateControl(11, win::ControlKind::DefaultButton, "Apply", 0, 0));
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::Button, "OK", 0, 1));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 0, 2));
  win::RegisterDialogTemplate(t);
}

intptr_t Proc(bool refuses, win::WindowHandle dialog, uint32_t message, win::WParam w) {
  if (message != win::WM_COMMAND) return message == win::WM_INITDIALOG ? 1 : 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id == 11 && !refuses) win::EndDialog(dialog, 11);
  if (id == win::IDOK) win::EndDialog(dialog, win::IDOK);
  if (id == win::IDCANCEL) win::EndDialog(dialog, win::IDCANCEL);
  return 1;
}

std::vector<intptr_t> g_results;

void RunDialogs() {
  RegisterTestDialog(kAgreeing, "Agreeing");
  RegisterTestDialog(kRefusing, "Refusing");
  win::DialogTemplate plain{kPlainOk, "Plain", {}};
  plain.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::Button, "OK", 0, 0));
  plain.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 0, 1));
  win::RegisterDialogTemplate(plain);
  for (int number : {kAgreeing, kRefusing, kPlainOk}) {
    const bool refuses = number == kRefusing;
    g_results.push_back(win::DialogBoxParam(
        number, 0, [refuses](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam) { return Proc(refuses, d, m, w); },
        0));
  }
}

class HeadlessDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-headless-dialogs-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    script_ = (folder_ / "empty.scr").string();
    std::ofstream(script_) << "no-operation\n";
    g_results.clear();
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    fs::remove_all(folder_);
  }

  int Run(std::string* errors) {
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, script_.data(), nullptr};
    ::testing::internal::CaptureStderr();
    const int code = RunQuelmarApp(3, argv, RunDialogs);
    *errors = ::testing::internal::GetCapturedStderr();
    return code;
  }

  fs::path folder_;
  std::string script_;
};

TEST_F(HeadlessDialogs, TakeTheirDefaultButtonOrAreCancelledWhenTheyRefuseIt) {
  std::string errors;
  ASSERT_EQ(Run(&errors), 0) << errors;
  // The default button (not OK) of the first; Cancel for the one that
  // refused it; OK where no button is marked the default.
  EXPECT_EQ(g_results, (std::vector<intptr_t>{11, win::IDCANCEL, win::IDOK}));
  for (const char* caption : {"Agreeing", "Refusing", "Plain"})
    EXPECT_NE(errors.find(std::string(caption) + ": no one can answer a dialog without a window"), std::string::npos)
        << errors;
  // The answers end with the run.
  EXPECT_FALSE(win::SetModalDialogDriver(nullptr));
}

TEST_F(HeadlessDialogs, ADriverOfTheCallersOwnAnswersInstead) {
  std::vector<int> driven;
  win::SetModalDialogDriver([&driven](win::WindowHandle dialog, int number) {
    driven.push_back(number);
    win::EndDialog(dialog, 7);
  });
  std::string errors;
  ASSERT_EQ(Run(&errors), 0) << errors;
  EXPECT_EQ(driven, (std::vector<int>{kAgreeing, kRefusing, kPlainOk}));
  EXPECT_EQ(g_results, (std::vector<intptr_t>{7, 7, 7}));
  EXPECT_EQ(errors.find("no one can answer"), std::string::npos) << errors;
}

}  // namespace
