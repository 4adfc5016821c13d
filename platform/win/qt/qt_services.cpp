// Message boxes, the clipboard and help over Qt.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <map>

#include "platform/win/callback_errors.h"
#include "platform/win/clipboard.h"
#include "platform/win/help_display.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/qt/qt_internal.h"
#include "platform/win/qt/qt_window_layer.h"

namespace platform::win::qt {
namespace {

QMessageBox::StandardButton QtButtonOf(int answer) {
  switch (answer) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

// The room a box may take: most of the screen the owner (or the pointer) is on.
QRect RoomOnScreen(QWidget* owner) {
  QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  return QRect(room.topLeft(), room.size() * 4 / 5);
}

// A text too long for a box on the screen (the answers of a long query) is
// shown in a window of the screen's size that scrolls, with the same buttons.
bool TooLongForABox(const QString& text, const QRect& room) {
  QFontMetrics metrics(QApplication::font());
  QRect needed = metrics.boundingRect(QRect(0, 0, room.width() * 3 / 4, 1 << 20), Qt::TextWordWrap, text);
  return needed.height() > room.height() * 3 / 4;
}

int PresentInScrollingWindow(const MessageBoxRequest& request, QWidget* owner, const QRect& room) {
  QDialog window(owner);
  window.setWindowTitle(QString::fromUtf8(request.caption));
  window.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&window);
  auto* text = new QPlainTextEdit(QString::fromUtf8(request.text), &window);
  text->setReadOnly(true);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(&window);
  std::map<QAbstractButton*, int> answers;
  for (int answer : MessageBoxButtons(request.style))
    answers[buttons->addButton(static_cast<QDialogButtonBox::StandardButton>(QtButtonOf(answer)))] = answer;
  layout->addWidget(buttons);
  int chosen = 0;
  QObject::connect(buttons, &QDialogButtonBox::clicked, &window, [&](QAbstractButton* button) {
    chosen = answers[button];
    window.done(1);
  });
  window.resize(room.size() * 3 / 4);
  {
    ToolkitModalScope scope;
    window.exec();
  }
  if (chosen != 0) return chosen;
  // Closed without a button: Cancel where there is one, else the default.
  std::vector<int> offered = MessageBoxButtons(request.style);
  for (int answer : offered)
    if (answer == IDCANCEL) return IDCANCEL;
  return DefaultMessageBoxAnswer(request.style);
}

class QtMessageBoxPresenter : public MessageBoxPresenter {
 public:
  int Present(const MessageBoxRequest& request) override {
    QWidget* owner = QtTopLevelWidgetForWindow(request.owner);
    const QRect room = RoomOnScreen(owner);
    if (TooLongForABox(QString::fromUtf8(request.text), room)) return PresentInScrollingWindow(request, owner, room);
    QMessageBox box(owner);
    box.setText(QString::fromUtf8(request.text));
    box.setWindowTitle(QString::fromUtf8(request.caption));
    switch (request.style & MB_ICONMASK) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    std::map<QAbstractButton*, int> answers;
    for (int answer : MessageBoxButtons(request.style)) answers[box.addButton(QtButtonOf(answer))] = answer;
    box.setDefaultButton(QtButtonOf(DefaultMessageBoxAnswer(request.style)));
    // Closing the box answers Cancel where there is one; a lone OK answers OK.
    std::vector<int> buttons = MessageBoxButtons(request.style);
    for (int answer : buttons)
      if (answer == IDCANCEL || buttons.size() == 1) box.setEscapeButton(QtButtonOf(answer));
    // Qt has no system-wide modality; the box is application-modal.
    box.setWindowModality(Qt::ApplicationModal);
    {
      // The box runs Qt's own loop: the queue is serviced from it meanwhile.
      ToolkitModalScope scope;
      box.exec();
    }
    auto it = answers.find(box.clickedButton());
    return it == answers.end() ? DefaultMessageBoxAnswer(request.style) : it->second;
  }
};

// Registered formats travel under a private type named after the format.
QString MimeTypeOf(uint32_t format) {
  if (format == CF_TEXT) return QStringLiteral("text/plain");
  std::string name = GetClipboardFormatName(format);
  QString tail;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    tail += std::isalnum(u) ? QChar(static_cast<char>(std::tolower(u))) : QChar('-');
  }
  if (tail.isEmpty()) tail = QStringLiteral("cf-%1").arg(format);
  return QStringLiteral("application/x-quelmar-") + tail;
}

uint32_t Le32(const ClipboardBytes& b, size_t at) {
  return at + 4 <= b.size() ? b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24)
                            : 0;
}

// A packed device-independent bitmap (header, colour table, rows) as an
// image: a bitmap file is made of it (the file header in front) and read.
QImage ImageOfPackedDib(const ClipboardBytes& dib) {
  const uint32_t header = Le32(dib, 0);
  if (header < 12 || header > dib.size()) return {};
  uint32_t colours = 0;
  if (header == 12) {
    const int bits = dib.size() >= 12 ? dib[10] | (dib[11] << 8) : 0;
    if (bits <= 8) colours = (1u << bits) * 3;
  } else {
    const int bits = dib.size() >= 16 ? dib[14] | (dib[15] << 8) : 0;
    const uint32_t used = header >= 36 ? Le32(dib, 32) : 0;
    colours = (used != 0 ? used : bits <= 8 ? (1u << bits) : 0) * 4;
    if (header == 40 && Le32(dib, 16) == 3) colours += 12;  // the three masks of bit fields
  }
  const uint32_t offset = 14 + header + colours;
  QByteArray file;
  file.reserve(static_cast<qsizetype>(14 + dib.size()));
  auto put32 = [&file](uint32_t v) {
    for (int k = 0; k < 4; ++k) file.append(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  file.append("BM", 2);
  put32(static_cast<uint32_t>(14 + dib.size()));
  put32(0);
  put32(offset);
  file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
  return QImage::fromData(file, "BMP");
}

class QtClipboardStore : public ClipboardStore {
 public:
  void Replace(const std::vector<std::pair<uint32_t, ClipboardBytes>>& content) override {
    auto* data = new QMimeData();
    for (const auto& [format, bytes] : content) {
      QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
      if (format == CF_TEXT)
        data->setText(QString::fromUtf8(raw));
      else
        data->setData(MimeTypeOf(format), raw);
      known_[MimeTypeOf(format)] = format;
      // A picture goes on the clipboard as an image too, which every other
      // program pastes (image/png and the like); the workbench keeps its own
      // type beside it.
      if (format == CF_BITMAP || format == CF_DIB) {
        const QImage image = ImageOfPackedDib(bytes);
        if (!image.isNull()) data->setImageData(image);
      }
    }
    QGuiApplication::clipboard()->setMimeData(data);
  }
  std::optional<ClipboardBytes> Get(uint32_t format) override {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return std::nullopt;
    QByteArray raw;
    if (format == CF_TEXT) {
      if (!data->hasText()) return std::nullopt;
      raw = data->text().toUtf8();
    } else {
      QString type = MimeTypeOf(format);
      if (!data->hasFormat(type)) return std::nullopt;
      raw = data->data(type);
    }
    return ClipboardBytes(raw.begin(), raw.end());
  }
  std::vector<uint32_t> Formats() override {
    std::vector<uint32_t> formats;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return formats;
    if (data->hasText()) formats.push_back(CF_TEXT);
    for (const QString& type : data->formats()) {
      auto it = known_.find(type);
      if (it != known_.end() && it->second != CF_TEXT) formats.push_back(it->second);
    }
    return formats;
  }

 private:
  std::map<QString, uint32_t> known_;
};

QtMessageBoxPresenter* g_presenter = nullptr;
QtClipboardStore* g_clipboard = nullptr;

}  // namespace

void InstallQtServices() {
  if (!g_presenter) g_presenter = new QtMessageBoxPresenter();
  if (!g_clipboard) g_clipboard = new QtClipboardStore();
  SetMessageBoxPresenter(g_presenter);
  SetClipboardStore(g_clipboard);
  SetHelpViewer(&ShowHelpInWindow);
}

void UninstallQtServices() {
  SetMessageBoxPresenter(nullptr);
  SetClipboardStore(nullptr);
  ShowHelpInWindow({"", HELP_QUIT, 0, ""});
  SetHelpViewer({});
  delete g_presenter;
  g_presenter = nullptr;
  delete g_clipboard;
  g_clipboard = nullptr;
}

}  // namespace platform::win::qt
