#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "confsearch/dialogs.h"
#include "confsearch/grids.h"
#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/host_system.h"
#include "confsearch/numbers.h"
#include "confsearch/program.h"
#include "confsearch/run_state.h"
#include "confsearch/search_data.h"
#include "confsearch/search_file.h"
#include "confsearch/search_settings.h"
#include "platform/dde/dde.h"
#include "platform/dde/runtime_folder.h"
#include "platform/files/atomic_file.h"
#include "platform/win/clipboard.h"
#include "platform/win/descriptor_watch.h"
#include "platform/win/file_dialog.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/rich_edit.h"
#include "platform/win/window_system.h"

namespace win = platform::win;
namespace dde = platform::dde;

namespace confsearch {

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr int kMinWidthTwips = 2796;
constexpr int kMinHeightTwips = 3360;
constexpr const char* kServiceName = "Quelmar";
// How WM_SIZE tells a minimised and a maximised window.
constexpr win::WParam kSizeMinimized = 1;
constexpr win::WParam kSizeMaximized = 2;

struct ProgramState {
  win::WindowHandle window = 0;
  win::MenuHandle menuBar = 0;
  win::MenuHandle fileMenu = 0;
  win::AccelHandle accelerators = 0;
  // The watching links: one conversation each, on the workbench's "System" topic.
  std::unique_ptr<dde::Instance> links;
  dde::ConversationHandle backendConversation = 0;
  dde::ConversationHandle elementsConversation = 0;
  dde::ConversationHandle neighborsConversation = 0;
  int linkWatch = 0;
  std::string backendText;
  std::string backendLinkProblem;
  int lockDescriptor = -1;
  bool progressFocused = false;
  bool conformationsFocused = false;
};

ProgramState& P() {
  static ProgramState state;
  return state;
}

// ---- Single instance ----------------------------------------------------------------------------

// One program per user: a lock on a file in the user's private conversation
// folder, held while the program runs and let go by the system when it ends.
bool TakeInstanceLock() {
  std::string folder, error;
  if (!dde::PrepareRuntimeFolder(&folder, &error)) return true;  // no folder: no other instance can be seen
  std::string path = folder + "/TvConformation.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  P().lockDescriptor = fd;
  return true;
}

void ReleaseInstanceLock() {
  if (P().lockDescriptor >= 0) ::close(P().lockDescriptor);
  P().lockDescriptor = -1;
}

// ---- Watching links -----------------------------------------------------------------------------

dde::CallbackResult OnLinkMessage(const dde::CallbackArgs& args) {
  dde::CallbackResult result;
  if (args.type != dde::XTYP_ADVDATA) return result;
  result.value = dde::DDE_FACK;
  std::string item(args.string2);
  if (item == "backend-active") {
    std::string text(reinterpret_cast<const char*>(args.data.data()), args.data.size());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    P().backendText = text;
    BackendChanged(text);
  } else if (item == "atomic-number" || item == "neighbors") {
    HostSystemChanged();
  }
  return result;
}

void StartNotifyLinks(bool start) {
  ProgramState& p = P();
  if (!p.links) return;
  for (auto [conversation, item] : {std::pair{p.elementsConversation, "atomic-number"},
                                    std::pair{p.neighborsConversation, "neighbors"}}) {
    if (conversation == 0) continue;
    if (start)
      p.links->AdviseStart(conversation, item, dde::CF_TEXT, false, 10000);
    else
      p.links->AdviseStop(conversation, item, dde::CF_TEXT, 10000);
  }
}

// Opens the conversation that proves the workbench runs; false after saying why.
bool ConnectChem() {
  ProgramState& p = P();
  uint32_t error = 0;
  p.links = dde::Instance::Create(OnLinkMessage, dde::APPCMD_CLIENTONLY, &error);
  if (!p.links) {
    ShowProgramBox(0, "Conformational Search must be started by Quelmar\rCannot link to Quelmar.", kProgramTitle,
                    win::MB_OK);
    return false;
  }
  dde::ConnectOutcome outcome = dde::ConnectOutcome::Failed;
  p.backendConversation = p.links->Connect(kServiceName, "System", &outcome);
  if (p.backendConversation == 0) {
    ShowProgramBox(0,
                    std::string("Conformational Search must be started by Quelmar\r") +
                        (outcome == dde::ConnectOutcome::NoServer ? "No running Quelmar." : "Cannot link to Quelmar."),
                    kProgramTitle, win::MB_OK);
    return false;
  }
  return true;
}

void OpenWatchingLinks() {
  ProgramState& p = P();
  // "backend-active" brings its value with every change; a workbench
  // without computations has no such item, and then no run can start.
  dde::TransactionResult backend =
      p.links->AdviseStart(p.backendConversation, "backend-active", dde::CF_TEXT, true, 10000);
  p.backendLinkProblem.clear();
  if (!backend.ok) {
    const char* name = dde::DmlErrorName(backend.error);
    p.backendLinkProblem = std::string("Quelmar does not report the state of its computations (\"backend-active\": ") +
                           (name ? name : "refused") + ").";
  }
  p.elementsConversation = p.links->Connect(kServiceName, "System");
  p.neighborsConversation = p.links->Connect(kServiceName, "System");
  StartNotifyLinks(true);
  p.linkWatch = win::WatchDescriptor(p.links->FileDescriptor(), win::kDescriptorReadable,
                                     [](uint32_t) { P().links->ProcessPending(0); });
  RunState().watchSystemLinks = StartNotifyLinks;
  RunState().systemChanged = true;
}

void CloseWatchingLinks() {
  ProgramState& p = P();
  if (p.linkWatch) win::UnwatchDescriptor(p.linkWatch);
  p.linkWatch = 0;
  RunState().watchSystemLinks = nullptr;
  p.links.reset();
  p.backendConversation = p.elementsConversation = p.neighborsConversation = 0;
}

// ---- Menus --------------------------------------------------------------------------------------

win::MenuHandle Popup(std::initializer_list<std::pair<int, const char*>> items) {
  win::MenuHandle menu = win::CreatePopupMenu();
  for (auto [id, text] : items) {
    if (id == 0)
      win::AppendMenu(menu, win::MF_SEPARATOR, 0, "");
    else
      win::AppendMenu(menu, win::MF_STRING, static_cast<uintptr_t>(id), text);
  }
  return menu;
}

void BuildMenus(win::WindowHandle window) {
  ProgramState& p = P();
  p.menuBar = win::CreateMenu();
  p.fileMenu = Popup({{kCmdFileNew, "&New\tCtrl+N"},
                      {kCmdFileOpen, "&Open...\tCtrl+O"},
                      {kCmdFileSave, "&Save\tCtrl+S"},
                      {kCmdFileSaveAs, "Save &As...\tCtrl+A"},
                      {0, nullptr},
                      {kCmdFileAutoSave, "A&uto Save..."},
                      {0, nullptr},
                      {kCmdFileExit, "E&xit"}});
  win::AppendMenu(p.menuBar, win::MF_POPUP, static_cast<uintptr_t>(p.fileMenu), "&File");
  win::AppendMenu(p.menuBar, win::MF_POPUP,
                  static_cast<uintptr_t>(Popup({{kCmdEditCopy, "&Copy\tCtrl+C"},
                                                     {0, nullptr},
                                                     {kCmdEditPut, "P&ut Molecule\tCtrl+U"}})),
                  "&Edit");
  win::AppendMenu(p.menuBar, win::MF_POPUP,
                  static_cast<uintptr_t>(Popup({{kCmdOptionsChooseTorsions, "Choose &Torsions...\tCtrl+T"},
                                                     {kCmdOptionsRings, "Define &Rings...\tCtrl+R"},
                                                     {kCmdOptionsSetupRanges, "Setup Ran&ges..."},
                                                     {0, nullptr},
                                                     {kCmdOptionsSearchMethod, "Search &Method..."},
                                                     {kCmdOptionsTests, "&Tests..."},
                                                     {kCmdOptionsOptimization, "&Optimization..."},
                                                     {kCmdOptionsSeed, "Random &Seed..."},
                                                     {kCmdOptionsLimits, "&Limits..."}})),
                  "&Options");
  win::AppendMenu(p.menuBar, win::MF_POPUP,
                  static_cast<uintptr_t>(Popup({{kCmdRunStart, "&Start\tF2"}, {kCmdRunResume, "&Resume\tF3"}})),
                  "&Run");
  win::AppendMenu(p.menuBar, win::MF_STRING, kCmdCancel, "&Cancel");
  win::AppendMenu(p.menuBar, win::MF_POPUP,
                  static_cast<uintptr_t>(Popup({{kCmdHelpAbout, "&About Conformational Search..."}})), "&Help");
  win::SetMenu(window, p.menuBar);
  constexpr uint8_t ctrl = win::FVIRTKEY | win::FCONTROL;
  p.accelerators = win::CreateAcceleratorTable({
      {ctrl, 'N', kCmdFileNew},
      {ctrl, 'O', kCmdFileOpen},
      {ctrl, 'S', kCmdFileSave},
      {ctrl, 'A', kCmdFileSaveAs},
      {ctrl, 'C', kCmdEditCopy},
      {ctrl, 'U', kCmdEditPut},
      {ctrl, 'T', kCmdOptionsChooseTorsions},
      {ctrl, 'R', kCmdOptionsRings},
      {win::FVIRTKEY, win::VK_F2, kCmdRunStart},
      {win::FVIRTKEY, static_cast<uint16_t>(win::VK_F2 + 1), kCmdRunResume},
      // Esc presses the hidden Cancel button.
      {win::FVIRTKEY, win::VK_ESCAPE, kCmdCancel},
  });
  win::EnableMenuItem(p.menuBar, kCmdRunResume, win::MF_GRAYED);
  win::EnableMenuItem(p.menuBar, kCmdCancel, win::MF_GRAYED);
}

// The main window's place in twips, from its pixels.
void RecordPlacement() {
  win::Rect r = win::GetWindowRect(P().window);
  Program().windowPlacement = {static_cast<int16_t>(r.top * kTwipsPerPixel), static_cast<int16_t>(r.left * kTwipsPerPixel),
                               static_cast<int16_t>(r.Width() * kTwipsPerPixel),
                               static_cast<int16_t>(r.Height() * kTwipsPerPixel)};
}

void ApplyWindowValue(int index, int16_t value) {
  win::Rect r = win::GetWindowRect(P().window);
  int pixels = value / kTwipsPerPixel;
  int width = r.Width(), height = r.Height();
  if (index == 0) r.top = pixels;
  if (index == 1) r.left = pixels;
  if (index == 2) width = pixels;
  if (index == 3) height = pixels;
  r.right = r.left + std::max(width, kMinWidthTwips / kTwipsPerPixel);
  r.bottom = r.top + std::max(height, kMinHeightTwips / kTwipsPerPixel);
  win::MoveWindow(P().window, r);
}

// The opening size: wide enough for every column of both grids, and tall
// enough that the progress grid's third of the window shows its heading and
// rows whole (a line of the grids' font takes about 16 pixels; a scroll bar
// and the edit's borders take about 24). Never below the design size.
void FitWindowToGrids() {
  constexpr int kLinePixels = 16;
  constexpr int kEdgePixels = 24;
  auto columnsWidth = [](const Grid& grid) {
    int twips = 0;
    for (int w : grid.widths) twips += w;
    // A title longer than its column widens the column as shown.
    return std::max(twips, grid.ShownTwips()) / kTwipsPerPixel;
  };
  const int width = std::max({5400 / kTwipsPerPixel, columnsWidth(ProgressGrid()) + kEdgePixels,
                              columnsWidth(ConformationsGrid()) + kEdgePixels});
  const int progressLines = ProgressGrid().rows + 1;
  const int height = std::max(kMinHeightTwips / kTwipsPerPixel, 3 * (progressLines * kLinePixels + kEdgePixels));
  const win::Rect outer = win::GetWindowRect(P().window);
  const win::Rect client = win::GetClientRect(P().window);
  const int frameWidth = std::max(0, outer.Width() - client.Width());
  const int frameHeight = std::max(0, outer.Height() - client.Height());
  win::MoveWindow(P().window, win::Rect{outer.left, outer.top, outer.left + width + frameWidth,
                                        outer.top + height + frameHeight});
}

void LayOutGrids(int width, int height) {
  int half = height / 3;
  if (ProgressGrid().view) win::MoveWindow(ProgressGrid().view, win::Rect{0, 0, width, half});
  if (ConformationsGrid().view) win::MoveWindow(ConformationsGrid().view, win::Rect{0, half, width, height});
}

// ---- Commands -----------------------------------------------------------------------------------

void Copy() {
  ProgramState& p = P();
  ShowHourglass(true);
  std::string text;
  try {
    if (p.progressFocused) {
      const Grid& g = ProgressGrid();
      int r0 = std::min(g.row, g.selectionRow), r1 = std::max(g.row, g.selectionRow);
      int c0 = std::min(g.column, g.selectionColumn), c1 = std::max(g.column, g.selectionColumn);
      for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) text += g.Get(r, c) + (c < c1 ? "\t" : "");
        if (r < r1) text += "\r\n";
      }
    } else if (p.conformationsFocused) {
      const Grid& g = ConformationsGrid();
      int r0 = std::min(g.row, g.selectionRow), r1 = std::max(g.row, g.selectionRow);
      int c0 = std::min(g.column, g.selectionColumn), c1 = std::max(g.column, g.selectionColumn);
      auto line = [&](int r) {
        std::string out = g.Get(r, 0) + "\t" + g.Get(r, 1) + "\t";
        for (int c = c0; c <= c1; ++c) out += g.Get(r, c) + (c < c1 ? "\t" : "");
        return out;
      };
      text = line(0) + "\r\n";
      for (int r = r0; r <= r1; ++r) text += line(r) + (r < r1 ? "\r\n" : "");
    }
    win::SetClipboardText(P().window, text);
  } catch (const CancelError&) {
  } catch (const std::exception& e) {
    ShowError(std::string("Error while copying to clipboard:\r\n") + e.what());
  }
  ShowHourglass(false);
}

// Puts the stored system into the workbench when it no longer holds it (after
// asking about unsaved work there), then the kept conformation of `row`.
void PutConformation(int row) {
  SystemRecord& s = System();
  if (RunState().systemChanged) SendSystem();
  if (row < 1 || row > static_cast<int>(Search().kept.size())) return;
  if (s.systemAtoms.size() != static_cast<size_t>(s.atomCount) || s.systemAtoms.empty() ||
      s.systemAtoms[0].pairText.empty()) {
    ChangeState();
    try {
      GetSystem(false);
    } catch (...) {
      RestoreState();
      throw;
    }
    RestoreState();
  }
  const KeptConformation& k = Search().kept[static_cast<size_t>(row - 1)];
  std::string command;
  for (size_t a = 0; a < k.coordinates.size() && a < s.systemAtoms.size(); ++a) {
    const std::string& pair = s.systemAtoms[a].pairText;
    command += "[coordinates(" + StatementSafeText(pair) + ") " + GeneralText(k.coordinates[a][0]) + ", " +
               GeneralText(k.coordinates[a][1]) + ", " + GeneralText(k.coordinates[a][2]) + "]";
  }
  if (!command.empty()) Link().Exec(command);
}

void PutMolecule() {
  const Grid& g = ConformationsGrid();
  if (g.Get(g.row, g.column).empty()) {
    ShowWarning("There is no conformation to put into Quelmar.");
    return;
  }
  if (g.row < g.fixedRows || g.row >= g.rows) {
    ShowWarning("You must select a cell in the Conformations Found table to put the conformation into Quelmar.");
    return;
  }
  ShowHourglass(true);
  try {
    PutConformation(g.row);
  } catch (const CancelError&) {
  } catch (const std::exception& e) {
    ShowError(std::string("Error putting system into Quelmar:\r\n") + e.what());
  }
  ShowHourglass(false);
}

std::string FilePart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void OpenCommand() {
  if (PromptSave() != 0) return;
  win::FileDialogRequest request;
  request.owner = P().window;
  request.filters = {{"Conf. Search (*.TVS)", "*.TVS;*.tvs"}};
  request.defaultExtension = "TVS";
  request.initialName = "*.TVS";
  request.flags = win::OFN_FILEMUSTEXIST | win::OFN_HIDEREADONLY;
  win::FileDialogResult result = win::RunFileDialog(request);
  if (!result.ok) return;
  ShowHourglass(true);
  EnableRunMenus(true, false);
  ReadSearchFile(result.path, FilePart(result.path));
  ShowHourglass(false);
  EnableRunMenus(false, false);
}

void ChangeToFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (::chdir(folder.c_str()) != 0) return;
  }
  ShowHourglass(true);
  EnableRunMenus(true, false);
  ReadSearchFile(path, FilePart(path));
  ShowHourglass(false);
  EnableRunMenus(false, false);
}

void CloseRequest() {
  ProgramState& p = P();
  // Closed while a box is up (an error box of a run waiting for Abort, Retry
  // or Ignore): destroying the window now would pull it from under the box
  // and the step that waits for the answer. It closes once the box is down.
  if (DeferCloseWhileBoxesAreUp(p.window)) return;
  int answer = 1;
  try {
    answer = PromptSave();
  } catch (const CancelError&) {
    return;
  }
  if (answer != 0) return;
  RecordPlacement();
  WriteSettingsFile(SettingsFilePath(), "tvconf.ini", true);
  win::DestroyWindow(p.window);
}

win::LResult MainWindowProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  ProgramState& p = P();
  switch (message) {
    case win::WM_COMMAND: {
      int id = static_cast<int>(wParam & 0xFFFF);
      int code = static_cast<int>((wParam >> 16) & 0xFFFF);
      if (id == kIdProgressGrid || id == kIdConformationsGrid) {
        if (code == static_cast<int>(win::EN_SETFOCUS)) {
          p.progressFocused = id == kIdProgressGrid;
          p.conformationsFocused = id == kIdConformationsGrid;
        }
        return 0;
      }
      RunCommand(id);
      return 0;
    }
    case win::WM_NOTIFY: {
      // The user's click or drag in a grid chooses its current cell and selection.
      const auto* header = reinterpret_cast<const win::NotifyHeader*>(lParam);
      if (header && header->code == win::EN_SELCHANGE) {
        if (header->idFrom == static_cast<uintptr_t>(kIdProgressGrid)) ProgressGrid().FollowViewSelection();
        if (header->idFrom == static_cast<uintptr_t>(kIdConformationsGrid)) ConformationsGrid().FollowViewSelection();
      }
      return 0;
    }
    case win::WM_TIMER:
      if (wParam == kStepTimer) RunCommand(kCmdNext);
      if (wParam == kHostStartTimer) RunCommand(kCmdHostStartTimeout);
      return 0;
    case win::WM_SIZE: {
      int width = static_cast<int>(lParam & 0xFFFF), height = static_cast<int>((lParam >> 16) & 0xFFFF);
      if (wParam == kSizeMinimized) return 0;
      // The smallest size kept: 2796 by 3360 twips.
      win::Rect outer = win::GetWindowRect(window);
      int minWidth = kMinWidthTwips / kTwipsPerPixel, minHeight = kMinHeightTwips / kTwipsPerPixel;
      if (outer.Width() < minWidth || outer.Height() < minHeight) {
        outer.right = outer.left + std::max(outer.Width(), minWidth);
        outer.bottom = outer.top + std::max(outer.Height(), minHeight);
        win::MoveWindow(window, outer);
        return 0;
      }
      LayOutGrids(width, height);
      if (wParam != kSizeMaximized) RecordPlacement();
      return 0;
    }
    case win::WM_CLOSE:
      CloseRequest();
      return 0;
    case win::WM_DESTROY:
      win::PostQuitMessage(0);
      return 0;
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

SearchFileState& SearchFile() {
  static SearchFileState state;
  return state;
}

win::WindowHandle MainWindow() { return P().window; }

const std::string& BackendLinkProblem() {
  static const std::string noLink = "There is no link to Quelmar.";
  return P().links ? P().backendLinkProblem : noLink;
}

// ---- Start-up and shutdown ----------------------------------------------------------------------

win::WindowHandle StartProgram(const std::string& commandLine, int* exitStatus) {
  ProgramState& p = P();
  *exitStatus = 0;
  if (!ConnectChem()) {
    ShowProgramBox(0, "Conformational Search must be started by Quelmar\rUnable to connect to Quelmar", kProgramTitle,
                    win::MB_OK);
    CloseWatchingLinks();
    *exitStatus = kExitNoWorkbench;
    return 0;
  }
  if (GeneralText(12.3f) != "12.3") {
    ShowProgramBox(0,
                    "Sorry, Conformational Search will not run with the current Windows number format.  Please change "
                    "the International Settings using the Windows Control Panel and use \".\" for the decimal "
                    "separator.",
                    kProgramTitle, win::MB_OK | win::MB_ICONERROR);
    CloseWatchingLinks();
    *exitStatus = kExitStartFailed;
    return 0;
  }
  if (!TakeInstanceLock()) {
    ShowProgramBox(0, std::string(kProgramTitle) + " is already running.", std::string(kProgramTitle) + " Error",
                    win::MB_OK | win::MB_ICONERROR);
    CloseWatchingLinks();
    *exitStatus = kExitAlreadyRunning;
    return 0;
  }
  ShowHourglass(true);
  win::WindowDesc desc;
  desc.className = "TvConformation";
  desc.text = kProgramTitle;
  desc.rect = win::Rect{60, 60, 60 + 5400 / kTwipsPerPixel, 60 + 2940 / kTwipsPerPixel};
  desc.proc = MainWindowProc;
  p.window = win::CreateAppWindow(desc);
  SetBoxOwner(p.window);
  BuildMenus(p.window);
  win::Rect client = win::GetClientRect(p.window);
  ProgressGrid().view = win::CreateRichEdit(p.window, kIdProgressGrid, win::Rect{0, 0, client.Width(), 80}, win::ES_READONLY);
  ConformationsGrid().view = win::CreateRichEdit(p.window, kIdConformationsGrid,
                                                 win::Rect{0, 80, client.Width(), client.Height()}, win::ES_READONLY);
  win::RichEditSetEventMask(ProgressGrid().view, win::ENM_SELCHANGE);
  win::RichEditSetEventMask(ConformationsGrid().view, win::ENM_SELCHANGE);
  if (!Link().Connect(commandLine)) {
    ShowHourglass(false);
    EndProgram();
    *exitStatus = kExitNoWorkbench;
    return 0;
  }
  OpenWatchingLinks();
  ShowTitle();
  SetupGrids();
  FitWindowToGrids();
  client = win::GetClientRect(p.window);
  p.progressFocused = p.conformationsFocused = false;
  Program().applyWindowValue = ApplyWindowValue;
  Program().showPreviousFiles = ShowPreviousFiles;
  try {
    ReadSettingsFile(SettingsFilePath(), "tvconf.ini", true);
  } catch (const CancelError&) {
    ShowHourglass(false);
    EndProgram();
    *exitStatus = kExitStartFailed;
    return 0;
  }
  ShowHourglass(false);
  win::ShowWindow(p.window, win::SW_SHOWNORMAL);
  client = win::GetClientRect(p.window);  // a size kept in the settings may have changed it
  win::SendMessage(p.window, win::WM_SIZE, 0, win::MakeLParam(client.Width(), client.Height()));
  return p.window;
}

int RunProgramLoop() {
  ProgramState& p = P();
  win::Message message;
  while (win::GetMessage(&message)) {
    if (p.window && win::TranslateAccelerator(p.window, p.accelerators, message)) continue;
    win::TranslateMessage(message);
    win::DispatchMessage(message);
  }
  EndProgram();
  return 0;
}

void EndProgram() {
  ProgramState& p = P();
  CloseWatchingLinks();
  Link().Reset();
  if (p.window && win::IsWindow(p.window)) win::DestroyWindow(p.window);
  if (p.accelerators) win::DestroyAcceleratorTable(p.accelerators);
  p.window = 0;
  p.accelerators = 0;
  ProgressGrid() = Grid{};
  ConformationsGrid() = Grid{};
  SetBoxOwner(0);
  Program().applyWindowValue = nullptr;
  Program().showPreviousFiles = nullptr;
  ReleaseInstanceLock();
  // Pending messages of a window that is gone have no one to go to.
  win::Message m;
  while (win::PeekMessage(&m, 1)) {
  }
}

void ServiceLinks(int timeoutMs) {
  if (P().links) P().links->WaitAndProcess(timeoutMs);
}

void RunCommand(int command) {
  switch (command) {
    case kCmdFileNew:
      if (PromptSave() != 0) return;
      NewSearch();
      ClearFileName();
      return;
    case kCmdFileOpen:
      OpenCommand();
      return;
    case kCmdFileSave:
      if (SearchFile().fileName.empty()) {
        AskSaveName(false);
        return;
      }
      ShowHourglass(true);
      if (!SaveSearchFile(SearchFile().fileName)) ShowError("Error writing " + SearchFile().fileName + ".");
      ShowHourglass(false);
      return;
    case kCmdFileSaveAs:
      AskSaveName(false);
      return;
    case kCmdFileAutoSave:
      ShowOptionDialog(OptionDialog::AutoSave);
      return;
    case kCmdFileExit:
      win::SendMessage(P().window, win::WM_CLOSE, 0, 0);
      return;
    case kCmdFilePrev0:
    case kCmdFilePrev0 + 1:
    case kCmdFilePrev0 + 2:
    case kCmdFilePrev0 + 3: {
      if (PromptSave() != 0) return;
      std::string path = Program().recentSearchFiles[static_cast<size_t>(command - kCmdFilePrev0)];
      if (!path.empty()) ChangeToFolder(path);
      return;
    }
    case kCmdEditCopy:
      Copy();
      return;
    case kCmdEditPut:
      PutMolecule();
      return;
    case kCmdOptionsChooseTorsions:
      ShowOptionDialog(OptionDialog::ChooseTorsions);
      return;
    case kCmdOptionsRings:
      ShowOptionDialog(OptionDialog::Rings);
      return;
    case kCmdOptionsSetupRanges:
      ShowOptionDialog(OptionDialog::Ranges);
      return;
    case kCmdOptionsSearchMethod:
      ShowOptionDialog(OptionDialog::Method);
      return;
    case kCmdOptionsTests:
      ShowOptionDialog(OptionDialog::Tests);
      return;
    case kCmdOptionsOptimization:
      ShowOptionDialog(OptionDialog::Optimization);
      return;
    case kCmdOptionsSeed:
      ShowOptionDialog(OptionDialog::Seed);
      return;
    case kCmdOptionsLimits:
      ShowOptionDialog(OptionDialog::Limits);
      return;
    case kCmdHelpAbout:
      ShowOptionDialog(OptionDialog::About);
      return;
    default:
      RunControlCommand(command);
  }
}

int PromptSave() {
  if (!SearchFile().changed) return 0;
  std::string title = SearchFile().title.empty() ? "(untitled)" : SearchFile().title;
  int answer = ShowProgramBox(P().window, "Save changes to " + title + "?", kProgramTitle,
                               win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
  if (answer == win::IDCANCEL) return 1;
  if (answer == win::IDNO) return 0;
  RunCommand(kCmdFileSave);
  return SearchFile().changed ? 1 : 0;
}

// ---- Search files -------------------------------------------------------------------------------

void ShowTitle() {
  const std::string& title = SearchFile().title;
  if (P().window) win::SetWindowText(P().window, title.empty() ? kProgramTitle : std::string(kProgramTitle) + " - " + title);
}

void ClearFileName() {
  SearchFile().fileName.clear();
  SearchFile().title.clear();
  ShowTitle();
}

void NewSearch() {
  if (P().menuBar) win::EnableMenuItem(P().menuBar, kCmdRunResume, win::MF_GRAYED);
  RunState().canResume = false;
  SearchFile() = SearchFileState{};
  ShowTitle();
  ClearSearchData();
  SetupGrids();
  ClearSystem();
  AddTorsionColumns();
}

namespace {

// Every recent entry is compared without regard to letter case; a path is
// kept as the user gave it (the file system tells letter case apart).
int FindPreviousFile(const std::string& name) {
  for (int i = 0; i < 4; ++i)
    if (EqualsNoCase(Program().recentSearchFiles[static_cast<size_t>(i)], name)) return i;
  return -1;
}

}  // namespace

void AddPreviousFile(const std::string& name) {
  auto& files = Program().recentSearchFiles;
  int k = FindPreviousFile(name);
  if (k >= 0) {
    files[static_cast<size_t>(k)] = files[0];
    files[0] = name;
  } else {
    for (int i = 3; i > 0; --i) files[static_cast<size_t>(i)] = files[static_cast<size_t>(i - 1)];
    files[0] = name;
  }
  ShowPreviousFiles();
}

void RemovePreviousFile(const std::string& name) {
  auto& files = Program().recentSearchFiles;
  int k = FindPreviousFile(name);
  if (k < 0) return;
  for (int i = k; i < 3; ++i) files[static_cast<size_t>(i)] = files[static_cast<size_t>(i + 1)];
  files[3].clear();
  ShowPreviousFiles();
}

void ShowPreviousFiles() {
  win::MenuHandle menu = P().fileMenu;
  if (!menu) return;
  // The items after Exit: a separator and one item per recent file in use.
  while (win::GetMenuItemCount(menu) > 8) win::DeleteMenu(menu, 8, win::MF_BYPOSITION);
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const std::string& entry = Program().recentSearchFiles[static_cast<size_t>(i)];
    if (entry.empty()) continue;
    if (!any) win::AppendMenu(menu, win::MF_SEPARATOR, 0, "");
    any = true;
    win::AppendMenu(menu, win::MF_STRING, static_cast<uintptr_t>(kCmdFilePrev0 + i),
                    "&" + std::to_string(i + 1) + ". " + entry);
  }
  if (P().window) win::DrawMenuBar(P().window);
}

bool SaveSearchFile(const std::string& path) {
  std::string text;
  try {
    text = SearchFileText(System().kvnDescription, Search());
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  std::string error;
  if (!platform::WriteFileAtomically(path, text, &error)) {
    ShowError("Open for \"" + path + "\" failed: " + error);
    return false;
  }
  SearchFile().changed = false;
  return true;
}

bool AskSaveName(bool autoSave) {
  win::FileDialogRequest request;
  request.save = true;
  request.owner = P().window;
  request.title = autoSave ? "Auto Save File Name" : "";
  request.filters = {{"Conf. Search (*.TVS)", "*.TVS;*.tvs"}};
  request.defaultExtension = "TVS";
  request.initialName = SearchFile().fileName.empty() ? "*.TVS" : SearchFile().fileName;
  request.flags = win::OFN_OVERWRITEPROMPT | win::OFN_HIDEREADONLY | win::OFN_PATHMUSTEXIST;
  win::FileDialogResult result = win::RunFileDialog(request);
  if (!result.ok) return false;
  ShowHourglass(true);
  bool saved = SaveSearchFile(result.path);
  if (!saved) {
    ShowError("Error writing " + result.path + " - run has been cancelled.");
  } else {
    SearchFile().fileName = result.path;
    SearchFile().title = FilePart(result.path);
    ShowTitle();
    AddPreviousFile(result.path);
  }
  ShowHourglass(false);
  return saved;
}

void ReadSearchFile(const std::string& path, const std::string& title) {
  int line = 0;
  Link().ClearCancel();
  auto failed = [&] {
    NewSearch();
    RemovePreviousFile(path);
    ClearFileName();
  };
  try {
    NewSearch();
    ReadSettingsFile(path, path, false);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) throw std::runtime_error("the file cannot be read");
    SearchFileContent found;
    SearchFileError error;
    if (!ParseSearchFile(content.str(), [] { HostLink::Get().CheckCancel(); }, &found, &error)) {
      ShowError(error.section + "\n" + error.reason);
      ShowError("Error reading file " + path + " at line " + std::to_string(error.line));
      failed();
      return;
    }
    SystemRecord& s = System();
    s.kvnDescription = found.kvnDescription;
    s.atomCount = found.atomCount;
    s.systemAtoms.assign(static_cast<size_t>(found.atomCount), SystemAtom{});
    for (size_t i = 0; i < found.extendedHydrogens.size() && i < s.systemAtoms.size(); ++i)
      s.systemAtoms[i].isExtendedHydrogen = found.extendedHydrogens[i];
    s.descriptionHasSavedSelection = found.descriptionHasSavedSelection;
    Search() = found.data;
    AddTorsionColumns();
    if (!found.hasKvn && !found.hasProgress) {
      ShowError("Insufficient information in " + path + ".\r\nPlease create this file again.");
      return;
    }
    SearchFile().fileName = path;
    SearchFile().title = title;
    ShowTitle();
    AddPreviousFile(path);
    try {
      if (s.atomCount > 0) {
        UpdateResults(false);
        // The program's copy is now the file's system: the workbench's own is
        // another one until it is put back (which asks first about unsaved work).
        RunState().systemChanged = true;
        PutConformation(Search().kept.empty() ? 0 : 1);
        RunState().canResume = Search().progress.ConfsKept > 0 && !Search().torsionsToVary.empty();
        if (P().menuBar)
          win::EnableMenuItem(P().menuBar, kCmdRunResume, RunState().canResume ? win::MF_ENABLED : win::MF_GRAYED);
      }
    } catch (const CancelError&) {
    } catch (const std::exception& e) {
      ShowError(std::string("Error putting system into Quelmar:\r\n") + e.what());
    }
    SearchFile().changed = false;
  } catch (const CancelError&) {
    failed();
  } catch (const std::exception& e) {
    ShowError("Error reading file " + path + " at line " + std::to_string(line) + ":\r\nInvalid record.\r\n" + e.what());
    failed();
  }
}

}  // namespace confsearch
