// The molecule view in the running program: the program's real start-up
// (headless), a script, and then a look at what the view does there: the
// main window's paint draws with GDI when OpenGL is off, F9 copies the window
// that owns the key through the toolkit, and the full screen is copied where
// the display allows it.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "building/element_table_dialog.h"
#include "command/main_loop.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gl/gl_context.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"
#include "view/display_state.h"
#include "view/gl_paint.h"
#include "view/image_capture.h"
#include "command/busy_rules.h"
#include "command/menu_dispatcher.h"
#include "core/view_matrix.h"
#include "core/tree_walker.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "view/display_dialogs.h"
#include "view/mouse_tools.h"
#include "command/statement_executor.h"
#include "platform/win/common_controls.h"
#include "shell/main_window.h"
#include "client_runs.h"

using namespace shell;

namespace {

namespace gdi = platform::gdi;
namespace win = platform::win;

class ViewStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("quelmar-view-startup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Runs the program headless on a script that opens benzene after `lines`;
  // `probe` looks at the running program once start-up is done.
  int Run(const std::string& lines, void (*probe)()) {
    const std::filesystem::path script = folder_ / "view.scr";
    const std::string sample = std::string(QUELMAR_BIN_DIR) + "/data/samples/benzene.kvn";
    std::ofstream(script) << lines << "open-file \"" << sample << "\"\n";
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    return RunQuelmarApp(3, argv, probe);
  }

  std::string Base(const char* name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// Pixels of a top-down RGBA frame that are not black.
int LitPixels(const std::vector<uint8_t>& rgba) {
  int lit = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60 ? 1 : 0;
  return lit;
}

struct PaintSeen {
  int lit = -1;
  int mismatched = -1;
  bool rebuiltByOpenGl = true;
};
PaintSeen g_paint;

TEST_F(ViewStartupTest, TheMainWindowPaintsWithGdiWhenOpenGlIsOff) {
  g_paint = PaintSeen{};
  ASSERT_EQ(Run("", [] {
              SetOpenGlRendering(false);
              InvalidateView();
              SetPaintPending(true);
              win::SendMessage(GetMainWindowHandle(), win::WM_PAINT, 0, 0);
              platform::gl::GlSurface* surface = GetViewGlSurface();
              gdi::Dc* window = GetViewWindowDc();
              if (surface == nullptr || window == nullptr) return;
              const std::vector<uint8_t> px = surface->ReadPixels();
              g_paint.lit = LitPixels(px);
              g_paint.rebuiltByOpenGl = DidLastFrameRebuild();
              g_paint.mismatched = 0;
              for (int y = 0; y < surface->Height(); ++y)
                for (int x = 0; x < surface->Width(); ++x) {
                  const uint8_t* p = &px[(static_cast<size_t>(y) * surface->Width() + x) * 4];
                  g_paint.mismatched += gdi::GetPixel(*window, x, y) != gdi::Rgb(p[0], p[1], p[2]) ? 1 : 0;
                }
            }),
            0);
  // Benzene's sticks are on the view's surface, drawn by GDI into the
  // window's picture and shown unchanged; no OpenGL frame was built.
  EXPECT_GT(g_paint.lit, 50);
  EXPECT_EQ(g_paint.mismatched, 0);
  EXPECT_FALSE(g_paint.rebuiltByOpenGl);
}

struct WindowSeen {
  int width = 0;
  int height = 0;
};
WindowSeen g_window;

TEST_F(ViewStartupTest, F9CopiesTheWindowThatOwnsTheKeyThroughTheToolkit) {
  g_window = WindowSeen{};
  const std::string lines = "image-window = top-level\nimage-destination-file = true\n"
                            "image-destination-clipboard = false\nimage-file-name = \"" +
                            Base("f9") + "\"\n";
  ASSERT_EQ(Run(lines, [] {
              const win::WindowHandle main = GetMainWindowHandle();
              if (QWidget* top = win::QtTopLevelWidgetForWindow(main)) g_window = {top->width(), top->height()};
              win::PostKeyMessage(main, win::VK_F9, true);
              win::PostKeyMessage(main, win::VK_F9, false);
              PumpMessages(0);
            }),
            0);
  gdi::PackedDib dib;
  std::string error;
  ASSERT_TRUE(gdi::ReadBmpFile(Base("f9") + ".bmp", &dib, nullptr, &error)) << error;
  gdi::DibView view;
  ASSERT_TRUE(gdi::ParseDib(dib, &view, &error)) << error;
  // The main window as the toolkit draws it, not the molecule view alone.
  EXPECT_GT(g_window.width, 0);
  EXPECT_EQ(view.header.width, g_window.width);
  EXPECT_EQ(std::abs(view.header.height), g_window.height);
}

struct ScreenSeen {
  int32_t raised = -1;
  int width = 0;
  int height = 0;
};
ScreenSeen g_screen;

TEST_F(ViewStartupTest, FullScreenIsCopiedWhereTheDisplayAllowsIt) {
  // The headless program draws on the toolkit's off-screen display, which
  // lets a program read its screen (a refusal is shown in the view's tests).
  g_screen = ScreenSeen{};
  const std::string lines = "image-window = full-screen\nimage-destination-file = true\n"
                            "image-destination-clipboard = false\nimage-file-name = \"" +
                            Base("screen") + "\"\n";
  ASSERT_EQ(Run(lines, [] {
              if (QScreen* screen = QGuiApplication::primaryScreen())
                g_screen = {0, screen->size().width(), screen->size().height()};
              ErrorFrame frame;
              try {
                CopyImage(0);
              } catch (const NumberedError& e) {
                g_screen.raised = e.id;
              }
              PopErrorFrame(1);
            }),
            0);
  EXPECT_EQ(g_screen.raised, 0);
  gdi::PackedDib dib;
  std::string error;
  ASSERT_TRUE(gdi::ReadBmpFile(Base("screen") + ".bmp", &dib, nullptr, &error)) << error;
  gdi::DibView view;
  ASSERT_TRUE(gdi::ParseDib(dib, &view, &error)) << error;
  EXPECT_GT(g_screen.width, 0);
  EXPECT_EQ(view.header.width, g_screen.width);
  EXPECT_EQ(std::abs(view.header.height), g_screen.height);
}

struct CursorSeen {
  bool placed = false;
};
CursorSeen g_cursor;

TEST_F(ViewStartupTest, TheMousePointerIsDrawnIntoTheViewWhenAsked) {
  g_cursor = CursorSeen{};
  const std::string lines = "image-window = workspace\nimage-include-cursor = true\n"
                            "image-destination-file = true\nimage-destination-clipboard = false\n"
                            "image-file-name = \"" +
                            Base("cursor") + "\"\n";
  ASSERT_EQ(Run(lines, [] {
              // The pointer over the view's top-left corner, away from the molecule.
              QWidget* client = win::QtWidgetForWindow(GetMainWindowHandle());
              if (client == nullptr) return;
              const ViewArea area = GetViewArea();
              QCursor::setPos(client->mapToGlobal(QPoint(area.left + 10, area.top + 10)));
              g_cursor.placed = true;
              CopyImage(0);
            }),
            0);
  ASSERT_TRUE(g_cursor.placed);
  gdi::PackedDib dib;
  std::string error;
  ASSERT_TRUE(gdi::ReadBmpFile(Base("cursor") + ".bmp", &dib, nullptr, &error)) << error;
  gdi::DibView view;
  ASSERT_TRUE(gdi::ParseDib(dib, &view, &error)) << error;
  // The arrow's body is white just below its tip, on the black background.
  EXPECT_EQ(gdi::DibPixelRgb(view, 11, 15), 0xFFFFFFu);
  EXPECT_EQ(gdi::DibPixelRgb(view, 30, 12), 0u);
}

struct DisplayMenuSeen {
  std::vector<int> dialogs;
  int sheetPages = -1;
  int labelledAtoms = 0;
  int atoms = 0;
};
DisplayMenuSeen g_menu;

TEST_F(ViewStartupTest, TheDisplayMenuOpensTheLabelsDialogAndTheRenderingSheet) {
  g_menu = DisplayMenuSeen{};
  ASSERT_EQ(Run("", [] {
              win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
                g_menu.dialogs.push_back(number);
                if (number == win::kPropertySheetTemplate) {
                  g_menu.sheetPages = win::PropSheetGetPageCount(dialog);
                  win::PropSheetPressButton(dialog, win::PSBTN_CANCEL);
                } else if (number == kLabelsDialog) {
                  win::ClickDialogItem(dialog, kLabelAtomNone + 1);  // Symbol
                  win::ClickDialogItem(dialog, win::IDOK);
                } else {
                  win::EndDialog(dialog, win::IDCANCEL);
                }
              });
              SetOpenGlRendering(false);
              DispatchMenuCommand(kMenuDisplayLabels);
              DispatchMenuCommand(kMenuDisplayRendering);
              DispatchMenuCommand(kMenuDisplayElementColor);
              DispatchMenuCommand(kMenuDisplayUserColors);
              DispatchMenuCommand(kMenuDisplayRecomputeHBonds);
              win::SetModalDialogDriver(nullptr);
              TreeWalker w;
              BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
              while (TreeNode* node = NextWalkNode(&w)) {
                ++g_menu.atoms;
                g_menu.labelledAtoms += (static_cast<AtomNode*>(node)->flags & kAtomLabelModeMask) == 1 ? 1 : 0;
              }
            }),
            0);
  EXPECT_EQ(g_menu.dialogs,
            (std::vector<int>{kLabelsDialog, win::kPropertySheetTemplate, kElementColorDialog, kUserColorsDialog}));
  EXPECT_EQ(g_menu.sheetPages, 5);
  EXPECT_GT(g_menu.atoms, 0);
  EXPECT_EQ(g_menu.labelledAtoms, g_menu.atoms);
}

struct ZoomSeen {
  double before = 0;
  double afterIn = 0;
  double afterOut = 0;
};
ZoomSeen g_zoom;

TEST_F(ViewStartupTest, KeyboardZoomGoesThroughTheDispatcherToTheView) {
  g_zoom = ZoomSeen{};
  ASSERT_EQ(Run("", [] {
              g_zoom.before = GetZoomFactor();
              DispatchMenuCommand(kCommandZoomInKey);
              g_zoom.afterIn = GetZoomFactor();
              DispatchMenuCommand(kCommandZoomOutKey);
              g_zoom.afterOut = GetZoomFactor();
            }),
            0);
  ASSERT_GT(g_zoom.before, 0);
  EXPECT_NEAR(g_zoom.afterIn / g_zoom.before, 1.25, 1e-9);
  EXPECT_NEAR(g_zoom.afterOut / g_zoom.afterIn, 0.8, 1e-9);
}

// The checked tool buttons of the toolbar, as tool numbers.
std::vector<int> CheckedToolButtons() {
  std::vector<int> checked;
  for (int tool = 0; tool < kToolCount; ++tool)
    if (win::ToolbarIsChecked(GetToolbarHandle(), kFirstToolButton + tool)) checked.push_back(tool);
  return checked;
}

struct ToolButtonsSeen {
  std::vector<std::vector<int>> checked;
  std::vector<int> tools;
};
ToolButtonsSeen g_buttons;

void SeeToolButtons() {
  g_buttons.checked.push_back(CheckedToolButtons());
  g_buttons.tools.push_back(GetMouseTool());
}

TEST_F(ViewStartupTest, TheToolbarShowsTheToolThatMouseModeHolds) {
  g_buttons = ToolButtonsSeen{};
  ASSERT_EQ(Run("mouse-mode = rotate-z\n", [] {
              SeeToolButtons();  // set by the start-up script
              ExecuteCommandText("mouse-mode = zoom");
              SeeToolButtons();
              SetMouseTool(kToolClip, false);  // as a key or a menu does
              SeeToolButtons();
            }),
            0);
  const std::vector<int> expected{kToolRotateZ, kToolZoom, kToolClip};
  ASSERT_EQ(g_buttons.tools, expected);
  ASSERT_EQ(g_buttons.checked.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g_buttons.checked[i], std::vector<int>{expected[i]}) << i;
}

}  // namespace

namespace {

// The double-click swap brings back the tool that was in use before the
// double click, whichever way that tool was chosen, and each way keeps the
// tool it replaced as the previous one.
struct ToolWay {
  const char* name;
  int tool;
  void (*choose)();
};

void ClickToolButton(int tool) {
  win::SendMessage(GetMainWindowHandle(), win::WM_COMMAND,
                   win::MakeWParam(static_cast<uint32_t>(kFirstToolButton + tool), win::BN_CLICKED),
                   static_cast<win::LParam>(GetToolbarHandle()));
}

// The second after a click, in which a second click is a double click, runs out.
void LetTheDoubleClickTimeRunOut() { ToolbarClickTimerProc(GetMainWindowHandle(), 0, 0, 0); }

const ToolWay kToolWays[] = {
    {"a script statement", kToolRotateZ, [] { ExecuteCommandText("mouse-mode = rotate-z"); }},
    {"a toolbar button", kToolZoom,
     [] {
       ClickToolButton(kToolZoom);
       LetTheDoubleClickTimeRunOut();
     }},
    {"an element chosen in the Element Table from the Build menu", kToolDraw,
     [] {
       DispatchMenuCommand(kMenuBuildDefaultElement);
       win::ClickDialogItem(GetElementTableWindow(), kLonePairButton + 7);
       win::CloseDialogWindow(GetElementTableWindow());
     }},
};

struct SwapSeen {
  std::vector<int> chosen, previousWhenChosen, afterSwap, previous;
  std::vector<std::vector<int>> checked;
  int clipDialogs = 0;
};
SwapSeen g_swap;

TEST_F(ViewStartupTest, TheDoubleClickSwapReturnsToTheToolHoweverItWasChosen) {
  g_swap = SwapSeen{};
  ASSERT_EQ(Run("", [] {
              win::SetModalDialogDriver([](win::WindowHandle dialog, int) {
                ++g_swap.clipDialogs;
                win::ClickDialogItem(dialog, win::IDCANCEL);
              });
              for (const ToolWay& way : kToolWays) {
                ExecuteCommandText("mouse-mode = selecting");
                way.choose();
                g_swap.chosen.push_back(GetMouseTool());
                g_swap.previousWhenChosen.push_back(GetPreviousMouseTool());
                // A double click on the clip tool's button: its dialog, then the swap.
                ClickToolButton(kToolClip);
                ClickToolButton(kToolClip);
                LetTheDoubleClickTimeRunOut();
                g_swap.afterSwap.push_back(GetMouseTool());
                g_swap.previous.push_back(GetPreviousMouseTool());
                g_swap.checked.push_back(CheckedToolButtons());
              }
              win::SetModalDialogDriver(nullptr);
            }),
            0);
  const size_t n = std::size(kToolWays);
  ASSERT_EQ(g_swap.chosen.size(), n);
  EXPECT_EQ(g_swap.clipDialogs, static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(kToolWays[i].name);
    EXPECT_EQ(g_swap.chosen[i], kToolWays[i].tool);
    EXPECT_EQ(g_swap.previousWhenChosen[i], kToolSelect) << "the tool in use before is the previous tool";
    EXPECT_EQ(g_swap.afterSwap[i], kToolWays[i].tool);
    EXPECT_EQ(g_swap.previous[i], kToolClip);
    EXPECT_EQ(g_swap.checked[i], std::vector<int>{kToolWays[i].tool});
  }
}

// ---- Clients redraw the view -----------------------------------------------------------------

// The view as the window shows it after the window system's next paint. The
// headless program has no window system to turn an invalidated window into
// a paint, so the test sends the paint itself; the paint draws the scene
// anew only when the program asked for it, else it shows the old picture.
std::vector<uint8_t> ShownPixels() {
  win::SendMessage(GetMainWindowHandle(), win::WM_PAINT, 0, 0);
  platform::gl::GlSurface* surface = GetViewGlSurface();
  return surface != nullptr ? surface->ReadPixels() : std::vector<uint8_t>{};
}

// Pixels of a top-down RGBA frame that are red (the red of the colour table).
int RedPixels(const std::vector<uint8_t>& rgba) {
  int red = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) red += rgba[i] > 200 && rgba[i + 1] < 60 && rgba[i + 2] < 60 ? 1 : 0;
  return red;
}

int ChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int changed = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4)
    changed += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] ? 1 : 0;
  return changed;
}

struct ClientAssignment {
  const char* statement;  // what the client runs
  bool turnsRed;          // the drawing shows red afterwards
};

struct RedrawSeen {
  int litBefore = -1;
  int unaskedChanged = -1;
  std::vector<int> changed;  // pixels changed by each assignment
  std::vector<int> red;      // red pixels after each assignment
  std::vector<int> status;   // the client's exit status
};
RedrawSeen g_redraw;

const ClientAssignment kAssignments[] = {
    {"atom-color(1, 1) = red", true},
    {"coordinates(1, 1) = 3.5, 2.5, 0", true},
};

TEST_F(ViewStartupTest, AssignmentsOfAClientRedrawTheView) {
  g_redraw = RedrawSeen{};
  ASSERT_EQ(Run("", [] {
              SetOpenGlRendering(false);
              InvalidateView();
              SetPaintPending(true);
              std::vector<uint8_t> shown = ShownPixels();
              // A paint nobody asked for shows the same picture.
              g_redraw.unaskedChanged = ChangedPixels(shown, ShownPixels());
              g_redraw.litBefore = LitPixels(shown);
              for (const ClientAssignment& a : kAssignments) {
                g_redraw.status.push_back(client_runs::RunClient(a.statement, "atom-count").status);
                const std::vector<uint8_t> now = ShownPixels();
                g_redraw.changed.push_back(ChangedPixels(shown, now));
                g_redraw.red.push_back(RedPixels(now));
                shown = now;
              }
            }),
            0);
  EXPECT_GT(g_redraw.litBefore, 50) << "benzene is drawn";
  EXPECT_EQ(g_redraw.unaskedChanged, 0);
  ASSERT_EQ(g_redraw.changed.size(), std::size(kAssignments));
  for (size_t i = 0; i < std::size(kAssignments); ++i) {
    SCOPED_TRACE(kAssignments[i].statement);
    EXPECT_EQ(g_redraw.status[i], 0);
    EXPECT_GT(g_redraw.changed[i], 0) << "the view was not drawn again";
    EXPECT_EQ(g_redraw.red[i] > 0, kAssignments[i].turnsRed);
  }
}

}  // namespace
