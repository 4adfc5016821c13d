#include "converters/kvn_bridge.h"

#include <openbabel/atom.h>
#include <openbabel/bond.h>
#include <openbabel/elements.h>
#include <openbabel/kekulize.h>
#include <openbabel/mol.h>
#include <openbabel/obiter.h>
#include <openbabel/residue.h>
#include <openbabel/ring.h>
#include <openbabel/stereo/stereo.h>
#include <openbabel/stereo/tetrahedral.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace converters {
namespace {

using OpenBabel::OBAtom;
using OpenBabel::OBBond;
using OpenBabel::OBMol;
using OpenBabel::OBResidue;

// The native text holds twelve bonds per atom and elements 0 to 103.
constexpr int kMaxBonds = 12;
constexpr unsigned kLastElement = 103;

// A name as the native text holds it: at most four characters without blanks
// or quotes, upper case; "-" for none.
std::string ShortName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (out.size() == 4) break;
    if (std::isgraph(static_cast<unsigned char>(c)) && c != '"' && c != ';')
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out.empty() ? "-" : out;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 32) out += c;
  }
  return out + "\"";
}

// The bonds of the fragment that cross as aromatic, by bond index: those of
// the five- and six-membered rings the library perceives as aromatic, whatever
// single and double bonds the file gave them. The force fields' type rules
// know an aromatic ring by these bonds alone. A ring stays as the file has it
// when one of its bonds is not aromatic (the seven-ring and the fused
// five-ring of azulene) or when one of its atoms has a double bond to an atom
// outside every aromatic ring: the carbonyl of a pyridone or a pyranone, an
// exocyclic methylene. Such a ring is conjugated, not aromatic.
std::vector<char> AromaticBonds(OBMol& fragment) {
  // Some readers (MOL2's) take the file's own aromatic bonds as the whole
  // answer; the rings are perceived anew from the bonds as read.
  fragment.SetAromaticPerceived(false);
  std::vector<char> perceived(fragment.NumBonds(), 0);
  bool any = false;
  FOR_BONDS_OF_MOL(bond, fragment) {
    if (!bond->IsAromatic()) continue;
    perceived[bond->GetIdx()] = 1;
    any = true;
  }
  std::vector<char> aromatic(perceived.size(), 0);
  if (!any) return aromatic;
  for (const OpenBabel::OBRing* ring : fragment.GetSSSR()) {
    const std::vector<int>& path = ring->_path;
    if (path.size() != 5 && path.size() != 6) continue;
    std::vector<unsigned> bonds;
    bool whole = true;
    for (size_t i = 0; i < path.size() && whole; ++i) {
      OBBond* bond = fragment.GetBond(path[i], path[(i + 1) % path.size()]);
      whole = bond != nullptr && perceived[bond->GetIdx()] != 0;
      if (whole) bonds.push_back(bond->GetIdx());
      OBAtom* atom = fragment.GetAtom(path[i]);
      FOR_BONDS_OF_ATOM(out, atom) {
        if (out->GetBondOrder() >= 2 && perceived[out->GetIdx()] == 0 && !out->GetNbrAtom(atom)->IsAromatic())
          whole = false;
      }
    }
    if (whole)
      for (unsigned index : bonds) aromatic[index] = 1;
  }
  return aromatic;
}

// The atoms of the aromatic rings whose implicit hydrogens must be written:
// the nitrogen of a pyrrole or an indole, a ring carbanion. The workbench
// counts k aromatic bonds of an atom as k + 1 bond orders, which is right for
// an atom that has a double bond in the ring's single and double form and
// leaves no room for the hydrogen of one that has none.
std::vector<OBAtom*> AromaticAtomsNeedingHydrogens(OBMol& fragment, const std::vector<char>& aromatic) {
  std::vector<OBAtom*> atoms;
  FOR_ATOMS_OF_MOL(atom, fragment) {
    if (atom->GetImplicitHCount() == 0) continue;
    bool inRing = false, doubled = false;
    FOR_BONDS_OF_ATOM(bond, &*atom) {
      inRing |= aromatic[bond->GetIdx()] != 0;
      doubled |= bond->GetBondOrder() >= 2;
    }
    if (inRing && !doubled) atoms.push_back(&*atom);
  }
  return atoms;
}

char BondLetter(const OBBond* bond, const std::vector<char>& aromatic) {
  if (bond->GetIdx() < aromatic.size() && aromatic[bond->GetIdx()] != 0) return 'a';
  switch (bond->GetBondOrder()) {
    case 2: return 'd';
    case 3: return 't';
    default: return 's';
  }
}

// Residues cross only when every atom has one and each residue's atoms stand
// together, as the native text's residue blocks need.
bool ResiduesCross(OBMol& fragment) {
  if (fragment.NumResidues() == 0) return false;
  OBResidue* last = nullptr;
  std::map<OBResidue*, bool> closed;
  FOR_ATOMS_OF_MOL(atom, fragment) {
    OBResidue* residue = atom->GetResidue();
    if (residue == nullptr) return false;
    if (residue != last) {
      if (closed.count(residue) != 0) return false;
      if (last != nullptr) closed[last] = true;
      last = residue;
    }
  }
  return last != nullptr;
}

// One implicit hydrogen of `atom` made an atom of its own, 1 A away opposite
// its other neighbours (in a drawing's plane when the drawing is flat).
OBAtom* AddImplicitHydrogen(OBMol& fragment, OBAtom* atom) {
  OpenBabel::vector3 away(0, 0, 0);
  FOR_NBORS_OF_ATOM(other, atom) away += atom->GetVector() - other->GetVector();
  if (away.length() < 1e-6) away = OpenBabel::vector3(1, 0, 0);
  away.normalize();
  OBAtom* hydrogen = fragment.NewAtom();
  hydrogen->SetAtomicNum(1);
  hydrogen->SetVector(atom->GetVector() + away * 1.0);
  if (OBResidue* residue = atom->GetResidue()) {
    residue->AddAtom(hydrogen);
    residue->SetAtomID(hydrogen, "");
  }
  fragment.AddBond(atom->GetIdx(), hydrogen->GetIdx(), 1);
  if (atom->GetImplicitHCount() > 0) atom->SetImplicitHCount(atom->GetImplicitHCount() - 1);
  return hydrogen;
}

// A stereo centre the file gives (wedges of a drawing, parities, the 3-D
// arrangement): the centre and its four neighbours in an order that turns
// clockwise seen from the first. A centre whose fourth place holds a lone
// pair lists its three atoms only, clockwise seen from the lone pair: the
// native record of a three-neighbour centre puts the lone pair's place
// opposite the three.
struct StereoCentre {
  OBAtom* centre = nullptr;
  std::vector<OBAtom*> listed;
};

// A three-neighbour centre whose lone pair keeps its hand: phosphorus,
// sulfur and their heavier kin (phosphines, sulfoxides, sulfinates,
// sulfonium ions). An uncharged amine's nitrogen turns inside out at room
// temperature and gets no record; one held in a bridgehead is held there by
// its rings.
bool KeepsLonePairHand(const OBAtom* atom) {
  switch (atom->GetAtomicNum()) {
    case 15: case 16: case 33: case 34: case 51: case 52: return atom->GetExplicitDegree() == 3;
    default: return false;
  }
}

// The atoms' classes of topological symmetry, by atom index: atoms of one
// class cannot be told apart by the graph. The chemistry library's own
// classes start from every atom's sum of distances to all others, which
// costs the square of the atoms (a 10,000-atom chain took half a minute);
// these are the coarsest classes that are stable under refinement by the
// neighbours' classes, starting from each atom's element, charge, isotope,
// neighbours and hydrogens (bond orders left out, as the library leaves
// them out: a ring's alternating bonds tell nothing apart), and are found in
// time near the atoms' number: a round looks again only at the atoms next
// to those whose class changed in the round before. On the 5,000 molecules
// of the NCI's first set the two give the same classes.
std::vector<unsigned int> SymmetryClasses(OBMol& mol) {
  const size_t n = mol.NumAtoms();
  std::vector<std::vector<size_t>> neighbours(n);
  std::vector<std::vector<long>> invariant(n);
  FOR_ATOMS_OF_MOL(atom, mol) {
    const size_t i = atom->GetIndex();
    FOR_NBORS_OF_ATOM(other, &*atom) neighbours[i].push_back(other->GetIndex());
    invariant[i] = {static_cast<long>(atom->GetAtomicNum()), static_cast<long>(atom->GetFormalCharge()),
                    static_cast<long>(atom->GetIsotope()), static_cast<long>(atom->GetExplicitDegree()),
                    static_cast<long>(atom->GetHvyDegree()), static_cast<long>(atom->GetImplicitHCount())};
  }
  using Signature = std::vector<unsigned>;
  std::vector<unsigned int> cls(n, 0);
  {
    std::map<std::vector<long>, unsigned int> first;
    for (size_t i = 0; i < n; ++i) cls[i] = first.emplace(invariant[i], static_cast<unsigned>(first.size())).first->second;
  }
  unsigned int next = 0;
  for (unsigned int c : cls) next = std::max(next, c + 1);
  // Per class: its size, and the signature its members share (once known).
  std::vector<size_t> size(next, 0);
  for (unsigned int c : cls) ++size[c];
  std::vector<Signature> shared(next);
  std::vector<char> known(next, 0);
  auto signature = [&](size_t atom) {
    Signature around;
    around.reserve(neighbours[atom].size());
    for (size_t other : neighbours[atom]) around.push_back(cls[other]);
    std::sort(around.begin(), around.end());
    return around;
  };
  std::vector<size_t> dirty(n);
  for (size_t i = 0; i < n; ++i) dirty[i] = i;
  std::vector<char> marked(n, 0);
  while (!dirty.empty()) {
    std::map<unsigned, std::vector<size_t>> byClass;
    for (size_t atom : dirty) byClass[cls[atom]].push_back(atom);
    std::vector<size_t> changed;
    for (auto& [c, touched] : byClass) {
      std::map<Signature, std::vector<size_t>> groups;
      for (size_t atom : touched) groups[signature(atom)].push_back(atom);
      // The members not looked at keep the class and its signature; when all
      // were looked at, the group of that signature keeps it, else the
      // largest group does.
      const Signature* keep = nullptr;
      if (known[c] && (touched.size() < size[c] || groups.count(shared[c]) != 0)) {
        keep = &shared[c];
      } else {
        size_t largest = 0;
        for (const auto& [sig, group] : groups)
          if (group.size() > largest) {
            largest = group.size();
            keep = &sig;
          }
      }
      const Signature kept = *keep;
      for (auto& [sig, group] : groups) {
        if (sig == kept) continue;
        const unsigned fresh = next++;
        size.push_back(group.size());
        shared.push_back(sig);
        known.push_back(1);
        size[c] -= group.size();
        for (size_t atom : group) {
          cls[atom] = fresh;
          changed.push_back(atom);
        }
      }
      shared[c] = kept;
      known[c] = 1;
    }
    dirty.clear();
    for (size_t atom : changed)
      for (size_t other : neighbours[atom])
        if (!marked[other]) {
          marked[other] = 1;
          dirty.push_back(other);
        }
    for (size_t atom : dirty) marked[atom] = 0;
  }
  return cls;
}

// The stereo the 3-D positions give, as the library finds it, but with the
// symmetry classes above.
void PerceiveStereoFrom3D(OBMol& mol) {
  mol.DeleteData(OpenBabel::OBGenericDataType::StereoData);
  const std::vector<unsigned int> classes = SymmetryClasses(mol);
  const OpenBabel::OBStereoUnitSet units = OpenBabel::FindStereogenicUnits(&mol, classes);
  OpenBabel::TetrahedralFrom3D(&mol, units);
  OpenBabel::CisTransFrom3D(&mol, units);
  mol.SetChiralityPerceived();
}

// The fragment's stereo centres. A centre whose fourth neighbour is an
// implicit hydrogen is given that hydrogen (in the drawing's plane, opposite
// its other neighbours), so that every record names four atoms and the
// hydrogens Model Build adds later cannot change its sense.
std::vector<StereoCentre> TakeStereoCentres(OBMol& fragment) {
  std::vector<StereoCentre> centres;
  std::vector<std::pair<OBAtom*, std::vector<unsigned long>>> found;
  {
    // A flat drawing's centres were all found when the file was read (and
    // those it leaves open dropped then); finding them again from the
    // flat positions would invent hands.
    if (fragment.GetDimension() != 2 && !fragment.HasChiralityPerceived()) PerceiveStereoFrom3D(fragment);
    OpenBabel::OBStereoFacade facade(&fragment, false);
    FOR_ATOMS_OF_MOL(atom, fragment) {
      if (!facade.HasTetrahedralStereo(atom->GetId())) continue;
      OpenBabel::OBTetrahedralStereo* stereo = facade.GetTetrahedralStereo(atom->GetId());
      if (stereo == nullptr || !stereo->IsSpecified()) continue;
      const auto config = stereo->GetConfig();
      if (config.refs.size() != 3) continue;
      const unsigned long implicitRef = OpenBabel::OBStereo::ImplicitRef;
      const bool implicit = config.from == implicitRef ||
                            std::count(config.refs.begin(), config.refs.end(), implicitRef) != 0;
      if (atom->GetExplicitDegree() != (implicit ? 3u : 4u)) continue;
      // The implicit fourth of a tertiary amine (a bridgehead nitrogen), a
      // sulfoxide or a phosphine is its lone pair, not a hydrogen.
      const bool lonePair = implicit && atom->GetImplicitHCount() == 0;
      if (lonePair && !KeepsLonePairHand(&*atom)) continue;
      const unsigned long from = implicit ? implicitRef : config.from;
      const auto seen = stereo->GetConfig(from, OpenBabel::OBStereo::Clockwise, OpenBabel::OBStereo::ViewFrom);
      std::vector<unsigned long> ids;
      if (!lonePair) ids.push_back(seen.from);
      ids.insert(ids.end(), seen.refs.begin(), seen.refs.end());
      found.push_back({&*atom, ids});
    }
  }
  for (auto& [atom, ids] : found) {
    StereoCentre centre{atom, {}};
    for (unsigned long id : ids) {
      if (id == static_cast<unsigned long>(OpenBabel::OBStereo::ImplicitRef)) {
        centre.listed.push_back(AddImplicitHydrogen(fragment, atom));
      } else {
        OBAtom* neighbour = fragment.GetAtomById(id);
        if (neighbour == nullptr || fragment.GetBond(atom, neighbour) == nullptr) break;
        centre.listed.push_back(neighbour);
      }
    }
    if (centre.listed.size() == ids.size()) centres.push_back(centre);
  }
  return centres;
}

bool AppendFragment(OBMol& fragment, const std::string& title, bool withCharges, int number, std::string* text,
                    std::string* error) {
  std::ostringstream out;
  out.precision(10);
  out << "mol " << number;
  if (!title.empty()) out << " " << Quoted(title);
  out << "\n";
  // Aromaticity and residues are taken from the fragment as read, before
  // any hydrogen is added; bonds added later have indices past the list's
  // end.
  const std::vector<char> aromatic = AromaticBonds(fragment);
  const std::vector<OBAtom*> needHydrogens = AromaticAtomsNeedingHydrogens(fragment, aromatic);
  const bool residues = ResiduesCross(fragment);
  const unsigned fileAtoms = fragment.NumAtoms();
  const std::vector<StereoCentre> stereo = TakeStereoCentres(fragment);
  for (OBAtom* atom : needHydrogens)
    while (atom->GetImplicitHCount() > 0) AddImplicitHydrogen(fragment, atom);
  // The file's atoms keep their order and numbers; an added hydrogen comes
  // after them, or at the end of its residue so that each residue's atoms
  // stand together.
  std::vector<OBAtom*> order;
  for (unsigned i = 1; i <= fileAtoms; ++i) {
    OBAtom* atom = fragment.GetAtom(static_cast<int>(i));
    order.push_back(atom);
    const bool residueEnds =
        i == fileAtoms || fragment.GetAtom(static_cast<int>(i + 1))->GetResidue() != atom->GetResidue();
    if (!residues || !residueEnds) continue;
    for (unsigned j = fileAtoms + 1; j <= fragment.NumAtoms(); ++j)
      if (fragment.GetAtom(static_cast<int>(j))->GetResidue() == atom->GetResidue())
        order.push_back(fragment.GetAtom(static_cast<int>(j)));
  }
  if (!residues)
    for (unsigned j = fileAtoms + 1; j <= fragment.NumAtoms(); ++j)
      order.push_back(fragment.GetAtom(static_cast<int>(j)));
  std::map<const OBAtom*, size_t> numberOf;
  for (size_t i = 0; i < order.size(); ++i) numberOf[order[i]] = i + 1;

  OBResidue* openResidue = nullptr;
  int residueNumber = 0;
  for (OBAtom* atom : order) {
    if (atom->GetAtomicNum() > kLastElement) {
      *error = "an element beyond 103";
      return false;
    }
    if (static_cast<int>(atom->GetExplicitDegree()) > kMaxBonds) {
      *error = "an atom with more than 12 bonds";
      return false;
    }
    std::string name = "-";
    if (residues) {
      OBResidue* residue = atom->GetResidue();
      if (residue != openResidue) {
        if (openResidue != nullptr) out << "endres " << residueNumber << "\n";
        openResidue = residue;
        ++residueNumber;
        const std::string chain = residue->GetChain() > ' ' ? std::string(1, residue->GetChain()) : "-";
        out << "res " << residueNumber << " " << ShortName(residue->GetName()) << " "
            << std::max(0, residue->GetNum()) << " - " << chain << "\n";
      }
      name = ShortName(residue->GetAtomID(atom));
    }
    const unsigned z = atom->GetAtomicNum();
    const double charge = withCharges ? atom->GetPartialCharge() : 0.0;
    if (!std::isfinite(charge) || !std::isfinite(atom->GetX()) || !std::isfinite(atom->GetY()) ||
        !std::isfinite(atom->GetZ())) {
      *error = "a position or charge that is not a number";
      return false;
    }
    out << "atom " << numberOf[atom] << " " << name << " " << (z == 0 ? "0" : OpenBabel::OBElements::GetSymbol(z))
        << " ** - " << charge << " " << atom->GetX() << " " << atom->GetY() << " " << atom->GetZ() << " "
        << atom->GetExplicitDegree();
    FOR_BONDS_OF_ATOM(bond, atom) {
      out << " " << numberOf[bond->GetNbrAtom(atom)] << " " << BondLetter(&*bond, aromatic);
    }
    out << "\n";
    const int formal = atom->GetFormalCharge();
    if (formal != 0) out << "formalcharge " << numberOf[atom] << " " << formal << "\n";
  }
  if (openResidue != nullptr) out << "endres " << residueNumber << "\n";
  out << "endmol " << number << "\n";
  // Value 1: the neighbours as listed turn clockwise seen from the first
  // (from the lone pair when three are listed).
  for (const StereoCentre& c : stereo) {
    out << "chirality 1 " << c.listed.size() + 1 << " " << number << " " << numberOf[c.centre];
    for (OBAtom* neighbour : c.listed) out << " " << number << " " << numberOf[neighbour];
    out << "\n";
  }
  *text += out.str();
  return true;
}

// ---- Reading the native text ----

struct AtomLine {
  int number;
  std::vector<std::pair<int, char>> bonds;
};

bool StartsWith(const char* line, const char* word) { return strncasecmp(line, word, std::strlen(word)) == 0; }

bool Fail(std::string* error, int line, const char* what) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// The hydrogens an atom of the native text lacks: the workbench completes an
// atom to its element's usual valence (a charge taking or giving one), with
// k aromatic bonds counted as k + 1. A system drawn without hydrogens is
// therefore written with them implied, as the formats expect, and not as
// radicals; an atom with all its hydrogens present lacks none.
// An atom's usual valence with its formal charge: a charge takes one from
// carbon and boron and gives one to the elements right of carbon. -1 for an
// element without one.
int UsualValence(const OBAtom* atom) {
  int usual = 0;
  switch (atom->GetAtomicNum()) {
    case 5: usual = 3; break;
    case 6: case 14: usual = 4; break;
    case 7: case 15: usual = 3; break;
    case 8: case 16: usual = 2; break;
    case 9: case 17: case 35: case 53: usual = 1; break;
    default: return -1;
  }
  const int charge = const_cast<OBAtom*>(atom)->GetFormalCharge();
  if (usual == 4) usual -= std::abs(charge);
  else if (atom->GetAtomicNum() == 5) usual -= charge;
  else usual += charge;
  return usual;
}

unsigned MissingHydrogens(OBAtom* atom, const std::vector<char>& aromatic) {
  const int usual = UsualValence(atom);
  if (usual < 0) return 0;
  int sum = 0, aromaticBonds = 0;
  FOR_BONDS_OF_ATOM(bond, atom) {
    if (bond->GetIdx() < aromatic.size() && aromatic[bond->GetIdx()] != 0) ++aromaticBonds;
    else sum += static_cast<int>(bond->GetBondOrder());
  }
  if (aromaticBonds > 0) sum += aromaticBonds + 1;
  return static_cast<unsigned>(std::max(0, usual - sum));
}

bool FinishMolecule(OBMol& molecule, const std::vector<AtomLine>& atoms, const std::map<int, OBAtom*>& byNumber,
                    int line, std::string* error) {
  std::vector<OBBond*> aromatic;
  for (const AtomLine& a : atoms) {
    for (const auto& [partner, letter] : a.bonds) {
      if (partner <= a.number) continue;  // each bond once, from its lower number
      auto found = byNumber.find(partner);
      if (found == byNumber.end()) return Fail(error, line, "a bond to an atom the molecule lacks");
      const int order = letter == 'd' ? 2 : letter == 't' ? 3 : 1;
      OBAtom* begin = byNumber.at(a.number);
      if (!molecule.AddBond(begin->GetIdx(), found->second->GetIdx(), order))
        return Fail(error, line, "a bond that cannot be made");
      if (letter == 'a') aromatic.push_back(molecule.GetBond(begin, found->second));
    }
  }
  molecule.EndModify();
  molecule.SetPartialChargesPerceived();
  std::vector<char> isAromatic(molecule.NumBonds(), 0);
  for (OBBond* bond : aromatic) isAromatic[bond->GetIdx()] = 1;
  FOR_ATOMS_OF_MOL(atom, molecule) atom->SetImplicitHCount(MissingHydrogens(&*atom, isAromatic));
  if (!aromatic.empty()) {
    // Aromatic rings are given alternating single and double bonds, which
    // every format can hold.
    for (OBBond* bond : aromatic) {
      bond->SetAromatic();
      bond->GetBeginAtom()->SetAromatic();
      bond->GetEndAtom()->SetAromatic();
    }
    molecule.SetAromaticPerceived();
    OpenBabel::OBKekulize(&molecule);
  }
  return true;
}

// The search for a Kekule structure of the file's aromatic bonds: every atom
// that needs a double bond gets exactly one, to a neighbour over an aromatic
// bond that needs one too; an atom that may carry an implied hydrogen instead
// (`optional`) may go without.
class KekuleSearch {
 public:
  KekuleSearch(size_t atoms, std::vector<std::pair<unsigned, unsigned>> bonds)
      : bonds_(std::move(bonds)), needs_(atoms, 0), optional_(atoms, 0), partner_(atoms, 0) {}

  void Need(unsigned atom, bool optional) {
    needs_[atom] = 1;
    optional_[atom] = optional ? 1 : 0;
  }
  bool Solve() { return Place(0); }
  // The atom's partner over a double bond, 0 for none.
  unsigned Partner(unsigned atom) const { return partner_[atom]; }

 private:
  static constexpr long kMaxSteps = 2000000;

  bool Place(unsigned from) {
    if (++steps_ > kMaxSteps) return false;
    unsigned atom = from;
    while (atom < needs_.size() && (needs_[atom] == 0 || partner_[atom] != 0)) ++atom;
    if (atom >= needs_.size()) return true;
    for (const auto& [a, b] : bonds_) {
      if (a != atom && b != atom) continue;
      const unsigned other = a == atom ? b : a;
      if (needs_[other] == 0 || partner_[other] != 0) continue;
      partner_[atom] = other;
      partner_[other] = atom;
      if (Place(atom + 1)) return true;
      partner_[atom] = partner_[other] = 0;
    }
    if (optional_[atom] == 0) return false;
    needs_[atom] = 0;  // the implied hydrogen takes the place of the double bond
    if (Place(atom + 1)) return true;
    needs_[atom] = 1;
    return false;
  }

  std::vector<std::pair<unsigned, unsigned>> bonds_;
  std::vector<char> needs_, optional_;
  std::vector<unsigned> partner_;
  long steps_ = 0;
};

}  // namespace

void ClearMolecule(OBMol& molecule) {
  // The last residue first: each one taken leaves the others' places as they are.
  while (molecule.NumResidues() > 0) molecule.DeleteResidue(molecule.GetResidue(molecule.NumResidues() - 1));
  molecule.Clear();
}

bool AppendKvnMolecules(OBMol& molecule, bool withCharges, int* nextMolecule, std::string* text, std::string* error,
                        const std::set<unsigned>* wedged) {
  const std::string title = molecule.GetTitle();
  if (molecule.NumAtoms() == 0) return true;
  // A centre of a flat drawing without a wedge drawn from it has no hand:
  // the library's reading gives it one all the same (both bridgeheads of
  // norbornane, every carbon of cubane, a racemic centre), and Model Build
  // would then be asked for hands that cannot stand together.
  if (wedged != nullptr && molecule.GetDimension() == 2) {
    std::vector<OpenBabel::OBGenericData*> open;
    for (OpenBabel::OBGenericData* data : molecule.GetAllData(OpenBabel::OBGenericDataType::StereoData)) {
      auto* stereo = static_cast<OpenBabel::OBStereoBase*>(data);
      if (stereo->GetType() != OpenBabel::OBStereo::Tetrahedral) continue;
      OBAtom* centre = molecule.GetAtomById(static_cast<OpenBabel::OBTetrahedralStereo*>(stereo)->GetConfig().center);
      if (centre == nullptr || wedged->count(centre->GetIdx()) == 0) open.push_back(data);
    }
    for (OpenBabel::OBGenericData* data : open) molecule.DeleteData(data);
  }
  // Residues cross only when the file had them: the library must not make
  // them up (asking an atom of a molecule without residues for its residue
  // would).
  molecule.SetChainsPerceived();
  // One fragment at a time, as the library's Separate() makes them, without
  // its list of copies (copied again each time the list grows: a protein
  // with its waters spent most of its reading there).
  OpenBabel::OBMolAtomDFSIter walk(molecule, 1);
  OBMol fragment;
  while (molecule.GetNextFragment(walk, fragment)) {
    fragment.SetChainsPerceived();
    if (withCharges) {
      // The fragments are copies: their charges are the molecule's.
      fragment.SetPartialChargesPerceived();
    }
    const bool appended = AppendFragment(fragment, title, withCharges, (*nextMolecule)++, text, error);
    ClearMolecule(fragment);
    if (!appended) return false;
  }
  return true;
}

bool ReadKvnMolecules(const std::string& text, std::vector<OBMol>* molecules, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  bool open = false;
  OBResidue* residue = nullptr;
  std::vector<AtomLine> atoms;
  std::map<int, OBAtom*> byNumber;
  OBAtom* last = nullptr;
  while (std::getline(in, raw)) {
    ++lineNumber;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const char* line = raw.c_str();
    if (StartsWith(line, "endmol")) {
      if (!open) return Fail(error, lineNumber, "an end of molecule outside a molecule");
      if (!FinishMolecule(molecules->back(), atoms, byNumber, lineNumber, error)) return false;
      open = false;
      residue = nullptr;
    } else if (StartsWith(line, "endres")) {
      residue = nullptr;
    } else if (StartsWith(line, "mol")) {
      if (open) return Fail(error, lineNumber, "a molecule inside a molecule");
      molecules->emplace_back();
      OBMol& molecule = molecules->back();
      molecule.BeginModify();
      const char* quote = std::strchr(line, '"');
      if (quote != nullptr) {
        std::string title;
        for (const char* c = quote + 1; *c != '\0' && *c != '"'; ++c) {
          if (*c == '\\' && c[1] != '\0') ++c;
          title += *c;
        }
        molecule.SetTitle(title);
      }
      open = true;
      atoms.clear();
      byNumber.clear();
      last = nullptr;
    } else if (StartsWith(line, "res")) {
      if (!open) return Fail(error, lineNumber, "a residue outside a molecule");
      int number = 0, sequence = 0;
      char name[5] = {}, insertion = 0, chain = 0;
      if (std::sscanf(line, "%*s %d %4s %d %c %c", &number, name, &sequence, &insertion, &chain) < 5)
        return Fail(error, lineNumber, "a damaged residue record");
      residue = molecules->back().NewResidue();
      residue->SetName(name);
      residue->SetNum(sequence);
      residue->SetChain(chain == '-' ? ' ' : chain);
    } else if (StartsWith(line, "atom")) {
      if (!open) return Fail(error, lineNumber, "an atom outside a molecule");
      int number = 0, count = 0, used = 0;
      char name[5] = {}, element[4] = {}, type[5] = {}, flags[7] = {};
      double charge = 0, x = 0, y = 0, z = 0;
      if (std::sscanf(line, "%*s %d %4s %3s %4s %6s %lf %lf %lf %lf %d%n", &number, name, element, type, flags,
                      &charge, &x, &y, &z, &count, &used) < 10 ||
          count < 0 || count > kMaxBonds || !std::isfinite(charge) || !std::isfinite(x) || !std::isfinite(y) ||
          !std::isfinite(z) || byNumber.count(number) != 0)
        return Fail(error, lineNumber, "a damaged atom record");
      unsigned atomicNumber = 0;
      if (std::isdigit(static_cast<unsigned char>(element[0])))
        atomicNumber = static_cast<unsigned>(std::atoi(element));
      else
        atomicNumber = OpenBabel::OBElements::GetAtomicNum(element);
      if (atomicNumber > kLastElement) return Fail(error, lineNumber, "an element beyond 103");
      AtomLine read{number, {}};
      const char* cursor = line + used;
      for (int i = 0; i < count; ++i) {
        int partner = 0, n = 0;
        char letter = 0;
        if (std::sscanf(cursor, " %d %c%n", &partner, &letter, &n) != 2 || std::strchr("hsdta", letter) == nullptr)
          return Fail(error, lineNumber, "a damaged bond pair");
        cursor += n;
        if (letter != 'h') read.bonds.push_back({partner, letter});
      }
      OBAtom* atom = molecules->back().NewAtom();
      atom->SetAtomicNum(atomicNumber);
      atom->SetVector(x, y, z);
      atom->SetPartialCharge(charge);
      if (residue != nullptr) {
        residue->AddAtom(atom);
        residue->SetAtomID(atom, std::strcmp(name, "-") == 0 ? std::string() : std::string(name));
      }
      byNumber[number] = atom;
      atoms.push_back(read);
      last = atom;
    } else if (StartsWith(line, "forma")) {
      int number = 0, charge = 0;
      if (last == nullptr || std::sscanf(line, "%*s %d %d", &number, &charge) != 2)
        return Fail(error, lineNumber, "a damaged formal charge record");
      last->SetFormalCharge(charge);
    }
  }
  if (open) return Fail(error, lineNumber, "a molecule without its end");
  return true;
}

}  // namespace converters

namespace converters {

bool AssignKekuleBonds(OBMol& molecule, const std::vector<std::pair<unsigned, unsigned>>& aromatic,
                       std::string* error) {
  std::vector<OBBond*> marked;
  std::vector<std::pair<unsigned, unsigned>> pairs;
  for (const auto& [a, b] : aromatic) {
    OBBond* bond = a >= 1 && b >= 1 && a <= molecule.NumAtoms() && b <= molecule.NumAtoms()
                       ? molecule.GetBond(static_cast<int>(a), static_cast<int>(b))
                       : nullptr;
    if (bond == nullptr) {
      *error = "an aromatic bond between atoms " + std::to_string(a) + " and " + std::to_string(b) +
               " that the molecule lacks";
      return false;
    }
    marked.push_back(bond);
    pairs.emplace_back(a, b);
  }
  if (marked.empty()) return true;
  std::set<OBBond*> isMarked(marked.begin(), marked.end());
  KekuleSearch search(molecule.NumAtoms() + 1, pairs);
  // What each atom of the aromatic bonds lacks of its valence with them all
  // single: one for a double bond, the rest for hydrogens the drawing left out.
  std::map<unsigned, int> lacking;
  std::set<unsigned> atoms;
  for (const auto& [a, b] : pairs) atoms.insert({a, b});
  for (unsigned index : atoms) {
    OBAtom* atom = molecule.GetAtom(static_cast<int>(index));
    const int usual = UsualValence(atom);
    int sum = 0, aromaticBonds = 0, hydrogens = 0;
    FOR_BONDS_OF_ATOM(bond, atom) {
      const bool inRing = isMarked.count(&*bond) != 0;
      aromaticBonds += inRing ? 1 : 0;
      sum += inRing ? 1 : static_cast<int>(bond->GetBondOrder());
      hydrogens += bond->GetNbrAtom(atom)->GetAtomicNum() == 1 ? 1 : 0;
    }
    const int lack = usual < 0 ? 0 : usual - sum;
    lacking[index] = lack;
    // A neutral nitrogen or phosphorus between two aromatic bonds, drawn
    // without a hydrogen, is a pyridine's (a double bond) or a pyrrole's (its
    // hydrogen implied): the drawing does not tell, the search does.
    const int element = atom->GetAtomicNum();
    const bool eitherWay = (element == 7 || element == 15) && atom->GetFormalCharge() == 0 && aromaticBonds == 2 &&
                           atom->GetExplicitDegree() == 2 && hydrogens == 0;
    if (lack >= 1) search.Need(index, eitherWay);
  }
  if (!search.Solve()) {
    std::string names;
    for (unsigned index : atoms) names += (names.empty() ? "" : " ") + std::to_string(index);
    *error = "the aromatic bonds of atoms " + names +
             " cannot be single and double bonds that give every atom its valence with its charge";
    return false;
  }
  for (OBBond* bond : marked) {
    const unsigned a = bond->GetBeginAtomIdx(), b = bond->GetEndAtomIdx();
    bond->SetBondOrder(search.Partner(a) == b ? 2 : 1);
    bond->SetAromatic(false);
  }
  for (unsigned index : atoms) {
    OBAtom* atom = molecule.GetAtom(static_cast<int>(index));
    atom->SetAromatic(false);
    atom->SetImplicitHCount(static_cast<unsigned>(std::max(0, lacking[index] - (search.Partner(index) != 0 ? 1 : 0))));
  }
  molecule.SetAromaticPerceived(false);
  return true;
}

}  // namespace converters
