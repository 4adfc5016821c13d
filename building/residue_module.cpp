/*
 * Connects residue building to the running workbench: the residue-labels variable, the text source
 * for labels, the entries of the Databases menu, the mutate dialog and the script command for
 * mutation. RegisterResidueModule clears state left from an earlier start before it registers
 * anything. A later change of the variable arrives in ResidueLabelsChanged, which writes the mode
 * into residue flags through SetModeOf and redraws.
 */
#include "building/residue_module.h"

#include <cstdint>

#include "building/amino_acid_builder.h"
#include "building/counter_ions.h"
#include "building/mutation.h"
#include "building/nucleic_acid_builder.h"
#include "command/command_roles.h"
#include "command/script_commands.h"
#include "building/residue_ends.h"
#include "building/residue_templates.h"
#include "command/companion_programs.h"
#include "command/menu_dispatcher.h"
#include "building/residues.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "lexory/ids.h"

namespace building {

namespace {

// Storage of the residue-labels variable, handed to the variable table by address, so it must live
// as long as the registration.
int32_t g_labelMode = 0;

// Walks molecules recursively and replaces the label bits of their residues, leaving the other
// flags as they are. The mode must already be masked, since it is or-ed in unchecked.
void SetModeOf(TreeNode* node, uint32_t mode, bool selectedOnly) {
  for (TreeNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
    if (child->kind == kMoleculeNodeType) {
      SetModeOf(child, mode, selectedOnly);
    } else if (child->kind == kResidueNodeType) {
      auto* residue = static_cast<ResidueNode*>(child);
      // Without selectedOnly this starts true and the atom loop never runs; otherwise one selected
      // atom is enough for the whole residue.
      bool selected = !selectedOnly;
      for (TreeNode* a = residue->firstChild; a != nullptr && !selected; a = a->nextSibling)
        if (a->kind == kAtomNodeType && (static_cast<AtomNode*>(a)->flags & kAtomSelected) != 0) selected = true;
      if (selected) residue->flags = (residue->flags & ~kResidueLabelModeMask) | mode;
    }
  }
}

void ResidueLabelsChanged(int32_t, int32_t value) {
  const uint32_t mode = static_cast<uint32_t>(value) & kResidueLabelModeMask;
  // With a selection, only residues holding selected atoms get the mode and the default for new
  // residues is not set here. Without one, the default and all residues in the tree change
  // together.
  const bool selection = IsAnythingSelected();
  if (!selection) {
    // The variable's storage is the default of new residues.
    SetResidueLabelMode(static_cast<int32_t>(mode));
    g_labelMode = static_cast<int32_t>(mode);
  }
  if (WorkspaceNode* workspace = GetWorkspace()) SetModeOf(workspace, mode, selection);
  RequestRedraw();
}

}  // namespace

namespace {

// The residue items answer residue-label with the text the view draws.
class ResidueLabelsOfTheTemplates : public ResidueLabels {
 public:
  std::string LabelText(const ResidueNode* residue) override { return FormatResidueLabel(residue); }
};

}  // namespace

void RegisterResidueModule() {
  // The template cache and the builders' palettes hold names of the string
  // pool, which each start begins anew: a start reads them again.
  FreeResidueTemplateCache();
  ResetAminoAcidBuilder();
  ResetNucleicAcidBuilder();
  // Static because the role is given its address, which has to stay valid after this function
  // returns.
  static ResidueLabelsOfTheTemplates labels;
  ResidueLabelsRole().Install(&labels);
  // Read before the registration so that the variable starts out equal to the mode in force.
  g_labelMode = GetResidueLabelMode();
  RegisterEnumVariable(kItemResidueLabels, &g_labelMode, 0, 0xE00, ResidueLabelsChanged, kResidueLabelModeList);
  RegisterAminoAcidVariables();
  RegisterNucleicAcidVariables();
  constexpr MenuBarMenu kDatabases = MenuBarMenu::Databases;
  RegisterMenuCommand({.id = kMenuDatabasesAminoAcids,
                       .caption = "&Amino Acids...",
                       .place = {kDatabases, 0, 0},
                       .handler = [](int32_t) { OpenAminoAcidsDialog(); }});
  RegisterMenuCommand({.id = kMenuDatabasesNucleicAcids,
                       .caption = "&Nucleic Acids...",
                       .place = {kDatabases, 0, 1},
                       .handler = [](int32_t) { OpenNucleicAcidsDialog(); }});
  RegisterMenuCommand({.id = kMenuDatabasesSequences,
                       .caption = "&Sequences",
                       .place = {kDatabases, 0, 2},
                       .handler = [](int32_t) { SpawnModule("rururidura.exe"); }});
  // The menu passes a null name, whereas the script command bound below passes its argument; both
  // end in MutateCommand. From here on the entries set takesUndoCopy, unlike the three above.
  RegisterMenuCommand({.id = kMenuDatabasesMutate,
                       .caption = "&Mutate...",
                       .place = {kDatabases, 1, 0},
                       .handler = [](int32_t id) { MutateCommand(id, nullptr); },
                       .takesUndoCopy = true});
  RegisterMenuCommand({.id = kMenuDatabasesMakeZwitterion,
                       .caption = "Make &Zwitterion",
                       .place = {kDatabases, 1, 2},
                       .handler = [](int32_t) { MakeZwitterionCommand(); },
                       .takesUndoCopy = true});
  RegisterMenuCommand({.id = kMenuDatabasesRemoveIonicEnds,
                       .caption = "Remove &Ionic Ends",
                       .place = {kDatabases, 1, 3},
                       .handler = [](int32_t) { RemoveIonicEndsCommand(); },
                       .takesUndoCopy = true});
  RegisterMenuCommand({.id = kMenuDatabasesAddCounterIons,
                       .caption = "Add &Counter Ions...",
                       .place = {kDatabases, 1, 4},
                       .handler = [](int32_t) { AddCounterIonsCommand(); },
                       .takesUndoCopy = true});
  RegisterMutateDialog();
  BindStringArgCommand(kItemMutate, [](int32_t item, const char* name) { MutateCommand(item, name); });
}

void FreeResidueModule() { FreeResidueTemplateCache(); }

}  // namespace building
