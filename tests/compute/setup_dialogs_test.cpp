// The option dialogs of the Setup menu driven through their controls: each
// refuses a field out of its range (or against the electron parity) with its
// message and keeps the dialog open with nothing stored; OK stores through
// the option setters; Cancel changes nothing. Also the Restraint Forces
// dialog and the roles the molecule files and the typing ask of the options,
// and a semi-empirical method added as one catalogue row with a stub of a
// back end, which the dialog, the word list, the items and the job follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "compute/compute_menu_rules.h"
#include "compute/engine_atoms.h"
#include "compute/options/option_roles.h"
#include "compute/options/option_state.h"
#include "compute/restraints/restraints.h"
#include "compute/quantum/quantum_job.h"
#include "compute/setup/setup_dialogs.h"
#include "core/measurements.h"
#include "core/settings_codecs.h"
#include "core/value_buffer.h"
#include "engine/server/job_assembler.h"
#include "files/kvn_fixture.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "softrender/plot_settings.h"
#include "platform/files/program_folders.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "protocol/wire/framing.h"
#include "protocol/wire/job_records.h"

namespace {

namespace win = platform::win;
using kvn_test::KvnTest;
using test_molecules::ShownMessages;

using Drivers = std::map<int, std::function<void(win::WindowHandle)>>;

std::vector<int32_t>& Announced() {
  static std::vector<int32_t> items;
  return items;
}

class SetupDialogsTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
    SetCurrentForceFieldValue(kForceFieldAmber);
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    AllocateStateVariableTable();
    RegisterOptionVariables();
    InstallOptionRoles();
    RegisterRestraints();
    RegisterSetupDialogs();
    for (int32_t item = 24576; item <= 25179; ++item)
      if (IsValidItemId(item)) AddChangeCallback(item, [](int32_t changed) { Announced().push_back(changed); });
    Announced().clear();
    ShownMessages().clear();
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetMenuDispatcher();
    ResetStateVariableTable();
    RemoveOptionRoles();
    ResetOptionState();
    KvnTest::TearDown();
  }

  // Runs the menu command; each dialog it opens is driven by its driver (a
  // dialog without one is cancelled). Answers the error the command raised.
  int32_t Run(int32_t command, const Drivers& drivers) {
    return Call([command] { DispatchMenuCommand(command); }, drivers);
  }
  int32_t Call(const std::function<void()>& body, const Drivers& drivers) {
    opened_.clear();
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      opened_.push_back(number);
      auto it = drivers.find(number);
      if (it != drivers.end())
        it->second(dialog);
      else
        win::ClickDialogItem(dialog, win::IDCANCEL);
    });
    ErrorFrame frame;
    int32_t id = 0;
    try {
      body();
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    win::SetModalDialogDriver(nullptr);
    return id;
  }

  // Clicks OK and answers whether the dialog refused it with `message`
  // (then it is still open; a refusal is followed by Cancel).
  static bool OkRefusedWith(win::WindowHandle dialog, int32_t message) {
    ShownMessages().clear();
    win::ClickDialogItem(dialog, win::IDOK);
    const bool refused = std::find(ShownMessages().begin(), ShownMessages().end(), message) != ShownMessages().end();
    return refused && win::IsWindow(dialog);
  }

  std::vector<AtomNode*> Atoms(std::initializer_list<int> elements) {
    MoleculeNode* molecule = Molecule();
    std::vector<AtomNode*> atoms;
    double x = 0;
    for (int element : elements) {
      atoms.push_back(NewAtom(molecule, element));
      test_molecules::Place(atoms.back(), x, 0.3 * (atoms.size() % 2), 0);
      x += 1.4;
    }
    return atoms;
  }

  static bool WasAnnounced(int32_t item) {
    return std::find(Announced().begin(), Announced().end(), item) != Announced().end();
  }

  std::vector<int> opened_;
};

// ---- Molecular mechanics -----------------------------------------------------------------------

TEST_F(SetupDialogsTest, ForceFieldOptionsRefuseEachFieldOutOfRangeAndStoreNothing) {
  SetCutoffType(1);
  SetOuterCutoff(14);
  SetInnerCutoff(10);
  const ParameterSetSettings* settings = GetCurrentParameterSetSettings(kForceFieldAmber);
  ASSERT_NE(settings, nullptr);
  const ParameterSetSettings before = *settings;
  Announced().clear();
  struct Case {
    const char* what;
    int cutoffButton;
    int field;
    const char* text;
    int32_t message;
  };
  const Case cases[] = {
      {"a dielectric scale below 1", kCutoffNoneButton, kDielectricScale, "0.5", kWarnValueRange},
      {"a dielectric scale above 1000", kCutoffNoneButton, kDielectricScale, "1000.5", kWarnValueRange},
      {"a 1-4 electrostatic factor above 1", kCutoffNoneButton, kElectrostatic14Scale, "1.5", kWarnValueRange},
      {"a 1-4 van der Waals factor below 0", kCutoffNoneButton, kVdw14Scale, "-0.1", kWarnValueRange},
      {"a text that is no number", kCutoffNoneButton, kDielectricScale, "four", kWarnNotANumber},
      {"a switched inner radius equal to the outer", kCutoffNoneButton + 1, kInnerRadius, "14",
       kWarnInnerRadiusNotBelowOuter},
      {"a negative inner radius", kCutoffNoneButton + 1, kInnerRadius, "-1", kWarnValueRange + 1},
      {"a switched outer radius of 0", kCutoffNoneButton + 1, kOuterRadius, "0", kWarnRadiusNotPositive},
      {"a shifted outer radius of 0", kCutoffNoneButton + 2, kOuterRadius, "0", kWarnRadiusNotPositive},
      {"an outer radius of 1e10", kCutoffNoneButton + 2, kOuterRadius, "1e10", kWarnValueRange + 1},
  };
  for (const Case& c : cases) {
    bool refused = false;
    Run(kMenuSetupMolecularMechanics,
        {{kForceFieldOptionsDialog,
          [&](win::WindowHandle d) {
            ASSERT_TRUE(win::ClickDialogItem(d, c.cutoffButton)) << c.what;
            ASSERT_TRUE(win::TypeDialogItemText(d, c.field, c.text)) << c.what;
            refused = OkRefusedWith(d, c.message);
            win::ClickDialogItem(d, win::IDCANCEL);
          }},
         {kForceFieldDialog, [](win::WindowHandle d) {
            win::ClickDialogItem(d, kForceFieldOptionsButton);
            win::ClickDialogItem(d, win::IDCANCEL);
          }}});
    EXPECT_TRUE(refused) << c.what;
    const auto& f = Options().forceField;
    EXPECT_EQ(f.cutoffType, 1) << c.what << ": nothing stored";
    EXPECT_EQ(f.outerCutoff, 14) << c.what;
    EXPECT_EQ(f.innerCutoff, 10) << c.what;
    EXPECT_EQ(settings->optionA, before.optionA) << c.what;
    EXPECT_EQ(settings->optionB, before.optionB) << c.what;
  }
  EXPECT_TRUE(Announced().empty());
}

TEST_F(SetupDialogsTest, ForceFieldOptionsStoreTheDielectricFactorsAndCutoffs) {
  SetCutoffType(1);
  SetOuterCutoff(14);
  SetInnerCutoff(10);
  Announced().clear();
  bool innerTyped = true;
  Run(kMenuSetupMolecularMechanics,
      {{kForceFieldOptionsDialog,
        [&](win::WindowHandle d) {
          EXPECT_EQ(win::GetDlgItemText(d, kOuterRadius), "14");
          EXPECT_EQ(win::GetDlgItemText(d, kInnerRadius), "10");
          win::ClickDialogItem(d, kDielectricDistanceButton);
          win::TypeDialogItemText(d, kDielectricScale, "4");
          win::TypeDialogItemText(d, kElectrostatic14Scale, "0.5");
          win::TypeDialogItemText(d, kVdw14Scale, "0.25");
          win::ClickDialogItem(d, kCutoffNoneButton + 2);
          EXPECT_EQ(win::GetDlgItemText(d, kInnerRadius), "") << "a shifted cut-off has no inner radius";
          innerTyped = win::TypeDialogItemText(d, kInnerRadius, "99");
          win::TypeDialogItemText(d, kOuterRadius, "9.5");
          win::ClickDialogItem(d, win::IDOK);
        }},
       {kForceFieldDialog, [](win::WindowHandle d) {
          win::ClickDialogItem(d, kForceFieldOptionsButton);
          win::ClickDialogItem(d, win::IDCANCEL);
        }}});
  EXPECT_FALSE(innerTyped);
  const ParameterSetSettings* settings = GetCurrentParameterSetSettings(kForceFieldAmber);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->optionInt, kDielectricDistanceDepend);
  EXPECT_EQ(settings->optionA, 4);
  EXPECT_EQ(settings->optionB, 0.5);
  EXPECT_EQ(settings->optionC, 0.25);
  EXPECT_EQ(Options().forceField.cutoffType, 2);
  EXPECT_EQ(Options().forceField.outerCutoff, 9.5);
  EXPECT_EQ(Options().forceField.innerCutoff, 10) << "not read for a shifted cut-off";
  EXPECT_TRUE(WasAnnounced(kItemMechanicsCutoffType));
  EXPECT_TRUE(WasAnnounced(kItemMechanicsOuterCutoff));
  EXPECT_FALSE(WasAnnounced(kItemMechanicsInnerCutoff));
}

TEST_F(SetupDialogsTest, TheForceFieldChoiceKeepsTheVersionInUseAndAsksBeforeRetyping) {
  // AMBER while its later version is in use stays the later version.
  SetCurrentForceFieldValue(kForceFieldAmber94);
  Run(kMenuSetupMolecularMechanics, {{kForceFieldDialog, [](win::WindowHandle d) {
                                        win::ClickDialogItem(d, kForceFieldOrvelButton + kForceFieldAmber);
                                        win::ClickDialogItem(d, win::IDOK);
                                      }}});
  EXPECT_EQ(GetCurrentForceField(), kForceFieldAmber94);
  // From OPLS, AMBER is the version the parameter settings prefer.
  SetCurrentForceFieldValue(kForceFieldOpls);
  Run(kMenuSetupMolecularMechanics, {{kForceFieldDialog, [](win::WindowHandle d) {
                                        win::ClickDialogItem(d, kForceFieldOrvelButton + kForceFieldAmber);
                                        win::ClickDialogItem(d, win::IDOK);
                                      }}});
  EXPECT_EQ(GetCurrentForceField(), GetParameterVersionItem(kForceFieldAmber) < 3 ? kForceFieldAmber : kForceFieldAmber94);

  // With atoms the switch asks first; Cancel keeps the dialog open and
  // leaves method and force field as they were.
  Atoms({test_molecules::kC, test_molecules::kC});
  SetVariableFromInteger(kItemCalculationMethod, kMethodSemiEmpirical);
  const int32_t field = GetCurrentForceField();
  win::DefaultMessageBoxPresenter().Clear();
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDCANCEL);
  bool stayedOpen = false;
  Run(kMenuSetupMolecularMechanics, {{kForceFieldDialog, [&](win::WindowHandle d) {
                                        win::ClickDialogItem(d, kForceFieldOrvelButton + kForceFieldOpls);
                                        win::ClickDialogItem(d, win::IDOK);
                                        stayedOpen = win::IsWindow(d);
                                        win::ClickDialogItem(d, win::IDCANCEL);
                                      }}});
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(win::DefaultMessageBoxPresenter().Shown().size(), 1u);
  EXPECT_EQ(GetCurrentForceField(), field);
  EXPECT_EQ(Options().calculationMethod, kMethodSemiEmpirical);
  // Answered OK, the force field and molecular mechanics are taken.
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDOK);
  Run(kMenuSetupMolecularMechanics, {{kForceFieldDialog, [](win::WindowHandle d) {
                                        win::ClickDialogItem(d, kForceFieldOrvelButton + kForceFieldOpls);
                                        win::ClickDialogItem(d, win::IDOK);
                                      }}});
  EXPECT_EQ(GetCurrentForceField(), kForceFieldOpls);
  EXPECT_EQ(Options().calculationMethod, kMethodMechanics);
  EXPECT_EQ(Options().engineRestartNeeded, 1);
}

TEST_F(SetupDialogsTest, TheComponentBoxesAreTheBitsOfTheRunRecord) {
  const auto components = [&](std::initializer_list<int> clicks, int close) {
    Run(kMenuSetupMolecularMechanics,
        {{kComponentsDialog,
          [&](win::WindowHandle d) {
            for (int bit : clicks) win::ClickDialogItem(d, kFirstComponentBox + bit);
            win::ClickDialogItem(d, close);
          }},
         {kForceFieldDialog, [](win::WindowHandle d) {
            win::ClickDialogItem(d, kForceFieldComponentsButton);
            win::ClickDialogItem(d, win::IDCANCEL);
          }}});
  };
  Options().run.mechanicsComponentFlags = 0x3F;
  components({2, 5}, win::IDOK);
  EXPECT_EQ(Options().run.mechanicsComponentFlags, 0x1B) << "torsion and hydrogen bonds off";
  components({0, 1, 3}, win::IDCANCEL);
  EXPECT_EQ(Options().run.mechanicsComponentFlags, 0x1B);
}

// ---- Semi-empirical methods -----------------------------------------------------------------

TEST_F(SetupDialogsTest, TheMethodOptionsHoldTheElectronParity) {
  Atoms({test_molecules::kH, test_molecules::kC});  // five valence electrons
  Options().quantum.multiplicity = 1;
  struct Step {
    const char* what;
    std::function<void(win::WindowHandle)> before;
    const char* multiplicity;
    int32_t message;  // 0: accepted
  };
  std::string shown;
  const Step steps[] = {
      {"an odd count and multiplicity 1", nullptr, "1", kErrOddElectronsOddMultiplicity},
      {"an odd count and multiplicity 3", nullptr, "3", kErrOddElectronsOddMultiplicity},
      {"a multiplicity of 7", nullptr, "7", kWarnWholeNumberOutOfRange},
      {"a charge of one makes the count even",
       [](win::WindowHandle d) { win::TypeDialogItemText(d, kTotalCharge, "1"); }, "2",
       kErrEvenElectronsEvenMultiplicity},
      {"a charge beyond 16 bits",
       [](win::WindowHandle d) { win::TypeDialogItemText(d, kTotalCharge, "40000"); }, "2",
       kWarnWholeNumberOutOfRange},
      {"the next lowest state is a singlet",
       [](win::WindowHandle d) {
         win::ClickDialogItem(d, kRhfButton);
         win::ClickDialogItem(d, kNextLowestButton);
       },
       nullptr, kWarnExcitedStateNeedsSinglet},
  };
  for (const Step& s : steps) {
    bool refused = false;
    Run(kMenuSetupSemiEmpirical,
        {{kMethodOptionsDialog,
          [&](win::WindowHandle d) {
            shown = win::GetDlgItemText(d, kMultiplicity);
            if (s.before) s.before(d);
            if (s.multiplicity != nullptr) win::TypeDialogItemText(d, kMultiplicity, s.multiplicity);
            refused = OkRefusedWith(d, s.message);
            win::ClickDialogItem(d, win::IDCANCEL);
          }},
         {kSemiEmpiricalDialog, [](win::WindowHandle d) {
            win::ClickDialogItem(d, kFirstMethodButton + 5);
            win::ClickDialogItem(d, kMethodOptionsButton);
            win::ClickDialogItem(d, win::IDCANCEL);
          }}});
    EXPECT_EQ(shown, "2") << s.what << ": opened with the multiplicity the parity allows";
    EXPECT_TRUE(refused) << s.what;
    EXPECT_EQ(Options().quantum.multiplicity, 1) << s.what << ": nothing stored";
    EXPECT_EQ(Options().quantum.totalCharge, 0) << s.what;
  }
  // A doublet is taken, with the other options of the dialog.
  Run(kMenuSetupSemiEmpirical, {{kMethodOptionsDialog,
                                 [](win::WindowHandle d) {
                                   win::TypeDialogItemText(d, kConvergenceLimit, "0.002");
                                   win::TypeDialogItemText(d, kIterationLimit, "0");
                                   win::ClickDialogItem(d, win::IDOK);
                                   win::TypeDialogItemText(d, kIterationLimit, "120");
                                   win::ClickDialogItem(d, win::IDOK);
                                 }},
                                {kSemiEmpiricalDialog, [](win::WindowHandle d) {
                                   win::ClickDialogItem(d, kFirstMethodButton + 5);
                                   win::ClickDialogItem(d, kMethodOptionsButton);
                                   win::ClickDialogItem(d, win::IDOK);
                                 }}});
  EXPECT_EQ(Options().quantum.multiplicity, 2);
  EXPECT_EQ(Options().quantum.scfConvergence, 0.002);
  EXPECT_EQ(Options().quantum.scfIterations, 120);
  EXPECT_EQ(Options().semiEmpiricalMethod, 5);
  EXPECT_EQ(Options().calculationMethod, kMethodSemiEmpirical);
  EXPECT_TRUE(WasAnnounced(kItemMultiplicity));
  EXPECT_TRUE(WasAnnounced(kItemMaxIterations));
}

// OK in the extended Hueckel options drops the plot source, so plots are
// computed again with the new options; new ZINDO weights are announced as
// their method's items.
TEST_F(SetupDialogsTest, HueckelOptionsDropThePlotAndZindoWeightsAreAnnounced) {
  Atoms({test_molecules::kH, test_molecules::kH});
  GetPlotGridSettings().plotGridValid = 1;
  Run(kMenuSetupSemiEmpirical, {{kHuckelOptionsDialog, [](win::WindowHandle d) { win::ClickDialogItem(d, win::IDOK); }},
                                {kSemiEmpiricalDialog, [](win::WindowHandle d) {
                                   win::ClickDialogItem(d, kFirstMethodButton);
                                   win::ClickDialogItem(d, kMethodOptionsButton);
                                   win::ClickDialogItem(d, win::IDOK);
                                 }}});
  EXPECT_EQ(GetPlotGridSettings().plotGridValid, 0);

  Announced().clear();
  Run(kMenuSetupSemiEmpirical, {{kMethodOptionsDialog,
                                 [](win::WindowHandle d) {
                                   win::TypeDialogItemText(d, kSigmaWeight, "1.1");
                                   win::TypeDialogItemText(d, kPiWeight, "0.585");
                                   win::ClickDialogItem(d, win::IDOK);
                                 }},
                                {kSemiEmpiricalDialog, [](win::WindowHandle d) {
                                   win::ClickDialogItem(d, kFirstMethodButton + 9);  // ZINDO/S
                                   win::ClickDialogItem(d, kMethodOptionsButton);
                                   win::ClickDialogItem(d, win::IDOK);
                                 }}});
  EXPECT_DOUBLE_EQ(Options().overlapWeights[9].sigma, 1.1);
  EXPECT_TRUE(WasAnnounced(kItemZindoSSigmaSigma));
  EXPECT_FALSE(WasAnnounced(kItemZindoSPiPi)) << "unchanged";
  EXPECT_FALSE(WasAnnounced(kItemZindo1SigmaSigma));

  // The server computes no ZINDO/1: OK is refused by name and the dialog
  // stays for another choice.
  const int32_t before = Options().semiEmpiricalMethod;
  ShownMessages().clear();
  bool stayedOpen = false;
  Run(kMenuSetupSemiEmpirical, {{kSemiEmpiricalDialog, [&](win::WindowHandle d) {
                                   win::ClickDialogItem(d, kFirstMethodButton + 8);  // ZINDO/1
                                   win::ClickDialogItem(d, win::IDOK);
                                   stayedOpen = win::IsWindow(d);
                                   win::ClickDialogItem(d, win::IDCANCEL);
                                 }}});
  EXPECT_TRUE(stayedOpen);
  EXPECT_NE(std::find(ShownMessages().begin(), ShownMessages().end(), kErrMethodNotComputed), ShownMessages().end());
  EXPECT_EQ(Options().semiEmpiricalMethod, before);
}

TEST_F(SetupDialogsTest, AMicrostateInteractionTakesAtMostTwentyOrbitals) {
  // Six carbons: 24 valence electrons in 12 pairs, 24 valence orbitals.
  Atoms({6, 6, 6, 6, 6, 6});
  struct Case {
    const char* occupied;
    const char* unoccupied;
    int32_t message;
  };
  const Case cases[] = {
      {"12", "9", kWarnTooManyMicrostateOrbitals},
      {"13", "1", kWarnWholeNumberOutOfRange},
      {"0", "1", kWarnWholeNumberOutOfRange},
      {"11", "13", kWarnWholeNumberOutOfRange},
      // Within the limit: kept (the methods computed through MOPAC compute
      // it; a run under another method is refused by name).
      {"11", "9", 0},
  };
  for (const Case& c : cases) {
    bool refused = false;
    Run(kMenuSetupSemiEmpirical,
        {{kCiDialog,
          [&](win::WindowHandle d) {
            win::ClickDialogItem(d, kCiNoneButton + 2);
            EXPECT_FALSE(win::TypeDialogItemText(d, kCiEnergy, "1")) << "microstates count by orbitals";
            win::TypeDialogItemText(d, kCiOccupied, c.occupied);
            win::TypeDialogItemText(d, kCiUnoccupied, c.unoccupied);
            if (c.message != 0) {
              refused = OkRefusedWith(d, c.message);
              win::ClickDialogItem(d, win::IDCANCEL);
            } else {
              win::ClickDialogItem(d, win::IDOK);
            }
          }},
         {kMethodOptionsDialog,
          [](win::WindowHandle d) {
            win::ClickDialogItem(d, kConfigurationButton);
            win::ClickDialogItem(d, win::IDOK);
          }},
         {kSemiEmpiricalDialog, [](win::WindowHandle d) {
            win::ClickDialogItem(d, kFirstMethodButton + 8);
            win::ClickDialogItem(d, kMethodOptionsButton);
            win::ClickDialogItem(d, win::IDCANCEL);
          }}});
    if (c.message != 0) {
      EXPECT_TRUE(refused) << c.occupied << " + " << c.unoccupied;
      EXPECT_EQ(Options().quantum.ciKind, 0);
    }
  }
  EXPECT_EQ(Options().quantum.ciKind, 2);
  EXPECT_EQ(Options().quantum.ciCriterion, 1) << "microstates count by orbitals";
  EXPECT_EQ(Options().quantum.ciOccupied, 11);
  EXPECT_EQ(Options().quantum.ciUnoccupied, 9);
}

TEST_F(SetupDialogsTest, TheExternalFieldIsCheckedWholeBeforeItIsStored) {
  const auto field = [&](const char* electric, const char* magnetic, bool* refused) {
    Run(kMenuSetupSetFiniteField, {{kExternalFieldDialog, [&](win::WindowHandle d) {
                                      win::ClickDialogItem(d, kElectricBox);
                                      win::ClickDialogItem(d, kElectricX + 1);
                                      win::TypeDialogItemText(d, kElectricStrength, electric);
                                      win::ClickDialogItem(d, kMagneticBox);
                                      win::TypeDialogItemText(d, kMagneticStrength, magnetic);
                                      *refused = OkRefusedWith(d, kWarnValueRange);
                                      if (*refused) win::ClickDialogItem(d, win::IDCANCEL);
                                    }}});
  };
  bool refused = false;
  field("0.25", "1000.5", &refused);
  EXPECT_TRUE(refused);
  EXPECT_EQ(Options().quantum.useElectricField, 0) << "nothing half-applied";
  EXPECT_EQ(Options().quantum.fieldStrength, 0);
  EXPECT_EQ(Options().run.fieldInUse, 0);
  field("0.25", "-3", &refused);
  EXPECT_FALSE(refused);
  EXPECT_EQ(Options().quantum.useElectricField, 1);
  EXPECT_EQ(Options().quantum.fieldStrength, 0.25);
  EXPECT_EQ(Options().quantum.fieldDirection, 2);
  EXPECT_EQ(Options().run.fieldStrength, 0.25);
  EXPECT_EQ(Options().run.fieldDirection, 2);
  EXPECT_EQ(Options().run.fieldInUse, 1);
  EXPECT_EQ(Options().quantum.useMagneticField, 1);
  EXPECT_EQ(Options().quantum.magneticFieldStrength, -3);
  EXPECT_TRUE(WasAnnounced(kItemFieldStrength));
}

TEST_F(SetupDialogsTest, ACiStateToOptimizeNeedsAConfigurationInteraction) {
  Atoms({6, 6, 6, 6, 6, 6});
  SetVariableFromInteger(kItemCalculationMethod, kMethodSemiEmpirical);
  SetVariableFromInteger(kItemSemiEmpiricalMethod, 5);
  bool mp2 = true, stayedOpen = false;
  Call(ShowStateToOptimizeDialog,
       {{kCiDialog, [](win::WindowHandle d) { win::ClickDialogItem(d, win::IDOK); }},
        {kStateToOptimizeDialog, [&](win::WindowHandle d) {
           mp2 = win::ClickDialogItem(d, kOptimizeScfButton + 1);
           win::ClickDialogItem(d, kOptimizeScfButton + 2);
           win::TypeDialogItemText(d, kCiStateNumber, "21");
           EXPECT_TRUE(OkRefusedWith(d, kWarnWholeNumberOutOfRange));
           win::TypeDialogItemText(d, kCiStateNumber, "2");
           win::DefaultMessageBoxPresenter().Clear();
           win::ClickDialogItem(d, win::IDOK);
           stayedOpen = win::IsWindow(d);
           win::ClickDialogItem(d, win::IDCANCEL);
         }}});
  EXPECT_FALSE(mp2) << "SCF + MP2 is for ab initio with MP2 on";
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(win::DefaultMessageBoxPresenter().Shown().size(), 1u);
  EXPECT_EQ(win::DefaultMessageBoxPresenter().Shown()[0].text, "No CI Method was Chosen");
  EXPECT_EQ(Options().quantum.stateToOptimize, 0);
  // With singly excited states the CI state is taken.
  Call(ShowStateToOptimizeDialog, {{kCiDialog,
                                    [](win::WindowHandle d) {
                                      win::ClickDialogItem(d, kCiNoneButton + 1);
                                      win::ClickDialogItem(d, win::IDOK);
                                    }},
                                   {kStateToOptimizeDialog, [](win::WindowHandle d) {
                                      win::ClickDialogItem(d, kOptimizeScfButton + 2);
                                      win::TypeDialogItemText(d, kCiStateNumber, "2");
                                      win::ClickDialogItem(d, win::IDOK);
                                    }}});
  EXPECT_EQ(Options().quantum.stateToOptimize, 2);
  EXPECT_EQ(Options().quantum.ciStateToOptimize, 2);
  EXPECT_EQ(Options().quantum.ciKind, 1);
}

TEST_F(SetupDialogsTest, TheTransitionSearchChoosesItsRunAndNeedsBothEndsForTransit) {
  Atoms({6, 6, 6});
  std::string cycles;
  bool ok = false;
  Call([&] { ok = RunTransitionSearchDialog(); },
       {{kTransitionSearchDialog, [&](win::WindowHandle d) {
           cycles = win::GetDlgItemText(d, kSearchMaxCycles);
           EXPECT_FALSE(win::TypeDialogItemText(d, kSearchRmsGradient, "1")) << "only for synchronous transit";
           win::ClickDialogItem(d, kSynchronousButton);
           win::TypeDialogItemText(d, kSearchRmsGradient, "0");
           EXPECT_TRUE(OkRefusedWith(d, kWarnValueRange + 2));
           win::TypeDialogItemText(d, kSearchRmsGradient, "0.05");
           win::ClickDialogItem(d, kEigenvectorButton);
           win::ClickDialogItem(d, win::IDOK);
         }}});
  EXPECT_TRUE(ok);
  EXPECT_EQ(cycles, "45") << "fifteen cycles an atom";
  EXPECT_EQ(Options().run.calculationType, 5);
  EXPECT_EQ(Options().run.rmsGradient, 0.05);
  EXPECT_EQ(Options().run.maxCycles, 45);
  // Synchronous transit without a reactant and product stops the command.
  const int32_t raised = Call([&] { ok = RunTransitionSearchDialog(); },
                              {{kTransitionSearchDialog, [](win::WindowHandle d) {
                                  win::ClickDialogItem(d, kSynchronousButton);
                                  win::ClickDialogItem(d, kQuadraticButton);
                                  win::ClickDialogItem(d, win::IDOK);
                                }}});
  EXPECT_EQ(raised, kErrNoTransitionEndpoints);
  EXPECT_EQ(Options().run.calculationType, 5);
}

// ---- Restraints ----------------------------------------------------------------------------

TEST_F(SetupDialogsTest, ANewAngleIsAddedWithItsMeasuredValueAndDefaultForce) {
  const int32_t raised = Run(kMenuSetupRestraints, {});
  EXPECT_TRUE(raised == kErrNoRestraintCandidates ||
              std::find(ShownMessages().begin(), ShownMessages().end(), kErrNoRestraintCandidates) !=
                  ShownMessages().end());
  EXPECT_TRUE(opened_.empty());
  std::vector<AtomNode*> a = Atoms({6, 6, 6});
  NamedSelection* angle = NamedList("angle", a);
  const double measured = MeasureAtomList(angle);
  // Cancel leaves the selection as it was made.
  Run(kMenuSetupRestraints, {{kRestraintDialog, [](win::WindowHandle d) {
                                win::ClickDialogItem(d, kRestraintAdd);
                                win::ClickDialogItem(d, win::IDCANCEL);
                              }}});
  EXPECT_EQ(angle->restraintFlags, kRestraintOff);
  std::string left, value, force, label;
  bool computed = false, defaultForce = false, refused = false;
  Run(kMenuSetupRestraints, {{kRestraintDialog, [&](win::WindowHandle d) {
                                left = win::ListGetItemText(d, kRestraintOffList, 0);
                                win::ClickDialogItem(d, kRestraintAdd);
                                value = win::GetDlgItemText(d, kRestraintValue);
                                force = win::GetDlgItemText(d, kRestraintForce);
                                label = win::GetDlgItemText(d, kRestraintValueLabel);
                                computed = win::IsDlgButtonChecked(d, kRestraintValueComputed) != 0;
                                defaultForce = win::IsDlgButtonChecked(d, kRestraintForceDefault) != 0;
                                // Another target out of range is refused.
                                win::ClickDialogItem(d, kRestraintValueOther);
                                win::TypeDialogItemText(d, kRestraintValue, "180.5");
                                refused = OkRefusedWith(d, kWarnValueRange);
                                win::ClickDialogItem(d, kRestraintValueComputed);
                                win::ClickDialogItem(d, win::IDOK);
                              }}});
  EXPECT_EQ(left, "3-angle");
  EXPECT_EQ(label, "A&ngle");
  EXPECT_NEAR(std::stod(value), measured, 1e-4);
  EXPECT_EQ(force, "125");
  EXPECT_TRUE(computed);
  EXPECT_TRUE(defaultForce);
  EXPECT_TRUE(refused);
  EXPECT_EQ(angle->restraintFlags, kRestraintDefined | kRestraintCurrentValue | kRestraintDefaultForce);
  EXPECT_NEAR(angle->restraintValue, measured, 1e-4);
  EXPECT_EQ(angle->forceConstant, 125);
  EXPECT_TRUE(HasActiveRestraints());
}

TEST_F(SetupDialogsTest, ConfirmingWithoutChangesKeepsEachTetherChoice) {
  std::vector<AtomNode*> a = Atoms({6, 6});
  NamedSelection* computed = NamedList("moving", {a[0]});
  NamedSelection* given = NamedList("fixed", {a[1]});
  computed->restraintFlags = kRestraintDefined | kRestraintTether | kRestraintTetherComputed;
  given->restraintFlags = kRestraintDefined | kRestraintTether;
  given->tetherPoint[0] = 3, given->tetherPoint[1] = 4, given->tetherPoint[2] = 5;
  given->forceConstant = 11;
  a[0]->point.x = 7;
  const uint32_t before[2] = {computed->restraintFlags, given->restraintFlags};
  Run(kMenuSetupRestraints, {{kRestraintDialog, [](win::WindowHandle d) {
                                ASSERT_EQ(win::ListGetCount(d, kRestraintOnList), 2);
                                win::SelectDialogListItem(d, kRestraintOnList, 1);
                                win::SelectDialogListItem(d, kRestraintOnList, 0);
                                win::ClickDialogItem(d, win::IDOK);
                              }}});
  EXPECT_EQ(computed->restraintFlags, before[0]);
  EXPECT_EQ(given->restraintFlags, before[1]);
  EXPECT_EQ(computed->tetherPoint[0], 7) << "the atom's place";
  EXPECT_EQ(std::vector<double>(given->tetherPoint, given->tetherPoint + 3), std::vector<double>({3, 4, 5}));
  EXPECT_EQ(given->forceConstant, 11);
}

TEST_F(SetupDialogsTest, UseRestraintSwitchesOnlySetRestraints) {
  std::vector<AtomNode*> a = Atoms({6, 6, 6});
  NamedSelection* bond = NamedList("bond", {a[0], a[1]});
  NamedSelection* unset = NamedList("unset", {a[1], a[2]});
  bond->restraintFlags = kRestraintDefined | kRestraintOff;
  struct Case {
    int32_t item;
    const char* arguments;
    int32_t error;
    uint32_t bondFlags;
    int32_t active;
  };
  const Case cases[] = {
      {kItemUseRestraint, "\"bond\" true", 0, kRestraintDefined, 1},
      {kItemUseRestraint, "\"unset\" true", kErrNotARestraint, kRestraintDefined, 1},
      {kItemUseRestraint, "\"none\" true", kNoSuchNamedSelectionError, kRestraintDefined, 1},
      {kItemUseRestraint, "\"bond\" false", 0, kRestraintDefined | kRestraintOff, 1},
      {kItemUseRestraint, "\"bond\" yes", 0, kRestraintDefined, 1},
      {kItemUseNoRestraints, "", 0, kRestraintDefined | kRestraintOff, 0},
  };
  for (const Case& c : cases) {
    ErrorFrame frame;
    int32_t id = 0;
    try {
      AssignItemFromText(c.item, c.arguments);
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    EXPECT_EQ(id, c.error) << c.arguments;
    EXPECT_EQ(bond->restraintFlags, c.bondFlags) << c.arguments;
    EXPECT_EQ(unset->restraintFlags, kRestraintOff) << c.arguments;
    EXPECT_EQ(Options().run.restraintsActive, c.active) << c.arguments;
  }
}

// ---- Roles ---------------------------------------------------------------------------------

TEST_F(SetupDialogsTest, TheFilesAndTheTypingReachTheOptions) {
  SystemCharge()->SetTotalCharge(-2, true);
  SystemCharge()->SetMultiplicity(3, false);
  EXPECT_EQ(Options().quantum.totalCharge, -2);
  EXPECT_EQ(Options().quantum.multiplicity, 3);
  EXPECT_TRUE(WasAnnounced(kItemQuantumTotalCharge));
  EXPECT_FALSE(WasAnnounced(kItemMultiplicity)) << "the reader did not ask for it";

  DialogOptions()->SetMechanicsPrintLevel(4);
  DialogOptions()->SetQuantumPrintLevel(6);
  EXPECT_EQ(Options().forceField.mechanicsPrintLevel, 4);
  EXPECT_EQ(Options().quantum.printLevel, 6);
  EXPECT_EQ(DialogOptions()->MechanicsPrintLevel(), 4);
  Options().run.calculationType = 7;
  EXPECT_EQ(DialogOptions()->DynamicsRunKind(), 7);

  SetVariableFromInteger(kItemCalculationMethod, kMethodDensityFunctional);
  EXPECT_EQ(ComputationSettingsRole()->CalculationMethod(), kMethodDensityFunctional);
  SetVariableFromInteger(kItemSemiEmpiricalMethod, 6);
  EXPECT_EQ(ComputationSettingsRole()->SemiEmpiricalMethod(), 6);
  // Newton-Raphson belongs to Orvel+ under molecular mechanics: another
  // force field takes the conjugate gradient.
  SetVariableFromInteger(kItemCalculationMethod, kMethodMechanics);
  SetCurrentForceFieldValue(kForceFieldOrvel);
  Options().run.optimizer = kOptimizerNewtonRaphson;
  Options().engineRestartNeeded = 0;
  EXPECT_TRUE(ComputationSettingsRole()->SwitchForceField(kForceFieldOpls));
  EXPECT_EQ(GetCurrentForceField(), kForceFieldOpls);
  EXPECT_EQ(Options().run.optimizer, 2);
  EXPECT_EQ(Options().engineRestartNeeded, 1);
}

// ---- A method added as one catalogue row -------------------------------------------------------

// The back end of the added method: it takes the job the assembler made and
// keeps what it was sent.
struct StubSeen {
  int32_t method = -1;
  size_t parameterBytes = 0;
  size_t atoms = 0;
};
StubSeen& Seen() {
  static StubSeen seen;
  return seen;
}
class StubModel : public engine::EnergyModel {
 public:
  std::string Prepare(const engine::Job& job) override {
    Seen() = {job.semiEmpiricalMethod, job.methodParameters.size(), job.atoms.size()};
    return "";
  }
  engine::EnergyEvaluation Evaluate(const std::vector<engine::Vec3>&, engine::RunReporter&) override { return {}; }
};

std::string ItemText(int32_t item) {
  ValueBuffer* value = GetItemValueText(item);
  std::string text(value->data, value->write);
  FreeValueBuffer(value);
  return text;
}

// Its row is all the workbench and the server are told of it: the next
// number after the last method, a word, a caption, the CNDO/INDO file's
// layout and basis, single points and singles CI, and a model the test
// registers. Then it is dropped again, and with it its word and its button.
TEST_F(SetupDialogsTest, AMethodAddedAsOneRowIsInTheDialogTheWordsTheItemsAndTheJob) {
  namespace catalogue = protocol::catalogue;
  const catalogue::MethodRow& cndo = *catalogue::FindMethod(catalogue::kSemiEmpirical, 1);
  const int32_t number = [] {
    int32_t next = 0;
    for (const catalogue::MethodRow& row : catalogue::Methods())
      if (row.calculationMethod == catalogue::kSemiEmpirical) next = std::max(next, row.variant + 1);
    return next;
  }();
  ASSERT_LT(number, kSemiEmpiricalMethodLimit);
  const catalogue::MethodRow stub{.calculationMethod = catalogue::kSemiEmpirical,
                                  .variant = number,
                                  .name = "Stub",
                                  .server = cndo.server,
                                  .files = cndo.files,
                                  .offers = {.gradient = false,
                                             .orbitals = true,
                                             .ciKinds = 1u << 1,
                                             .runs = catalogue::kSinglePointOnly},
                                  .model = "stub-model",
                                  .word = "stub-method",
                                  .caption = "St&ub",
                                  .layout = catalogue::ValueLayout::Cndo,
                                  .basis = cndo.basis};
  ASSERT_TRUE(catalogue::AddMethod(stub));
  EXPECT_FALSE(catalogue::AddMethod(stub)) << "its number is taken now";
  engine::RegisterEnergyModel("stub-model", [](const catalogue::MethodRow&) {
    engine::BackEnd b;
    b.energy = std::make_unique<StubModel>();
    return b;
  });
  // Dropped at the end, or when an assertion ends the test early.
  struct Drop {
    int32_t number;
    bool done = false;
    void operator()() {
      if (std::exchange(done, true)) return;
      catalogue::RemoveMethod(catalogue::kSemiEmpirical, number);
      engine::RegisterEnergyModel("stub-model", nullptr);
    }
    ~Drop() { (*this)(); }
  } dropped{number};

  // The dialog: its button after the others, with its caption; choosing it
  // makes it the method.
  std::string caption;
  Run(kMenuSetupSemiEmpirical, {{kSemiEmpiricalDialog, [&](win::WindowHandle d) {
                                   caption = win::GetDlgItemText(d, kFirstMethodButton + number);
                                   win::ClickDialogItem(d, kFirstMethodButton + number);
                                   win::ClickDialogItem(d, win::IDOK);
                                 }}});
  EXPECT_EQ(caption, "St&ub");
  EXPECT_EQ(Options().semiEmpiricalMethod, number);
  EXPECT_EQ(Options().calculationMethod, kMethodSemiEmpirical);

  // The words and the items: its word at its number, taken and answered;
  // the status bar's text; what the menus offer under it.
  EXPECT_EQ(FindListWord(kSemiEmpiricalMethodList, "stub-method"), number);
  EXPECT_EQ(ItemText(kItemSemiEmpiricalMethod), "stub-method");
  const auto assign = [this](const char* word) {
    return Call([word] { AssignItemFromText(kItemSemiEmpiricalMethod, word); }, {});
  };
  ASSERT_EQ(assign("am1"), 0);
  ASSERT_EQ(assign("stub-method"), 0);
  EXPECT_EQ(Options().semiEmpiricalMethod, number);
  EXPECT_EQ(MethodStatusText(), "stub-method");
  EXPECT_FALSE(compute_menu::CanOptimizeGeometry()) << "single points only";
  EXPECT_FALSE(compute_menu::CanRunDynamics());
  EXPECT_TRUE(compute_menu::CanRunSinglePointCi());
  EXPECT_EQ(SetVariableFromBoolean(kItemUhf, 1), 1) << "a self-consistent field has its UHF form";

  // The job: the values of its files and its number, read by the server's
  // assembler, whose back end is the row's model.
  const std::vector<AtomNode*> atoms = Atoms({test_molecules::kO, test_molecules::kH, test_molecules::kH});
  const SemiEmpiricalUpload upload = BuildSemiEmpiricalUpload(number);
  EXPECT_EQ(int64_t(upload.values.size()), catalogue::SemiEmpiricalValueBytes(1));
  EXPECT_EQ(upload.values, BuildSemiEmpiricalUpload(1).values) << "the values of the file it shares";
  engine::JobAssembler assembler(catalogue::kSemiEmpirical);
  using protocol::wire::kTypeControl;
  using protocol::wire::kTypeData;
  ASSERT_EQ(assembler.Feed(kTypeData, -1, protocol::wire::EncodeInt(4)), engine::JobAssembler::Step::NeedMore);
  ASSERT_EQ(assembler.Feed(kTypeData, -1, protocol::wire::EncodeInt(number)), engine::JobAssembler::Step::NeedMore);
  ASSERT_EQ(assembler.Feed(kTypeData, -1, upload.values), engine::JobAssembler::Step::ParametersDone)
      << assembler.error();
  std::vector<uint8_t> records;
  for (const protocol::wire::EngineAtomRecord& r : BuildEngineAtomRecords(atoms, kMethodSemiEmpirical)) {
    const std::vector<uint8_t> one = protocol::wire::Encode(r);
    records.insert(records.end(), one.begin(), one.end());
  }
  const std::pair<int32_t, std::vector<uint8_t>> job[] = {
      {kTypeControl, protocol::wire::EncodeInt(0)},
      {kTypeData, protocol::wire::Encode(QuantumOptionsForJob(Options().quantum, number, 0, true))},
      {kTypeData, protocol::wire::Encode(protocol::wire::MechanicsRunRecord{})},
      {kTypeData, protocol::wire::EncodeInt(static_cast<int32_t>(atoms.size()))},
      {kTypeData, records},
      {kTypeData, protocol::wire::Encode(BuildQuantumPartition(atoms, number))}};
  engine::JobAssembler::Step step = engine::JobAssembler::Step::NeedMore;
  for (const auto& [type, payload] : job) step = assembler.Feed(type, -1, payload);
  ASSERT_EQ(step, engine::JobAssembler::Step::JobComplete) << assembler.error();
  const engine::Job assembled = assembler.TakeJob();
  // The server's row of the parameters, made by the factory of its model
  // (the server's own start, which loads every family's code, is left out).
  const catalogue::MethodRow* served = catalogue::FindServedMethod(*cndo.server, assembler.semiEmpiricalMethod());
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served, catalogue::FindMethod(catalogue::kSemiEmpirical, number));
  std::optional<engine::BackEnd> backEnd = engine::MakeBackEnd(*served);
  ASSERT_TRUE(backEnd.has_value());
  EXPECT_EQ(backEnd->method, served);
  EXPECT_EQ(backEnd->energy->Prepare(assembled), "");
  EXPECT_EQ(Seen().method, number);
  EXPECT_EQ(int64_t(Seen().parameterBytes), catalogue::SemiEmpiricalValueBytes(number));
  EXPECT_EQ(Seen().atoms, atoms.size());

  // Dropped, its word is refused and its button gone.
  ASSERT_EQ(assign("am1"), 0);
  dropped();
  EXPECT_EQ(FindListWord(kSemiEmpiricalMethodList, "stub-method"), -1);
  EXPECT_NE(assign("stub-method"), 0);
  EXPECT_EQ(Options().semiEmpiricalMethod, 5);
  bool button = true;
  Run(kMenuSetupSemiEmpirical, {{kSemiEmpiricalDialog, [&](win::WindowHandle d) {
                                   button = win::GetDlgItem(d, kFirstMethodButton + number) != 0;
                                   win::ClickDialogItem(d, win::IDCANCEL);
                                 }}});
  EXPECT_FALSE(button);
  EXPECT_EQ(catalogue::FindServedMethod(*cndo.server, number), nullptr);
  EXPECT_FALSE(engine::MakeBackEnd(stub).has_value()) << "its model is gone with it";
}

}  // namespace
