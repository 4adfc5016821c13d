// The orbital fixtures computed by psi4 (tools/orbital_fixtures): a molecule,
// its basis, orbitals and occupations, read and handed to the grid module as
// the workbench would, through the wire records; and psi4's cube files.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/wire/basis_functions.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/little_endian.h"
#include "protocol/wire/option_records.h"
#include "tvqmart/module_state.h"

namespace fixture {

// Reads psi4's results from the fixture directory and turns them into what the grid module takes.
// Read parses the .orb text, puts each orbital's coefficients into our function order through
// FunctionSources, and adds the Mayer matrix where there is one. Encode packs atoms, basis and
// options into wire records, and Load hands them to a ModuleState in the order system, basis
// parameters, orbitals. ReadCube works apart from these and gives reference values on a grid whose
// points come out in angstrom.
inline std::string Path(const std::string& name) { return std::string(TVQMART_FIXTURES) + "/" + name; }

struct Shell {
  // The atom counts from 0, as an index into Molecule::z, while the wire records number atoms from
  // 1.
  int32_t atom = 0, angular = 0;
  bool pure = false;
  std::vector<double> exponents, coefficients;
};

struct Molecule {
  std::vector<int32_t> z;
  std::vector<std::array<double, 3>> positions;  // angstrom
  std::vector<Shell> shells;
  bool pure = false;
  int32_t functions = 0, spins = 1, orbitals = 0;
  std::vector<double> coefficients;  // ours: [spin][orbital][function]
  // One per orbital, spin after spin; the second spin's are negative, which keeps the two apart.
  std::vector<double> occupancies;
  std::vector<double> energies;
  std::vector<std::vector<double>> mayer;
};

// Computes (2n-1)!!: n = 3 gives 5 * 3 = 15, while 0 and 1 skip the loop and give 1.
inline double OddFactorial(int n) {
  double r = 1;
  for (int k = 2 * n - 1; k > 1; k -= 2) r *= k;
  return r;
}

// Where each of our functions comes from among psi4's, with its scale.
// psi4's Cartesian functions share the norm of x^l, ours are each unit
// normalised: component (a, b, c) scales by the square root of
// (2a-1)!!(2b-1)!!(2c-1)!! / (2l-1)!!. psi4's spherical p shells run z, x, y.
struct Source {
  int32_t index;
  double scale;
};

// The position in the result is our function's number and Source::index is psi4's; `first` carries
// the start of the current shell in psi4's order.
inline std::vector<Source> FunctionSources(const std::vector<Shell>& shells) {
  std::vector<Source> sources;
  int32_t first = 0;
  for (const Shell& s : shells) {
    if (s.pure && s.angular == 1) {
      sources.push_back({first + 1, 1});
      sources.push_back({first + 2, 1});
      sources.push_back({first, 1});
      first += 3;
    } else if (s.pure || s.angular < 2) {
      // A pure d shell has 5 functions. Cartesian s and p come here too, with 1 and 3, since the
      // norms agree below d and need no scale.
      const int32_t n = s.pure ? 2 * s.angular + 1 : (s.angular + 1) * (s.angular + 2) / 2;
      for (int32_t i = 0; i < n; ++i) sources.push_back({first + i, 1});
      first += n;
    } else {
      // Runs x down, then y down: for d that is xx, xy, xz, yy, yz, zz. The scale of xx is sqrt(3
      // / 3) = 1 and that of xy sqrt(1 / 3) = 0.577.
      for (int x = s.angular; x >= 0; --x)
        for (int y = s.angular - x; y >= 0; --y) {
          const int z = s.angular - x - y;
          sources.push_back(
              {first++, std::sqrt(OddFactorial(x) * OddFactorial(y) * OddFactorial(z) / OddFactorial(s.angular))});
        }
    }
  }
  return sources;
}

inline Molecule Read(const std::string& name) {
  std::ifstream in(Path(name + ".orb"));
  if (!in) throw std::runtime_error("no fixture " + name);
  Molecule m;
  std::string word;
  int n;
  in >> word >> n;
  for (int i = 0; i < n; ++i) {
    int z;
    std::array<double, 3> p;
    in >> z >> p[0] >> p[1] >> p[2];
    m.z.push_back(z);
    m.positions.push_back(p);
  }
  in >> word >> n;
  for (int i = 0; i < n; ++i) {
    Shell s;
    int pure, prims;
    in >> s.atom >> s.angular >> pure >> prims;
    s.pure = pure != 0;
    // Pure and Cartesian s and p shells have equally many functions, so only a pure shell from d
    // upwards decides the molecule's flag.
    m.pure = m.pure || (s.pure && s.angular >= 2);
    for (int k = 0; k < prims; ++k) {
      double e, c;
      in >> e >> c;
      s.exponents.push_back(e);
      s.coefficients.push_back(c);
    }
    m.shells.push_back(s);
  }
  in >> word >> m.functions >> word >> m.spins;
  // Needs every shell read first; the one mapping then serves both spins.
  const std::vector<Source> sources = FunctionSources(m.shells);
  for (int s = 0; s < m.spins; ++s) {
    int occupied;
    in >> word >> m.orbitals >> word >> occupied;
    for (int k = 0; k < m.orbitals; ++k) {
      double e;
      in >> e;
      m.energies.push_back(e);
      std::vector<double> theirs(m.functions);
      for (double& c : theirs) in >> c;
      for (const Source& f : sources) m.coefficients.push_back(theirs[f.index] * f.scale);
      const double occupied1 = m.spins == 2 ? 1.0 : 2.0;
      // With one spin and occupied = 5, orbitals 0 to 4 get 2.0 and the rest 0.0; with two spins
      // the occupied ones get 1.0, then -1.0.
      m.occupancies.push_back(k < occupied ? (s == 1 ? -occupied1 : occupied1) : 0.0);
    }
  }
  // A missing .mayer file is no error: the loop then reads no line and the matrix stays empty.
  std::ifstream mayer(Path(name + ".mayer"));
  for (std::string line; std::getline(mayer, line);) {
    std::istringstream row(line);
    int index;
    // Takes the row's leading number off, so that mayer[i][j] holds values only and counts both
    // atoms from 0.
    row >> index;
    std::vector<double> values;
    for (double v; row >> v;) values.push_back(v);
    m.mayer.push_back(values);
  }
  return m;
}

// The wire records of the molecule: one basis set per atom.
struct Records {
  std::vector<uint8_t> atoms, quantum, path, abInitio, blocks, atomBasis;
};

inline Records Encode(const Molecule& m, bool uhf) {
  namespace wire = protocol::wire;
  Records r;
  for (size_t i = 0; i < m.z.size(); ++i) {
    wire::EngineAtomRecord a;
    a.atomNumber = static_cast<int32_t>(i + 1);
    a.atomicNumber = m.z[i];
    a.position = m.positions[i];
    auto bytes = wire::Encode(a);
    r.atoms.insert(r.atoms.end(), bytes.begin(), bytes.end());
    wire::QuantumAtomRecord q;
    q.atomNumber = static_cast<int32_t>(i + 1);
    q.basisSet = static_cast<int32_t>(i + 1);
    bytes = wire::Encode(q);
    r.atomBasis.insert(r.atomBasis.end(), bytes.begin(), bytes.end());
  }
  wire::QuantumOptionRecord quantum;
  quantum.uhf = uhf ? 1 : 0;
  r.quantum = wire::Encode(quantum);
  wire::AbInitioOptionRecord ab;
  ab.fiveDOrbitals = m.pure ? 1 : 0;
  r.abInitio = wire::Encode(ab);
  wire::BasisSetBlocks blocks;
  // Gathers shells atom after atom, while the coefficients keep the file's order; the two agree
  // only if the fixture lists its shells in atom order.
  for (size_t i = 0; i < m.z.size(); ++i) {
    int32_t shells = 0;
    for (const Shell& s : m.shells) {
      if (s.atom != static_cast<int32_t>(i)) continue;
      ++shells;
      blocks.shells.push_back({s.angular, static_cast<int32_t>(s.exponents.size()), 1.0});
      for (size_t k = 0; k < s.exponents.size(); ++k) {
        wire::BasisBlockPrimitive p{s.exponents[k], 0, 0, 0};
        // Slot 0 is the exponent; s coefficients go to slot 1, p to 2, d and anything higher share
        // 3.
        p[1 + std::min(s.angular, 2)] = s.coefficients[k];
        blocks.primitives.push_back(p);
      }
    }
    blocks.elementsPerSet.push_back(1);
    blocks.elements.push_back({m.z[i], shells});
  }
  r.blocks = wire::EncodeBasisSetBlocks(blocks);
  r.path.assign(128, 0);
  wire::ByteWriter w(r.path);
  w.i32(static_cast<int32_t>(blocks.elementsPerSet.size()));
  w.i32(static_cast<int32_t>(blocks.elements.size()));
  w.i32(static_cast<int32_t>(blocks.shells.size()));
  w.i32(static_cast<int32_t>(blocks.primitives.size()));
  return r;
}

// Hands the molecule to a module state; true when all was taken.
inline bool Load(tvqmart::ModuleState& state, const Molecule& m) {
  Records r = Encode(m, m.spins == 2);
  const int32_t n = static_cast<int32_t>(m.z.size());
  // Each step runs only if the one before was accepted. The function count is compared before
  // SetOrbitals, which gets bare pointers and so cannot check their lengths.
  return state.SetSystem(n, r.atoms.data(), r.quantum.data(), 2, 0) &&
         state.SetAbParams(r.path.data(), r.abInitio.data(), r.blocks.data(), static_cast<int64_t>(r.blocks.size()),
                           r.atomBasis.data(), n) &&
         state.BasisCount() == m.functions && state.SetOrbitals(m.orbitals, m.coefficients.data(), m.occupancies.data());
}

// A cube file: origin and steps in bohr, point counts, values with z fastest.
struct Cube {
  double origin[3]{}, step[3]{};
  int32_t n[3]{};
  std::vector<double> values;
  // The point (i, j, k) in angstrom.
  std::array<double, 3> Point(int i, int j, int k) const {
    const double a = 1 / 1.889725985;
    return {(origin[0] + i * step[0]) * a, (origin[1] + j * step[1]) * a, (origin[2] + k * step[2]) * a};
  }
  // With n[1] = 5 and n[2] = 6, point (1, 2, 3) is value (1 * 5 + 2) * 6 + 3 = 45.
  double Value(int i, int j, int k) const { return values[(size_t(i) * n[1] + j) * n[2] + k]; }
};

inline Cube ReadCube(const std::string& file) {
  std::ifstream in(Path(file));
  if (!in) throw std::runtime_error("no cube " + file);
  Cube c;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  int atoms;
  in >> atoms >> c.origin[0] >> c.origin[1] >> c.origin[2];
  for (int a = 0; a < 3; ++a) {
    double v[3];
    in >> c.n[a] >> v[0] >> v[1] >> v[2];
    // Keeps the diagonal of the step vectors only, so the grid must lie along the axes for Point
    // to be right.
    c.step[a] = v[a];
  }
  for (int a = 0; a < atoms; ++a) {
    double skip;
    // An atom's line holds five numbers, which must be consumed or they would be taken for grid
    // values.
    for (int k = 0; k < 5; ++k) in >> skip;
  }
  for (double v; in >> v;) c.values.push_back(v);
  return c;
}

}  // namespace fixture
