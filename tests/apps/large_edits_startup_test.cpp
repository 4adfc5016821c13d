// Drawing and deleting in the running program: the program's real start-up
// (headless) on a script that opens benzene; the OpenGL view then paints its
// sticks with the lines gathered into arrays and one at a time (the same
// picture), and Select All followed by Cut deletes every atom together.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"
#include "platform/gl/gl_context.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "view/display_state.h"
#include "view/gl_lines.h"
#include "view/gl_paint.h"

namespace {

namespace win = platform::win;

int RunOnBenzene(void (*probe)()) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-large-edits-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "benzene.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_BIN_DIR << "/data/samples/benzene.kvn\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  const int code = RunQuelmarApp(3, argv, probe);
  std::filesystem::remove_all(folder);
  return code;
}

int CountAtoms() {
  int atoms = 0;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (NextWalkNode(&w) != nullptr) ++atoms;
  return atoms;
}

// One OpenGL paint of the main window: the view's pixels.
std::vector<uint8_t> PaintWithOpenGl() {
  SetOpenGlRendering(true);
  InvalidateView();
  SetPaintPending(true);
  win::SendMessage(GetMainWindowHandle(), win::WM_PAINT, 0, 0);
  platform::gl::GlSurface* surface = GetViewGlSurface();
  return surface != nullptr ? surface->ReadPixels() : std::vector<uint8_t>{};
}

struct Seen {
  int lit = -1;
  bool samePicture = false;
  int atomsBefore = -1;
  int atomsAfter = -1;
};
Seen g_seen;

TEST(LargeEditsStartup, SticksDrawTheSamePictureAndCutDeletesEveryAtom) {
  g_seen = Seen{};
  ASSERT_EQ(RunOnBenzene([] {
              const std::vector<uint8_t> gathered = PaintWithOpenGl();
              SetGlLineBatching(false);
              const std::vector<uint8_t> single = PaintWithOpenGl();
              SetGlLineBatching(true);
              g_seen.samePicture = !gathered.empty() && gathered == single;
              g_seen.lit = 0;
              for (size_t i = 0; i + 3 < gathered.size(); i += 4)
                g_seen.lit += gathered[i] + gathered[i + 1] + gathered[i + 2] > 60 ? 1 : 0;
              g_seen.atomsBefore = CountAtoms();
              DispatchMenuCommand(kMenuSelectSelectAll);
              DispatchMenuCommand(kMenuEditCut);
              g_seen.atomsAfter = CountAtoms();
            }),
            0);
  EXPECT_GT(g_seen.lit, 50);
  EXPECT_TRUE(g_seen.samePicture);
  EXPECT_EQ(g_seen.atomsBefore, 12);
  EXPECT_EQ(g_seen.atomsAfter, 0);
}

}  // namespace
