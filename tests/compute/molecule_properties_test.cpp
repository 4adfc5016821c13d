// The properties of the last computation: the Fermi-contact coupling by
// method (a singlet gives no division by zero), which dialog the selection
// opens, and what the dialogs show.
#include <gtest/gtest.h>

#include <cmath>

#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "compute/properties/molecule_properties.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "tests/core/test_molecules.h"

namespace {

using namespace properties;
namespace win = platform::win;
using test_molecules::StructureTest;

TEST(FermiContact, CouplingByMethod) {
  struct Case {
    int32_t method, z;
    double s1, s2;
    int32_t multiplicity;
    bool uhf;
    std::optional<double> want;
  };
  const double k = 0.059648;
  const Case cases[] = {
      {kSemiEmpirical, 6, 0.1, 0, 1, false, 6728.0 * k * 2.042 * 0.1},  // about 81.95
      {kAbInitio, 1, 0.5, 0.4, 2, true, k / 1 * 26752.0 * k * 0.4 * 0.5},
      {kDensityFunctional, 8, 0.5, 0.4, 3, true, k / 2 * -3627.9 * k * 0.4 * 0.5},
      {kAbInitio, 1, 0.5, 0.4, 1, true, 0.0},   // a singlet: no unpaired electron, no division by zero
      {kAbInitio, 1, 0.5, 0.4, 2, false, 0.0},  // without UHF the factor is 0
      {kMolecularMechanics, 6, 0.1, 0, 1, false, std::nullopt},
      {kSemiEmpirical, 92, 0.1, 0, 1, false, std::nullopt},  // no nuclear constants in the table
  };
  for (const Case& c : cases) {
    const auto got = FermiContactCoupling(c.method, c.z, c.s1, c.s2, c.multiplicity, c.uhf);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.method << " " << c.z;
    if (got) {
      EXPECT_TRUE(std::isfinite(*got));
      EXPECT_NEAR(*got, *c.want, 1e-9) << c.method << " " << c.z << " " << c.multiplicity;
    }
  }
  EXPECT_NEAR(*FermiContactCoupling(kSemiEmpirical, 6, 0.1, 0, 1, false), 81.95, 0.01);
}

class PropertiesDialogTest : public StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    AllocateStateVariableTable();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    RegisterPropertiesModule();
    atoms_ = Atoms(Molecule(), 3, test_molecules::kC);
    test_molecules::Place(atoms_[1], 1.5, 0, 0);
    Compute().results.totalEnergy = -12.5;
    Compute().results.dipoleMoment = 1.85;
    Compute().computedWith.calculationMethod = kMolecularMechanics;
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    ResetProperties();
    ResetComputeState();
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    StructureTest::TearDown();
  }
  std::vector<AtomNode*> atoms_;
};

struct Opened {
  std::vector<int> dialogs;
  std::vector<std::string> texts;
};
Opened g_opened;

TEST_F(PropertiesDialogTest, TheSelectionChoosesTheDialog) {
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    g_opened.dialogs.push_back(number);
    for (int id : {kTotalEnergyField, kDipoleField, kDistanceField, kSymbolField, kCouplingField})
      g_opened.texts.push_back(win::GetDlgItemText(dialog, id));
    if (number == kMoleculePropertiesDialog) win::ClickDialogItem(dialog, kDipoleDetails);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  struct Case {
    std::vector<int> selected;
    std::vector<int> dialogs;
    std::string shown;
  };
  const Case cases[] = {
      {{}, {kMoleculePropertiesDialog, kDipoleMomentDialog}, "-12.5"},
      {{0}, {kAtomicPropertiesDialog}, "C"},
      {{0, 1}, {kBondPropertiesDialog}, "1.5000"},  // not bonded: the distance still shows
      {{0, 1, 2}, {kMoleculePropertiesDialog, kDipoleMomentDialog}, "1.85"},
  };
  for (const Case& c : cases) {
    for (AtomNode* a : atoms_) a->flags &= ~kAtomSelected;
    for (int i : c.selected) atoms_[static_cast<size_t>(i)]->flags |= kAtomSelected;
    g_opened = {};
    DispatchMenuCommand(kMenuComputeProperties);
    EXPECT_EQ(g_opened.dialogs, c.dialogs) << c.selected.size();
    EXPECT_NE(std::find(g_opened.texts.begin(), g_opened.texts.end(), c.shown), g_opened.texts.end())
        << c.selected.size() << " " << c.shown;
  }
}

// The heat of formation shows for the methods that define one; CNDO/2, INDO
// and ZINDO say they define none instead of a 0.
TEST_F(PropertiesDialogTest, TheHeatOfFormationShowsOnlyWhereTheMethodDefinesOne) {
  static std::string shown;
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
    if (number == kMoleculePropertiesDialog) win::ClickDialogItem(dialog, kEnergyDetails);
    if (number == kEnergeticPropertiesDialog) shown = win::GetDlgItemText(dialog, 4171);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  struct Case {
    int32_t method;
    const char* expected;
  };
  const Case cases[] = {{3, "-57.8"}, {5, "-57.8"}, {7, "-57.8"}, {1, "None: this method defines no heat of formation"},
                        {2, "None: this method defines no heat of formation"},
                        {9, "None: this method defines no heat of formation"}};
  for (const Case& c : cases) {
    Compute().computedWith.calculationMethod = kSemiEmpirical;
    Compute().computedWith.semiEmpiricalMethod = c.method;
    Compute().results.heatOfFormation = -57.8;
    shown.clear();
    DispatchMenuCommand(kMenuComputeProperties);
    EXPECT_EQ(shown.rfind(c.expected, 0), 0u) << c.method << ": " << shown;
  }
}

}  // namespace
