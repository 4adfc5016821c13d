// Boxes on screen: a short text comes in the usual box; a text taller than
// the screen (the answers of a long query) comes in a window that fits the
// screen and scrolls, with the same buttons and the same answers.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <string>

#include "gui/gui_session.h"
#include "platform/win/message_box.h"
#include "platform/win/qt/qt_window_layer.h"

namespace win = platform::win;

namespace {

struct Seen {
  bool shown = false;
  bool fitsTheScreen = false;
  bool scrolls = false;
};

// Looks at the box once it is up and presses the button of `caption`.
void PressWhenShown(Seen* seen, const QString& caption) {
  QTimer::singleShot(20, [seen, caption] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || !box->isVisible()) {
      PressWhenShown(seen, caption);
      return;
    }
    seen->shown = true;
    const QRect room = box->screen()->availableGeometry();
    seen->fitsTheScreen = box->frameGeometry().height() <= room.height() && box->width() <= room.width();
    seen->scrolls = box->findChild<QPlainTextEdit*>() != nullptr;
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
      if (button->text().remove('&') == caption) button->click();
  });
}

TEST(MessageBoxGuiTest, ATextTallerThanTheScreenComesInAWindowThatFitsIt) {
  gui_test::App();
  win::InstallQtWindowLayer();
  std::string answers;
  for (int i = 1; i <= 400; ++i) answers += "atom-charge(" + std::to_string(i) + ") = -0.1234\n";
  struct Case {
    std::string text;
    uint32_t style;
    QString press;
    int answer;
    bool scrolls;
  };
  const Case cases[] = {
      {"A short question?", win::MB_YESNO, "No", win::IDNO, false},
      {answers, win::MB_OK, "OK", win::IDOK, true},
      {answers, win::MB_OKCANCEL, "Cancel", win::IDCANCEL, true},
  };
  for (const Case& c : cases) {
    Seen seen;
    PressWhenShown(&seen, c.press);
    EXPECT_EQ(win::MessageBox(0, c.text, "Answers", c.style), c.answer) << c.press.toStdString();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.fitsTheScreen) << c.press.toStdString();
    EXPECT_EQ(seen.scrolls, c.scrolls) << c.press.toStdString();
  }
  win::UninstallQtWindowLayer();
}

}  // namespace
