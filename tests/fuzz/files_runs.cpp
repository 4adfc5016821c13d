// Mutation runs of the molecule readers: kvn, coordinate text, sketch
// streams, PDB files and water boxes. A failed read leaves nothing behind.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "building/residue_templates.h"
#include "core/error_frames.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "files/coordinate_text.h"
#include "files/file_types.h"
#include "files/kvn_reader.h"
#include "files/kvn_writer.h"
#include "core/memory_blocks.h"
#include "core/molecule_ops.h"
#include "files/pdb_writer.h"
#include "files/pdb_reader.h"
#include "files/reader_fuzzing.h"
#include "files/sketch_clipboard.h"
#include "files/sketch_records.h"
#include "files/water_box.h"
#include "kvn_fixture.h"
#include "mutation_run.h"

namespace kvn_test {
namespace {

using fuzz_runs::RunMutations;
using fuzz_runs::Slurp;

const std::string kNumbers = std::string("0123456789 -.+eE\n\t;\"") + '\0';

std::string Sample(const char* name) { return Slurp(std::string(QUELMAR_BIN_DIR) + "/data/samples/" + name); }

class FuzzFiles : public KvnTest {
 protected:
  // Runs a read under its own frame; answers the error number (0 when none).
  template <typename Body>
  static int32_t Raised(Body body) {
    ErrorFrame frame;
    int32_t id = 0;
    try {
      body();
    } catch (const NumberedError& e) {
      id = e.id;
    }
    PopErrorFrame(1);
    return id;
  }
  // Every atom read has a finite position within `limit` on each axis.
  void ExpectSaneAtoms(const std::string& input, double limit) {
    TreeWalker walker;
    BeginWalk(&walker, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
    while (TreeNode* node = NextWalkNode(&walker)) {
      const AtomNode* atom = static_cast<const AtomNode*>(node);
      for (double v : {atom->point.x, atom->point.y, atom->point.z})
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= limit) << v << " in " << input.substr(0, 400);
    }
  }
  // The PDB text written of what was read: no "nan" or "inf", no record
  // wider than its 80 columns.
  void ExpectSanePdbWriting(const std::string& input) {
    std::string written;
    ASSERT_EQ(Raised([&] { written = WritePdbText(); }), 0) << input.substr(0, 400);
    size_t start = 0;
    while (start < written.size()) {
      size_t end = written.find('\n', start);
      if (end == std::string::npos) end = written.size();
      const std::string line = written.substr(start, end - start);
      ASSERT_LE(line.size(), 80u) << line;
      ASSERT_EQ(line.find("nan"), std::string::npos) << line;
      ASSERT_EQ(line.find("inf"), std::string::npos) << line;
      start = end + 1;
    }
  }
  // What was read, saved as the native text, reads again with as many atoms.
  void ExpectNativeSaveReadsBack(const std::string& input) {
    const int32_t atoms = CountAtomsInNode(GetWorkspace());
    char* written = nullptr;
    ASSERT_EQ(Raised([&] { written = WriteKvnToMemory(nullptr, "fuzz"); }), 0) << input.substr(0, 400);
    const std::string saved = written != nullptr ? written : "";
    FreeMemory(written);
    EmptySystemAfterFuzzInput();
    int32_t result = 0;
    ASSERT_EQ(Raised([&] { result = ReadKvnFromMemory(saved.c_str(), "fuzz.kvn", 0, SilentReadMonitor()); }), 0)
        << "saved from:\n" << input.substr(0, 2000);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(CountAtomsInNode(GetWorkspace()), atoms);
  }
  void ExpectEmpty(const std::string& input) {
    ASSERT_EQ(CountMolecules(), 0) << input.substr(0, 400);
    ASSERT_EQ(CountChildren(kAnnotationNodeType), 0) << input.substr(0, 400);
  }
};

// The native text and coordinate text take any position within
// kMaxCoordinate of the origin (a molecule far away is still a molecule),
// never a NaN, an infinity or a coordinate whose sums overflow.
TEST_F(FuzzFiles, Kvn) {
  std::vector<std::string> seeds = {Sample("water.kvn"), Sample("benzene.kvn"), Sample("alanine-dipeptide.kvn"),
                                    "mol 1\natom 1 - O ** - 0 1e308 0 0 0\nendmol 1\n"};
  RunMutations(
      "kvn", seeds, kNumbers + "abcdehinst*",
      [&](const std::string& in) {
        const std::string text = in.substr(0, in.find('\0'));
        int32_t result = 0;
        const int32_t error =
            Raised([&] { result = ReadKvnFromMemory(text.c_str(), "fuzz.kvn", 0, SilentReadMonitor()); });
        if (error == 0 && result == 1) ExpectSaneAtoms(in, kMaxCoordinate);
        EmptySystemAfterFuzzInput();
        return error == 0 && result == 1;
      },
      [&](const std::string& in) { ExpectEmpty(in); });
}

TEST_F(FuzzFiles, CoordinateText) {
  const std::vector<std::string> seeds = {
      ";water\n0 1\n   8     0.100    0.200    0.300  \n   1     0.900    0.200    0.300  \n"
      "   1    -0.200    1.100    0.300  \n",
      "0 1\n   8  1e308  0  0\n   1  -1e308  0  0\n"};
  RunMutations(
      "xyz", seeds, kNumbers + "xnaif",
      [&](const std::string& in) {
        std::string bytes = in.empty() ? std::string("\n") : in;
        std::FILE* stream = ::fmemopen(bytes.data(), bytes.size(), "r");
        if (stream == nullptr) return false;
        int32_t result = 0;
        const int32_t error = Raised([&] { result = ReadCoordinateText(stream, "fuzz.xyz", 0, SilentReadMonitor()); });
        std::fclose(stream);
        if (error == 0 && result == 1) ExpectSaneAtoms(in, kMaxCoordinate);
        EmptySystemAfterFuzzInput();
        return error == 0 && result == 1;
      },
      [&](const std::string& in) { ExpectEmpty(in); });
}

TEST_F(FuzzFiles, Sketch) {
  std::vector<std::string> seeds;
  for (const char* name : {"benzene.kvn", "alanine-dipeptide.kvn"}) {
    ASSERT_EQ(Read(Sample(name)), 0);
    std::vector<uint8_t> stream = MakeSketchStream(false, monitor_);
    seeds.emplace_back(stream.begin(), stream.end());
    EmptySystemAfterFuzzInput();
  }
  RunMutations(
      "skc", seeds, "",
      [](const std::string& in) { return FuzzSketchStream(reinterpret_cast<const uint8_t*>(in.data()), in.size()) == 1; },
      [&](const std::string& in) { ExpectEmpty(in); });
}

// Pasted sketches: the clipboard's picture (metafile and chunks), as another
// program may have left it.
TEST_F(FuzzFiles, SketchPicture) {
  std::vector<std::string> seeds;
  for (const char* name : {"benzene.kvn", "alanine-dipeptide.kvn"}) {
    ASSERT_EQ(Read(Sample(name)), 0);
    std::vector<uint8_t> picture = MakeSketchPicture(MakeSketchStream(false, monitor_));
    seeds.emplace_back(picture.begin(), picture.end());
    EmptySystemAfterFuzzInput();
  }
  RunMutations(
      "skcpicture", seeds, "",
      [&](const std::string& in) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
        std::vector<std::string> chunks = SketchChunksOfPicture({bytes, in.size()});
        std::vector<std::string_view> views(chunks.begin(), chunks.end());
        int32_t result = 0;
        int32_t error = Raised([&] { result = ReadSketchChunks(views, "pasted", monitor_); });
        if (error != 0 || result == 0) ExpectEmpty(in);
        EmptySystemAfterFuzzInput();
        return error == 0 && result == 1;
      });
}

TEST_F(FuzzFiles, Pdb) {
  std::vector<std::string> seeds = {Slurp(std::string(QUELMAR_TEST_DATA) + "/pdb/rna_old_names.pdb")};
  const std::string helix = Slurp("/usr/share/pymol/test/dat/helix_amber.pdb");
  if (!helix.empty()) seeds.push_back(helix);
  RunMutations(
      "pdb", seeds, kNumbers + "ATOMHETCONSBDLXRA",
      [&](const std::string& in) {
        int32_t result = 0;
        int32_t error = Raised([&] { result = ReadPdbText(in, "fuzz.pdb", monitor_); });
        if (error != 0 || result == 0) ExpectEmpty(in);
        // What was taken is sane: finite positions the columns can hold,
        // written back without "nan" and within the record's width.
        if (error == 0 && result == 1) {
          ExpectSaneAtoms(in, 9999.999);
          ExpectSanePdbWriting(in);
          ExpectNativeSaveReadsBack(in);
        }
        EmptySystemAfterFuzzInput();
        ClearCommentText();
        return error == 0 && result == 1;
      });
  FreeResidueTemplateCache();
}

// The molecule files by path, every built-in type: a device or a pipe that
// never ends is refused, not read without end.
TEST_F(FuzzFiles, EndlessMoleculeFiles) {
  for (int32_t type : {kFileTypeKvn, kFileTypePdb, kFileTypeCoordinates, kFileTypeSketch}) {
    SetFileType(type);
    fuzz_runs::ExpectEndlessInputsRefused("molecule-" + std::to_string(type), folders_.File(""),
                                          [&](const std::string& path) {
                                            const int32_t error = Raised([&] { ReadMoleculeFile(path.c_str(), nullptr, 0); });
                                            ExpectEmpty(path);
                                            EmptySystemAfterFuzzInput();
                                            return error == 0;
                                          });
  }
}

TEST_F(FuzzFiles, WaterBox) {
  SetCurrentForceFieldValue(kAmber);
  const std::string shipped = Slurp(std::string(QUELMAR_BIN_DIR) + "/data/waterbox/spc216.wbx");
  ASSERT_GT(shipped.size(), 80u + 24u + 72u * 30u);
  const std::vector<std::string> seeds = {shipped.substr(0, 80 + 24 + 72 * 30)};
  const std::string path = folders_.File("box.wbx");
  RunMutations("wbx", seeds, "", [&](const std::string& in) {
    std::ofstream(path, std::ios::binary) << in;
    const double inner[3] = {1, 1, 1};
    const double half[3] = {6, 6, 6};
    int32_t error = Raised([&] { ReadWaterBoxFile(path.c_str(), inner, half, 2, monitor_); });
    if (error != 0) ExpectEmpty(in);
    EmptySystemAfterFuzzInput();
    return error == 0;
  });
  const double inner[3] = {1, 1, 1};
  const double half[3] = {6, 6, 6};
  fuzz_runs::ExpectEndlessInputsRefused("wbx", folders_.File(""), [&](const std::string& endless) {
    const int32_t error = Raised([&] { ReadWaterBoxFile(endless.c_str(), inner, half, 2, monitor_); });
    ExpectEmpty(endless);
    EmptySystemAfterFuzzInput();
    return error == 0;
  });
}

}  // namespace
}  // namespace kvn_test
