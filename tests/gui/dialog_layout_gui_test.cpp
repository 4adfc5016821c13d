// The dialogs as the user sees them: every dialog template of the running
// workbench, and the property sheets' pages, shown through the toolkit and
// looked at on screen. No control lies outside its window or over another,
// every caption fits its control and every push button has one. The
// dialogs built at run time (the builders, the tree options) are opened
// through their menu commands. With
// QUELMAR_DIALOG_SHOTS set to a folder, each dialog's picture is kept there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "apps/workbench_app.h"
#include "command/main_loop.h"
#include "gui/gui_session.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "files/file_commands.h"
#include "files/file_types.h"
#include "lexory/ids.h"
#include "platform/win/dialog_template_numbers.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "platform/win/qt/qt_window_layer.h"
#include "platform/win/window_system.h"

namespace win = platform::win;

namespace {

using gui_test::Settle;

std::vector<std::string> g_faults;
int g_dialogsSeen = 0;
int g_pagesSeen = 0;
std::set<std::string> g_sheetsSeen;

QRect PlaceIn(QWidget* widget, QWidget* top) { return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()); }

// The width a control's caption needs: the text and, for check boxes and
// radio buttons, the indicator before it.
bool CaptionFits(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->wordWrap() || label->text().isEmpty()) return true;
    const QRect room = label->contentsRect();
    const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
    return text.width() <= room.width() && text.height() <= room.height();
  }
  if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    return group->fontMetrics().horizontalAdvance(group->title()) <= group->width();
  }
  // A field's or a choice box's text is read whole, not cut at its edge.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    const QMargins margins = edit->textMargins() + edit->contentsMargins();
    return edit->fontMetrics().horizontalAdvance(edit->text()) + margins.left() + margins.right() + 4 <= edit->width();
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    return combo->currentText().isEmpty() || combo->minimumSizeHint().width() <= combo->width() ||
           combo->fontMetrics().horizontalAdvance(combo->currentText()) + 24 <= combo->width();
  }
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget) ||
      qobject_cast<QPushButton*>(widget)) {
    const QSize need = widget->minimumSizeHint();
    return need.width() <= widget->width() && need.height() <= widget->height();
  }
  return true;
}

// Whether a group box that holds no control draws the sides of a frame
// below its title (its members lie in the cells below it, outside the
// frame): the pixels along its left edge differ from those in its middle.
bool DrawsEmptyFrame(QGroupBox* group) {
  if (!group->findChildren<QWidget*>().isEmpty()) return false;
  const QImage picture = group->grab().toImage();
  for (int y = group->fontMetrics().height() + 2; y < picture.height() - 2; ++y)
    for (int x = 0; x < 3 && x < picture.width(); ++x)
      if (picture.pixel(x, y) != picture.pixel(picture.width() / 2, y)) return true;
  return false;
}

// What is wrong with the controls of `form` (a dialog or a sheet's page) as
// shown in `top`.
void LookAt(const std::string& name, QWidget* form, QWidget* top) {
  std::vector<QWidget*> controls;
  for (QWidget* w : form->findChildren<QWidget*>())
    if (w->objectName().startsWith("control-") && w->isVisibleTo(top)) controls.push_back(w);
  const QRect window = top->rect();
  for (QWidget* w : controls) {
    const std::string what = name + " " + w->objectName().toStdString() + " (" + w->metaObject()->className() + ")";
    const QRect place = PlaceIn(w, top);
    if (!window.contains(place)) g_faults.push_back(what + " lies outside its window");
    if (!CaptionFits(w)) g_faults.push_back(what + " cuts its caption");
    if (auto* push = qobject_cast<QPushButton*>(w); push && push->text().trimmed().isEmpty())
      g_faults.push_back(what + " has no caption");
    if (auto* group = qobject_cast<QGroupBox*>(w); group && DrawsEmptyFrame(group))
      g_faults.push_back(what + " is an empty frame above its members");
    // A field's label is a static text beside it, not the field's first text.
    const QString field = qobject_cast<QLineEdit*>(w)   ? qobject_cast<QLineEdit*>(w)->text()
                          : qobject_cast<QComboBox*>(w) ? qobject_cast<QComboBox*>(w)->currentText()
                                                        : QString();
    if (field.endsWith(':')) g_faults.push_back(what + " holds its label \"" + field.toStdString() + "\" as its text");
    // A label shows an access-key mark as an ampersand unless a buddy takes the key.
    if (auto* label = qobject_cast<QLabel*>(w);
        label && !label->buddy() && label->text().contains(QRegularExpression("&[^&]")))
      g_faults.push_back(what + " shows the access-key mark of \"" + label->text().toStdString() + "\"");
  }
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      QWidget* a = controls[i];
      QWidget* b = controls[j];
      // A group box frames its members.
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      if (PlaceIn(a, top).intersects(PlaceIn(b, top)))
        g_faults.push_back(name + " " + a->objectName().toStdString() + " overlaps " + b->objectName().toStdString());
    }
}

void Keep(const std::string& name, QWidget* top) {
  const char* folder = std::getenv("QUELMAR_DIALOG_SHOTS");
  if (folder == nullptr || *folder == '\0') return;
  top->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

void LookAtDialog(win::WindowHandle dialog, int number) {
  Settle();
  QWidget* top = win::QtTopLevelWidgetForWindow(dialog);
  if (top == nullptr) {
    g_faults.push_back("dialog " + std::to_string(number) + " is not shown");
  } else {
    const std::string name = "dialog-" + std::to_string(number);
    ++g_dialogsSeen;
    Keep(name, top);
    LookAt(name, top, top);
  }
  win::EndDialog(dialog, 0);
}

void LookAtSheet(win::WindowHandle sheet, const std::string& name) {
  Settle();
  QWidget* top = win::QtTopLevelWidgetForWindow(sheet);
  auto* tabs = top ? top->findChild<QTabWidget*>() : nullptr;
  if (tabs == nullptr) {
    g_faults.push_back(name + " is not shown");
    return;
  }
  if (!top->isVisible()) g_faults.push_back(name + " is not on screen while it runs");
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);  // as the user's click on the tab
    Settle();
    const std::string page = name + "-page-" + std::to_string(i);
    ++g_pagesSeen;
    g_sheetsSeen.insert(name);
    Keep(page, top);
    // The sheet shows its tabs and its buttons, nothing over them.
    for (QWidget* child : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (child->isVisible() && child != tabs && !qobject_cast<QDialogButtonBox*>(child))
        g_faults.push_back(page + ": a " + child->metaObject()->className() + " lies over the sheet at (" +
                           std::to_string(child->x()) + ", " + std::to_string(child->y()) + ")");
    LookAt(page, tabs->currentWidget(), top);
  }
  win::PropSheetPressButton(sheet, win::PSBTN_CANCEL);
}

// Every registered template, shown by a procedure that does nothing, then
// the dialogs whose procedure hides half of their controls and the sheets,
// each through its menu command.
void LookAtEveryDialog() {
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) { LookAtDialog(dialog, number); });
  const std::pair<int, int> throughTheirMenus[] = {{11, kMenuDisplayColorAtoms},
                                                   {161, kMenuDisplayColorSecondaryStructure}};
  for (int number : win::DialogTemplateNumbers()) {
    if (number == throughTheirMenus[0].first || number == throughTheirMenus[1].first) continue;
    win::DialogBoxParam(number, 0, [](win::WindowHandle, uint32_t message, win::WParam, win::LParam) -> intptr_t {
      return message == win::WM_INITDIALOG ? 1 : 0;
    }, 0);
  }
  for (const auto& [number, menu] : throughTheirMenus) {
    const int seen = g_dialogsSeen;
    DispatchMenuCommand(menu);
    if (g_dialogsSeen == seen) g_faults.push_back("dialog " + std::to_string(number) + " did not open from its menu");
  }
  // The builders, modeless, filled by their own procedures (their angle
  // fields hold values).
  const std::pair<int, int> builders[] = {{99, kMenuDatabasesAminoAcids}, {98, kMenuDatabasesNucleicAcids}};
  for (const auto& [number, menu] : builders) {
    DispatchMenuCommand(menu);
    Settle();
    const win::WindowHandle builder = GetModelessDialogWindow(number);
    QWidget* top = builder != 0 ? win::QtTopLevelWidgetForWindow(builder) : nullptr;
    if (top == nullptr) {
      g_faults.push_back("builder " + std::to_string(number) + " did not open from its menu");
      continue;
    }
    const std::string name = "builder-" + std::to_string(number);
    Keep(name, top);
    LookAt(name, top, top);
    win::DestroyWindow(builder);
  }
  const std::pair<int, const char*> sheets[] = {
      {kMenuEditPreferences, "preferences"}, {kMenuDisplayRendering, "rendering"}, {kMenuAnnotationsSymbols, "symbols"}};
  for (const auto& [menu, name] : sheets) {
    std::string sheetName = name;
    win::SetModalDialogDriver([sheetName](win::WindowHandle sheet, int) { LookAtSheet(sheet, sheetName); });
    DispatchMenuCommand(menu);
  }
  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) { LookAtDialog(dialog, number); });
  // The tree options, through their menu command, over an alignment of the
  // two chains of a protein.
  const std::string protein = std::string(QUELMAR_TEST_DATA) + "/gui/two_chains.pdb";
  SetFileType(FileTypeForPath(protein));
  OpenMoleculeFileByName(protein.c_str());
  SetFileType(kFileTypeKvn);
  DispatchMenuCommand(kMenuProjectAddSequenceFromMolecule);
  DispatchMenuCommand(kMenuProjectCreateMsaFromActiveSequences);
  const int seenBeforeTree = g_dialogsSeen;
  DispatchMenuCommand(kMenuProjectCreatePhylogeneticTreeFromCurrentMsa);
  if (g_dialogsSeen == seenBeforeTree) g_faults.push_back("the tree options did not open from their menu");
  win::SetModalDialogDriver(nullptr);
}

TEST(DialogLayoutGuiTest, EveryDialogShowsItsControlsWholeAndApart) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quelmar-dialog-layout-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  const std::filesystem::path script = folder / "open.scr";
  std::ofstream(script) << "open-file \"" << QUELMAR_BIN_DIR << "/data/samples/benzene.kvn\"\n";
  std::string path = script.string();
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, path.data(), nullptr};
  g_faults.clear();
  ASSERT_EQ(RunQuelmarApp(3, argv, LookAtEveryDialog), 0);
  std::filesystem::remove_all(folder);
  EXPECT_GT(g_dialogsSeen, 50);
  EXPECT_GE(g_pagesSeen, 9 + 2 + 3);
  EXPECT_EQ(g_sheetsSeen, (std::set<std::string>{"preferences", "rendering", "symbols"}));
  std::string all;
  for (const std::string& fault : g_faults) all += fault + "\n";
  EXPECT_TRUE(g_faults.empty()) << g_faults.size() << " faults:\n" << all;
}

}  // namespace
