/*
 * Places a sodium ion beside the phosphate of each nucleotide that has the needed atoms. The
 * command first looks for a lone sodium ion and asks before adding more, then gathers the
 * nucleotides and hands them one by one to the placement routine. That routine works out the
 * position from the phosphorus and its two free oxygens, and puts the ion in a new molecule of its
 * own. The command counts the successes for the status text.
 */
#include "building/counter_ions.h"

#include <cmath>
#include <string>
#include <vector>

#include "building/residues.h"
#include "building/geometry.h"
#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/string_library.h"
#include "core/vector_math.h"
#include "lexory/ids.h"

namespace building {

namespace {

constexpr int32_t kSodium = 11;
// The distance of a sodium ion from the phosphate oxygens it binds, the
// usual Na-O distance of crystal structures.
constexpr double kSodiumOxygen = 2.4;

using build_geometry::PositionOf;

// Residue levels are descended through their first child only. A neutral sodium does not count, as
// the charge must be +1.
bool IsLoneSodium(TreeNode* molecule) {
  if (CountAtomsInNode(molecule) != 1) return false;
  TreeNode* child = molecule->firstChild;
  while (child != nullptr && child->kind == kResidueNodeType) child = child->firstChild;
  if (child == nullptr || child->kind != kAtomNodeType) return false;
  auto* atom = static_cast<AtomNode*>(child);
  return atom->element == kSodium && std::fabs(atom->charge - 1.0) < 1e-9;
}

}  // namespace

bool AddCounterIonAtPhosphate(ResidueNode* residue) {
  AtomNode* p = FindResidueAtom(residue, {"P"});
  AtomNode* o1 = FindResidueAtom(residue, {"OP1", "O1P"});
  AtomNode* o2 = FindResidueAtom(residue, {"OP2", "O2P"});
  if (p == nullptr || o1 == nullptr || o2 == nullptr) return false;
  const Vector3 centre = PositionOf(p);
  const Vector3 a = SubtractVectors(PositionOf(o1), centre);
  const Vector3 b = SubtractVectors(PositionOf(o2), centre);
  const Vector3 sum = AddVectors(a, b);
  // Oxygens on opposite sides of the phosphorus cancel out and leave no direction. Nothing has
  // been created yet, so returning here leaves the system unchanged.
  if (VectorLength(sum) < 1e-6) return false;
  const Vector3 u = NormalizeVector(sum);
  // Along the bisector, as far out as puts both oxygens 2.4 A away.
  double t = 0;
  for (const Vector3& o : {a, b}) {
    const double along = DotProduct(o, u);
    // Squared distance of the oxygen from the axis. With P-O 1.48 and an O-P-O angle of 120
    // degrees, along is 0.74 and across2 about 1.64, so t is 0.74 + sqrt(5.76 - 1.64), about 2.77.
    const double across2 = std::max(0.0, DotProduct(o, o) - along * along);
    t += along + std::sqrt(std::max(0.0, kSodiumOxygen * kSodiumOxygen - across2));
  }
  // The mean of both solutions, which agree when the two P-O bonds are equally long.
  t /= 2;
  MoleculeNode* molecule = NewMolecule(GetWorkspace(), nullptr);
  AtomNode* ion = NewAtom(molecule, kSodium);
  const Vector3 at = AddVectors(centre, ScaleVector(u, t));
  ion->point.x = at.x;
  ion->point.y = at.y;
  ion->point.z = at.z;
  ion->charge = 1.0;
  UpdateCentreOfMass(molecule, false);
  AddTreeChangeFlags(260, 1);
  return true;
}

int32_t AddCounterIonsCommand() {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return 0;
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType || !IsLoneSodium(m)) continue;
    const std::string question = LoadNumberedString(kQuestionMoreCounterIons);
    const std::string title = LoadNumberedString(kApplicationNameText);
    if (ShowSinkBox(question.c_str(), title.c_str(), kBoxYesNo) != kAnswerYes) return 0;
    // One lone ion is enough, so the question appears at most once.
    break;
  }
  // Collected before any ion is added, because each ion brings a new molecule into the workspace
  // being walked.
  std::vector<ResidueNode*> nucleotides;
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling)
    for (TreeNode* r = m->kind == kMoleculeNodeType ? m->firstChild : nullptr; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType && static_cast<ResidueNode*>(r)->residueKind == kResidueNucleotide)
        nucleotides.push_back(static_cast<ResidueNode*>(r));
  int32_t count = 0;
  for (ResidueNode* residue : nucleotides)
    if (AddCounterIonAtPhosphate(residue)) ++count;
  ShowStatusText(kStatusCounterIonsAdded, count);
  RequestRedraw();
  return count;
}

}  // namespace building
