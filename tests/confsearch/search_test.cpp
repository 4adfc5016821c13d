// Searches through the real programs: the search program, started as it
// starts, opens a search file and drives a headless workbench that types the
// molecule and optimises every varied structure with molecular mechanics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "confsearch/geometry.h"
#include "confsearch/grids.h"
#include "confsearch/host_state.h"
#include "confsearch/program.h"
#include "confsearch/search_data.h"
#include "confsearch/search_file.h"
#include "confsearch/search_run.h"
#include "confsearch/search_settings.h"
#include "live_workbench.h"
#include "molecules.h"
#include "platform/win/file_dialog.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"

namespace confsearch {
namespace {

namespace win = platform::win;

class SearchWithWorkbench : public testing::LiveWorkbench {
 protected:
  void SetUp() override {
    LiveWorkbench::SetUp();
    ResetSettings();
    ClearSearchData();
    SearchFile() = SearchFileState{};
    win::ResetFileDialogs();
    std::filesystem::remove(SettingsFilePath());
    Link().Reset();
    int status = -1;
    window_ = StartProgram("", &status);
    ASSERT_NE(window_, 0u) << "start-up ended with " << status << ": " << BoxTexts();
  }
  void TearDown() override {
    EndProgram();
    win::ResetFileDialogs();
    Link().SetLibraryPath(std::string(QUELMAR_BIN_DIR) + "/libqlapi.so");
    ASSERT_TRUE(Link().Connect(""));
    LiveWorkbench::TearDown();
  }
  std::string BoxTexts() {
    std::string all;
    for (const auto& box : Boxes()) all += "[" + box.text + "]";
    return all;
  }
  // The molecule in the workbench (typed in its file) and ready for the
  // force field, with the named selections of `torsions` (four atom numbers
  // each).
  void Prepare(const std::string& file, const std::vector<std::pair<std::string, std::array<int, 4>>>& torsions) {
    Link().Exec("[file-needs-saved no][open-file \"" + file + "\"][molecular-mechanics-method amber]"
                "[menu-setup-compile-parameter-file]");
    for (const auto& [name, atoms] : torsions) {
      std::string text = "[select-none][multiple-selections true]";
      for (int a : atoms) text += "[select-atom " + std::to_string(a) + ",1]";
      Link().Exec(text + "[name-selection " + name + "][select-none][multiple-selections false]");
    }
  }
  // The options of a short, repeatable search, saved as a search file and
  // opened again as the user would, then run to its limit.
  void SearchFromFile(const std::string& name, int optimisations) {
    Settings().SeedChoice = 1;
    Settings().SeedValue = 12345;
    Settings().MaxOpts = optimisations;
    Settings().MaxTries = optimisations * 20;
    Settings().CompareEnergy = true;
    Settings().CompareRMS = true;
    // The workbench stops an optimisation near a gradient of 0.1: the same
    // conformer comes back within about 0.1 kcal/mol.
    Settings().CompareEnergyCriterion = 0.2f;
    Settings().CompareRMSCriterion = 0.25f;
    std::filesystem::create_directories(root_ + "/searches");
    const std::string path = root_ + "/searches/" + name + ".TVS";
    ChangeState();
    GetSystem(true);
    RestoreState();
    ASSERT_TRUE(SaveSearchFile(path)) << BoxTexts();
    const SearchData wanted = Search();
    ClearSearchData();
    ResetSettings();
    // The workbench's molecule (named torsions added) is replaced by the
    // search's own, which holds them too.
    win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
    ReadSearchFile(path, name + ".TVS");
    ASSERT_EQ(Boxes().size(), 1u) << BoxTexts();
    win::ResetMessageBoxes();
    ASSERT_EQ(Search().torsionsToVary, wanted.torsionsToVary) << BoxTexts();
    ASSERT_EQ(Search().rings, wanted.rings);
    ASSERT_EQ(Settings().MaxOpts, optimisations);
    ASSERT_FALSE(RunState().systemChanged);
    RunCommand(kCmdRunStart);
    for (int step = 0; step < 100000 && RunState().running; ++step) RunCommand(kCmdNext);
    ASSERT_FALSE(RunState().running);
    EXPECT_EQ(Search().progress.Optimizations, optimisations) << BoxTexts();
    // The results are kept in the file.
    ASSERT_TRUE(SaveSearchFile(path)) << BoxTexts();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Conformation " + std::to_string(Search().progress.ConfsKept) + "]"),
              std::string::npos);
  }
  static float Torsion(const KeptConformation& k, int a, int b, int c, int d) {
    auto p = [&](int n) { return k.coordinates[static_cast<size_t>(n - 1)]; };
    return ComputeDihedral(p(a), p(b), p(c), p(d));
  }

  win::WindowHandle window_ = 0;
};

// n-Butane: the anti conformer is the lowest, the two gauche conformers lie
// above it; the duplicates of each are recognised, not kept again.
TEST_F(SearchWithWorkbench, ButaneFindsAntiBelowGauche) {
  Prepare(testing::MoleculeFile("CCCC", "butane"), {{"phi", {1, 2, 3, 4}}});
  Search().torsionsToVary = {"phi"};
  SearchFromFile("butane", 10);
  const SearchData& d = Search();
  ASSERT_GE(d.progress.ConfsKept, 2) << BoxTexts();
  EXPECT_LE(d.progress.ConfsKept, 3) << "anti, gauche+ and gauche- only";
  const KeptConformation& lowest = d.kept[0];
  EXPECT_GT(std::fabs(lowest.torsions[0]), 170) << lowest.torsions[0];
  EXPECT_NEAR(std::fabs(Torsion(lowest, 1, 2, 3, 4)), std::fabs(lowest.torsions[0]), 0.1);
  bool gauche = false;
  for (const KeptConformation& k : d.kept) {
    if (std::fabs(k.torsions[0]) > 50 && std::fabs(k.torsions[0]) < 80) {
      gauche = true;
      EXPECT_GT(k.energy - lowest.energy, 0.2) << "gauche lies above anti";
      EXPECT_LT(k.energy - lowest.energy, 2.0);
    }
  }
  EXPECT_TRUE(gauche);
  int found = 0;
  for (const KeptConformation& k : d.kept) found += k.found;
  EXPECT_GT(found, d.progress.ConfsKept) << "structures found again are counted, not kept again";
  // The workbench's result line of every optimisation gives its energy
  // evaluations: at least one each.
  EXPECT_GE(d.progress.Points, d.progress.Optimizations);
  // The grid shows them in energy order.
  EXPECT_EQ(ConformationsGrid().Get(1, 0), "1");
  // The workbench announced the state of its computations throughout, and
  // none runs now.
  EXPECT_EQ(BackendLinkProblem(), "");
  EXPECT_EQ(Value("backend-active"), "false");
  EXPECT_FALSE(IsStateChanged());
}

// Methylcyclohexane: flexing the ring turns the chair over; the chair with
// the methyl group equatorial is the lowest, the axial chair lies above it,
// and whatever ring is no chair lies above both.
TEST_F(SearchWithWorkbench, MethylcyclohexaneFindsTheEquatorialChairBelowTheAxial) {
  Prepare(testing::MoleculeFile("CC1CCCCC1", "methylcyclohexane"),
          {{"r34", {2, 3, 4, 5}}, {"r56", {4, 5, 6, 7}}, {"r72", {6, 7, 2, 3}}, {"me", {1, 2, 3, 4}}});
  Search().torsionsToVary = {"r34", "r56", "r72"};
  Search().rings = {" 2,1 3,1 4,1 5,1 6,1 7,1 "};
  SearchFromFile("methylcyclohexane", 16);
  const SearchData& d = Search();
  ASSERT_GE(d.progress.ConfsKept, 2) << BoxTexts();
  auto chair = [&](const KeptConformation& k) {
    int ring[6] = {2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i) {
      float t = Torsion(k, ring[i], ring[(i + 1) % 6], ring[(i + 2) % 6], ring[(i + 3) % 6]);
      float next = Torsion(k, ring[(i + 1) % 6], ring[(i + 2) % 6], ring[(i + 3) % 6], ring[(i + 4) % 6]);
      if (std::fabs(t) < 40 || std::fabs(t) > 70 || (t > 0) == (next > 0)) return false;
    }
    return true;
  };
  auto equatorial = [&](const KeptConformation& k) { return std::fabs(Torsion(k, 1, 2, 3, 4)) > 150; };
  const KeptConformation& lowest = d.kept[0];
  EXPECT_TRUE(chair(lowest));
  EXPECT_TRUE(equatorial(lowest));
  const KeptConformation* axial = nullptr;
  for (const KeptConformation& k : d.kept)
    if (chair(k) && !equatorial(k)) axial = &k;
  ASSERT_NE(axial, nullptr) << "the flipped chair was not found";
  EXPECT_GT(axial->energy - lowest.energy, 0.5);
  EXPECT_LT(axial->energy - lowest.energy, 4.0);
  // A twist-boat (any ring that is no chair) lies above both chairs.
  for (const KeptConformation& k : d.kept)
    if (!chair(k)) {
      EXPECT_GT(k.energy, axial->energy) << "a twist-boat below a chair";
    }
}

// Every variation is measured from the structure it varies. A conformation
// just kept is still in the workbench and is not sent again when the next
// iteration starts from it; its torsions must still become the current
// values, or each change is added to the angles of the structure the
// previous iteration started from (an anti torsion varied there then turns
// the gauche one here into anything but anti).
TEST_F(SearchWithWorkbench, EachVariationStartsFromTheTorsionsOfItsStructure) {
  Prepare(testing::MoleculeFile("CCCCC", "pentane"), {{"a", {1, 2, 3, 4}}, {"b", {2, 3, 4, 5}}});
  Search().torsionsToVary = {"a", "b"};
  Settings().SeedChoice = 1;
  Settings().SeedValue = 12345;
  Settings().MaxOpts = 12;
  Settings().MaxTries = 240;
  for (int i = 0; i < 5; ++i) ServiceLinks(50);
  ChangeState();
  GetSystem(true);
  RestoreState();
  RunCommand(kCmdRunStart);
  int checked = 0;
  for (int step = 0; step < 1000 && RunState().running; ++step) {
    RunCommand(kCmdNext);
    const SearchEngineState& e = Engine();
    if (!RunState().running || e.initialIndex < 0) continue;
    // An iteration is under way: its variation was measured from these.
    const KeptSlot& start = Kept().slots.at(static_cast<size_t>(e.initialIndex));
    ASSERT_EQ(start.torsions.size(), e.torsionsToVary.size());
    for (size_t t = 0; t < e.torsionsToVary.size(); ++t) {
      const NamedTorsion& n = e.namedTorsions.at(static_cast<size_t>(e.torsionsToVary[t]));
      EXPECT_LT(AngleDistance(n.value, start.torsions[t]), 0.01f)
          << n.name << " of the start " << start.torsions[t] << " taken as " << n.value << " (step " << step << ")";
    }
    ++checked;
  }
  ASSERT_FALSE(RunState().running);
  EXPECT_EQ(Search().progress.Optimizations, 12) << BoxTexts();
  EXPECT_GE(checked, 10);
}

// A ring flex turns both sides of the bond; one the workbench refuses
// half-way (a side's selection has gone) leaves the ring as it was, not torn.
TEST_F(SearchWithWorkbench, AFlexRefusedHalfWayIsUndone) {
  Prepare(testing::MoleculeFile("CC1CCCCC1", "methylcyclohexane"), {{"r34", {2, 3, 4, 5}}});
  Search().torsionsToVary = {"r34"};
  Search().rings = {" 2,1 3,1 4,1 5,1 6,1 7,1 "};
  for (int i = 0; i < 5; ++i) ServiceLinks(50);
  ChangeState();
  GetSystem(true);
  RestoreState();
  ASSERT_TRUE(PrepareRun()) << BoxTexts();
  const NamedTorsion& r34 = Engine().namedTorsions.at(static_cast<size_t>(Engine().torsionsToVary.at(0)));
  ASSERT_EQ(r34.ringCount, 1);
  auto ring = [&] {
    return std::stof(Value("named-selection-value(" + std::to_string(r34.selectionIndex) + ")"));
  };
  const float before = ring();
  FlexRingTorsion(Engine().torsionsToVary[0], 40);
  const float flexed = ring();
  EXPECT_GT(AngleDistance(flexed, before), 10) << "the flex turns the ring torsion";

  Link().Exec("[delete-named-selection " + r34.sideSelectionNames[1] + "]");
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDABORT);
  EXPECT_THROW(FlexRingTorsion(Engine().torsionsToVary[0], 40), CancelError);
  EXPECT_NEAR(ring(), flexed, 0.01) << "the side that had turned is put back";
}

// Two ring torsions whose names agree in more than the characters a
// selection name keeps of them: each gets its own bond and sides, and each
// flex turns its own bond.
TEST_F(SearchWithWorkbench, RingTorsionsWithASharedPrefixFlexTheirOwnBonds) {
  const std::string first = "ring_torsion_chair_34", second = "ring_torsion_chair_56";
  Prepare(testing::MoleculeFile("CC1CCCCC1", "methylcyclohexane"), {{first, {2, 3, 4, 5}}, {second, {4, 5, 6, 7}}});
  Search().torsionsToVary = {first, second};
  Search().rings = {" 2,1 3,1 4,1 5,1 6,1 7,1 "};
  for (int i = 0; i < 5; ++i) ServiceLinks(50);
  ChangeState();
  GetSystem(true);
  RestoreState();
  ASSERT_TRUE(PrepareRun()) << BoxTexts();
  const SearchEngineState& e = Engine();
  ASSERT_EQ(e.torsionsToVary.size(), 2u);
  const NamedTorsion& a = e.namedTorsions.at(static_cast<size_t>(e.torsionsToVary[0]));
  const NamedTorsion& b = e.namedTorsions.at(static_cast<size_t>(e.torsionsToVary[1]));
  EXPECT_NE(a.bondSelectionName, b.bondSelectionName);
  EXPECT_NE(a.sideSelectionNames, b.sideSelectionNames);
  // The bond selection of each holds its own central atoms.
  for (const NamedTorsion* t : {&a, &b}) {
    Link().Exec("[select-name " + t->bondSelectionName + "]");
    std::set<int> selected, central = {std::stoi(t->atoms[1]), std::stoi(t->atoms[2])};
    for (int i = 1; i <= 2; ++i) selected.insert(std::stoi(Value("selected-atom(" + std::to_string(i) + ")")));
    EXPECT_EQ(selected, central) << t->name;
  }
  Link().Exec("[select-none]");
  for (size_t k = 0; k < 2; ++k) {
    const NamedTorsion& t = e.namedTorsions.at(static_cast<size_t>(e.torsionsToVary[k]));
    auto value = [&] { return std::stof(Value("named-selection-value(" + std::to_string(t.selectionIndex) + ")")); };
    const float before = value();
    FlexRingTorsion(e.torsionsToVary[k], 40);
    EXPECT_GT(AngleDistance(value(), before), 10) << t.name << " is turned by its own flex";
  }
  EXPECT_FALSE(IsStateChanged());
}

// n-Decane with the search's own defaults (energy comparison 0.05 kcal/mol,
// RMS 0.25 Å, energy window 6 kcal/mol, usage-directed starts, one to eight
// of its seven C-C-C-C torsions varied by 60-180 degrees), optimised with
// Orvel+ (MMFF94). Its global minimum is the all-anti chain, 0.5-1 kcal/mol
// below every conformer with a gauche torsion.
class DecaneSearch : public SearchWithWorkbench {
 protected:
  static constexpr int kTorsions = 7;
  // Runs `optimisations` from the structure of `file`; the kept list.
  const SearchData& Run(const std::string& file, int optimisations) {
    Link().Exec("[file-needs-saved no][open-file \"" + file + "\"][molecular-mechanics-method orvel+]"
                "[menu-build-calculate-types][menu-setup-compile-parameter-file][multiple-selections true]");
    std::string text;
    for (int t = 1; t <= kTorsions; ++t) {
      text += "[select-none]";
      for (int a = t; a < t + 4; ++a) text += "[select-atom " + std::to_string(a) + ",1]";
      text += "[name-selection t" + std::to_string(t) + "]";
      Search().torsionsToVary.push_back("t" + std::to_string(t));
    }
    Link().Exec(text + "[select-none][multiple-selections false]");
    Settings().MaxOpts = optimisations;
    ChangeState();
    GetSystem(true);
    RestoreState();
    RunCommand(kCmdRunStart);
    for (int step = 0; step < 1000000 && RunState().running; ++step) RunCommand(kCmdNext);
    return Search();
  }
  static int GaucheCount(const KeptConformation& k) {
    int gauche = 0;
    for (int t = 1; t <= kTorsions; ++t)
      if (std::fabs(Torsion(k, t, t + 1, t + 2, t + 3)) < 120) ++gauche;
    return gauche;
  }
  // The kept list's lowest is the all-anti chain, kept once.
  static void ExpectAllAntiLowest(const SearchData& d, const std::string& boxes) {
    ASSERT_FALSE(d.kept.empty()) << boxes;
    const KeptConformation& lowest = d.kept[0];
    const SearchProgress& p = d.progress;
    EXPECT_EQ(GaucheCount(lowest), 0) << "lowest " << lowest.energy << " kcal/mol, used " << lowest.used
                                      << "; kept " << p.ConfsKept << ", tries " << p.Tries << ", unconverged "
                                      << p.Unconverged << ", too close " << p.TooClose << ", same torsions "
                                      << p.SameAsPreviousTorsions << ", too high " << p.TooHigh;
    // MMFF94's all-anti n-decane (RDKit at the same minimum: -6.299).
    EXPECT_NEAR(lowest.energy, -6.299, 0.02);
    for (const KeptConformation& k : d.kept) {
      if (&k == &lowest) continue;
      EXPECT_GT(GaucheCount(k), 0) << "the all-anti chain kept twice, at " << k.energy;
      EXPECT_GT(k.energy - lowest.energy, 0.3) << "a conformer with a gauche torsion at " << k.energy;
    }
  }
};

// Drawn all-anti (as Model Build draws a chain), the optimised starting
// structure is the first conformer: it stays the lowest and is never kept
// again, however often the search comes back to it.
TEST_F(DecaneSearch, AllAntiStartStaysTheLowestConformer) {
  const std::string file = testing::PrivateFolder() + "/decane-anti.kvn";
  testing::RunOracle("kvn CCCCCCCCCC decane 7 '" + file + "' anti");
  const SearchData& d = Run(file, 15);
  EXPECT_EQ(d.progress.Optimizations, 15) << BoxTexts();
  ExpectAllAntiLowest(d, BoxTexts());
  EXPECT_GT(d.progress.ConfsKept, 3);
}

}  // namespace
}  // namespace confsearch
