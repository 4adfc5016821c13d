// Calcium under ZINDO/S through the real start-up: calcium chloride opened
// from a file, a script choosing the method and Compute > Single Point CI;
// the orbital energies, the charges and the singlet UV lines the program
// answers are MOPAC's INDO/S numbers of the reference file to their printed
// digits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../engine/semiempirical_support.h"
#include "apps/workbench_app.h"
#include "compute/bands/normal_modes.h"
#include "compute/options/option_state.h"
#include "script_answers.h"

namespace {

namespace fs = std::filesystem;

using namespace startup_scripts;

class CalciumZindoSInTheProgram : public WaterInTheProgram {
 protected:
  CalciumZindoSInTheProgram() : WaterInTheProgram("calcium-zindo-s") {}
};

engine::se::testing::ReferenceMolecule CalciumReference(const std::string& name) {
  for (const auto& m : engine::se::testing::ReadReferenceMolecules("zindo_s_mopac.txt"))
    if (m.name == name) return m;
  ADD_FAILURE() << name << " is not in the reference file";
  return {};
}

// Calcium chloride at the reference geometry, as a file of the folder.
fs::path WriteCalciumChloride(const fs::path& folder, const engine::se::testing::ReferenceMolecule& ref) {
  const fs::path file = folder / "cacl2.kvn";
  std::ofstream kvn(file);
  kvn << "mol 1 \"cacl2\"\n";
  const char* names[] = {"Ca", "Cl1", "Cl2"};
  for (size_t i = 0; i < 3; ++i)
    kvn << "atom " << i + 1 << " " << names[i] << (i == 0 ? " Ca" : " Cl") << " ** - 0 " << ref.positions[i][0]
        << " " << ref.positions[i][1] << " " << ref.positions[i][2] << (i == 0 ? " 2 2 s 3 s\n" : " 1 1 s\n");
  kvn << "endmol 1\n";
  return file;
}

// The orbital energies and charges the program answered are MOPAC's.
void ExpectMopacOrbitalsAndCharges(const Answers& lines, const engine::se::testing::ReferenceMolecule& ref) {
  for (size_t k = 0; k < ref.orbitals.size(); ++k) {
    const std::string at = "scf-orbital-energy(" + std::to_string(k + 1) + ")";
    EXPECT_NEAR(Number(lines, at), ref.orbitals[k], 1e-4) << at;
  }
  for (size_t k = 0; k < ref.charges.size(); ++k) {
    const std::string at = "atom-charge(" + std::to_string(k + 1) + ", 1)";
    EXPECT_NEAR(Number(lines, at), ref.charges[k], 1e-4) << at;
  }
}

TEST_F(CalciumZindoSInTheProgram, CalciumChlorideGivesMopacsOrbitalsChargesAndUvLines) {
  const engine::se::testing::ReferenceMolecule ref = CalciumReference("calcium chloride");
  ASSERT_EQ(ref.elements, (std::vector<int32_t>{20, 17, 17}));
  const fs::path file = WriteCalciumChloride(Folder(), ref);
  Answers lines;
  ASSERT_EQ(Run(file,
                [&] {
                  AnswerCiDialogWithSingles(std::to_string(ref.window.occupied).c_str(),
                                            std::to_string(ref.window.unoccupied).c_str());
                  lines = Script("calculation-method = semi-empirical\nsemi-empirical-method = zindo-s\n"
                                 "menu-compute-single-point-ci\norbital-count?\nscf-orbital-energy?\n"
                                 "atom-charge?\nuv-band-count?\nuv-energy?\nuv-oscillator-strength?\nuv-spin?\n");
                  bands::FreeElectronicTransitions();
                }),
            0)
      << messages_;
  ASSERT_EQ(Number(lines, "orbital-count"), double(ref.orbitals.size())) << messages_;
  ExpectMopacOrbitalsAndCharges(lines, ref);
  // The singlets in order of energy, as MOPAC lists them.
  std::vector<std::pair<double, double>> singlets;
  for (int k = 1; k <= int(Number(lines, "uv-band-count")); ++k) {
    const std::string at = "(" + std::to_string(k) + ")";
    if (Number(lines, "uv-spin" + at) == 1)
      singlets.emplace_back(1239.841984 / Number(lines, "uv-energy" + at), Number(lines, "uv-oscillator-strength" + at));
  }
  ASSERT_GE(singlets.size(), ref.states.size()) << messages_;
  for (size_t k = 0; k < ref.states.size(); ++k) {
    EXPECT_NEAR(singlets[k].first, ref.states[k].first, 2e-4) << "state " << k + 1;
    EXPECT_NEAR(singlets[k].second, ref.states[k].second, 2e-6 + 2e-4 * ref.states[k].second) << "state " << k + 1;
  }
}

// ZINDO/S chosen in one session is the method of the next, read back from
// the settings, and computes with its own overlap weights (1.267 and 0.585):
// they once stayed at 1 and 1 there, a few hundredths of an eV off MOPAC.
TEST_F(CalciumZindoSInTheProgram, TheNextSessionComputesWithTheMethodsOwnWeights) {
  const engine::se::testing::ReferenceMolecule ref = CalciumReference("calcium chloride");
  ASSERT_EQ(ref.elements, (std::vector<int32_t>{20, 17, 17}));
  ASSERT_EQ(RunStartScript("calculation-method = semi-empirical\nsemi-empirical-method = zindo-s\n", [] {}), 0)
      << messages_;
  // The next session is a new process: its options start from their defaults.
  ResetOptionState();
  Answers lines;
  ASSERT_EQ(Run(WriteCalciumChloride(Folder(), ref),
                [&] {
                  lines = Script("semi-empirical-method?\nmenu-compute-single-point\norbital-count?\n"
                                 "scf-orbital-energy?\natom-charge?\n");
                }),
            0)
      << messages_;
  ASSERT_EQ(Number(lines, "orbital-count"), double(ref.orbitals.size())) << messages_;
  ExpectMopacOrbitalsAndCharges(lines, ref);
}

}  // namespace
