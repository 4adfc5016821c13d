// The catalogue both sides of the computations read: which server computes a
// method, the shapes of the semi-empirical parameter files, what each method
// offers, and the blocks each run sends back in order.
#include "protocol/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace protocol::catalogue {
namespace {

using B = Block;

// The server of each method and force field, by the numbered strings of its
// names: Orvel+ and the other force fields, extended Hueckel and Zandor
// apart from the other semi-empirical methods, ab initio, density
// functional.
TEST(Catalogue, EachMethodIsComputedByItsServer) {
  struct Case {
    int32_t method, semiEmpirical, forceField;
    int32_t localText;
    const char* local;
  };
  const Case cases[] = {
      {0, 0, 0, 5968, "quelmar-engine-orvel"}, {0, 0, 1, 5970, "quelmar-engine-mm"},
      {0, 0, 5, 5970, "quelmar-engine-mm"},    {1, 0, 0, 5972, "quelmar-engine-eht"},
      {1, 1, 0, 5974, "quelmar-engine-se"},    {1, 5, 3, 5974, "quelmar-engine-se"},
      {1, 10, 0, 5974, "quelmar-engine-se"},   {1, 11, 0, 5978, "quelmar-engine-zandor"},
      {2, 0, 0, 5976, "quelmar-engine-ab"},    {3, 7, 2, 5980, "quelmar-engine-dft"},
  };
  for (const Case& c : cases) {
    const MethodRow* row = FindMethod(c.method, c.semiEmpirical, c.forceField);
    ASSERT_NE(row, nullptr) << c.method << " " << c.semiEmpirical;
    EXPECT_EQ(row->server->localText, c.localText) << row->name;
    EXPECT_EQ(row->server->remoteText, c.localText + 1) << row->name;
    EXPECT_STREQ(ServerName(*row, false), c.local);
    EXPECT_EQ(ServerName(*row, true), std::string(c.local) + "-net");
    EXPECT_EQ(FindServer(c.local), row->server);
    EXPECT_EQ(FindServer(std::string(c.local) + "-net"), row->server);
    EXPECT_EQ(row->server->calculationMethod, c.method);
  }
  EXPECT_EQ(FindMethod(1, 12), nullptr);
  EXPECT_EQ(FindMethod(4, 0), nullptr);
  EXPECT_EQ(FindServer("quelmar-engine"), nullptr);
}

// Every server serves its rows, and no name is given twice.
TEST(Catalogue, ServersAndTheirRowsAgree) {
  std::set<std::string> names;
  for (const Server& s : Servers()) {
    EXPECT_TRUE(names.insert(s.local).second) << s.local;
    EXPECT_TRUE(names.insert(s.remote).second) << s.remote;
  }
  for (const MethodRow& row : Methods()) {
    EXPECT_EQ(row.server->calculationMethod, row.calculationMethod) << row.name;
    EXPECT_EQ(FindServedMethod(*row.server, row.variant), &row) << row.name;
  }
  const MethodRow* am1 = FindMethod(kSemiEmpirical, 5);
  EXPECT_EQ(FindServedMethod(*am1->server, 5), am1);
  EXPECT_EQ(FindServedMethod(*am1->server, 11), nullptr) << "Zandor has its own server";
}

// The parameter files of the semi-empirical methods: the value bytes the
// server expects of each method's block, the pair file of MINDO/3 alone.
TEST(Catalogue, SemiEmpiricalParameterBlocksHaveTheirFilesShapes) {
  struct Case {
    int32_t method;
    int64_t bytes;
    bool pairs;
  };
  const Case cases[] = {
      {0, 14 * 210 * 8, false},
      {1, 12 * 108 * 8, false},
      {2, 12 * 108 * 8, false},
      {3, (12 + 13) * 210 * 8, true},
      {4, (12 + 13) * 210 * 8, false},
      {5, (12 + 13 + 30) * 210 * 8, false},
      {6, (12 + 13 + 30) * 210 * 8, false},
      {7, (12 + 13 + 30) * 210 * 8, false},
      {8, (13 + 10 + 9) * 108 * 8, false},
      {9, (13 + 10 + 9 + 3) * 108 * 8, false},
      {10, (12 + 13) * 210 * 8, false},
      {11, 12 * 108 * 8, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SemiEmpiricalValueBytes(c.method), c.bytes) << c.method;
    EXPECT_EQ(SemiEmpiricalHasPairs(c.method), c.pairs) << c.method;
  }
  EXPECT_EQ(SemiEmpiricalValueBytes(12), -1);
  EXPECT_TRUE(SemiEmpiricalFiles(-1).empty());
  const std::span<const ParameterFile> mindo3 = SemiEmpiricalFiles(3);
  ASSERT_EQ(mindo3.size(), 3u);
  EXPECT_EQ(mindo3[2].nameText, 9396);
  EXPECT_EQ(mindo3[2].ValueBytes(), 0) << "the pairs go apart";
}

// What the methods offer, as the menus and the server ask it.
TEST(Catalogue, MethodsOfferTheirRuns) {
  const MethodRow& orvel = *FindMethod(kMechanics, 0, 0);
  const MethodRow& huckel = *FindMethod(kSemiEmpirical, 0);
  const MethodRow& cndo = *FindMethod(kSemiEmpirical, 1);
  const MethodRow& am1 = *FindMethod(kSemiEmpirical, 5);
  const MethodRow& abInitio = *FindMethod(kAbInitio, -1);
  EXPECT_TRUE(Offers(orvel, CalculationType::MolecularDynamics));
  EXPECT_FALSE(Offers(orvel, CalculationType::TransitionStateEigenvector));
  EXPECT_FALSE(orvel.offers.orbitals);
  EXPECT_TRUE(Offers(huckel, CalculationType::SinglePoint));
  for (CalculationType t : {CalculationType::Optimization, CalculationType::Vibrations,
                            CalculationType::TransitionStateSynchronous, CalculationType::MonteCarlo}) {
    EXPECT_FALSE(Offers(huckel, t));
    const std::string why = WhyNotOffered(huckel, t);
    EXPECT_NE(why.find("extended Hueckel"), std::string::npos) << why;
    EXPECT_NE(why.find("gradients"), std::string::npos) << why;
    EXPECT_TRUE(Offers(am1, t));
  }
  EXPECT_EQ(WhyNotOffered(am1, CalculationType::Vibrations), "");
  EXPECT_FALSE(Offers(am1, CalculationType(3))) << "no run of kind 3";
  EXPECT_FALSE(Offers(am1, CalculationType(200)));
  EXPECT_TRUE(OffersConfigurationInteraction(cndo, 1));
  EXPECT_TRUE(OffersConfigurationInteraction(abInitio, 1));
  EXPECT_TRUE(OffersConfigurationInteraction(am1, 1));
  // Singles CI for every method computed through MOPAC and for MINDO/3.
  for (int32_t m : {3, 4, 5, 6, 7}) EXPECT_TRUE(OffersConfigurationInteraction(*FindMethod(kSemiEmpirical, m), 1)) << m;
  // CI over every microstate of a window: through MOPAC's own for the
  // methods it computes, in our own code for those that have orbitals to
  // build it from.
  for (int32_t m : {1, 2, 3, 4, 5, 6, 7, 9, 11})
    EXPECT_TRUE(OffersConfigurationInteraction(*FindMethod(kSemiEmpirical, m), 2)) << m;
  EXPECT_FALSE(OffersConfigurationInteraction(huckel, 2));
  EXPECT_FALSE(OffersConfigurationInteraction(abInitio, 2));
  EXPECT_FALSE(OffersConfigurationInteraction(huckel, 1));
  EXPECT_TRUE(am1.offers.heatOfFormation);
  EXPECT_FALSE(cndo.offers.heatOfFormation);
  EXPECT_TRUE(cndo.offers.gradientPerBohr);
  EXPECT_FALSE(am1.offers.gradientPerBohr);
  // The methods this server computes not yet have no model.
  for (int32_t m : {8, 10}) EXPECT_STREQ(FindMethod(kSemiEmpirical, m)->model, "") << m;
  for (int32_t m : {0, 1, 2, 3, 4, 5, 6, 7, 9, 11}) EXPECT_STRNE(FindMethod(kSemiEmpirical, m)->model, "") << m;
  // ZINDO/S computes single points with its singles CI, no gradient.
  const MethodRow& zindoS = *FindMethod(kSemiEmpirical, 9);
  EXPECT_TRUE(Offers(zindoS, CalculationType::SinglePoint));
  EXPECT_FALSE(Offers(zindoS, CalculationType::Optimization));
  EXPECT_TRUE(OffersConfigurationInteraction(zindoS, 1));
  EXPECT_TRUE(zindoS.offers.orbitals);
}

// The blocks of a run as the catalogue gives them for a method and its
// options, in order: the step's and then the tail's.
std::vector<Block> Sequence(int32_t method, int32_t semiEmpirical, CalculationType type,
                            const wire::QuantumOptionRecord& q) {
  const MethodRow& row = *FindMethod(method, semiEmpirical, 1);
  const RunStream& stream = StreamOf(method, type, method == kMechanics ? nullptr : &q);
  std::vector<Block> out;
  for (std::span<const StreamBlock> list : {stream.step, stream.tail})
    for (const StreamBlock& b : list)
      if (Sends(b, row, method == kMechanics ? nullptr : &q)) out.push_back(b.block);
  return out;
}

TEST(Catalogue, EachRunSendsItsBlocksInOrder) {
  wire::QuantumOptionRecord plain;
  plain.runControlWord = 0;
  wire::QuantumOptionRecord coefficients = plain;
  coefficients.runControlWord = 1;
  wire::QuantumOptionRecord ci = coefficients;
  ci.ciKind = 1;
  wire::QuantumOptionRecord firstLook = coefficients;
  firstLook.tsControl2 = 0;
  wire::QuantumOptionRecord energyFirst = coefficients;
  energyFirst.vibrationControl1 = 1;
  struct Case {
    const char* what;
    int32_t method, semiEmpirical;
    CalculationType type;
    const wire::QuantumOptionRecord* q;
    bool loop;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
      {"mechanics single point", 0, 0, CalculationType::SinglePoint, &plain, false, {B::Results, B::Gradients}},
      {"mechanics optimisation", 0, 0, CalculationType::Optimization, &plain, true, {B::Results, B::Coordinates}},
      {"mechanics vibrations", 0, 0, CalculationType::Vibrations, &plain, false, {B::Results, B::Modes}},
      {"mechanics dynamics", 0, 0, CalculationType::LangevinDynamics, &plain, true,
       {B::Velocities, B::Results, B::Coordinates}},
      {"mechanics Monte Carlo", 0, 0, CalculationType::MonteCarlo, &plain, true, {B::Results, B::Coordinates}},
      {"AM1 single point", 1, 5, CalculationType::SinglePoint, &coefficients, false,
       {B::Results, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Coefficients}},
      {"extended Hueckel single point", 1, 0, CalculationType::SinglePoint, &plain, false,
       {B::Results, B::Charges, B::Orbitals}},
      {"CNDO single point with CI", 1, 1, CalculationType::SinglePoint, &ci, false,
       {B::Results, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Transitions, B::Coefficients}},
      {"AM1 single point with CI", 1, 5, CalculationType::SinglePoint, &ci, false,
       {B::Results, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Transitions, B::Coefficients}},
      {"MINDO/3 single point with CI", 1, 3, CalculationType::SinglePoint, &ci, false,
       {B::Results, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Transitions, B::Coefficients}},
      {"extended Hueckel sends no transitions (its server refuses the CI)", 1, 0, CalculationType::SinglePoint, &ci,
       false, {B::Results, B::Charges, B::Orbitals, B::Coefficients}},
      {"ab initio optimisation", 2, -1, CalculationType::Optimization, &coefficients, true,
       {B::Results, B::Coordinates, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Coefficients}},
      {"the first look of eigenvector following", 1, 5, CalculationType::TransitionStateEigenvector, &firstLook,
       false, {B::Results, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Modes, B::Coefficients}},
      {"eigenvector following", 1, 5, CalculationType::TransitionStateEigenvector, &coefficients, true,
       {B::Results, B::Coordinates, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Coefficients}},
      {"vibrations after the energy", 3, -1, CalculationType::Vibrations, &energyFirst, false,
       {B::Results, B::Charges, B::Spins, B::Gradients, B::Orbitals, B::Modes, B::Coefficients}},
      {"vibrations alone", 1, 5, CalculationType::Vibrations, &coefficients, false, {B::Modes}},
      {"quantum dynamics", 1, 1, CalculationType::MolecularDynamics, &plain, true,
       {B::Velocities, B::Results, B::Coordinates, B::Charges, B::Gradients, B::Orbitals}},
      {"quantum Monte Carlo", 1, 1, CalculationType::MonteCarlo, &coefficients, true,
       {B::Results, B::Coordinates, B::Charges, B::Gradients, B::Orbitals, B::Coefficients}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sequence(c.method, c.semiEmpirical, c.type, *c.q), c.blocks) << c.what;
    EXPECT_EQ(StreamOf(c.method, c.type, c.q).loop, c.loop) << c.what;
  }
}

// The word list of semi-empirical-method is the rows' words by number; a
// method added while the program runs takes the next number, must bring a
// word, and goes again without touching the program's rows.
TEST(Catalogue, TheMethodWordsAreTheRowsAndAnAddedRowTakesTheNextNumber) {
  EXPECT_EQ(SemiEmpiricalMethodWords(),
            "extended-huckel cndo indo mindo3 mndo am1 pm3 mndo-d zindo-1 zindo-s tndo zandor");
  const MethodRow& am1 = *FindMethod(kSemiEmpirical, 5);
  MethodRow added = am1;
  added.word = "added";
  struct Case {
    const char* what;
    int32_t calculationMethod, variant;
    const char* word;
  };
  const Case refused[] = {{"a number the catalogue holds", kSemiEmpirical, 5, "added"},
                          {"a gap after the last number", kSemiEmpirical, 13, "added"},
                          {"no word", kSemiEmpirical, 12, nullptr},
                          {"an empty word", kSemiEmpirical, 12, ""},
                          {"a calculation method that is none", 7, 0, "added"},
                          {"a second ab initio row", kAbInitio, -1, "added"}};
  for (const Case& c : refused) {
    added.calculationMethod = c.calculationMethod;
    added.variant = c.variant;
    added.word = c.word;
    EXPECT_FALSE(AddMethod(added)) << c.what;
  }
  added = am1;
  added.variant = 12;
  added.word = "added";
  ASSERT_TRUE(AddMethod(added));
  const MethodRow* row = FindMethod(kSemiEmpirical, 12);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->word, "added");
  EXPECT_EQ(FindMethod(kSemiEmpirical, 5), &am1) << "the program's rows stay where they are";
  EXPECT_EQ(FindServedMethod(*am1.server, 12), row);
  EXPECT_EQ(SemiEmpiricalValueBytes(12), SemiEmpiricalValueBytes(5));
  EXPECT_EQ(SemiEmpiricalMethodWords().substr(SemiEmpiricalMethodWords().rfind(' ') + 1), "added");
  RemoveMethod(kSemiEmpirical, 5);
  EXPECT_EQ(FindMethod(kSemiEmpirical, 5), &am1) << "a row of the program is not removed";
  RemoveMethod(kSemiEmpirical, 12);
  EXPECT_EQ(FindMethod(kSemiEmpirical, 12), nullptr);
  EXPECT_EQ(SemiEmpiricalValueBytes(12), -1);
}

// What the calculation methods share, as both sides ask it.
TEST(Catalogue, EachCalculationMethodTakesItsParametersAndOptions) {
  struct Case {
    int32_t method;
    bool quantum, semiEmpiricalFiles, basisSets, abInitioOptions, functionals, bindingScans;
  };
  const Case cases[] = {{kMechanics, false, false, false, false, false, false},
                        {kSemiEmpirical, true, true, false, false, false, true},
                        {kAbInitio, true, false, true, true, false, false},
                        {kDensityFunctional, true, false, true, true, true, false},
                        {4, false, false, false, false, false, false},
                        {-1, false, false, false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(IsQuantum(c.method), c.quantum);
    EXPECT_EQ(TakesSemiEmpiricalFiles(c.method), c.semiEmpiricalFiles);
    EXPECT_EQ(TakesBasisSets(c.method), c.basisSets);
    EXPECT_EQ(TakesAbInitioOptions(c.method), c.abInitioOptions);
    EXPECT_EQ(TakesFunctionals(c.method), c.functionals);
    EXPECT_EQ(ScansBindingEnergy(c.method), c.bindingScans);
  }
  // Every quantum row offers orbitals, every row of molecular mechanics none.
  for (const MethodRow& row : Methods()) EXPECT_EQ(row.offers.orbitals, IsQuantum(row.calculationMethod)) << row.name;
}

// The functionals a pair of numbers chooses: the parts by LibXC's names, a
// hybrid whole whatever the correlation, HCTH only as both halves.
TEST(Catalogue, APairOfFunctionalNumbersChoosesItsPartsOrIsRefused) {
  struct Case {
    int32_t exchange, correlation;
    const char* x;        // LibXC's exchange part, or psi4's whole functional
    const char* c;        // LibXC's correlation part ("" none; nullptr: whole)
    const char* refusal;  // a part of the reason, or nullptr
  };
  const Case cases[] = {{0, 1, "LDA_X", "LDA_C_VWN", nullptr},      {1, 2, "GGA_X_B88", "GGA_C_LYP", nullptr},
                        {7, 0, "GGA_X_OPTX", "", nullptr},          {8, 3, "b3lyp", nullptr, nullptr},
                        {10, 99, "pbe0", nullptr, nullptr},         {4, 5, "hcth120", "hcth", nullptr},
                        {4, 2, nullptr, nullptr, "HCTH functional"}, {1, 5, nullptr, nullptr, "HCTH functional"},
                        {11, 0, nullptr, nullptr, "exchange functional 11"},
                        {0, 6, nullptr, nullptr, "correlation functional 6"},
                        {-1, 0, nullptr, nullptr, "exchange functional -1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.exchange) + " " + std::to_string(c.correlation));
    const Functional *x = nullptr, *cor = nullptr;
    const std::string why = ChooseFunctionals(c.exchange, c.correlation, &x, &cor);
    if (c.refusal != nullptr) {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
      continue;
    }
    ASSERT_EQ(why, "");
    EXPECT_STREQ(x->whole != nullptr ? x->whole : x->libxc, c.x);
    if (c.c == nullptr) {
      EXPECT_EQ(cor, nullptr);
    } else if (x->whole != nullptr) {
      EXPECT_STREQ(cor->word, c.c);
    } else {
      EXPECT_STREQ(cor->libxc != nullptr ? cor->libxc : "", c.c);
    }
  }
  EXPECT_EQ(ExchangeFunctionalWords(), "slater becke88 perdew-wang91 gill96 hcth pbe revpbe optx b3lyp b3pw91 pbe0");
  EXPECT_EQ(CorrelationFunctionalWords(), "none vwn lyp perdew86 perdew-wang91 hcth");
}

}  // namespace
}  // namespace protocol::catalogue
