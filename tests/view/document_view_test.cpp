// The view's part in the document's changes: atoms read from a file take the
// rendering method and the dots of the display settings, and New and Open
// leave the "no change" method.
#include <gtest/gtest.h>

#include "core/read_monitor.h"
#include "files/file_roles.h"
#include "files/kvn_reader.h"
#include "files/kvn_records.h"
#include "files/text_stream.h"
#include "lexory/ids.h"
#include "view/document_view.h"
#include "view/view_fixture.h"

using namespace test_molecules;

namespace {

class DocumentViewTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ResetFileRoles();
    ResetKvnRecords();
    ResetTextStream();
    InstallDocumentView();
  }
  void TearDown() override {
    ResetTextStream();
    ResetKvnRecords();
    ResetFileRoles();
    ViewTest::TearDown();
  }
  std::vector<AtomNode*> ReadWater() {
    ErrorFrame frame;
    try {
      ReadKvnFromMemory("mol 1\natom 1 O O ** - 0 0 0 0 2 2 s 3 s\natom 2 H H ** - 0 1 0 0 1 1 s\n"
                        "atom 3 H H ** - 0 0 1 0 1 1 s\nendmol 1\n",
                        "water.kvn", 0, SilentReadMonitor());
    } catch (const NumberedError& e) {
      ADD_FAILURE() << "error " << e.id;
    }
    PopErrorFrame(1);
    std::vector<AtomNode*> atoms = AtomsOf(workspace_);
    std::vector<AtomNode*> last(atoms.end() - 3, atoms.end());
    return last;
  }
};

TEST_F(DocumentViewTest, AtomsReadTakeTheMethodAndDotsOfTheDisplaySettings) {
  ASSERT_EQ(Assign(kItemRenderMethod, "balls"), 0);
  SetAddDots(1);
  for (AtomNode* atom : ReadWater()) {
    EXPECT_EQ(atom->renderMethod, kMethodBalls);
    EXPECT_EQ(atom->dotSurface, 1);
  }
  // "No change" (what the rendering dialog can leave as the method) is no
  // style of its own: atoms read meanwhile are sticks.
  SetRenderMethodValue(kMethodNoChange);
  SetAddDots(0);
  for (AtomNode* atom : ReadWater()) {
    EXPECT_EQ(atom->renderMethod, kMethodSticks);
    EXPECT_EQ(atom->dotSurface, 0);
  }
}

TEST_F(DocumentViewTest, NewAndOpenLeaveTheNoChangeMethodAnnouncingIt) {
  SetRenderMethodValue(kMethodNoChange);
  view_test::Announced().clear();
  ViewOfDocument()->LeaveNoChangeMethod();
  EXPECT_EQ(GetRenderMethod(), kMethodSticks);
  EXPECT_TRUE(view_test::WasAnnounced(kItemRenderMethod));
  SetRenderMethodValue(kMethodNoChange);
  ViewOfDocument()->ResetForNew();
  EXPECT_EQ(GetRenderMethod(), kMethodSticks);
  // Another method stays as it is.
  ASSERT_EQ(Assign(kItemRenderMethod, "tubes"), 0);
  ViewOfDocument()->ResetForNew();
  EXPECT_EQ(GetRenderMethod(), kMethodTubes);
}

}  // namespace
