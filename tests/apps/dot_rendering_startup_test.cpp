// Atoms drawn as dots in the running program's OpenGL view: a lone carbon
// drawn as dots shows its dots, water drawn as dots shows dots and no bond
// bodies, the picture copied to a file shows them too, and no atom is of a
// kind the view does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script_answers.h"
#include "view/dot_surfaces.h"

namespace {

using namespace startup_scripts;

class DotRenderingInTheProgram : public WaterInTheProgram {
 protected:
  DotRenderingInTheProgram() : WaterInTheProgram("dot-rendering") {}
};

TEST_F(DotRenderingInTheProgram, AtomsDrawnAsDotsShowTheirDots) {
  int loneCarbon = -1, water = -1, waterSticks = -1;
  int32_t dotAtoms = -1;
  ASSERT_EQ(RunStartScript("create-atom 6\nrender-method = dots\n",
                           [&] {
                             loneCarbon = Lit(Capture());
                             dotAtoms = GetDotSurfaceStats().atoms;
                           }),
            0)
      << messages_;
  const std::string lone = messages_;
  ASSERT_EQ(Run([&] {
              Script("render-method = sticks\n");
              waterSticks = Lit(Capture());
              Script("render-method = dots\n");
              water = Lit(Capture());
            }),
            0)
      << messages_;
  if (loneCarbon == 0 && water == 0) GTEST_SKIP() << "no OpenGL surface to draw on";
  EXPECT_EQ(dotAtoms, 1);
  EXPECT_GT(loneCarbon, 100) << "the carbon's dots";
  EXPECT_GT(water, 100);
  EXPECT_NE(water, waterSticks);
  EXPECT_EQ((lone + messages_).find("vertex render type unknown"), std::string::npos) << lone << messages_;
}

// The lit pixels of a 24-bit bitmap file; -1 when it is none.
int LitInBitmap(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24) return -1;
  const size_t start = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | size_t(bytes[13]) << 24;
  int lit = 0;
  for (size_t i = start; i + 2 < bytes.size(); i += 3) lit += bytes[i] + bytes[i + 1] + bytes[i + 2] > 60 ? 1 : 0;
  return lit;
}

// The picture copied to a file: a lone carbon and the alanine dipeptide drawn
// as dots each show their dots, and nothing is drawn of an unknown kind.
TEST_F(DotRenderingInTheProgram, TheCopiedPictureShowsTheDots) {
  const std::filesystem::path alanine = std::filesystem::path(QUELMAR_TEST_DATA) / "../../data/samples/alanine-dipeptide.kvn";
  struct Case {
    const char* what;
    std::string open;
  };
  const Case cases[] = {
      {"a lone carbon", "create-atom 6\n"},
      {"the alanine dipeptide", "open-file \"" + alanine.string() + "\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path picture = Folder() / "picture";
    bool drawn = false;
    ASSERT_EQ(RunStartScript(c.open + "render-method = dots\nimage-destination-file = true\n"
                                      "image-destination-clipboard = false\nimage-file-name = \"" +
                                 picture.string() + "\"\nmenu-edit-copy-image\n",
                             [&] { drawn = !Capture().empty(); }),
              0)
        << messages_;
    if (!drawn) GTEST_SKIP() << "no OpenGL surface to draw on";
    EXPECT_GT(LitInBitmap(picture.string() + ".bmp"), 1000) << "the dots";
    EXPECT_EQ(messages_.find("render type unknown"), std::string::npos) << messages_;
  }
}

}  // namespace
