// The atom property dialogs, their command-language forms and the Element
// Table, driven through the menu commands as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "building/build_dialogs.h"
#include "building/element_buttons.h"
#include "building/build_menu_fixture.h"
#include "command/atom_items.h"
#include "command/item_values.h"
#include "core/change_mask.h"
#include "core/element_table.h"
#include "command/script_commands.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "lexory/ids.h"

// The element buttons' symbols are drawn through the toolkit, which loads the
// font configuration; its caches live until the process ends and are not
// leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace build_test {
namespace {

class AtomPropertiesTest : public BuildMenuTest {
 protected:
  // Methanol's heavy atoms with a hydrogen on the oxygen.
  void SetUp() override {
    BuildMenuTest::SetUp();
    MoleculeNode* m = Molecule();
    c_ = At(m, kC, 0, 0, 0);
    o_ = At(m, kO, 1.43, 0, 0);
    h_ = At(m, kH, 1.8, 0.9, 0);
    test_molecules::Bond(c_, o_);
    test_molecules::Bond(o_, h_);
    ResetChangeMask();
  }
  AtomNode *c_ = nullptr, *o_ = nullptr, *h_ = nullptr;
};

TEST_F(AtomPropertiesTest, PropertyCommandsRefuseAnEmptySelectionBeforeAnyDialog) {
  ClearSelection();
  for (int32_t menu : {kMenuBuildSetAtomType, kMenuBuildSetCharge, kMenuBuildSetCustomLabel, kMenuBuildSetMass,
                       kMenuBuildSetFormalCharge})
    EXPECT_EQ(Run(menu, 0, [](win::WindowHandle) {}), kErrSelectAtomsForProperty) << menu;
  // Set Formal Charge takes exactly one atom.
  Select({c_, o_});
  EXPECT_EQ(Run(kMenuBuildSetFormalCharge, 0, [](win::WindowHandle) {}), kErrSelectAtomsForProperty);
}

TEST_F(AtomPropertiesTest, ChargeDialogShowsTheOneAtomsValueAndAppliesToEverySelectedAtom) {
  o_->charge = -0.683;
  Select({o_});
  Run(kMenuBuildSetCharge, kSetAtomChargeDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::GetDlgItemText(d, kAtomChargeField), "-0.683");
    EXPECT_TRUE(win::TypeDialogItemText(d, kAtomChargeField, "-0.5"));
    EXPECT_TRUE(win::ClickDialogItem(d, win::IDOK));
  });
  EXPECT_DOUBLE_EQ(o_->charge, -0.5);
  EXPECT_NE(GetChangeMask() & kChangeCharges, 0u);
  EXPECT_TRUE(AreUserChargesSet());

  // Two atoms: the field starts empty; a value out of range keeps the dialog
  // open and changes nothing.
  Select({c_, o_});
  Run(kMenuBuildSetCharge, kSetAtomChargeDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::GetDlgItemText(d, kAtomChargeField), "");
    win::TypeDialogItemText(d, kAtomChargeField, "101");
    win::ClickDialogItem(d, win::IDOK);
    EXPECT_TRUE(win::IsWindow(d));
    win::TypeDialogItemText(d, kAtomChargeField, "0.25");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_DOUBLE_EQ(c_->charge, 0.25);
  EXPECT_DOUBLE_EQ(o_->charge, 0.25);
}

TEST_F(AtomPropertiesTest, MassDialogKeepsTheCustomMassBitOnAnEqualValue) {
  const double carbon = GetElementRecord(kC)->mass;
  Select({c_});
  Run(kMenuBuildSetMass, kSetAtomMassDialog, [](win::WindowHandle d) {
    win::TypeDialogItemText(d, kAtomMassField, "13.003355");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_DOUBLE_EQ(c_->mass, 13.003355);
  EXPECT_NE(c_->flags & kAtomMassSet, 0u);
  EXPECT_TRUE(GetMassesChanged());
  EXPECT_NE(GetChangeMask() & kChangeMasses, 0u);
  Run(kMenuBuildSetMass, kSetAtomMassDialog, [carbon](win::WindowHandle d) {
    win::TypeDialogItemText(d, kAtomMassField, FormatShortNumber(carbon));
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_NEAR(c_->mass, carbon, 1e-6);
  EXPECT_NE(c_->flags & kAtomMassSet, 0u);
}

TEST_F(AtomPropertiesTest, CustomLabelDialogLabelsEverySelectedAtom) {
  Select({c_, h_});
  Run(kMenuBuildSetCustomLabel, kSetCustomLabelDialog, [](win::WindowHandle d) {
    win::TypeDialogItemText(d, kCustomLabelField, "probe");
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(GetAtomCustomLabel(c_), "probe");
  EXPECT_EQ(GetAtomCustomLabel(h_), "probe");
  EXPECT_EQ(GetAtomCustomLabel(o_), "");
  Select({h_});
  Run(kMenuBuildSetCustomLabel, kSetCustomLabelDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::GetDlgItemText(d, kCustomLabelField), "probe");
    win::ClickDialogItem(d, win::IDCANCEL);
  });
}

TEST_F(AtomPropertiesTest, FormalChargeButtonsMapToCharges) {
  const int32_t expected[] = {0, 1, -1, 2, -2, 3, -3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(FormalChargeOfButton(kFormalChargeNeutral + i), expected[i]) << i;
}

TEST_F(AtomPropertiesTest, FormalChargeDialogOpensNeutralAndMarksTheChange) {
  Select({o_});
  o_->formalCharge = 0;
  Run(kMenuBuildSetFormalCharge, kSetFormalChargeDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kFormalChargeNeutral), win::BST_CHECKED);
    win::DoubleClickDialogItem(d, kFormalChargeNeutral + 2);  // -1, acts as OK
  });
  EXPECT_EQ(o_->formalCharge, -1);
  EXPECT_EQ(GetFormalChargeTotal(), -1);
  EXPECT_NE(GetChangeMask() & kChangeCharges, 0u);
  // It opens neutral whatever the atom carries; OK without a choice sets 0.
  Run(kMenuBuildSetFormalCharge, kSetFormalChargeDialog, [](win::WindowHandle d) {
    EXPECT_EQ(win::IsDlgButtonChecked(d, kFormalChargeNeutral), win::BST_CHECKED);
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(o_->formalCharge, 0);
  EXPECT_EQ(GetFormalChargeTotal(), 0);
}

TEST_F(AtomPropertiesTest, FormalChargesAnElementCannotCarryAreRefusedAndNotStored) {
  struct Case {
    int element;
    int32_t charge;
    bool accepted;
  } cases[] = {
      {kH, 1, true},  {kH, -1, true},  {kH, 2, false},  {kH, -2, false},
      {kO, -2, true}, {kO, -3, false}, {kN, 1, true},   {kC, -1, true},
      {kF, -1, true}, {kF, -2, false}, {0, 1, false},   {kC, 3, true}, {kN, -4, false},
  };
  for (const Case& c : cases) {
    AtomNode* atom = At(Molecule(), c.element, 0, 0, 0);
    const int32_t raised = RaisedBy([&] { SetAtomFormalCharge(c.charge, atom); });
    EXPECT_EQ(raised == 0, c.accepted) << c.element << " " << c.charge;
    EXPECT_EQ(atom->formalCharge, c.accepted ? c.charge : 0) << c.element << " " << c.charge;
  }
  // The dialog stays open on a refused charge.
  Select({h_});
  Run(kMenuBuildSetFormalCharge, kSetFormalChargeDialog, [](win::WindowHandle d) {
    win::ClickDialogItem(d, kFormalChargeNeutral + 3);  // +2
    win::ClickDialogItem(d, win::IDOK);
    EXPECT_TRUE(win::IsWindow(d));
    win::ClickDialogItem(d, win::IDCANCEL);
  });
  EXPECT_EQ(h_->formalCharge, 0);
}

TEST_F(AtomPropertiesTest, CommandFormsChangeEverySelectedAtomOrNone) {
  ClearSelection();
  EXPECT_EQ(Assign(kItemSetAtomCharge, "0.1"), kErrNoAtomSelectedForCommand);
  EXPECT_EQ(Assign(kItemSetFormalCharge, "1"), kErrNoAtomSelectedForCommand);
  Select({c_, o_});
  EXPECT_EQ(Assign(kItemSetAtomCharge, "0.125"), 0);
  EXPECT_DOUBLE_EQ(c_->charge, 0.125);
  EXPECT_DOUBLE_EQ(o_->charge, 0.125);
  EXPECT_NE(Assign(kItemSetFormalCharge, "4"), 0);  // the item's range
  // -2 suits the oxygen but not the carbon... nor the hydrogen: nothing changes.
  Select({o_, h_});
  EXPECT_EQ(Assign(kItemSetFormalCharge, "-2"), kErrFormalChargeLimit);
  EXPECT_EQ(o_->formalCharge, 0);
  EXPECT_EQ(Assign(kItemSetFormalCharge, "1"), 0);
  EXPECT_EQ(o_->formalCharge, 1);
  EXPECT_EQ(h_->formalCharge, 1);

  ResetChangeMask();
  EXPECT_EQ(Assign(kItemSetAtomChargesFromFormal, ""), 0);
  EXPECT_DOUBLE_EQ(o_->charge, 1.0);
  EXPECT_DOUBLE_EQ(c_->charge, 0.0);
  EXPECT_NE(GetChangeMask() & kChangeCharges, 0u);
}

TEST_F(AtomPropertiesTest, ElementTableSetsTheDefaultElementAndFollowsTheSwitches) {
  EXPECT_EQ(Command(kMenuBuildDefaultElement), 0);
  const win::WindowHandle table = GetElementTableWindow();
  ASSERT_NE(table, 0u);
  // A second open brings the same one up.
  EXPECT_EQ(Command(kMenuBuildDefaultElement), 0);
  EXPECT_EQ(GetElementTableWindow(), table);

  win::ClickDialogItem(table, kLonePairButton + kN);
  EXPECT_EQ(GetDefaultElement(), kN);
  EXPECT_EQ(win::GetDlgItemText(table, kElementNameText), "Nitrogen");
  EXPECT_EQ(win::IsDlgButtonChecked(table, kLonePairButton + kN), win::BST_CHECKED);

  // The lone pair has no properties; a Shift-click on it still chooses it.
  win::SetKeyDown(win::VK_SHIFT, true);
  win::ClickDialogItem(table, kLonePairButton);
  win::SetKeyDown(win::VK_SHIFT, false);
  EXPECT_EQ(GetDefaultElement(), 0);
  EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(table, kElementPropertiesButton)));

  // A Shift-click on an element opens its properties and changes nothing.
  bool shown = false;
  win::SetModalDialogDriver([&](win::WindowHandle d, int number) {
    EXPECT_EQ(number, kElementPropertiesDialog);
    EXPECT_EQ(win::GetDlgItemText(d, 4116), "Fe");
    shown = true;
    win::ClickDialogItem(d, win::IDOK);
  });
  win::SetKeyDown(win::VK_SHIFT, true);
  win::ClickDialogItem(table, kLonePairButton + 26);
  win::SetKeyDown(win::VK_SHIFT, false);
  win::SetModalDialogDriver(nullptr);
  EXPECT_TRUE(shown);
  EXPECT_EQ(GetDefaultElement(), 0);
  ASSERT_TRUE(win::IsWindow(table));
  EXPECT_TRUE(win::IsWindowEnabled(table));

  // The boxes set their variables, and follow them when a script sets them.
  win::ClickDialogItem(table, kElementAllowIonsBox);
  EXPECT_TRUE(GetAllowIons());
  EXPECT_EQ(Assign(kItemAllowIons, "no"), 0);
  EXPECT_EQ(win::IsDlgButtonChecked(table, kElementAllowIonsBox), win::BST_UNCHECKED);
  EXPECT_EQ(Assign(kItemExplicitHydrogens, "yes"), 0);
  EXPECT_EQ(win::IsDlgButtonChecked(table, kElementExplicitHydrogensBox), win::BST_CHECKED);

  // The default element set from elsewhere reaches the open table.
  EXPECT_TRUE(ElementDialogRole()->SendCommand(kLonePairButton + kO));
  EXPECT_EQ(GetDefaultElement(), kO);
  EXPECT_EQ(win::GetDlgItemText(table, kElementNameText), "Oxygen");

  // A double-click closes it.
  win::DoubleClickDialogItem(table, kLonePairButton + kC);
  EXPECT_EQ(GetElementTableWindow(), 0u);
  EXPECT_FALSE(ElementDialogRole()->SendCommand(kLonePairButton + kC));
}

// Records which windows were asked to paint again.
class RedrawRecorder : public win::WindowBackend {
 public:
  void WindowChanged(win::WindowHandle window, win::WindowChange what) override {
    if (what == win::WindowChange::Redraw) redrawn.push_back(window);
  }
  bool Redrawn(win::WindowHandle window) const {
    return std::find(redrawn.begin(), redrawn.end(), window) != redrawn.end();
  }
  std::vector<win::WindowHandle> redrawn;
};

namespace gdi = platform::gdi;
namespace look = element_buttons;

// An element's button painted as the toolkit paints it.
win::WindowHandle PaintedButton(win::WindowHandle table, int element) {
  const win::WindowHandle button = win::GetDlgItem(table, kLonePairButton + element);
  win::SendMessage(button, win::WM_PAINT, 0, 0);
  return button;
}

gdi::ColorRef Pixel(win::WindowHandle button, int x, int y) { return gdi::GetWindowSurfacePixel(button, x, y); }

// The frame of a raised button: outline, light top-left, shadow bottom-right, grey face.
void ExpectRaised(win::WindowHandle button) {
  const int w = kElementButtonWidth, h = kElementButtonHeight;
  EXPECT_EQ(Pixel(button, 0, h / 2), look::kOutline);
  EXPECT_EQ(Pixel(button, w - 1, h / 2), look::kOutline);
  EXPECT_EQ(Pixel(button, 1, h / 2), look::kLight);
  EXPECT_EQ(Pixel(button, w / 2, 1), look::kLight);
  EXPECT_EQ(Pixel(button, w - 2, h / 2), look::kShadow);
  EXPECT_EQ(Pixel(button, w / 2, h - 2), look::kShadow);
  EXPECT_EQ(Pixel(button, 3, 3), look::kFace);
  EXPECT_EQ(Pixel(button, 4, 3), look::kFace);
}

// A sunken button: shadow top-left, light bottom-right, the checkerboard inside.
void ExpectSunken(win::WindowHandle button) {
  const int w = kElementButtonWidth, h = kElementButtonHeight;
  EXPECT_EQ(Pixel(button, 0, h / 2), look::kOutline);
  EXPECT_EQ(Pixel(button, 1, h / 2), look::kShadow);
  EXPECT_EQ(Pixel(button, w - 2, h / 2), look::kLight);
  for (int y = 2; y < 6; ++y) {
    for (int x = 2; x < 6; ++x) {
      EXPECT_EQ(Pixel(button, x, y), (x + y) % 2 == 0 ? look::kFace : look::kLight) << x << "," << y;
    }
  }
}

int CountOutlinePixels(win::WindowHandle button) {
  int count = 0;
  for (int y = 2; y < kElementButtonHeight - 2; ++y)
    for (int x = 2; x < kElementButtonWidth - 2; ++x) count += Pixel(button, x, y) == look::kOutline;
  return count;
}

TEST_F(AtomPropertiesTest, ElementTableDrawsItsButtonsAndTheDefaultElementSunken) {
  int32_t tool = 2;  // the rotate tool is in use
  RegisterEnumVariable(kItemMouseMode, &tool, 0, kItemVariable | kItemWritable, nullptr, kMouseToolWords);
  RedrawRecorder recorder;
  win::SetWindowBackend(&recorder);
  ASSERT_EQ(Command(kMenuBuildDefaultElement), 0);
  const win::WindowHandle table = GetElementTableWindow();
  ASSERT_NE(table, 0u);
  win::ClickDialogItem(table, kLonePairButton + kN);
  ASSERT_EQ(GetDefaultElement(), kN);
  EXPECT_EQ(tool, 0) << "choosing an element switches to the drawing tool";

  // Carbon raised with its symbol in the middle; nitrogen, the default, sunken.
  const win::WindowHandle carbon = PaintedButton(table, kC);
  ExpectRaised(carbon);
  const int symbol = CountOutlinePixels(carbon);
  EXPECT_GT(symbol, 0) << "the symbol is drawn";
  EXPECT_EQ(Pixel(carbon, 3, kElementButtonHeight / 2), look::kFace) << "the symbol is in the middle";
  const win::WindowHandle nitrogen = PaintedButton(table, kN);
  ExpectSunken(nitrogen);

  // A click on carbon makes it the default and repaints the old and new buttons.
  recorder.redrawn.clear();
  tool = 4;
  win::ClickDialogItem(table, kLonePairButton + kC);
  EXPECT_EQ(GetDefaultElement(), kC);
  EXPECT_EQ(tool, 0);
  EXPECT_TRUE(recorder.Redrawn(carbon));
  EXPECT_TRUE(recorder.Redrawn(nitrogen));
  ExpectSunken(PaintedButton(table, kC));
  ExpectRaised(PaintedButton(table, kN));

  // A Shift-click opens the element's properties and leaves the default as it was.
  int shown = 0;
  win::SetModalDialogDriver([&](win::WindowHandle d, int number) {
    shown += number == kElementPropertiesDialog;
    EXPECT_EQ(win::GetDlgItemText(d, 4116), "O");
    win::ClickDialogItem(d, win::IDOK);
  });
  win::SetKeyDown(win::VK_SHIFT, true);
  win::ClickDialogItem(table, kLonePairButton + kO);
  win::SetKeyDown(win::VK_SHIFT, false);
  win::SetModalDialogDriver(nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(GetDefaultElement(), kC);
  ExpectSunken(PaintedButton(table, kC));
  ExpectRaised(PaintedButton(table, kO));

  // The focused button shows a dotted rectangle around its symbol; the focus
  // moving away paints it again without one.
  const win::WindowHandle oxygen = win::GetDlgItem(table, kLonePairButton + kO);
  const int plain = CountOutlinePixels(PaintedButton(table, kO));
  recorder.redrawn.clear();
  win::SetFocus(oxygen);
  EXPECT_TRUE(recorder.Redrawn(oxygen));
  EXPECT_GT(CountOutlinePixels(PaintedButton(table, kO)), plain + 8);
  ExpectRaised(oxygen);
  win::SetFocus(carbon);
  EXPECT_EQ(CountOutlinePixels(PaintedButton(table, kO)), plain);

  // A double-click chooses the element and closes the table.
  win::DoubleClickDialogItem(table, kLonePairButton + kN);
  EXPECT_EQ(GetDefaultElement(), kN);
  EXPECT_EQ(GetElementTableWindow(), 0u);
  win::SetWindowBackend(nullptr);
}

TEST_F(AtomPropertiesTest, MenuTogglesReachTheBuildingSwitches) {
  EXPECT_FALSE(GetAllowIons());
  EXPECT_EQ(Command(kMenuBuildAllowArbitraryValence), 0);
  EXPECT_TRUE(GetAllowIons());
  EXPECT_FALSE(GetExplicitHydrogens());
  EXPECT_EQ(Command(kMenuBuildExplicitHydrogens), 0);
  EXPECT_TRUE(GetExplicitHydrogens());
  EXPECT_EQ(Command(kMenuBuildConstrainLengthAndAngles), 0);
  EXPECT_EQ(GetBooleanVariable(kItemConstrainDrawing), 1);
}

}  // namespace
}  // namespace build_test

namespace build_test {
namespace {

class AtomTypeTest : public AtomPropertiesTest {};

TEST_F(AtomTypeTest, TypeDialogTellsPrefixNamesApartAndSetsEverySelectedAtom) {
  const AtomTypeTable& table = GetAtomTypeTable(GetCurrentForceField());
  ASSERT_GT(table.names.size(), 2u);
  // Two names of which one begins the other ("C" and "CA").
  int shortName = -1, longName = -1;
  for (size_t i = 1; i < table.names.size() && shortName < 0; ++i)
    for (size_t j = 1; j < table.names.size(); ++j)
      if (i != j && table.names[j].rfind(table.names[i], 0) == 0) {
        shortName = static_cast<int>(i);
        longName = static_cast<int>(j);
        break;
      }
  ASSERT_GE(shortName, 0);
  c_->typeIndex = static_cast<uint8_t>(shortName);
  Select({c_});
  Run(kMenuBuildSetAtomType, kSetAtomTypeDialog, [&](win::WindowHandle d) {
    EXPECT_EQ(win::ListGetSelection(d, kAtomTypeList), shortName);
    EXPECT_EQ(win::ListGetItemText(d, kAtomTypeList, shortName), table.names[shortName] + " ");
    win::SelectDialogListItem(d, kAtomTypeList, longName);
    win::ClickDialogItem(d, win::IDOK);
  });
  EXPECT_EQ(c_->typeIndex, longName);
  EXPECT_NE(GetChangeMask() & kChangeAtomTypes, 0u);

  // Several atoms: the first entry ("**") is chosen; a double-click sets it on all.
  Select({c_, o_});
  Run(kMenuBuildSetAtomType, kSetAtomTypeDialog, [&](win::WindowHandle d) {
    EXPECT_EQ(win::ListGetSelection(d, kAtomTypeList), 0);
    EXPECT_EQ(win::ListGetItemText(d, kAtomTypeList, 0), "** ");
    win::SelectDialogListItem(d, kAtomTypeList, shortName);
    win::DoubleClickDialogItem(d, kAtomTypeList);
  });
  EXPECT_EQ(c_->typeIndex, shortName);
  EXPECT_EQ(o_->typeIndex, shortName);

  // The command form upper-cases the name; an unknown name changes nothing.
  std::string lower = table.names[longName];
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(RaisedBy([&] { DispatchStringArgCommand(kItemSetAtomType, lower.c_str()); }), 0);
  EXPECT_EQ(o_->typeIndex, longName);
  EXPECT_EQ(RaisedBy([] { DispatchStringArgCommand(kItemSetAtomType, "QQQQ"); }), kErrUnknownAtomType);
  EXPECT_EQ(o_->typeIndex, longName);
}

}  // namespace
}  // namespace build_test
