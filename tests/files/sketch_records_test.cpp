// Sketch records: a system written and read back keeps its atoms, charges and
// bonds and gives the same stream again; records split between chunks are
// joined; damaged streams are refused and leave the system as it was; nested
// groups number their objects apart; sketch files through the file types.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/molecule_ops.h"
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
std::string Bond(uint16_t a, uint16_t b, uint8_t order) {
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

TEST_F(SketchTest, GroupsNumberTheirObjectsApartAndBadBondsAreLeftOut) {
  // Group 0: atoms 0 and 1; an inner group with its own atoms 0 and 1 and a
  // bond between them; after its close a bond between the outer atoms, and
  // one to an object that does not exist.
  const std::string stream = Atom(6, 0, 0) + Atom(8, 300, 0) + Record(19, "") + Atom(7, 0, 600) +
                             Atom(7, 300, 600) + Bond(0, 1, 3) + kEnd + Bond(0, 1, 2) + Bond(0, 9, 1) + kEnd;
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
