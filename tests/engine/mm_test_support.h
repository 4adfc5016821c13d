// Small force fields and molecules for the molecular-mechanics tests, built in
// memory, and a writer of parameter-file bytes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"

namespace engine::mm::testing {

inline constexpr double kPi = 3.14159265358979323846;

// A parameter file with the types "**", then `names` (mass 12 each).
inline ParameterFile MakeParameters(int32_t kind, const std::vector<std::string>& names) {
  ParameterFile p;
  p.kind = kind;
  p.typeNames.push_back("**");
  p.masses.push_back(1.0);
  for (const std::string& n : names) {
    p.typeNames.push_back(n);
    p.masses.push_back(12.0);
  }
  return p;
}

inline void AddEntry(ParameterFile* p, int32_t tag, std::vector<int32_t> types, std::vector<double> values,
                     int32_t periodicity = 0) {
  EntryTable& t = p->entries[tag];
  t.typeColumns = static_cast<int32_t>(types.size());
  t.valueColumns = static_cast<int32_t>(values.size());
  std::array<int32_t, 4> row{-1, -1, -1, -1};
  for (size_t k = 0; k < types.size(); ++k) row[k] = types[k];
  t.types.push_back(row);
  t.values.push_back(values);
  if (tag == kTagTorsion || tag == kTagFourierImproper) {
    t.fourier = true;
    t.termCounts.push_back(1);
    t.periodicity.push_back(periodicity);
  }
}

inline void SetAtomVdw(ParameterFile* p, int32_t tag, int32_t type, std::vector<double> values) {
  TypeTable& t = p->byType[tag];
  if (t.columns.size() < values.size()) t.columns.resize(values.size(), std::vector<double>(p->typeCount(), 0.0));
  for (size_t k = 0; k < values.size(); ++k) t.columns[k][type] = values[k];
}

inline MmAtom Atom(int32_t type, double x, double y, double z, std::vector<int32_t> neighbours = {},
                   double charge = 0) {
  MmAtom a;
  a.atomicNumber = 6;
  a.type = type;
  a.position = {x, y, z};
  a.neighbours = std::move(neighbours);
  a.charge = charge;
  return a;
}

// The energy per unit charge product (k = 1) of a Coulomb pair at r under
// the switched cut-off, from its force: the force k/r² times the switch S,
// integrated from r out to the outer distance by 24-point Gauss-Legendre
// quadrature on pieces of at most 0.5 Å (the integrand is smooth there), in
// place of the closed form the model uses.
inline double ForceSwitchedCoulomb(double r, double inner, double outer) {
  static const double kNodes[12] = {0.0640568928626056, 0.1911188674736163, 0.3150426796961634, 0.4337935076260451,
                                    0.5454214713888396, 0.6480936519369755, 0.7401241915785544, 0.8200019859739029,
                                    0.8864155270044011, 0.9382745520027328, 0.9747285559713095, 0.9951872199970213};
  static const double kWeights[12] = {0.1279381953467522, 0.1258374563468283, 0.1216704729278034, 0.1155056680537256,
                                      0.1074442701159656, 0.0976186521041139, 0.0861901615319533, 0.0733464814110803,
                                      0.0592985849154368, 0.0442774388174198, 0.0285313886289337, 0.0123412297999872};
  const double ri2 = inner * inner, ro2 = outer * outer;
  auto force = [&](double t) {  // -dE/dt
    double s = 1;
    if (t * t > ri2) s = (ro2 - t * t) * (ro2 - t * t) * (ro2 + 2 * t * t - 3 * ri2) / std::pow(ro2 - ri2, 3);
    return s / (t * t);
  };
  double e = 0;
  // Below the inner distance the force is Coulomb's own.
  if (r < inner) e += 1 / r - 1 / inner;
  const double from = std::max(r, inner);
  const int pieces = static_cast<int>(std::ceil((outer - from) / 0.5));
  for (int k = 0; k < pieces; ++k) {
    const double a = from + (outer - from) * k / pieces, b = from + (outer - from) * (k + 1) / pieces;
    const double mid = 0.5 * (a + b), half = 0.5 * (b - a);
    for (int n = 0; n < 12; ++n) e += half * kWeights[n] * (force(mid + half * kNodes[n]) + force(mid - half * kNodes[n]));
  }
  return e;
}

inline std::vector<double> Coordinates(const std::vector<MmAtom>& atoms) {
  std::vector<double> xyz;
  for (const MmAtom& a : atoms) xyz.insert(xyz.end(), a.position.begin(), a.position.end());
  return xyz;
}

// A small branched molecule with every kind of term (stretches, bends, a
// torsion, a Fourier improper at atom 1, van der Waals, a hydrogen-bond pair),
// charges and an unbonded neighbour (atom 8), slightly off its minimum.
// `withHydrogenBond` and `withImproper` leave those tables out when false.
struct BranchedMolecule {
  ParameterFile p = MakeParameters(1, {"A", "B", "H", "O"});
  std::vector<MmAtom> atoms;
  explicit BranchedMolecule(bool withImproper = true, bool withHydrogenBond = true) {
    constexpr double kDeg = 3.14159265358979323846 / 180;
    atoms = {Atom(2, 0, 0, 0, {1, 2, 3}, -0.2),      Atom(2, 1.52, 0.05, -0.02, {0, 4, 5, 6}, 0.1),
             Atom(1, -0.4, 1.0, 0.1, {0}, 0.05),      Atom(1, -0.45, -0.55, 0.8, {0}, 0.05),
             Atom(1, 1.9, 1.0, 0.2, {1}, 0.0),        Atom(1, 1.95, -0.5, -0.9, {1}, -0.1),
             Atom(3, 1.85, -0.6, 0.95, {1}, 0.25),    Atom(4, 4.2, 0.3, 0.4, {}, -0.3)};
    AddEntry(&p, kTagStretch, {1, 2}, {330, 1.09});
    AddEntry(&p, kTagStretch, {2, 2}, {310, 1.53});
    AddEntry(&p, kTagStretch, {2, 3}, {340, 1.0});
    AddEntry(&p, kTagBend, {1, 2, 1}, {35, 109.5 * kDeg});
    AddEntry(&p, kTagBend, {1, 2, 2}, {50, 110 * kDeg});
    AddEntry(&p, kTagBend, {0, 2, 3}, {40, 108 * kDeg});
    AddEntry(&p, kTagBend, {2, 2, 3}, {45, 109 * kDeg});
    AddEntry(&p, kTagTorsion, {0, 2, 2, 0}, {0.16, 0}, 3);
    if (withImproper) AddEntry(&p, kTagFourierImproper, {1, 1, 2, 2}, {1.1, 180 * kDeg}, 2);
    for (int32_t t = 1; t <= 4; ++t) SetAtomVdw(&p, kTagAtomVdw, t, {1.4 + 0.1 * t, 0.02 * t});
    if (withHydrogenBond) AddEntry(&p, kTagHydrogenBond, {3, 4}, {7557, 2385});
    p.masses = {1.0, 1.008, 12.011, 1.008, 15.999};
  }
};

// The molecular-mechanics atoms of atom records as the workbench sends them.
template <class Record>
std::vector<MmAtom> AtomsOfRecords(const std::vector<Record>& records) {
  std::vector<MmAtom> atoms;
  for (const Record& r : records) {
    MmAtom a;
    a.atomicNumber = r.atomicNumber;
    a.type = r.typeIndex;
    a.charge = r.charge;
    a.position = r.position;
    a.mass = r.mass;
    for (int32_t k = 0; k < r.neighbourCount; ++k) {
      a.neighbours.push_back(r.neighbours[k] & 0xFFFF);
      a.bondOrders.push_back((r.neighbours[k] >> 16) & 0xFFFF);
    }
    atoms.push_back(a);
  }
  return atoms;
}

// Parameter-file bytes, record by record.
class ParWriter {
 public:
  ParWriter() { Record(kTagStart, 8, {}); }
  void Int(std::vector<uint8_t>* b, int32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  void Double(std::vector<uint8_t>* b, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b->push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  void Record(int32_t tag, int32_t length, const std::vector<uint8_t>& payload) {
    Int(&bytes, tag);
    Int(&bytes, length);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
  void Record(int32_t tag, const std::vector<uint8_t>& payload) {
    Record(tag, static_cast<int32_t>(payload.size()), payload);
  }
  void Kind(int32_t kind) {
    std::vector<uint8_t> b;
    Int(&b, kind);
    Record(kTagKind, b);
  }
  void Types(const std::vector<std::string>& names, const std::vector<double>& masses) {
    std::vector<uint8_t> b;
    Int(&b, static_cast<int32_t>(names.size()));
    for (double m : masses) Double(&b, m);
    size_t area = 0;
    for (const std::string& n : names) {
      char field[5] = {0, 0, 0, 0, 0};
      std::memcpy(field, n.data(), std::min<size_t>(4, n.size()));
      b.insert(b.end(), field, field + 5);
      area += 5;
    }
    do {
      b.push_back(0);
      ++area;
    } while (area % 4 != 0);
    Record(kTagAtomTypes, b);
  }
  void End() { Record(kTagEnd, 0, {}); }
  std::vector<uint8_t> bytes;
};

}  // namespace engine::mm::testing
