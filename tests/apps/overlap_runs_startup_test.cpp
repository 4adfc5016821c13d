// Atoms on top of each other in the running program: a file that holds two
// copies of a water at one place is refused by every molecular-mechanics run,
// from a script and from the menu, with the pairs named as the workbench
// numbers them, and its atoms stay where they were. Moved apart, the same
// waters compute; moved back, they are refused again.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "command/menu_dispatcher.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "script_answers.h"

namespace {

using namespace startup_scripts;

constexpr const char* kTwoWaters = R"(forcefield amber
mol 1 "water"
atom 1 O O OW - -0.834 0 0 0 2 2 s 3 s
atom 2 H1 H HW - 0.417 0.957 0 0 1 1 s
atom 3 H2 H HW - 0.417 -0.24 0.927 0 1 1 s
endmol 1
mol 2 "pasted water"
atom 1 O O OW - -0.834 0 0 0 2 2 s 3 s
atom 2 H1 H HW - 0.417 0.957 0 0 1 1 s
atom 3 H2 H HW - 0.417 -0.24 0.927 0 1 1 s
endmol 2
)";

class OverlappingAtomsInTheProgram : public WaterInTheProgram {
 protected:
  OverlappingAtomsInTheProgram() : WaterInTheProgram("overlap-runs") {}

  int RunOnTwoWaters(std::function<void()> probe) {
    const fs::path file = Folder() / "two-waters.kvn";
    std::ofstream(file) << kTwoWaters;
    return RunStartScript("molecular-mechanics-method = amber\nopen-file \"" + file.string() + "\"\n",
                          std::move(probe));
  }
};

// A statement that may be refused: whether it was.
bool Refused(const std::string& body) {
  bool refused = false;
  ErrorFrame frame;
  try {
    Script(body);
  } catch (const NumberedError&) {
    refused = true;
  }
  PopErrorFrame(1);
  return refused;
}

// Puts molecule 2's atoms where molecule 1's are now, shifted along x.
std::string PlaceSecondWater(double dx) {
  const Geometry now = CurrentGeometry();
  std::string s;
  for (int i = 0; i < 3; ++i)
    s += "coordinates(" + std::to_string(i + 1) + ", 2) = " + std::to_string(now.positions[i][0] + dx) + ", " +
         std::to_string(now.positions[i][1]) + ", " + std::to_string(now.positions[i][2]) + "\n";
  return s;
}

TEST_F(OverlappingAtomsInTheProgram, EveryRunIsRefusedNamingThePairsAndNoAtomMoves) {
  struct Run {
    const char* statement;
    bool refused = false;
  };
  Run runs[] = {{"do-single-point\n"}, {"do-optimization\n"}, {"do-molecular-dynamics\n"},
                {"do-langevin-dynamics\n"}, {"do-monte-carlo\n"}};
  Geometry before, afterRuns, afterMenu;
  bool energyRefused = false, dipoleRefused = false;
  ASSERT_EQ(RunOnTwoWaters([&] {
              before = CurrentGeometry();
              for (Run& r : runs) r.refused = Refused(r.statement);
              energyRefused = Refused("total-energy?\n");
              dipoleRefused = Refused("dipole-moment?\n");
              afterRuns = CurrentGeometry();
              // The user's way: Compute > Single Point says the same.
              ErrorFrame frame;
              try {
                DispatchMenuCommand(kMenuComputeSinglePoint);
              } catch (const NumberedError&) {
              }
              PopErrorFrame(1);
              afterMenu = CurrentGeometry();
            }),
            0)
      << messages_;
  for (const Run& r : runs) EXPECT_TRUE(r.refused) << r.statement << messages_;
  EXPECT_TRUE(energyRefused) << messages_;
  EXPECT_TRUE(dipoleRefused) << messages_;
  const std::string pairs =
      "atom 1 of molecule 1 and atom 1 of molecule 2 are 0.00 A apart; atom 2 of molecule 1 and atom 2 of molecule 2 "
      "are 0.00 A apart; atom 3 of molecule 1 and atom 3 of molecule 2 are 0.00 A apart";
  size_t shown = 0;
  for (size_t at = messages_.find(pairs); at != std::string::npos; at = messages_.find(pairs, at + 1)) ++shown;
  EXPECT_EQ(shown, std::size(runs) + 1) << "each run and the menu's says so: " << messages_;
  EXPECT_EQ(before.positions, afterRuns.positions);
  EXPECT_EQ(before.positions, afterMenu.positions);
}

// Moved 3 A apart the waters compute and optimise; pasted back, the next
// single point is refused and moves nothing.
TEST_F(OverlappingAtomsInTheProgram, MovedApartTheyComputeAndMovedBackAreRefusedAgain) {
  Answers computed, optimised;
  bool refusedAgain = false;
  Geometry pastedBack, afterRefusal;
  ASSERT_EQ(RunOnTwoWaters([&] {
              Script(PlaceSecondWater(3.0));
              computed = Script("do-single-point\ntotal-energy?\n");
              optimised = Script("optim-max-cycles = 20\ndo-optimization\ntotal-energy?\n");
              Script(PlaceSecondWater(0.3));
              pastedBack = CurrentGeometry();
              refusedAgain = Refused("do-single-point\n");
              afterRefusal = CurrentGeometry();
            }),
            0)
      << messages_;
  const double single = Number(computed, "total-energy");
  ASSERT_TRUE(std::isfinite(single)) << messages_;
  EXPECT_LT(Number(optimised, "total-energy"), single);
  EXPECT_TRUE(refusedAgain) << messages_;
  EXPECT_NE(messages_.find("atom 1 of molecule 1 and atom 1 of molecule 2 are 0.30 A apart"), std::string::npos)
      << messages_;
  EXPECT_EQ(pastedBack.positions, afterRefusal.positions);
}

}  // namespace
