// The readers under damaged input: the sample files and rich texts, mutated
// over and over, go through each reader's fuzz entry point. Nothing may
// crash, leak or stay behind in the system (a small deterministic fuzz run;
// tests/fuzz runs the same entry points under a fuzzer).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/named_selections.h"
#include "core/selections.h"
#include "files/reader_fuzzing.h"
#include "kvn_fixture.h"

namespace kvn_test {
namespace {

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : state_(seed) {}
  uint32_t Next() { return state_ = state_ * 1103515245u + 12345u; }
  // One to five edits: a byte inserted, removed or replaced, a line
  // doubled, or the text cut.
  std::string Mutate(std::string text, const std::string& alphabet) {
    int edits = 1 + static_cast<int>(Next() % 5);
    for (int e = 0; e < edits; ++e) {
      size_t at = Next() % (text.size() + 1);
      char c = alphabet[Next() % alphabet.size()];
      switch (Next() % 5) {
        case 0: text.insert(at, 1, c); break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 2:
          if (at < text.size()) text[at] = c;
          break;
        case 3: {
          size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
          start = start == std::string::npos ? 0 : start + 1;
          size_t end = text.find('\n', at);
          if (end != std::string::npos) text.insert(start, text.substr(start, end + 1 - start));
          break;
        }
        default: text.resize(at); break;
      }
    }
    return text;
  }

 private:
  uint32_t state_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* const kRichKvn =
    ";a comment\nforcefield amber\nsys 300 -1 2\nview 40 1 40 15 1 0 0 0 1 0 0 0 1 0 0 -40\n"
    "box 10 12 14\nseed 7\n"
    "mol 1 \"two words\"\nres 1 ALA 1 - A helix\natom 1 N N N3 - -0.3 0 0 0 2 2 s 3 s\n"
    "atom 2 CA C CT s 0.1 1.5 0 0 2 1 s 3 d\nvel 2 1 2 3\nmass 2 13\nformalcharge 2 1\n"
    "basisset 2 sto-3g\nextrabasisset 2 sp 0.5\natom 3 C C C - 0.5 2 1 0 2 1 s 2 d\nendres 1\nendmol 1\n"
    "mol 2 0\natom 1 O O ** - 0 5 5 5 0\nendmol 2\n"
    "selection grp 2\nselectrestraint 18 5 1.5 1 2 3\nselectatom 1 molecule 1\nselectatom 1 molecule 2\n"
    "endselection grp\n"
    "text \"a\\\\nb\" \"Arial\" 255 0 0 1 12 0 10 20 30 40 400 0 0 0 0 0\n"
    "line 1 2 3 1 0 5 6 7 8\ncircle 1 2 3 1 0 50 40 30 20 1\nrectangle 1 2 3 1 0 5 6 7 8 0\n"
    "aromaticring 3 1 1 1 2 1 3\n";

TEST_F(KvnTest, MutatedTextsNeverCrashAndLeaveNothingBehind) {
  std::vector<std::string> seeds = {kRichKvn};
  for (const char* sample : {"water.kvn", "benzene.kvn"}) {
    std::string text = Slurp(std::string(QUELMAR_BIN_DIR) + "/data/samples/" + sample);
    if (!text.empty()) seeds.push_back(text);
  }
  Mutator mutator(2024);
  int read = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::string& seed = seeds[round % seeds.size()];
    std::string text = mutator.Mutate(seed, std::string("0123456789 -.\"\\\nabcdehinst;*+eE") + '\0');
    read += FuzzKvnText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_EQ(CountMolecules(), 0) << text;
    ASSERT_EQ(CountChildren(kAnnotationNodeType), 0) << text;
  }
  // Most mutations keep a readable text; the rest fail cleanly.
  EXPECT_GT(read, 100);
  EXPECT_LT(read, 1500);
}

TEST_F(KvnTest, MutatedCoordinateTextsNeverCrashAndLeaveNothingBehind) {
  const std::string seed = ";water\n0 1\n   8     0.100    0.200    0.300  \n   1     0.900    0.200    0.300  \n"
                           "   1    -0.200    1.100    0.300  \n";
  Mutator mutator(77);
  int read = 0;
  for (int round = 0; round < 600; ++round) {
    std::string text = mutator.Mutate(seed, std::string("0123456789 -.+eExnaif;\n\t") + '\0');
    read += FuzzCoordinateText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_EQ(CountMolecules(), 0) << text;
  }
  EXPECT_GT(read, 100);
  EXPECT_LT(read, 600);
}

}  // namespace
}  // namespace kvn_test
