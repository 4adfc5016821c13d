/*
 * Fits the molecular system into a rectangular periodic box and fills that box with water.
 * PlanSolventBox measures the atoms and works out a turn, a shift and a box edge without moving
 * anything; ApplySolventBoxPlan then moves the atoms, and SolvateInWaterBox sets the box and
 * cutoffs and reads the water. The steps must run in that order, as the filling measures from the
 * centre the move creates. The menu command lets a dialog edit the edges through the shared
 * BoxState, while the script commands take the cubic edge or edges given as arguments.
 */
#include "compute/box/periodic_box.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "building/build_dialogs.h"
#include "building/transforms.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/status_line.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "compute/options/option_state.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/interactive_read_monitor.h"
#include "files/water_box.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_types.h"

namespace compute {

namespace win = platform::win;

namespace {

// The solvent distance outlives a command and serves the next one; the plan and edges are written
// afresh each time the dialog is opened.
struct BoxState {
  double solventDistance = kDefaultSolventDistance;
  // While the dialog is open: the plan and the edges shown.
  SolventBoxPlan plan;
  double edges[3] = {0, 0, 0};
};

BoxState& PeriodicBoxState() {
  static BoxState state;
  return state;
}

// The kind is checked before the cast, because the walk may hand out nodes that are not atoms.
std::vector<AtomNode*> SystemAtoms() {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w))
    if (node->kind == kAtomNodeType) atoms.push_back(static_cast<AtomNode*>(node));
  return atoms;
}

// Each result is the dot product of a rotation row with the offset from the pivot, so the rows are
// the new x, y and z axes. The plan's shift and flip are not applied here.
Vector3 Turned(const SolventBoxPlan& plan, const Vector3& p) {
  const double d[3] = {p.x - plan.pivot.x, p.y - plan.pivot.y, p.z - plan.pivot.z};
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = plan.rotation[i][0] * d[0] + plan.rotation[i][1] * d[1] + plan.rotation[i][2] * d[2];
  return {r[0], r[1], r[2]};
}

Vector3 Position(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void SetRow(double row[3], const Vector3& v) {
  row[0] = v.x;
  row[1] = v.y;
  row[2] = v.z;
}

// The box is dropped: no edges, no periodic boundaries, no box drawn.
void DropBox() {
  const double none[3] = {0, 0, 0};
  SetPeriodicBox(none, false);
  ViewOfDocument()->RebuildPeriodicBox();
}

// Accepts the plan: the solute moves into the box, which is then filled.
void PlaceAndSolvate(const SolventBoxPlan& plan, const double box[3]) {
  // The move comes first: it centres the solute on the origin, and SolvateInWaterBox works with
  // half lengths from there.
  ApplySolventBoxPlan(plan);
  SolvateInWaterBox(plan.extent, box, DocumentReadMonitor());
}

// ---- The dialog ------------------------------------------------------------------------------

std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void ShowWaterCount(win::WindowHandle dialog) {
  win::SetDlgItemText(dialog, kBoxWaterCount, std::to_string(MaximumWaterCount(PeriodicBoxState().edges)));
}

// Works on the plan and edges that RunPeriodicBoxCommand puts in BoxState before opening the
// dialog. The dialog closes with 1 for OK and 0 for Cancel, and that result tells the command
// whether to use the edges.
intptr_t PeriodicBoxProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  BoxState& s = PeriodicBoxState();
  switch (message) {
    case win::WM_INITDIALOG: {
      OpenBuildDialog(dialog, kPeriodicBoxDialog);
      const double extent[3] = {s.plan.extent.x, s.plan.extent.y, s.plan.extent.z};
      for (int i = 0; i < 3; ++i) {
        win::SetDlgItemText(dialog, kBoxSoluteExtentX + i, Formatted("%.7f", extent[i]));
        win::SetDlgItemText(dialog, kBoxEdgeX + i, Formatted("%.7g", s.edges[i]));
        LimitDialogItemText(dialog, kBoxEdgeX + i, 13);
      }
      win::SetDlgItemText(dialog, kBoxSolventDistance, Formatted("%.7g", s.solventDistance));
      LimitDialogItemText(dialog, kBoxSolventDistance, 13);
      ShowWaterCount(dialog);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      if (id >= kBoxEdgeX && id < kBoxEdgeX + 3) {
        if (win::HighWord(w) != win::EN_CHANGE) return 0;
        double value = 0;
        // The water count follows the typing. Text that is not yet a number, such as an empty
        // field, leaves the last edge and count standing; ranges are checked only on OK.
        if (std::sscanf(win::GetDlgItemText(dialog, id).c_str(), "%lf", &value) == 1) {
          s.edges[id - kBoxEdgeX] = value;
          ShowWaterCount(dialog);
        }
        return 1;
      }
      if (id == win::IDCANCEL) {
        CloseBuildDialog(dialog, kPeriodicBoxDialog, 0);
        return 1;
      }
      if (id != win::IDOK) return 0;
      double distance = 0;
      // A refused value returns without closing, so the dialog stays open for another try.
      if (!GetDialogItemDouble(dialog, &distance, kBoxSolventDistance, 0, kMaximumSolventDistance, 0, true))
        return 1;
      const double extent[3] = {s.plan.extent.x, s.plan.extent.y, s.plan.extent.z};
      double edges[3];
      // An edge may not be shorter than the solute's extent along that axis. The values are read
      // into locals so that nothing is stored until all of them have passed.
      for (int i = 0; i < 3; ++i)
        if (!GetDialogItemDouble(dialog, &edges[i], kBoxEdgeX + i, extent[i], kMaximumBoxEdge, 0, true)) return 1;
      for (int i = 0; i < 3; ++i) s.edges[i] = edges[i];
      s.solventDistance = distance;
      CloseBuildDialog(dialog, kPeriodicBoxDialog, 1);
      return 1;
    }
    default:
      return 0;
  }
}

void RegisterTemplate() {
  win::DialogTemplate t{kPeriodicBoxDialog, "Periodic Box Options", {}};
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::GroupBox, "Solute", 0, 0));
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::GroupBox, "Periodic Box", 0, 2));
  const char* axes[] = {"X:", "Y:", "Z:"};
  // The control ids run on from the X id, which lets PeriodicBoxProc address an axis as id plus 0,
  // 1 or 2. The '&' marks the letter that serves as keyboard shortcut.
  for (int i = 0; i < 3; ++i) {
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, axes[i], 1 + i, 0));
    t.controls.push_back(win::TemplateControl(kBoxSoluteExtentX + i, win::ControlKind::StaticText, "", 1 + i, 1));
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, std::string("&") + axes[i], 1 + i, 2));
    t.controls.push_back(NumberField(kBoxEdgeX + i, 1 + i, 3));
  }
  t.controls.push_back(
      win::TemplateControl(0, win::ControlKind::StaticText, "Maximum number of water molecules:", 4, 0));
  t.controls.push_back(win::TemplateControl(kBoxWaterCount, win::ControlKind::StaticText, "", 4, 1));
  t.controls.push_back(
      win::TemplateControl(0, win::ControlKind::StaticText, "Minimum &solvent-solute distance:", 5, 0));
  t.controls.push_back(NumberField(kBoxSolventDistance, 5, 1));
  AddOkCancel(&t, 4);
  win::RegisterDialogTemplate(t);
}

// ---- Commands ----------------------------------------------------------------------------------

void OnSolvate(int32_t) { RunPeriodicBoxCommand(false); }

// The plan is made before the arguments are read, because the solute's extents are the lower
// limits for the edges. No atom moves until all three edges are read.
void OnSolvateBox(int32_t item, ValueBuffer* arguments) {
  double box[3];
  const SolventBoxPlan plan = PlanSolventBox();
  if (!plan.fits) return;
  const double extent[3] = {plan.extent.x, plan.extent.y, plan.extent.z};
  // "x, y, z" as the help gives it, or the three numbers apart.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) SkipArgumentSeparator(arguments);
    box[i] = ReadDoubleArgument(item, arguments, extent[i], kMaximumBoxEdge, 0);
  }
  PlaceAndSolvate(plan, box);
}

void WriteNoBoxValue(int32_t, ValueBuffer*) {}

}  // namespace

// Twice the longest extent, held between the two limits: a solute of 10 by 6 by 4 asks for an edge
// of 20.
double CubicBoxEdge(const Vector3& extent) {
  const double largest = 2 * std::max({extent.x, extent.y, extent.z});
  if (largest <= kMinimumCubicEdge) return kMinimumCubicEdge;
  if (largest >= kMaximumBoxEdge) return kMaximumBoxEdge;
  return largest;
}

// Rounds up, so a fraction of a molecule counts as a whole one; a box with an edge of 0 gives 0.
int32_t MaximumWaterCount(const double box[3]) {
  return static_cast<int32_t>(std::ceil(box[0] * box[1] * box[2] * kWatersPerCubicAngstrom));
}

// Apart from status lines and a warning, this changes nothing, so a caller can still give up after
// seeing the plan.
SolventBoxPlan PlanSolventBox() {
  SolventBoxPlan plan;
  const std::vector<AtomNode*> atoms = SystemAtoms();
  if (!atoms.empty()) {
    plan.empty = false;
    ShowStructureStatus(kStatusBoxPrincipalAxes);
    Vector3 axes[3];
    double moments[3];
    ComputePrincipalAxes(axes, moments, &plan.pivot, nullptr);
    // The primary axis (the smallest moment) along z, the secondary along x.
    SetRow(plan.rotation[0], axes[1]);
    // z cross x gives y, which makes the three rows a right-handed frame. The opposite order would
    // mirror the molecule and swap its chirality.
    SetRow(plan.rotation[1], Cross(axes[0], axes[1]));
    SetRow(plan.rotation[2], axes[0]);
    // The bounds start at the first atom rather than at zero, which would pull the origin into the
    // box even if no atom lies there.
    Vector3 low = Turned(plan, Position(atoms[0]));
    Vector3 high = low;
    for (AtomNode* atom : atoms) {
      const Vector3 q = Turned(plan, Position(atom));
      // Bounds are taken over atom centres; atom radii do not count.
      low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
      high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
    }
    plan.extent = {high.x - low.x, high.y - low.y, high.z - low.z};
    ShowStructureStatus(kStatusBoxSoluteExtent, plan.extent.x, plan.extent.y, plan.extent.z);
    // The midpoint of the bounds. With x running from -2 to 6 the extent is 8 and the shift 2, so
    // the shifted atoms run from -4 to 4.
    plan.shift = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    // The centre of mass sits at -shift: keep it in the lower half in z, then in y.
    if (-plan.shift.z > 0) {
      // Two signs change together, which is a half turn about y and not a reflection, so
      // handedness is kept. If the y case below applies as well, x changes sign twice and ends as
      // it began.
      plan.flip[0] = -plan.flip[0];
      plan.flip[2] = -plan.flip[2];
    }
    if (-plan.shift.y > 0) {
      plan.flip[0] = -plan.flip[0];
      plan.flip[1] = -plan.flip[1];
    }
  }
  plan.edge = CubicBoxEdge(plan.extent);
  // This fails only when CubicBoxEdge has stopped at kMaximumBoxEdge and the solute is longer than
  // that; below the limit the edge is at least twice the longest extent.
  plan.fits = plan.extent.x <= plan.edge && plan.extent.y <= plan.edge && plan.extent.z <= plan.edge;
  if (!plan.fits) ShowWarning(kWarnSoluteTooLarge, plan.extent.x, plan.extent.y, plan.extent.z);
  return plan;
}

// The plan holds for the coordinates it was computed from and is to be applied once; a second call
// would turn the already turned atoms again. Each atom is turned, then shifted, then flipped,
// which leaves the bounds centred on the origin.
void ApplySolventBoxPlan(const SolventBoxPlan& plan) {
  if (plan.empty) return;
  for (AtomNode* atom : SystemAtoms()) {
    const Vector3 q = Turned(plan, Position(atom));
    atom->point.x = plan.flip[0] * (q.x - plan.shift.x);
    atom->point.y = plan.flip[1] * (q.y - plan.shift.y);
    atom->point.z = plan.flip[2] * (q.z - plan.shift.z);
  }
  RecomputeStoredSelectionCentre();
  MarkStructureChanged();
  ViewOfDocument()->ScaleToFit();
}

double GetSolventDistance() { return PeriodicBoxState().solventDistance; }
void SetSolventDistance(double distance) { PeriodicBoxState().solventDistance = distance; }

// The box is kept in the run options, not in BoxState, so this answers the box in force and not
// the edges being edited in the dialog.
void GetPeriodicBox(double box[3]) {
  for (size_t i = 0; i < 3; ++i) box[i] = Options().run.boxSize[i];
}

// Answers the number that ReadWaterBoxFile reports, or 0 when reading raises an error. Such an
// error ends here: the run settings are put back, but the solute keeps the place
// ApplySolventBoxPlan gave it.
int32_t SolvateInWaterBox(const Vector3& extent, const double box[3], ReadMonitor& monitor) {
  const int cursor = win::SetCursor(win::IDC_WAIT);
  // A copy, taken before the setters below change the options, so that the catch can restore the
  // old values.
  const OptionState before = Options();
  const double distance = PeriodicBoxState().solventDistance;
  // Half the solute plus the solvent distance on each side: an extent of 10 and a distance of 2
  // give 7.
  const double inner[3] = {extent.x / 2 + distance, extent.y / 2 + distance, extent.z / 2 + distance};
  const double half[3] = {box[0] / 2, box[1] / 2, box[2] / 2};
  const std::string path = WaterBoxFilePath(box);
  SetPeriodicBox(box, true);
  // Half the shortest edge is the longest cutoff at which an atom meets no more than one periodic
  // image of another. A box of 30 by 20 by 24 gives an outer cutoff of 10 and an inner one of 6;
  // under an outer cutoff of 4 the inner one is 0 instead of negative.
  const double outer = std::min({box[0], box[1], box[2]}) / 2;
  SetCutoffType(1);
  SetOuterCutoff(outer);
  SetInnerCutoff(outer < 4 ? 0 : outer - 4);
  int32_t added = 0;
  ErrorFrame frame;
  try {
    added = ReadWaterBoxFile(path.c_str(), inner, half, distance, monitor);
    MarkStructureChanged();
  } catch (const NumberedError&) {
    // Nothing was added: the run settings go back to what they were.
    const double old[3] = {before.run.boxSize[0], before.run.boxSize[1], before.run.boxSize[2]};
    SetPeriodicBox(old, before.run.periodicBoundaries != 0);
    SetCutoffType(before.forceField.cutoffType);
    SetOuterCutoff(before.forceField.outerCutoff);
    SetInnerCutoff(before.forceField.innerCutoff);
  }
  win::SetCursor(cursor);
  PopErrorFrame(0);
  return added;
}

// Without the dialog the cubic edge of the plan is used for all three sides. If the solute does
// not fit, PlanSolventBox has already warned and nothing is changed.
void RunPeriodicBoxCommand(bool withDialog) {
  ErrorFrame frame;
  try {
    const int cursor = win::SetCursor(win::IDC_WAIT);
    SolventBoxPlan plan = PlanSolventBox();
    win::SetCursor(cursor);
    if (plan.fits) {
      double box[3] = {plan.edge, plan.edge, plan.edge};
      if (withDialog) {
        // The dialog procedure reads its plan and edges from the shared state, so both must be
        // there before the dialog opens.
        PeriodicBoxState().plan = plan;
        for (int i = 0; i < 3; ++i) PeriodicBoxState().edges[i] = box[i];
        if (RunModalDialog(kPeriodicBoxDialog, PeriodicBoxProc, 0) == 1) {
          for (int i = 0; i < 3; ++i) box[i] = PeriodicBoxState().edges[i];
          PlaceAndSolvate(plan, box);
        } else {
          // Cancel does more than leave things alone: it also removes a box that was set before
          // the command.
          DropBox();
        }
      } else {
        PlaceAndSolvate(plan, box);
      }
      RecomputeStoredSelectionCentre();
    }
  } catch (const NumberedError&) {
  }
  PopErrorFrame(0);
}

// The template is registered ahead of the menu command that opens it by its id.
void RegisterPeriodicBox() {
  RegisterTemplate();
  RegisterMenuCommand({.id = kMenuSetupPeriodicBox,
                       .caption = "Periodic &Box...",
                       .place = {MenuBarMenu::Setup, 2, 0},
                       .handler = [](int32_t) { RunPeriodicBoxCommand(true); }});
  RegisterCommand(kItemSolvate, kItemWritable, OnSolvate);
  RegisterScalarItem(kItemSolvateBox, kItemWritable | kElementRealList, OnSolvateBox, WriteNoBoxValue);
}

// Brings back the default solvent distance as well as clearing the dialog's plan and edges; the
// registered commands stay.
void ResetPeriodicBox() { PeriodicBoxState() = BoxState{}; }

}  // namespace compute
