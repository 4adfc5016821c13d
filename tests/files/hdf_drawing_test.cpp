// The HDF drawing: which atoms take part (no hydrogens, nothing hidden or cut
// away by the slab), the frames, lines, atom records and labels they give,
// screen points pulled into the 16-bit range, and a drawing broken off by
// Cancel that replaces nothing.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/view_matrix.h"
#include "files/file_types.h"
#include "files/hdf_drawing.h"
#include "kvn_fixture.h"

namespace kvn_test {
namespace {

// Ethanol with its hydrogens.
const char* const kEthanol =
    "mol 1\n"
    "atom 1 C1 C ** - 0 0 0 0 4 2 s 4 s 5 s 6 s\n"
    "atom 2 C2 C ** - 0 1.5 0 0 4 1 s 3 s 7 s 8 s\n"
    "atom 3 O O ** - 0 2 1.2 0 2 2 s 9 s\n"
    "atom 4 H1 H ** - 0 -0.5 0.9 0 1 1 s\n"
    "atom 5 H2 H ** - 0 -0.5 -0.9 0 1 1 s\n"
    "atom 6 H3 H ** - 0 -0.3 0 -1 1 1 s\n"
    "atom 7 H4 H ** - 0 2 -0.9 0 1 2 s\n"
    "atom 8 H5 H ** - 0 2 0 1 1 2 s\n"
    "atom 9 H6 H ** - 0 2.9 1.2 0 1 3 s\n"
    "endmol 1\n";

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class HdfDrawingTest : public KvnTest {
 protected:
  std::vector<std::string> Drawing() {
    const std::string path = folders_.File("drawing.hdf");
    SetFileType(kFileTypeHdf);
    EXPECT_EQ(WriteMoleculeFile(path.c_str(), 0, 0, monitor_), 1);
    SetFileType(kFileTypeKvn);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_FALSE(line.empty() || line.back() != '\r') << "lines end in CR LF";
      if (!line.empty()) line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& head) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (line.rfind(head, 0) == 0) out.push_back(line);
    return out;
  }
};

TEST_F(HdfDrawingTest, EthanolShowsItsHeavyAtomsOneFrameAndOneLabel) {
  ResetView();
  ASSERT_EQ(Read(kEthanol), 0);
  const std::vector<std::string> lines = Drawing();
  const std::vector<std::string> primitives = Starting(lines, "\"PRIMITIVE\"");
  ASSERT_EQ(primitives.size(), 3u);
  // In tree order: the lines C1-C2 and C2-O (single bonds, kind 100, the
  // later atom first), then the oxygen's frame (frame 1, atom 3).
  EXPECT_TRUE(StartsWith(primitives[0], "\"PRIMITIVE\",1,100,#FALSE#,0,-2147483640,2,1,")) << primitives[0];
  EXPECT_TRUE(StartsWith(primitives[1], "\"PRIMITIVE\",2,100,#FALSE#,0,-2147483640,3,2,")) << primitives[1];
  EXPECT_TRUE(StartsWith(primitives[2], "\"PRIMITIVE\",3,4,1,-2147483640,")) << primitives[2];
  EXPECT_TRUE(EndsWith(primitives[2], ",3"));
  const std::vector<std::string> atoms = Starting(lines, "\"ATOM\"");
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_TRUE(StartsWith(atoms[0], "\"ATOM\",1,\"C\","));
  EXPECT_TRUE(EndsWith(atoms[1], ",2,1,1,3,1")) << "the hydrogens are left out of the pairs: " << atoms[1];
  EXPECT_TRUE(StartsWith(atoms[2], "\"ATOM\",3,\"O\","));
  EXPECT_TRUE(EndsWith(atoms[2], ",1,2,1"));
  EXPECT_EQ(Starting(lines, "\"LABEL\""), std::vector<std::string>{"\"LABEL\",1,\"O\""});
  EXPECT_EQ(lines.size(), 7u);
}

TEST_F(HdfDrawingTest, AnAtomCutAwayBySlabIsNeitherDrawnNorListed) {
  ResetView();
  ASSERT_EQ(Read(kEthanol), 0);
  // The oxygen far behind the others, beyond the far plane.
  AtomsOf(workspace_)[2]->point.z = -1000;
  AtomsOf(workspace_)[2]->point.colourWord |= 0x80;
  SetClippingEnabled(true);
  const std::vector<std::string> lines = Drawing();
  SetClippingEnabled(false);
  EXPECT_TRUE(Starting(lines, "\"LABEL\"").empty());
  const std::vector<std::string> atoms = Starting(lines, "\"ATOM\"");
  ASSERT_EQ(atoms.size(), 2u);
  EXPECT_TRUE(EndsWith(atoms[1], ",1,1,1")) << "one pair, the oxygen left out: " << atoms[1];
  EXPECT_EQ(Starting(lines, "\"PRIMITIVE\"").size(), 1u);
}

TEST_F(HdfDrawingTest, CancelAnywhereLeavesTheOldFileAsItWas) {
  ResetView();
  ASSERT_EQ(Read(kEthanol), 0);
  const std::string path = folders_.File("kept.hdf");
  // Three heavy atoms: the frames and lines, the atom records and the labels
  // ask three times each.
  struct Case {
    int cancelAt;
    int32_t result;
  };
  const Case cases[] = {{1, 0}, {3, 0}, {4, 0}, {7, 0}, {9, 0}, {10, 1}};
  for (const Case& c : cases) {
    { std::ofstream(path, std::ios::binary) << "old drawing"; }
    monitor_.checks = 0;
    monitor_.cancelAt = c.cancelAt;
    SetFileType(kFileTypeHdf);
    EXPECT_EQ(WriteMoleculeFile(path.c_str(), 0, 0, monitor_), c.result) << c.cancelAt;
    SetFileType(kFileTypeKvn);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (c.result == 0) {
      EXPECT_EQ(text.str(), "old drawing") << c.cancelAt;
    } else {
      EXPECT_TRUE(EndsWith(text.str(), "\"LABEL\",1,\"O\"\r\n")) << text.str();
    }
  }
  monitor_.cancelAt = 0;
}

TEST_F(HdfDrawingTest, FarPointsArePulledTowardTheOrigin) {
  struct Case {
    int32_t x, y, wantX, wantY;
  };
  const Case cases[] = {
      {65534, 100, 32767, 50}, {-65534, 100, -32767, 50}, {100, 65534, 50, 32767},
      {40000, 80000, 16383, 32767}, {32767, -32767, 32767, -32767},
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    ClampHdfPoint(&x, &y);
    EXPECT_EQ(x, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(y, c.wantY) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace kvn_test
