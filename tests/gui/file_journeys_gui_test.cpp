// Sessions of a user with the File and Edit menus of the real program: a text
// file named like a PDB entry opened through File > Open (the warning, and the
// document left as it was, so that Save writes where it came from), Save As
// with the PDB type chosen and a bare name typed, the view printed without a
// printer (a page that shows the molecule) and Copy Image (a picture that
// other programs paste).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command/statement_executor.h"
#include "core/atoms_bonds.h"
#include "files/document_state.h"
#include "tests/gui/gui_journey.h"

namespace fs = std::filesystem;

namespace {

using namespace gui_journey;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool NameEndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The pixels of a picture that are not the page's white.
int InkedPixels(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200) ++inked;
    }
  return inked;
}

// A number of the image dictionary that holds `at` ("/Width 2479").
int DictionaryNumber(const std::string& pdf, size_t dictionary, size_t at, const char* key) {
  const size_t k = pdf.find(key, dictionary);
  if (k == std::string::npos || k > at) return 0;
  return std::atoi(pdf.c_str() + k + std::strlen(key));
}

// The page's picture in a printed PDF file: the printer writes the page as
// one image, JPEG or deflated RGB (the toolkit takes the smaller).
QImage PrintedPage(const std::string& pdf) {
  const size_t image = pdf.find("/Subtype /Image");
  if (image == std::string::npos) return {};
  const size_t dictionary = pdf.rfind("<<", image);
  size_t start = pdf.find("stream", image);
  if (dictionary == std::string::npos || start == std::string::npos) return {};
  const bool dct = pdf.find("/DCTDecode", dictionary) < start;
  const bool flate = pdf.find("/FlateDecode", dictionary) < start;
  const int width = DictionaryNumber(pdf, dictionary, start, "/Width ");
  const int height = DictionaryNumber(pdf, dictionary, start, "/Height ");
  start += 6;
  if (pdf.compare(start, 2, "\r\n") == 0) start += 2;
  else if (pdf[start] == '\n') start += 1;
  const size_t end = pdf.find("endstream", start);
  if (end == std::string::npos) return {};
  const auto* bytes = reinterpret_cast<const Bytef*>(pdf.data() + start);
  if (dct) return QImage::fromData(bytes, static_cast<int>(end - start), "JPEG");
  if (!flate || width <= 0 || height <= 0) return {};
  std::vector<Bytef> rgb(static_cast<size_t>(width) * height * 3);
  uLongf size = rgb.size();
  if (uncompress(rgb.data(), &size, bytes, end - start) != Z_OK || size != rgb.size()) return {};
  QImage picture(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) std::memcpy(picture.scanLine(y), rgb.data() + static_cast<size_t>(y) * width * 3, width * 3);
  return picture;
}

// The file-type list of the file dialog on screen.
QComboBox* FileTypeList() {
  auto* dialog = Modal<QFileDialog>();
  return dialog != nullptr && dialog->isVisible() ? dialog->findChild<QComboBox*>("fileTypeCombo") : nullptr;
}

std::vector<Step> FileSteps() {
  return {
      {"water.kvn is open; File > Open...",
       [] {
         if (MainTop() == nullptr || !MainTop()->isVisible() || CountAtoms(true) != 3) return false;
         return ClickMenuItem("File", "Open...");
       }},
      {"a text file named like a PDB entry is chosen",
       [] { return ChooseInFileDialog(g_session->folder / "x.pdb"); }},
      {"it holds no atoms, which is said; OK",
       [] {
         QString text;
         if (!Answer("OK", &text)) return false;
         if (!text.contains("holds no atoms")) Fault("the warning reads \"" + text.toStdString() + "\"");
         return true;
       }},
      {"the document is water.kvn as it was; File > Save As...",
       [] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         if (!NameEndsWith(GetCurrentFileName(), "water.kvn"))
           Fault(std::string("after the failed open the document is \"") + GetCurrentFileName() + "\"");
         if (CountAtoms(true) != 3) Fault("after the failed open the system has " + std::to_string(CountAtoms(true)) + " atoms");
         if (IsStructureModified() != 0) Fault("the failed open marked the document changed");
         return ClickMenuItem("File", "Save As...");
       }},
      {"the Save dialog starts on the document's own type; the PDB type is chosen with a key",
       [] {
         QComboBox* types = FileTypeList();
         if (types == nullptr) return false;
         if (types->currentIndex() != 0)
           Fault("Save As starts on \"" + types->currentText().toStdString() + "\" for water.kvn");
         types->setFocus();
         PostKey(types, Qt::Key_Home);
         PostKey(types, Qt::Key_Down);
         return true;
       }},
      {"a bare name is typed and saved",
       [] {
         QComboBox* types = FileTypeList();
         if (types == nullptr || !types->currentText().startsWith("PDB")) return false;
         return ChooseInFileDialog(g_session->folder / "acetic");
       }},
      {"acetic.pdb holds PDB records; the view is printed without a printer",
       [] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         const fs::path pdb = g_session->folder / "acetic.pdb";
         if (!fs::exists(pdb)) return false;
         if (FileText(pdb).find("HETATM") == std::string::npos) Fault("acetic.pdb holds no PDB records");
         if (fs::exists(g_session->folder / "acetic.kvn") || fs::exists(g_session->folder / "acetic"))
           Fault("Save As wrote a file whose name is not of the chosen type");
         if (!NameEndsWith(GetCurrentFileName(), "acetic.pdb"))
           Fault(std::string("the document after Save As is \"") + GetCurrentFileName() + "\"");
         // From the loop, as a command the user gives: the box that says
         // where the page went runs a loop of its own.
         QTimer::singleShot(0, [] { ExecuteCommandText("print"); });
         return true;
       }},
      {"the printed page shows the molecule; Edit > Copy Image",
       [] {
         if (QApplication::activeModalWidget() != nullptr) {
           Answer("OK");  // where the page went
           return false;
         }
         const fs::path pdf = g_session->folder / "print.pdf";
         if (!fs::exists(pdf)) return false;
         // The page's picture, when it can be read back here, is not white.
         const QImage page = PrintedPage(FileText(pdf));
         if (!page.isNull() && InkedPixels(page.scaled(page.width() / 4, page.height() / 4)) < 20)
           Fault("the printed page is white");
         return ClickMenuItem("Edit", "Copy Image");
       }},
      {"the clipboard holds a picture other programs paste, of the view; the window is closed",
       [] {
         if (QApplication::activeModalWidget() != nullptr) return false;
         const QImage image = QGuiApplication::clipboard()->image();
         if (image.isNull()) return false;
         const ViewArea area = GetViewArea();
         if (image.width() != area.width || image.height() != area.height)
           Fault("the pasted picture is " + std::to_string(image.width()) + " x " + std::to_string(image.height()));
         MainTop()->close();
         return true;
       }},
      {"the program ends without a question",
       [] {
         if (QWidget* modal = QApplication::activeModalWidget()) {
           Fault("after the close a box stays: " + modal->windowTitle().toStdString());
           modal->close();
           return true;
         }
         return false;
       }},
  };
}

using FileJourneysGuiTest = SessionTest;

TEST_F(FileJourneysGuiTest, AFailedOpenSaveAsOfAChosenTypePrintingAndCopyImage) {
  fs::copy_file(fs::path(QUELMAR_BIN_DIR) / "data/samples/water.kvn", session_.folder / "water.kvn");
  std::ofstream(session_.folder / "x.pdb") << "a note, not a structure\n";
  // Without a printer the page goes to the user's own folder.
  setenv("HOME", session_.folder.c_str(), 1);
  EXPECT_EQ(Run(session_.folder / "water.kvn", FileSteps), 0);
  EXPECT_TRUE(session_.faults.empty()) << Faults();
  EXPECT_EQ(FileText(session_.folder / "x.pdb"), "a note, not a structure\n");
}

}  // namespace
