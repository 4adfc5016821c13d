#include "sequence/workspace_windows.h"

#include <algorithm>
#include <map>

#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "command/window_title.h"
#include "core/string_library.h"
#include "lexory/ids.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/rich_edit.h"
#include "platform/win/tree_view.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/dialog_controls.h"
#include "sequence/distance_trees.h"
#include "sequence/docking.h"
#include "sequence/engine_runs.h"
#include "sequence/function_graph.h"
#include "sequence/newick.h"
#include "sequence/object_paths.h"
#include "sequence/output_text.h"
#include "sequence/phylo_tree.h"
#include "sequence/project_file.h"
#include "sequence/scripter_window.h"
#include "sequence/sequence_files.h"
#include "sequence/sequence_import.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequences.h"
#include "sequence/window_menus.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

constexpr int kToolbarRows = 27;
constexpr int kStatusRows = 20;
constexpr int kProjectTreeId = 1;
constexpr int kOutputPaneId = 1;

// Pictures of the project window: a folder, an empty and a ticked check box,
// a grey button and one with a green dot.
enum ProjectImage { kImageFolder = 0, kImageUnchecked = 1, kImageChecked = 2, kImageButton = 3, kImageCurrent = 4 };

struct ProjectItems {
  win::TreeItem project = 0;
  win::TreeItem sequences = 0;
  win::TreeItem msas = 0;
  win::TreeItem trees = 0;
  win::WindowHandle treeView = 0;
};

struct WindowsState {
  bool enabled = false;  // registered for the running program
  std::map<win::WindowHandle, ProjectItems> projects;
  std::map<win::WindowHandle, win::WindowHandle> outputPanes;  // output window -> its pane
  // The project's text when it was last saved, opened or made new (empty:
  // never), to tell whether leaving the program would lose work.
  std::string savedProjectText;
};

WindowsState& W() {
  static WindowsState state;
  return state;
}

// ---- Pictures ---------------------------------------------------------------------------------------

std::vector<uint32_t> ProjectImageStrip() {
  constexpr int kSize = 16, kCount = 5, kWidth = kSize * kCount;
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth * kSize), 0x00000000u);
  auto put = [&](int image, int x, int y, uint32_t argb) {
    pixels[static_cast<size_t>(y * kWidth + image * kSize + x)] = argb;
  };
  const uint32_t folder = 0xFFE8C547u, folderEdge = 0xFF9C7A1Cu, box = 0xFFFFFFFFu, edge = 0xFF404040u;
  const uint32_t tick = 0xFF1E9E2Eu, grey = 0xFFB8B8B8u, greyEdge = 0xFF707070u;
  for (int y = 3; y < 14; ++y)
    for (int x = 1; x < 15; ++x) {
      bool tab = y < 5 && x > 6;
      if (tab) continue;
      bool border = y == 3 || y == 13 || x == 1 || x == 14 || (y == 5 && x > 6);
      put(kImageFolder, x, y, border ? folderEdge : folder);
    }
  for (int image : {kImageUnchecked, kImageChecked})
    for (int y = 2; y < 14; ++y)
      for (int x = 2; x < 14; ++x) put(image, x, y, (y == 2 || y == 13 || x == 2 || x == 13) ? edge : box);
  for (int i = 0; i < 5; ++i) {
    put(kImageChecked, 4 + i, 7 + i / 2 + (i > 2 ? 0 : 0), tick);
    put(kImageChecked, 4 + i, 8 + i / 2, tick);
  }
  for (int i = 0; i < 5; ++i) {
    put(kImageChecked, 8 + i, 9 - i, tick);
    put(kImageChecked, 8 + i, 10 - i, tick);
  }
  for (int image : {kImageButton, kImageCurrent})
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        int dx = 2 * x - 15, dy = 2 * y - 15, d = dx * dx + dy * dy;
        if (d <= 144) put(image, x, y, d > 100 ? greyEdge : grey);
        if (image == kImageCurrent && d <= 36) put(image, x, y, tick);
      }
  return pixels;
}

// ---- Menus --------------------------------------------------------------------------------------------

win::MenuHandle ProjectFilePopup() {
  return Popup({{kMenuProjectNewProject, "New Project"},
                {kMenuProjectOpenProject, "Open Project..."},
                {kMenuProjectMergeProject, "Merge Project..."},
                {kMenuProjectSaveProject, "Save Project..."},
                {0, ""},
                {kMenuProjectAddSequencesFromFile, "Add Sequences From File..."},
                {kMenuProjectAddSequenceFromMolecule, "Add Sequence From Molecule"},
                {kMenuProjectAddMsaToProject, "Add MSA To Project..."},
                {kMenuProjectAddTreeToProject, "Add Tree To Project..."},
                {0, ""},
                {kMenuProjectExportActiveSequences, "Export Active Sequences..."},
                {kMenuProjectExportCurrentMsa, "Export Current MSA..."},
                {kMenuProjectExportCurrentTree, "Export Current Tree..."}});
}

win::MenuHandle ProjectViewPopup() {
  return Popup({{kMenuProjectActivateAllSequences, "Activate All Sequences"},
                {kMenuProjectUnactivateAllSequences, "Unactivate All Sequences"},
                {kMenuProjectRemoveSelectedSequences, "Remove Selected Sequences"}});
}

win::MenuHandle ProjectOperationPopup() {
  return Popup({{kMenuProjectCreateMsaFromActiveSequences, "Create MSA From Active Sequences"},
                {kMenuProjectCreateProfileFromTwoMsas, "Create Profile From Two MSAs..."},
                {kMenuProjectCreatePhylogeneticTreeFromCurrentMsa, "Create Phylogenetic Tree From Current MSA..."},
                {kMenuProjectCreateClustalTreeFromCurrentMsa, "Create Clustal Tree From Current MSA "},
                {kMenuProjectCreateClustalGuideTreeFromSequences, "Create Clustal Guide Tree from Sequences"},
                {kMenuProjectCreateAncestralSequencesForCurrentTree, "Create Ancestral Sequences For Current Tree"}});
}

void RegisterMenus() {
  win::RegisterMenuResource(kTabsMenu, [] {
    win::MenuHandle add = Popup({{kCmdAddProjectWindow, "Project"},
                                 {kCmdAddSequenceViewer, "Sequence Viewer"},
                                 {kCmdAddFunctionGraph, "Function Graph"},
                                 {kCmdAddTreeViewer, "Phylogenetic Tree"},
                                 {kCmdAddScripter, "Scripter"}});
    win::MenuHandle tabs = Popup({{kCmdSplitVertical, "Split Vertical"}, {kCmdSplitHorizontal, "Split Horizontal"}});
    win::AppendMenu(tabs, win::MF_POPUP, add, "Add Window");
    win::MenuHandle bar = win::CreateMenu();
    win::AppendMenu(bar, win::MF_POPUP, tabs, "TabsMenu");
    return bar;
  });
  win::RegisterMenuResource(kProjectFrameMenu, [] {
    return FrameMenu({{"File(Project)", ProjectFilePopup()}, {"View", ProjectViewPopup()},
                      {"Operation", ProjectOperationPopup()}});
  });
  win::RegisterMenuResource(kOutputFrameMenu, [] {
    return FrameMenu({{"Output", Popup({{kMenuOutputClear, "Clear"}, {kMenuOutputSaveToFile, "Save to file..."}})}});
  });
  win::RegisterMenuResource(kGraphFrameMenu, [] {
    return FrameMenu({{"Function Graph", Popup({{kMenuGraphClearMolecule, "Clear Molecule"},
                                                {kMenuGraphDataSource, "Data Source..."},
                                                {kMenuGraphSequenceFunction, "Sequence Function..."},
                                                {kMenuGraphProjectSequenceFunctionOntoMolecule, "Project Sequence Function onto Molecule"},
                                                {kMenuGraphProjectionOptions, "Projection Options..."}})}});
  });
  win::RegisterMenuResource(kProjectContextMenu, [] {
    return ContextMenu("Project", {{kCtxAddSequencesFromFile, "Add Sequences From File..."},
                                   {kCtxAddFromMolecule, "Add Sequence From Molecule"},
                                   {kCtxAddMsa, "Add MSA To Project..."},
                                   {kCtxAddTree, "Add Tree To Project..."},
                                   {0, ""},
                                   {kCtxActivateAll, "Activate All Sequences"},
                                   {kCtxUnactivateAll, "Unactivate All Sequences"},
                                   {0, ""},
                                   {kCtxExportActive, "Export Active Sequences..."},
                                   {kCtxExportMsa, "Export Current MSA..."},
                                   {0, ""},
                                   {kCtxCreateMsa, "Create MSA From Active Sequences"},
                                   {kCtxCreateTree, "Create Phylogenetic Tree From Current MSA..."},
                                   {kCtxCreateClustalTree, "Create Clustal Tree From Current MSA"},
                                   {kCtxAncestral, "Create Ancestral Sequences For Current Tree"},
                                   {0, ""},
                                   {kCtxOpenBeside, "Open Project Beside This One..."},
                                   {kCtxSaveProject, "Save Project..."}});
  });
  win::RegisterMenuResource(kOutputContextMenu, [] {
    return ContextMenu("Output", {{kCtxOutputClear, "Clear"}, {kCtxOutputSave, "Save to file..."}});
  });
  win::RegisterMenuResource(kGraphContextMenuResource, [] {
    return ContextMenu("Function Graph", {{kCtxGraphClearMolecule, "Clear Molecule"},
                                          {kCtxGraphDataSource, "Data Source..."},
                                          {kCtxGraphFunction, "Sequence Function..."},
                                          {kCtxGraphProject, "Project Sequence Function onto Molecule"},
                                          {kCtxGraphProjectionOptions, "Projection Options..."}});
  });
}

// ---- Project window -------------------------------------------------------------------------------------

bool IsListed(const void* object) {
  for (Sequence* s : SequenceList())
    if (s == object) return true;
  for (MSA* m : MsaList())
    if (m == object) return true;
  for (PhyloTree* t : TreeList())
    if (t == object) return true;
  return false;
}

std::string SequenceItemText(const Sequence* s, bool withLink) {
  if (!withLink || !s->structureLink) return s->label;
  return s->label + (s->structureLink->fileName.empty() ? " - STRUCTURE" : " - MOLECULE");
}

void DeleteChildItems(win::WindowHandle tree, win::TreeItem item) {
  while (win::TreeItem child = win::TreeViewGetChild(tree, item)) win::TreeViewDeleteItem(tree, child);
}

void InsertObjectItem(win::WindowHandle tree, win::TreeItem parent, const std::string& text, int image, void* object) {
  win::TreeItemData data;
  data.text = text;
  data.image = data.selectedImage = image;
  data.value = reinterpret_cast<intptr_t>(object);
  win::TreeViewInsertItem(tree, parent, data);
}

void FillSequences(const ProjectItems& p) {
  DeleteChildItems(p.treeView, p.sequences);
  for (Sequence* s : SequenceList())
    InsertObjectItem(p.treeView, p.sequences, s->label, s->active ? kImageChecked : kImageUnchecked, s);
}

void FillMsas(const ProjectItems& p) {
  DeleteChildItems(p.treeView, p.msas);
  for (MSA* m : MsaList())
    InsertObjectItem(p.treeView, p.msas, m->label, m == Workspace().currentMsa ? kImageCurrent : kImageButton, m);
}

void FillTrees(const ProjectItems& p) {
  DeleteChildItems(p.treeView, p.trees);
  for (PhyloTree* t : TreeList())
    InsertObjectItem(p.treeView, p.trees, t->label, t == Workspace().currentTree ? kImageCurrent : kImageButton, t);
}

void RefreshSequenceItems(const ProjectItems& p) {
  for (win::TreeItem item = win::TreeViewGetChild(p.treeView, p.sequences); item != 0;) {
    win::TreeItem next = win::TreeViewGetNextSibling(p.treeView, item);
    auto* s = static_cast<Sequence*>(TreeItemObject(p.treeView, item));
    if (s == nullptr) {
      // Its sequence has gone (removed before the list's refill): the item goes too.
      win::TreeViewDeleteItem(p.treeView, item);
    } else {
      win::TreeViewSetItemText(p.treeView, item, SequenceItemText(s, true));
      int image = s->active ? kImageChecked : kImageUnchecked;
      win::TreeViewSetItemImages(p.treeView, item, image, image);
    }
    item = next;
  }
}

void RefreshMsaItems(const ProjectItems& p) {
  for (win::TreeItem item = win::TreeViewGetChild(p.treeView, p.msas); item != 0;
       item = win::TreeViewGetNextSibling(p.treeView, item)) {
    auto* m = static_cast<MSA*>(TreeItemObject(p.treeView, item));
    if (m == nullptr) continue;
    win::TreeViewSetItemText(p.treeView, item, m->label);
    int image = m == Workspace().currentMsa ? kImageCurrent : kImageButton;
    win::TreeViewSetItemImages(p.treeView, item, image, image);
  }
}

void OnProjectNotify(const ProjectItems& p, int code) {
  switch (code) {
    case kCodeSequencesChanged: FillSequences(p); break;
    case kCodeActivityChanged:
    case kCodeStructureLinksChanged: RefreshSequenceItems(p); break;
    case kCodeTreeListChanged:
    case kCodeCurrentTreeChanged: FillTrees(p); break;
    case kCodeMsaListChanged: FillMsas(p); break;
    case kCodeCurrentMsaChanged: RefreshMsaItems(p); break;
    default: break;
  }
}

win::TreeItem InsertFixedItem(win::WindowHandle tree, win::TreeItem parent, const char* text) {
  win::TreeItemData data;
  data.text = text;
  data.image = data.selectedImage = kImageFolder;
  data.expanded = true;
  return win::TreeViewInsertItem(tree, parent, data);
}

void CreateProjectWindow(win::WindowHandle window) {
  ChildControl* control = FindChildControl(window);
  win::Rect client = win::GetClientRect(window);
  ProjectItems p;
  p.treeView = win::CreateTreeView(window, kProjectTreeId, win::Rect{0, 0, client.Width(), client.Height()});
  std::vector<uint32_t> strip = ProjectImageStrip();
  win::TreeViewSetImages(p.treeView, 16, 16, 5, strip.data());
  if (control != nullptr) {
    control->clientWindow = p.treeView;
    if (control->contextMenu == 0) control->contextMenu = win::LoadMenuResource(kProjectContextMenu);
  }
  p.project = InsertFixedItem(p.treeView, 0, "Project");
  p.sequences = InsertFixedItem(p.treeView, p.project, "Sequences");
  p.msas = InsertFixedItem(p.treeView, p.project, "Multi Sequence Alignments");
  p.trees = InsertFixedItem(p.treeView, p.project, "Phylogenetic Trees");
  W().projects[window] = p;
  win::SetWindowText(window, "Project");
  for (int code : {kCodeSequencesChanged, kCodeTreeListChanged, kCodeMsaListChanged})
    win::SendMessage(window, kWorkspaceNotifyMessage, static_cast<win::WParam>(code), 0);
}

void OnProjectDoubleClick(const ProjectItems& p) {
  win::TreeItem item = win::TreeViewGetSelection(p.treeView);
  void* object = TreeItemObject(p.treeView, item);
  if (object == nullptr) return;
  win::TreeItem parent = win::TreeViewGetParent(p.treeView, item);
  if (parent == p.sequences) {
    auto* s = static_cast<Sequence*>(object);
    s->active = !s->active;
    NotifyDataSourcesNow(kCodeActivityChanged, 0);
  } else if (parent == p.msas) {
    Workspace().currentMsa = static_cast<MSA*>(object);
    NotifyDataSourcesNow(kCodeCurrentMsaChanged, 0);
  } else if (parent == p.trees) {
    Workspace().currentTree = static_cast<PhyloTree*>(object);
    NotifyDataSourcesNow(kCodeCurrentTreeChanged, 0);
  }
}

// Answers whether the new label was taken.
bool OnProjectLabelEdit(const ProjectItems& p, win::TreeItem item, const char* text) {
  if (text == nullptr) return false;
  void* object = TreeItemObject(p.treeView, item);
  if (object == nullptr) return false;
  win::TreeItem parent = win::TreeViewGetParent(p.treeView, item);
  if (parent == p.sequences) {
    auto* s = static_cast<Sequence*>(object);
    s->label = text;
    NotifyDataSourcesNow(kCodeLabelChanged, reinterpret_cast<intptr_t>(s));
    return true;
  }
  if (parent == p.msas) {
    static_cast<MSA*>(object)->label = text;
    return true;
  }
  if (parent == p.trees) {
    static_cast<PhyloTree*>(object)->label = text;
    return true;
  }
  return false;
}

win::LResult OnProjectTreeNotify(win::WindowHandle window, const ProjectItems& p, const win::TreeViewNotify& n) {
  switch (n.header.code) {
    case win::NM_DBLCLK: OnProjectDoubleClick(p); return 1;
    case win::TVN_BEGINLABELEDIT: return 0;
    case win::TVN_ENDLABELEDIT: return OnProjectLabelEdit(p, n.item, n.text) ? 1 : 0;
    case win::NM_RCLICK: {
      ChildControl* control = FindChildControl(window);
      if (control != nullptr && control->contextMenu != 0) {
        win::Rect place = win::GetWindowRect(p.treeView);
        win::TrackPopupMenu(win::GetSubMenu(control->contextMenu, 0), win::TPM_LEFTBUTTON, n.point.x + place.left,
                            n.point.y + place.top, window);
      }
      return 1;
    }
    case win::NM_CLICK: win::SetFocus(window); return 0;
    // The list taking the keyboard makes the project window current with its
    // own menu: the menu of the window current before would act on nothing.
    case win::NM_SETFOCUS: BecomeCurrentChildWindow(window, kProjectFrameMenu); return 0;
    default: return 0;
  }
}

// ---- Pending windows -------------------------------------------------------------------------------------

void PaintTitle(win::WindowHandle window) {
  gdi::PaintStruct paint;
  gdi::Dc* dc = gdi::BeginPaint(window, &paint);
  if (dc == nullptr) return;
  gdi::BrushHandle white = gdi::CreateSolidBrush(gdi::Rgb(255, 255, 255));
  gdi::FillRect(*dc, gdi::Rect{paint.paint.left, paint.paint.top, paint.paint.right, paint.paint.bottom}, white);
  gdi::EndPaint(window, &paint);
}

// ---- Output window -----------------------------------------------------------------------------------------

void AppendToPanes(const std::string& text) {
  for (const auto& [window, pane] : W().outputPanes) {
    if (!win::IsWindow(pane)) continue;
    int end = win::RichEditTextLength(pane);
    win::RichEditSetSelection(pane, end, end);
    win::RichEditReplaceSelection(pane, text);
    end = win::RichEditTextLength(pane);
    win::RichEditSetSelection(pane, end, end);
  }
}

void SaveTextOfWindow(win::WindowHandle pane) {
  std::vector<std::string> paths = ChooseSequenceFile(kFileText, false, true);
  if (paths.empty()) return;
  // The whole text: nothing the user has is cut.
  WriteUserFile(paths.front(), win::IsWindow(pane) ? win::RichEditGetText(pane) : std::string());
}

ProjectItems* ItemsOfWindow(win::WindowHandle window) {
  auto it = W().projects.find(window);
  return it == W().projects.end() ? nullptr : &it->second;
}

// ---- Project commands ------------------------------------------------------------------------------------

void ClosingBroadcast() {
  for (int code : {kCodeSequencesChanged, kCodeMsaListChanged, kCodeCurrentMsaChanged, kCodeTreeListChanged,
                   kCodeCurrentTreeChanged})
    NotifyDataSourcesNow(code, 0);
}

void RefreshTitle() { SetMainWindowTitle(CurrentMoleculeFileName().c_str()); }

bool WorkspaceIsEmpty() {
  return !Workspace().currentProject && SequenceList().Count() == 0 && MsaList().Count() == 0 &&
         TreeList().Count() == 0;
}

void RememberProjectSaved() { W().savedProjectText = WorkspaceIsEmpty() ? std::string() : ProjectText(); }

void NewProject() {
  // Sequences, alignments and trees made before any project was (from the
  // molecule, from files) go too: New leaves nothing of the old work listed.
  if (!WorkspaceIsEmpty()) {
    DestroyProject();
    EnsureCurrentProject("New Project");
    RememberProjectSaved();
    if (ChildContainerWindow() != 0) {
      win::Rect r = win::GetClientRect(ChildContainerWindow());
      win::SendMessage(ChildContainerWindow(), win::WM_SIZE, 0, win::MakeLParam(r.Width(), r.Height()));
    }
    if (win::WindowHandle main = GetMainWindowHandle()) win::InvalidateWindow(main);
    SetProjectTitleName("");
    RefreshTitle();
  }
  ClosingBroadcast();
}

void OpenProject() {
  std::vector<std::string> paths = ChooseSequenceFile(kFileProject, false, false);
  if (!paths.empty()) {
    SetProjectTitleName(paths.front().c_str());
    RefreshTitle();
    if (OpenProjectFile(paths.front())) RememberProjectSaved();
  }
  ClosingBroadcast();
}

void MergeProject() {
  EnsureCurrentProject("New Project");
  std::vector<std::string> paths = ChooseSequenceFile(kFileProject, false, false);
  if (!paths.empty()) MergeProjectFile(paths.front());
  ClosingBroadcast();
}

void SaveProject(bool setTitle) {
  std::vector<std::string> paths = ChooseSequenceFile(kFileProject, false, true);
  if (paths.empty()) return;
  if (!SaveProjectFile(paths.front())) return;
  RememberProjectSaved();
  if (setTitle) {
    SetProjectTitleName(paths.front().c_str());
    RefreshTitle();
  }
}

void SetAllActive(bool active) {
  for (Sequence* s : SequenceList()) s->active = active;
  NotifyDataSourcesNow(kCodeActivityChanged, 0);
}

void RemoveSelectedSequences() {
  for (int i = 0; i < SequenceList().Count();) {
    if (SequenceList().At(i)->active)
      RemoveSequenceAt(SequenceList(), i);
    else
      ++i;
  }
  NotifyDataSourcesNow(kCodeActivityChanged, 0);
  NotifyDataSourcesNow(kCodeSequencesChanged, 0);
}

void ExportCurrentMsa() {
  std::vector<std::string> paths = ChooseSequenceFile(kFileAlignment, false, true);
  if (!paths.empty()) WriteMsaClustal(Workspace().currentMsa, paths.front(), false);
}

void ExportCurrentTree() {
  std::vector<std::string> paths = ChooseSequenceFile(kFileTree, false, true);
  if (!paths.empty()) SaveNewick(Workspace().currentTree, paths.front());
}

void AddTree() {
  std::vector<std::string> paths = ChooseSequenceFile(kFileTree, false, false);
  if (paths.empty()) return;
  if (LoadTreeFile(paths.front())) PostStatusText("Loaded a tree");
}

void AddMsa() {
  std::vector<std::string> paths = ChooseSequenceFile(kFileAlignment, false, false);
  if (!paths.empty()) AddMsaFromFile(paths.front());
}

void ExportActive() {
  std::vector<std::string> paths = ChooseSequenceFile(kFileSequences, false, true);
  if (!paths.empty()) ExportActiveSequences(paths.front());
}

void Diagnostic(bool firstBox) {
  if (firstBox) ShowWorkspaceMessage("here", "here");
  if (SequenceList().Empty()) return;
  Sequence* s = SequenceList().At(0);
  s->Set("test", 0, "worthy");
  QLObject* again = ParseObjectHandle(FormatObjectHandle(s).CStr());
  std::string value = again ? again->Get("test", 0).Text() : std::string();
  ShowWorkspaceMessage(value, "Value=");
}

}  // namespace

// ---- Public --------------------------------------------------------------------------------------------------

win::WindowHandle ProjectTreeView(win::WindowHandle projectWindow) {
  ProjectItems* p = ItemsOfWindow(projectWindow);
  return p ? p->treeView : 0;
}

void* TreeItemObject(win::WindowHandle treeView, uintptr_t item) {
  std::optional<win::TreeItemData> data = win::TreeViewGetItem(treeView, item);
  if (!data || data->value == 0) return nullptr;
  void* object = reinterpret_cast<void*>(data->value);
  return IsListed(object) ? object : nullptr;
}

win::LResult ProjectWndProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  switch (message) {
    case win::WM_CREATE: CreateProjectWindow(window); return 1;
    case win::WM_DESTROY: W().projects.erase(window); return 0;
    case win::WM_NOTIFY: {
      ProjectItems* p = ItemsOfWindow(window);
      const auto* header = reinterpret_cast<const win::NotifyHeader*>(lParam);
      if (p && header && header->from == p->treeView)
        return OnProjectTreeNotify(window, *p, *reinterpret_cast<const win::TreeViewNotify*>(lParam));
      return 0;
    }
    case win::WM_SETFOCUS: BecomeCurrentChildWindow(window, kProjectFrameMenu); return 1;
    case win::WM_SIZE:
      if (ProjectItems* p = ItemsOfWindow(window))
        win::MoveWindow(p->treeView, win::Rect{0, 0, static_cast<int>(win::LowWord(static_cast<uintptr_t>(lParam))),
                                               static_cast<int>(win::HighWord(static_cast<uintptr_t>(lParam)))});
      return 0;
    case win::WM_KEYDOWN:
      if (wParam == static_cast<win::WParam>(win::VK_ESCAPE) && ChildContainerWindow() != 0)
        win::PostMessage(ChildContainerWindow(), win::WM_SIZE, 0, 0);
      win::InvalidateWindow(window);
      return 0;
    case win::WM_ERASEBKGND: return 1;
    case win::WM_COMMAND:
      if (OnProjectContextCommand(static_cast<int>(win::LowWord(wParam)))) return 0;
      break;
    default:
      if (message == kWorkspaceNotifyMessage) {
        if (ProjectItems* p = ItemsOfWindow(window)) OnProjectNotify(*p, static_cast<int>(win::LowWord(wParam)));
        return 0;
      }
      break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

win::LResult OutputWndProc(win::WindowHandle window, uint32_t message, win::WParam wParam, win::LParam lParam) {
  switch (message) {
    case win::WM_CREATE: {
      win::Rect client = win::GetClientRect(window);
      win::WindowHandle pane = win::CreateRichEdit(window, kOutputPaneId, win::Rect{0, 0, client.Width(), client.Height()});
      W().outputPanes[window] = pane;
      if (ChildControl* control = FindChildControl(window)) {
        control->clientWindow = pane;
        if (control->contextMenu == 0) control->contextMenu = win::LoadMenuResource(kOutputContextMenu);
      }
      // What was reported before the window opened is shown too.
      win::RichEditSetText(pane, "Output:\n" + OutputText());
      win::CharFormat face;
      face.mask = win::CFM_FACE;
      face.face = "Lucida Console";
      win::RichEditSetFormat(pane, false, face);
      win::SetWindowText(window, "Output");
      win::RichEditSetEventMask(pane, win::RichEditGetEventMask(pane) | win::ENM_SELCHANGE);
      return 1;
    }
    case win::WM_DESTROY: W().outputPanes.erase(window); return 0;
    case win::WM_COMMAND: {
      int id = static_cast<int>(win::LowWord(wParam));
      auto it = W().outputPanes.find(window);
      win::WindowHandle pane = it == W().outputPanes.end() ? 0 : it->second;
      if (id == kCtxOutputClear) {
        win::RichEditSetText(pane, "");
        ClearOutputText();
        return 0;
      }
      if (id == kCtxOutputSave) {
        SaveTextOfWindow(pane);
        return 0;
      }
      break;
    }
    case win::WM_SETFOCUS: BecomeCurrentChildWindow(window, kOutputFrameMenu); return 1;
    case win::WM_SIZE: {
      auto it = W().outputPanes.find(window);
      if (it != W().outputPanes.end())
        win::MoveWindow(it->second, win::Rect{0, 0, static_cast<int>(win::LowWord(static_cast<uintptr_t>(lParam))),
                                              static_cast<int>(win::HighWord(static_cast<uintptr_t>(lParam)))});
      return 0;
    }
    case win::WM_ERASEBKGND: return 1;
    default: break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

win::WindowProc PendingWindowProc(const std::string& title, int frameMenu) {
  return [title, frameMenu](win::WindowHandle window, uint32_t message, win::WParam wParam,
                            win::LParam lParam) -> win::LResult {
    switch (message) {
      case win::WM_CREATE: win::SetWindowText(window, title); return 1;
      case win::WM_PAINT: PaintTitle(window); return 0;
      case win::WM_ERASEBKGND: return 1;
      case win::WM_SETFOCUS: BecomeCurrentChildWindow(window, frameMenu); return 1;
      default: return win::DefWindowProc(window, message, wParam, lParam);
    }
  };
}

void ShowOutputWindow(win::WindowHandle nearWindow) {
  for (ChildControl* c : ChildControlList()) {
    if (c->destroyed || !c->HasOwnWindow() || W().outputPanes.find(c->window) == W().outputPanes.end()) continue;
    ChildControl* highest = c;
    for (ChildControl* node = c; node->parent != nullptr; node = node->parent) {
      if (auto* tabs = dynamic_cast<ChildControl_Tabs*>(node->parent)) {
        tabs->SelectTab(node);
        highest = tabs;
      }
    }
    highest->Place(highest->GetRect());
    return;
  }
  ChildControl* near = FindChildControl(nearWindow);
  if (near == nullptr && nearWindow != 0) near = FindChildControl(win::GetParent(nearWindow));
  auto* tabs = near ? dynamic_cast<ChildControl_Tabs*>(near->parent) : nullptr;
  if (tabs == nullptr) return;
  win::Rect place = tabs->GetRect();
  ChildControl* output = NewChildControl(OutputWndProc);
  tabs->ReplaceChild(nullptr, output);
  tabs->SelectTab(output);
  tabs->Place(place);
}

void ResetWorkspaceWindows() { W() = WindowsState{}; }

bool IsProjectChangedSinceSaved() {
  if (WorkspaceIsEmpty()) return false;
  std::string text = ProjectText();
  // A project that holds nothing has nothing to lose.
  if (W().savedProjectText.empty() && SequenceList().Count() == 0 && MsaList().Count() == 0 &&
      TreeList().Count() == 0)
    return false;
  return text != W().savedProjectText;
}

bool AskSaveProjectChanges() {
  if (!IsProjectChangedSinceSaved()) return true;
  int answer = ShowWorkspaceMessage(LoadNumberedString(kQuestionSaveSequenceProject), GetApplicationName(),
                                    win::MB_YESNOCANCEL | win::MB_ICONQUESTION, true);
  if (answer == win::IDCANCEL) return false;
  if (answer == win::IDNO) return true;
  SaveProject(true);
  // A save that was cancelled or failed keeps the program open.
  return !IsProjectChangedSinceSaved();
}

int SidePanelWidth() { return ChildContainerWindow() != 0 ? ContainerWidth() : 0; }

win::WindowHandle CreateChildContainer(win::WindowHandle mainWindow) {
  win::Rect r = win::GetClientRect(mainWindow);
  r.top += kToolbarRows;
  r.bottom -= kStatusRows;
  // The molecule view keeps the left half: it is what the user works on.
  r.left = r.right / 2;
  win::WindowDesc desc;
  desc.className = kContainerWindowClass;
  desc.text = "More";
  desc.style = win::WS_CHILD;
  desc.rect = r;
  desc.parent = mainWindow;
  desc.proc = ChildContainerWndProc;
  win::WindowHandle container = win::CreateAppWindow(desc);
  if (container != 0) win::ShowWindow(container, win::SW_SHOWNORMAL);
  return container;
}

void CreateSequenceWorkspace(win::WindowHandle mainWindow) {
  if (ChildContainerWindow() != 0) return;
  ChildControl* project = NewTabsWith(NewChildControl(ProjectWndProc));
  ChildControl* treeTabs = NewTabsWith(NewChildControl(WindowProcForAddCommand(kCmdAddTreeViewer)));
  ChildControl* right = NewSplitter(project, treeTabs, false, 0.35f);
  ChildControl* viewer1 = NewChildControl(WindowProcForAddCommand(kCmdAddSequenceViewer));
  ChildControl* viewer2 = NewChildControl(WindowProcForAddCommand(kCmdAddSequenceViewer));
  ChildControl* top = NewTabsPair(viewer1, viewer2);
  ChildControl* bottom = NewTabsPair(NewChildControl(FunctionGraphWndProc),
                                     NewChildControl(WindowProcForAddCommand(kCmdAddScripter)));
  ChildControl* left = NewSplitter(top, bottom, false, 0.5f);
  ChildControl* whole = NewSplitter(left, right, true, 0.65f);
  ChildControl_Sizer* root = NewSizer(whole);
  Docking().containerWindow = CreateChildContainer(mainWindow);
  if (ChildContainerWindow() == 0) return;
  root->container = ChildContainerWindow();
  // However wide the workspace was left, it starts in the right half of the
  // window, so the molecule view has at least the left half.
  int half = win::GetClientRect(mainWindow).Width() / 2;
  if (half > 0) ContainerWidth() = std::min(ContainerWidth(), half);
  win::Rect r = win::GetClientRect(ChildContainerWindow());
  root->Place(win::Rect{r.right - ContainerWidth(), r.top, r.right, r.bottom});
  ShowCurrentMsaInViewer(viewer1->window);
  win::InvalidateWindow(ChildContainerWindow());
  // The main window's size notification puts the container at the right edge.
  ResizeChildContainer(mainWindow, win::WM_SIZE);
}

void OnProjectCommand(int32_t id) {
  if (CurrentChildWindow() != 0) ActivateChildControl(CurrentChildWindow());
  switch (id) {
    case kMenuOutputClear:
      if (ChildControl* c = FindChildControl(CurrentChildWindow()); c && win::IsRichEdit(c->clientWindow)) {
        win::RichEditSetText(c->clientWindow, "");
        if (W().outputPanes.count(c->window)) ClearOutputText();
      }
      return;
    case kMenuOutputSaveToFile:
      if (ChildControl* c = FindChildControl(CurrentChildWindow()); c && win::IsRichEdit(c->clientWindow))
        SaveTextOfWindow(c->clientWindow);
      return;
    case kMenuProjectExportCurrentMsa: ExportCurrentMsa(); return;
    case kMenuProjectAddMsaToProject: AddMsa(); return;
    case kMenuProjectMergeProject: MergeProject(); return;
    case kMenuProjectNewProject: NewProject(); return;
    case kMenuProjectOpenProject: OpenProject(); return;
    case kMenuProjectSaveProject: SaveProject(true); return;
    case kMenuProjectActivateAllSequences: SetAllActive(true); return;
    case kMenuProjectExportActiveSequences: ExportActive(); return;
    case kMenuProjectAddSequenceFromMolecule:
      AddSequenceFromMolecule();
      NotifyDataSourcesNow(kCodeActivityChanged, 0);
      return;
    case kMenuProjectAddSequencesFromFile: AddSequencesFromFile(ChooseSequenceFile(kFileSequences, true, false)); return;
    case kMenuProjectRemoveSelectedSequences: RemoveSelectedSequences(); return;
    case kMenuProjectUnactivateAllSequences: SetAllActive(false); return;
    case kMenuProjectTestCommand: Diagnostic(true); return;
    case kMenuProjectAddTreeToProject: AddTree(); return;
    case kMenuProjectExportCurrentTree: ExportCurrentTree(); return;
    case kMenuProjectCreateMsaFromActiveSequences: CreateMsaFromActiveSequences(); return;
    case kMenuProjectCreatePhylogeneticTreeFromCurrentMsa: CreatePhylogeneticTree(); return;
    case kMenuProjectCreateClustalTreeFromCurrentMsa: CreateClustalTree(); return;
    case kMenuProjectCreateClustalGuideTreeFromSequences: CreateClustalGuideTree(); return;
    case kMenuProjectCreateAncestralSequencesForCurrentTree: CreateAncestralSequences(false); return;
    default: return;
  }
}

bool OnProjectContextCommand(int id) {
  switch (id) {
    case kCtxAddSequencesFromFile: OnProjectCommand(kMenuProjectAddSequencesFromFile); return true;
    case kCtxNothing: return true;
    case kCtxCreateMsa: OnProjectCommand(kMenuProjectCreateMsaFromActiveSequences); return true;
    case kCtxCreateClustalTree: OnProjectCommand(kMenuProjectCreateClustalTreeFromCurrentMsa); return true;
    case kCtxActivateAll: OnProjectCommand(kMenuProjectActivateAllSequences); return true;
    case kCtxUnactivateAll: OnProjectCommand(kMenuProjectUnactivateAllSequences); return true;
    case kCtxAddMsa: OnProjectCommand(kMenuProjectAddMsaToProject); return true;
    case kCtxAddTree: OnProjectCommand(kMenuProjectAddTreeToProject); return true;
    case kCtxExportActive: OnProjectCommand(kMenuProjectExportActiveSequences); return true;
    case kCtxAncestral: CreateAncestralSequences(true); return true;
    case kCtxDiagnostic: Diagnostic(false); return true;
    case kCtxAddFromMolecule: OnProjectCommand(kMenuProjectAddSequenceFromMolecule); return true;
    case kCtxExportMsa: OnProjectCommand(kMenuProjectExportCurrentMsa); return true;
    case kCtxCreateTree: OnProjectCommand(kMenuProjectCreatePhylogeneticTreeFromCurrentMsa); return true;
    case kCtxOpenBeside: {
      // The file's objects join those already listed, each linked to its own.
      std::vector<std::string> paths = ChooseSequenceFile(kFileProject, false, false);
      if (!paths.empty()) {
        EnsureCurrentProject("newOne");
        MergeProjectFile(paths.front());
      }
      ClosingBroadcast();
      return true;
    }
    case kCtxSaveProject: SaveProject(false); return true;
    default: return false;
  }
}

void CreateWorkspaceInMainWindow(win::WindowHandle mainWindow) {
  if (W().enabled) CreateSequenceWorkspace(mainWindow);
}

std::optional<std::string> PromptForText(const std::string& caption, const std::string& prompt,
                                         const std::string& defaultText) {
  std::optional<std::string> entered;
  auto proc = [&](win::WindowHandle dialog, uint32_t message, win::WParam wParam, win::LParam) -> intptr_t {
    if (message == win::WM_INITDIALOG) {
      win::SetDlgItemText(dialog, kEnterTextPrompt, prompt);
      win::SetWindowText(dialog, caption);
      win::SetDlgItemText(dialog, kEnterTextField, defaultText);
      return 1;
    }
    if (message != win::WM_COMMAND) return 0;
    int id = static_cast<int>(win::LowWord(wParam));
    if (id == win::IDOK) {
      entered = win::GetDlgItemText(dialog, kEnterTextField);
      win::EndDialog(dialog, win::IDOK);
      return 1;
    }
    if (id == win::IDCANCEL) {
      entered.reset();
      win::EndDialog(dialog, win::IDCANCEL);
      return 1;
    }
    return 0;
  };
  intptr_t answer = win::DialogBoxParam(kEnterTextDialog, GetMainWindowHandle(), proc, 0);
  if (answer != win::IDOK) return std::nullopt;
  return entered.value_or(std::string());
}

void RegisterEnterTextDialog() {
  win::DialogTemplate enter;
  enter.number = kEnterTextDialog;
  enter.caption = "Enter Text";
  enter.controls = {DialogControl(kEnterTextPrompt, win::ControlKind::StaticText, "", 0, 0, 1, 3),
                    DialogControl(kEnterTextField, win::ControlKind::Edit, "", 1, 0, 1, 2),
                    DialogControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 1, 2),
                    DialogControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 2, 2)};
  win::RegisterDialogTemplate(enter);
}

void RegisterWorkspaceWindows() {
  W().enabled = true;
  RegisterMenus();
  RegisterEnterTextDialog();
  SetAddWindowProc(kCmdAddProjectWindow, ProjectWndProc);
  SetAddWindowProc(kCmdAddFunctionGraph, FunctionGraphWndProc);
  if (!WindowProcForAddCommand(kCmdAddSequenceViewer))
    SetAddWindowProc(kCmdAddSequenceViewer, PendingWindowProc("Seqs: ", 0));
  if (!WindowProcForAddCommand(kCmdAddTreeViewer)) SetAddWindowProc(kCmdAddTreeViewer, PendingWindowProc("Tree: ", 0));
  RegisterScripter();
  for (int id : {kMenuOutputClear, kMenuOutputSaveToFile, kMenuProjectCreateMsaFromActiveSequences,
                 kMenuProjectUnlistedA, kMenuProjectExportCurrentMsa, kMenuProjectAddMsaToProject,
                 kMenuProjectMergeProject, kMenuProjectNewProject, kMenuProjectOpenProject, kMenuProjectSaveProject,
                 kMenuProjectActivateAllSequences, kMenuProjectExportActiveSequences,
                 kMenuProjectAddSequenceFromMolecule, kMenuProjectAddSequencesFromFile,
                 kMenuProjectRemoveSelectedSequences, kMenuProjectUnactivateAllSequences, kMenuProjectTestCommand,
                 kMenuProjectCreatePhylogeneticTreeFromCurrentMsa, kMenuProjectCreateClustalTreeFromCurrentMsa,
                 kMenuProjectCreateClustalGuideTreeFromSequences, kMenuProjectCreateAncestralSequencesForCurrentTree,
                 kMenuProjectAddTreeToProject, kMenuProjectExportCurrentTree})
    SetMenuCommandHandler(id, OnProjectCommand);
  for (int id = kMenuGraphClearMolecule; id <= kMenuGraphProjectionOptions; ++id)
    SetMenuCommandHandler(id, [](int32_t command) { OnFunctionGraphCommand(command); });
  {
    SetOutputListener([](const std::string& text) {
      if (ChildContainerWindow() == 0) return;
      if (W().outputPanes.empty()) {
        // The first output opens the window beside the Scripter (or the current window).
        win::WindowHandle near = CurrentChildWindow();
        for (ChildControl* c : ChildControlList())
          if (c->HasOwnWindow() && !c->destroyed && win::GetWindowText(c->window) == "Scripter") near = c->window;
        ShowOutputWindow(near);
        return;  // the new window showed the whole text
      }
      AppendToPanes(text);
    });
  }
}

}  // namespace sequence
