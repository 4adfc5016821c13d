// Sketches on the clipboard: Copy ISIS Sketch leaves a picture whose metafile
// carries the records and the "MDLSK" marker; Paste reads such a picture
// when there is no text; a large sketch travels in several chunks; pictures
// of other programs are refused and change nothing.
#include <algorithm>
#include <cstring>

#include "file_commands_fixture.h"
#include "files/sketch_clipboard.h"
#include "files/sketch_records.h"
#include "lexory/ids.h"
#include "platform/gdi/metafile.h"
#include "recording_monitor.h"

namespace files_test {
namespace {

namespace win = platform::win;

class SketchClipboardTest : public FileTest {
 protected:
  static int CountBonds() {
    int n = 0;
    for (const AtomNode* atom : AllAtoms()) n += atom->neighbourCount;
    return n / 2;
  }
  static std::vector<uint8_t> Picture() { return win::GetClipboardData(win::CF_METAFILEPICT).value_or(win::ClipboardBytes{}); }
};

TEST_F(SketchClipboardTest, ACopiedSketchHoldsTheSelectionAndPastesBack) {
  MoleculeNode* copied = Chain(3);
  Chain(2);
  std::vector<AtomNode*> atoms = AllAtoms();
  atoms[1]->element = 8;
  atoms[2]->charge = -1;
  Select({atoms[0], atoms[1], atoms[2]});
  win::SetClipboardText(0, kNitrogen);
  CopySketchToClipboard();

  // Only the picture and the marker: the text is gone.
  EXPECT_FALSE(win::IsClipboardFormatAvailable(win::CF_TEXT));
  const std::optional<win::ClipboardBytes> marker = win::GetClipboardData(win::RegisterClipboardFormat("MDLSK"));
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(*marker, win::ClipboardBytes(16, 0));
  const std::vector<uint8_t> picture = Picture();
  ASSERT_GE(picture.size(), 16u);
  EXPECT_EQ(picture[0], 8) << "anisotropic mapping";
  EXPECT_TRUE(ClipboardHasSketch());
  EXPECT_TRUE(CanPaste());

  DeleteMolecule(copied, true);
  ASSERT_EQ(AllAtoms().size(), 2u);
  PasteFromClipboard();
  std::vector<AtomNode*> after = AllAtoms();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(CountBonds(), 3);
  EXPECT_EQ(after[3]->element, 8);
  EXPECT_EQ(after[4]->charge, -1);
  EXPECT_NEAR(std::abs(after[4]->point.x - after[2]->point.x), 3.0, 1e-9) << "the chain's length in the view";
}

TEST_F(SketchClipboardTest, ALargeSketchTravelsInSeveralChunksWithFinalIds) {
  Chain(700);
  RecordingReadMonitor monitor;
  const std::vector<uint8_t> stream = MakeSketchStream(false, monitor);
  const std::vector<std::vector<uint8_t>> chunks = SplitSketchStream(stream);
  ASSERT_GE(chunks.size(), 2u);
  std::vector<uint8_t> joined;
  for (const std::vector<uint8_t>& chunk : chunks) {
    EXPECT_LT(chunk.size(), kSketchChunkBytes);
    ASSERT_GT(chunk.size(), kSketchChunkHeaderBytes);
    EXPECT_EQ(std::memcmp(chunk.data(), "MDLSK\0\0", 7), 0);
    joined.insert(joined.end(), chunk.begin() + 7, chunk.end());
  }
  EXPECT_EQ(joined, stream);
  // 700 atoms, 699 bonds and the molecule: the count and every atom's group
  // id are the final ones.
  EXPECT_EQ(stream[7] | (stream[8] << 8), 1400);

  const std::vector<std::string> carried = SketchChunksOfPicture(MakeSketchPicture(stream));
  ASSERT_EQ(carried.size(), chunks.size());
  std::vector<std::string_view> views(carried.begin(), carried.end());
  test_molecules::EndSystem();
  workspace_ = test_molecules::StartEmptySystem();
  ASSERT_EQ(ReadSketchChunks(views, "clipboard", monitor), 1);
  EXPECT_EQ(AllAtoms().size(), 700u);
  EXPECT_EQ(CountBonds(), 699);
}

TEST_F(SketchClipboardTest, PicturesOfOtherProgramsAreNotPastedAndChangeNothing) {
  Chain(2);
  // A drawing with a comment of another program, and bytes that are no metafile.
  platform::gdi::DcHandle dc = platform::gdi::CreateMetafileDc();
  platform::gdi::MoveToEx(*dc, 0, 0, nullptr);
  platform::gdi::LineTo(*dc, 10, 10);
  const uint8_t foreign[] = {'O', 'T', 'H', 'E', 'R', 0, 0, 1, 2, 3};
  ASSERT_TRUE(platform::gdi::RecordMetafileComment(*dc, foreign));
  std::vector<uint8_t> drawing(16, 0);
  std::vector<uint8_t> metafile = platform::gdi::CloseMetafile(std::move(dc));
  drawing.insert(drawing.end(), metafile.begin(), metafile.end());
  for (const std::vector<uint8_t>& picture : {drawing, std::vector<uint8_t>{1, 2, 3}}) {
    win::OpenClipboard(0);
    win::EmptyClipboard();
    win::SetClipboardData(win::CF_METAFILEPICT, picture);
    win::CloseClipboard();
    EXPECT_FALSE(ClipboardHasSketch());
    EXPECT_FALSE(CanPaste());
    EXPECT_EQ(cmdexec_test::ErrorOf([] { PasteFromClipboard(); }), kKvnNoData);
    EXPECT_EQ(AllAtoms().size(), 2u);
  }
  // Nothing selected: nothing copied, the clipboard as it was.
  EXPECT_EQ(cmdexec_test::ErrorOf([] { CopySketchToClipboard(); }), kErrNothingSelected);
  EXPECT_EQ(Picture(), std::vector<uint8_t>({1, 2, 3}));
}

}  // namespace
}  // namespace files_test
