/*
 * Builds a BasisLayout from either of two sources: the basis-set blocks of the wire, read by
 * DecodeBasisSetBlocks and walked by AbInitioBasisLayout, or Slater shells, which ExpandSlater
 * turns into Gaussians for SlaterBasisLayout. Both paths end in AppendShell, which normalises the
 * contraction and then each function, so the order of its calls is the order of the functions. The
 * state kept between calls is the table of Slater fits, guarded by its own mutex.
 */
#include "protocol/wire/basis_functions.h"

#include <Eigen/Dense>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "protocol/wire/little_endian.h"

namespace protocol::wire {
namespace {

// (2n-1)!! for n >= 0, with (-1)!! = 1.
double DoubleFactorialOdd(int n) {
  // For n = 0 the loop starts at -1 and never runs, which leaves 1; n = 3 gives 5 * 3 = 15.
  double r = 1;
  for (int k = 2 * n - 1; k > 1; k -= 2) r *= k;
  return r;
}

// The overlap of two monomials sharing one radial part, relative to the
// overlap of x^l with itself: the product over axes of (p-1)!! for the summed
// powers p (zero when any is odd), divided by (2l-1)!!.
double MonomialOverlap(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b, int angular) {
  // With angular 2, xx against itself gives 3 / 3 = 1, while xx against yy, or xy against itself,
  // gives 1 / 3. That is why xy needs a larger factor than xx.
  double r = 1;
  for (int i = 0; i < 3; ++i) {
    int p = a[i] + b[i];
    if (p % 2) return 0;
    r *= DoubleFactorialOdd(p / 2);
  }
  return r / DoubleFactorialOdd(angular);
}

using Terms = std::vector<CartesianTerm>;

CartesianTerm T(int x, int y, int z, double f) {
  return CartesianTerm{{uint8_t(x), uint8_t(y), uint8_t(z)}, f};
}

// The Cartesian components in their order.
std::vector<std::array<uint8_t, 3>> CartesianPowers(int angular) {
  std::vector<std::array<uint8_t, 3>> out;
  // The last power is whatever x and y leave over, so each triple sums to the angular momentum.
  for (int x = angular; x >= 0; --x)
    for (int y = angular - x; y >= 0; --y) out.push_back({uint8_t(x), uint8_t(y), uint8_t(angular - x - y)});
  return out;
}

// The real solid harmonics in their order, before normalisation.
std::vector<Terms> PureHarmonics(int angular) {
  // Only the ratios of the factors within a function matter here, since Normalise sets the overall
  // scale. The order of the rows becomes the component index in AppendShell.
  switch (angular) {
    case 0: return {{T(0, 0, 0, 1)}};
    case 1: return {{T(1, 0, 0, 1)}, {T(0, 1, 0, 1)}, {T(0, 0, 1, 1)}};
    case 2:
      return {{T(0, 0, 2, 2), T(2, 0, 0, -1), T(0, 2, 0, -1)},
              {T(1, 0, 1, 1)},
              {T(0, 1, 1, 1)},
              {T(2, 0, 0, 1), T(0, 2, 0, -1)},
              {T(1, 1, 0, 1)}};
    case 3:
      return {{T(0, 0, 3, 2), T(2, 0, 1, -3), T(0, 2, 1, -3)},
              {T(1, 0, 2, 4), T(3, 0, 0, -1), T(1, 2, 0, -1)},
              {T(0, 1, 2, 4), T(2, 1, 0, -1), T(0, 3, 0, -1)},
              {T(2, 0, 1, 1), T(0, 2, 1, -1)},
              {T(1, 1, 1, 1)},
              {T(3, 0, 0, 1), T(1, 2, 0, -3)},
              {T(2, 1, 0, 3), T(0, 3, 0, -1)}};
  }
  return {};
}

// Scales the terms of a function to unit norm.
void Normalise(Terms& terms, int angular) {
  // The cross terms count, because xx, yy and zz overlap each other. For 2zz-xx-yy the squares
  // give 4+1+1 = 6 and the cross terms -8/3 + 2/3 = -2, so n2 is 4 and the factors become 1, -1/2
  // and -1/2.
  double n2 = 0;
  for (const auto& a : terms)
    for (const auto& b : terms) n2 += a.factor * b.factor * MonomialOverlap(a.powers, b.powers, angular);
  double s = 1 / std::sqrt(n2);
  for (auto& t : terms) t.factor *= s;
}

// The norm of a normalised primitive x^l exp(-a r^2): (2a/pi)^(3/4) (4a)^(l/2) / sqrt((2l-1)!!).
double PrimitiveNorm(double exponent, int angular) {
  // This is one over the square root of AxisOverlap(a, a, l); the two formulas must be changed
  // together.
  return std::pow(2 * exponent / std::numbers::pi, 0.75) * std::pow(4 * exponent, 0.5 * angular) /
         std::sqrt(DoubleFactorialOdd(angular));
}

// <x^l e^{-a r^2} | x^l e^{-b r^2}>.
double AxisOverlap(double a, double b, int angular) {
  // The product of the two Gaussians is a single Gaussian of exponent a + b; for angular 0 just
  // (pi/p)^(3/2) remains.
  double p = a + b;
  return DoubleFactorialOdd(angular) / std::pow(2 * p, angular) * std::pow(std::numbers::pi / p, 1.5);
}

}  // namespace

int32_t BlockShellFunctions(int32_t type, bool pureD) {
  switch (type) {
    case kBasisShellS: return 1;
    case kBasisShellP: return 3;
    case kBasisShellD: return pureD ? 5 : 6;
    case kBasisShellSP: return 4;
    case kBasisShellSPD: return pureD ? 9 : 10;
    case kBasisShellF: return pureD ? 7 : 10;
  }
  // AbInitioBasisLayout takes this zero as the sign of an unknown type and refuses the blocks.
  return 0;
}

void AppendShell(BasisLayout& layout, int32_t atom, int32_t angular, bool pure, std::span<const double> exponents,
                 std::span<const double> coefficients, bool normalisedPrimitives) {
  ContractedShell shell;
  shell.atom = atom;
  shell.angular = angular;
  // For s and p the spherical and Cartesian functions are the same, so the flag is cleared and
  // they take the Cartesian branch below.
  shell.pure = pure && angular >= 2;
  shell.exponents.assign(exponents.begin(), exponents.end());
  shell.coefficients.resize(exponents.size());
  // Coefficients are read by the index of the exponents, so the caller must pass at least as many
  // of them.
  for (size_t k = 0; k < exponents.size(); ++k)
    shell.coefficients[k] = coefficients[k] * (normalisedPrimitives ? PrimitiveNorm(exponents[k], angular) : 1.0);
  // The double sum is the overlap of the contraction with itself. For a single primitive the size
  // of its coefficient cancels: 0.5 and 2 end up as the same shell.
  double n2 = 0;
  for (size_t i = 0; i < exponents.size(); ++i)
    for (size_t j = 0; j < exponents.size(); ++j)
      n2 += shell.coefficients[i] * shell.coefficients[j] * AxisOverlap(exponents[i], exponents[j], angular);
  // Without primitives, or with all coefficients zero, n2 is 0; the coefficients then stay as they
  // are instead of being divided by zero.
  if (n2 > 0)
    for (double& c : shell.coefficients) c /= std::sqrt(n2);
  // Both indices are taken before anything is appended, so they name the places the new shell and
  // its first function are about to fill.
  shell.firstFunction = layout.Count();
  const int32_t shellIndex = static_cast<int32_t>(layout.shells.size());
  layout.shells.push_back(std::move(shell));

  std::vector<Terms> components;
  // The shell has been moved into the layout, so its flag is read back from there; the argument
  // `pure` may still be true for s or p.
  if (layout.shells.back().pure) {
    components = PureHarmonics(angular);
  } else {
    for (const auto& p : CartesianPowers(angular)) components.push_back({CartesianTerm{p, 1}});
  }
  int32_t c = 0;
  for (auto& terms : components) {
    Normalise(terms, angular);
    BasisFunction f;
    f.atom = atom;
    f.shell = shellIndex;
    f.angular = angular;
    f.component = c++;
    // Read before the terms are moved away on the next line. A pure function of one term, such as
    // xz, gets its factor here too, about 1.732.
    f.normalisation = terms.size() == 1 ? terms[0].factor : 1.0;
    f.terms = std::move(terms);
    layout.functions.push_back(std::move(f));
  }
}

std::optional<BasisSetBlocks> DecodeBasisSetBlocks(std::span<const int32_t, 4> counts, std::span<const uint8_t> bytes) {
  // Negative counts must go first, as the casts to size_t below would turn them into huge sizes.
  for (int32_t c : counts)
    if (c < 0) return std::nullopt;
  // Counts of 1, 1, 2 and 6 need 4 + 8 + 32 + 192 = 236 bytes. The size has to match exactly, so
  // by the time the loops run, the counts are backed by bytes actually present.
  const size_t need = size_t(counts[0]) * 4 + size_t(counts[1]) * 8 + size_t(counts[2]) * 16 + size_t(counts[3]) * 32;
  if (bytes.size() != need) return std::nullopt;
  ByteReader in(bytes);
  BasisSetBlocks b;
  for (int32_t i = 0; i < counts[0]; ++i) b.elementsPerSet.push_back(in.i32());
  for (int32_t i = 0; i < counts[1]; ++i) {
    int32_t z = in.i32();
    b.elements.push_back({z, in.i32()});
  }
  for (int32_t i = 0; i < counts[2]; ++i) {
    BasisBlockShell s;
    s.type = in.i32();
    s.primitives = in.i32();
    s.scale = in.f64();
    b.shells.push_back(s);
  }
  for (int32_t i = 0; i < counts[3]; ++i) {
    BasisBlockPrimitive p;
    for (double& v : p) v = in.f64();
    b.primitives.push_back(p);
  }
  if (!in.ok()) return std::nullopt;
  return b;
}

std::vector<uint8_t> EncodeBasisSetBlocks(const BasisSetBlocks& blocks) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  // The order and widths must mirror DecodeBasisSetBlocks. The four counts are not written; the
  // decoder takes them as a separate argument.
  for (int32_t c : blocks.elementsPerSet) w.i32(c);
  for (const auto& e : blocks.elements) w.i32(e[0]), w.i32(e[1]);
  for (const auto& s : blocks.shells) w.i32(s.type), w.i32(s.primitives), w.f64(s.scale);
  for (const auto& p : blocks.primitives)
    for (double v : p) w.f64(v);
  return out;
}

std::optional<BasisLayout> AbInitioBasisLayout(const BasisSetBlocks& blocks, std::span<const BasisAtom> atoms,
                                               bool pureD, std::string* why) {
  auto fail = [why](std::string text) -> std::optional<BasisLayout> {
    if (why) *why = std::move(text);
    return std::nullopt;
  };
  // Where each element of each set starts among the shells and primitives.
  struct ElementStart {
    int32_t shells = 0;     // count
    size_t firstShell = 0;
    size_t firstPrimitive = 0;
  };
  std::vector<std::map<int32_t, ElementStart>> sets(blocks.elementsPerSet.size());
  // These cursors run on across all sets, because the arrays are flat and store no offsets. If the
  // first element has two shells of 3 and 1 primitives, the next one starts at shell 2 and
  // primitive 4.
  size_t element = 0, shell = 0, primitive = 0;
  for (size_t s = 0; s < blocks.elementsPerSet.size(); ++s) {
    for (int32_t e = 0; e < blocks.elementsPerSet[s]; ++e, ++element) {
      if (element >= blocks.elements.size()) return fail("the basis sets list more elements than they carry");
      ElementStart start{blocks.elements[element][1], shell, primitive};
      if (start.shells < 0) return fail("an element of a basis set has a negative shell count");
      for (int32_t k = 0; k < start.shells; ++k, ++shell) {
        if (shell >= blocks.shells.size()) return fail("the basis sets list more shells than they carry");
        // Types are checked in this first pass, so the switch in the second pass needs no default
        // case.
        if (BlockShellFunctions(blocks.shells[shell].type, pureD) == 0)
          return fail("a basis-set shell has an unknown type");
        if (blocks.shells[shell].primitives < 0) return fail("a basis-set shell has a negative primitive count");
        primitive += size_t(blocks.shells[shell].primitives);
        // Checked after every shell, so each start and count recorded here stays inside the
        // primitives and the second pass can index them without further tests.
        if (primitive > blocks.primitives.size()) return fail("the basis sets list more primitives than they carry");
      }
      // When a set lists an element twice, the later entry replaces the earlier one.
      sets[s][blocks.elements[element][0]] = start;
    }
  }

  BasisLayout layout;
  std::vector<double> exponents, coefficients;
  for (size_t a = 0; a < atoms.size(); ++a) {
    const BasisAtom& atom = atoms[a];
    // Skipped atoms still advance `a`, so the atom index in the layout refers to the full list.
    if (atom.runningNumber == 0 || atom.basisSet == 0) continue;
    if (atom.basisSet < 0 || size_t(atom.basisSet) > sets.size())
      return fail("atom " + std::to_string(a + 1) + " names a basis set that was not sent");
    auto found = sets[atom.basisSet - 1].find(atom.atomicNumber);
    if (found == sets[atom.basisSet - 1].end())
      return fail("the basis set of atom " + std::to_string(a + 1) + " has no functions for element " +
                  std::to_string(atom.atomicNumber));
    size_t p = found->second.firstPrimitive;
    for (int32_t k = 0; k < found->second.shells; ++k) {
      const BasisBlockShell& s = blocks.shells[found->second.firstShell + k];
      // Appends one angular momentum of the current shell, taking its coefficients from the given
      // column of the primitives. It reads `p` by reference and so must run before `p` moves on.
      // An exponent of 0.5 with a scale of 1.2 becomes 0.72.
      auto part = [&](int32_t angular, int column) {
        exponents.clear();
        coefficients.clear();
        for (int32_t i = 0; i < s.primitives; ++i) {
          exponents.push_back(blocks.primitives[p + i][0] * s.scale * s.scale);
          coefficients.push_back(blocks.primitives[p + i][column]);
        }
        AppendShell(layout, static_cast<int32_t>(a), angular, pureD, exponents, coefficients, true);
      };
      switch (s.type) {
        case kBasisShellS: part(0, 1); break;
        case kBasisShellP: part(1, 2); break;
        case kBasisShellD: part(2, 3); break;
        // A combined shell becomes separate contracted shells over the same primitives, each
        // normalised on its own.
        case kBasisShellSP: part(0, 1), part(1, 2); break;
        case kBasisShellSPD: part(0, 1), part(1, 2), part(2, 3); break;
        case kBasisShellF: part(3, 3); break;
      }
      p += size_t(s.primitives);
    }
  }
  return layout;
}

namespace {

// The even-tempered exponents of the Slater fits, at zeta 1.
constexpr int kFitTerms = 18;
// The set runs from 0.005 to about 3300, the last being 0.005 * 2.2^17.
constexpr double kFitFirst = 0.005;
constexpr double kFitRatio = 2.2;

// Solves the normal equations G c = b, which give the least-squares fit of the Slater function
// under the weight r^2.
GaussianExpansion FitSlater(int n, int l) {
  std::array<double, kFitTerms> a{};
  for (int k = 0; k < kFitTerms; ++k) a[k] = kFitFirst * std::pow(kFitRatio, k);
  // Gram matrix of r^l e^{-a r^2} with the weight r^2: Gamma(l+3/2) / (2 (ai+aj)^(l+3/2)).
  const double g = std::tgamma(l + 1.5);
  Eigen::MatrixXd G(kFitTerms, kFitTerms);
  for (int i = 0; i < kFitTerms; ++i)
    for (int j = 0; j < kFitTerms; ++j) G(i, j) = g / (2 * std::pow(a[i] + a[j], l + 1.5));
  // Projections of the normalised radial function (2)^(n+1/2)/sqrt((2n)!) r^(n-1) e^{-r},
  // by Simpson's rule on [0, 80].
  const double norm = std::pow(2.0, n + 0.5) / std::sqrt(std::tgamma(2 * n + 1.0));
  // Simpson's weights 1, 4, 2, ..., 4, 1 need an even number of steps.
  const int steps = 40000;
  const double h = 80.0 / steps;
  Eigen::VectorXd b = Eigen::VectorXd::Zero(kFitTerms);
  for (int s = 0; s <= steps; ++s) {
    double r = s * h;
    double w = (s == 0 || s == steps) ? 1 : (s % 2 ? 4 : 2);
    // The last power joins the r^l of the fitted Gaussians with the weight r^2; it also makes the
    // term at r = 0 vanish.
    double radial = norm * std::pow(r, n - 1) * std::exp(-r) * std::pow(r, l + 2);
    for (int k = 0; k < kFitTerms; ++k) {
      // Beyond 750 the exponential is 0 to the last bit: the slow path of
      // an underflowing exp is skipped, and the sum is the same.
      const double x = a[k] * r * r;
      if (x > 750) continue;
      b[k] += w * radial * std::exp(-x);
    }
  }
  b *= h / 3;
  Eigen::VectorXd c = G.ldlt().solve(b);
  GaussianExpansion e;
  e.exponents.assign(a.begin(), a.end());
  e.coefficients.assign(c.data(), c.data() + kFitTerms);
  return e;
}

}  // namespace

GaussianExpansion ExpandSlater(const SlaterShell& shell) {
  // Written as !(zeta > 0) so that a NaN is refused as well. The limits on n and l also keep the
  // table of fits to at most 15 entries.
  if (shell.principal < 1 || shell.principal > 6 || shell.angular < 0 || shell.angular > 2 ||
      shell.angular >= shell.principal || !(shell.zeta > 0))
    return {};
  static std::mutex mutex;
  static std::map<std::pair<int, int>, GaussianExpansion> fits;
  GaussianExpansion e;
  {
    // The lock is held through a first fit, so threads asking for the same pair wait for it
    // instead of repeating it. The result is copied out, and the scaling below never touches the
    // stored fit.
    std::lock_guard lock(mutex);
    auto key = std::make_pair(shell.principal, shell.angular);
    auto it = fits.find(key);
    if (it == fits.end()) it = fits.emplace(key, FitSlater(shell.principal, shell.angular)).first;
    e = it->second;
  }
  // Scaling r by zeta: exponents by zeta^2, coefficients by zeta^(l+3/2).
  const double z2 = shell.zeta * shell.zeta, cz = std::pow(shell.zeta, shell.angular + 1.5);
  // At zeta 2 and l = 0 the exponents grow fourfold and the coefficients by about 2.83.
  for (double& x : e.exponents) x *= z2;
  for (double& c : e.coefficients) c *= cz;
  return e;
}

std::optional<BasisLayout> SlaterBasisLayout(std::span<const std::vector<SlaterShell>> shellsOfAtom) {
  BasisLayout layout;
  for (size_t a = 0; a < shellsOfAtom.size(); ++a)
    for (const SlaterShell& s : shellsOfAtom[a]) {
      GaussianExpansion e = ExpandSlater(s);
      if (e.exponents.empty()) return std::nullopt;
      // The size of a lone function's coefficient would cancel in AppendShell, so the weights are
      // applied just when there are two functions, where their ratio matters.
      if (s.zeta2 > 0 && s.coefficient2 != 0) {
        const GaussianExpansion second = ExpandSlater({s.principal, s.angular, s.zeta2});
        if (second.exponents.empty()) return std::nullopt;
        for (double& c : e.coefficients) c *= s.coefficient;
        // Both expansions are joined into one contraction of 36 primitives, which AppendShell
        // normalises as a whole, including the overlap between the two functions.
        e.exponents.insert(e.exponents.end(), second.exponents.begin(), second.exponents.end());
        for (double c : second.coefficients) e.coefficients.push_back(s.coefficient2 * c);
      }
      AppendShell(layout, static_cast<int32_t>(a), s.angular, true, e.exponents, e.coefficients, false);
    }
  return layout;
}

}  // namespace protocol::wire
