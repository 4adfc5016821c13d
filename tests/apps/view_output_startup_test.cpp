// The annotations, printing and preferences in the running program: the
// program's real start-up (headless) on a script that opens a molecule, then
// an annotation drawn into the view, the view printed to a PDF file through
// File > Print, and the Annotations and Preferences commands answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "core/node_records.h"
#include "lexory/ids.h"
#include "platform/win/common_dialogs.h"
#include "view/annotations.h"

namespace view_output_startup_test {

namespace {

namespace win = platform::win;

std::filesystem::path& Folder() {
  static std::filesystem::path folder;
  return folder;
}

struct Seen {
  bool printed = false;
  bool handlers = false;
  int annotations = 0;
};
Seen& Probe() {
  static Seen seen;
  return seen;
}

void PrintWithAnAnnotation() {
  AnnotationNode* box = NewShapeAnnotation(20, 20, 80, 60, kAnnotationRectangle);
  AppendToWorkspace(box);
  Probe().annotations = CountAnnotations();
  win::PrintSettings answer;
  answer.toFile = (Folder() / "view.pdf").string();
  // The print dialog answers as a user would, from the script.
  win::CommonDialogPresenter* shown = win::SetCommonDialogPresenter(nullptr);
  win::DefaultCommonDialogPresenter().QueuePrint(answer);
  DispatchMenuCommand(kMenuFilePrint);
  win::SetCommonDialogPresenter(shown);
  const std::filesystem::path pdf = Folder() / "view.pdf";
  Probe().printed = std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0;
  Probe().handlers = true;
  for (int32_t id : {kMenuAnnotationsDelete, kMenuAnnotationsSelectAll, kMenuAnnotationsOptions, kMenuAnnotationsSymbols,
                     kMenuFilePreferences, kMenuEditPreferences, kMenuFilePrint})
    Probe().handlers = Probe().handlers && GetMenuCommandHandler(id) != nullptr;
}

TEST(ViewOutputStartupTest, TheRunningProgramPrintsTheAnnotatedViewToAPdfFile) {
  Folder() = std::filesystem::temp_directory_path() / ("quelmar-view-output-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Folder());
  const std::filesystem::path script = Folder() / "view.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_BIN_DIR << "/data/samples/benzene.kvn\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  EXPECT_EQ(RunQuelmarApp(3, argv, PrintWithAnAnnotation), 0);
  EXPECT_EQ(Probe().annotations, 1);
  EXPECT_TRUE(Probe().printed);
  EXPECT_TRUE(Probe().handlers);
  std::filesystem::remove_all(Folder());
}

}  // namespace

}  // namespace view_output_startup_test
