// The sequence workspace as a biologist uses it, through the real program and
// its window: sequences in the project window are switched on and off with a
// double click, as the picture beside each says; a click in a docked window
// gives the menu bar that window's menus.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "command/menu_dispatcher.h"
#include "lexory/ids.h"
#include "sequence/docking.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequences.h"
#include "tests/gui/gui_journey.h"

namespace fs = std::filesystem;

namespace {

using namespace gui_journey;

// The project window's tree: the one that lists the "Sequences" folder.
QTreeWidget* ProjectTree() {
  if (MainTop() == nullptr) return nullptr;
  for (QTreeWidget* tree : MainTop()->findChildren<QTreeWidget*>())
    if (!tree->findItems("Sequences", Qt::MatchExactly | Qt::MatchRecursive).isEmpty()) return tree;
  return nullptr;
}

QTreeWidgetItem* FirstSequenceItem(QTreeWidget* tree) {
  if (tree == nullptr) return nullptr;
  QList<QTreeWidgetItem*> folders = tree->findItems("Sequences", Qt::MatchExactly | Qt::MatchRecursive);
  if (folders.isEmpty() || folders.front()->childCount() == 0) return nullptr;
  return folders.front()->child(0);
}

// A mouse event as the toolkit delivers the user's: a press first gives the
// keyboard focus to the widget under the mouse that takes it on a click.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
      if (w->focusPolicy() & Qt::ClickFocus) {
        w->setFocus(Qt::MouseFocusReason);
        break;
      }
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// The point of the item's label in the tree's viewport.
QPoint ItemPoint(QTreeWidget* tree, QTreeWidgetItem* item) { return tree->visualItemRect(item).center(); }

bool IsEditingLabel(QTreeWidget* tree) {
  for (QLineEdit* edit : tree->findChildren<QLineEdit*>())
    if (edit->isVisible()) return true;
  return false;
}

// A double click on a sequence that is not selected yet: the first click
// selects it (and the window shows the selection), the second makes the
// double click, which turns the sequence off; no renaming starts.
std::vector<Step> DoubleClickSteps() {
  static std::chrono::steady_clock::time_point clicked;
  auto fault = [](const std::string& text) { g_session->faults.push_back(text); };
  return {
      {"the molecule is open; a sequence is taken from it",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible()) return false;
         DispatchMenuCommand(kMenuProjectAddSequenceFromMolecule);
         return true;
       }},
      {"the project window lists the sequence, switched on",
       [fault] {
         if (sequence::SequenceList().Count() < 1 || FirstSequenceItem(ProjectTree()) == nullptr) return false;
         if (!sequence::SequenceList().At(0)->active) fault("a sequence taken from the molecule is not switched on");
         // The window the user works in has the keyboard: a click gives the
         // tree the focus, as it does on the user's screen.
         MainTop()->activateWindow();
         return true;
       }},
      {"the window is active", [] { return QApplication::activeWindow() == MainTop(); }},
      {"the first click of a double click on it",
       [] {
         QTreeWidget* tree = ProjectTree();
         QTreeWidgetItem* item = FirstSequenceItem(tree);
         if (item == nullptr || !tree->isVisible()) return false;
         const QPoint at = ItemPoint(tree, item);
         SendMouse(tree->viewport(), QEvent::MouseButtonPress, at);
         SendMouse(tree->viewport(), QEvent::MouseButtonRelease, at);
         return true;
       }},
      {"the second click, a moment later",
       [] {
         QTreeWidget* tree = ProjectTree();
         QTreeWidgetItem* item = FirstSequenceItem(tree);
         if (item == nullptr) return false;
         const QPoint at = ItemPoint(tree, item);
         // The toolkit delivers the second press of a double click as the
         // double click alone.
         SendMouse(tree->viewport(), QEvent::MouseButtonDblClick, at);
         SendMouse(tree->viewport(), QEvent::MouseButtonRelease, at);
         clicked = std::chrono::steady_clock::now();
         return true;
       }},
      {"after the time of a double click, the sequence is off and its label is not being edited",
       [fault] {
         if (std::chrono::steady_clock::now() - clicked < std::chrono::milliseconds(2 * QApplication::doubleClickInterval()))
           return false;
         if (sequence::SequenceList().Count() < 1) return false;
         if (sequence::SequenceList().At(0)->active) fault("the double click did not switch the sequence off");
         if (IsEditingLabel(ProjectTree())) fault("the double click began renaming the sequence");
         MainTop()->close();
         return true;
       }},
      {"the project was not saved: No leaves without saving",
       [] { return Answer("No"); }},
  };
}

// The first viewer of sequences on screen.
QWidget* ShownSequenceViewer() {
  for (sequence::ChildControl* control : sequence::ChildControlList()) {
    if (control->window == 0 || sequence::ViewerOfWindow(control->window) == nullptr) continue;
    QWidget* widget = platform::win::QtWidgetForWindow(control->window);
    if (widget != nullptr && widget->isVisible()) return widget;
  }
  return nullptr;
}

// A click in the sequences, then one in the project's list: the bar shows the
// project's menus, whose items act on the project.
std::vector<Step> MenuFollowsClickSteps() {
  auto fault = [](const std::string& text) { g_session->faults.push_back(text); };
  return {
      {"the window is up and active",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || ShownSequenceViewer() == nullptr) return false;
         MainTop()->activateWindow();
         return QApplication::activeWindow() == MainTop();
       }},
      {"a click in the sequences gives the bar their menus",
       [] {
         ClickCentre(ShownSequenceViewer());
         return BarAction("File(Sequences)") != nullptr;
       }},
      {"a click on the project in the project window",
       [] {
         QTreeWidget* tree = ProjectTree();
         if (tree == nullptr || tree->topLevelItemCount() == 0) return false;
         const QPoint at = ItemPoint(tree, tree->topLevelItem(0));
         SendMouse(tree->viewport(), QEvent::MouseButtonPress, at);
         SendMouse(tree->viewport(), QEvent::MouseButtonRelease, at);
         return true;
       }},
      {"the bar shows the project's menus",
       [fault] {
         static int looks = 0;
         if (BarAction("File(Project)") == nullptr && ++looks < 20) return false;
         if (BarAction("File(Project)") == nullptr)
           fault("after a click in the project window the bar still shows other menus");
         looks = 0;
         MainTop()->close();
         return true;
       }},
  };
}

using SequenceWalkGuiTest = SessionTest;



TEST_F(SequenceWalkGuiTest, AClickInTheProjectWindowGivesTheBarItsMenus) {
  fs::copy_file(fs::path(QUELMAR_TEST_DATA) / "gui/two_chains.pdb", session_.folder / "1abc.pdb");
  EXPECT_EQ(Run(session_.folder / "1abc.pdb", MenuFollowsClickSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

TEST_F(SequenceWalkGuiTest, DoubleClickSwitchesASequenceOffWithoutRenamingIt) {
  fs::copy_file(fs::path(QUELMAR_TEST_DATA) / "gui/two_chains.pdb", session_.folder / "1abc.pdb");
  EXPECT_EQ(Run(session_.folder / "1abc.pdb", DoubleClickSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
}

}  // namespace
