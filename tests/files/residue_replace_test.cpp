// Replace Protein Residues driven through its menu command and dialog: a
// residue copied to the clipboard takes the place of a selected one (fitted
// on the old N, bonded on both sides, numbered in place), Cancel leaves the
// protein as it was, an empty clipboard offers to delete and join, and
// fragments or selections that do not fit are refused; a refused or cancelled
// Replace leaves the whole system as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "building/amino_acid_builder.h"
#include "building/residue_templates.h"
#include "building/residues.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/memory_blocks.h"
#include "core/molecule_ops.h"
#include "core/selections.h"
#include "core/string_pool.h"
#include "core/vector_math.h"
#include "core/view_matrix.h"
#include "files/clipboard_exchange.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "files/kvn_writer.h"
#include "files/residue_replace.h"
#include "files/undo_redo.h"
#include "files/text_stream.h"
#include "forcefield/forcefield_fixture.h"
#include "lexory/ids.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/draw_counts.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/clipboard.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

namespace {

namespace win = platform::win;
namespace gdi = platform::gdi;
using forcefield_test::RaisedBy;

Vector3 P(const AtomNode* a) { return {a->point.x, a->point.y, a->point.z}; }

std::vector<ResidueNode*> ResiduesOf(TreeNode* molecule) {
  std::vector<ResidueNode*> out;
  for (TreeNode* r = molecule->firstChild; r != nullptr; r = r->nextSibling)
    if (r->kind == kResidueNodeType) out.push_back(static_cast<ResidueNode*>(r));
  return out;
}

int CountWorkspaceMolecules() {
  int n = 0;
  for (TreeNode* m = GetWorkspace()->firstChild; m != nullptr; m = m->nextSibling) n += m->kind == kMoleculeNodeType;
  return n;
}

class ReplaceTest : public forcefield_test::ForceFieldTest {
 protected:
  void SetUp() override {
    ForceFieldTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetClipboard();
    ResetMenuDispatcher();
    ResetSelections();
    InitSelections();
    ResetTextStream();
    RegisterResidueReplace();
    InstallShellMessageBoxes();
  }

  void TearDown() override {
    SetMessageBoxPresenter(nullptr);
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    win::ResetClipboard();
    ResetMenuDispatcher();
    ResetSelections();
    ResetTextStream();
    ResetAminoAcidBuilder();
    FreeResidueTemplateCache();
    // The commands take undo copies when an earlier test of the process left
    // the undo-copy role installed: they must not outlive this test's heap.
    ResetUndoRedo();
    ResetViewState();
    ResetDocumentState();
    SystemCharge()->SetTotalCharge(0, false);
    SystemCharge()->SetMultiplicity(1, false);
    ForceFieldTest::TearDown();
  }

  // A glycine copied whole from the middle of a short chain, then the chain
  // deleted; a helix of five alanines whose middle residue is selected.
  MoleculeNode* ProteinWithGlycineOnTheClipboard() {
    AddAminoAcidResidue("ALA");
    ResidueNode* gly = AddAminoAcidResidue("GLY");
    AddAminoAcidResidue("ALA");
    Select(gly);
    CopySelectionToClipboard();
    ClearSelection();
    DeleteMolecule(GetWorkspace()->firstChild, true);
    ClearAminoChainEnd();
    SelectAlphaHelixConformation();
    for (int i = 0; i < 5; ++i) AddAminoAcidResidue("ALA");
    MoleculeNode* protein = static_cast<MoleculeNode*>(GetWorkspace()->firstChild);
    Select(ResiduesOf(protein)[2]);
    return protein;
  }

  // The protein: a refused or cancelled Replace puts back a copy of the
  // system, so nodes are looked up again afterwards.
  static MoleculeNode* Protein() { return static_cast<MoleculeNode*>(GetWorkspace()->firstChild); }

  static void Select(ResidueNode* r) {
    ClearSelection();
    SelectInCurrentSelection(1, kSelectResidues, 0, r->firstChild);
  }

  static void Replace(const std::function<void(win::WindowHandle)>& drive) {
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int number) {
      ASSERT_EQ(number, kReplaceResiduesDialog);
      drive(dialog);
    });
    EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  }
};

TEST_F(ReplaceTest, ACopiedResidueTakesThePlaceOfTheSelectedOne) {
  MoleculeNode* protein = ProteinWithGlycineOnTheClipboard();
  std::vector<ResidueNode*> before = ResiduesOf(protein);
  const Vector3 oldN = P(FindResidueAtom(before[2], {"N"}));
  Replace([](win::WindowHandle dialog) {
    EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, kReplacePositionControl)))
        << "one residue for one: the same N-C length";
    EXPECT_EQ(win::GetDlgItemText(dialog, kReplaceOffset), "0");
    EXPECT_EQ(win::GetDlgItemPosition(dialog, kReplaceRotationControl), 50);
    win::ClickDialogItem(dialog, win::IDOK);
  });
  ASSERT_EQ(CountWorkspaceMolecules(), 1) << "the fragment joined the protein";
  std::vector<ResidueNode*> after = ResiduesOf(protein);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_STREQ(GetPooledString(after[2]->nameOffset), "GLY");
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i]->sequenceNumber, static_cast<int32_t>(i) + 1);
  AtomNode* n = FindResidueAtom(after[2], {"N"});
  EXPECT_NEAR(Distance(P(n), oldN), 0, 1e-6) << "the new N on the old one";
  EXPECT_NE(GetBondOrder(FindResidueAtom(after[1], {"C"}), n), kNoBond);
  EXPECT_NE(GetBondOrder(FindResidueAtom(after[2], {"C"}), FindResidueAtom(after[3], {"N"})), kNoBond);
}

TEST_F(ReplaceTest, CancelLeavesTheProteinAndRemovesTheFragment) {
  ProteinWithGlycineOnTheClipboard();
  Replace([](win::WindowHandle dialog) {
    win::MoveDialogItem(dialog, kReplaceRotationControl, 100);
    EXPECT_NE(win::GetDlgItemText(dialog, kReplaceNewOrientation), "") << "half a turn shown";
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
  EXPECT_EQ(CountWorkspaceMolecules(), 1);
  std::vector<ResidueNode*> residues = ResiduesOf(Protein());
  ASSERT_EQ(residues.size(), 5u);
  EXPECT_STREQ(GetPooledString(residues[2]->nameOffset), "ALA");
}

TEST_F(ReplaceTest, AnEmptyClipboardOffersToDeleteAndJoin) {
  MoleculeNode* protein = ProteinWithGlycineOnTheClipboard();
  win::ResetClipboard();
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  EXPECT_EQ(ResiduesOf(protein).size(), 5u) << "No keeps everything";
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  std::vector<ResidueNode*> residues = ResiduesOf(protein);
  ASSERT_EQ(residues.size(), 4u);
  EXPECT_NE(GetBondOrder(FindResidueAtom(residues[1], {"C"}), FindResidueAtom(residues[2], {"N"})), kNoBond)
      << "the gap is closed";
}

TEST_F(ReplaceTest, FragmentsAndSelectionsThatDoNotFitAreRefused) {
  ProteinWithGlycineOnTheClipboard();
  // The first residue has no residue before it.
  Select(ResiduesOf(Protein())[0]);
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), kErrReplaceSelection);
  EXPECT_EQ(CountWorkspaceMolecules(), 1) << "the pasted fragment is removed again";
  // A lone atom is not a peptide.
  Select(ResiduesOf(Protein())[2]);
  win::SetClipboardText(0, "mol 1\natom 1 N N ** - 0 0 0 0 0\nendmol 1\n");
  EXPECT_EQ(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), kErrReplaceNotPeptide);
  EXPECT_EQ(CountWorkspaceMolecules(), 1);
  // Damaged text is refused by the reader, nothing added.
  win::SetClipboardText(0, "mol 1\natom 99999999999 C Xq ** - 0 0 0 0 0\nendmol 1\n");
  EXPECT_NE(RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); }), 0);
  EXPECT_EQ(CountWorkspaceMolecules(), 1);
}

// The system as the native text writes it (comment, force field,
// temperature, charge, multiplicity, view, molecules), with the view's zoom,
// matrix and slab exactly, and which atoms are selected.
struct SystemSeen {
  std::string text;
  double zoom = 0, nearPlane = 0, farPlane = 0;
  std::vector<double> view;
  std::vector<int> selected;  // atom positions in walk order
};

SystemSeen SeeSystem() {
  SystemSeen seen;
  char* text = WriteKvnToMemory(nullptr, "seen");
  seen.text = text != nullptr ? text : "";
  FreeMemory(text);
  seen.zoom = GetZoomFactor();
  GetClipSlab(&seen.nearPlane, &seen.farPlane);
  const AffineMatrix& m = GetViewMatrix();
  seen.view.assign(&m.m[0][0], &m.m[0][0] + 12);
  int position = 0;
  for (TreeNode* mol = GetWorkspace()->firstChild; mol != nullptr; mol = mol->nextSibling)
    for (TreeNode* r = mol->firstChild; r != nullptr; r = r->nextSibling)
      for (TreeNode* a = r->firstChild; a != nullptr; a = a->nextSibling, ++position)
        if (a->kind == kAtomNodeType && (static_cast<AtomNode*>(a)->flags & kAtomSelected) != 0)
          seen.selected.push_back(position);
  return seen;
}

// The clipboard's text brings its own comment, temperature, charge and view;
// whatever refuses the Replace, or its Cancel, none of it stays and the
// user's selection is still there.
TEST_F(ReplaceTest, ARefusedOrCancelledReplaceLeavesTheSystemAsItWas) {
  enum class Fragment { CopiedGlycine, LoneAtom, DamagedText };
  struct Case {
    const char* what;
    Fragment fragment;
    int selectedResidue;
    bool cancelInDialog;
    int32_t error;  // -1: any
  } cases[] = {
      {"Cancel in the dialog", Fragment::CopiedGlycine, 2, true, 0},
      {"no residue before the stretch", Fragment::CopiedGlycine, 0, false, kErrReplaceSelection},
      {"a lone atom is not a peptide", Fragment::LoneAtom, 2, false, kErrReplaceNotPeptide},
      {"damaged text", Fragment::DamagedText, 2, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a fresh system and window layer.
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    // What the copy carries with the glycine.
    ClearCommentText();
    AppendCommentLine("Copied with the fragment", 24);
    SetSysValue(400);
    ZoomView(2, 0);
    SetClipSlab(30, 50, false);
    ProteinWithGlycineOnTheClipboard();
    const std::string copied = win::GetClipboardText().value_or("");
    ASSERT_NE(copied.find(";Copied with the fragment"), std::string::npos);
    ASSERT_NE(copied.find("\nview "), std::string::npos);
    const std::string header = copied.substr(0, copied.find("\nmol ") + 1);
    if (c.fragment == Fragment::LoneAtom)
      win::SetClipboardText(0, header + "mol 1\natom 1 N N ** - 0 0 0 0 0\nendmol 1\n");
    if (c.fragment == Fragment::DamagedText)
      win::SetClipboardText(0, header + "mol 1\natom 99999999999 C Xq ** - 0 0 0 0 0\nendmol 1\n");
    // The user's own system.
    ClearCommentText();
    AppendCommentLine("The user's own notes", 20);
    SetSysValue(250);
    SystemCharge()->SetTotalCharge(1, false);
    SystemCharge()->SetMultiplicity(2, false);
    ZoomView(0.75, 0);
    SetClipSlab(20, 70, false);
    Select(ResiduesOf(Protein())[c.selectedResidue]);
    const SystemSeen before = SeeSystem();
    ASSERT_NE(before.text.find(";The user's own notes"), std::string::npos);
    ASSERT_FALSE(before.selected.empty());

    int dialogs = 0;
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
      ++dialogs;
      win::ClickDialogItem(dialog, win::IDCANCEL);
    });
    const int32_t raised = RaisedBy([] { DispatchMenuCommand(kMenuDatabasesReplace); });
    win::SetModalDialogDriver(nullptr);
    EXPECT_EQ(dialogs, c.cancelInDialog ? 1 : 0);
    if (c.error < 0) {
      EXPECT_NE(raised, 0);
    } else {
      EXPECT_EQ(raised, c.error);
    }

    const SystemSeen after = SeeSystem();
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.zoom, before.zoom);
    EXPECT_EQ(after.view, before.view);
    EXPECT_EQ(after.nearPlane, before.nearPlane);
    EXPECT_EQ(after.farPlane, before.farPlane);
    EXPECT_EQ(after.selected, before.selected);
  }
}

TEST_F(ReplaceTest, OrientationIsDefinedForASymmetricSpread) {
  // Four atoms spread alike in every direction across the axis: no division
  // by zero, orientation 0.
  AddAminoAcidResidue("GLY");
  std::vector<AtomNode*> atoms;
  for (TreeNode* a = ResiduesOf(GetWorkspace()->firstChild)[0]->firstChild; a != nullptr && atoms.size() < 4;
       a = a->nextSibling)
    atoms.push_back(static_cast<AtomNode*>(a));
  const Vector3 spots[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (size_t i = 0; i < atoms.size(); ++i) {
    atoms[i]->point.x = spots[i].x;
    atoms[i]->point.y = spots[i].y;
    atoms[i]->point.z = spots[i].z;
  }
  const double a = OrientationAcrossAxis(atoms, {0, 0, 0}, {0, 0, 1});
  EXPECT_TRUE(std::isfinite(a));
  EXPECT_NEAR(a, 0, 1e-12);
}

// The box around the pixels of `colour` painted on a surface read by `pixel`;
// empty (right < left) when there are none.
template <class Pixel>
gdi::Rect BoxOf(Pixel pixel, int width, int height, gdi::ColorRef colour) {
  gdi::Rect box{width, height, -1, -1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixel(x, y) == colour) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
  return box;
}

gdi::Rect SurfaceBox(win::WindowHandle control, gdi::ColorRef colour) {
  const win::Rect client = win::GetClientRect(control);
  return BoxOf([&](int x, int y) { return gdi::GetWindowSurfacePixel(control, x, y); }, client.Width(),
               client.Height(), colour);
}

TEST_F(ReplaceTest, TheDialogPaintsBothPreviewsIntoItsPictureControls) {
  ProteinWithGlycineOnTheClipboard();
  Replace([](win::WindowHandle dialog) {
    const win::WindowHandle lengths = win::GetDlgItem(dialog, kReplaceLengthPreview);
    const win::WindowHandle turns = win::GetDlgItem(dialog, kReplaceOrientationPreview);
    ASSERT_NE(lengths, win::WindowHandle{0});
    ASSERT_NE(turns, win::WindowHandle{0});
    EXPECT_FALSE(gdi::HasWindowSurface(lengths)) << "nothing painted before the controls paint";
    // Painting either picture control has the dialog draw both.
    win::SendMessage(lengths, win::WM_PAINT, 0, 0);
    const gdi::Rect green = SurfaceBox(lengths, kReplaceOldColour);
    const gdi::Rect red = SurfaceBox(lengths, kReplaceNewColour);
    // Same N-C length: both lines full width, the old one above.
    EXPECT_NEAR(green.right - green.left, 99, 1);
    EXPECT_NEAR(red.right - red.left, 99, 1);
    EXPECT_EQ(green.top, green.bottom) << "one line";
    EXPECT_LT(green.top, red.top);
    const gdi::Rect oldBox = SurfaceBox(turns, kReplaceOldColour);
    const gdi::Rect newBox = SurfaceBox(turns, kReplaceNewColour);
    ASSERT_GE(oldBox.right, oldBox.left) << "the old extents drawn";
    ASSERT_GE(newBox.right, newBox.left) << "the new extents drawn";
    EXPECT_LE(std::max({oldBox.right - oldBox.left, oldBox.bottom - oldBox.top, newBox.right - newBox.left,
                        newBox.bottom - newBox.top}),
              107)
        << "the largest side 75 pixels, turned: at most its diagonal";
    // Half a turn of the fragment shows at the next paint.
    win::MoveDialogItem(dialog, kReplaceRotationControl, 100);
    win::SendMessage(turns, win::WM_PAINT, 0, 0);
    EXPECT_NE(SurfaceBox(turns, kReplaceNewColour), newBox);
    win::ClickDialogItem(dialog, win::IDCANCEL);
  });
}

ResidueStretch Stretch(double length, double orientation = 0, double halfX = 0, double halfY = 0) {
  ResidueStretch s;
  s.length = length;
  s.orientation = orientation;
  s.minX = -halfX, s.maxX = halfX, s.minY = -halfY, s.maxY = halfY;
  return s;
}

TEST(ReplacePreview, TheShorterLineMovesAlongTheLongerByTheShift) {
  struct Case {
    double oldLength, newLength, shift;
    int greenFrom, greenTo, redFrom, redTo;  // pixels the lines cover in a 240-wide area
  } cases[] = {
      {10, 10, 0, 70, 169, 70, 169},  // the same length: both full
      {10, 5, 0, 70, 169, 70, 119},   // a shorter fragment at the start
      {10, 5, 5, 70, 169, 120, 169},  // moved to the end
      {4, 8, 2, 95, 144, 70, 169},    // a longer fragment: the old line moves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oldLength << " / " << c.newLength << " shift " << c.shift);
    gdi::DcHandle dc = gdi::CreateImageDc(240, 112);
    DrawReplacePreview(*dc, gdi::Rect{0, 0, 240, 112}, Stretch(c.oldLength), Stretch(c.newLength), c.shift);
    const gdi::Rect green = BoxOf([&](int x, int y) { return gdi::GetPixel(*dc, x, y); }, 240, 112, kReplaceOldColour);
    const gdi::Rect red = BoxOf([&](int x, int y) { return gdi::GetPixel(*dc, x, y); }, 240, 112, kReplaceNewColour);
    EXPECT_NEAR(green.left, c.greenFrom, 1);
    EXPECT_NEAR(green.right, c.greenTo, 1);
    EXPECT_NEAR(red.left, c.redFrom, 1);
    EXPECT_NEAR(red.right, c.redTo, 1);
    EXPECT_EQ(green.top, 112 / 3);
    EXPECT_EQ(red.top, 2 * 112 / 3);
    EXPECT_EQ(gdi::GetDrawCounts(*dc).lines, 2);
  }
}

TEST(ReplacePreview, ExtentsAreTurnedRectanglesWithTheLargestSideAt75Pixels) {
  constexpr double kQuarter = 1.5707963267948966;
  gdi::DcHandle dc = gdi::CreateImageDc(240, 112);
  // Two 4 x 2 boxes about the axis, the fragment turned a quarter.
  DrawReplacePreviewText(*dc, gdi::Rect{0, 0, 240, 112}, Stretch(5, 0, 2, 1), Stretch(5, 0, 2, 1), kQuarter);
  auto pixel = [&](int x, int y) { return gdi::GetPixel(*dc, x, y); };
  const gdi::Rect green = BoxOf(pixel, 240, 112, kReplaceOldColour);
  const gdi::Rect red = BoxOf(pixel, 240, 112, kReplaceNewColour);
  EXPECT_NEAR(green.right - green.left, 75, 1) << "old: long across";
  EXPECT_NEAR(green.bottom - green.top, 37.5, 1);
  EXPECT_NEAR(red.right - red.left, 37.5, 1) << "new: turned upright";
  EXPECT_NEAR(red.bottom - red.top, 75, 1);
  EXPECT_NEAR((green.left + green.right) / 2.0, 120, 1) << "centred";
  EXPECT_NEAR((red.top + red.bottom) / 2.0, 56, 1);
  const gdi::DrawCounts counts = gdi::GetDrawCounts(*dc);
  EXPECT_EQ(counts.lines, 8) << "four sides each";
  EXPECT_EQ(counts.texts, 1) << "the axis mark";
}

}  // namespace
