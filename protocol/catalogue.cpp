/*
 * Answers questions about the computation methods from constant tables: which server runs one,
 * what its parameter files hold, which runs it allows and which blocks come back. Method rows tie
 * the smaller tables together by pointer and span, and are copied at first use into one deque that
 * the method lookups read. A caller first turns numbers or a server name into a row, asks Offers
 * about the run, then walks the stream from StreamOf and puts each block to Sends. The deque is
 * the one piece of state that changes, through AddMethod and RemoveMethod and without a lock.
 */
#include "protocol/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

namespace protocol::catalogue {
namespace {

// The servers: per method family one program, started under a local or a
// remote name (the numbered strings 5968-5981 hold the same names).
constexpr Server kServers[] = {
    {"quelmar-engine-orvel", "quelmar-engine-orvel-net", 5968, 5969, kMechanics},
    {"quelmar-engine-mm", "quelmar-engine-mm-net", 5970, 5971, kMechanics},
    {"quelmar-engine-eht", "quelmar-engine-eht-net", 5972, 5973, kSemiEmpirical},
    {"quelmar-engine-se", "quelmar-engine-se-net", 5974, 5975, kSemiEmpirical},
    {"quelmar-engine-ab", "quelmar-engine-ab-net", 5976, 5977, kAbInitio},
    {"quelmar-engine-zandor", "quelmar-engine-zandor-net", 5978, 5979, kSemiEmpirical},
    {"quelmar-engine-dft", "quelmar-engine-dft-net", 5980, 5981, kDensityFunctional},
};
// These pointers go by position, so a server inserted into or moved within kServers shifts the
// methods to another program unless the indices follow. They must point into kServers itself,
// because FindServedMethod compares addresses.
constexpr const Server* kOrvelServer = &kServers[0];
constexpr const Server* kMechanicsServer = &kServers[1];
constexpr const Server* kHuckelServer = &kServers[2];
constexpr const Server* kSemiEmpiricalServer = &kServers[3];
constexpr const Server* kAbInitioServer = &kServers[4];
constexpr const Server* kZandorServer = &kServers[5];
constexpr const Server* kDensityFunctionalServer = &kServers[6];

// The parameter files of the semi-empirical methods (file name string,
// values per line, lines per entry, entries).
constexpr ParameterFile kHuckelFiles[] = {{9392, 14, 1, 210}};
// Shared by the CNDO, INDO and Zandor rows, so a change of shape here changes the parameter block
// of all three.
constexpr ParameterFile kCndoFiles[] = {{9393, 12, 1, 108}};
// The entry limit of the pair file is the number of unordered pairs of 210 elements, each with
// itself included: 210 * 211 / 2 = 22155.
constexpr ParameterFile kMindo3Files[] = {{9394, 12, 1, 210}, {9395, 13, 1, 210}, {9396, 4, 1, 22155, true}};
constexpr ParameterFile kMndoFiles[] = {{9400, 12, 1, 210}, {9401, 13, 1, 210}};
// Three lines per entry make the last file count 10 * 3 = 30 values, so an element has 12 + 13 +
// 30 = 55 values in all.
constexpr ParameterFile kAm1Files[] = {{9397, 12, 1, 210}, {9398, 13, 1, 210}, {9399, 10, 3, 210}};
constexpr ParameterFile kPm3Files[] = {{9414, 12, 1, 210}, {9415, 13, 1, 210}, {9416, 10, 3, 210}};
constexpr ParameterFile kMndoDFiles[] = {{9402, 12, 1, 210}, {9403, 13, 1, 210}, {9404, 10, 3, 210}};
constexpr ParameterFile kZindo1Files[] = {{9405, 13, 1, 108}, {9406, 10, 1, 108}, {9407, 9, 1, 108}};
constexpr ParameterFile kZindoSFiles[] = {
    {9408, 13, 1, 108}, {9409, 10, 1, 108}, {9410, 9, 1, 108}, {9411, 3, 1, 108}};
constexpr ParameterFile kTndoFiles[] = {{9412, 12, 1, 210}, {9413, 13, 1, 210}};

// The bit's position is the kind number itself: OffersConfigurationInteraction tests 1 << ciKind,
// so kind 1 must sit at bit 1.
constexpr uint32_t kSinglesCi = 1u << 1;
// The methods computed through MOPAC also CI over every microstate of a window.
constexpr uint32_t kMicrostateCi = 1u << 2;

// What the methods offer: molecular mechanics has no orbitals; extended
// Hueckel no gradients, so only single points, and no self-consistent field;
// the quantum methods compute orbitals, CNDO, INDO, Zandor, MINDO/3, the
// methods computed through MOPAC and the ab initio methods also singles CI;
// the methods computed through MOPAC (its own CI) and our own CNDO, INDO,
// Zandor, MINDO/3 and ZINDO/S also CI over every microstate of a window.
constexpr MethodOffers kMechanicsOffers{.gradient = true, .orbitals = false, .ciKinds = 0, .runs = kMechanicsRuns};
// `gradient` and `runs` have to be limited together: Offers looks at `runs` alone, while
// `gradient` decides what Sends lets through and the reason WhyNotOffered gives.
constexpr MethodOffers kHuckelOffers{.gradient = false,
                                     .orbitals = true,
                                     .ciKinds = 0,
                                     .runs = kSinglePointOnly,
                                     .selfConsistent = false,
                                     .potential = false};
constexpr MethodOffers kZdoOffers{
    .gradient = true, .orbitals = true, .ciKinds = kSinglesCi | kMicrostateCi, .gradientPerBohr = true};
// Unlike kZdoOffers it leaves `gradientPerBohr` off, so these gradients travel per Å without the
// bohr factor.
constexpr MethodOffers kMopacOffers{
    .gradient = true, .orbitals = true, .ciKinds = kSinglesCi | kMicrostateCi, .heatOfFormation = true};
constexpr MethodOffers kMindo3Offers{
    .gradient = true,
    .orbitals = true,
    .ciKinds = kSinglesCi | kMicrostateCi,
    .heatOfFormation = true,
    .gradientPerBohr = true};
// `ciKinds` stays 0 here, so each kind of configuration interaction is refused, while `runs` keeps
// its default of every run.
constexpr MethodOffers kZindoOffers{.gradient = true, .orbitals = true, .gradientPerBohr = true};
constexpr MethodOffers kZindoSOffers{
    .gradient = false, .orbitals = true, .ciKinds = kSinglesCi | kMicrostateCi, .runs = kSinglePointOnly};
constexpr MethodOffers kQuantumOffers{.gradient = true, .orbitals = true};
constexpr MethodOffers kAbInitioOffers{.gradient = true, .orbitals = true, .ciKinds = kSinglesCi};

// The valence bases in the values of an element (docs/semiempirical-parameters.md
// gives every column): extended Hueckel's principal number and s and p
// exponents; the exponents leading the CNDO/INDO file; those of the NDDO
// files and MINDO/3's first file at columns 6-8; ZINDO/S's own principal
// number after its s and p exponents, its contracted d shell in columns 9-12
// of its first file and the d shell's principal number at column 4 of its
// third (13 + 10 + 4).
constexpr BasisColumns kHuckelBasis{.zetaS = 6, .zetaP = 7, .principal = 3};
// Column 0 is a real column, which is why absence is marked by -1 and not by 0. With no
// `principal` column, the s and p shells take the element's period as their principal number.
constexpr BasisColumns kCndoBasis{.zetaS = 0, .zetaP = 1, .zetaD = 2};
constexpr BasisColumns kNddoBasis{.zetaS = 6, .zetaP = 7};
constexpr BasisColumns kNddoDBasis{.zetaS = 6, .zetaP = 7, .zetaD = 8};
// Columns count on through the method's files, so `principalD` depends on the widths of the first
// two entries of kZindoSFiles. A change of either width must move it too.
constexpr BasisColumns kZindoSBasis{.zetaS = 0,
                                    .zetaP = 1,
                                    .zetaD = 9,
                                    .principal = 2,
                                    .principalD = 27,
                                    .zetaD2 = 11,
                                    .coefficientD1 = 10,
                                    .coefficientD2 = 12};

// The two ZINDO methods weigh the sigma and pi parts of their p-p overlaps,
// each with its own pair (items 25173-25176).
constexpr OverlapWeights kZindo1Weights{25174, 25173, "Zindo1SigmaSigma", "Zindo1PiPi", 1, 1};
// The sigma item comes first, as the struct orders its fields, although it has the higher number:
// 25176 holds sigma (1.267) and 25175 holds pi (0.585).
constexpr OverlapWeights kZindoSWeights{25176, 25175, "ZindoSSigmaSigma", "ZindoSPiPi", 1.267, 0.585};

// The methods. The server computes a row by its `model`: OpenMM for
// molecular mechanics, our own extended Hueckel, CNDO/INDO (Zandor is CNDO/2
// or INDO on its own values), MINDO/3 and ZINDO/S, MOPAC for the NDDO
// methods, psi4 for ab initio and density functional.
const MethodRow kBuiltInMethods[] = {
    {kMechanics, 0, "Orvel+", kOrvelServer, {}, kMechanicsOffers, "openmm"},
    {kMechanics, -1, "molecular mechanics", kMechanicsServer, {}, kMechanicsOffers, "openmm"},
    {.calculationMethod = kSemiEmpirical,
     .variant = 0,
     .name = "extended Hueckel",
     .server = kHuckelServer,
     .files = kHuckelFiles,
     .offers = kHuckelOffers,
     .model = "extended-huckel",
     .word = "extended-huckel",
     .caption = "Extended &H\xC3\xBC" "ckel",
     .status = "EHT",
     .basis = kHuckelBasis,
     .options = {.huckel = true}},
    {.calculationMethod = kSemiEmpirical,
     .variant = 1,
     .name = "CNDO",
     .server = kSemiEmpiricalServer,
     .files = kCndoFiles,
     .offers = kZdoOffers,
     .model = "zdo",
     .word = "cndo",
     .caption = "&CNDO",
     .layout = ValueLayout::Cndo,
     .basis = kCndoBasis},
    {.calculationMethod = kSemiEmpirical,
     .variant = 2,
     .name = "INDO",
     .server = kSemiEmpiricalServer,
     .files = kCndoFiles,
     .offers = kZdoOffers,
     .model = "indo",
     .word = "indo",
     .caption = "&INDO",
     .layout = ValueLayout::Cndo,
     .basis = kCndoBasis},
    {.calculationMethod = kSemiEmpirical,
     .variant = 3,
     .name = "MINDO/3",
     .server = kSemiEmpiricalServer,
     .files = kMindo3Files,
     .offers = kMindo3Offers,
     .model = "mindo3",
     .word = "mindo3",
     .caption = "MINDO&3",
     .layout = ValueLayout::Mindo3,
     .basis = kNddoBasis},
    {.calculationMethod = kSemiEmpirical,
     .variant = 4,
     .name = "MNDO",
     .server = kSemiEmpiricalServer,
     .files = kMndoFiles,
     .offers = kMopacOffers,
     .model = "mopac",
     .word = "mndo",
     .caption = "&MNDO",
     .basis = kNddoBasis},
    {.calculationMethod = kSemiEmpirical,
     .variant = 5,
     .name = "AM1",
     .server = kSemiEmpiricalServer,
     .files = kAm1Files,
     .offers = kMopacOffers,
     .model = "mopac",
     .word = "am1",
     .caption = "&AM1",
     .basis = kNddoBasis},
    {.calculationMethod = kSemiEmpirical,
     .variant = 6,
     .name = "PM3",
     .server = kSemiEmpiricalServer,
     .files = kPm3Files,
     .offers = kMopacOffers,
     .model = "mopac",
     .word = "pm3",
     .caption = "&PM3",
     .basis = kNddoBasis},
    {.calculationMethod = kSemiEmpirical,
     .variant = 7,
     .name = "MNDO/d",
     .server = kSemiEmpiricalServer,
     .files = kMndoDFiles,
     .offers = kMopacOffers,
     .model = "mopac",
     .word = "mndo-d",
     .caption = "MNDO/&d",
     .basis = kNddoDBasis},
    {.calculationMethod = kSemiEmpirical,
     .variant = 8,
     .name = "ZINDO/1",
     .server = kSemiEmpiricalServer,
     .files = kZindo1Files,
     .offers = kZindoOffers,
     .model = "",
     .word = "zindo-1",
     .caption = "&ZINDO/1",
     .layout = ValueLayout::Zindo,
     .options = {.overlapWeights = &kZindo1Weights}},
    {.calculationMethod = kSemiEmpirical,
     .variant = 9,
     .name = "ZINDO/S",
     .server = kSemiEmpiricalServer,
     .files = kZindoSFiles,
     .offers = kZindoSOffers,
     .model = "zindo-s",
     .word = "zindo-s",
     .caption = "ZINDO/&S",
     .layout = ValueLayout::Zindo,
     .basis = kZindoSBasis,
     .options = {.overlapWeights = &kZindoSWeights}},
    {.calculationMethod = kSemiEmpirical,
     .variant = 10,
     .name = "TNDO",
     .server = kSemiEmpiricalServer,
     .files = kTndoFiles,
     .offers = kQuantumOffers,
     .model = "",
     .word = "tndo",
     .caption = "&TNDO"},
    // Zandor's values come from its own ".abp" sets, keyed by the AMBER atom
    // types and sent in the layout of the CNDO/INDO file.
    {.calculationMethod = kSemiEmpirical,
     .variant = 11,
     .name = "Zandor",
     .server = kZandorServer,
     .files = kCndoFiles,
     .offers = kZdoOffers,
     .model = "zandor",
     .word = "zandor",
     .caption = "Zandor",
     .layout = ValueLayout::Cndo,
     .basis = kCndoBasis,
     .options = {.indoTerms = true, .typedWith = 1, .parameterSets = 6}},
    {kAbInitio, -1, "ab initio", kAbInitioServer, {}, kAbInitioOffers, "psi4"},
    {kDensityFunctional, -1, "density functional", kDensityFunctionalServer, {}, kAbInitioOffers, "psi4"},
};

// The rows: the program's, then those added while it runs. A deque keeps
// every row where it is while rows are added at its end.
std::deque<MethodRow>& Rows() {
  // Built from the constant rows on the first call, which the language makes safe between threads;
  // later changes have no such protection. Pointers handed out by the lookups point into this copy
  // and not into kBuiltInMethods.
  static std::deque<MethodRow> rows(std::begin(kBuiltInMethods), std::end(kBuiltInMethods));
  return rows;
}

// The four flags are, in order, `quantum`, `abInitioOptions`, `functionals` and
// `scansBindingEnergy`. They are positional and of one type, so a swapped pair still compiles and
// changes what a job carries.
constexpr Family kFamilies[] = {
    {kMechanics, Parameters::ForceFieldFile, false, false, false, false},
    {kSemiEmpirical, Parameters::SemiEmpiricalFiles, true, false, false, true},
    {kAbInitio, Parameters::BasisSets, true, true, false, false},
    {kDensityFunctional, Parameters::BasisSets, true, true, true, false},
};

// ---- The density functionals --------------------------------------------------------------------

// LibXC's names of the exchange and correlation parts; the hybrids and the
// fitted HCTH form by psi4's names of the whole functional.
constexpr Functional kExchange[] = {
    {"slater", "LDA_X"},
    {"becke88", "GGA_X_B88"},
    {"perdew-wang91", "GGA_X_PW91"},
    {"gill96", "GGA_X_G96"},
    {"hcth", nullptr, "hcth120", true},
    {"pbe", "GGA_X_PBE"},
    {"revpbe", "GGA_X_PBE_R"},
    {"optx", "GGA_X_OPTX"},
    {"b3lyp", nullptr, "b3lyp"},
    {"b3pw91", nullptr, "b3pw91"},
    {"pbe0", nullptr, "pbe0"},
};
// The position is the stored number, so new entries belong at the end. HCTH is number 4 among the
// exchange functionals but 5 here, so its halves can only be matched by word. The entry "none" has
// neither a LibXC name nor a whole one, which a reader of `libxc` must allow for.
constexpr Functional kCorrelation[] = {
    {"none", nullptr},
    {"vwn", "LDA_C_VWN"},
    {"lyp", "GGA_C_LYP"},
    {"perdew86", "GGA_C_P86"},
    {"perdew-wang91", "GGA_C_PW91"},
    {"hcth", nullptr, "hcth120", true},
};

// The blank goes before each word but the first, so there is none at either end. An entry's place
// in the text is its number, so a word must not itself contain a blank.
std::string Words(std::span<const Functional> list) {
  std::string words;
  for (const Functional& f : list) words += (words.empty() ? "" : " ") + std::string(f.word);
  return words;
}

// ---- The streams --------------------------------------------------------------------------------

using B = Block;
using W = When;

// Molecular mechanics.
constexpr StreamBlock kMmSinglePoint[] = {{B::Results}, {B::Gradients}};
// Serves both the optimisation and the Monte Carlo streams of molecular mechanics; a block added
// here appears in both.
constexpr StreamBlock kMmMoving[] = {{B::Results}, {B::Coordinates}};
constexpr StreamBlock kMmVibrations[] = {{B::Results}, {B::Modes}};
// The velocities come ahead of the results record, so a reader takes them before it can learn from
// that record whether the run has finished.
constexpr StreamBlock kMmDynamics[] = {{B::Velocities}, {B::Results}, {B::Coordinates}};

// Quantum methods. The per-atom results of a step: the charges, and with
// gradients the spin results and the gradients.
constexpr StreamBlock kQmSinglePoint[] = {{B::Results},
                                          {B::Charges},
                                          {B::Spins, W::Gradient},
                                          {B::Gradients, W::Gradient},
                                          {B::Orbitals},
                                          {B::Transitions, W::Transitions},
                                          {B::Coefficients, W::Coefficients}};
constexpr StreamBlock kQmMoving[] = {
    {B::Results}, {B::Coordinates}, {B::Charges}, {B::Spins, W::Gradient}, {B::Gradients, W::Gradient}};
// Used for a single look at a fixed geometry, so the orbitals and coefficients stand in the step
// itself and the stream needs no tail.
constexpr StreamBlock kQmEnergyAndModes[] = {{B::Results},
                                             {B::Charges},
                                             {B::Spins, W::Gradient},
                                             {B::Gradients, W::Gradient},
                                             {B::Orbitals},
                                             {B::Modes},
                                             {B::Coefficients, W::Coefficients}};
// Carries no results record, so a reader of this stream gets no energy from it.
constexpr StreamBlock kQmModes[] = {{B::Modes}};
// Has no spin block, unlike kQmMoving, even when the method computes gradients; the same holds for
// kQmMonteCarlo.
constexpr StreamBlock kQmDynamics[] = {
    {B::Velocities}, {B::Results}, {B::Coordinates}, {B::Charges}, {B::Gradients, W::Gradient}};
constexpr StreamBlock kQmMonteCarlo[] = {{B::Results}, {B::Coordinates}, {B::Charges}, {B::Gradients, W::Gradient}};
// Goes once after the last step, so that the large orbital blocks are not repeated with every
// reported geometry.
constexpr StreamBlock kQmLoopTail[] = {{B::Orbitals}, {B::Coefficients, W::Coefficients}};

// The answer for a calculation type outside the enumeration: no step, no loop and no tail, so
// walking it reads and sends nothing. Like the streams below it lives as long as the program,
// which lets StreamOf return references.
const RunStream kNone{};
const RunStream kMmSinglePointStream{kMmSinglePoint, false, {}};
const RunStream kMmMovingStream{kMmMoving, true, {}};
const RunStream kMmVibrationStream{kMmVibrations, false, {}};
const RunStream kMmDynamicsStream{kMmDynamics, true, {}};
const RunStream kMmMonteCarloStream{kMmMoving, true, {}};
const RunStream kQmSinglePointStream{kQmSinglePoint, false, {}};
const RunStream kQmMovingStream{kQmMoving, true, kQmLoopTail};
const RunStream kQmFirstLookStream{kQmEnergyAndModes, false, {}};
const RunStream kQmModesStream{kQmModes, false, {}};
const RunStream kQmDynamicsStream{kQmDynamics, true, kQmLoopTail};
const RunStream kQmMonteCarloStream{kQmMonteCarlo, true, kQmLoopTail};

}  // namespace

std::span<const Server> Servers() { return kServers; }
const std::deque<MethodRow>& Methods() { return Rows(); }

// Every check comes before the push, so a refused row leaves the catalogue as it was. Adding at
// the end of a deque keeps pointers to the existing rows valid, though not iterators.
bool AddMethod(const MethodRow& row) {
  std::deque<MethodRow>& rows = Rows();
  // These fields are used later without a null check, for instance by ServerName and
  // WhyNotOffered. `model` may be empty, for a method without an energy model, but not null.
  if (FindFamily(row.calculationMethod) == nullptr || row.server == nullptr || row.name == nullptr ||
      row.model == nullptr)
    return false;
  if (row.calculationMethod == kSemiEmpirical) {
    int32_t next = 0;
    // The highest number plus one, not the count of rows: the program's own methods run from 0 to
    // 11, so the first one added must be 12.
    for (const MethodRow& r : rows)
      if (r.calculationMethod == kSemiEmpirical) next = std::max(next, r.variant + 1);
    if (row.variant != next || row.word == nullptr || row.word[0] == 0) return false;
  } else {
    // Outside the semi-empirical family only a repeated pair of method and variant is refused;
    // under molecular mechanics 0 and -1 are already taken.
    for (const MethodRow& r : rows)
      if (r.calculationMethod == row.calculationMethod && r.variant == row.variant) return false;
  }
  rows.push_back(row);
  return true;
}

// Does nothing when no added row matches, which includes a request for one of the program's own
// rows. A pointer to the removed row must not be used afterwards.
void RemoveMethod(int32_t calculationMethod, int32_t variant) {
  std::deque<MethodRow>& rows = Rows();
  // Only the rows added at the end go; the others stay where they are.
  for (size_t i = rows.size(); i > std::size(kBuiltInMethods); --i) {
    // `i` is one past the row looked at, so the unsigned counter never has to go below the lower
    // bound. With 16 built-in rows and one added, the loop looks at index 16 and stops.
    if (rows[i - 1].calculationMethod != calculationMethod || rows[i - 1].variant != variant) continue;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i - 1));
    return;
  }
}

// The pointer leads into a constant table, so callers may keep it; the questions below rely on
// nullptr to answer false for an unknown number.
const Family* FindFamily(int32_t calculationMethod) {
  for (const Family& f : kFamilies)
    if (f.calculationMethod == calculationMethod) return &f;
  return nullptr;
}

bool IsQuantum(int32_t calculationMethod) {
  const Family* f = FindFamily(calculationMethod);
  return f != nullptr && f->quantum;
}
// True for ab initio and density functional alike. A family has a single `parameters` value, so
// this and TakesSemiEmpiricalFiles cannot both hold.
bool TakesBasisSets(int32_t calculationMethod) {
  const Family* f = FindFamily(calculationMethod);
  return f != nullptr && f->parameters == Parameters::BasisSets;
}
bool TakesSemiEmpiricalFiles(int32_t calculationMethod) {
  const Family* f = FindFamily(calculationMethod);
  return f != nullptr && f->parameters == Parameters::SemiEmpiricalFiles;
}
bool TakesAbInitioOptions(int32_t calculationMethod) {
  const Family* f = FindFamily(calculationMethod);
  return f != nullptr && f->abInitioOptions;
}
bool TakesFunctionals(int32_t calculationMethod) {
  const Family* f = FindFamily(calculationMethod);
  return f != nullptr && f->functionals;
}
bool ScansBindingEnergy(int32_t calculationMethod) {
  const Family* f = FindFamily(calculationMethod);
  return f != nullptr && f->scansBindingEnergy;
}

// The first fitting row in deque order wins. For ab initio and density functional neither of the
// other arguments is compared, so their first row answers for the whole family.
const MethodRow* FindMethod(int32_t calculationMethod, int32_t semiEmpiricalMethod, int32_t forceField) {
  for (const MethodRow& row : Rows()) {
    if (row.calculationMethod != calculationMethod) continue;
    // The variant decides only in the semi-empirical family. The mechanics test below compares two
    // yes/no answers: for force field 3, "is 0" is false, so the row with variant 0 is passed over
    // and the one with -1 is taken.
    if (calculationMethod == kSemiEmpirical && row.variant != semiEmpiricalMethod) continue;
    // The Orvel+ row is force field 0's; the other row every other's.
    if (calculationMethod == kMechanics && (forceField == 0) != (row.variant == 0)) continue;
    return &row;
  }
  return nullptr;
}

// The server is matched by address, so it must be the element of kServers that FindServer or a row
// gives; a copy with the same names finds nothing.
const MethodRow* FindServedMethod(const Server& server, int32_t semiEmpiricalMethod) {
  for (const MethodRow& row : Rows()) {
    if (row.server != &server) continue;
    // Several methods can share a semi-empirical server, so the number must fit as well. The
    // server of AM1 with number 5 gives AM1; with number 0 it gives nullptr, since extended
    // Hueckel belongs to another server.
    if (server.calculationMethod == kSemiEmpirical && row.variant != semiEmpiricalMethod) continue;
    return &row;
  }
  return nullptr;
}

// Compares the complete name, so a folder or a file extension has to be taken off before the call.
const Server* FindServer(const std::string& name) {
  for (const Server& s : kServers)
    if (name == s.local || name == s.remote) return &s;
  return nullptr;
}

const char* ServerName(const MethodRow& row, bool remote) { return remote ? row.server->remote : row.server->local; }

// Bit yields 0 for a type number of 32 or more, so such a run counts as not offered.
bool Offers(const MethodRow& row, CalculationType run) { return (row.offers.runs & Bit(run)) != 0; }

// The range is tested before the shift because shifting a 32-bit value by a negative count or by
// 32 and more is undefined. With `ciKinds` 6 (bits 1 and 2), kinds 1 and 2 are offered and kind 0
// is not.
bool OffersConfigurationInteraction(const MethodRow& row, int32_t ciKind) {
  return ciKind >= 0 && ciKind < 32 && (row.offers.ciKinds & (1u << ciKind)) != 0;
}

// There is no default case, so a compiler can warn when a new calculation type lacks a name. The
// text after the switch serves values outside the enumeration.
const char* RunName(CalculationType run) {
  switch (run) {
    case CalculationType::SinglePoint: return "single point";
    case CalculationType::Optimization: return "geometry optimisation";
    case CalculationType::Vibrations: return "vibrations";
    case CalculationType::TransitionStateEigenvector: return "transition state (eigenvector following)";
    case CalculationType::TransitionStateSynchronous: return "transition state (synchronous transit)";
    case CalculationType::MolecularDynamics: return "molecular dynamics";
    case CalculationType::LangevinDynamics: return "Langevin dynamics";
    case CalculationType::MonteCarlo: return "Monte Carlo";
  }
  return "run";
}

std::string WhyNotOffered(const MethodRow& row, CalculationType run) {
  if (Offers(row, run)) return "";
  std::string why = std::string(row.name) + " cannot compute " + RunName(run);
  // The gradient reason is added only where it is the cause: extended Hueckel gets it for an
  // optimisation, while molecular mechanics, which has gradients, gets the bare refusal for a
  // transition state.
  if (!row.offers.gradient) why += ": it needs gradients, which " + std::string(row.name) + " does not compute";
  return why;
}

// The span points at the file table and not into the row. For a row added at run time, that table
// belongs to whoever added it.
std::span<const ParameterFile> SemiEmpiricalFiles(int32_t method) {
  const MethodRow* row = FindMethod(kSemiEmpirical, method);
  return row != nullptr ? row->files : std::span<const ParameterFile>();
}

// Looks the row up itself, since through SemiEmpiricalFiles an unknown method would look like one
// without files. For CNDO the result is 12 * 1 * 108 * 8 = 10368 bytes; for MINDO/3 it is 20160 +
// 21840 = 42000, its pair file adding 0.
int64_t SemiEmpiricalValueBytes(int32_t method) {
  const MethodRow* row = FindMethod(kSemiEmpirical, method);
  if (row == nullptr) return -1;
  int64_t bytes = 0;
  for (const ParameterFile& f : row->files) bytes += f.ValueBytes();
  return bytes;
}

bool SemiEmpiricalHasPairs(int32_t method) {
  for (const ParameterFile& f : SemiEmpiricalFiles(method))
    if (f.pairs) return true;
  return false;
}

// MINDO/3 gives 12 + 13 = 25, as its pair file is not kept by element. This is also the number of
// columns that BasisColumns indexes into.
int32_t SemiEmpiricalValuesPerElement(int32_t method) {
  int32_t values = 0;
  for (const ParameterFile& f : SemiEmpiricalFiles(method))
    if (!f.pairs) values += f.values * f.lines;
  return values;
}

// Takes the count from the first file that is not a pair file, so all such files of one method
// must have equal `entries`, as the built-in tables do.
int32_t SemiEmpiricalElements(int32_t method) {
  for (const ParameterFile& f : SemiEmpiricalFiles(method))
    if (!f.pairs) return f.entries;
  return 0;
}

std::string SemiEmpiricalMethodWords() {
  std::vector<const MethodRow*> rows;
  for (const MethodRow& row : Rows())
    if (row.calculationMethod == kSemiEmpirical) rows.push_back(&row);
  // Sorts pointers, so the rows themselves stay in place. The order by number matters because a
  // word's place in the list is read as the method's number.
  std::sort(rows.begin(), rows.end(), [](const MethodRow* a, const MethodRow* b) { return a->variant < b->variant; });
  std::string words;
  for (const MethodRow* row : rows) words += (words.empty() ? "" : " ") + std::string(row->word);
  return words;
}

std::span<const Functional> ExchangeFunctionals() { return kExchange; }
std::span<const Functional> CorrelationFunctionals() { return kCorrelation; }
std::string ExchangeFunctionalWords() { return Words(kExchange); }
std::string CorrelationFunctionalWords() { return Words(kCorrelation); }

// The two outputs are written only on success, so after a refusal they hold whatever the caller
// put there.
std::string ChooseFunctionals(int32_t exchangeNumber, int32_t correlationNumber, const Functional** exchange,
                              const Functional** correlation) {
  // The negative case is tested first, because the cast to an unsigned type would turn it into a
  // huge number.
  if (exchangeNumber < 0 || size_t(exchangeNumber) >= std::size(kExchange))
    return "the exchange functional " + std::to_string(exchangeNumber) + " is not offered";
  const Functional& x = kExchange[exchangeNumber];
  // A hybrid returns before the correlation number is looked at, so exchange 8 (b3lyp) is accepted
  // even with a correlation number outside its list. HCTH also has a `whole` name but goes on,
  // since it needs its partner checked.
  if (x.whole != nullptr && !x.pairedOnly) {
    *exchange = &x;
    *correlation = nullptr;
    return "";
  }
  if (correlationNumber < 0 || size_t(correlationNumber) >= std::size(kCorrelation))
    return "the correlation functional " + std::to_string(correlationNumber) + " is not offered";
  const Functional& c = kCorrelation[correlationNumber];
  // Reached when at least one half is a paired form; both must be, and with the same word.
  // Exchange 4 with correlation 5 passes as HCTH, while 4 with 2 (lyp) or 0 (slater) with 5 is
  // refused with a message naming HCTH.
  if (x.pairedOnly || c.pairedOnly) {
    const Functional& paired = x.pairedOnly ? x : c;
    if (!x.pairedOnly || !c.pairedOnly || std::strcmp(x.word, c.word) != 0) {
      std::string name = paired.word;
      // The cast to unsigned char is needed because std::toupper is undefined for negative values
      // other than EOF, and plain char may be signed.
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return "the " + name + " functional is one exchange-correlation form: choose it as exchange and as correlation";
    }
  }
  *exchange = &x;
  *correlation = &c;
  return "";
}

// Does not ask whether the method offers the run: molecular mechanics has a stream for transition
// states although its `runs` leaves them out, so Offers has to be asked first. Every number other
// than molecular mechanics gets the quantum streams.
const RunStream& StreamOf(int32_t calculationMethod, CalculationType type, const wire::QuantumOptionRecord* quantum) {
  if (calculationMethod == kMechanics) {
    switch (type) {
      case CalculationType::SinglePoint: return kMmSinglePointStream;
      case CalculationType::Optimization:
      case CalculationType::TransitionStateEigenvector:
      case CalculationType::TransitionStateSynchronous: return kMmMovingStream;
      case CalculationType::Vibrations: return kMmVibrationStream;
      case CalculationType::MolecularDynamics:
      case CalculationType::LangevinDynamics: return kMmDynamicsStream;
      case CalculationType::MonteCarlo: return kMmMonteCarloStream;
    }
    return kNone;
  }
  switch (type) {
    case CalculationType::SinglePoint: return kQmSinglePointStream;
    case CalculationType::Optimization:
    case CalculationType::TransitionStateSynchronous: return kQmMovingStream;
    case CalculationType::TransitionStateEigenvector:
      // Without an options record the searching stream is chosen. That one loops and the first
      // look does not, so both ends must decide from the same option values or they disagree on
      // how many blocks follow.
      return quantum != nullptr && quantum->tsControl2 == 0 ? kQmFirstLookStream : kQmMovingStream;
    case CalculationType::Vibrations:
      // Without a record, or with the word at 0, only the modes go, and the energy, charges and
      // orbitals are left out.
      return quantum != nullptr && quantum->vibrationControl1 != 0 ? kQmFirstLookStream : kQmModesStream;
    case CalculationType::MolecularDynamics:
    case CalculationType::LangevinDynamics: return kQmDynamicsStream;
    case CalculationType::MonteCarlo: return kQmMonteCarloStream;
  }
  return kNone;
}

// Sender and reader have to call this with the same row and options: a block skipped on one side
// only puts all later blocks out of step.
bool Sends(const StreamBlock& block, const MethodRow& row, const wire::QuantumOptionRecord* quantum) {
  switch (block.when) {
    case When::Always: return true;
    case When::Gradient: return row.offers.gradient;
    case When::Transitions:
      // The request alone is not enough, the method must offer kind 1 too: ZINDO/1 has `ciKinds` 0
      // and sends no transitions even when asked. Kind 2 brings no transitions block.
      return quantum != nullptr && quantum->ciKind == 1 && OffersConfigurationInteraction(row, 1);
    // Depends on the options alone, so it applies equally to each method whose stream has the
    // block.
    case When::Coefficients: return quantum != nullptr && quantum->runControlWord != 0;
  }
  return false;
}

}  // namespace protocol::catalogue
