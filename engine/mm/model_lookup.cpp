#include "engine/mm/model_lookup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "engine/mm/force_field_forms.h"

namespace engine::mm::build {
namespace {

// The bond order of a-b as the atom records give it, 0 when not known.
int32_t BondOrder(const std::vector<MmAtom>& atoms, int32_t a, int32_t b) {
  const auto& n = atoms[a].neighbours;
  const size_t k = static_cast<size_t>(std::find(n.begin(), n.end(), b) - n.begin());
  return k < atoms[a].bondOrders.size() ? atoms[a].bondOrders[k] : 0;
}

// The Orvel+ types of atoms of aromatic rings: MMFF94's aromatic types by
// their symbols (benzene and pyridine rings, five-membered rings and their
// ions).
bool IsOrvelAromaticType(const std::string& name) {
  static const std::set<std::string> kAromatic = {"CB",   "NPYD", "NPYL", "NPD+", "NPOX", "STHI", "OFUR",
                                                  "C5A",  "C5B",  "C5",   "N5A",  "N5B",  "N5",   "N5M",
                                                  "CIM+", "NIM+", "N5A+", "N5B+", "N5+",  "N5OX"};
  return kAromatic.count(name) != 0;
}

// Orvel+ reads bonds written aromatic as MMFF94 counts them: a bond between
// two atoms of aromatic types stays aromatic; any other (a ring MMFF94 does
// not count aromatic, such as a pyridone's or the six-membered ring of an
// indolizine) is single or double as a Kekule structure of those atoms has
// it. A carbon with three neighbours and a nitrogen with two need a double
// bond there unless they have one already; the others take single bonds.
// Fills `orders` with the orders of those bonds by their atoms (lower first).
// Answers false, with the atoms left without a double bond, when no Kekule
// structure exists.
bool KekuleOrders(const ParameterFile& p, const std::vector<MmAtom>& atoms,
                  std::map<std::pair<int32_t, int32_t>, int32_t>* orders, std::vector<int32_t>* unmatched) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  std::vector<char> aromatic(n, 0), needy(n, 0);
  for (int32_t i = 0; i < n; ++i) aromatic[i] = IsOrvelAromaticType(p.TypeName(atoms[i].type));
  std::vector<std::vector<int32_t>> partners(n);
  for (int32_t i = 0; i < n; ++i) {
    bool written = false, multiple = false;
    for (size_t k = 0; k < atoms[i].neighbours.size(); ++k) {
      const int32_t j = atoms[i].neighbours[k];
      const int32_t order = k < atoms[i].bondOrders.size() ? atoms[i].bondOrders[k] : 0;
      multiple = multiple || order == 2 || order == 3;
      if (order != 4 || (aromatic[i] && aromatic[j])) continue;
      written = true;
      if (i < j) (*orders)[{i, j}] = 1;
    }
    const size_t degree = atoms[i].neighbours.size();
    needy[i] = written && !aromatic[i] && !multiple &&
               ((atoms[i].atomicNumber == 6 && degree == 3) || (atoms[i].atomicNumber == 7 && degree == 2));
  }
  for (const auto& [bond, order] : *orders) {
    if (needy[bond.first] && needy[bond.second]) {
      partners[bond.first].push_back(bond.second);
      partners[bond.second].push_back(bond.first);
    }
  }
  // Pairs the atoms that need a double bond by backtracking; the rings this
  // meets are small, and a bound on the steps keeps a pathological input
  // from running long.
  std::vector<int32_t> mate(n, -1);
  int64_t steps = 0;
  std::function<bool(int32_t)> pair = [&](int32_t from) -> bool {
    int32_t i = from;
    while (i < n && (!needy[i] || mate[i] >= 0)) ++i;
    if (i == n) return true;
    if (++steps > 200000) return false;
    for (int32_t j : partners[i]) {
      if (mate[j] >= 0) continue;
      mate[i] = j, mate[j] = i;
      if (pair(i + 1)) return true;
      mate[i] = -1, mate[j] = -1;
    }
    return false;
  };
  if (!pair(0)) {
    for (int32_t i = 0; i < n; ++i) {
      if (needy[i]) unmatched->push_back(i);
    }
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (mate[i] > i) (*orders)[{i, mate[i]}] = 2;
  }
  return true;
}

}  // namespace

bool Bonded(const std::vector<MmAtom>& atoms, int32_t a, int32_t b) {
  const auto& n = atoms[a].neighbours;
  return std::find(n.begin(), n.end(), b) != n.end();
}

bool MakeTopology(const std::vector<MmAtom>& atoms, Topology* top, std::string* error) {
  const int32_t n = static_cast<int32_t>(atoms.size());
  // Neighbour lists must be mutual and inside the system.
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : atoms[i].neighbours) {
      if (j < 0 || j >= n || j == i || !Bonded(atoms, j, i)) {
        *error = "atom " + std::to_string(i + 1) + " names a neighbour " + std::to_string(j + 1) +
                 " that is not bonded back to it";
        return false;
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j : atoms[i].neighbours) {
      if (i < j) top->bonds.push_back({i, j});
    }
    const auto& nb = atoms[i].neighbours;
    for (size_t a = 0; a < nb.size(); ++a) {
      for (size_t b = a + 1; b < nb.size(); ++b) top->angles.push_back({nb[a], i, nb[b]});
    }
  }
  for (const auto& b : top->bonds) {
    for (int32_t i : atoms[b[0]].neighbours) {
      if (i == b[1]) continue;
      for (int32_t l : atoms[b[1]].neighbours) {
        if (l == b[0] || l == i) continue;
        top->torsions.push_back({i, b[0], b[1], l});
      }
    }
  }
  top->excluded.assign(n, {});
  for (int32_t i = 0; i < n; ++i) {
    std::set<int32_t> near;  // within two bonds
    for (int32_t j : atoms[i].neighbours) {
      near.insert(j);
      for (int32_t k : atoms[j].neighbours) {
        if (k != i) near.insert(k);
      }
    }
    std::set<int32_t> far;
    for (int32_t j : atoms[i].neighbours) {
      for (int32_t k : atoms[j].neighbours) {
        for (int32_t l : atoms[k].neighbours) {
          if (l != i && near.count(l) == 0) far.insert(l);
        }
      }
    }
    for (int32_t j : far) {
      if (i < j) top->pairs14.push_back({i, j});
    }
    top->excluded[i] = near;
    top->excluded[i].insert(far.begin(), far.end());
  }
  return true;
}

int32_t AngleRing(const std::vector<MmAtom>& atoms, const std::array<int32_t, 3>& a) {
  if (Bonded(atoms, a[0], a[2])) return 3;
  for (int32_t k : atoms[a[0]].neighbours) {
    if (k != a[1] && Bonded(atoms, k, a[2])) return 4;
  }
  return 0;
}

bool TorsionInFiveRing(const std::vector<MmAtom>& atoms, const std::array<int32_t, 4>& d) {
  for (int32_t x : atoms[d[0]].neighbours) {
    if (x != d[1] && x != d[2] && x != d[3] && Bonded(atoms, x, d[3])) return true;
  }
  return false;
}

int32_t Fit(const std::array<int32_t, 4>& entry, const int32_t* types, int32_t count, bool reversed,
            const std::vector<int32_t>* bondedAs) {
  int32_t wild = 0, equivalent = 0;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t e = entry[c];
    const int32_t t = reversed ? types[count - 1 - c] : types[c];
    if (e == 0) {
      ++wild;
    } else if (e == t) {
    } else if (bondedAs != nullptr && t > 0 && t < static_cast<int32_t>(bondedAs->size()) && (*bondedAs)[t] == e) {
      ++equivalent;
    } else {
      return -1;
    }
  }
  return 8 * wild + equivalent;
}

int32_t FindEntry(const EntryTable* table, const int32_t* types, int32_t count, bool bothWays, bool* reversed,
                  const std::vector<int32_t>* bondedAs) {
  if (table == nullptr) return -1;
  int32_t best = -1, bestWild = 1 << 20;
  for (size_t e = 0; e < table->size(); ++e) {
    for (int pass = 0; pass < (bothWays ? 2 : 1); ++pass) {
      const int32_t w = Fit(table->types[e], types, count, pass == 1, bondedAs);
      if (w >= 0 && w < bestWild) {
        best = static_cast<int32_t>(e);
        bestWild = w;
        if (reversed) *reversed = pass == 1;
      }
    }
  }
  return best;
}

int32_t FindWithClass(const EntryTable* table, const int32_t* types, int32_t count, size_t column, int32_t code,
                      int32_t reversedCode, bool* reversed) {
  if (table == nullptr) return -1;
  int32_t best = -1, bestWild = 1 << 20;
  for (size_t e = 0; e < table->size(); ++e) {
    for (int pass = 0; pass < 2; ++pass) {
      if (table->values[e][column] != (pass == 0 ? code : reversedCode)) continue;
      const int32_t w = Fit(table->types[e], types, count, pass == 1);
      if (w >= 0 && w < bestWild) {
        best = static_cast<int32_t>(e);
        bestWild = w;
        *reversed = pass == 1;
      }
    }
  }
  return best;
}

int32_t LookupCache::Get(int32_t tag, const EntryTable* table, const int32_t* types, int32_t count, bool bothWays) {
  std::array<int32_t, 5> key{tag, -1, -1, -1, -1};
  for (int32_t c = 0; c < count; ++c) key[c + 1] = types[c];
  auto it = found.find(key);
  if (it != found.end()) return it->second;
  const int32_t e = FindEntry(table, types, count, bothWays, nullptr, bondedAs);
  found.emplace(key, e);
  return e;
}

void MissingReport::Add(const char* term, std::initializer_list<int32_t> ids) {
  ++count_;
  if (count_ > 20) return;
  std::ostringstream s;
  s << term << " ";
  bool first = true;
  for (int32_t a : ids) s << (first ? "" : "-") << (a + 1), first = false;
  s << " (";
  first = true;
  for (int32_t a : ids) s << (first ? "" : "-") << p_.TypeName(atoms_[a].type), first = false;
  s << ")";
  lines_.push_back(s.str());
}

std::string MissingReport::Text() const {
  std::string t = "no parameters for " + std::to_string(count_) + " term" + (count_ == 1 ? "" : "s") + ": ";
  for (size_t i = 0; i < lines_.size(); ++i) t += (i ? ", " : "") + lines_[i];
  if (count_ > lines_.size()) t += ", ...";
  return t;
}

TermLookup::TermLookup(const ParameterFile& p, const std::vector<MmAtom>& atoms)
    : p_(p), atoms_(atoms), orvel_(p.kind == 0) {
  cache_.bondedAs = !orvel_ && !p.bondedAs.empty() ? &p.bondedAs : nullptr;
}

bool TermLookup::ClassifyBonds(const Topology& top, std::string* error) {
  const EntryTable* conjugatedStretch = orvel_ ? p_.Entries(kTagOrvConjugatedStretch) : nullptr;
  std::map<std::pair<int32_t, int32_t>, int32_t> kekule;
  if (orvel_) {
    std::vector<int32_t> unmatched;
    if (!KekuleOrders(p_, atoms_, &kekule, &unmatched)) {
      std::string list;
      for (size_t k = 0; k < unmatched.size() && k < 20; ++k)
        list += (k == 0 ? "" : ", ") + std::to_string(unmatched[k] + 1);
      *error = "the aromatic bonds of atoms " + list + (unmatched.size() > 20 ? ", ..." : "") +
               " do not make single and double bonds for their types";
      return false;
    }
  }
  for (const auto& b : top.bonds) {
    const auto written = kekule.find({b[0], b[1]});
    const int32_t order = written != kekule.end() ? written->second : BondOrder(atoms_, b[0], b[1]);
    if (conjugatedStretch == nullptr || order != 1) continue;
    const int32_t t[2] = {atoms_[b[0]].type, atoms_[b[1]].type};
    if (cache_.Get(kTagOrvConjugatedStretch, conjugatedStretch, t, 2, true) >= 0) classOfBond_[{b[0], b[1]}] = 1;
  }
  return true;
}

int32_t TermLookup::BondClass(int32_t a, int32_t b) const {
  auto it = classOfBond_.find({std::min(a, b), std::max(a, b)});
  return it == classOfBond_.end() ? 0 : it->second;
}

int32_t TermLookup::StretchLine(int32_t a, int32_t b, const EntryTable** table) {
  const int32_t t[2] = {atoms_[a].type, atoms_[b].type};
  const int32_t tag = BondClass(a, b) == 1 ? kTagOrvConjugatedStretch : orvel_ ? kTagOrvStretch : kTagStretch;
  *table = p_.Entries(tag);
  return cache_.Get(tag, *table, t, 2, true);
}

void TermLookup::Types(std::initializer_list<int32_t> ids, int32_t* out) const {
  int32_t k = 0;
  for (int32_t a : ids) out[k++] = atoms_[a].type;
}

std::vector<double> AtomCharges(TermLookup& lookup, const Topology& top, const MmOptions& o) {
  const std::vector<MmAtom>& atoms = lookup.atoms();
  const ParameterFile& p = lookup.parameters();
  const int32_t n = static_cast<int32_t>(atoms.size());
  // Orvel+ with bond dipoles takes its charges from the bond charge
  // increments of the stretch table's last column: along a bond written
  // I J, the atom of type J gains the increment and the atom of type I loses it.
  std::vector<double> charge(n);
  for (int32_t i = 0; i < n; ++i) charge[i] = atoms[i].charge;
  if (!lookup.orvel() || o.orvelElectrostatics > 1) return charge;
  std::fill(charge.begin(), charge.end(), 0.0);
  for (const auto& b : top.bonds) {
    const int32_t t[2] = {atoms[b[0]].type, atoms[b[1]].type};
    const EntryTable* table = nullptr;
    const int32_t e = lookup.StretchLine(b[0], b[1], &table);
    if (e < 0) continue;  // reported with the stretches
    const double d = table->values[e][3];
    const bool asWritten = table->types[e][0] == t[0] || table->types[e][0] == 0;
    charge[b[asWritten ? 1 : 0]] += d;
    charge[b[asWritten ? 0 : 1]] -= d;
  }
  // Formal charges: an atom keeps (1 - M u) of its own, M its neighbours
  // and u its type's sharing factor, and gains u q0 of each neighbour's.
  if (const TypeTable* formal = p.ByType(kTagOrvFormalCharges)) {
    const auto& q0 = formal->columns[0];
    const auto& u = formal->columns[1];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = atoms[i].type;
      charge[i] += (1 - static_cast<double>(atoms[i].neighbours.size()) * u[t]) * q0[t];
      for (int32_t k : atoms[i].neighbours) charge[i] += u[atoms[k].type] * q0[atoms[k].type];
    }
  }
  return charge;
}

double Col(const TypeTable* t, size_t column, int32_t type) {
  if (t == nullptr || column >= t->columns.size()) return 0;
  return t->columns[column][type];
}

PairValues Combine(int32_t format, const TypeTable* table, int32_t i, int32_t j) {
  PairValues v;
  if (format == kVdwSigmaEpsilon) {
    const double s = std::sqrt(std::max(0.0, Col(table, 0, i) * Col(table, 0, j)));
    const double e = std::sqrt(std::max(0.0, Col(table, 1, i) * Col(table, 1, j)));
    v.a = 4 * e * std::pow(s, 12);
    v.b = 4 * e * std::pow(s, 6);
  } else if (format == kVdwSlaterKirkwood) {
    const double ai = Col(table, 0, i), aj = Col(table, 0, j);
    const double ni = Col(table, 1, i), nj = Col(table, 1, j);
    const double den = (ni > 0 ? std::sqrt(ai / ni) : 0) + (nj > 0 ? std::sqrt(aj / nj) : 0);
    v.b = den > 0 ? forms::kSlaterKirkwood * ai * aj / den : 0;
    v.a = 0.5 * v.b * std::pow(Col(table, 2, i) + Col(table, 2, j), 6);
  } else {  // R* epsilon
    const double r = Col(table, 0, i) + Col(table, 0, j);
    const double e = std::sqrt(std::max(0.0, Col(table, 1, i) * Col(table, 1, j)));
    v.a = e * std::pow(r, 12);
    v.b = 2 * e * std::pow(r, 6);
  }
  return v;
}

PairValues FromPairLine(int32_t format, const std::vector<double>& values) {
  PairValues v;
  if (format == kVdwAijBij) {
    v.a = values[0];
    v.b = values[1];
  } else if (format == kVdwSigmaEpsilon) {
    v.a = 4 * values[1] * std::pow(values[0], 12);
    v.b = 4 * values[1] * std::pow(values[0], 6);
  } else {
    v.a = values[1] * std::pow(values[0], 12);
    v.b = 2 * values[1] * std::pow(values[0], 6);
  }
  return v;
}


PairTables MakePairTables(const ParameterFile& p, const std::vector<MmAtom>& atoms) {
  // Van der Waals (and hydrogen bonds) by pairs of the types present.
  const bool orvel = p.kind == 0;
  PairTables out;
  std::vector<int32_t>& present = out.present;  // type index -> compact index
  std::vector<int32_t>& compactOf = out.compactOf;
  compactOf.assign(p.typeCount(), -1);
  for (const MmAtom& a : atoms) {
    if (compactOf[a.type] < 0) {
      compactOf[a.type] = static_cast<int32_t>(present.size());
      present.push_back(a.type);
    }
  }
  const int32_t m = out.m = static_cast<int32_t>(present.size());
  const int32_t atomFormat = out.atomFormat =
      orvel ? kVdwRStarEpsilon : (p.atomVdwFormat != 0 ? p.atomVdwFormat : kVdwRStarEpsilon);
  const int32_t pairFormat = p.pairVdwFormat != 0 ? p.pairVdwFormat : kVdwRStarEpsilon;
  const TypeTable* atomTable = out.atomTable = p.ByType(orvel ? kTagOrvAtomVdw : kTagAtomVdw);
  const TypeTable* table14 = p.ByType(kTagAtomVdw14);
  std::vector<PairValues>& vdw = out.vdw;
  std::vector<PairValues>& vdw14 = out.vdw14;
  std::vector<PairValues>& hbond = out.hbond;
  vdw.resize(m * m), vdw14.resize(m * m), hbond.resize(m * m);
  for (int32_t x = 0; x < m; ++x) {
    for (int32_t y = 0; y < m; ++y) {
      const int32_t i = present[x], j = present[y];
      if (orvel) {
        // Orvel+ pairs hold the radius R* (a, Å) and the depth ε (b, kcal/mol).
        vdw[x + m * y] = vdw14[x + m * y] =
            PairValues{Col(atomTable, 0, i) + Col(atomTable, 0, j),
                       std::sqrt(std::max(0.0, Col(atomTable, 1, i) * Col(atomTable, 1, j)))};
        continue;
      }
      vdw[x + m * y] = Combine(atomFormat, atomTable, i, j);
      if (table14 != nullptr &&
          (Col(table14, 0, i) != 0 || Col(table14, 1, i) != 0 || Col(table14, 0, j) != 0 || Col(table14, 1, j) != 0)) {
        // A type without a 1-4 line takes its ordinary values.
        TypeTable mixed;
        mixed.columns.assign(2, std::vector<double>(p.typeCount(), 0.0));
        for (int32_t t : {i, j}) {
          const bool own = Col(table14, 0, t) != 0 || Col(table14, 1, t) != 0;
          mixed.columns[0][t] = own ? Col(table14, 0, t) : Col(atomTable, 0, t);
          mixed.columns[1][t] = own ? Col(table14, 1, t) : Col(atomTable, 1, t);
        }
        vdw14[x + m * y] = Combine(kVdwRStarEpsilon, &mixed, i, j);
      } else {
        vdw14[x + m * y] = vdw[x + m * y];
      }
    }
  }
  if (const EntryTable* pairs = p.Entries(orvel ? kTagOrvPairVdw : kTagPairVdw)) {
    for (size_t e = 0; e < pairs->size(); ++e) {
      const int32_t x = compactOf[pairs->types[e][0]], y = compactOf[pairs->types[e][1]];
      if (x < 0 || y < 0) continue;
      if (orvel) {
        vdw[x + m * y] = vdw[y + m * x] = vdw14[x + m * y] = vdw14[y + m * x] =
            PairValues{pairs->values[e][0], pairs->values[e][1]};
      } else {
        vdw[x + m * y] = vdw[y + m * x] = FromPairLine(pairFormat, pairs->values[e]);
      }
    }
  }
  if (const EntryTable* hb = p.Entries(kTagHydrogenBond); hb != nullptr && !orvel) {
    for (size_t e = 0; e < hb->size(); ++e) {
      const int32_t x = compactOf[hb->types[e][0]], y = compactOf[hb->types[e][1]];
      if (x < 0 || y < 0) continue;
      hbond[x + m * y] = hbond[y + m * x] = PairValues{hb->values[e][0], hb->values[e][1]};
      vdw[x + m * y] = vdw[y + m * x] = PairValues{};
      out.anyHbond = true;
    }
  }
  return out;
}

}  // namespace engine::mm::build
