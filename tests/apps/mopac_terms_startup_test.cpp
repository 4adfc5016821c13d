// AM1 on MOPAC in the running program: the real start-up opens water and
// scripts run single points whose numbers are MOPAC's own, MOPAC run directly
// on the same atoms: the electronic and nuclear energies of its printout, the
// dipole in the External Field, the polarizability by finite fields (MOPAC's
// FIELD at +F and -F along each axis) and against MOPAC's POLAR, the energy
// of a configuration interaction over microstates, and singles chosen by an
// energy limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/semiempirical_support.h"
#include "apps/workbench_app.h"
#include "compute/bands/normal_modes.h"
#include "compute/engine_atoms.h"
#include "compute/runs/compute_runs.h"
#include "engine/semiempirical/mopac_run.h"
#include "script_answers.h"

namespace {

using namespace startup_scripts;

constexpr double kKcalPerEv = 23.060547830619;
constexpr double kVoltsPerAngstromPerAu = 51.422067476;
constexpr double kDebyeFieldFactor = 2.5418;

class MopacTermsInTheProgram : public WaterInTheProgram {
 protected:
  MopacTermsInTheProgram() : WaterInTheProgram("mopac-terms") {}
};

std::vector<double> Numbers(std::string text) {
  for (char& c : text)
    if (c == ',') c = ' ';
  std::istringstream in(text);
  std::vector<double> out;
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

// The values of a key of MOPAC's auxiliary output.
std::vector<double> AuxKey(const std::string& aux, const char* key) {
  std::istringstream in(aux);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(key) == std::string::npos) continue;
    std::string rest = line.substr(line.find('=') + 1);
    for (char& c : rest)
      if (c == 'D') c = 'E';
    return Numbers(rest);
  }
  return {};
}

// MOPAC's FIELD for a field of `f` atomic units along `axis` (the force on
// a positive charge): its components are the other way round, in V/Å.
std::string FieldKeyword(size_t axis, double f) {
  double v[3] = {0, 0, 0};
  v[axis] = -f * kVoltsPerAngstromPerAu;
  std::ostringstream s;
  s.precision(12);
  s << "FIELD=(" << v[0] << "," << v[1] << "," << v[2] << ")";
  return s.str();
}

// The static polarizability tensor MOPAC's POLAR prints first (bohr^3):
// the rows "*=X:", "*=Y:", "*=Z:" under "COMPONENTS OF ALPHA".
struct Tensor {
  double values[3][3] = {};
  bool read = false;
};
Tensor PolarTensor(const std::string& out) {
  Tensor t;
  const size_t at = out.find("COMPONENTS OF ALPHA");
  if (at == std::string::npos) return t;
  std::istringstream in(out.substr(at));
  std::string line;
  int rows = 0;
  while (rows < 3 && std::getline(in, line)) {
    const size_t label = line.find("*=");
    if (label == std::string::npos) continue;
    const std::vector<double> row = Numbers(line.substr(line.find(':', label) + 1));
    if (row.size() != 3) return t;
    for (size_t c = 0; c < 3; ++c) t.values[rows][c] = row[c];
    ++rows;
  }
  t.read = rows == 3;
  return t;
}

// The eigenvalues of a symmetric 3x3 tensor, smallest first (the
// trigonometric solution of its characteristic cubic).
std::array<double, 3> SymmetricEigenvalues(const std::array<std::array<double, 3>, 3>& a) {
  const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
  const double q = (a[0][0] + a[1][1] + a[2][2]) / 3;
  const double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) + (a[2][2] - q) * (a[2][2] - q) +
                    2 * off;
  const double p = std::sqrt(p2 / 6);
  if (p == 0) return {q, q, q};
  double b[3][3];
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 3; ++c) b[r][c] = (a[r][c] - (r == c ? q : 0)) / p;
  const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                     b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                     b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
  const double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;
  const double largest = q + 2 * p * std::cos(phi);
  const double smallest = q + 2 * p * std::cos(phi + 2 * M_PI / 3);
  return {smallest, 3 * q - largest - smallest, largest};
}

TEST_F(MopacTermsInTheProgram, SinglePointsOfAm1GiveMopacsTermsFieldsAndStates) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  constexpr double kStep = 0.002;
  Answers terms, field, microstates, energyLimit;
  Polarizability polar;
  engine::se::testing::Molecule water{"water", {}, {}};
  ASSERT_EQ(Run([&] {
              for (const AtomNode* a : EngineAtoms()) {
                water.elements.push_back(a->element);
                water.positions.push_back({a->point.x, a->point.y, a->point.z});
              }
              terms = Script("calculation-method = semi-empirical\nsemi-empirical-method = am1\n"
                             "do-single-point\nheat-of-formation?\nelectronic-energy?\nnuclear-energy?\n"
                             "dipole-moment-components?\n");
              Script("polarizability = true\npolarizability-field = " + std::to_string(kStep) +
                     "\nmenu-compute-single-point\npolarizability = false\n");
              polar = ComputeRuns().polarizability;
              field = Script("use-electric-field = true\nfield-direction = 3\nfield-strength = 0.01\n"
                             "do-single-point\ndipole-moment-components?\nheat-of-formation?\n"
                             "use-electric-field = false\n");
              microstates = Script("configuration-interaction = microstates\nci-criterion = orbital\n"
                                   "ci-occupied = 2\nci-unoccupied = 2\ndo-single-point\nheat-of-formation?\n"
                                   "electronic-energy?\nnuclear-energy?\n");
              energyLimit = Script("configuration-interaction = singly-excited\nci-criterion = energy\n"
                                   "ci-excitation-energy = 0\ndo-single-point\nuv-band-count?\n"
                                   "configuration-interaction = none\n");
              bands::FreeElectronicTransitions();
            }),
            0)
      << messages_;
  using engine::se::testing::RunMopacDirect;

  // The two terms as MOPAC prints them, and with the atoms' energies the heat.
  const std::string out = RunMopacDirect("AM1", water, "DISP").out;
  double electronic = 0, core = 0;
  ASSERT_TRUE(engine::se::ReadMopacEnergyTerms(out, &electronic, &core));
  EXPECT_NEAR(Number(terms, "electronic-energy"), electronic * kKcalPerEv, 0.05) << messages_;
  EXPECT_NEAR(Number(terms, "nuclear-energy"), core * kKcalPerEv, 0.05);
  EXPECT_LT(Number(terms, "electronic-energy"), -1000);

  // The External Field: 0.01 au along z, MOPAC's dipole and heat in it.
  const engine::se::testing::MopacFiles inField = RunMopacDirect("AM1", water, FieldKeyword(2, 0.01));
  const std::vector<double> mu = Numbers(field["dipole-moment-components"]);
  const std::vector<double> mopacMu = AuxKey(inField.aux, "DIP_VEC");
  ASSERT_EQ(mu.size(), 3u) << field["dipole-moment-components"] << messages_;
  ASSERT_EQ(mopacMu.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(mu[k], mopacMu[k], 2e-3) << k;
  EXPECT_NEAR(Number(field, "heat-of-formation"), AuxKey(inField.aux, "HEAT_OF_FORMATION")[0], 0.01);
  // The molecule lies in the xy plane: along z the minimal basis answers
  // little (some 0.007 D here), but the field's way.
  EXPECT_GT(mu[2], Numbers(terms["dipole-moment-components"])[2] + 0.003) << "the dipole follows the field";

  // The polarizability: seven runs, the tensor of MOPAC's dipoles in its
  // fields.
  EXPECT_EQ(polar.singlePoints, 7) << messages_;
  ASSERT_TRUE(polar.valid) << messages_;
  for (size_t c = 0; c < 3; ++c) {
    const std::vector<double> plus = AuxKey(RunMopacDirect("AM1", water, FieldKeyword(c, kStep)).aux, "DIP_VEC");
    const std::vector<double> minus = AuxKey(RunMopacDirect("AM1", water, FieldKeyword(c, -kStep)).aux, "DIP_VEC");
    ASSERT_EQ(plus.size(), 3u);
    ASSERT_EQ(minus.size(), 3u);
    for (size_t r = 0; r < 3; ++r)
      EXPECT_NEAR(polar.tensor[r][c], (plus[r] - minus[r]) / (2 * kStep * kDebyeFieldFactor), 0.05) << r << c;
    EXPECT_GT(polar.tensor[c][c], 0) << c;
  }

  // MOPAC's own polarizability (POLAR, in the molecule's axes of inertia):
  // the same response of its SCF to a field, with an empirical term of the
  // atoms' volumes added to each principal component (MOPAC 22 prints
  // 10.14, 8.56 and 6.83 bohr^3 where the field runs give 6.32, 3.43 and
  // 0.26). So the principal components keep MOPAC's order and their
  // differences are MOPAC's up to one common factor; a component on the
  // wrong axis, a field the wrong way round or a tensor transposed breaks
  // that.
  const Tensor printed = PolarTensor(RunMopacDirect("AM1", water, "POLAR").out);
  ASSERT_TRUE(printed.read);
  std::array<double, 3> mopac{printed.values[0][0], printed.values[1][1], printed.values[2][2]};
  std::sort(mopac.begin(), mopac.end());
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 3; ++c)
      if (r != c) EXPECT_NEAR(printed.values[r][c], 0, 0.02) << "principal axes " << r << c;
  const std::array<double, 3> ours = SymmetricEigenvalues(polar.tensor);
  ASSERT_GT(ours[2] - ours[1], 0.5);
  ASSERT_GT(ours[1] - ours[0], 0.5);
  const double factor = (mopac[2] - mopac[1]) / (ours[2] - ours[1]);
  EXPECT_GT(factor, 0.3) << "the same order of the components";
  EXPECT_NEAR((mopac[1] - mopac[0]) / (ours[1] - ours[0]), factor, 0.02 * factor);

  // Microstates over two and two orbitals: MOPAC's lowest state.
  const engine::se::testing::MopacFiles ci = RunMopacDirect("AM1", water, "C.I.=(4,2) DISP");
  EXPECT_NEAR(Number(microstates, "heat-of-formation"), AuxKey(ci.aux, "HEAT_OF_FORMATION")[0], 0.01) << messages_;
  EXPECT_LT(Number(microstates, "heat-of-formation"), Number(terms, "heat-of-formation") - 0.1)
      << "the interaction lowers the ground state";
  ASSERT_TRUE(engine::se::ReadMopacEnergyTerms(ci.out, &electronic, &core));
  EXPECT_NEAR(Number(microstates, "electronic-energy"), electronic * kKcalPerEv, 0.05);

  // Singles with no energy limit: every orbital, 4 x 2 pairs of singlets
  // and triplets.
  EXPECT_EQ(Number(energyLimit, "uv-band-count"), 16) << messages_;
}

}  // namespace
