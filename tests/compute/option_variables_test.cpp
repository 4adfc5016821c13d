// The computation options as variables of the command language: a value set
// is stored in its record and read back, a value that does not go with the
// others is refused with its message and changes nothing, and a change is
// announced once (a value set to itself announces nothing). The functionals'
// numbers are those the server computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/command_table_fixture.h"
#include "compute/options/option_state.h"
#include "core/error_frames.h"
#include "core/settings_codecs.h"
#include "core/test_molecules.h"
#include "engine/abinitio/abinitio_backend.h"
#include "forcefield/force_fields.h"
#include "lexory/ids.h"

namespace {

using cmdtable_test::Assign;
using cmdtable_test::CommandTableTest;
using cmdtable_test::Query;

std::vector<int32_t>& Announced() {
  static std::vector<int32_t> items;
  return items;
}

class OptionVariablesTest : public CommandTableTest {
 protected:
  void SetUp() override {
    CommandTableTest::SetUp();
    test_molecules::StartEmptySystem();
    SetCurrentForceFieldValue(kForceFieldOrvel);
    RegisterOptionVariables();
    for (int32_t item = 24576; item <= 25179; ++item)
      if (IsValidItemId(item)) AddChangeCallback(item, [](int32_t changed) { Announced().push_back(changed); });
    Announced().clear();
  }
  void TearDown() override {
    ResetOptionState();
    test_molecules::EndSystem();
    CommandTableTest::TearDown();
  }

  // The value part of a query's reply.
  static std::string Value(int32_t item) {
    const std::string reply = Query(item);
    const size_t equals = reply.find("= ");
    return equals == std::string::npos ? reply : reply.substr(equals + 2);
  }
};

struct Step {
  int32_t item;
  const char* value;
  int32_t error;       // 0: accepted
  const char* after;   // the item's value afterwards
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

TEST_F(OptionVariablesTest, ValuesAreStoredCheckedAndRefusedWithTheirMessages) {
  const Case cases[] = {
      {"an optimiser by its word",
       {{kItemOptimAlgorithm, "fletcher-reeves", 0, "fletcher-reeves"}}},
      {"Newton-Raphson needs Orvel+ and molecular mechanics",
       {{kItemOptimAlgorithm, "block-diagonal-newton-raphson", 0, "block-diagonal-newton-raphson"},
        {kItemCalculationMethod, "semi-empirical", 0, "semi-empirical"},
        {kItemOptimAlgorithm, "", 0, "polak-ribiere"},
        {kItemOptimAlgorithm, "block-diagonal-newton-raphson", kErrNewtonRaphsonNeedsOrvel, "polak-ribiere"}}},
      {"the RMS gradient lies in (0, 100]",
       {{kItemOptimConvergence, "100", 0, "100"}, {kItemOptimConvergence, "0", 12338, "100"}}},
      {"the seed is a 16-bit number",
       {{kItemDynamicsSeed, "-32768", 0, "-32768"}, {kItemDynamicsSeed, "40000", kErrLongAboveMaximum, "-32768"}}},
      {"periodic boundaries need a box",
       {{kItemPeriodicBoundaryConditions, "yes", kErrPeriodicNeedsBox, "false"}}},
      {"the inner cut-off needs switched cut-offs below the outer one",
       {{kItemMechanicsInnerCutoff, "5", kErrInnerCutoffNeedsSwitched, "0"},
        {kItemMechanicsCutoffType, "shifted", 0, "shifted"},
        {kItemMechanicsOuterCutoff, "12", 0, "12"},
        {kItemMechanicsInnerCutoff, "5", kErrInnerCutoffNeedsSwitched, "0"},
        {kItemMechanicsCutoffType, "switched", 0, "switched"},
        {kItemMechanicsInnerCutoff, "12", kErrInnerCutoffNotBelowOuter, "0"},
        {kItemMechanicsInnerCutoff, "8", 0, "8"},
        {kItemMechanicsOuterCutoff, "8", kErrOuterCutoffNotAboveInner, "12"},
        {kItemMechanicsCutoffType, "none", 0, "none"},
        {kItemMechanicsOuterCutoff, "14", kErrOuterCutoffWithoutCutoff, "12"}}},
      {"print levels run from 0 to 9",
       {{kItemQuantumPrintLevel, "9", 0, "9"}, {kItemQuantumPrintLevel, "10", kErrPrintLevelRange, "9"},
        {kItemMechanicsPrintLevel, "10", kErrLongAboveMaximum, "0"}}},
      {"UHF and an excited state exclude each other",
       {{kItemExcitedState, "yes", 0, "true"}, {kItemUhf, "yes", kErrUhfAndExcitedState, "false"},
        {kItemExcitedState, "no", 0, "false"}, {kItemUhf, "yes", 0, "true"},
        {kItemExcitedState, "yes", kErrUhfAndExcitedState, "false"},
        {kItemConfigurationInteraction, "microstates", kErrUhfAndConfigurationInteraction, "none"}}},
      // The methods computed through MOPAC take both kinds; a run under a
      // method without the kind is refused (below).
      {"configuration interaction by microstates and by singles are taken",
       {{kItemConfigurationInteraction, "microstates", 0, "microstates"},
        {kItemConfigurationInteraction, "singly-excited", 0, "singly-excited"},
        {kItemConfigurationInteraction, "none", 0, "none"}}},
      {"beta orbitals need UHF", {{kItemGraphBetaOrbitals, "yes", kErrBetaOrbitalsNeedUhf, "false"}}},
      {"a semi-empirical method the server cannot compute is refused by name",
       {{kItemSemiEmpiricalMethod, "zindo-1", kErrMethodNotComputed, "extended-huckel"},
        {kItemSemiEmpiricalMethod, "tndo", kErrMethodNotComputed, "extended-huckel"},
        {kItemSemiEmpiricalMethod, "pm3", 0, "pm3"}}},
      {"configuration interaction puts the integrals on file",
       {{kItemAbInitioDirectScf, "yes", 0, "true"},
        {kItemConfigurationInteraction, "singly-excited", 0, "singly-excited"},
        {kItemAbInitioDirectScf, "", 0, "false"},
        {kItemAbInitioIntegralFormat, "", 0, "raffenetti"}}},
      {"MP2 puts the integrals on file",
       {{kItemAbInitioDirectScf, "yes", 0, "true"}, {kItemAbInitioMp2, "yes", 0, "true"},
        {kItemAbInitioDirectScf, "", 0, "false"}}},
      {"the plot grid holds at most 8192 points",
       {{kItemGraphHorizontalGrid, "200", kErrHorizontalGridTooFine, "45"},
        {kItemGraphHorizontalGrid, "182", 0, "182"},
        {kItemGraphVerticalGrid, "46", kErrVerticalGridTooFine, "45"}}},
      {"extended Hueckel takes no convergence aid",
       {{kItemCalculationMethod, "semi-empirical", 0, "semi-empirical"},
        {kItemSemiEmpiricalMethod, "extended-huckel", 0, "extended-huckel"},
        {kItemExtrapolateConvergence, "yes", kErrConvergenceAidUnderHuckel, "false"},
        {kItemUhf, "yes", kErrNotUnderExtendedHuckel, "false"}}},
      {"extended Hueckel has no potential to plot; other methods do",
       {{kItemGraphKind, "orbital-squared", 0, "orbital-squared"},
        {kItemCalculationMethod, "semi-empirical", 0, "semi-empirical"},
        {kItemSemiEmpiricalMethod, "extended-huckel", 0, "extended-huckel"},
        {kItemGraphKind, "electrostatic-potential", kErrGraphKindExtendedHuckel, "orbital-squared"},
        {kItemCalculationMethod, "ab-initio", 0, "ab-initio"},
        {kItemGraphKind, "electrostatic-potential", 0, "electrostatic-potential"}}},
      {"the plotted orbital by its kind and number",
       {{kItemGraphOrbital, "lumo", 0, "lumo"}, {kItemGraphOrbitalNumber, "2", 0, "2"},
        {kItemGraphOrbitalNumber, "-1", kErrLongBelowMinimum, "2"}}},
      {"functionals by their words",
       {{kItemExchangeFunctional, "becke88", 0, "becke88"}, {kItemCorrelationFunctional, "lyp", 0, "lyp"},
        {kItemCorrelationFunctional, "nonsense", kErrEnumWordUnknown, "lyp"}}},
      {"the ZINDO overlap weights lie in [0, 2], each method its own",
       {{kItemZindo1SigmaSigma, "2", 0, "2"}, {kItemZindo1PiPi, "0", 0, "0"},
        {kItemZindoSSigmaSigma, "2.5", 12336, "1.267"}, {kItemZindoSPiPi, "-0.1", 12336, "0.585"},
        {kItemZindoSPiPi, "0.7", 0, "0.7"}, {kItemZindo1SigmaSigma, "", 0, "2"}}},
  };
  for (const Case& c : cases) {
    ResetOptionState();
    RegisterOptionVariables();
    for (const Step& s : c.steps) {
      if (s.value[0] != '\0') {
        EXPECT_EQ(Assign(s.item, s.value), s.error) << c.what << ": " << s.value;
      }
      EXPECT_EQ(Value(s.item), s.after) << c.what << ": " << s.value;
    }
  }
}

TEST_F(OptionVariablesTest, AChangeIsAnnouncedOnceAndAnUnchangedValueNotAtAll) {
  ASSERT_EQ(Assign(kItemMaxIterations, "80"), 0);
  EXPECT_EQ(std::count(Announced().begin(), Announced().end(), kItemMaxIterations), 1);
  Announced().clear();
  ASSERT_EQ(Assign(kItemMultiplicity, "1"), 0);
  ASSERT_EQ(Assign(kItemMechanicsCutoffType, "none"), 0);
  EXPECT_TRUE(Announced().empty());
  // A refusal announces nothing either.
  EXPECT_NE(Assign(kItemOptimConvergence, "0"), 0);
  EXPECT_TRUE(Announced().empty());
  // Switching the semi-empirical method to extended Hueckel switches UHF off.
  ASSERT_EQ(Assign(kItemUhf, "yes"), 0);
  ASSERT_EQ(Assign(kItemCalculationMethod, "semi-empirical"), 0);
  Announced().clear();
  ASSERT_EQ(Assign(kItemSemiEmpiricalMethod, "pm3"), 0);
  ASSERT_EQ(Assign(kItemSemiEmpiricalMethod, "extended-huckel"), 0);
  EXPECT_EQ(Value(kItemUhf), "false");
  EXPECT_NE(std::find(Announced().begin(), Announced().end(), kItemUhf), Announced().end());
}

TEST_F(OptionVariablesTest, TheMultiplicityFollowsTheElectronCount) {
  // No atoms: an even count, so singlet, triplet and quintet only.
  EXPECT_EQ(Assign(kItemMultiplicity, "2"), kErrEvenElectronsEvenMultiplicity);
  EXPECT_EQ(Assign(kItemMultiplicity, "3"), 0);
  // One hydrogen: an odd count; a charge of +1 makes it even again.
  MoleculeNode* molecule = NewMolecule(GetWorkspace(), nullptr);
  NewAtom(molecule, test_molecules::kH);
  EXPECT_EQ(Assign(kItemMultiplicity, "1"), kErrOddElectronsOddMultiplicity);
  EXPECT_EQ(Assign(kItemMultiplicity, "2"), 0);
  ASSERT_EQ(Assign(kItemQuantumTotalCharge, "1"), 0);
  EXPECT_EQ(Assign(kItemMultiplicity, "1"), 0);
  // An excited state is a singlet.
  ASSERT_EQ(Assign(kItemExcitedState, "yes"), 0);
  EXPECT_EQ(Assign(kItemMultiplicity, "3"), kErrExcitedStateSinglet);
  EXPECT_EQ(Value(kItemMultiplicity), "1");
}

TEST_F(OptionVariablesTest, TheRecordsStartWithTheirDefaults) {
  const std::pair<int32_t, const char*> defaults[] = {
      {kItemOptimAlgorithm, "polak-ribiere"}, {kItemOptimMaxCycles, "200"},  {kItemOptimConvergence, "0.1"},
      {kItemDynamicsSeed, "-1111"},           {kItemDynamicsTimeStep, "0.001"}, {kItemMultiplicity, "1"},
      {kItemMaxIterations, "50"},              {kItemScfConvergence, "0.01"},  {kItemAbInitioBufferSize, "3200"},
      {kItemPeriodicBoxSize, "0, 0, 0"},      {kItemZindo1SigmaSigma, "1"},    {kItemZindo1PiPi, "1"},
      {kItemZindoSSigmaSigma, "1.267"},       {kItemZindoSPiPi, "0.585"},
  };
  for (const auto& [item, text] : defaults) EXPECT_EQ(Value(item), text) << GetItemName(item);
}

// The criterion's words name the values the Configuration Interaction dialog
// stores (and the server reads): 1 by orbitals, 0 by energy, the default.
TEST_F(OptionVariablesTest, TheCiCriterionWordsNameTheDialogsValues) {
  EXPECT_EQ(Value(kItemCiCriterion), "energy");
  EXPECT_EQ(Options().quantum.ciCriterion, 0);
  struct Case {
    const char* word;
    int32_t value;
  };
  for (const Case& c : {Case{"orbital", 1}, Case{"energy", 0}}) {
    EXPECT_EQ(Assign(kItemCiCriterion, c.word), 0);
    EXPECT_EQ(Options().quantum.ciCriterion, c.value) << c.word;
    EXPECT_EQ(Value(kItemCiCriterion), c.word);
  }
}

// What the server would not compute as asked is refused before a run is
// sent: the halves of HCTH apart from each other, and a microstate kind left
// in the record by old settings. Exchange alone (correlation none), HCTH
// whole and the hybrids (whatever correlation is left) go.
TEST_F(OptionVariablesTest, ARunIsRefusedOptionsTheServerWouldNotComputeAsAsked) {
  struct Run {
    const char* method;
    const char* exchange;
    const char* correlation;
    int32_t ciKind;
    int32_t refusal;
  };
  const Run runs[] = {
      {"density-functional", "slater", "none", 0, 0},
      {"density-functional", "hcth", "hcth", 0, 0},
      {"density-functional", "b3lyp", "hcth", 0, 0},
      {"density-functional", "hcth", "lyp", 0, kErrFunctionalPairNotComputed},
      {"density-functional", "becke88", "hcth", 0, kErrFunctionalPairNotComputed},
      {"ab-initio", "hcth", "lyp", 0, 0},
      {"semi-empirical", "slater", "none", 1, 0},
      {"semi-empirical", "slater", "none", 2, kErrMicrostateCiNotComputed},
      {"ab-initio", "slater", "none", 2, kErrMicrostateCiNotComputed},
      {"molecular-mechanics", "slater", "none", 2, 0},
  };
  for (const Run& r : runs) {
    ASSERT_EQ(Assign(kItemCalculationMethod, r.method), 0);
    ASSERT_EQ(Assign(kItemExchangeFunctional, r.exchange), 0);
    ASSERT_EQ(Assign(kItemCorrelationFunctional, r.correlation), 0);
    Options().quantum.ciKind = r.ciKind;  // as settings restore it, unchecked
    int32_t raised = 0;
    ErrorFrame frame;
    try {
      RefuseUncomputedOptions(TakeRunOptions());
    } catch (const NumberedError& e) {
      raised = e.id;
    }
    PopErrorFrame(1);
    EXPECT_EQ(raised, r.refusal) << r.method << " " << r.exchange << "/" << r.correlation << " CI " << r.ciKind;
  }
}

// The weights of a ZINDO method reach the quantum record when that method
// is in use: at the switch to it and at a change of its own weights; the
// other method's weights stay apart. The server computes no ZINDO/1, so no
// script switches to it; the settings may hold it, stored as their readers
// store it.
TEST_F(OptionVariablesTest, TheWeightsOfTheMethodInUseGoToTheQuantumRecord) {
  ASSERT_EQ(Assign(kItemZindo1SigmaSigma, "1.5"), 0);
  ASSERT_EQ(Assign(kItemSemiEmpiricalMethod, "zindo-s"), 0);
  EXPECT_DOUBLE_EQ(Options().quantum.sigmaSigmaWeight, 1.267);
  EXPECT_DOUBLE_EQ(Options().quantum.piPiWeight, 0.585);
  ASSERT_EQ(Assign(kItemZindoSPiPi, "0.4"), 0);
  EXPECT_DOUBLE_EQ(Options().quantum.piPiWeight, 0.4);
  ASSERT_EQ(Assign(kItemZindo1PiPi, "0.3"), 0);
  EXPECT_DOUBLE_EQ(Options().quantum.piPiWeight, 0.4) << "ZINDO/1's weights are not in use";
  Options().semiEmpiricalMethod = 8;
  ASSERT_EQ(Assign(kItemZindo1SigmaSigma, "1.25"), 0);
  EXPECT_DOUBLE_EQ(Options().quantum.sigmaSigmaWeight, 1.25);
  EXPECT_DOUBLE_EQ(Options().quantum.piPiWeight, 0.3) << "ZINDO/1's own pi weight comes with its sigma weight";
}

// The status bar's method caption names what the next run computes with.
TEST_F(OptionVariablesTest, TheMethodCaptionFollowsTheMethod) {
  const std::pair<std::vector<std::pair<int32_t, const char*>>, const char*> cases[] = {
      {{}, "Orvel+"},
      {{{kItemCalculationMethod, "semi-empirical"}, {kItemSemiEmpiricalMethod, "extended-huckel"}}, "EHT"},
      {{{kItemCalculationMethod, "semi-empirical"}, {kItemSemiEmpiricalMethod, "pm3"}}, "pm3"},
      {{{kItemCalculationMethod, "ab-initio"}}, "Ab Initio"},
      {{{kItemCalculationMethod, "density-functional"}}, "Density Functional"},
  };
  for (const auto& [assignments, caption] : cases) {
    ResetOptionState();
    RegisterOptionVariables();
    for (const auto& [item, value] : assignments) ASSERT_EQ(Assign(item, value), 0) << value;
    EXPECT_EQ(MethodStatusText(), caption);
  }
}

// The functionals the ab initio server computes are those the option lists
// name: every number the exchange-functional and correlation-functional items
// store chooses, in the server, the functional of the word the user chose (a
// list and a server that disagreed on an order would compute another
// functional than the one chosen), or is refused by name.
std::vector<std::string> ListWords(int32_t list) {
  std::istringstream in(LoadListText(list));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

engine::abinitio::MethodChoice Choice(int32_t exchange, int32_t correlation) {
  engine::Job job;
  job.calculationMethod = protocol::catalogue::kDensityFunctional;
  job.quantum = protocol::wire::QuantumOptionRecord{};
  job.abInitio = protocol::wire::AbInitioOptionRecord{};
  job.quantum->exchangeFunctional = exchange;
  job.quantum->correlationFunctional = correlation;
  job.quantum->multiplicity = 1;
  return engine::abinitio::ChooseMethod(job);
}

TEST_F(OptionVariablesTest, EveryNumberOfTheFunctionalListsIsTheServersFunctionalOfThatWord) {
  const std::vector<std::string> exchange = ListWords(kExchangeFunctionalList);
  const std::vector<std::string> correlation = ListWords(kCorrelationFunctionalList);
  ASSERT_GE(exchange.size(), 11u);
  ASSERT_GE(correlation.size(), 6u);
  int32_t computed = 0, whole = 0;
  for (size_t x = 0; x < exchange.size(); ++x) {
    for (size_t c = 0; c < correlation.size(); ++c) {
      SCOPED_TRACE(exchange[x] + " with " + correlation[c]);
      const engine::abinitio::MethodChoice m = Choice(static_cast<int32_t>(x), static_cast<int32_t>(c));
      if (!m.error.empty()) {
        // Only one half of a form fitted as one (HCTH) is refused, by name.
        EXPECT_TRUE((exchange[x] == "hcth") != (correlation[c] == "hcth")) << m.error;
        EXPECT_NE(m.error.find("HCTH"), std::string::npos) << m.error;
        continue;
      }
      ++computed;
      ASSERT_TRUE(m.exchange.has_value());
      EXPECT_EQ(*m.exchange, exchange[x]);
      if (!m.wholeFunctional.empty()) {
        ++whole;
        continue;
      }
      EXPECT_EQ(m.correlation, correlation[c]);
      EXPECT_FALSE(m.exchangePart.empty());
      EXPECT_EQ(m.correlationPart.empty(), correlation[c] == "none");
    }
  }
  // The pairs of the seven exchange parts with the five correlation parts,
  // HCTH whole, and each of the three hybrids with any correlation.
  EXPECT_EQ(computed, 7 * 5 + 1 + 3 * 6);
  EXPECT_EQ(whole, 1 + 3 * 6);
  // A number past either list is refused by name.
  EXPECT_NE(Choice(static_cast<int32_t>(exchange.size()), 0).error.find("exchange functional"), std::string::npos);
  EXPECT_NE(Choice(0, static_cast<int32_t>(correlation.size())).error.find("correlation functional"),
            std::string::npos);
}

}  // namespace
