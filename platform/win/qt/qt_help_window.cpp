// The help window: the pages of the workbench's help in a browser of their
// own, with Back, Forward and Contents. A help file that is no HTML page (a
// compiled help file the user located) goes to the desktop's viewer instead.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "platform/win/help_display.h"
#include "platform/win/qt/qt_internal.h"
#include "platform/win/qt/qt_window_layer.h"

namespace platform::win::qt {
namespace {

constexpr const char* kHelpWindowTitle = "Quelmar Help";

class HelpWindow : public QWidget {
 public:
  HelpWindow() {
    setObjectName("helpWindow");
    setWindowTitle(kHelpWindowTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("helpPage");
    // Links that leave the help (addresses on the net, other programs' files)
    // are not followed inside; the desktop opens web addresses.
    browser_->setOpenExternalLinks(true);
    QAction* back = bar->addAction("Back", browser_, &QTextBrowser::backward);
    QAction* forward = bar->addAction("Forward", browser_, &QTextBrowser::forward);
    bar->addAction("Contents", this, [this] {
      if (!contents_.isEmpty()) browser_->setSource(contents_);
    });
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
      const QString title = browser_->documentTitle();
      setWindowTitle(title.isEmpty() ? QString(kHelpWindowTitle) : QString(kHelpWindowTitle) + " - " + title);
    });
    layout->addWidget(bar);
    layout->addWidget(browser_);
    resize(720, 640);
  }

  void Show(const QUrl& page, const QUrl& contents) {
    contents_ = contents;
    browser_->setSource(page);
    if (!isVisible()) FitOnScreen();
    show();
    raise();
    activateWindow();
  }

  QTextBrowser* Browser() const { return browser_; }

 private:
  // The whole window, frame and all, inside the screen's free area (not
  // under a panel), beside the workbench's window where there is room.
  void FitOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
    if (screen == nullptr) return;
    const QRect free = screen->availableGeometry();
    // Room for a title bar and borders that the window manager adds.
    constexpr int kFrameAllowance = 40;
    const int width = std::min(720, free.width() - kFrameAllowance);
    const int height = std::min(640, free.height() - 2 * kFrameAllowance);
    resize(std::max(width, 200), std::max(height, 150));
    const int x = std::clamp(free.right() - this->width() - kFrameAllowance, free.left(),
                             std::max(free.left(), free.right() - this->width()));
    const int y = free.top() + kFrameAllowance / 2;
    move(x, y);
  }


  QTextBrowser* browser_ = nullptr;
  QUrl contents_;
};

QPointer<HelpWindow>& Window() {
  static QPointer<HelpWindow> window;
  return window;
}

QUrl LocalUrl(const std::string& page) {
  const size_t hash = page.find('#');
  QUrl url = QUrl::fromLocalFile(QFileInfo(QString::fromUtf8(page.substr(0, hash))).absoluteFilePath());
  if (hash != std::string::npos) url.setFragment(QString::fromUtf8(page.substr(hash + 1)));
  return url;
}

bool IsHtml(const std::string& page) {
  const QString path = QString::fromUtf8(page.substr(0, page.find('#')));
  return path.endsWith(".html", Qt::CaseInsensitive) || path.endsWith(".htm", Qt::CaseInsensitive);
}

}  // namespace

bool ShowHelpInWindow(const HelpRequest& request) {
  if (request.command == HELP_QUIT) {
    delete Window().data();
    return true;
  }
  if (request.page.empty()) return false;
  // Only local files are opened: the name may come from the settings.
  if (!IsHtml(request.page)) return QDesktopServices::openUrl(LocalUrl(request.page));
  if (Window().isNull()) {
    Window() = new HelpWindow();
    Window()->setAttribute(Qt::WA_DeleteOnClose);
  }
  Window()->Show(LocalUrl(request.page), LocalUrl(request.file));
  return true;
}

}  // namespace platform::win::qt

namespace platform::win {

std::string QtShownHelpPage() {
  auto& window = qt::Window();
  if (window.isNull() || !window->isVisible()) return {};
  const QUrl source = window->Browser()->source();
  std::string page = source.toLocalFile().toStdString();
  if (source.hasFragment()) page += "#" + source.fragment().toStdString();
  return page;
}

}  // namespace platform::win
