// Sketch records: a system written and read back keeps its atoms, charges and
// bonds and gives the same stream again; records split between chunks are
// joined; damaged streams are refused and leave the system as it was; nested
// groups number their objects apart; stereo centres travel as wedges; sketch
// files through the file types.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "building/build_services.h"
#include "building/chirality_constraints.h"
#include "building/constraints.h"
#include "building/stereochemistry.h"
#include "core/molecule_ops.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "files/file_types.h"
#include "files/reader_fuzzing.h"
#include "files/sketch_records.h"
#include "kvn_fixture.h"
#include "lexory/ids.h"

namespace kvn_test {
namespace {

// A record as bytes.
std::string Record(uint8_t tag, const std::string& payload) {
  std::string r(1, static_cast<char>(tag));
  const uint16_t length = static_cast<uint16_t>(payload.size() + 2);
  r += static_cast<char>(length & 0xFF);
  r += static_cast<char>(length >> 8);
  return r + payload;
}
std::string Word(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Doubles(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) out.append(reinterpret_cast<const char*>(&v), 8);
  return out;
}
std::string Atom(int element, double x, double y) {
  return Record(3, "\x21") + Record(22, Doubles({x, y})) + Record(23, Word(static_cast<uint16_t>(element)));
}
std::string BondRecord(uint16_t a, uint16_t b, uint8_t order) {
  return Record(3, "\x20") + Record(39, Word(a) + Word(b)) + Record(40, std::string(1, static_cast<char>(order)));
}
const std::string kEnd = Record(20, "");
// The acetate fixture once it went through a sketch: whole charges.
const char* const kAcetateFromSketch = "|6q0-1:1-4:1 6q1-0:1-2:2-3:1 8q0-1:2 8q-1-1:1 1q0-0:1 |11q1 ";

class SketchTest : public KvnTest {
 public:
  void SetUp() override {
    KvnTest::SetUp();
    ResetView();
  }

  std::string Stream() {
    std::vector<uint8_t> bytes = MakeSketchStream(false, monitor_);
    return std::string(bytes.begin(), bytes.end());
  }

  // Reads the stream in the given chunks; the error (0 read, -1 Cancel).
  int32_t ReadChunks(const std::vector<std::string_view>& chunks) {
    int32_t id = 0;
    ErrorFrame frame;
    try {
      if (ReadSketchChunks(chunks, "test.skc", monitor_) == 0) id = -1;
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }
  int32_t ReadStream(const std::string& bytes) { return ReadChunks({std::string_view(bytes)}); }

  // Acetate with its charges, and a lone ion.
  void ReadAcetate() {
    ASSERT_EQ(Read("mol 1\natom 1 C1 C ** - 0 0 0 0 2 2 s 5 s\natom 2 C2 C ** - 0.5 1.5 0 0 3 1 s 3 d 4 s\n"
                   "atom 3 O1 O ** - -0.5 2.1 1.1 0 1 2 d\natom 4 O2 O ** - -1 2.1 -1.1 0.5 1 2 s\n"
                   "atom 5 H1 H ** - 0 -0.4 1 0 1 1 s\nendmol 1\nmol 2\natom 1 NA Na ** - 1 6 0 -2 0\nendmol 2\n"),
              0);
  }

  std::string Chemistry() {
    std::string out;
    for (MoleculeNode* m : MoleculesOf(workspace_)) {
      out += "|";
      std::vector<AtomNode*> atoms = AtomsOf(m);
      for (AtomNode* a : atoms) {
        out += std::to_string(a->element) + "q" + std::to_string(std::lround(a->charge));
        for (int i = 0; i < a->neighbourCount; ++i)
          for (size_t k = 0; k < atoms.size(); ++k)
            if (atoms[k] == a->neighbours[i]) out += "-" + std::to_string(k) + ":" + std::to_string(a->bondOrders[i]);
        out += " ";
      }
    }
    return out;
  }
};

TEST_F(SketchTest, ASketchReadBackKeepsAtomsChargesAndBondsAndWritesTheSameStream) {
  ReadAcetate();
  std::vector<ProjectedPoint> before;
  double minX = 1e9, minY = 1e9, minZ = 1e9;
  for (AtomNode* a : AtomsOf(workspace_)) {
    before.push_back(a->point);
    minX = std::min(minX, a->point.x);
    minY = std::min(minY, a->point.y);
    minZ = std::min(minZ, a->point.z);
  }
  const std::string stream = Stream();
  // Tag 2 carries the object count: 6 atoms, 4 bonds, 2 groups.
  ASSERT_GE(stream.size(), 9u);
  EXPECT_EQ(static_cast<uint8_t>(stream[7]), 12);
  NewDocument();
  ResetView();
  ASSERT_EQ(ReadStream(stream), 0);
  EXPECT_EQ(Chemistry(), kAcetateFromSketch)
      << "charges rounded half away from zero: 0.5 -> 1, -0.5 -> 0";
  std::vector<AtomNode*> after = AtomsOf(workspace_);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(after[i]->point.x, before[i].x - minX, 1e-9) << i;
    EXPECT_NEAR(after[i]->point.y, before[i].y - minY, 1e-9) << i;
    EXPECT_NEAR(after[i]->point.z, before[i].z - minZ, 1e-9) << i;
  }
  EXPECT_EQ(Stream(), stream);
}

TEST_F(SketchTest, ARecordSplitBetweenChunksAnywhereIsJoined) {
  ReadAcetate();
  const std::string stream = Stream();
  NewDocument();
  ASSERT_EQ(ReadStream(stream), 0);
  const std::string chemistry = Chemistry();
  for (size_t cut = 1; cut < 40; ++cut) {
    NewDocument();
    std::string_view all(stream);
    ASSERT_EQ(ReadChunks({all.substr(0, cut), all.substr(cut, 7), all.substr(cut + 7)}), 0) << cut;
    EXPECT_EQ(Chemistry(), chemistry) << cut;
  }
}

TEST_F(SketchTest, DamagedStreamsAreRefusedAndChangeNothing) {
  ReadAcetate();
  const std::string before = Write();
  const std::string one = Atom(6, 0, 0);
  struct Case {
    std::string bytes;
    int32_t error;
  };
  const Case cases[] = {
      {one + Record(200, std::string(97, 'x')) + kEnd, 0},               // size 100: taken
      {one + Record(200, std::string(98, 'x')) + kEnd, kSketchDamaged},  // size 101
      {one + Record(22, Doubles({1})) + kEnd, kSketchDamaged},           // position cut short
      {Record(22, Doubles({1, 2})) + kEnd, kSketchDamaged},              // position before any atom
      {one + Record(40, "\x01") + kEnd, kSketchDamaged},                 // order before any bond
      {one + Record(42, "\x01") + kEnd, kSketchDamaged},
      {one + std::string("\x03\x05", 2), kSketchDamaged},                // record cut by the end
      {one + std::string("\x03\x01\x00", 3), kSketchDamaged},            // length below its own size
      {Atom(6, 0, 0) + Atom(8, 0, 300) + BondRecord(0, 1, 1) + Record(41, "") + kEnd, kSketchDamaged},  // wedge cut short
      {Atom(6, 0, 0) + Atom(8, 0, 300) + BondRecord(0, 1, 1) + Record(41, "\x01") + kEnd,
       kErrChiralityTooFewNeighbours},                                   // a wedge at no centre
      {Atom(6, 0, 0) + Atom(8, 0, 300) + BondRecord(0, 1, 1) + Record(41, "\x03") + kEnd, 0},  // no sense: ignored
      {one + Record(41, "\x01") + kEnd, 0},                               // no bond yet: ignored
      {std::string(), kKvnNoData},
      {Record(1, "\x01") + kEnd, kKvnNoData},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadStream(c.bytes), c.error) << c.bytes.size();
    if (c.error != 0) {
      EXPECT_EQ(Write(), before) << c.bytes.size();
    }
    NewDocument();
    ReadAcetate();
  }
  std::string deep = one;
  for (int i = 0; i <= kSketchMaxDepth; ++i) deep += Record(19, "");
  EXPECT_EQ(ReadStream(deep + kEnd), kSketchDamaged);
  EXPECT_EQ(Write(), before);
  const std::string whole = Stream();
  monitor_.checks = 0;
  monitor_.cancelAt = 3;
  EXPECT_EQ(ReadStream(whole), -1);
  EXPECT_EQ(Write(), before);
}

class SketchStereoTest : public SketchTest {
 public:
  void SetUp() override {
    SketchTest::SetUp();
    ResetBuildServices();
    InstallBuildServices();
  }
  void TearDown() override {
    DeleteAllConstraints();
    ResetBuildServices();
    SketchTest::TearDown();
  }
  void NewDocument() {
    DeleteAllConstraints();
    SketchTest::NewDocument();
  }

  // Two stereo centres, one R and one S: C1(F, Cl, H) bonded to C2(Br, O, H).
  void ReadTwoCentres() {
    ASSERT_EQ(Read("mol 1\n"
                   "atom 1 C1 C ** - 0 0 0 0 4 2 s 3 s 4 s 5 s\n"
                   "atom 2 C2 C ** - 0 1.5 0 0 4 1 s 6 s 7 s 8 s\n"
                   "atom 3 F F ** - 0 -0.5 0.94 0 1 1 s\n"
                   "atom 4 Cl Cl ** - 0 -0.5 -0.47 0.82 1 1 s\n"
                   "atom 5 H1 H ** - 0 -0.5 -0.47 -0.82 1 1 s\n"
                   "atom 6 Br Br ** - 0 2 0.94 0 1 2 s\n"
                   "atom 7 O O ** - 0 2 -0.47 -0.82 1 2 s\n"
                   "atom 8 H2 H ** - 0 2 -0.47 0.82 1 2 s\nendmol 1\n"),
              0);
  }

  static std::vector<AtomNode*> Centres() {
    std::vector<AtomNode*> centres;
    for (AtomNode* atom : AtomsOf(GetWorkspace()))
      if (atom->element == 6) centres.push_back(atom);
    return centres;
  }

  // Per centre: its R/S label, whether its constraint asks for the present
  // sense, and the element of the reference neighbour.
  static std::string Senses() {
    std::string out;
    for (AtomNode* centre : Centres()) {
      out += GetAtomChirality(centre);
      const ConstraintRecord* record = FindChiralityConstraint(centre);
      if (record == nullptr) {
        out += " none ";
        continue;
      }
      out += ChiralityAgreesIn3D(record) ? " kept " : " inverted ";
      out += std::to_string(record->atoms[1]->element) + "|";
    }
    return out;
  }

  static int CountTag(const std::string& stream, uint8_t tag) {
    int count = 0;
    for (size_t at = 0; at + 3 <= stream.size();) {
      if (static_cast<uint8_t>(stream[at]) == tag) ++count;
      at += static_cast<size_t>(static_cast<uint8_t>(stream[at + 1]) | (static_cast<uint8_t>(stream[at + 2]) << 8)) + 1;
    }
    return count;
  }
};

TEST_F(SketchStereoTest, StereoCentresKeepTheirSenseThroughASketch) {
  // The constraints ask for the present sense or the inverted one; the
  // sketch is written in a turned view and read in another, which changes
  // neither the wedges' meaning nor R and S.
  // Set in the other order, the second centre takes the first as its
  // reference, so the bond between them carries the second centre's wedge.
  struct Case {
    bool invertFirst, invertSecond, secondSetFirst;
    double writeTurn, readTurn;
  };
  const Case cases[] = {
      {false, false, false, 0, 0},   {false, true, false, 0, 0},     {true, false, true, 0, 0},
      {true, false, false, 0.7, 0},  {true, true, true, 2.1, -2.0},  {false, true, true, 3.0, 2.6},
  };
  for (const Case& c : cases) {
    NewDocument();
    ResetView();
    ReadTwoCentres();
    const std::vector<AtomNode*> centres = Centres();
    ASSERT_EQ(centres.size(), 2u);
    ASSERT_EQ(std::string() + GetAtomChirality(centres[0]) + GetAtomChirality(centres[1]), "RS");
    if (c.secondSetFirst) ASSERT_TRUE(SetChiralityConstraint(centres[1], c.invertSecond, false, true));
    ASSERT_TRUE(SetChiralityConstraint(centres[0], c.invertFirst, false, true));
    if (!c.secondSetFirst) ASSERT_TRUE(SetChiralityConstraint(centres[1], c.invertSecond, false, true));
    const std::string senses = Senses();
    AffineMatrix view = GetViewMatrix();
    RotateMatrixPair(std::sin(c.writeTurn), std::cos(c.writeTurn), &view, 1);
    RotateMatrixPair(std::sin(c.writeTurn / 2), std::cos(c.writeTurn / 2), &view, 0);
    SetViewMatrix(view);
    const std::string stream = Stream();
    EXPECT_EQ(CountTag(stream, 41), 2) << c.writeTurn;

    NewDocument();
    ResetView();
    view = GetViewMatrix();
    RotateMatrixPair(std::sin(c.readTurn), std::cos(c.readTurn), &view, 1);
    SetViewMatrix(view);
    ASSERT_EQ(ReadStream(stream), 0) << c.writeTurn;
    EXPECT_EQ(Senses(), senses) << c.invertFirst << c.invertSecond << " turned " << c.writeTurn;
    if (c.writeTurn == 0 && c.readTurn == 0) {
      EXPECT_EQ(Stream(), stream) << "written again, the same stream";
    }
  }
}

TEST_F(SketchStereoTest, AWedgeDrawnTheOtherWayInvertsTheDemandedSense) {
  ReadTwoCentres();
  const std::vector<AtomNode*> centres = Centres();
  ASSERT_TRUE(SetChiralityConstraint(centres[0], false, false, true));
  std::string stream = Stream();
  // The one wedge, solid or hashed, turned into the other.
  size_t at = 0;
  for (; at + 3 <= stream.size(); at += static_cast<uint8_t>(stream[at + 1]) + 1)
    if (static_cast<uint8_t>(stream[at]) == 41) break;
  ASSERT_LT(at + 3, stream.size());
  stream[at + 3] = static_cast<char>(static_cast<uint8_t>(stream[at + 3]) == 1 ? 6 : 1);
  NewDocument();
  ASSERT_EQ(ReadStream(stream), 0);
  const ConstraintRecord* record = FindChiralityConstraint(Centres()[0]);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(ChiralityAgreesIn3D(record));
  EXPECT_EQ(FindChiralityConstraint(Centres()[1]), nullptr);
}

TEST_F(SketchStereoTest, ASelectionCarriesOnlyTheWedgesOfWholeCentres) {
  ReadTwoCentres();
  const std::vector<AtomNode*> atoms = AtomsOf(workspace_);
  ASSERT_TRUE(SetChiralityConstraint(atoms[0], false, false, true));  // reference: C2
  ASSERT_TRUE(SetChiralityConstraint(atoms[1], true, false, true));   // reference: Br
  struct Case {
    std::vector<int> selected;
    int wedges;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7}, 2},
      {{0, 1, 2, 3, 4}, 1},     // C1 whole, C2 without its neighbours
      {{0, 1, 2, 3, 5, 6, 7}, 1},  // C1 without its hydrogen
      {{0, 1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    std::vector<AtomNode*> chosen;
    for (int i : c.selected) chosen.push_back(atoms[static_cast<size_t>(i)]);
    SelectionOf(chosen);
    std::vector<uint8_t> bytes = MakeSketchStream(true, monitor_);
    const std::string stream(bytes.begin(), bytes.end());
    EXPECT_EQ(CountTag(stream, 41), c.wedges) << c.selected.size();
    // What was copied pastes.
    EXPECT_EQ(ReadStream(stream), 0) << c.selected.size();
    ClearSelection();
  }
}

TEST_F(SketchStereoTest, MutatedStreamsWithWedgesLeaveNoConstraintBehind) {
  ReadTwoCentres();
  const std::vector<AtomNode*> centres = Centres();
  ASSERT_TRUE(SetChiralityConstraint(centres[0], false, false, true));
  ASSERT_TRUE(SetChiralityConstraint(centres[1], true, false, true));
  const std::string seed = Stream();
  NewDocument();
  uint32_t state = 7;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    std::string bytes = seed;
    for (int e = 0; e < 1 + static_cast<int>(next() % 3); ++e) {
      const size_t at = next() % bytes.size();
      if (next() % 4 == 0) bytes.resize(at);
      else bytes[at] = static_cast<char>(next());
      if (bytes.empty()) break;
    }
    FuzzSketchStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(CountMolecules(), 0);
    ASSERT_EQ(GetConstraintRoot()->firstChild, nullptr) << round;
  }
}

TEST_F(SketchTest, GroupsNumberTheirObjectsApartAndBadBondsAreLeftOut) {
  // Group 0: atoms 0 and 1; an inner group with its own atoms 0 and 1 and a
  // bond between them; after its close a bond between the outer atoms, and
  // one to an object that does not exist.
  const std::string stream = Atom(6, 0, 0) + Atom(8, 300, 0) + Record(19, "") + Atom(7, 0, 600) +
                             Atom(7, 300, 600) + BondRecord(0, 1, 3) + kEnd + BondRecord(0, 1, 2) + BondRecord(0, 9, 1) + kEnd;
  ClearSystem();
  ASSERT_EQ(ReadStream(stream), 0);
  EXPECT_EQ(Chemistry(), "|6q0-1:2 8q0-0:2 |7q0-1:3 7q0-0:3 ");
  ASSERT_FALSE(monitor_.progress.empty());
  EXPECT_EQ(monitor_.progress.back().id, kSketchBadBondStatus);
}

TEST_F(SketchTest, SketchFilesSaveAndOpenThroughTheFileTypes) {
  ReadAcetate();
  const std::string path = folders_.File("acetate.skc");
  SetFileType(kFileTypeSketch);
  EXPECT_EQ(WriteMoleculeFile(path.c_str(), 0, 0, monitor_), 1);
  ReadMoleculeFile(path.c_str(), nullptr, 1, monitor_);
  SetFileType(kFileTypeKvn);
  EXPECT_EQ(Chemistry(), kAcetateFromSketch);
}

TEST_F(SketchTest, MutatedStreamsNeverCrashAndLeaveNothingBehind) {
  ReadAcetate();
  const std::string seed = Stream();
  uint32_t state = 99;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int round = 0; round < 400; ++round) {
    std::string bytes = seed;
    for (int e = 0; e < 1 + static_cast<int>(next() % 4); ++e) {
      const size_t at = next() % bytes.size();
      if (next() % 3 == 0) bytes.resize(at);
      else if (!bytes.empty()) bytes[at] = static_cast<char>(next());
      if (bytes.empty()) break;
    }
    FuzzSketchStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(CountMolecules(), 0);
  }
}

}  // namespace
}  // namespace kvn_test
