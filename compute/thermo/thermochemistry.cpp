/*
 * Works out the ideal-gas energy, free energy, entropy and heat capacity of the selected atoms, or
 * of all when none is selected, in kcal/mol and kcal/(mol K). ComputeVibrationalThermo starts from
 * frequencies and ComputeTranslationalRotationalThermo from the atoms; each fills its part of one
 * static result and returns a partition function. CompleteTotals then adds the parts up, so it has
 * to come last. The arithmetic itself sits in functions that take plain numbers and need no atoms.
 */
#include "compute/thermo/thermochemistry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "building/transforms.h"
#include "compute/bands/normal_modes.h"
#include "compute/engine_atoms.h"
#include "core/selections.h"

namespace compute {

namespace thermo {
namespace {

// The constants, with the digits the formulas are written with.
constexpr double kGasConstant = 8.31451;  // J/(mol K)
constexpr double kPerKcal = 4184.0;
// hc/k with the powers of ten cancelled, about 1.4388: a mode at 1000 cm^-1 has a characteristic
// temperature of about 1439 K.
constexpr double kThetaPerWaveNumber = 6.0221367 * 2.99792458 * 6.6260755 / 83.1451;  // K per cm^-1
constexpr double kTranslationFactor = 0.0005221829460366025;
constexpr double kVolumeFactor = 138.06577987510647;
constexpr double kRotationFactor = 0.041229912819013274;
constexpr double kThreeHalvesR = 0.0029808233747609944;
// The gas constant in kcal/(mol K), 8.31451 / 4184; kThreeHalvesR is 1.5 times this. A change to
// kGasConstant must be carried into both by hand.
constexpr double kR = 0.001987215583173996;
constexpr double kPi = 3.14159265358979323846;

// When set, source replaces the stored normal modes. An empty list that was set differs from no
// list: it still counts as given and yields no vibrations.
struct ThermoState {
  ThermoResults results;
  std::optional<std::vector<double>> source;
};
ThermoState& ThermochemistryState() {
  static ThermoState s;
  return s;
}

using Vec = std::array<double, 3>;
Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const Vec& a) { return std::sqrt(Dot(a, a)); }
Vec Scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// An orthonormal frame built on a and b (b not along a): rows u, v, w.
std::array<Vec, 3> Frame(const Vec& a, const Vec& b) {
  const Vec u = Scale(a, 1.0 / Norm(a));
  const Vec p = Sub(b, Scale(u, Dot(b, u)));
  const Vec v = Scale(p, 1.0 / Norm(p));
  return {u, v, Cross(u, v)};
}

}  // namespace

ThermoResults& Results() { return ThermochemistryState().results; }
void ResetThermo() { ThermochemistryState() = ThermoState{}; }

void SetThermoSourceFrequencies(const std::vector<double>& frequencies) { ThermochemistryState().source = frequencies; }
void ClearThermoSourceFrequencies() { ThermochemistryState().source.reset(); }

bool ThermoFrequencies(std::vector<double>* out) {
  out->clear();
  if (ThermochemistryState().source) {
    *out = *ThermochemistryState().source;
    return true;
  }
  if (bands::ModeCount() <= 0) return false;
  for (const bands::NormalMode& m : bands::NormalModes()) out->push_back(m.frequency);
  return true;
}

double VibrationalThermo(const std::vector<double>& frequencies, double temperature, ThermoResults* r) {
  double e = 0, cv = 0, s = 0, zpe = 0, q = 1;
  for (double nu : frequencies) {
    // Written as a negation so that NaN is left out with zero and negative values. At zero, 1 - x
    // would be 0 and the terms below would divide by it.
    if (!(nu > 0)) continue;
    const double theta = nu * kThetaPerWaveNumber;
    const double u = theta / temperature;
    if (!(u < 500)) continue;
    const double x = std::exp(-u);
    e += theta / 2 + theta * x / (1 - x);
    cv += u * u * x / ((1 - x) * (1 - x));
    s += u / (std::exp(u) - 1) - std::log(1 - x);
    zpe += theta / 2;
    q /= 1 - x;
  }
  const double k = kGasConstant / kPerKcal;
  r->energy.vibrational = e * k;
  r->heatCapacity.vibrational = cv * k;
  r->entropy.vibrational = s * k;
  r->freeEnergy.vibrational = r->energy.vibrational - temperature * r->entropy.vibrational;
  r->zeroPointEnergy = zpe * k;
  return q;
}

// The moments must come in ascending order, as the branches below tell an atom and a linear
// molecule by f[0] and f[1]; mass and temperature must be above 0 for the logarithm. The returned
// value is the rotational partition function alone.
double TranslationalRotationalThermo(const std::array<double, 3>& moments, double mass, int32_t symmetryNumber,
                                     double temperature, ThermoResults* r) {
  const double k = kGasConstant / kPerKcal;
  const double t = temperature;
  r->molecularMass = mass;
  r->symmetryNumber = symmetryNumber < 1 ? 1 : symmetryNumber;
  const double sigma = r->symmetryNumber;
  const double x = mass * 2 * kPi * t * kTranslationFactor;
  r->entropy.translational = (std::log(std::sqrt(x * x * x) * kVolumeFactor * t) + 2.5) * k;
  r->energy.translational = 1.5 * t * k;
  r->heatCapacity.translational = kThreeHalvesR;
  r->freeEnergy.translational = r->energy.translational - t * r->entropy.translational;

  double f[3];
  for (int i = 0; i < 3; ++i) f[i] = std::sqrt(kRotationFactor * std::max(moments[static_cast<size_t>(i)], 0.0) * t);
  double q = 1;
  // A single atom has no rotation. The terms are set to 0 so that none stay from an earlier call,
  // and q stays 1.
  if (f[0] < 0.0001 && f[1] < 0.001) {
    r->energy.rotational = r->entropy.rotational = r->heatCapacity.rotational = r->freeEnergy.rotational = 0;
  } else if (f[0] < 0.0001) {
    // Linear: the moment along the axis vanishes and the other two are equal. Two rotations
    // remain, hence RT where the general case has 1.5 RT.
    q = f[1] * f[2] / sigma;
    r->energy.rotational = t * k;
    r->entropy.rotational = (std::log(q) + 1) * k;
    r->heatCapacity.rotational = kR;
    r->freeEnergy.rotational = r->energy.rotational - t * r->entropy.rotational;
  } else {
    q = std::sqrt(kPi) * f[0] * f[1] * f[2] / sigma;
    r->energy.rotational = 1.5 * t * k;
    r->entropy.rotational = (std::log(q) + 1.5) * k;
    r->heatCapacity.rotational = kThreeHalvesR;
    // Equals energy minus t times entropy: the two 1.5 RT terms cancel.
    r->freeEnergy.rotational = -t * std::log(q) * k;
  }
  return q;
}

// Counts the proper rotations about the centre of mass that carry the molecule onto itself. The
// images of atoms a and b fix such a rotation, so it is enough to try the pairs they could move
// to. In ammonia a and b are two hydrogens: six ordered pairs of hydrogens pass the distance
// tests, but three of them would turn the molecule over and leave atoms without an image, so the
// result is 3.
int32_t RotationalSymmetryNumber(const std::vector<std::array<double, 3>>& positions,
                                 const std::vector<int32_t>& elements, const std::vector<double>& masses) {
  const size_t n = positions.size();
  // Beyond this size the search costs too much; such molecules are taken as
  // without rotational symmetry.
  constexpr size_t kLargest = 80;
  constexpr double kTolerance = 0.03;  // Angstrom
  if (n < 2 || n > kLargest || elements.size() != n || masses.size() != n) return 1;
  double total = 0;
  Vec c{0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    total += masses[i];
    for (size_t d = 0; d < 3; ++d) c[d] += masses[i] * positions[i][d];
  }
  if (!(total > 0)) return 1;
  c = Scale(c, 1.0 / total);
  std::vector<Vec> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = Sub(positions[i], c);
  auto same = [&](size_t i, size_t j) {
    // The mass is compared as well, so deuterium does not pass for the image of hydrogen.
    return elements[i] == elements[j] && std::fabs(masses[i] - masses[j]) < 1e-3;
  };
  // Does the map x -> m(x) carry every atom onto an atom of its kind?
  auto carries = [&](auto map) {
    for (size_t i = 0; i < n; ++i) {
      const Vec image = map(p[i]);
      bool found = false;
      for (size_t j = 0; j < n && !found; ++j) found = same(i, j) && Norm(Sub(image, p[j])) < kTolerance;
      if (!found) return false;
    }
    return true;
  };
  // The reference atom a, farthest from the centre, and b, farthest off the line through a.
  size_t a = 0;
  for (size_t i = 1; i < n; ++i)
    if (Norm(p[i]) > Norm(p[a])) a = i;
  if (Norm(p[a]) < kTolerance) return 1;
  size_t b = a;
  double off = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = Norm(Cross(p[i], p[a])) / Norm(p[a]);
    if (d > off) {
      off = d;
      b = i;
    }
  }
  if (off < kTolerance) {  // linear: a centre of inversion doubles the count
    return carries([](const Vec& x) { return Scale(x, -1.0); }) ? 2 : 1;
  }
  const std::array<Vec, 3> from = Frame(p[a], p[b]);
  int32_t count = 0;
  for (size_t a2 = 0; a2 < n; ++a2) {
    // A rotation keeps the kinds, the distances from the centre and the distance between the two
    // atoms, so these cheap tests drop pairs before the costlier carries.
    if (!same(a, a2) || std::fabs(Norm(p[a2]) - Norm(p[a])) > kTolerance) continue;
    for (size_t b2 = 0; b2 < n; ++b2) {
      if (!same(b, b2) || std::fabs(Norm(p[b2]) - Norm(p[b])) > kTolerance ||
          std::fabs(Norm(Sub(p[a2], p[b2])) - Norm(Sub(p[a], p[b]))) > kTolerance)
        continue;
      if (Norm(Cross(p[b2], p[a2])) / Norm(p[a2]) < kTolerance) continue;
      // The third row of a frame is a cross product, so both frames have the same handedness and a
      // mirror image is never counted as a rotation.
      const std::array<Vec, 3> to = Frame(p[a2], p[b2]);
      // x -> sum over the frame rows of (x . from_k) to_k: a proper rotation.
      if (carries([&](const Vec& x) {
            Vec y{0, 0, 0};
            for (size_t k = 0; k < 3; ++k)
              for (size_t d = 0; d < 3; ++d) y[d] += Dot(x, from[k]) * to[k][d];
            return y;
          }))
        ++count;
    }
  }
  return count < 1 ? 1 : count;
}

// Builds the inertia tensor about the centre of mass and returns its eigenvalues in ascending
// order, the order TranslationalRotationalThermo needs. A total mass of zero gives three zeros.
// Two unit masses 1 apart give 0, 0.5 and 0.5.
std::array<double, 3> PrincipalMoments(const std::vector<std::array<double, 3>>& positions,
                                       const std::vector<double>& masses) {
  double total = 0;
  std::array<double, 3> centre{0, 0, 0};
  for (size_t i = 0; i < positions.size() && i < masses.size(); ++i) {
    total += masses[i];
    for (size_t d = 0; d < 3; ++d) centre[d] += masses[i] * positions[i][d];
  }
  if (!(total > 0)) return {0, 0, 0};
  for (double& c : centre) c /= total;
  double t[3][3] = {};
  for (size_t i = 0; i < positions.size() && i < masses.size(); ++i) {
    const double r[3] = {positions[i][0] - centre[0], positions[i][1] - centre[1], positions[i][2] - centre[2]};
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) t[a][b] += masses[i] * ((a == b ? r2 : 0.0) - r[a] * r[b]);
  }
  // The eigenvalues of the symmetric tensor in closed form.
  const double p1 = t[0][1] * t[0][1] + t[0][2] * t[0][2] + t[1][2] * t[1][2];
  const double q = (t[0][0] + t[1][1] + t[2][2]) / 3;
  std::array<double, 3> e{};
  // A diagonal tensor shows its eigenvalues directly. Taking this branch also keeps p, a divisor
  // below, from being 0; the 1 keeps the limit above 0 when q is 0.
  if (p1 <= 1e-30 * (1 + q * q)) {
    e = {t[0][0], t[1][1], t[2][2]};
  } else {
    const double p2 = (t[0][0] - q) * (t[0][0] - q) + (t[1][1] - q) * (t[1][1] - q) + (t[2][2] - q) * (t[2][2] - q) +
                      2 * p1;
    const double p = std::sqrt(p2 / 6);
    double b[3][3];
    for (int a = 0; a < 3; ++a)
      for (int c = 0; c < 3; ++c) b[a][c] = (t[a][c] - (a == c ? q : 0.0)) / p;
    const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                       b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                       b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
    // Rounding can carry det / 2 slightly past 1, where acos gives NaN.
    const double r = std::clamp(det / 2, -1.0, 1.0);
    const double phi = std::acos(r) / 3;
    e[2] = q + 2 * p * std::cos(phi);
    e[0] = q + 2 * p * std::cos(phi + 2 * kPi / 3);
    e[1] = 3 * q - e[0] - e[2];
  }
  std::sort(e.begin(), e.end());
  for (double& v : e) v = std::max(v, 0.0);  // rounding below a zero moment
  return e;
}

std::vector<AtomNode*> ThermoAtoms() {
  std::vector<AtomNode*> all = EngineAtoms();
  std::vector<AtomNode*> selected;
  for (AtomNode* atom : all)
    if ((atom->flags & kAtomSelected) != 0) selected.push_back(atom);
  return selected.empty() ? all : selected;
}

// With no frequencies to use it returns 1, the partition function of no modes, and the vibrational
// results stay as they were.
double ComputeVibrationalThermo(double temperature) {
  std::vector<double> frequencies;
  if (!ThermoFrequencies(&frequencies)) return 1;
  return VibrationalThermo(frequencies, temperature, &ThermochemistryState().results);
}

double ComputeTranslationalRotationalThermo(double temperature, int32_t symmetryNumber) {
  const std::vector<AtomNode*> atoms = ThermoAtoms();
  Vector3 axes[3];
  double moments[3];
  Vector3 centre;
  ComputePrincipalAxes(axes, moments, &centre, GetCurrentSelection());
  double mass = 0;
  std::vector<std::array<double, 3>> positions;
  std::vector<int32_t> elements;
  std::vector<double> masses;
  for (const AtomNode* atom : atoms) {
    mass += atom->mass;
    positions.push_back({atom->point.x, atom->point.y, atom->point.z});
    elements.push_back(atom->element);
    masses.push_back(atom->mass);
  }
  // A symmetry number of 0 or less asks for it to be found from the positions.
  const int32_t sigma = symmetryNumber > 0 ? symmetryNumber : RotationalSymmetryNumber(positions, elements, masses);
  return TranslationalRotationalThermo({moments[0], moments[1], moments[2]}, mass, sigma, temperature,
                                       &ThermochemistryState().results);
}

// Sums what the two Compute functions have stored. The electronic energy must be in kcal/mol like
// the rest and goes into energy and free energy alike; electronic entropy and heat capacity are
// added as the results hold them.
void CompleteTotals(double electronicEnergy) {
  ThermoResults& r = ThermochemistryState().results;
  r.energy.electronic = electronicEnergy;
  r.freeEnergy.electronic = electronicEnergy;
  for (Contributions* c : {&r.energy, &r.freeEnergy, &r.entropy, &r.heatCapacity})
    c->total = c->electronic + c->vibrational + c->rotational + c->translational;
}

}  // namespace thermo

}  // namespace compute
