/*
 * Grows a chain by one residue and works out where its atoms go. AddResidueFromTemplate picks the
 * end to grow from, or sets up a dummy residue at the origin when there is none, builds the new
 * residue and hands it to LinkAminoAcidResidue, which places the backbone, then CB, then the
 * remaining atoms. Torsions are stored on the residue in radians and turned into degrees for the
 * arithmetic here. The torsions and the isomer flag must be on the residue before it is linked,
 * because the link step reads them. Nucleotides branch off at the start.
 */
#include "building/chain_building.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <strings.h>

#include "building/build_view.h"
#include "building/nucleotide_chains.h"
#include "building/residue_geometry.h"
#include "building/residues.h"
#include "building/geometry.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/element_access.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/structure_document.h"
#include "core/structure_helpers.h"
#include "core/view_requests.h"
#include "core/vector_math.h"
#include "lexory/ids.h"
#include "platform/win/window_system.h"

namespace building {

namespace {

// Multiplying by this turns degrees into radians, dividing turns radians into degrees.
constexpr double kDeg = std::numbers::pi / 180.0;

// Standard peptide geometry (Angstrom, degrees).
constexpr double kPeptideBond = 1.325;   // C-N
constexpr double kNitrogenCalpha = 1.453;
constexpr double kCalphaCarbon = 1.53;
constexpr double kCarbonOxygen = 1.23;
constexpr double kAnglePrevCaCN = 115.0;
constexpr double kAngleCNCa = 121.0;
constexpr double kAngleNCaC = 111.0;
constexpr double kAngleCaCO = 120.5;
constexpr double kCbImproper = -123.0;  // CB-CA-N-C of an L amino acid
constexpr double kProlinePhi = -80.0;

using build_geometry::PositionOf;

// A null atom is passed over, so callers can place a backbone atom without first asking whether
// the residue has it.
void Put(AtomNode* atom, const Vector3& p) {
  if (atom == nullptr) return;
  atom->point.x = p.x;
  atom->point.y = p.y;
  atom->point.z = p.z;
  atom->point.colourWord |= kProjectAgain;
}

// Brings an angle into the range above -180 up to and including 180: 190 becomes -170, and -180
// becomes 180.
double Wrap(double degrees) {
  while (degrees > 180) degrees -= 360;
  while (degrees <= -180) degrees += 360;
  return degrees;
}

// Class 3 shares the turn ribbon with kClassTurn; kClassOther and unknown classes fall through to
// coil.
int32_t RibbonOfClass(int32_t cls) {
  switch (cls) {
    case kClassHelix: return kResidueRibbonHelix;
    case kClassSheet: return kResidueRibbonSheet;
    case 3:
    case kClassTurn: return kResidueRibbonTurn;
    default: return kResidueRibbonCoil;
  }
}

// The direction flag matters only for kinds other than amino acids; an amino acid's open end
// carries marker 3 either way.
int OpenEndMarker(int32_t kind, uint32_t flags) {
  if (kind == kTemplateAminoAcid) return 3;
  return (flags & kGrowBackwards) != 0 ? 4 : 9;
}

// Appends to the list without clearing it, and looks at direct children only.
void CollectAtoms(ResidueNode* residue, std::vector<AtomNode*>* out) {
  for (TreeNode* c = residue->firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == kAtomNodeType) out->push_back(static_cast<AtomNode*>(c));
}

// The dummy a new peptide chain starts from, laid out in a plane at the
// origin: CA, the carbonyl C along x, O.
void LayOutDummy(ResidueNode* dummy) {
  AtomNode* ca = FindResidueAtom(dummy, {"CA"});
  AtomNode* c = FindResidueAtom(dummy, {"C"});
  AtomNode* o = FindResidueAtom(dummy, {"O"});
  Put(ca, {0, 0, 0});
  Put(c, {kCalphaCarbon, 0, 0});
  if (o != nullptr && c != nullptr) {
    // The O leaves C at 180 - 120.5 = 59.5 degrees from the x axis, which makes the angle CA-C-O
    // 120.5 and puts O near (2.15, 1.06, 0).
    const double a = (180.0 - kAngleCaCO) * kDeg;
    Put(o, {kCalphaCarbon + kCarbonOxygen * std::cos(a), kCarbonOxygen * std::sin(a), 0});
  }
  // Marked valid so that linking the first real residue uses these torsions, with omega at 180
  // degrees, and does not measure the dummy.
  dummy->torsionsValid = 1;
  dummy->torsions[0] = dummy->torsions[1] = dummy->torsions[2] = std::numbers::pi;
}

// Descends through nested residues and stops at the first selected atom.
bool HoldsSelection(TreeNode* node) {
  for (TreeNode* c = node->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind == kAtomNodeType && (static_cast<AtomNode*>(c)->flags & kAtomSelected) != 0) return true;
    if (c->kind == kResidueNodeType && HoldsSelection(c)) return true;
  }
  return false;
}

// The open end of the first residue that can grow on and has no residue
// beyond it (residues without a template are passed over).
AtomNode* FindOpenChainEnd(uint32_t flags, bool inSelection, int32_t kind) {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return nullptr;
  const bool backwards = (flags & kGrowBackwards) != 0;
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling) {
    // With inSelection, a molecule without a selected atom is skipped whole; the open end itself
    // need not be selected.
    if (m->kind != kMoleculeNodeType || (inSelection && !HoldsSelection(m))) continue;
    for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling) {
      if (r->kind != kResidueNodeType) continue;
      auto* residue = static_cast<ResidueNode*>(r);
      ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, residue->flags, true);
      if (t == nullptr || t->kind != kind) continue;
      // The template must allow a link in the direction of growth, so a residue that closes a
      // chain is never offered as its end.
      const bool onward = (t->linkFlags & (backwards ? kTemplateLinksPrevious : kTemplateLinksNext)) != 0;
      const bool beyond = (backwards ? PreviousResidueOf(residue) : NextResidueOf(residue)) != nullptr;
      // The first residue that fits decides the answer, even if it has no atom with the wanted
      // marker and the result is null.
      if (onward && !beyond) return FindMarkedAtom(residue, OpenEndMarker(kind, flags));
    }
  }
  return nullptr;
}

}  // namespace

bool IsOpenChainEnd(AtomNode* atom, int32_t kind, uint32_t flags) {
  // The remembered pointer is checked before its kind is read, since the atom may have gone since
  // it was stored.
  if (atom == nullptr || !IsObjectPointer(atom) || atom->kind != kAtomNodeType) return false;
  // Any selection overrides the remembered end, so that FindChainEndAtom looks in the selected
  // molecules first.
  if (IsAnythingSelected()) return false;
  ResidueNode* residue = ResidueOf(atom);
  if (residue == nullptr || residue->residueKind != kind) return false;
  const bool backwards = (flags & kGrowBackwards) != 0;
  if ((backwards ? PreviousResidueOf(residue) : NextResidueOf(residue)) != nullptr) return false;
  if (FindMarkedAtom(residue, OpenEndMarker(kind, flags)) != atom) return false;
  // The marked atom must also have valence to spare, or the bond to the next residue would have no
  // room.
  return element_access::MaxValence(atom->element) > GetValenceSum(atom);
}

AtomNode* FindChainEndAtom(AtomNode* chainEnd, int32_t kind, uint32_t flags) {
  if (IsOpenChainEnd(chainEnd, kind, flags)) return chainEnd;
  // If no selected molecule has an open end, the search goes on over the whole workspace.
  if (IsAnythingSelected())
    if (AtomNode* end = FindOpenChainEnd(flags, true, kind)) return end;
  return FindOpenChainEnd(flags, false, kind);
}

void MeasureAminoAcidTorsions(ResidueNode* residue) {
  AtomNode* h = FindResidueAtom(residue, {"H", "HN"});
  AtomNode* n = FindResidueAtom(residue, {"N"});
  AtomNode* ca = FindResidueAtom(residue, {"CA"});
  AtomNode* c = FindResidueAtom(residue, {"C"});
  AtomNode* o = FindResidueAtom(residue, {"O"});
  double phi = 0, psi = 0;
  // H lies opposite the previous C across the planar N, so phi is the H-N-CA-C torsion less 180
  // degrees: 120 gives -60. It needs no previous residue, but a residue without H or HN, such as
  // proline, keeps phi 0.
  if (h && n && ca && c) phi = Wrap(TorsionAngle(PositionOf(h), PositionOf(n), PositionOf(ca), PositionOf(c)) / kDeg - 180);
  // The same trick for psi: O lies opposite the next N, so O-C-CA-N less 180 degrees gives psi
  // even at the end of a chain.
  if (o && c && ca && n) psi = Wrap(TorsionAngle(PositionOf(o), PositionOf(c), PositionOf(ca), PositionOf(n)) / kDeg - 180);
  residue->torsions[0] = phi * kDeg;
  residue->torsions[1] = psi * kDeg;
  residue->torsions[2] = std::numbers::pi;
  // From here on LinkAminoAcidResidue takes the stored values and does not measure this residue
  // again.
  residue->torsionsValid = 1;
}

int32_t LinkAminoAcidResidue(ResidueNode* residue, bool keepBackbone, bool useMeasured, double measuredTorsion,
                             bool changeIsomer) {
  ResidueTemplate* t = LoadResidueTemplate(residue->nameOffset, residue->flags, true);
  ResidueNode* previous = PreviousResidueOf(residue);
  AtomNode* n = FindResidueAtom(residue, {"N"});
  // CH3 takes the part of the alpha carbon in residues that have no CA.
  AtomNode* ca = FindResidueAtom(residue, {"CA", "CH3"});
  AtomNode* c = FindResidueAtom(residue, {"C"});
  AtomNode* o = FindResidueAtom(residue, {"O"});
  AtomNode* cb = FindResidueAtom(residue, {"CB"});
  AtomNode* pn = previous ? FindResidueAtom(previous, {"N"}) : nullptr;
  AtomNode* pca = previous ? FindResidueAtom(previous, {"CA", "CH3"}) : nullptr;
  AtomNode* pc = previous ? FindResidueAtom(previous, {"C"}) : nullptr;
  AtomNode* po = previous ? FindResidueAtom(previous, {"O"}) : nullptr;
  // The previous psi places this N and the previous omega this CA, so both must be known before
  // any atom is placed.
  if (previous != nullptr && !previous->torsionsValid) MeasureAminoAcidTorsions(previous);
  const bool dForm = (residue->flags & kResidueDForm) != 0;
  std::vector<AtomNode*> fixed;
  if (!keepBackbone) {
    double phi = residue->torsions[0] / kDeg;
    const double psi = residue->torsions[1] / kDeg;
    // The proline ring holds phi near one value, so a phi more than 5 degrees off is replaced: -57
    // is 23 away from -80 and becomes -80, while -78 stays.
    if (std::strcmp(GetPooledString(residue->nameOffset), "PRO") == 0) {
      const double ideal = dForm ? -kProlinePhi : kProlinePhi;
      if (std::fabs(Wrap(phi - ideal)) > 5.0) {
        phi = ideal;
        // The corrected phi is written back so that the stored torsion matches the geometry being
        // built.
        residue->torsions[0] = phi * kDeg;
        ShowStatusText(kStatusProlinePhi, ideal);
        platform::win::MessageBeep(0);
      }
    }
    Vector3 pN{}, pCA{}, pC{};
    if (pc != nullptr && pca != nullptr && n != nullptr && ca != nullptr) {
      const double prevPsi = previous->torsions[1] / kDeg;
      const double prevOmega = previous->torsions[2] / kDeg;
      // N, CA and C are placed in this order because each is measured from the ones before it. The
      // torsion N-CA-C-N is the previous residue's psi, so the usual case needs the previous N.
      bool ok = pn != nullptr
                    ? PlaceAtomInternal(&pN, kPeptideBond, PositionOf(pc), kAnglePrevCaCN * kDeg, PositionOf(pca),
                                        prevPsi * kDeg, PositionOf(pn))
                    : false;
      if (!ok && po != nullptr)  // the dummy has no N: N trans to its O
        ok = PlaceAtomInternal(&pN, kPeptideBond, PositionOf(pc), kAnglePrevCaCN * kDeg, PositionOf(pca), std::numbers::pi, PositionOf(po));
      // Last resort when no torsion can be formed: N goes one peptide bond from the previous C
      // along x.
      if (!ok) pN = AddVectors(PositionOf(pc), {kPeptideBond, 0, 0});
      PlaceAtomInternal(&pCA, kNitrogenCalpha, pN, kAngleCNCa * kDeg, PositionOf(pc), prevOmega * kDeg, PositionOf(pca));
      PlaceAtomInternal(&pC, kCalphaCarbon, pCA, kAngleNCaC * kDeg, pN, phi * kDeg, PositionOf(pc));
    } else {
      // With nothing to attach to, the residue gets a frame of its own: N at the origin, CA along
      // x, and C at 180 - 111 = 69 degrees, near (2.00, 1.43, 0).
      pN = {0, 0, 0};
      pCA = {kNitrogenCalpha, 0, 0};
      const double a = (180.0 - kAngleNCaC) * kDeg;
      pC = {kNitrogenCalpha + kCalphaCarbon * std::cos(a), kCalphaCarbon * std::sin(a), 0};
    }
    Put(n, pN);
    Put(ca, pCA);
    Put(c, pC);
    if (o != nullptr && n != nullptr && ca != nullptr && c != nullptr) {
      Vector3 pO{};
      // The reverse of the psi measurement: O stands 180 degrees from where the next N will go, so
      // a psi of -47 puts O at a torsion of 133.
      PlaceAtomInternal(&pO, kCarbonOxygen, pC, kAngleCaCO * kDeg, pCA, (psi + 180.0) * kDeg, pN);
      Put(o, pO);
    }
    // Atoms in this list are left where they are when the template fills in the others.
    for (AtomNode* a : {n, ca, c, o})
      if (a != nullptr) fixed.push_back(a);
  } else {
    // The backbone is not moved in this mode; it only joins the fixed list, OXT included.
    for (AtomNode* a : {n, ca, c, o})
      if (a != nullptr) fixed.push_back(a);
    for (const char* name : {"OXT"})
      if (AtomNode* a = FindResidueAtom(residue, {name})) fixed.push_back(a);
  }
  // CB on the side of the isomer: against C at CA (the template's improper
  // for L, its mirror for D), or where the old CB was when keeping the backbone.
  if (cb != nullptr && n != nullptr && ca != nullptr && c != nullptr) {
    double improper = dForm ? -kCbImproper : kCbImproper;
    // Used when there is no template or it gives no internal coordinates for CB.
    double length = 1.53, bend = 110.5;
    if (t != nullptr) {
      // The match must come first, because the loop below recognises CB by the atom paired with
      // each template entry.
      MatchResidueAtoms(residue, t);
      for (const ResidueTemplateAtom& ta : t->atoms)
        if (ta.builtAtom == cb && ta.internalCount > 0) {
          length = ta.bondLengths[0];
          bend = ta.bondAngles[0] / kDeg;
        }
    }
    Vector3 pCB{};
    bool placed = false;
    if (keepBackbone && useMeasured && pc != nullptr) {
      // The old CB's torsion about N-CA; for the other isomer the side where
      // the old HA was.
      auto turn = [](double degrees) { return std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0); };
      const double t0 = measuredTorsion / kDeg;
      const double phi = turn(TorsionAngle(PositionOf(pc), PositionOf(n), PositionOf(ca), PositionOf(c)) / kDeg);
      // Both angles are first brought into 0 to 360, so d tells on which side of the old CB the
      // backbone C lies.
      const double d = phi - turn(t0);
      // C, CB and HA stand about 120 degrees apart around N-CA, so HA is on the side of CB away
      // from C. With phi 300 and the old CB at 180, d is 120 and HA is at 180 - 120 = 60; with the
      // old CB at 60, d is 240 and HA is at 180.
      const double ha = ((d >= 0 && std::fabs(d) <= 180) || (d < 0 && std::fabs(d) > 180)) ? t0 - 120 : t0 + 120;
      const double target = changeIsomer ? ha : t0;
      placed = PlaceAtomInternal(&pCB, length, PositionOf(ca), bend * kDeg, PositionOf(n), target * kDeg, PositionOf(pc));
    }
    // Also reached when the measured placement was asked for but failed.
    if (!placed) placed = PlaceAtomInternal(&pCB, length, PositionOf(ca), bend * kDeg, PositionOf(n), improper * kDeg, PositionOf(c));
    if (placed) {
      Put(cb, pCB);
      // CB joins the fixed atoms only if it was placed; otherwise the template step below gets it
      // with the others.
      fixed.push_back(cb);
    }
  }
  // Everything else from the template's internal coordinates.
  std::vector<AtomNode*> rest;
  std::vector<AtomNode*> all;
  CollectAtoms(residue, &all);
  for (AtomNode* a : all) {
    bool isFixed = false;
    for (AtomNode* f : fixed)
      if (f == a) isFixed = true;
    if (!isFixed) rest.push_back(a);
  }
  // The count includes backbone atoms that were kept in place, not only those moved.
  int32_t placed = static_cast<int32_t>(fixed.size());
  if (t != nullptr) placed += PlaceAtomsFromTemplate(residue, t, rest, previous);
  // Done last, once the atoms have their final positions.
  UpdateCentreOfMass(residue, false);
  return placed;
}

namespace {

// A residue built is a change the user sees at once: the document is
// changed, the view fitted to the grown system and drawn again, and the
// status line says how many atoms were placed (no longer that a template is
// being read). `placed` < 0: every atom of the residue.
ResidueNode* Shown(ResidueNode* residue, int32_t placed) {
  // A residue that was not built leaves the document and the view untouched.
  if (residue == nullptr) return nullptr;
  if (placed < 0) {
    std::vector<AtomNode*> atoms;
    CollectAtoms(residue, &atoms);
    placed = static_cast<int32_t>(atoms.size());
  }
  StructureDocumentRole()->MarkStructureChanged();
  BuildViewRole()->ScaleToFit(kFitApplyWithDepth);
  ViewRequestsRole()->InvalidateView();
  RequestRedraw();
  ShowStatusText(kStatusModelBuilt, placed);
  return residue;
}

}  // namespace

ResidueNode* AddResidueFromTemplate(uint32_t nameOffset, AtomNode** chainEnd, int32_t isomer, uint32_t buildFlags,
                                    int32_t kind, const double* torsions, std::vector<ResidueButtonEntry>* palette,
                                    int32_t conformationClass, bool newChain) {
  // The conformation class and newChain are not passed on for nucleotides, and -1 makes Shown
  // count the atoms.
  if (kind == kTemplateNucleotide)
    return Shown(AddNucleotideFromTemplate(nameOffset, chainEnd, isomer, buildFlags, torsions, palette), -1);
  if (kind != kTemplateAminoAcid) return nullptr;
  ResidueTemplate* t = LoadResidueTemplate(nameOffset, 0, false);
  if (t == nullptr) return nullptr;
  const uint32_t links = t->linkFlags;
  AtomNode* end = newChain ? nullptr : FindChainEndAtom(*chainEnd, kind, buildFlags);
  // The palette learns the link flags from the template just read; names are compared without
  // regard to case.
  if (palette != nullptr)
    for (ResidueButtonEntry& e : *palette)
      if (strcasecmp(GetPooledString(e.name), GetPooledString(nameOffset)) == 0) e.linkFlags = links;
  // A first residue must be able to link onwards. This is checked before anything is created, so a
  // refusal leaves the workspace as it was.
  if (end == nullptr && (links & kTemplateLinksNext) == 0) {
    ShowStatusText(kStatusCannotStartChain, GetPooledString(nameOffset));
    platform::win::MessageBeep(0);
    return nullptr;
  }
  // A residue that cannot follow another starts a new molecule even though an open end was found.
  if (end != nullptr && (links & kTemplateLinksPrevious) == 0) end = nullptr;
  // Held for the whole build and released after the catch, so the release also happens when a step
  // fails.
  AcquireResidueTemplate(t);
  ResidueNode* dummy = nullptr;
  MoleculeNode* molecule = nullptr;
  ResidueNode* endResidue = nullptr;
  ResidueNode* residue = nullptr;
  int32_t placed = -1;
  ErrorFrame frame;
  try {
    if (end == nullptr) {
      molecule = NewMolecule(GetWorkspace(), nullptr);
      dummy = CreateResidue(molecule, InternString("DUM"), 0, 0, 0, conformationClass + 1, false);
      BuildResidueFromTemplate(dummy, LoadResidueTemplateNamed("DUM", 0, false), 0);
      LayOutDummy(dummy);
    } else {
      molecule = MoleculeOf(end);
      endResidue = ResidueOf(end);
    }
    residue = CreateResidue(molecule, nameOffset, 0, 0, 0, conformationClass + 1, false);
    BuildResidueFromTemplate(residue, t, 0);
    // Torsions and isomer are set before the link step, which takes phi and psi from here and lets
    // the D flag choose the CB side and the sign of proline's phi.
    residue->torsionsValid = 1;
    for (int i = 0; i < 3; ++i) residue->torsions[i] = torsions[i];
    if (isomer == 1) residue->flags |= kResidueDForm;
    else residue->flags &= ~kResidueDForm;
    residue->ribbonStyle = RibbonOfClass(conformationClass);
    placed = LinkAminoAcidResidue(residue, false, false, 0, false);
    if (dummy != nullptr) {
      // The dummy goes whole (its open end with it), so that the molecule is
      // never split on the way.
      DeleteResidue(dummy, false);
      // The molecule is looked up afresh from the residue after the deletion.
      molecule = MoleculeOf(residue);
      RenumberMolecule(molecule);
      // Uses the number that RenumberMolecule has just given, so it must follow that call.
      residue->sequenceNumber = residue->number + 1;
      // The new chain was laid out from the origin, where other molecules may already lie.
      PlaceBesideOtherMolecules(molecule, 1.0);
    } else {
      RenumberMolecule(molecule);
      // The old end is now inside the chain, so it is rebuilt in the template's centre form.
      if (endResidue != nullptr)
        BuildResidueFromTemplate(endResidue, LoadResidueTemplate(endResidue->nameOffset, endResidue->flags, true),
                                 kBuildCentre);
    }
    *chainEnd = FindMarkedAtom(residue, 3);
  } catch (const NumberedError&) {
  }
  ReleaseResidueTemplate(t);
  PopErrorFrame(0);
  return Shown(residue, placed);
}

// The first letter is carried over as written and the base comes out in upper case: "DA" gives
// "DT", "RA" gives "RU", "dg" gives "dC".
std::string ComplementaryResidueName(const std::string& name) {
  if (strcasecmp(name.c_str(), "3CAP") == 0) return "5CAP";
  if (strcasecmp(name.c_str(), "5CAP") == 0) return "3CAP";
  if (name.size() != 2) return "";
  const char first = name[0];
  const char base = static_cast<char>(std::toupper(static_cast<unsigned char>(name[1])));
  char other = 0;
  switch (base) {
    // Only A needs the first letter, since its partner is T after a D and U otherwise; T and U
    // both lead back to A.
    case 'A': other = (first == 'd' || first == 'D') ? 'T' : 'U'; break;
    case 'C': other = 'G'; break;
    case 'G': other = 'C'; break;
    case 'T':
    case 'U': other = 'A'; break;
    default: return "";
  }
  return std::string(1, first) + other;
}

}  // namespace building
