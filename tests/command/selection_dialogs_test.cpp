// The dialogs of the Select menu driven through the dialog model (fields
// set, buttons pressed, the resulting selection, names and geometry read
// back), and the selection commands of the command language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/select_test_fixture.h"
#include "command/selection_items.h"
#include "command/command_state.h"
#include "command/custom_menus.h"
#include "command/menu_dispatcher.h"
#include "command/script_commands.h"
#include "command/selection_dialogs.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "core/string_pool.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_box.h"
#include "platform/win/window_system.h"
#include "lexory/ids.h"

namespace {

namespace win = platform::win;
using select_test::SelectionTest;
using namespace test_molecules;
using win::WindowHandle;

// The error a call raises (0 when none); absorbed.
template <typename F>
int32_t DialogErrorOf(F f) {
  int32_t id = 0;
  ErrorFrame frame;
  try {
    f();
  } catch (const NumberedError& e) {
    id = e.id;
  }
  PopErrorFrame(1);
  return id;
}

// Modal dialogs run without a user here: Run installs a driver that the window layer calls while
// the dialog is open, and the driver sets fields and presses buttons. Values read from controls
// are copied to locals of the test, because the dialog is gone when Run returns.
class SelectionDialogTest : public SelectionTest {
 protected:
  // The window layer, templates, message boxes and command state are emptied first, so no reset
  // can wipe what the registrations below put in place. The variable table has to exist before the
  // selection variables are registered.
  void SetUp() override {
    SelectionTest::SetUp();
    win::SetWindowBackend(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetCommandState();
    AllocateStateVariableTable();
    RegisterSelectionVariables();
    RegisterScriptCommands();
    // The start-up registration of the menu layer as a whole.
    RegisterMenuDispatcher();
  }
  void TearDown() override {
    // Run removes its driver itself, but an exception other than NumberedError skips that line and
    // would leave a driver holding references to dead locals, so it is removed here as well.
    win::SetModalDialogDriver(nullptr);
    win::ResetWindowLayer();
    win::ClearDialogTemplates();
    win::ResetMessageBoxes();
    ResetCommandState();
    SelectionTest::TearDown();
  }

  // Runs the dialog opened by `open` with `drive` as the user; answers the
  // error that `open` raised (0 for none).
  template <typename Open>
  int32_t Run(Open open, std::function<void(WindowHandle)> drive) {
    int runs = 0;
    win::SetModalDialogDriver([&](WindowHandle dialog, int) {
      ++runs;
      drive(dialog);
      // A driver that left the dialog open closes it, so the test never hangs.
      if (win::IsDialog(dialog)) win::ClickDialogItem(dialog, win::IDCANCEL);
    });
    int32_t error = DialogErrorOf(open);
    win::SetModalDialogDriver(nullptr);
    return error;
  }

  // The comparison is exact, trailing blanks included, so "ALA" does not find "ALA ". Answers the
  // first match, or -1 when the text is not listed.
  static int IndexOf(WindowHandle dialog, int list, const std::string& text) {
    for (int i = 0; i < win::ListGetCount(dialog, list); ++i)
      if (win::ListGetItemText(dialog, list, i) == text) return i;
    return -1;
  }
  static std::vector<std::string> Entries(WindowHandle dialog, int list) {
    std::vector<std::string> out;
    for (int i = 0; i < win::ListGetCount(dialog, list); ++i) out.push_back(win::ListGetItemText(dialog, list, i));
    return out;
  }
  // Counts over all messages since the list was last cleared, so a test that loops over cases
  // clears ShownMessages() before each case.
  static int32_t Warnings(int32_t id) {
    return static_cast<int32_t>(std::count(ShownMessages().begin(), ShownMessages().end(), id));
  }
  static bool Enabled(WindowHandle dialog, int id) { return win::IsWindowEnabled(win::GetDlgItem(dialog, id)); }

  // Six molecules of a two-atom chain each.
  std::vector<std::vector<AtomNode*>> SixMolecules() {
    std::vector<std::vector<AtomNode*>> out;
    for (int m = 0; m < 6; ++m) out.push_back(Chain(2));
    return out;
  }
};

TEST_F(SelectionDialogTest, NameSelectionRefusesCapitalsAndStoresTheSelection) {
  std::vector<AtomNode*> atoms = Chain(4);
  Select({atoms[0], atoms[1], atoms[2]});
  // Each flag starts opposite to the value expected below, so the test fails if the driver never
  // runs.
  bool planeOn = false, plotOn = false, reactantOn = true, otherChecked = false;
  int32_t error = Run(OpenNameSelectionDialog, [&](WindowHandle d) {
    planeOn = Enabled(d, kNamePlane);
    plotOn = Enabled(d, kNamePlot1);
    reactantOn = Enabled(d, kNameReactant);  // 2n = 6 is not the 4 atoms of the system
    otherChecked = win::IsDlgButtonChecked(d, kNameOther) == win::BST_CHECKED;
    // Three tries in one dialog: "ABC" is refused as all capitals, an empty field is refused with
    // a different warning, and "Abc" is stored. Each refusal leaves the dialog open for the next
    // try.
    win::TypeDialogItemText(d, kNameOtherField, "ABC");
    win::ClickDialogItem(d, win::IDOK);
    EXPECT_TRUE(win::IsDialog(d)) << "a refused name keeps the dialog";
    win::TypeDialogItemText(d, kNameOtherField, "");
    win::ClickDialogItem(d, win::IDOK);
    win::TypeDialogItemText(d, kNameOtherField, "Abc");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(planeOn);
  EXPECT_TRUE(plotOn);
  EXPECT_FALSE(reactantOn);
  EXPECT_TRUE(otherChecked);  // the first run starts with Other
  EXPECT_EQ(Warnings(kWarnInvalidName), 1);
  EXPECT_EQ(Warnings(kWarnEmptyName), 1);
  NamedSelection* list = FindNamedSelection("Abc");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Members(list), (std::vector<AtomNode*>{atoms[0], atoms[1], atoms[2]}));
  ExpectListsConsistent();
}

TEST_F(SelectionDialogTest, NameSelectionAsksBeforeReplacingAndMarksFixedAtoms) {
  std::vector<AtomNode*> atoms = Chain(3);
  Named("FIXEDATOMS", {atoms[2]});
  Select({atoms[0], atoms[1]});
  // Answers are used in the order queued: the first OK meets No and leaves the dialog open, the
  // second meets Yes and replaces the old member atoms[2] by atoms[0] and atoms[1].
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
  bool stayedAfterNo = false;
  Run(OpenNameSelectionDialog, [&](WindowHandle d) {
    win::ClickDialogItem(d, kNameFixedAtoms);
    EXPECT_FALSE(Enabled(d, kNameOtherField));
    win::ClickDialogItem(d, win::IDOK);
    stayedAfterNo = win::IsDialog(d);
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_TRUE(stayedAfterNo);
  ASSERT_EQ(win::DefaultMessageBoxPresenter().Shown().size(), 2u);
  EXPECT_NE(win::DefaultMessageBoxPresenter().Shown()[0].text.find("FIXEDATOMS"), std::string::npos);
  NamedSelection* fixed = FindNamedSelection("FIXEDATOMS");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(Members(fixed), (std::vector<AtomNode*>{atoms[0], atoms[1]}));
  EXPECT_TRUE(atoms[0]->flags2 & kAtomFixed);
  EXPECT_TRUE(atoms[1]->flags2 & kAtomFixed);

  // The choice is remembered for the next run; with one atom LINE falls back to POINT.
  ClearSelection();
  Select({atoms[0]});
  bool fixedChecked = false;
  Run(OpenNameSelectionDialog, [&](WindowHandle d) {
    fixedChecked = win::IsDlgButtonChecked(d, kNameFixedAtoms) == win::BST_CHECKED;
    EXPECT_FALSE(Enabled(d, kNameLine));
  });
  EXPECT_TRUE(fixedChecked);
}

// Naming the reactant and the product: the choices are offered when half
// the atoms are selected, and once both halves are named the computations
// are handed the atoms of both, reactant first, whichever was named last.
TEST_F(SelectionDialogTest, NamingTheReactantAndTheProductHandsBothHalvesToTheComputations) {
  struct Kept : ReactionEnds {
    std::vector<std::pair<std::vector<AtomNode*>, std::vector<AtomNode*>>> calls;
    void Keep(const std::vector<AtomNode*>& reactant, const std::vector<AtomNode*>& product) override {
      calls.emplace_back(reactant, product);
    }
  } kept;
  ReactionEndsRole().Install(&kept);
  // Declared after kept and therefore destroyed before it, so the role does not keep a pointer to
  // a dead object, even when an ASSERT leaves the test early.
  struct Uninstall {
    ~Uninstall() { ReactionEndsRole().Install(nullptr); }
  } uninstall;
  const std::vector<AtomNode*> first = Chain(2), second = Chain(2);
  struct Step {
    std::vector<AtomNode*> selected;
    int choice;
    size_t calls;  // the hand-overs so far
  };
  // The product is named first and the reactant last, so the expected order, reactant before
  // product, cannot come from the order of naming. The transition state step has the same two
  // atoms selected as the last one and adds no call.
  const Step steps[] = {
      {second, kNameProduct, 0},            // the reactant is not named yet
      {first, kNameTransitionState, 0},     // not one of the two ends
      {first, kNameReactant, 1},            // both named
  };
  for (const Step& step : steps) {
    // Select adds to what is selected, so without this the second step would start with all four
    // atoms selected instead of half.
    ClearSelection();
    Select(step.selected);
    bool offered = false;
    Run(OpenNameSelectionDialog, [&](WindowHandle d) {
      offered = Enabled(d, kNameReactant) && Enabled(d, kNameProduct) && Enabled(d, kNameTransitionState);
      win::ClickDialogItem(d, step.choice);
      win::ClickDialogItem(d, win::IDOK);
    });
    EXPECT_TRUE(offered) << step.choice << ": 2 of 4 atoms selected";
    EXPECT_EQ(kept.calls.size(), step.calls) << step.choice;
  }
  ASSERT_EQ(kept.calls.size(), 1u);
  EXPECT_EQ(kept.calls[0].first, first);
  EXPECT_EQ(kept.calls[0].second, second);
}

TEST_F(SelectionDialogTest, RemovingFixedAtomsInTheSelectDialogClearsTheirBitsOnlyOnOk) {
  std::vector<AtomNode*> atoms = Chain(3);
  Select({atoms[0]});
  NamedSelection* fixed = NewNamedSelection("FIXEDATOMS");
  // The list is given room for the selection before the atoms are copied in, and the bits are set
  // last, from the filled list.
  ResizeAtomList(fixed, GetCurrentSelection()->count);
  CopySelectionInto(fixed);
  MarkFixedAtoms(fixed);
  ASSERT_TRUE(atoms[0]->flags2 & kAtomFixed);
  auto removeThen = [&](int button) {
    // button is captured by value because the parameter no longer exists when the dialog calls the
    // inner lambda.
    return [&, button](WindowHandle d) {
      win::ClickDialogItem(d, kSelNamedSelection);
      int index = IndexOf(d, kSelList, "FIXEDATOMS");
      // ASSERT_GE returns only from this lambda; Run then cancels the open dialog and the test
      // goes on.
      ASSERT_GE(index, 0);
      win::SelectDialogListItem(d, kSelList, index);
      win::ClickDialogItem(d, kSelRemove);
      // The entry leaves the list box at once, while the named selection and the bits of its atoms
      // stay until OK. After Cancel both are still there, so the second run can remove the same
      // entry again.
      EXPECT_EQ(IndexOf(d, kSelList, "FIXEDATOMS"), -1);
      win::ClickDialogItem(d, button);
    };
  };
  EXPECT_EQ(Run(OpenSelectDialog, removeThen(win::IDCANCEL)), 0);
  EXPECT_NE(FindNamedSelection("FIXEDATOMS"), nullptr);
  EXPECT_TRUE(atoms[0]->flags2 & kAtomFixed);
  EXPECT_EQ(Run(OpenSelectDialog, removeThen(win::IDOK)), 0);
  EXPECT_EQ(FindNamedSelection("FIXEDATOMS"), nullptr);
  EXPECT_FALSE(atoms[0]->flags2 & kAtomFixed);
  ExpectListsConsistent();
}

TEST_F(SelectionDialogTest, MoleculeFilterOfNumbersAndRanges) {
  auto molecules = SixMolecules();
  struct Case {
    const char* filter;
    std::vector<int> molecules;  // 1-based; empty: refused
  };
  // Commas and blanks both separate entries, and a range may have blanks around its dash or run
  // backwards: "5-2" gives 2 to 5. With six molecules, 7 and 0 are out of range, and one bad entry
  // refuses the whole filter, so "1,x" selects nothing, not even molecule 1.
  const Case cases[] = {
      {"1, 3-4 6", {1, 3, 4, 6}},
      {"2 - 5", {2, 3, 4, 5}},
      {"5-2", {2, 3, 4, 5}},
      {"7", {}},
      {"0", {}},
      {"1,x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    ClearSelection();
    ShownMessages().clear();
    // A level other than atoms is set here so that the check at the end can tell whether it came
    // back.
    SetSelectionLevel(kSelectResidues);
    Run(OpenSelectDialog, [&](WindowHandle d) {
      win::ClickDialogItem(d, kSelByNumber);
      EXPECT_TRUE(Enabled(d, kSelMoleculeCheck));  // more than one molecule
      EXPECT_FALSE(Enabled(d, kSelResidueNumber));  // no residues
      EXPECT_FALSE(Enabled(d, kSelCharge));         // no computation results
      // The range 1 to 1 keeps the first atom of each molecule, so every molecule that passes the
      // filter shows up as exactly one atom.
      win::TypeDialogItemText(d, kSelAtLeast, "1");
      win::TypeDialogItemText(d, kSelAtMost, "1");
      win::ClickDialogItem(d, kSelMoleculeCheck);
      win::TypeDialogItemText(d, kSelMoleculeField, c.filter);
      win::ClickDialogItem(d, win::IDOK);
    });
    std::vector<AtomNode*> expected;
    for (int m : c.molecules) expected.push_back(molecules[static_cast<size_t>(m - 1)][0]);
    std::vector<AtomNode*> selected = Selected();
    std::sort(selected.begin(), selected.end(), [](AtomNode* a, AtomNode* b) { return a->serial < b->serial; });
    EXPECT_EQ(selected, expected);
    if (c.molecules.empty()) {
      // A refused filter leaves the dialog open and Run cancels it, which is why the selection
      // stays empty after the single message.
      EXPECT_EQ(ShownMessages().size(), 1u);
    }
    // The level comes back; Multiple Selections stays on.
    EXPECT_EQ(GetSelectionLevel(), kSelectResidues);
    EXPECT_TRUE(IsMultipleSelectionOn());
  }
}

TEST_F(SelectionDialogTest, ValueChoicesReadTheirRangesAndEquality) {
  MoleculeNode* molecule = Molecule();
  std::vector<AtomNode*> atoms = {NewAtom(molecule, kC), NewAtom(molecule, kN), NewAtom(molecule, kO),
                                  NewAtom(molecule, kN)};
  struct Case {
    int choice;
    const char* atLeast;
    const char* atMost;
    const char* equal;  // non-null: the equality radio
    std::vector<int> atoms;
    int32_t warning;
  };
  // The atoms have atomic numbers 6, 7, 8 and 7. So 7 to 7 picks indices 1 and 3, 8 with an empty
  // upper bound picks only index 2, and 2 with an empty lower bound picks the first two atoms.
  // Atom number 5 is past the four atoms and is refused, as are a fraction, an atomic number of
  // 111 and text that is no number.
  const Case cases[] = {
      {kSelAtomicNumber, "7", "7", nullptr, {1, 3}, 0},
      {kSelAtomicNumber, "8", "", nullptr, {2}, 0},
      {kSelAtomicNumber, nullptr, nullptr, "6", {0}, 0},
      {kSelAtomicNumber, "7.5", "", nullptr, {}, kWarnNotWholeNumber},
      {kSelAtomicNumber, "111", "", nullptr, {}, kWarnValueRange},
      {kSelAtomNumber, "", "2", nullptr, {0, 1}, 0},
      {kSelAtomNumber, "5", "", nullptr, {}, kWarnValueRange},
      {kSelAtomicMass, "abc", "", nullptr, {}, kWarnNotANumber},
  };
  for (const Case& c : cases) {
    ClearSelection();
    ShownMessages().clear();
    Run(OpenSelectDialog, [&](WindowHandle d) {
      win::ClickDialogItem(d, kSelByNumber);
      win::ClickDialogItem(d, c.choice);
      // atLeast and atMost are null in the equality case and must not reach TypeDialogItemText as
      // strings.
      if (c.equal) {
        win::ClickDialogItem(d, kSelEqualRadio);
        EXPECT_FALSE(Enabled(d, kSelAtLeast));
        win::TypeDialogItemText(d, kSelEqual, c.equal);
      } else {
        win::TypeDialogItemText(d, kSelAtLeast, c.atLeast);
        win::TypeDialogItemText(d, kSelAtMost, c.atMost);
      }
      win::ClickDialogItem(d, win::IDOK);
    });
    std::vector<AtomNode*> expected;
    for (int a : c.atoms) expected.push_back(atoms[static_cast<size_t>(a)]);
    EXPECT_EQ(Selected(), expected) << c.choice << " " << (c.atLeast ? c.atLeast : "") << " " << (c.equal ? c.equal : "");
    if (c.warning) {
      EXPECT_EQ(Warnings(c.warning), 1) << c.choice;
    }
  }
}

TEST_F(SelectionDialogTest, StringChoicesFillTheListAndSelectFromIt) {
  MoleculeNode* molecule = Molecule();
  std::vector<AtomNode*> atoms = {NewAtom(molecule, kO), NewAtom(molecule, kC), NewAtom(molecule, kN),
                                  NewAtom(molecule, kC)};
  std::vector<std::string> symbols;
  bool nameOff = false;
  bool chiralityOff = false;
  bool residueOff = false;
  Run(OpenSelectDialog, [&](WindowHandle d) {
    // No radio is clicked first, so this is the list as the dialog opens: the element symbols,
    // with carbon listed once although two atoms have it.
    symbols = Entries(d, kSelList);
    nameOff = !Enabled(d, kSelAtomName);
    chiralityOff = !Enabled(d, kSelChirality);
    residueOff = !Enabled(d, kSelResidueName);
    // OK and a double click without a choice each show the warning and keep the dialog, which
    // gives the count of 2 below.
    win::ClickDialogItem(d, win::IDOK);  // nothing chosen
    EXPECT_TRUE(win::IsDialog(d));
    win::DoubleClickDialogItem(d, kSelList);  // still nothing chosen
    win::SelectDialogListItem(d, kSelList, IndexOf(d, kSelList, "C"));
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(symbols, (std::vector<std::string>{"C", "N", "O"}));  // element order
  EXPECT_TRUE(nameOff);
  EXPECT_TRUE(chiralityOff);
  EXPECT_TRUE(residueOff);
  EXPECT_EQ(Warnings(kWarnChooseListValue), 2);
  EXPECT_EQ(Selected(), (std::vector<AtomNode*>{atoms[1], atoms[3]}));
}

TEST_F(SelectionDialogTest, SecondaryStructureSegmentsAreNumberedInTreeOrder) {
  MoleculeNode* molecule = Molecule();
  // The third residue is not a helix and breaks the run, so residues 0 and 1 form HELIX1 and
  // residues 3 and 4 form HELIX2.
  const int32_t kinds[] = {kSecondaryHelix, kSecondaryHelix, 3, kSecondaryHelix, kSecondaryHelix, kSecondarySheet};
  std::vector<ResidueNode*> residues;
  for (int32_t kind : kinds) {
    ResidueNode* r = Residue(molecule, "ala");
    r->secondaryStructure = kind;
    Atoms(r, 2);
    residues.push_back(r);
  }
  std::vector<std::string> entries;
  Run(OpenSelectDialog, [&](WindowHandle d) {
    win::ClickDialogItem(d, kSelSecondary);
    entries = Entries(d, kSelList);
    win::SelectDialogListItem(d, kSelList, IndexOf(d, kSelList, "HELIX2"));
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(entries, (std::vector<std::string>{"ALL HELICES ", "HELIX1", "HELIX2", "ALL SHEETS ", "SHEET1 ",
                                               "ALL COILS "}));
  std::vector<AtomNode*> expected = AtomsOf(residues[3]);
  for (AtomNode* a : AtomsOf(residues[4])) expected.push_back(a);
  EXPECT_EQ(Selected(), expected);

  // Residue names: cut, upper-cased, a trailing blank, each once.
  std::vector<std::string> names;
  ClearSelection();
  Run(OpenSelectDialog, [&](WindowHandle d) {
    win::DoubleClickDialogItem(d, kSelResidueName);  // fills the list and acts as OK: nothing chosen
    names = Entries(d, kSelList);
    // The list holds the one entry "ALA " for six residues of two atoms each, so choosing it
    // selects 12 atoms.
    win::SelectDialogListItem(d, kSelList, 0);
    win::DoubleClickDialogItem(d, kSelList);
  });
  EXPECT_EQ(names, std::vector<std::string>{"ALA "});
  EXPECT_EQ(Warnings(kWarnChooseListEntry), 1);
  EXPECT_EQ(Selected().size(), 12u);
}

TEST_F(SelectionDialogTest, NameMoleculeRenamesTheMoleculeOfTheSelection) {
  std::vector<AtomNode*> first = Chain(2);
  std::vector<AtomNode*> second = Chain(2);
  Select({second[1]});
  std::string shown = "unset";
  Run(OpenNameMoleculeDialog, [&](WindowHandle d) {
    shown = win::GetDlgItemText(d, kMoleculeNameField);
    win::TypeDialogItemText(d, kMoleculeNameField, "");
    win::ClickDialogItem(d, win::IDOK);
    win::TypeDialogItemText(d, kMoleculeNameField, "Water");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(shown, "");
  EXPECT_EQ(Warnings(kWarnEmptyName), 1);
  std::vector<MoleculeNode*> molecules = MoleculesOf(workspace_);
  // Offset 0 means no name: the first molecule, which has no selected atom, keeps it.
  EXPECT_EQ(molecules[0]->nameOffset, 0u);
  EXPECT_STREQ(GetPooledString(molecules[1]->nameOffset), "Water");
}

TEST_F(SelectionDialogTest, GeometryShowsRelationsAndNotApplicable) {
  std::vector<AtomNode*> atoms = Chain(3);
  Place(atoms[0], 0, 0, 0);
  Place(atoms[1], 3, 0, 0);
  Place(atoms[2], 3, 4, 0);
  // The first atom becomes the point reference under its name from the string table. From (0, 0,
  // 0) to the selected (3, 4, 0) is 5; no line reference was named, so that field reads N/A.
  Named(LoadNumberedString(kPointSelectionString).c_str(), {atoms[0]});
  Select({atoms[2]});
  std::string point, line;
  Run(OpenRelationsDialog, [&](WindowHandle d) {
    point = win::GetDlgItemText(d, kRelPointDistance);
    line = win::GetDlgItemText(d, kRelLineDistance);
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(point, "5");
  EXPECT_EQ(line, "N/A");
  ClearSelection();
  EXPECT_EQ(Run(OpenRelationsDialog, [](WindowHandle) {}), kErrNothingSelected);
  EXPECT_EQ(Run([] { DispatchMenuCommand(kMenuSelectNameSelection); }, [](WindowHandle) {}), kErrNothingSelected);
}

TEST_F(SelectionDialogTest, OpeningRules) {
  // The workspace is still empty, so the error has to come before any dialog opens; a driver that
  // runs at all fails the test.
  EXPECT_EQ(Run(OpenSelectDialog, [](WindowHandle) { ADD_FAILURE() << "no dialog without atoms"; }),
            kErrNoAtomsToSelect);
  EXPECT_EQ(Run(OpenNameMoleculeDialog, [](WindowHandle) { ADD_FAILURE(); }), kErrNoMoleculeToName);
}

TEST_F(SelectionDialogTest, SelectionCommandsOfTheCommandLanguage) {
  std::vector<AtomNode*> atoms = Chain(3);
  // Here a refused name comes back as a raised error number; in the dialogs the same
  // kWarnInvalidName is a message.
  auto run = [](const char* text) { return DialogErrorOf([&] { ExecuteCommandText(text); }); };
  EXPECT_EQ(run("name-selection Abc"), kErrNothingToName);
  EXPECT_EQ(run("select-atom 2, 1"), 0);
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{atoms[1]});
  EXPECT_EQ(run("name-selection ABC"), kWarnInvalidName);
  // A line needs more than the one selected atom, whereas POINT accepts it. Both are reference
  // names, so their capitals are not refused as those of "ABC" were.
  EXPECT_EQ(run("name-selection LINE"), kErrReferenceNeedsAtoms);
  EXPECT_EQ(run("name-selection POINT"), 0);
  EXPECT_EQ(run("name-selection Abc"), 0);
  EXPECT_EQ(run("select-none"), 0);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(run("select-name Abc"), 0);
  EXPECT_EQ(Selected(), std::vector<AtomNode*>{atoms[1]});
  EXPECT_EQ(run("delete-named-selection Abc"), 0);
  EXPECT_EQ(FindNamedSelection("Abc"), nullptr);
  EXPECT_EQ(run("delete-named-selection Abc"), kNoSuchNamedSelectionError);
  // Deleting the named selection left the selection itself alone, so atom 2 of molecule 1 is still
  // there to be removed.
  EXPECT_EQ(run("un-select-atom 2, 1"), 0);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(run("select-path 1, 1, 3, 1"), 0);
  EXPECT_EQ(Selected().size(), 3u);
  // Menu commands named in a statement reach the dispatcher.
  EXPECT_EQ(run("select-none"), 0);
  EXPECT_EQ(run("menu-select-select-all"), 0);
  EXPECT_EQ(Selected(), atoms);
  EXPECT_EQ(run("menu-select-complement-selection"), 0);
  EXPECT_TRUE(Selected().empty());
  ExpectListsConsistent();
}

TEST_F(SelectionDialogTest, ListNamedSelectionsOfTwoToFourAtoms) {
  std::vector<AtomNode*> atoms = Chain(5);
  // Only Pair, with two atoms, lies within two to four; One and Five fall just outside either end
  // and must not be listed.
  Named("Pair", {atoms[0], atoms[1]});
  Named("One", {atoms[2]});
  Named("Five", atoms);
  win::DialogTemplate t;
  t.number = 90;
  t.controls.push_back({});
  t.controls.back().id = 500;
  t.controls.back().kind = win::ControlKind::ListBox;
  win::RegisterDialogTemplate(t);
  std::vector<std::string> entries;
  // Run is not used here, so the driver has to close the dialog itself with EndDialog.
  win::SetModalDialogDriver([&](WindowHandle d, int) {
    ListNamedSelections(d, 500);
    entries = Entries(d, 500);
    win::EndDialog(d, 0);
  });
  win::DialogBoxParam(90, 0, [](WindowHandle, uint32_t, win::WParam, win::LParam) -> intptr_t { return 0; }, 0);
  win::SetModalDialogDriver(nullptr);
  // One named selection yields two entries, told apart by their two-character prefix.
  EXPECT_EQ(entries, (std::vector<std::string>{"  Pair", "D Pair"}));
}

}  // namespace
