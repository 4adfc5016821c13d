// Singles CI of the methods computed through MOPAC, judged by MOPAC run
// directly: a single-point job with singles CI goes through the server's
// back end on formaldehyde in a tilted frame, and its transitions must be
// MOPAC's own printed states (energies, spins, squared transition-dipole
// components) and point where MOPAC says in another frame the back end never
// saw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/semiempirical/mopac_run.h"
#include "semiempirical_support.h"

namespace engine::se {
namespace {

using testing::Molecule;

constexpr double kCiDebyePerEAngstrom = 2.541746473 / 0.529177210903;

// A turn by `angle` about `axis`.
std::array<Vec3, 3> CiTurn(Vec3 axis, double angle) {
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (double& x : axis) x /= n;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const Vec3& u = axis;
  return {{{t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
           {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
           {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}}};
}
Vec3 CiApply(const std::array<Vec3, 3>& r, const Vec3& p) {
  Vec3 out{};
  for (size_t k = 0; k < 3; ++k) out[k] = r[k][0] * p[0] + r[k][1] * p[1] + r[k][2] * p[2];
  return out;
}
Molecule CiTurned(const Molecule& m, const std::array<Vec3, 3>& r) {
  Molecule out = m;
  for (Vec3& p : out.positions) p = CiApply(r, p);
  return out;
}

Job CiJob(int32_t method, const Molecule& m, int32_t occupied, int32_t unoccupied) {
  Job job;
  job.calculationMethod = 1;
  protocol::wire::QuantumOptionRecord q;
  q.ciKind = 1;
  q.ciCriterion = 1;
  q.ciOccupied = occupied;
  q.ciUnoccupied = unoccupied;
  q.scfConvergence = 1e-7;
  job.quantum = q;
  job.methodParameters = EncodeParameters(testing::ShippedParameters(method));
  for (size_t i = 0; i < m.elements.size(); ++i) {
    JobAtom a;
    a.number = static_cast<int32_t>(i);
    a.atomicNumber = m.elements[i];
    a.position = m.positions[i];
    a.mass = 1;
    job.atoms.push_back(a);
  }
  return job;
}

// The transition rows a single point with singles CI sends, through the
// server's back end; what went wrong, empty when nothing did.
std::string CiRowsOfASinglePoint(int32_t method, const Molecule& m, int32_t occupied, int32_t unoccupied,
                                 std::vector<std::array<uint8_t, 112>>* rows) {
  BackEnd b = MakeSemiEmpiricalBackEnd(method);
  Job job = CiJob(method, m, occupied, unoccupied);
  if (std::string why = b.energy->Prepare(job); !why.empty()) return why;
  testing::QuietReporter reporter;
  const EnergyEvaluation e = b.energy->Evaluate(m.positions, reporter);
  if (!std::isfinite(e.totalEnergy)) return "no energy: " + b.energy->LastFailure();
  return b.transitions->Transitions(job, *rows);
}

struct CiRow {
  double energy, nm, spin, size, oscillator;
  Vec3 dipole;
};
CiRow DecodeCiRow(const std::array<uint8_t, 112>& bytes) {
  double d[14];
  std::memcpy(d, bytes.data(), sizeof d);
  return {d[0], d[1], d[3], d[4], d[5], {d[6], d[7], d[8]}};
}

TEST(MopacSinglesCi, TheSpectrumIsMopacsOwnPrintedStatesPointingWhereMopacSays) {
  if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  RegisterSemiEmpiricalBackEnd();
  const Molecule planar = testing::Formaldehyde();
  const Molecule tilted = CiTurned(planar, CiTurn({0.3, -1.0, 0.5}, 0.8));
  const auto third = CiTurn({-2.0, 0.4, 1.0}, 2.1);
  struct Case {
    int32_t method;
    const char* keyword;
    int32_t occupied, unoccupied;
  };
  const Case cases[] = {{4, "MNDO", 2, 2}, {5, "AM1", 2, 2}, {6, "PM3", 3, 3}, {5, "AM1", 6, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.occupied) + "x" + std::to_string(c.unoccupied));
    std::vector<std::array<uint8_t, 112>> rows;
    ASSERT_EQ(CiRowsOfASinglePoint(c.method, tilted, c.occupied, c.unoccupied, &rows), "");

    const std::string window = "CIS C.I.=(" + std::to_string(c.occupied + c.unoccupied) + "," +
                               std::to_string(c.occupied) + ") MECI SINGLET";
    const auto direct = ReadMopacCiStates(testing::RunMopacDirect(c.keyword, tilted, window).out);
    const auto elsewhere = ReadMopacCiStates(testing::RunMopacDirect(c.keyword, CiTurned(tilted, third), window).out);
    ASSERT_EQ(direct.size(), 1u);
    ASSERT_EQ(elsewhere.size(), 1u);
    // Every state but the ground state (MOPAC's root, the first).
    ASSERT_EQ(rows.size() + 1, direct[0].size());
    ASSERT_TRUE(direct[0][0].root);
    size_t bright = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(k + 2);
      const CiRow r = DecodeCiRow(rows[k]);
      const MopacCiState& printed = direct[0][k + 1];
      EXPECT_NEAR(r.energy, printed.energy, 2e-4);
      EXPECT_NEAR(r.nm, 1239.841984 / printed.energy, 0.05);
      EXPECT_EQ(r.spin, printed.spin);
      Vec3 m;  // e Å
      for (size_t i = 0; i < 3; ++i) {
        m[i] = r.dipole[i] / kCiDebyePerEAngstrom;
        EXPECT_NEAR(m[i] * m[i], printed.squares[i], 3e-4) << i;
      }
      EXPECT_NEAR(r.size, std::sqrt(r.dipole[0] * r.dipole[0] + r.dipole[1] * r.dipole[1] + r.dipole[2] * r.dipole[2]),
                  1e-9);
      EXPECT_NEAR(r.oscillator,
                  2.0 / 3.0 * r.energy / 27.211386245988 * (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) /
                      (0.529177210903 * 0.529177210903),
                  1e-9);
      // The direction: the squares MOPAC prints in the third frame.
      const Vec3 there = CiApply(third, m);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(there[i] * there[i], elsewhere[0][k + 1].squares[i], 1e-3) << i;
      if (m[0] * m[0] + m[1] * m[1] + m[2] * m[2] > 0.01) ++bright;
    }
    EXPECT_GE(bright, 2u) << "states with a dipole of more than one component";
  }
}

// Benzene's bright states come in degenerate pairs, which MOPAC mixes one
// way in one frame and another in the next: over each degenerate set the sum
// of the squared components is MOPAC's own, in the frame of the job and in
// one the back end never saw.
TEST(MopacSinglesCi, DegenerateSetsCarryMopacsOwnSumsInEveryFrame) {
  if (!testing::HaveMopac()) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  RegisterSemiEmpiricalBackEnd();
  const Molecule benzene = CiTurned(testing::BuiltBenzene(), CiTurn({0.2, 1.0, -0.7}, 0.6));
  const auto third = CiTurn({-2.0, 0.4, 1.0}, 2.1);
  std::vector<std::array<uint8_t, 112>> rows;
  ASSERT_EQ(CiRowsOfASinglePoint(5, benzene, 3, 3, &rows), "");
  const std::string window = "CIS C.I.=(6,3) MECI NOSYM SINGLET GEO-OK";
  const auto direct = ReadMopacCiStates(testing::RunMopacDirect("AM1", benzene, window).out);
  const auto elsewhere = ReadMopacCiStates(testing::RunMopacDirect("AM1", CiTurned(benzene, third), window).out);
  ASSERT_EQ(direct.size(), 1u);
  ASSERT_EQ(elsewhere.size(), 1u);
  ASSERT_EQ(rows.size() + 1, direct[0].size());
  double brightest = 0;
  for (size_t n = 1; n < direct[0].size();) {
    size_t end = n + 1;
    while (end < direct[0].size() && direct[0][end].spin == direct[0][n].spin &&
           direct[0][end].energy - direct[0][end - 1].energy <= 2e-3)
      ++end;
    SCOPED_TRACE("states " + std::to_string(n + 1) + " to " + std::to_string(end));
    Vec3 ours{0, 0, 0}, oursThere{0, 0, 0}, printed{0, 0, 0}, printedThere{0, 0, 0};
    for (size_t k = n; k < end; ++k) {
      const CiRow r = DecodeCiRow(rows[k - 1]);
      EXPECT_NEAR(r.energy, direct[0][k].energy, 2e-4);
      Vec3 m;
      for (size_t i = 0; i < 3; ++i) m[i] = r.dipole[i] / kCiDebyePerEAngstrom;
      const Vec3 there = CiApply(third, m);
      for (size_t i = 0; i < 3; ++i) {
        ours[i] += m[i] * m[i];
        oursThere[i] += there[i] * there[i];
        printed[i] += direct[0][k].squares[i];
        printedThere[i] += elsewhere[0][k].squares[i];
      }
      brightest = std::max(brightest, r.oscillator);
    }
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(ours[i], printed[i], 5e-4 + 1e-3 * printed[i]) << i;
      EXPECT_NEAR(oursThere[i], printedThere[i], 2e-3 + 2e-3 * printedThere[i]) << i;
    }
    n = end;
  }
  EXPECT_GT(brightest, 0.5) << "benzene's strong pair";
}

}  // namespace
}  // namespace engine::se
