// Singles CI through MOPAC: the tables of states read from MOPAC's printout
// and the transition dipoles rebuilt from the squared components it prints
// in two frames. The fixture is MOPAC 22.0.6's own printout for formaldehyde
// (planar, C2v) set in a tilted frame: symmetry alone fixes the direction of
// each state's transition dipole there (A1 along C=O, B2 in the plane across
// it, B1 out of the plane), whatever the signs MOPAC's squares leave out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/semiempirical/mopac_run.h"
#include "semiempirical_support.h"

namespace {

using engine::se::ExcitedState;
using engine::se::MopacCiState;
using engine::se::Vec3;

std::string CisFixture() {
  std::ifstream in(std::string(QUELMAR_TEST_DATA) + "/semiempirical/mopac_cis_formaldehyde.out");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The molecule's axes in the fixture's frame: C=O, across it in the plane,
// out of the plane.
const Vec3 kAlongCo{0.717077154, 0.241949155, 0.653652018};
const Vec3 kInPlane{-0.377752121, 0.923044986, 0.072741245};
const Vec3 kOutOfPlane{-0.585750535, -0.299079521, 0.753291278};

double CiDot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(MopacCiPrintout, TablesOfStatesAreReadWithSpinRootAndSquares) {
  const auto tables = engine::se::ReadMopacCiStates(CisFixture());
  ASSERT_EQ(tables.size(), 3u);
  for (const auto& t : tables) ASSERT_EQ(t.size(), 9u);
  const std::vector<MopacCiState>& s = tables[0];
  struct Row {
    size_t state;
    double energy;
    int32_t spin;
    bool root;
    Vec3 squares;
  };
  const Row rows[] = {
      {0, 0.0, 0, true, {0, 0, 0}},
      {1, 2.477835, 1, false, {0, 0, 0}},
      {2, 2.889459, 0, false, {0, 0, 0}},  // A2: MOPAC prints no squares
      {5, 6.870305, 0, false, {0.0319, 0.1906, 0.0012}},
      {6, 9.280241, 0, false, {0.3496, 0.0398, 0.2905}},
      {7, 10.101028, 1, false, {0, 0, 0}},
      {8, 10.642037, 0, false, {0.0129, 0.0034, 0.0213}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state + 1);
    EXPECT_DOUBLE_EQ(s[r.state].energy, r.energy);
    EXPECT_EQ(s[r.state].spin, r.spin);
    EXPECT_EQ(s[r.state].root, r.root);
    for (size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(s[r.state].squares[k], r.squares[k]);
  }
  EXPECT_DOUBLE_EQ(tables[1][6].squares[1], 0.3100);
  EXPECT_DOUBLE_EQ(tables[2][6].squares[2], 0.5178);
  EXPECT_TRUE(tables[2][0].root);
  // A printout without a table of states has none.
  EXPECT_TRUE(engine::se::ReadMopacCiStates(" FINAL HEAT OF FORMATION = -30.7\n").empty());
}

TEST(MopacCiPrintout, TransitionDipolesLieAlongTheSymmetryAxesWithMopacsSizes) {
  const auto tables = engine::se::ReadMopacCiStates(CisFixture());
  ASSERT_EQ(tables.size(), 3u);
  std::vector<ExcitedState> excited;
  ASSERT_EQ(engine::se::MopacExcitedStates(tables, &excited), "");
  // The ground state (MOPAC's root) is left out.
  ASSERT_EQ(excited.size(), 8u);
  constexpr double kDebyePerEAngstrom = 2.541746473 / 0.529177210903;
  constexpr double kEvPerHartree = 27.211386245988;
  constexpr double kBohrPerAngstrom = 1 / 0.529177210903;
  struct Line {
    size_t state;    // MOPAC's number - 1
    const Vec3* axis;  // nullptr: no dipole
  };
  const Line lines[] = {{1, nullptr}, {2, nullptr}, {3, nullptr},    {4, nullptr},
                        {5, &kInPlane}, {6, &kAlongCo}, {7, nullptr}, {8, &kOutOfPlane}};
  for (const Line& l : lines) {
    SCOPED_TRACE(l.state + 1);
    const MopacCiState& printed = tables[0][l.state];
    const ExcitedState& e = excited[l.state - 1];
    EXPECT_DOUBLE_EQ(e.energy, printed.energy);
    EXPECT_EQ(e.spin, printed.spin);
    const double squares = printed.squares[0] + printed.squares[1] + printed.squares[2];
    const double size = std::sqrt(CiDot(e.dipole, e.dipole));
    EXPECT_NEAR(size, std::sqrt(squares) * kDebyePerEAngstrom, 1e-9);
    EXPECT_NEAR(e.oscillator, 2.0 / 3.0 * printed.energy / kEvPerHartree * squares * kBohrPerAngstrom * kBohrPerAngstrom,
                1e-12);
    if (l.axis == nullptr) {
      EXPECT_EQ(size, 0.0);
      continue;
    }
    // Parallel to the axis to the digits MOPAC prints.
    EXPECT_GT(std::abs(CiDot(e.dipole, *l.axis)) / size, 0.999);
  }
}

TEST(MopacCiPrintout, StatesTheFramesDoNotAgreeOnAreRefused) {
  const auto tables = engine::se::ReadMopacCiStates(CisFixture());
  ASSERT_EQ(tables.size(), 3u);
  using Tables = std::vector<std::vector<MopacCiState>>;
  struct Case {
    const char* what;
    Tables tables;
    const char* said;
  };
  Tables fewer = tables;
  fewer[1].pop_back();
  Tables shifted = tables;
  shifted[2][4].energy += 0.01;
  // Squares that no single direction gives: states mixed differently in a
  // turned frame, as degenerate states can be, but these are not degenerate.
  Tables mixed = tables;
  std::swap(mixed[1][5].squares, mixed[1][6].squares);
  const Case cases[] = {
      {"a state less", fewer, "9 states in one frame and 8"},
      {"another energy", shifted, "state 5 differs"},
      {"mixed states", mixed, "does not fix the direction of the transition dipole of its state 6"},
      {"a frame less", Tables(tables.begin(), tables.begin() + 2), "2 tables of states"},
      {"no states", Tables(3), "no states"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ExcitedState> excited;
    const std::string why = engine::se::MopacExcitedStates(c.tables, &excited);
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_TRUE(excited.empty());
  }
}

// Degenerate states, mixed one way in the first frame and another in the
// turned ones: each state alone fits no direction, the set's dipoles are
// the principal axes of its sum, here the two axes the set spans.
TEST(MopacCiPrintout, DegenerateStatesMixedDifferentlyInEachFrameGiveTheSetsAxes) {
  // Two degenerate states with dipoles a = (0.6, 0, 0) and b = (0, 0.4, 0)
  // (e Å): in the first frame MOPAC shows them as (a + b)/sqrt2 and
  // (a - b)/sqrt2, in each turned frame as a and b turned.
  const Vec3 a{0.6, 0, 0}, b{0, 0.4, 0};
  auto squares = [](const Vec3& m) { return Vec3{m[0] * m[0], m[1] * m[1], m[2] * m[2]}; };
  auto turn = [](const std::array<Vec3, 3>& r, const Vec3& m) {
    Vec3 out{};
    for (size_t k = 0; k < 3; ++k) out[k] = r[k][0] * m[0] + r[k][1] * m[1] + r[k][2] * m[2];
    return out;
  };
  const double h = 1 / std::sqrt(2.0);
  std::vector<std::vector<MopacCiState>> tables(3);
  auto ground = [] {
    MopacCiState g;
    g.root = true;
    return g;
  };
  tables[0] = {ground(), {5.0, 0, squares({h * a[0], h * b[1], 0}), false},
               {5.0, 0, squares({h * a[0], -h * b[1], 0}), false}};
  for (size_t f = 0; f < 2; ++f)
    tables[f + 1] = {ground(), {5.0, 0, squares(turn(engine::se::kMopacCiTurns[f], a)), false},
                     {5.0, 0, squares(turn(engine::se::kMopacCiTurns[f], b)), false}};
  std::vector<ExcitedState> excited;
  ASSERT_EQ(engine::se::MopacExcitedStates(tables, &excited), "");
  ASSERT_EQ(excited.size(), 2u);
  constexpr double kDebyePerEAngstrom = 2.541746473 / 0.529177210903;
  EXPECT_NEAR(std::abs(excited[0].dipole[0]), 0.6 * kDebyePerEAngstrom, 1e-9);
  EXPECT_NEAR(std::abs(excited[1].dipole[1]), 0.4 * kDebyePerEAngstrom, 1e-9);
  EXPECT_NEAR(excited[0].dipole[1], 0, 1e-9);
  EXPECT_NEAR(excited[1].dipole[0], 0, 1e-9);
  // The set's strength is MOPAC's: the sum of its squares.
  EXPECT_NEAR(excited[0].oscillator + excited[1].oscillator,
              2.0 / 3.0 * 5.0 / 27.211386245988 * (0.36 + 0.16) / (0.529177210903 * 0.529177210903), 1e-12);
}

// What a job with CI asks of the methods computed through MOPAC: singles
// chosen by orbitals or by energy on a closed-shell ground state, for the
// single point whose results carry the transitions; microstates by orbitals
// for every run, their energy the run's. MINDO/3 and CNDO, our own code,
// compute both whatever the run.
TEST(MopacCiJobs, TheKindsAreTakenOnASingletAndRefusedOtherwiseByName) {
  struct Case {
    const char* what;
    int32_t method;
    int32_t kind;  // 1 singles, 2 microstates
    int32_t type;  // calculation type of the run
    int32_t criterion, multiplicity, uhf;
    const char* said;  // "" when the job is taken
  };
  const Case cases[] = {
      {"AM1 by orbitals", 5, 1, 0, 1, 1, 0, ""},
      {"MNDO/d by orbitals", 7, 1, 0, 1, 1, 0, ""},
      {"AM1 by energy", 5, 1, 0, 0, 1, 0, ""},
      {"PM3 on an RHF triplet", 6, 1, 0, 1, 3, 0, "needs the multiplicity 1"},
      {"AM1 under UHF", 5, 1, 0, 1, 3, 1, "closed-shell (RHF) ground state"},
      {"MINDO/3", 3, 1, 0, 1, 1, 0, ""},
      // An optimisation sends no transitions: its CI is not computed, so
      // nothing in it is refused.
      {"AM1 optimisation by energy", 5, 1, 1, 0, 1, 0, ""},
      {"microstates of PM3", 6, 2, 0, 1, 1, 0, ""},
      {"microstates in an optimisation", 4, 2, 1, 1, 1, 0, ""},
      {"microstates by energy", 5, 2, 0, 0, 1, 0, "choose the orbital criterion"},
      {"microstates under UHF", 5, 2, 0, 1, 3, 1, "closed-shell (RHF) ground state"},
      {"microstates of MINDO/3", 3, 2, 0, 1, 1, 0, ""},
      {"microstates of CNDO", 1, 2, 0, 1, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    protocol::wire::QuantumOptionRecord q;
    q.ciKind = c.kind;
    q.ciCriterion = c.criterion;
    q.ciOccupied = 2;
    q.ciUnoccupied = 2;
    q.multiplicity = c.multiplicity;
    q.uhf = c.uhf;
    engine::Job job;
    job.calculationMethod = 1;
    job.run.calculationType = c.type;
    job.quantum = q;
    job.methodParameters = engine::se::EncodeParameters(engine::se::testing::ShippedParameters(c.method));
    const auto m = engine::se::testing::Formaldehyde();
    for (size_t i = 0; i < m.elements.size(); ++i) {
      engine::JobAtom a;
      a.number = static_cast<int32_t>(i);
      a.atomicNumber = m.elements[i];
      a.position = m.positions[i];
      a.mass = 1;
      job.atoms.push_back(a);
    }
    engine::BackEnd b = engine::se::MakeSemiEmpiricalBackEnd(c.method);
    const std::string why = b.energy->Prepare(job);
    if (*c.said == 0) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
  }
}


// The workbench's field is the force on a positive charge in atomic units;
// MOPAC's FIELD is in V/Å with its components the other way round (MOPAC
// itself, run on water with FIELD=(0,0,+0.514), turns the dipole that points
// along +z down by 0.088 D and raises the heat by 4.5 kcal/mol).
TEST(MopacKeywords, AFieldGoesToMopacInVoltsPerAngstromTheOtherWayRound) {
  struct Case {
    Vec3 field;
    const char* keyword;
  };
  const Case cases[] = {
      {{0, 0, 0}, ""},
      {{0, 0, 0.01}, "FIELD=(0,0,-0.51422067476)"},
      {{-0.001, 0.002, 0}, "FIELD=(0.051422067476,-0.102844134952,0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::se::MopacFieldKeyword(c.field), c.keyword);
  // Every job of an evaluation carries it, the turned frames of singles CI
  // with the field turned as the atoms are.
  engine::se::QuantumSystem water;
  water.atomicNumbers = {8, 1, 1};
  water.field = {0, 0, 0.01};
  const std::vector<Vec3> at = {{0, 0, 0}, {0, 0.757, 0.587}, {0, -0.757, 0.587}};
  const auto parameters = engine::se::testing::ShippedParameters(5);
  EXPECT_NE(engine::se::MakeMopacInput(parameters, water, at).job.find(" FIELD=(0,0,-0.51422067476) "),
            std::string::npos);
  const std::string ci = engine::se::MakeMopacCiInput(parameters, water, at, 2, 2).job;
  const auto& turn = engine::se::kMopacCiTurns[0];
  const Vec3 turned{turn[0][2] * 0.01, turn[1][2] * 0.01, turn[2][2] * 0.01};
  EXPECT_NE(ci.find(engine::se::MopacFieldKeyword(turned)), std::string::npos) << ci;
  EXPECT_EQ(ci.find("FIELD=(0,0,-0.51422067476)"), ci.rfind("FIELD=(0,0,-0.51422067476)")) << "once, unturned";
}

// MOPAC prints the two terms with its DISP keyword, per evaluation; a
// printout with several (an optimisation and the evaluation at its end)
// gives those of the last, and one without them none.
TEST(MopacPrintout, TheEnergyTermsAreThoseOfTheLastEvaluation) {
  const std::string one =
      "          TOTAL ENERGY            =       -348.56211 EV\n"
      "          ELECTRONIC ENERGY       =       -493.58018 EV \n"
      "          CORE-CORE REPULSION     =        145.01806 EV\n";
  const std::string two =
      "          ELECTRONIC ENERGY       =       -493.17968 EV \n"
      "          CORE-CORE REPULSION     =        144.41437 EV\n";
  struct Case {
    std::string out;
    bool found;
    double electronic, core;
  };
  const Case cases[] = {
      {one, true, -493.58018, 145.01806},
      {one + "\n ... \n" + two, true, -493.17968, 144.41437},
      {"          FINAL HEAT OF FORMATION =        -59.22643 KCAL/MOL\n", false, 0, 0},
      // A repulsion without the electronic energy after it is not a pair.
      {one + "          ELECTRONIC ENERGY       =       -1.0 EV\n", false, 0, 0},
  };
  for (const Case& c : cases) {
    double e = 0, core = 0;
    EXPECT_EQ(engine::se::ReadMopacEnergyTerms(c.out, &e, &core), c.found) << c.out;
    EXPECT_EQ(e, c.electronic);
    EXPECT_EQ(core, c.core);
  }
}

// Singles chosen by energy through MOPAC: the window that holds every
// excitation whose orbital gap is within the limit (water's AM1 orbitals).
TEST(MopacCiWindows, AnEnergyLimitTakesTheOrbitalsOfEveryExcitationWithinIt) {
  engine::se::Orbitals o;
  o.basisFunctions = 6;
  o.energies = {-36.4618, -18.2767, -14.9092, -12.4636, 4.4180, 6.2642};
  o.occupancies = {2, 2, 2, 2, 0, 0};
  struct Case {
    double limit;
    int32_t occupied, unoccupied;
  };
  const Case cases[] = {
      {0, 4, 2},       // no limit: every orbital
      {16.0, 0, 0},    // below the gap: nothing
      {16.9, 1, 1},    // HOMO -> LUMO, 16.88
      {18.8, 1, 2},    // HOMO -> LUMO+1, 18.73
      {19.4, 2, 2},    // HOMO-1 -> LUMO, 19.33
      {40.9, 4, 2},    // 40.88: the lowest to the LUMO
  };
  for (const Case& c : cases) {
    const engine::se::CiWindow w = engine::se::MopacEnergyWindow(o, c.limit);
    EXPECT_EQ(w.occupied, c.occupied) << c.limit;
    EXPECT_EQ(w.unoccupied, c.unoccupied) << c.limit;
  }
}

// Microstates: MOPAC's C.I.=(n,m) over the window, the root asked for.
TEST(MopacCiJobs, MicrostatesAskMopacForItsConfigurationInteractionAndRoot) {
  engine::se::QuantumSystem water;
  water.atomicNumbers = {8, 1, 1};
  const std::vector<Vec3> at = {{0, 0, 0}, {0, 0.757, 0.587}, {0, -0.757, 0.587}};
  const auto parameters = engine::se::testing::ShippedParameters(5);
  const std::string lowest = engine::se::MakeMopacMicrostateInput(parameters, water, at, 2, 3, 1).job;
  EXPECT_NE(lowest.find(" C.I.=(5,2) "), std::string::npos) << lowest;
  EXPECT_EQ(lowest.find("ROOT"), std::string::npos) << "MOPAC's first root by default";
  EXPECT_NE(lowest.find(" DISP "), std::string::npos) << "the energy terms of the state";
  EXPECT_NE(engine::se::MakeMopacMicrostateInput(parameters, water, at, 2, 3, 3).job.find(" ROOT=3 "),
            std::string::npos);
}

}  // namespace
