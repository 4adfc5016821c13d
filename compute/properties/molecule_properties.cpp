/*
 * Shows the results of the last computation in display-only dialogs chosen by the number of
 * selected atoms: one gives atomic properties, two a pair's distance and bond order, any other
 * number the molecule's totals. ShowPropertiesDialog picks the dialog, RunDisplayDialog runs it
 * and calls a fill function when it opens, and OpenDetails starts further dialogs from the
 * molecule's buttons. What is filled in depends on computedWith, the options of the last run. Spin
 * values live in a separate static map that is filled from outside. RegisterPropertiesModule has
 * to run first, as it supplies the dialog templates.
 */
#include "compute/properties/molecule_properties.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "compute/basis/basis_sets.h"
#include "compute/compute_menu_rules.h"
#include "compute/compute_state.h"
#include "compute/quantum/quantum_results.h"
#include "compute/runs/compute_runs.h"
#include "compute/runs/polarizability_dialog.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/numbered_text.h"
#include "core/object_heap.h"
#include "core/tree_walker.h"
#include "lexory/ids.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "platform/text/format_text.h"
#include "view/view_roles.h"
#include "protocol/catalogue.h"

namespace compute {

namespace properties {
namespace {

namespace win = platform::win;

// Nuclear gyromagnetic constants and s-orbital densities at the nucleus of
// the elements whose values are fixed (the densities as set for the quantum
// methods).
struct NuclearConstants {
  int32_t z;
  double gamma;
  double density;
};
// An element without a row, such as z = 5, gets no coupling at all, while z = 18 has a row of
// zeros and gets a coupling of 0.
constexpr NuclearConstants kNuclei[] = {
    {1, 26752.0, 0.338},   {2, -20380.0, 3.599422}, {3, 10396.4, 0.12928}, {4, -3759.4, 0.597393},
    {6, 6728.0, 2.042},    {7, 1933.7, 3.292},      {8, -3627.9, 4.1082},  {9, 25181.0, 29.84},
    {17, 2621.2, 0.26486}, {18, 0.0, 0.0},
};
constexpr double kCouplingFactor = 0.059648;

struct PropertiesState {
  // Keyed by serial rather than by pointer, so the map holds no reference to an atom that may be
  // deleted. The first number is the spin population shown in the dialog; the second enters only
  // the coupling formula for methods that are not semi-empirical.
  std::map<uint64_t, std::array<double, 2>> spins;  // by atom serial
};
PropertiesState& MoleculePropertiesState() {
  static PropertiesState s;
  return s;
}

// The result follows the order of the tree, not the order in which the user picked the atoms, so
// the first and second atom of a pair are decided by their place in the workspace.
std::vector<AtomNode*> SelectedAtoms() {
  std::vector<AtomNode*> out;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w)) {
    auto* atom = static_cast<AtomNode*>(node);
    if ((atom->flags & kAtomSelected) != 0) out.push_back(atom);
  }
  return out;
}

// Asks about the method of the last run, not the one now chosen in the options, because the
// dialogs describe results that already exist.
bool Quantum() { return Compute().computedWith.calculationMethod != kMolecularMechanics; }

// Declared ahead because the two functions call each other: RunDisplayDialog forwards button
// presses here, and OpenDetails runs another display dialog on top.
void OpenDetails(int id);

// A display-only dialog: OK and Cancel close it, its place is kept; the
// "Details..." buttons of Molecule Properties open their dialogs.
void RunDisplayDialog(int number, std::function<void(win::WindowHandle)> fill) {
  // The handler captures number and fill by value, so it does not depend on the caller's
  // variables. Filling happens once, at WM_INITDIALOG, and the values are not refreshed while the
  // dialog is open.
  RunModalDialog(
      number,
      [number, fill](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
        if (message == win::WM_INITDIALOG) {
          PlaceWindow(dialog, false, true, number);
          fill(dialog);
          return 1;
        }
        if (message != win::WM_COMMAND) return 0;
        // The low 16 bits of the WM_COMMAND parameter carry the control id; the high bits hold the
        // notification code and have to be masked off.
        const int id = static_cast<int>(w & 0xFFFF);
        if (id == win::IDOK || id == win::IDCANCEL) {
          PlaceWindow(dialog, false, false, number);
          win::EndDialog(dialog, id);
          return 1;
        }
        if (number != kMoleculePropertiesDialog) return 0;
        OpenDetails(id);
        return 1;
      },
      0);
}

// True for the semi-empirical methods whose energy is a heat of formation
// (their catalogue rows say so); the others compute total valence energies
// and define none.
bool DefinesHeatOfFormation(int32_t semiEmpiricalMethod) {
  return MethodDefinesHeatOfFormation(kSemiEmpirical, semiEmpiricalMethod);
}

// The catalogue row of the last run's method.
const protocol::catalogue::MethodRow* LastRunRow() {
  const RunOptions& c = Compute().computedWith;
  return protocol::catalogue::FindMethod(c.calculationMethod, c.semiEmpiricalMethod);
}

// Fields that the method does not supply are simply left blank. A molecular mechanics run fills
// the total energy alone, while an ab initio run adds binding, electronic and nuclear energy, and
// the MP2 energy if that was switched on.
void FillEnergies(win::WindowHandle d) {
  const auto& res = Compute().results;
  const int32_t method = Compute().computedWith.calculationMethod;
  // A semi-empirical field solved to self-consistency has its binding,
  // electronic and nuclear energies (a method without one diagonalises once).
  const protocol::catalogue::MethodRow* row = LastRunRow();
  // FindMethod may answer null for a method it does not list, so row is tested before its offers
  // are read.
  const bool semi = method == kSemiEmpirical && row != nullptr && row->offers.selfConsistent;
  const bool full = method == kAbInitio || method == kDensityFunctional;
  win::SetDlgItemText(d, kTotalEnergyField, platform::FormatText("%.10g", res.totalEnergy));
  if (semi)
    win::SetDlgItemText(d, 4171,
                        DefinesHeatOfFormation(Compute().computedWith.semiEmpiricalMethod)
                            ? platform::FormatText("%.10g", res.heatOfFormation)
                            : NumberedText(kMsgNoHeatOfFormation));
  if (semi || full) {
    win::SetDlgItemText(d, 4191, platform::FormatText("%.10g", res.bindingEnergy));
    win::SetDlgItemText(d, 4146, platform::FormatText("%.10g", res.electronicEnergy));
    win::SetDlgItemText(d, 4147, platform::FormatText("%.10g", res.nuclearEnergy));
  }
  if (full && Compute().computedWith.abInitio.mp2 != 0) win::SetDlgItemText(d, 4148, platform::FormatText("%.10g", res.mp2Energy));
}

void FillDipole(win::WindowHandle d) {
  const auto& res = Compute().results;
  win::SetDlgItemText(d, kDipoleField, platform::FormatText("%.5f", res.dipoleMoment));
  // Relies on the X, Y and Z fields having consecutive ids: 4161, 4162 and 4163 in the Dipole
  // Moment template. The gradient fields use 4164 to 4166 in the same way.
  for (int i = 0; i < 3; ++i) win::SetDlgItemText(d, 4161 + i, platform::FormatText("%.5f", res.dipoleVector[static_cast<size_t>(i)]));
}

void FillGradients(win::WindowHandle d) {
  const auto& res = Compute().results;
  win::SetDlgItemText(d, kRmsGradientField, platform::FormatText("%.5f", res.rmsGradient));
  for (int i = 0; i < 3; ++i)
    win::SetDlgItemText(d, 4164 + i, platform::FormatText("%.5f", res.gradientComponents[static_cast<size_t>(i)]));
}

// An id that matches none of the buttons does nothing. The gradient and polarizability conditions
// are tested again here, so opening these dialogs does not rest on the state of the button alone.
void OpenDetails(int id) {
  if (id == kEnergyDetails) RunDisplayDialog(kEnergeticPropertiesDialog, FillEnergies);
  if (id == kDipoleDetails) RunDisplayDialog(kDipoleMomentDialog, FillDipole);
  if (id == kGradientDetails && GradientAvailable()) RunDisplayDialog(kGradientsDialog, FillGradients);
  if (id == kPolarizabilityDetails && Compute().computedWith.quantum.polarizability != 0) RunPolarizabilitiesDialog();
}

// Gives fewer digits than the details dialogs: a total energy of -12345.678901 reads -12345.7 here
// and -12345.6789 under the energy details.
void FillMolecule(win::WindowHandle dialog) {
  const auto& r = Compute().results;
  win::SetDlgItemText(dialog, kTotalEnergyField, platform::FormatText("%.6g", r.totalEnergy));
  win::SetDlgItemText(dialog, kDipoleField, platform::FormatText("%.4g", r.dipoleMoment));
  const bool gradient = GradientAvailable();
  win::EnableDlgItem(dialog, kGradientDetails, gradient);
  if (gradient) win::SetDlgItemText(dialog, kRmsGradientField, platform::FormatText("%.4g", r.rmsGradient));
  // The option alone is not enough: the run must also have left a valid polarizability. Otherwise
  // the button is disabled and the field stays blank.
  const bool polarizability = Compute().computedWith.quantum.polarizability != 0 && ComputeRuns().polarizability.valid;
  win::EnableDlgItem(dialog, kPolarizabilityDetails, polarizability);
  if (polarizability) win::SetDlgItemText(dialog, 4121, platform::FormatText("%.4g", std::fabs(ComputeRuns().polarizability.mean)));
}

void FillAtom(win::WindowHandle dialog, AtomNode* atom) {
  win::SetDlgItemText(dialog, kSymbolField, GetElementSymbol(atom->element));
  win::SetDlgItemText(dialog, kMassField, platform::FormatText("%.5g", atom->mass));
  win::SetDlgItemText(dialog, kAtomicNumberField, std::to_string(atom->element));
  win::SetDlgItemText(dialog, kChargeField, platform::FormatText("%.4f", atom->charge));
  const int32_t method = Compute().computedWith.calculationMethod;
  if (method == kAbInitio || method == kDensityFunctional) {
    // A negative index means that no basis set is assigned. It is turned into an empty name before
    // the lookup, and an empty name is shown as "None".
    const std::string name = atom->basisSet < 0 ? std::string() : GetBasisSetName(atom->basisSet);
    win::SetDlgItemText(dialog, 4181, name.empty() ? "None" : name);
  }
  // In this code the map changes only through PutAtomSpinValues and ResetProperties, so values of
  // an earlier run may still be there. The Quantum() test keeps them off the dialog after a
  // molecular mechanics run.
  if (const auto spins = AtomSpinValues(atom); spins && Quantum()) {
    win::SetDlgItemText(dialog, kSpinField, platform::FormatText("%.4f", (*spins)[0]));
    const protocol::wire::QuantumOptionRecord& q = Compute().computedWith.quantum;
    const auto coupling =
        FermiContactCoupling(method, atom->element, (*spins)[0], (*spins)[1], q.multiplicity, q.uhf != 0);
    if (coupling) win::SetDlgItemText(dialog, kCouplingField, platform::FormatText("%.4f", *coupling));
  }
  if (GradientAvailable()) {
    int32_t n = 0;
    TreeWalker w;
    MoleculeNode* molecule = static_cast<MoleculeNode*>(FindAncestorOfType(atom, kMoleculeNodeType));
    // Counts the shown atoms of the atom's molecule. An atom without a molecule above it is walked
    // by itself, so no null root reaches the walker.
    BeginWalk(&w, molecule != nullptr ? static_cast<TreeNode*>(molecule) : atom, kWalkPreOrder, kMaskShownAtoms);
    while (NextWalkNode(&w) != nullptr) ++n;
    const double* g = atom->gradient;
    // For a gradient of (3, 4, 0) in a molecule of 6 shown atoms this is sqrt(2 * 25 / 18), about
    // 1.667. With no shown atom the count is 0, and the test avoids a division by zero.
    const double rms = n > 0 ? std::sqrt(2 * (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / (3.0 * n)) : 0;
    for (int i = 0; i < 3; ++i) win::SetDlgItemText(dialog, 4164 + i, platform::FormatText("%.5f", g[i]));
    win::SetDlgItemText(dialog, 4180, platform::FormatText("%.5f", rms));
  }
}

// Works for any two selected atoms, whether or not a bond joins them; the distance comes straight
// from their coordinates.
void FillBond(win::WindowHandle dialog, AtomNode* a, AtomNode* b) {
  win::SetDlgItemText(dialog, kFirstSymbolField, GetElementSymbol(a->element));
  win::SetDlgItemText(dialog, kSecondSymbolField, GetElementSymbol(b->element));
  const double dx = a->point.x - b->point.x, dy = a->point.y - b->point.y, dz = a->point.z - b->point.z;
  win::SetDlgItemText(dialog, kDistanceField, platform::FormatText("%.4f", std::sqrt(dx * dx + dy * dy + dz * dz)));
  // The bond order comes from the quantum grid module, under a quantum method only.
  const bool order = Quantum();
  win::EnableDlgItem(dialog, 4190, order);
  // The atom numbers are passed plus one, so the atom numbered 0 goes over as 1. After a molecular
  // mechanics run the call is skipped and the field stays blank.
  if (order)
    win::SetDlgItemText(dialog, kBondOrderField,
                        platform::FormatText("%.4f", ComputationStateRole()->ComputedBondOrder(a->number + 1, b->number + 1)));
}

// Lays the controls out in two columns, one row per field, then one per button, with OK and Cancel
// sharing the last row. Molecule Properties has 4 fields in rows 0 to 3, 4 buttons in rows 4 to 7,
// and OK and Cancel in row 8. Labels get id 0, since only the value controls are ever addressed.
void Template(int number, const char* caption, const std::vector<std::pair<int, const char*>>& fields,
              const std::vector<std::pair<int, const char*>>& buttons = {}) {
  win::DialogTemplate t{number, caption, {}};
  int row = 0;
  for (const auto& [id, label] : fields) {
    t.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, label, row, 0));
    t.controls.push_back(win::TemplateControl(id, win::ControlKind::StaticText, "", row, 1));
    ++row;
  }
  for (const auto& [id, label] : buttons) t.controls.push_back(win::TemplateControl(id, win::ControlKind::Button, label, row++, 1));
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", row, 0));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", row, 1));
  win::RegisterDialogTemplate(t);
}

}  // namespace

// No value means that the coupling is undefined (molecular mechanics or an element outside the
// table), and the caller leaves the field blank. A value of 0 is a real answer and is displayed.
std::optional<double> FermiContactCoupling(int32_t method, int32_t z, double s1, double s2, int32_t multiplicity,
                                           bool uhf) {
  if (method == kMolecularMechanics) return std::nullopt;
  for (const NuclearConstants& n : kNuclei) {
    if (n.z != z) continue;
    // For hydrogen with a spin population of 1 this gives 26752 * 0.059648 * 0.338, about 539.3.
    // The table's density is used here only; the other methods bring their own value in s2.
    if (method == kSemiEmpirical) return n.gamma * kCouplingFactor * n.density * s1;
    // A singlet has no unpaired electron: no finite factor, so no coupling.
    const double f = uhf && multiplicity > 1 ? kCouplingFactor / (multiplicity - 1) : 0.0;
    // The factor falls as the multiplicity rises. For hydrogen with s1 = s2 = 1, a UHF doublet
    // gives about 95.18 and a triplet half of that, 47.59. Without UHF the result is 0, not an
    // empty optional.
    return f * n.gamma * kCouplingFactor * s2 * s1;
  }
  return std::nullopt;
}

// Replaces the whole set, so atoms of an earlier run do not linger. Atoms and values are paired by
// index, and surplus entries of the longer list are ignored.
void PutAtomSpinValues(const std::vector<AtomNode*>& atoms, const std::vector<std::array<double, 2>>& values) {
  MoleculePropertiesState().spins.clear();
  for (size_t i = 0; i < atoms.size() && i < values.size(); ++i) MoleculePropertiesState().spins[atoms[i]->serial] = values[i];
}

std::optional<std::array<double, 2>> AtomSpinValues(const AtomNode* atom) {
  auto it = MoleculePropertiesState().spins.find(atom->serial);
  if (it == MoleculePropertiesState().spins.end()) return std::nullopt;
  return it->second;
}

void ResetProperties() { MoleculePropertiesState() = PropertiesState{}; }

bool GradientAvailable() {
  const ComputeState& c = Compute();
  switch (c.computedWith.calculationMethod) {
    case kMolecularMechanics: return true;
    case kSemiEmpirical: {
      const protocol::catalogue::MethodRow* row = LastRunRow();
      return row != nullptr && row->offers.gradient;
    }
    // A computed gradient may be exactly 0, so a zero alone does not rule it out: it still counts
    // when the run was asked to calculate the gradient.
    default: return c.results.rmsGradient != 0 || c.computedWith.abInitio.calculateGradient != 0;
  }
}

// The fill functions receive the atom pointers gathered here and read them as the dialog opens, so
// the atoms have to stay alive until then. With no selection, or with three or more atoms, the
// totals of the last run are shown.
void ShowPropertiesDialog() {
  const std::vector<AtomNode*> selected = SelectedAtoms();
  if (selected.size() == 1) {
    AtomNode* atom = selected[0];
    RunDisplayDialog(kAtomicPropertiesDialog, [atom](win::WindowHandle d) { FillAtom(d, atom); });
  } else if (selected.size() == 2) {
    AtomNode* a = selected[0];
    AtomNode* b = selected[1];
    RunDisplayDialog(kBondPropertiesDialog, [a, b](win::WindowHandle d) { FillBond(d, a, b); });
  } else {
    RunDisplayDialog(kMoleculePropertiesDialog, FillMolecule);
  }
}

// The ids listed here have to match those the fill functions write to. Ids 4164 to 4166 occur in
// both the gradient and the atomic template, which works because an id is looked up within a
// single dialog.
void RegisterPropertiesModule() {
  Template(kMoleculePropertiesDialog, "Molecule Properties",
           {{kTotalEnergyField, "Total energy (kcal/mol):"}, {kDipoleField, "Dipole moment (D):"},
            {kRmsGradientField, "RMS gradient (kcal/(A mol)):"}, {4121, "Mean polarizability (a.u.):"}},
           {{kEnergyDetails, "Energy details..."}, {kDipoleDetails, "Dipole details..."},
            {kGradientDetails, "Gradient details..."}, {kPolarizabilityDetails, "Polarizability details..."}});
  Template(kEnergeticPropertiesDialog, "Energetic properties",
           {{kTotalEnergyField, "Total energy:"}, {4171, "Heat of formation:"}, {4191, "Binding energy:"},
            {4146, "Electronic energy:"}, {4147, "Nuclear energy:"}, {4148, "MP2 energy:"}});
  Template(kDipoleMomentDialog, "Dipole Moment",
           {{kDipoleField, "Total (D):"}, {4161, "X:"}, {4162, "Y:"}, {4163, "Z:"}});
  Template(kGradientsDialog, "Gradients", {{kRmsGradientField, "RMS gradient:"}, {4164, "X:"}, {4165, "Y:"}, {4166, "Z:"}});
  Template(kAtomicPropertiesDialog, "Atomic Properties",
           {{kSymbolField, "Symbol:"}, {kMassField, "Mass:"}, {kAtomicNumberField, "Atomic number:"},
            {kChargeField, "Charge:"}, {4181, "Basis set:"}, {kSpinField, "Spin population:"},
            {kCouplingField, "Fermi contact coupling:"}, {4164, "Gradient X:"}, {4165, "Gradient Y:"},
            {4166, "Gradient Z:"}, {4180, "RMS gradient:"}});
  Template(kBondPropertiesDialog, "Bond Properties",
           {{kFirstSymbolField, "First atom:"}, {kSecondSymbolField, "Second atom:"}, {kDistanceField, "Distance (A):"},
            {kBondOrderField, "Bond order:"}});
  // HasProperties is handed over as a function, not as a result, so whether the command is enabled
  // can be decided after registration.
  RegisterMenuCommand({.id = kMenuComputeProperties,
                       .caption = "Pr&operties...\tF11",
                       .place = {MenuBarMenu::Compute, 1, 0},
                       .handler = [](int32_t) { ShowPropertiesDialog(); },
                       .enabled = compute_menu::HasProperties});
}

}  // namespace properties

}  // namespace compute
