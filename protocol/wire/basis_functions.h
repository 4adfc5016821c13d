// The one order of the basis functions of a quantum system. Every back end
// writes its orbital coefficients in this order, and the grid module evaluates
// orbitals from it; the count of functions it gives is the `b` of the b x b
// coefficient blocks on the wire.
//
// Order:
//   atoms in the order of the system's atom records; an atom carries functions
//   when it takes part in the quantum computation (ab initio: a basis set and
//   a running number; semi-empirical: its valence shells);
//   within an atom, its shells in the order of the basis-set file (or, for
//   Slater-type valence shells, in the order given: s, then p, then d);
//   an sp shell is an s shell followed by a p shell, an spd shell an s, a p
//   and a d shell, all sharing the exponents;
//   within a shell, the angular components:
//     s   1
//     p   x, y, z
//     d   five pure:  d0 (2zz-xx-yy), d+1 (xz), d-1 (yz), d+2 (xx-yy), d-2 (xy)
//         six Cartesian: xx, xy, xz, yy, yz, zz
//     f   seven pure: f0, f+1, f-1, f+2, f-2, f+3, f-3
//         ten Cartesian: xxx, xxy, xxz, xyy, xyz, xzz, yyy, yyz, yzz, zzz
//
// Normalisation: every function has unit norm, each Cartesian component on
// its own (so xy is not the xx norm). A shell's radial part is held as
// exponents and raw coefficients c_k so that
//   N * sum_k c_k exp(-a_k r^2) * x^l
// has unit norm; a function is a sum of terms factor * x^i y^j z^k times that
// radial part, the factor carrying the rest of its normalisation.
//
// Slater-type functions (the valence shells of the semi-empirical methods)
// are fixed Gaussian expansions: one evaluation path serves every method.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace protocol::wire {

// The shell types of the basis-set library and of the ab initio blocks.
inline constexpr int32_t kBasisShellS = 0;
inline constexpr int32_t kBasisShellP = 1;
inline constexpr int32_t kBasisShellD = 2;
inline constexpr int32_t kBasisShellSP = 3;
inline constexpr int32_t kBasisShellSPD = 4;
inline constexpr int32_t kBasisShellF = 5;

// The highest angular momentum the order covers.
inline constexpr int32_t kMaxBasisAngular = 3;

// One Cartesian monomial x^i y^j z^k of a function, with its factor.
struct CartesianTerm {
  std::array<uint8_t, 3> powers{0, 0, 0};
  double factor = 1;
};

// One contracted shell of one angular momentum.
struct ContractedShell {
  int32_t atom = 0;           // index into the system's atom records, from 0
  int32_t angular = 0;        // 0 s, 1 p, 2 d, 3 f
  bool pure = false;          // spherical (2l+1) or Cartesian components
  std::vector<double> exponents;     // bohr^-2
  std::vector<double> coefficients;  // raw, already normalised (see above)
  int32_t firstFunction = 0;  // index of its first function
};

// One basis function.
struct BasisFunction {
  int32_t atom = 0;       // index into the system's atom records, from 0
  int32_t shell = 0;      // index into the layout's shells
  int32_t angular = 0;
  int32_t component = 0;  // position within the shell, in the order above
  double normalisation = 1;  // factor of a single-term function; 1 for pure ones
  std::vector<CartesianTerm> terms;
};

struct BasisLayout {
  std::vector<ContractedShell> shells;
  std::vector<BasisFunction> functions;
  int32_t Count() const { return static_cast<int32_t>(functions.size()); }
};

// ---- Ab initio: basis sets as the blocks of the wire carry them ------------------------------

struct BasisBlockShell {
  int32_t type = kBasisShellS;  // kBasisShellS .. kBasisShellF
  int32_t primitives = 0;
  double scale = 1;             // exponents are multiplied by scale^2
};

// A primitive: exponent, then the s, p and d coefficients (f shells use the
// d column), each for a normalised primitive.
using BasisBlockPrimitive = std::array<double, 4>;

// The four arrays after the 144-byte path block: element counts per set,
// {element, shell count} per element, the shells, the primitives.
struct BasisSetBlocks {
  std::vector<int32_t> elementsPerSet;
  std::vector<std::array<int32_t, 2>> elements;  // atomic number, shells
  std::vector<BasisBlockShell> shells;
  std::vector<BasisBlockPrimitive> primitives;
};

// Reads the four arrays from their wire bytes (as many as the counts of the
// path block say). Nullopt when a size or a count does not agree.
std::optional<BasisSetBlocks> DecodeBasisSetBlocks(std::span<const int32_t, 4> counts,
                                                   std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeBasisSetBlocks(const BasisSetBlocks& blocks);

// What the layout needs of one atom of an ab initio system.
struct BasisAtom {
  int32_t atomicNumber = 0;
  int32_t runningNumber = 0;  // 0: not a quantum atom, no functions
  int32_t basisSet = 0;       // 1-based among the sets of the blocks, 0 none
};

// The layout of an ab initio system; `pureD` from `fiveDOrbitals`. On failure
// (an atom's set or element missing from the blocks, a shell of an unknown
// type, primitives running past the blocks) answers nullopt and says why.
std::optional<BasisLayout> AbInitioBasisLayout(const BasisSetBlocks& blocks, std::span<const BasisAtom> atoms,
                                               bool pureD, std::string* why = nullptr);

// ---- Slater-type functions -------------------------------------------------------------------

struct SlaterShell {
  int32_t principal = 1;  // n, 1..6
  int32_t angular = 0;    // l < n, at most 2
  double zeta = 1;        // bohr^-1
  // A shell of two Slater functions of the same n and l (a contracted d
  // shell): coefficient R(zeta) + coefficient2 R(zeta2), each R
  // normalised; zeta2 0 for one function.
  double zeta2 = 0, coefficient = 1, coefficient2 = 0;
};

// The Gaussian expansion of a normalised Slater radial function
// r^(n-1) exp(-zeta r): exponents and raw coefficients of r^l exp(-a r^2),
// fitted once per (n, l) by least squares on a fixed even-tempered set and
// scaled to zeta. Empty for n, l outside the table.
struct GaussianExpansion {
  std::vector<double> exponents;
  std::vector<double> coefficients;
};
GaussianExpansion ExpandSlater(const SlaterShell& shell);

// The layout of a system whose atoms carry Slater-type shells (d pure; a
// shell of two Slater functions is one contracted shell of both expansions).
// `shellsOfAtom[i]` lists atom i's shells, s before p before d; an atom
// without shells has no functions. Nullopt when a shell lies outside the
// table of ExpandSlater.
std::optional<BasisLayout> SlaterBasisLayout(std::span<const std::vector<SlaterShell>> shellsOfAtom);

// ---- Building blocks shared by both ------------------------------------------------------

// Appends one shell of angular momentum `angular` on `atom` and its functions.
// `coefficients` are for normalised primitives when `normalisedPrimitives`,
// else raw; the contraction is normalised here.
void AppendShell(BasisLayout& layout, int32_t atom, int32_t angular, bool pure, std::span<const double> exponents,
                 std::span<const double> coefficients, bool normalisedPrimitives);

// The number of components of a shell.
inline int32_t ShellComponents(int32_t angular, bool pure) {
  return pure ? 2 * angular + 1 : (angular + 1) * (angular + 2) / 2;
}

// Basis functions of a shell type of the blocks (s 1, p 3, d 5 or 6, sp 4,
// spd 9 or 10, f 7 or 10); 0 for an unknown type.
int32_t BlockShellFunctions(int32_t type, bool pureD);

}  // namespace protocol::wire
