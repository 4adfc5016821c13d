// The quantum part of a job as the workbench builds it, and the orbital
// block as it reads it back.
#include <gtest/gtest.h>

#include <algorithm>

#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "command/settings_record.h"
#include "compute/quantum/quantum_job.h"
#include "compute/quantum/quantum_results.h"
#include "core/test_molecules.h"
#include "protocol/wire/little_endian.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "forcefield/semiempirical_files.h"
#include "platform/registry/registry.h"

namespace {

namespace wire = protocol::wire;

TEST(QuantumJob, ValenceOrbitalsFollowTheRowsOfThePeriodicTable) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {1, 1},   {2, 1},   {3, 4},   {20, 4},  {21, 9},
                                               {29, 9},  {30, 4},  {38, 4},  {39, 9},  {47, 9},  {48, 4},
                                               {56, 4},  {57, 9},  {58, 16}, {71, 16}, {72, 9},  {79, 9},
                                               {80, 4},  {88, 4},  {89, 9},  {90, 16}, {103, 16}, {104, 9},
                                               {111, 9}, {112, 4}};
  for (const auto& [z, orbitals] : cases) EXPECT_EQ(CountValenceOrbitals(z), orbitals) << z;
}

// The quantum atoms by orbital count, largest first, swapped in place as
// they are met; a molecular-mechanics atom takes no part.
TEST(QuantumJob, ThePartitionHoldsTheQuantumAtomsLargestFirst) {
  std::vector<AtomNode> store(5);
  const int8_t elements[] = {1, 6, 1, 26, 8};
  std::vector<AtomNode*> atoms;
  for (size_t i = 0; i < store.size(); ++i) {
    std::memset(static_cast<void*>(&store[i]), 0, sizeof(AtomNode));
    store[i].element = elements[i];
    atoms.push_back(&store[i]);
  }
  store[4].flags2 = kAtomMechanical;
  const wire::QuantumPartRecord part = BuildQuantumPartition(atoms, 5);
  EXPECT_EQ(part.atomNumbers, (std::vector<int32_t>{4, 2, 3, 1}));
  EXPECT_EQ(part.firstAtom, 1);
  EXPECT_EQ(part.lastAtom, 4);
  EXPECT_EQ(part.firstOrbital, 1);
  EXPECT_EQ(part.lastOrbital, 15);
  EXPECT_EQ(part.largestOrbitalCount, 15);
  EXPECT_EQ(part.largestAtomCount, 4);
  EXPECT_EQ(part.semiEmpiricalMethod, 5);
}

TEST(QuantumJob, TheOptionsAsSentFollowTheMethodTheLogAndTheField) {
  wire::QuantumOptionRecord options;
  options.printLevel = 3;
  options.uhf = 1;
  options.fieldStrength = 0.01;
  options.zandorParameterSet = 0;
  struct Case {
    const char* what;
    int32_t method;
    bool logOpen;
    int32_t useField;
    int32_t printLevel, uhf, zandor;
    double field;
  };
  const Case cases[] = {
      {"AM1, log open, field on", 5, true, 1, 3, 1, 0, 0.01},
      {"log closed", 5, false, 1, 13, 1, 0, 0.01},
      {"extended Hueckel has no UHF", 0, true, 1, 3, 0, 0, 0.01},
      {"Zandor takes the current set", 11, true, 1, 3, 1, 4, 0.01},
      {"no field without its switch", 5, true, 0, 3, 1, 0, 0.0},
      {"ab initio (no semi-empirical method)", -1, true, 1, 3, 1, 0, 0.01},
  };
  for (const Case& c : cases) {
    options.useElectricField = c.useField;
    const wire::QuantumOptionRecord q = QuantumOptionsForJob(options, c.method, 4, c.logOpen);
    EXPECT_EQ(q.printLevel, c.printLevel) << c.what;
    EXPECT_EQ(q.uhf, c.uhf) << c.what;
    EXPECT_EQ(q.zandorParameterSet, c.zandor) << c.what;
    EXPECT_EQ(q.fieldStrength, c.field) << c.what;
  }
}

TEST(QuantumJob, TheBasisUploadIsCutIntoItsFourGroupsByTheCounts) {
  QuantumSystemRecords r;
  r.pathBlock.assign(128, 0);
  wire::ByteWriter w(r.pathBlock);
  for (int32_t c : {1, 2, 3, 4}) w.i32(c);
  r.basisBlocks.resize(4 + 2 * 8 + 3 * 16 + 4 * 32);
  for (size_t i = 0; i < r.basisBlocks.size(); ++i) r.basisBlocks[i] = static_cast<uint8_t>(i);
  const std::vector<std::vector<uint8_t>> groups = SplitBasisBlocks(r);
  ASSERT_EQ(groups.size(), 4u);
  const size_t sizes[] = {4, 16, 48, 128};
  size_t at = 0;
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(groups[k].size(), sizes[k]) << k;
    EXPECT_EQ(groups[k].front(), static_cast<uint8_t>(at)) << k;
    at += sizes[k];
  }
  r.basisBlocks.pop_back();
  EXPECT_TRUE(SplitBasisBlocks(r).empty()) << "blocks that disagree with the counts are not sent";
}

// An unrestricted block of two orbitals per spin: energies, occupancies,
// the carried arrays, the numbers and labels, the molecule's label.
std::vector<uint8_t> OrbitalBlock(int32_t n) {
  std::vector<uint8_t> out;
  wire::ByteWriter w(out);
  for (int32_t k = 0; k < n; ++k) w.f64(-10.0 + k);
  for (int32_t k = 0; k < n; ++k) w.f64(k % 2 == 0 ? (k < n / 2 ? 1.0 : -1.0) : 0.0);
  for (int32_t k = 0; k < n; ++k) w.i32(99);
  for (int32_t k = 0; k < n; ++k) w.f64(99.0);
  for (int32_t k = 0; k < n; ++k) w.i32(k + 1);
  for (int32_t k = 0; k < n; ++k)
    for (char c : {'a', '1', static_cast<char>('0' + k), ' '}) w.u8(static_cast<uint8_t>(c));
  for (char c : {'C', '2', 'v', ' '}) w.u8(static_cast<uint8_t>(c));
  return out;
}

TEST(QuantumResults, TheOrbitalBlockReadsInTheServersOrder) {
  const std::optional<ReceivedOrbitals> o = DecodeOrbitalBlock(OrbitalBlock(4), 4, 2);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->record.energies, (std::vector<double>{-10, -9, -8, -7}));
  EXPECT_EQ(o->record.occupancies, (std::vector<double>{1, 0, -1, 0}));
  EXPECT_EQ(o->record.symmetryNumbers, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::string(o->record.symmetryLabels[2].data(), 4), "a12 ");
  EXPECT_EQ(std::string(o->molecularSymmetry.data(), 4), "C2v ");
  EXPECT_EQ(o->record.spins, 2);
  EXPECT_EQ(o->record.basisFunctions, 2);
  EXPECT_EQ(o->record.OrbitalsPerSpin(), 2);
}

TEST(QuantumResults, ABlockOrACountThatDoesNotFitIsRefused) {
  struct Case {
    const char* what;
    size_t bytes;
    int32_t count, spins;
  };
  const Case cases[] = {
      {"one byte short", 36 * 4 + 3, 4, 2},
      {"an odd count over two spins", 36 * 3 + 4, 3, 2},
      {"a negative count", 4, -1, 1},
      {"a count beyond any system", 36 * 70000 + 4, 70000, 1},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(DecodeOrbitalBlock(std::vector<uint8_t>(c.bytes, 0), c.count, c.spins).has_value()) << c.what;
  EXPECT_TRUE(DecodeOrbitalBlock(std::vector<uint8_t>(4, ' '), 0, 1).has_value()) << "no orbitals: the label only";
}

TEST(QuantumResults, CoefficientsAreASquarePerSpin) {
  const std::tuple<int32_t, int32_t, int64_t> cases[] = {
      {7, 1, 7 * 7 * 8}, {4, 2, 2 * 2 * 2 * 8}, {0, 1, 0}, {3, 2, -1}, {-2, 1, -1}, {70000, 1, -1}};
  for (const auto& [count, spins, bytes] : cases) EXPECT_EQ(CoefficientBytes(count, spins), bytes) << count;
}

// The semi-empirical methods whose server works in bohr send their
// gradients per bohr; the others and every other method per Å. ZINDO/S
// sends no gradient (single points only), so nothing of it is scaled.
TEST(QuantumResults, OnlyTheBohrMethodsScaleTheirGradients) {
  for (int32_t m = 0; m < 12; ++m) {
    const bool bohr = m == 1 || m == 2 || m == 3 || m == 8 || m == 11;
    EXPECT_EQ(ReceivedGradientScale(1, m), bohr ? 1.889726 : 1.0) << m;
  }
  EXPECT_EQ(ReceivedGradientScale(2, 1), 1.0);
  EXPECT_EQ(ReceivedGradientScale(0, 3), 1.0);
}

// Zandor's upload: the current set's values of each element's Zandor type
// in the CNDO/INDO entry layout, read from the user's copy once the editing
// dialog has saved one.
class ZandorUpload : public test_molecules::StructureTest {
 protected:
  void SetUp() override {
    StructureTest::SetUp();
    char pattern[] = "/tmp/quelmar-zandor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    platform::ResetRegistry();
    ResetSettingsRecord();
    SetSettingsInRegistry(true);
    ResetParameterSets();
    ResetForceFields();
  }
  void TearDown() override {
    ResetForceFields();
    ResetParameterSets();
    platform::ResetRegistry();
    std::filesystem::remove_all(folder_);
    StructureTest::TearDown();
  }
  static std::vector<double> Row(const std::vector<double>& values, int32_t z) {
    return {values.begin() + (z - 1) * 12, values.begin() + z * 12};
  }
  std::string folder_;
};

TEST_F(ZandorUpload, TheDefaultSetGivesEachTypedElementItsCndoAndIndoValues) {
  const std::vector<double> zandor = ZandorUploadValues();
  const std::vector<double> cndo = ReadSemiEmpiricalBlock(1, SemiEmpiricalOrder::FileMajor).values;
  ASSERT_EQ(zandor.size(), 12u * 108u);
  ASSERT_EQ(cndo.size(), zandor.size());
  for (int32_t z : {1, 6, 7, 8, 9, 15, 16, 17}) EXPECT_EQ(Row(zandor, z), Row(cndo, z)) << "element " << z;
  EXPECT_NE(Row(zandor, 16)[2], 0) << "sulfur's 3d exponent is sent";
  EXPECT_NE(Row(zandor, 8)[8], 0) << "oxygen's G1 is sent for the INDO terms";
  const std::vector<double> none(12, 0.0);
  struct Case {
    int32_t z;
    const char* why;
  };
  const Case empty[] = {{3, "lithium has CNDO values but no Zandor type"},
                        {35, "bromine has a Zandor type but no line in the default set"},
                        {53, "nor has iodine"},
                        {10, "neon has neither"}};
  for (const Case& c : empty) EXPECT_EQ(Row(zandor, c.z), none) << c.why;
  EXPECT_EQ(ZandorTypeOfElement(17), "CL");
  EXPECT_EQ(ZandorTypeOfElement(3), "");
}

TEST_F(ZandorUpload, ValuesSavedIntoTheSetReachTheUploadWhereTheServerReadsThem) {
  ZandorParameterRecord oxygen;
  oxygen.typeName = "O";
  ReadZandorParameters(&oxygen);
  ASSERT_TRUE(oxygen.found);
  oxygen.values[6] = -30;  // beta0
  oxygen.values[8] = 12;   // G1
  oxygen.values[9] = 5;    // not used
  oxygen.values[12] = -99; // the free atom's energy under INDO
  WriteZandorParameters(oxygen);
  ZandorParameterRecord phosphorus;
  phosphorus.typeName = "P";
  for (int k = 0; k < kZandorValues; ++k) phosphorus.values[k] = k + 1;
  WriteZandorParameters(phosphorus);

  const std::vector<double> zandor = ZandorUploadValues();
  const std::vector<double> o = Row(zandor, 8);
  EXPECT_EQ(o[6], -30);
  EXPECT_EQ(o[8], 12);
  EXPECT_EQ(o[10], -99) << "values 12-14 go to the free-atom columns 10-12";
  EXPECT_EQ(std::count(o.begin(), o.end(), 5.0), 0) << "value 10 has no column";
  EXPECT_EQ(Row(zandor, 15), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14}));
  EXPECT_EQ(Row(zandor, 1), Row(ReadSemiEmpiricalBlock(1, SemiEmpiricalOrder::FileMajor).values, 1))
      << "the other types keep their values";
  // The upload the run compares with what the server holds changes, so the
  // next run starts the server on the new values.
  EXPECT_EQ(BuildSemiEmpiricalUpload(11).values, wire::EncodeDoubles(zandor));
}

}  // namespace
