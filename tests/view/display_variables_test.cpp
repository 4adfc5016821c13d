// The display variables through the command language: refusals, stored
// forms, announcements and what each change does to the atoms and the view.
#include <gtest/gtest.h>

#include "view/view_fixture.h"
#include "lexory/ids.h"

using namespace test_molecules;
using view_test::Announced;
using view_test::WasAnnounced;

namespace {

// Assigns text to display items, then compares the returned error number, the stored value, the
// announcements and the marks left on the atoms. A return of 0 means the assignment was accepted;
// after a refusal several tests read the setting again to see that it did not move. Build supplies
// two small molecules for tests that need atoms, while others use settings alone or make their own
// nodes. Announcements collect in one shared list, so a test clears it before checking that a
// later step is silent.
class DisplayVariables : public view_test::ViewTest {
 protected:
  // Two bonded carbons and a water (O with two hydrogens), and a bridging
  // hydrogen between two oxygens.
  void Build() {
    MoleculeNode* m = Molecule("m");
    auto c = Atoms(m, 2, kC);
    Bond(c[0], c[1]);
    c_ = c;
    MoleculeNode* w = Molecule("w");
    o_ = NewAtom(w, kO);
    h1_ = NewAtom(w, kH);
    h2_ = NewAtom(w, kH);
    Bond(o_, h1_);
    Bond(o_, h2_);
  }
  // This list is empty and the pointers below are null until Build has run, so a test must call it
  // before touching them.
  std::vector<AtomNode*> c_;
  AtomNode* o_ = nullptr;
  AtomNode* h1_ = nullptr;
  AtomNode* h2_ = nullptr;
};

}  // namespace

TEST_F(DisplayVariables, ViewFlagRefusalsDependOnTheMethod) {
  // Each switch is refused while its method forbids it; clearing never is.
  struct Case {
    int32_t item;
    int32_t method;
    int32_t error;
  } cases[] = {
      {kItemShowStereo, kMethodBalls, kErrStereoNeedsSticks},
      {kItemShowStereo, kMethodTubes, kErrStereoNeedsSticks},
      {kItemShowPerspective, kMethodOverlappingSpheres, kErrPerspectiveWithSpheres},
      {kItemShowRibbons, kMethodBalls, kErrRibbonsWithBalls},
      {kItemShowRibbons, kMethodOverlappingSpheres, kErrRibbonsWithBalls},
      {kItemShowVibrationVectors, kMethodBalls, kErrVectorsWithBalls},
      {kItemShowGradient, kMethodOverlappingSpheres, kErrVectorsWithBalls},
  };
  for (const Case& c : cases) {
    // The method is set directly for each row, so the refusal below depends on this row's method
    // and not on the one before.
    SetRenderMethodValue(c.method);
    const int32_t before = GetViewFlags();
    EXPECT_EQ(Assign(c.item, "true"), c.error) << c.item;
    EXPECT_EQ(GetViewFlags(), before) << c.item;
    EXPECT_EQ(Assign(c.item, "false"), 0) << c.item;
  }
  SetRenderMethodValue(kMethodSticks);
  EXPECT_EQ(Assign(kItemShowStereo, "true"), 0);
  EXPECT_TRUE(IsStereo());
  EXPECT_TRUE(WasAnnounced(kItemShowStereo));
  EXPECT_EQ(Query(kItemShowStereo), "true");
  EXPECT_EQ(Assign(kItemShowStereo, "maybe"), kErrCompileBoolean);
  // The text starts with a valid value, yet the switch must stay on: nothing may be stored until
  // the whole text has been accepted.
  EXPECT_EQ(Assign(kItemShowStereo, "false extra"), kErrUnexpectedArguments);
  EXPECT_TRUE(IsStereo());
}

TEST_F(DisplayVariables, PerspectiveChangesTheScreenScale) {
  ResetView();
  const double before = GetScreenScale();
  EXPECT_EQ(Assign(kItemShowPerspective, "true"), 0);
  EXPECT_TRUE(IsPerspective());
  EXPECT_TRUE(IsPerspectiveMode());
  EXPECT_NE(GetScreenScale(), before);
  EXPECT_TRUE(WasAnnounced(kItemShowPerspective));
}

TEST_F(DisplayVariables, RenderMethodWithoutOpenGlChangesTheViewAtOnce) {
  Build();
  SetOpenGlRendering(false);
  // Cleared by hand after the setup, so that an invalid view further down can only come from the
  // assignment.
  GetDisplayState().viewInvalid = false;
  EXPECT_EQ(Assign(kItemRenderMethod, "balls"), 0);
  EXPECT_EQ(GetRenderMethod(), kMethodBalls);
  EXPECT_EQ(GetPreviousRenderMethod(), kMethodSticks);
  EXPECT_TRUE(IsViewInvalid());
  EXPECT_TRUE(WasAnnounced(kItemRenderMethod));
  EXPECT_EQ(Query(kItemRenderMethod), "balls");
  // Without OpenGL the atoms keep their own styles.
  EXPECT_EQ(c_[0]->renderMethod, kMethodSticks);
}

TEST_F(DisplayVariables, RenderMethodWithOpenGlStylesTheSelectionOrEverything) {
  Build();
  SetOpenGlRendering(true);
  // Selecting one carbon of the bonded pair shows that the style goes to the selection alone and
  // does not spread along the bond.
  c_[0]->flags |= kAtomSelected;
  EXPECT_EQ(Assign(kItemRenderMethod, "balls"), 0);
  EXPECT_EQ(c_[0]->renderMethod, kMethodBalls);
  EXPECT_EQ(c_[1]->renderMethod, kMethodSticks);
  c_[0]->flags &= ~kAtomSelected;
  // With the selection gone, all atoms are styled. Sticks-and-dots reaches the atoms as plain
  // sticks, so c_[0] goes back from balls to sticks, while the global method keeps the combined
  // value.
  EXPECT_EQ(Assign(kItemRenderMethod, "sticks-and-dots"), 0);
  for (AtomNode* atom : AtomsOf(workspace_)) EXPECT_EQ(atom->renderMethod, kMethodSticks);
  EXPECT_EQ(GetRenderMethod(), kMethodSticksAndDots);
}

TEST_F(DisplayVariables, StickWidthOneIsHeldAsZero) {
  EXPECT_EQ(Assign(kItemStickPixelWidth, "4"), 0);
  EXPECT_EQ(GetStickPixelWidth(), 4);
  // The width must reach the palette pens as well as the setting; pen 50 is taken as a sample.
  EXPECT_EQ(GetPalettePen(50)->log.width, 4);
  EXPECT_EQ(Assign(kItemStickPixelWidth, "1"), 0);
  // Reading the value back gives 0 and not the 1 that was assigned. A GDI pen of width 0 still
  // draws a line one pixel wide.
  EXPECT_EQ(Query(kItemStickPixelWidth), "0");
  EXPECT_EQ(GetPalettePen(50)->log.width, 0);
  EXPECT_NE(Assign(kItemStickPixelWidth, "26"), 0);
  // The refused 26 leaves the 0 stored before it.
  EXPECT_EQ(GetStickPixelWidth(), 0);
}

TEST_F(DisplayVariables, BlackAndWhiteWindowAndContrastColours) {
  EXPECT_EQ(Assign(kItemWindowColor, "black-and-white"), 0);
  EXPECT_EQ(GetBackgroundColor(), 7);
  EXPECT_NE(GetRenderOutputFlags() & kOutputBlackWhite, 0);
  EXPECT_EQ(GetForegroundColor(), 0);
  EXPECT_EQ(GetContrastPenColor(), 2);
  EXPECT_EQ(Assign(kItemBondColor, "black"), 0);
  EXPECT_EQ(GetAtomColor(), 0);
  // The contrast pen follows the bond colour here: it was 2 before the assignment and becomes 0
  // with black.
  EXPECT_EQ(GetContrastPenColor(), 0);
  EXPECT_NE(GetRenderOutputFlags() & kOutputBlackWhite, 0);  // kept by the other colours
  // An ordinary colour ends the black-and-white state: the output flag drops and the foreground
  // goes from 0 to 7.
  EXPECT_EQ(Assign(kItemWindowColor, "blue"), 0);
  EXPECT_EQ(GetBackgroundColor(), 1);
  EXPECT_EQ(GetRenderOutputFlags() & kOutputBlackWhite, 0);
  EXPECT_EQ(GetForegroundColor(), 7);
  EXPECT_TRUE(WasAnnounced(kItemWindowColor));
  // An ASSERT, because the next line dereferences the brush.
  ASSERT_TRUE(GetBackgroundBrush());
  EXPECT_EQ(GetBackgroundBrush()->log.color, ColorIndexToRgb(1));
}

TEST_F(DisplayVariables, HydrogenSwitchesMarkOnlyHydrogensAndOnlyWhenSwitchedOn) {
  Build();
  // Removes the projection marks left by earlier steps, so that the marks seen afterwards belong
  // to the assignment under test.
  auto clearMarks = [&] {
    for (AtomNode* atom : AtomsOf(workspace_)) atom->point.colourWord &= ~kProjectAgain;
  };
  // This first assignment only brings the switch to a known off state and may leave marks of its
  // own. The second one, made after clearing, is the one that must mark nothing.
  EXPECT_EQ(Assign(kItemShowHydrogenBonds, "false"), 0);
  clearMarks();
  EXPECT_EQ(Assign(kItemShowHydrogenBonds, "false"), 0);
  for (AtomNode* atom : AtomsOf(workspace_)) EXPECT_EQ(atom->point.colourWord & kProjectAgain, 0u);
  EXPECT_EQ(Assign(kItemShowHydrogenBonds, "true"), 0);
  EXPECT_NE(h1_->point.colourWord & kProjectAgain, 0u);
  EXPECT_NE(h2_->point.colourWord & kProjectAgain, 0u);
  EXPECT_EQ(o_->point.colourWord & kProjectAgain, 0u);
  EXPECT_EQ(c_[0]->point.colourWord & kProjectAgain, 0u);
}

TEST_F(DisplayVariables, ClipPlanesKeepTheirOrder) {
  ResetView();  // slab 25 to 55
  // The rows run in order against one slab and build on each other. The first moves the front
  // plane from 25 to 0, so 0.5 for the back plane is judged against a front plane at 0. Refused
  // rows must leave both planes alone, and the last row moves the back plane from 55 to 100.
  // Reordering the rows can change the errors expected.
  struct Case {
    int32_t item;
    const char* value;
    int32_t error;
  } cases[] = {
      {kItemFrontClip, "0", 0},
      {kItemFrontClip, "-1", kErrClipTooSmall},
      {kItemFrontClip, "54.5", kErrClipTooLarge},  // less than 1 below the back plane
      {kItemBackClip, "0.5", kErrClipTooSmall},
      {kItemBackClip, "3201", kErrClipTooLarge},
      {kItemBackClip, "2e10", kErrClipMagnitude},
      {kItemFrontClip, "abc", kErrCompileReal},
      {kItemBackClip, "100", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Assign(c.item, c.value), c.error) << c.item << " " << c.value;
  // Starting at -1 makes sure that the 0 expected for the front plane was written by GetClipSlab.
  double front = -1, back = -1;
  GetClipSlab(&front, &back);
  EXPECT_EQ(front, 0);
  EXPECT_EQ(back, 100);
  EXPECT_EQ(Query(kItemBackClip), "100");
}

TEST_F(DisplayVariables, PeriodicBoxNeedsABox) {
  EXPECT_EQ(Assign(kItemShowPeriodicBox, "true"), kErrNoPeriodicBox);
  EXPECT_EQ(GetDisplayState().showPeriodicBox, 0);
  struct WithBox : ComputationState {
    bool HasPeriodicBox() override { return true; }
  } box;
  ComputationStateRole().Install(&box);
  EXPECT_EQ(Assign(kItemShowPeriodicBox, "true"), 0);
  EXPECT_EQ(GetDisplayState().showPeriodicBox, 1);
  // `box` is a local installed by address, so the role must let go of it before the test returns.
  ComputationStateRole().Install(nullptr);
}

TEST_F(DisplayVariables, SizesGoToTheirInternalForms) {
  RenderingSettings& r = GetRenderingSettings();
  // The ball radius item writes to a different field, with a different factor, for each method, so
  // the method has to be set first. With balls 0.3 is stored doubled as 0.6; with balls and
  // cylinders 0.4 is stored halved as 0.2. The cylinder radius is doubled, from 0.25 to 0.5.
  SetRenderMethodValue(kMethodBalls);
  EXPECT_EQ(Assign(kItemBallsRadius, "0.3"), 0);
  EXPECT_DOUBLE_EQ(r.ballsRadius, 0.6);
  SetRenderMethodValue(kMethodBallsAndCylinders);
  EXPECT_EQ(Assign(kItemBallsRadius, "0.4"), 0);
  EXPECT_DOUBLE_EQ(r.ballsCylindersRadius, 0.2);
  EXPECT_EQ(Assign(kItemCylindersRadius, "0.25"), 0);
  EXPECT_DOUBLE_EQ(r.cylindersRadius, 0.5);
  // The assignment above may have been announced, so the list is emptied before the same value is
  // assigned again.
  Announced().clear();
  EXPECT_EQ(Assign(kItemCylindersRadius, "0.25"), 0);
  EXPECT_FALSE(WasAnnounced(kItemCylindersRadius));  // unchanged: nothing announced
  EXPECT_NE(Assign(kItemBallsRadius, "0"), 0);        // below 0.001
}

TEST_F(DisplayVariables, HighlightSwitchRebuildsTheRamp) {
  // With 21 bands the ramp runs from 0 to 20, so ramp[20], checked at the end, is its last entry.
  SetShadingBandCount(21);
  SetRenderMethodValue(kMethodBalls);
  EXPECT_EQ(Assign(kItemBallsShaded, "true"), 0);
  // Shading alone leaves the ramp without a highlight; it is the second switch that takes the
  // state from 0 to 1.
  EXPECT_EQ(GetRampHighlightState(), 0);
  EXPECT_EQ(Assign(kItemBallsHighlighted, "true"), 0);
  EXPECT_EQ(GetRampHighlightState(), 1);
  EXPECT_GT(GetShadingState().ramp[20].highlightLevel, 0);
}

TEST_F(DisplayVariables, StructureColoursAnnounceEvenWhenUnchanged) {
  Announced().clear();
  EXPECT_EQ(Assign(kItemHelixColor, "red"), 0);
  EXPECT_EQ(GetHelixColor(), 4);
  EXPECT_TRUE(WasAnnounced(kItemHelixColor));
  Announced().clear();
  EXPECT_EQ(Assign(kItemPositivePlotColor, "blue"), 0);
  EXPECT_EQ(GetPositiveIsoColor(), 1);
}

TEST_F(DisplayVariables, MomentsAreWritableOnlyWhileFactorySettingsAreRestored) {
  // Two unit masses 1 from the centre on x: no moment about x, 2 about y and z.
  MoleculeNode* m = Molecule();
  for (double x : {-1.0, 1.0}) {
    AtomNode* a = NewAtom(m, test_molecules::kC);
    test_molecules::Place(a, x, 0, 0);
    // Replaces whatever mass the atom was created with, to keep the sum simple: mass times squared
    // distance gives 1 x 1 + 1 x 1 = 2 about y and about z.
    a->mass = 1.0;
  }
  EXPECT_EQ(Query(kItemMomentsOfInertia), "0, 2, 2");
  // Three well-formed numbers are given, so the refusal comes from the item being read-only and
  // not from the text.
  EXPECT_EQ(Assign(kItemMomentsOfInertia, "4, 5, 6"), kErrReadOnly);
}

TEST_F(DisplayVariables, RedisplayInhibitCountsAndAnnouncesItsEdges) {
  // The count runs 1, 2, 1, 0 through the steps that follow. Going from 0 to 1 is announced and
  // going from 1 to 2 is not.
  StepRedisplayInhibit(true);
  EXPECT_TRUE(IsRedisplayInhibited());
  EXPECT_TRUE(WasAnnounced(kItemFrozenDisplay));
  Announced().clear();
  StepRedisplayInhibit(true);
  EXPECT_FALSE(WasAnnounced(kItemFrozenDisplay));
  // Two steps up need two steps down before the display is released.
  StepRedisplayInhibit(false);
  StepRedisplayInhibit(false);
  EXPECT_FALSE(IsRedisplayInhibited());
  EXPECT_TRUE(WasAnnounced(kItemFrozenDisplay));
  Announced().clear();
  StepRedisplayInhibit(false);  // below zero: held at 0 and announced
  EXPECT_FALSE(IsRedisplayInhibited());
  EXPECT_TRUE(WasAnnounced(kItemFrozenDisplay));
  EXPECT_EQ(Assign(kItemFrozenDisplay, "true"), kErrReadOnly);
}

TEST_F(DisplayVariables, MenuTogglesAndShowHide) {
  Build();
  // The handler fetched on the next line has to be registered first.
  RegisterDisplayMenuCommands();
  GetMenuCommandHandler(kMenuDisplayShowHydrogens)(kMenuDisplayShowHydrogens);
  EXPECT_EQ(GetDisplayState().showHydrogens, 0);
  EXPECT_TRUE(WasAnnounced(kItemShowHydrogens));
  c_[0]->flags |= kAtomSelected;
  HideSelection();
  EXPECT_NE(c_[0]->flags & kAtomHidden, 0u);
  EXPECT_EQ(c_[1]->flags & kAtomHidden, 0u);
  // This hides what is not selected but does not bring back a selected atom that is already
  // hidden, so both carbons are hidden afterwards.
  ShowSelectionOnly();
  EXPECT_EQ(c_[0]->flags & kAtomHidden, kAtomHidden);  // still hidden: it was selected and hidden
  EXPECT_NE(c_[1]->flags & kAtomHidden, 0u);
  ShowAllAtoms();
  for (AtomNode* atom : AtomsOf(workspace_)) {
    EXPECT_EQ(atom->flags & kAtomHidden, 0u);
    EXPECT_NE(atom->point.colourWord & kProjectAgain, 0u);
  }
}

TEST_F(DisplayVariables, LastRenderingSwapsWithTheCurrentSettings) {
  SetOpenGlRendering(false);
  RenderingSettings& r = GetRenderingSettings();
  r.renderMethod = kMethodBalls;
  r.shadedBalls = 1;
  r.ballsRadius = 0.8;
  // Filled by position, so the order of the members matters: the second value returns as the stick
  // width 3, the third holds the flags that switch perspective on, and the last, 1.0, returns as
  // the ball radius. Reordering the struct would change what this line means.
  r.lastRendering = {kMethodSticks, 3, 0x0C, 0, 0, 0, 0, 0, 0.4, 0.7, 1.0};
  RestoreLastRendering();
  EXPECT_EQ(GetRenderMethod(), kMethodSticks);
  EXPECT_EQ(GetStickPixelWidth(), 3);
  EXPECT_TRUE(IsPerspective());
  EXPECT_EQ(r.shadedBalls, 0);
  EXPECT_DOUBLE_EQ(r.ballsRadius, 1.0);
  // The call exchanges the two sets instead of copying one: the balls, their shading and the
  // radius 0.8 that were current are now in lastRendering.
  EXPECT_EQ(r.lastRendering.method, kMethodBalls);
  EXPECT_EQ(r.lastRendering.shadedBalls, 1);
  EXPECT_DOUBLE_EQ(r.lastRendering.ballsRadius, 0.8);
}

TEST_F(DisplayVariables, ElementColourRangeAndDefault) {
  // 0 and 104 lie just outside the valid element numbers, 1 to 103.
  EXPECT_EQ(cmdtable_test::ErrorOf([] { SetElementColor(kItemBondColor, 0, 4); }), 15520);
  EXPECT_EQ(cmdtable_test::ErrorOf([] { SetElementColor(kItemBondColor, 104, 4); }), 15520);
  const int32_t original = GetElementRecord(kC)->colour;
  SetElementColor(kItemBondColor, kC, 5);
  EXPECT_EQ(GetElementRecord(kC)->colour, 5);
  // A colour of -1 restores the element's default instead of being stored.
  SetElementColor(kItemBondColor, kC, -1);
  EXPECT_EQ(GetElementRecord(kC)->colour, original);
}

TEST_F(DisplayVariables, ResidueStylesFollowTheSecondaryStructure) {
  MoleculeNode* m = Molecule("p");
  struct Case {
    int32_t code;
    int32_t style;
  } cases[] = {{0, kRibbonRandomCoil}, {3, kRibbonRandomCoil}, {1, kRibbonAlphaCylinder}, {6, kRibbonThin},
               {2, kRibbonThick},      {4, kRibbonThick},      {5, kRibbonThick},          {9, kRibbonNone}};
  std::vector<ResidueNode*> residues;
  for (const Case& c : cases) {
    ResidueNode* r = Residue(m, "ALA");
    // The residue needs an atom because selection is held in atom flags; the first child of the
    // first residue is cast to an atom and selected below.
    NewAtom(r, kC);
    r->secondaryStructure = c.code;
    residues.push_back(r);
  }
  // No atom is selected yet, so every residue gets the style for its own code.
  ApplyDefaultResidueRendering();
  for (size_t i = 0; i < residues.size(); ++i)
    EXPECT_EQ(GetResidueDisplayStyle(residues[i]), cases[i].style) << cases[i].code;
  // With an atom of the first residue selected only that residue changes.
  static_cast<AtomNode*>(residues[0]->firstChild)->flags |= kAtomSelected;
  EXPECT_EQ(Assign(kItemSecondaryStructureMode, "thin-ribbons"), 0);
  EXPECT_EQ(GetResidueDisplayStyle(residues[0]), kRibbonThin);
  EXPECT_EQ(GetResidueDisplayStyle(residues[1]), kRibbonRandomCoil);
  // Accepted without an error, yet the thin ribbon set just before must survive it.
  EXPECT_EQ(Assign(kItemSecondaryStructureMode, "no-change"), 0);
  EXPECT_EQ(GetResidueDisplayStyle(residues[0]), kRibbonThin);
}

TEST_F(DisplayVariables, AssignedErrorMessageStopsTheScriptWarningDoesNot) {
  // The inner quotes belong to the value, which is a string in the command language. Assigning to
  // the error item returns an error number by design, whereas the warning item returns 0.
  EXPECT_EQ(Assign(kItemErrorMessage, "\"stop here\""), 9857);
  EXPECT_EQ(Assign(kItemWarningMessage, "\"only a warning\""), 0);
}
