// The running program's scripts for the tests that go through its start-up:
// a script runs inside the program and its "name?" answers come back by name.
// Beside them, what those tests share: the program started on a molecule,
// the view's pixels, the atoms sent to the server, files read back whole and
// whether a program to compare with is installed.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "apps/workbench_app.h"
#include "command/script_files.h"
#include "command/ui_helpers.h"
#include "compute/engine_atoms.h"
#include "compute/setup/setup_dialogs.h"
#include "core/element_table.h"
#include "platform/gl/gl_context.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/property_sheet.h"
#include "view/display_state.h"
#include "view/gl_paint.h"

namespace startup_scripts {

namespace fs = std::filesystem;

// The test's folder, where each script and its answers are written.
inline fs::path& Folder() {
  static fs::path folder;
  return folder;
}

// What the running program does for the test once it has started.
inline std::function<void()>& Probe() {
  static std::function<void()> probe;
  return probe;
}

using Answers = std::map<std::string, std::string>;

// Runs a script inside the running program; its "name?" answers.
inline Answers Script(const std::string& body) {
  static int count = 0;
  const fs::path script = Folder() / ("part" + std::to_string(++count) + ".scr");
  const fs::path out = Folder() / ("part" + std::to_string(count) + ".txt");
  std::ofstream(script) << "ofile-open \"" << out.string() << "\"\n" << body << "ofile-close\n";
  RunScriptFile(script.c_str(), true);
  Answers values;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

// Answers the configuration-interaction dialog with singles over the
// `occupied` highest occupied and `unoccupied` lowest empty orbitals, and
// cancels every other dialog.
inline void AnswerCiDialogWithSingles(const char* occupied, const char* unoccupied) {
  namespace win = platform::win;
  win::SetModalDialogDriver([occupied, unoccupied](win::WindowHandle dialog, int number) {
    if (number != kCiDialog) {
      win::ClickDialogItem(dialog, win::IDCANCEL);
      return;
    }
    win::ClickDialogItem(dialog, kCiNoneButton + 1);
    win::ClickDialogItem(dialog, kCiOrbitalButton);
    win::TypeDialogItemText(dialog, kCiOccupied, occupied);
    win::TypeDialogItemText(dialog, kCiUnoccupied, unoccupied);
    win::ClickDialogItem(dialog, win::IDOK);
  });
}

// Answers Plot Molecular Graphs with the property and the representation
// given (radio buttons of its first page) and OK.
inline void AnswerPlotSheetWith(int property, int representation) {
  namespace win = platform::win;
  win::SetModalDialogDriver([property, representation](win::WindowHandle sheet, int number) {
    if (number != win::kPropertySheetTemplate) return;
    const win::WindowHandle page = win::PropSheetGetPageWindow(sheet, 0);
    win::ClickDialogItem(page, property);
    win::ClickDialogItem(page, representation);
    win::PropSheetPressButton(sheet, win::PSBTN_OK);
  });
}

inline double Number(const Answers& v, const std::string& name) {
  auto it = v.find(name);
  return it == v.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
}

// A whole file's text ("" when it cannot be read).
inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether `program` is on the path (the programs the results are compared with).
inline bool Installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The view painted now, as RGBA pixels (none without an OpenGL surface).
inline std::vector<uint8_t> Capture() {
  InvalidateView();
  SetPaintPending(true);
  platform::win::SendMessage(GetMainWindowHandle(), platform::win::WM_PAINT, 0, 0);
  platform::gl::GlSurface* surface = GetViewGlSurface();
  return surface ? surface->ReadPixels() : std::vector<uint8_t>{};
}

// How many pixels are lit (brighter than the dark background).
inline int Lit(const std::vector<uint8_t>& rgba) {
  int lit = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60 ? 1 : 0;
  return lit;
}

// The atoms as the server was sent them: element symbols and positions (Å).
struct Geometry {
  std::vector<std::string> symbols;
  std::vector<std::array<double, 3>> positions;
};

inline Geometry CurrentGeometry() {
  Geometry g;
  for (const AtomNode* a : EngineAtoms()) {
    g.symbols.emplace_back(GetElementSymbol(a->element));
    g.positions.push_back({a->point.x, a->point.y, a->point.z});
  }
  return g;
}

// A test that starts the program headless on the water molecule (or another
// file), with a private folder named after `stem` for its scripts and answers.
class WaterInTheProgram : public ::testing::Test {
 protected:
  explicit WaterInTheProgram(const char* stem) : stem_(stem) {}
  void SetUp() override {
    unsetenv("QUELMAR_ENGINE_BACKEND");
    Folder() = fs::temp_directory_path() / (std::string("quelmar-") + stem_ + "-" + std::to_string(::getpid()));
    fs::remove_all(Folder());
    fs::create_directories(Folder());
  }
  void TearDown() override { fs::remove_all(Folder()); }

  static fs::path Water() { return fs::path(QUELMAR_TEST_DATA) / "../../data/samples/water.kvn"; }

  // Starts the program on the water molecule; `probe` runs once it is up.
  int Run(std::function<void()> probe) {
    const int code = Run(Water(), std::move(probe));
    platform::win::SetModalDialogDriver(nullptr);
    return code;
  }

  // Starts the program on `file`; `probe` runs once it is up.
  int Run(const fs::path& file, std::function<void()> probe) {
    return RunStartScript("open-file \"" + file.string() + "\"\n", std::move(probe));
  }

  // Starts the program on a script of the `lines` given; `probe` runs once
  // it is up.
  int RunStartScript(const std::string& lines, std::function<void()> probe) {
    Probe() = std::move(probe);
    const fs::path script = Folder() / "start.scr";
    std::ofstream(script) << lines;
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    ::testing::internal::CaptureStderr();
    const int code = RunQuelmarApp(3, argv, [] { Probe()(); });
    messages_ = ::testing::internal::GetCapturedStderr();
    Probe() = nullptr;
    return code;
  }

  std::string messages_;

 private:
  const char* stem_;
};

// A test that runs the program headless on whole scripts written into a
// private folder named after `stem`.
class ScriptInAFolder : public ::testing::Test {
 protected:
  explicit ScriptInAFolder(const char* stem) : stem_(stem) {}
  void SetUp() override {
    folder_ = fs::temp_directory_path() / (std::string("quelmar-") + stem_ + "-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& text) {
    fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::string Read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the workbench headless on the script; answers its exit code and
  // keeps what it wrote on standard error.
  int Run(const std::string& script) {
    std::string path = Write("test.scr", script);
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    ::testing::internal::CaptureStderr();
    int code = RunQuelmarApp(3, argv);
    errors_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  std::string Quoted(const std::string& name) { return "\"" + (folder_ / name).string() + "\""; }

  fs::path folder_;
  std::string errors_;

 private:
  const char* stem_;
};

}  // namespace startup_scripts
