#include "files/custom_substituent.h"

#include <cstdio>
#include <vector>

#include "building/model_build_command.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/selection_operations.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "files/file_types.h"
#include "files/kept_settings.h"
#include "files/kvn_writer.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/win/message_box.h"

namespace files {

namespace {

constexpr const char* kFileName = "customsubstituent.kvn";
constexpr int32_t kHydrogen = 1;

MoleculeNode* LastMoleculeNode() {
  MoleculeNode* last = nullptr;
  for (TreeNode* n = GetWorkspace()->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kMoleculeNodeType) last = static_cast<MoleculeNode*>(n);
  return last;
}

std::vector<AtomNode*> AtomsOf(TreeNode* node) {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, node, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* n = NextWalkNode(&w)) atoms.push_back(static_cast<AtomNode*>(n));
  return atoms;
}

bool IsIn(const std::vector<AtomNode*>& atoms, const AtomNode* atom) {
  for (const AtomNode* a : atoms)
    if (a == atom) return true;
  return false;
}

AtomNode* FirstNeighbour(const AtomNode* atom) {
  for (int i = 0; i < atom->neighbourCount && i < kMaxNeighbours; ++i)
    if (atom->neighbours[i] != nullptr) return atom->neighbours[i];
  return nullptr;
}

// Reads the group file as a new molecule, in the native format whatever the
// current file type is.
void ReadGroup(const std::string& path) {
  const int32_t type = GetFileType();
  SetFileType(kFileTypeKvn);
  ErrorFrame frame;
  try {
    ReadMoleculeFile(path.c_str(), nullptr, 0);
  } catch (const NumberedError&) {
  }
  SetFileType(type);
  PopErrorFrame(0);
}

}  // namespace

std::string CustomSubstituentReadPath() { return platform::DataFilePath(kFileName); }

std::string CustomSubstituentWritePath() { return platform::UserDataFolder() + "/" + kFileName; }

void CustomSubstituentCommand() {
  const std::string path = CustomSubstituentReadPath();
  if (std::FILE* probe = std::fopen(path.c_str(), "r")) {
    std::fclose(probe);
  } else {
    ShowMessageBox(0, "", "File open of custom substituent failed.", platform::win::MB_OK);
  }
  // The group brings atoms only: the system keeps its own comment,
  // temperature, charge, force field and view.
  const KeptDocumentSettings kept;
  ReadGroup(path);
  kept.Restore();
  AddRecentFile(path.c_str());
  MoleculeNode* group = LastMoleculeNode();
  if (group == nullptr) return;
  const std::vector<AtomNode*> groupAtoms = AtomsOf(group);
  if (groupAtoms.empty()) return;
  // The marked atom stands in for the host atom; its neighbour bonds to it.
  AtomNode* marker = groupAtoms.back();
  for (AtomNode* atom : groupAtoms)
    if ((atom->flags & kAtomSelected) != 0) {
      marker = atom;
      break;
    }
  AtomNode* hydrogen = nullptr;
  const NamedSelection* selection = GetCurrentSelection();
  for (int32_t i = 0; selection != nullptr && i < selection->count; ++i) {
    AtomNode* atom = selection->atoms[i];
    if (atom != nullptr && atom->element == kHydrogen && !IsIn(groupAtoms, atom)) {
      hydrogen = atom;
      break;
    }
  }
  AtomNode* joint = FirstNeighbour(marker);
  AtomNode* host = hydrogen != nullptr ? FirstNeighbour(hydrogen) : nullptr;
  // Without an atom to join on either side the group stays a molecule of its own.
  if (hydrogen == nullptr || joint == nullptr || host == nullptr) return;
  DeleteAtom(marker, true);
  DeleteAtom(hydrogen, true);
  SetBondOrder(joint, host, kBondSingle, true, true, false, true);
  // Only the group is built: the host keeps its place.
  ClearSelection();
  SelectBondSide(GetCurrentSelection(), 1, kSelectAtoms, joint, host);
  SelectInCurrentSelection(0, kSelectAtoms, 0, host);
  ModelBuildCommand();
  ClearSelection();
  NotifySelectionChanged(0);
}

void SaveCustomSubstituent() {
  const std::string path = CustomSubstituentWritePath();
  std::FILE* stream = OpenStreamChecked(path.c_str(), "w");
  ErrorFrame frame;
  try {
    WriteKvnFile(stream, nullptr, path.c_str());
  } catch (const NumberedError&) {
  }
  std::fclose(stream);
  PopErrorFrame(0);
}

void RegisterCustomSubstituentCommands() {
  // Both work on exactly one selected hydrogen: the one the group replaces,
  // or the one whose neighbour is the saved group's point of attachment.
  RegisterMenuCommand({.id = kMenuBuildSubstituteCustom,
                       .caption = "Substitute Custom...",
                       .place = {MenuBarMenu::Build, 5, 10},
                       .handler = [](int32_t) { CustomSubstituentCommand(); },
                       .takesUndoCopy = true,
                       .enabled = [] { return CountSelectedHydrogens(true) == 1; }});
  RegisterMenuCommand({.id = kMenuBuildSaveSubstituent,
                       .caption = "Save Custom Substituent...",
                       .place = {MenuBarMenu::Build, 5, 11},
                       .handler = [](int32_t) { SaveCustomSubstituent(); },
                       .enabled = [] { return CountSelectedHydrogens(true) == 1; }});
}

}  // namespace files
