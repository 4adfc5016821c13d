// The runs of the Compute menu in the running program, against the
// reference well of the computation server (every atom sits in a harmonic
// well at (1.5 i, 0, 0) with k = 100): the real start-up opens a molecule,
// then the runs go through their statements and menu commands and leave
// their results in the result items, the atoms, the snapshot and averages
// files and the movie of a playback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/script_files.h"
#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/options/option_state.h"
#include "compute/runs/averages.h"
#include "compute/runs/compute_runs.h"
#include "compute/runs/mode_animation.h"
#include "compute/runs/potential_scan.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "core/molecule_ops.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "view/avi_recording.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;
namespace win = platform::win;

using startup_scripts::Folder;
using startup_scripts::WaterInTheProgram;

// Runs a script file inside the running program; its "name?" answers.
std::multimap<std::string, std::string> Script(const std::string& body) {
  static int count = 0;
  const fs::path script = Folder() / ("part" + std::to_string(++count) + ".scr");
  const fs::path out = Folder() / ("part" + std::to_string(count) + ".txt");
  std::ofstream(script) << "ofile-open \"" << out.string() << "\"\n" << body << "ofile-close\n";
  RunScriptFile(script.c_str(), true);
  std::multimap<std::string, std::string> values;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 3));
  }
  return values;
}

// The same for a script that may fail: whether a statement failed (the
// script stops there).
bool ScriptFails(const std::string& body, std::multimap<std::string, std::string>* values) {
  ErrorFrame frame;
  try {
    *values = Script(body);
  } catch (const NumberedError&) {
  }
  const bool failed = frame.errorFlag != 0;
  PopErrorFrame(1);
  return failed;
}

std::string Text(const std::multimap<std::string, std::string>& v, const std::string& name) {
  auto it = v.find(name);
  return it == v.end() ? std::string("(no answer)") : it->second;
}

double Number(const std::multimap<std::string, std::string>& v, const std::string& name) {
  auto it = v.find(name);
  return it == v.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
}

class ComputeRunsInTheProgram : public WaterInTheProgram {
 protected:
  ComputeRunsInTheProgram() : WaterInTheProgram("compute-runs") {}
  void SetUp() override {
    WaterInTheProgram::SetUp();
    setenv("QUELMAR_ENGINE_BACKEND", "reference", 1);
  }

  // Starts the program on the water molecule; `probe` runs once it is up.
  int Run(std::function<void()> probe) {
    return RunStartScript("open-file \"" + Water().string() + "\"\n"
                          "menu-setup-compile-parameter-file\n"
                          "dynamics-time-step = 0.001\ndynamics-heat-time = 0\ndynamics-cool-time = 0\n"
                          "dynamics-constant-temperature = false\n",
                          std::move(probe));
  }
};

// Each run of the menu: the single point's energy of the wells, the
// optimisation to their bottoms, the modes of a vibration run (one per
// Cartesian coordinate, at sqrt(k/m)), Langevin dynamics, Monte Carlo (whose
// own step counts survive the run while the dynamics times stay as they
// were) and the seven single points of a polarizability.
TEST_F(ComputeRunsInTheProgram, EachRunLeavesItsResults) {
  std::multimap<std::string, std::string> v;
  std::vector<bands::NormalMode> modes;
  std::vector<std::array<double, 3>> oxygenMoves;
  int32_t animationFrames = -1, modesAfterAnimation = -1;
  bool animatedBack = false;
  Polarizability polar;
  int32_t atoms = 0;
  double oxygenX = NAN;
  ASSERT_EQ(Run([&] {
              atoms = CountAtomsInNode(GetWorkspace());
              DispatchMenuCommand(kMenuComputeSinglePoint);
              v = Script("total-energy?\n");
              // The menu's optimisation asks for its options first.
              win::ModalDialogDriver before = win::SetModalDialogDriver(
                  [](win::WindowHandle dialog, int) { win::ClickDialogItem(dialog, win::IDOK); });
              DispatchMenuCommand(kMenuComputeGeometryOptimization);
              win::SetModalDialogDriver(before);
              auto optimised = Script("total-energy?\noptim-converged?\n");
              v.emplace("optimised", Text(optimised, "total-energy"));
              oxygenX = EngineAtoms()[0]->point.x;
              DispatchMenuCommand(kMenuComputeVibrationRotationAnalysis);
              modes = bands::NormalModes();
              for (int32_t k = 0; k < bands::ModeCount(); ++k) {
                std::array<double, 3> d{};
                bands::ModeDisplacement(EngineAtoms()[0], k, &d);
                oxygenMoves.push_back(d);
              }
              // The animation of an oxygen mode: 3 frames per half swing, two
              // cycles, then the atoms are back.
              for (int32_t k = 0; k < bands::ModeCount(); ++k)
                if (std::abs(bands::ModeAt(k).frequency - 108.59 * std::sqrt(100.0 / 15.999)) < 1.0)
                  bands::SetSelectedSpectrumLine(bands::kVibrationalLines, k);
              const AtomNode* o = EngineAtoms()[0];
              const std::array<double, 3> reference = {o->point.x, o->point.y, o->point.z};
              Script("ir-animate-steps = 3\nir-animate-frame = 2\nir-animate-amplitude = 0.3\n"
                     "animate-vibrations = true\n");
              // The animation starts from the main window's queue once the
              // statement has ended.
              PumpMessages(0);
              animationFrames = Animation().framesDrawn;
              animatedBack = reference == std::array<double, 3>{o->point.x, o->point.y, o->point.z};
              modesAfterAnimation = bands::ModeCount();
              auto dynamics = Script(
                  "dynamics-run-time = 0.02\ndynamics-collection-period = 5\ndo-langevin-dynamics\ntotal-energy?\n"
                  "dynamics-info-temperature?\ndynamics-info-total-energy?\ndynamics-info-kinetic-energy?\n"
                  "dynamics-info-potential-energy?\n"
                  "monte-carlo-value-d = 30\nmonte-carlo-value-c = 0.02\ndo-monte-carlo\n"
                  "monte-carlo-acceptance?\ndynamics-info-elapsed-time?\ndynamics-info-last-step?\n"
                  "monte-carlo-value-d?\nmonte-carlo-value-c?\ndynamics-run-time?\ndynamics-time-step?\n");
              v.insert(dynamics.begin(), dynamics.end());
              Options().quantum.polarizability = 1;
              DispatchMenuCommand(kMenuComputeSinglePoint);
              Options().quantum.polarizability = 0;
              polar = ComputeRuns().polarizability;
            }),
            0)
      << messages_;
  ASSERT_EQ(atoms, 3);
  // The water atoms sit 0, 0.957 and 0.96 Å from the first three wells.
  const double single = 50.0 * (0 + std::pow(0.957 - 1.5, 2) + std::pow(-0.24 - 3.0, 2) + 0.927 * 0.927);
  EXPECT_NEAR(Number(v, "total-energy"), single, 1e-3 * single) << messages_;
  EXPECT_LT(Number(v, "optimised"), 0.01);
  EXPECT_NEAR(oxygenX, 0.0, 0.01) << "the optimised atoms are in the workspace";
  ASSERT_EQ(modes.size(), 9u) << messages_;
  ASSERT_EQ(oxygenMoves.size(), 9u);
  for (size_t k = 0; k < modes.size(); ++k) {
    // The oxygen's three modes move the oxygen alone, at its own frequency.
    const bool oxygen = std::abs(modes[k].frequency - 108.59 * std::sqrt(100.0 / 15.999)) < 1.0;
    const bool hydrogen = std::abs(modes[k].frequency - 108.59 * std::sqrt(100.0 / 1.008)) < 5.0;
    EXPECT_TRUE(oxygen || hydrogen) << modes[k].frequency;
    const double moved = std::abs(oxygenMoves[k][0]) + std::abs(oxygenMoves[k][1]) + std::abs(oxygenMoves[k][2]);
    EXPECT_NEAR(moved, oxygen ? 1.0 : 0.0, 1e-9) << k;
  }
  EXPECT_EQ(animationFrames, 13) << "the third counted pass is not drawn";
  EXPECT_TRUE(animatedBack);
  EXPECT_EQ(modesAfterAnimation, 9) << "the animation keeps the modes it moves the atoms along";
  EXPECT_EQ(v.count("total-energy"), 2u) << messages_;
  // The last step's state reads by script: the Langevin run's energies add
  // up, the Monte Carlo run's acceptance is a share and its last step came.
  EXPECT_GT(Number(v, "dynamics-info-temperature"), 0) << messages_;
  EXPECT_NEAR(Number(v, "dynamics-info-total-energy"),
              Number(v, "dynamics-info-kinetic-energy") + Number(v, "dynamics-info-potential-energy"), 1e-6);
  EXPECT_GT(Number(v, "monte-carlo-acceptance"), 0);
  EXPECT_LE(Number(v, "monte-carlo-acceptance"), 1);
  EXPECT_GT(Number(v, "dynamics-info-elapsed-time"), 0);
  EXPECT_EQ(Text(v, "dynamics-info-last-step"), "true");
  EXPECT_EQ(Number(v, "monte-carlo-value-d"), 30);
  EXPECT_NEAR(Number(v, "monte-carlo-value-c"), 0.02, 1e-12);
  EXPECT_NEAR(Number(v, "dynamics-run-time"), 0.02, 1e-12) << "Monte Carlo gives the dynamics times back";
  EXPECT_NEAR(Number(v, "dynamics-time-step"), 0.001, 1e-12);
  EXPECT_EQ(polar.singlePoints, 7);
  EXPECT_TRUE(polar.valid);
}

// The bytes of a file.
std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int32_t IntAt(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The frames of a movie as ffprobe counts them; -1 when it cannot.
int FramesOfMovie(const fs::path& movie) {
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of csv=p=0 '" + movie.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::atoi(line) : -1;
}

// The averages file: its header and its rows of numbers.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};
Table ReadCsv(const fs::path& path) {
  Table t;
  std::ifstream in(path);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellsOf(line);
    std::string cell;
    while (std::getline(cellsOf, cell, ',')) cells.push_back(cell);
    if (first) {
      t.header = cells;
      first = false;
      continue;
    }
    std::vector<double> row;
    for (const std::string& c : cells) row.push_back(std::strtod(c.c_str(), nullptr));
    t.rows.push_back(row);
  }
  return t;
}

// Recording 12 steps with a frame every 5 steps writes frames at steps 0, 5
// and 10; playing them back shows the three frames, records each as a frame
// of the movie, and takes the atoms to the last frame's positions. The
// averages file has a row per step whose standard deviation column ends at
// the population deviation of the values column.
TEST_F(ComputeRunsInTheProgram, SnapshotRecordingPlaybackMovieAndAverages) {
  const fs::path chosen = Folder() / "trajectory.kvn";
  const fs::path snapshot = Folder() / "trajectory.snp";
  const fs::path movie = Folder() / "playback.avi";
  std::multimap<std::string, std::string> v;
  std::vector<double> means;
  int32_t framesShown = -1, everyOther = -1;
  std::array<double, 3> lastRecorded{}, played{};
  ASSERT_EQ(Run([&] {
              v = Script("dynamics-run-time = 0.012\ndynamics-collection-period = 1\n"
                         "dynamics-snapshot-period = 5\ndynamics-snapshot-file = \"" + chosen.string() +
                         "\"\ndynamics-playback = record\nappend-averages \"Total Energy\"\n"
                         "assign-averages \"D Total Energy\"\nappend-averages \"Temperature\"\n"
                         "dynamics-averages-frequency = 1\ndo-molecular-dynamics\n"
                         "dynamics-snapshot-file?\ndynamics-playback-end?\n");
              for (AverageEntry& e : Averages().list) means.push_back(e.mean);
              fs::copy_file(Folder() / "trajectory-averages.csv", Folder() / "recorded-averages.csv");
              Compute().viewRefreshPeriod = 1;
              SetAviRecording(1);
              SetAviFileName(movie.string());
              win::ModalDialogDriver previous = win::SetModalDialogDriver(
                  [](win::WindowHandle dialog, int) { win::EndDialog(dialog, win::IDOK); });
              Script("dynamics-playback = playback\ndynamics-playback-period = 1\ndo-molecular-dynamics\n");
              win::SetModalDialogDriver(previous);
              framesShown = ComputeRuns().snapshots.framesShown;
              const AtomNode* a = EngineAtoms()[2];
              played = {a->point.x, a->point.y, a->point.z};
              Script("dynamics-playback = playback\ndynamics-playback-period = 2\ndo-molecular-dynamics\n");
              everyOther = ComputeRuns().snapshots.framesShown;
            }),
            0)
      << messages_;
  ASSERT_EQ(Text(v, "dynamics-snapshot-file"), snapshot.string()) << messages_;
  EXPECT_EQ(Number(v, "dynamics-playback-end"), 2);

  const std::vector<uint8_t> file = Bytes(snapshot);
  const int32_t atoms = 3, frameSize = 48 * atoms + 400, first = 16 + 336 + 4 + 120 * atoms;
  EXPECT_EQ(IntAt(file, 0), 3) << "frames";
  EXPECT_EQ(IntAt(file, 4), first);
  EXPECT_EQ(IntAt(file, 8), atoms);
  EXPECT_EQ(IntAt(file, 12), 5) << "steps per frame: five steps of one step each";
  EXPECT_EQ(file[17], 2) << "the layout version";
  ASSERT_EQ(file.size(), static_cast<size_t>(first + 3 * frameSize));
  std::memcpy(lastRecorded.data(), file.data() + first + 2 * frameSize + 2 * 48, 24);
  EXPECT_EQ(framesShown, 3);
  EXPECT_EQ(everyOther, 2) << "frames 0 and 2";
  EXPECT_EQ(played, lastRecorded) << "the atoms stand where the last frame has them";
  EXPECT_EQ(FramesOfMovie(movie), 3) << messages_;

  const Table t = ReadCsv(Folder() / "recorded-averages.csv");
  ASSERT_EQ(t.header, (std::vector<std::string>{"time", "  Total Energy", "D Total Energy", "  Temperature"}));
  ASSERT_EQ(t.rows.size(), 12u) << "a row per step";
  EXPECT_EQ(ReadCsv(Folder() / "trajectory-averages.csv").rows.size(), 2u) << "the last playback's two frames";
  double sum = 0, squares = 0;
  for (int i = 0; i < 12; ++i) sum += t.rows[i][1];
  const double mean = sum / 12;
  for (int i = 0; i < 12; ++i) squares += std::pow(t.rows[i][1] - mean, 2);
  const double deviation = std::sqrt(squares / 12);
  // The file holds seven significant digits: the energies to 1e-4.
  EXPECT_NEAR(t.rows[11][2], deviation, 1e-4);
  ASSERT_EQ(means.size(), 3u);
  EXPECT_NEAR(means[0], mean, 1e-4);
}

// Damaged snapshot files: playback is refused with a message that names the
// file and the byte where it goes wrong, the statement fails (a script
// stops there, and computes no real run in place of the playback), and the
// snapshot mode is none when the file's head is damaged (a bad frame is
// met only when it is played).
TEST_F(ComputeRunsInTheProgram, DamagedSnapshotFilesAreRefusedWithFileAndOffset) {
  const fs::path chosen = Folder() / "good.kvn";
  const fs::path good = Folder() / "good.snp";
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* message;
  };
  const std::vector<Damage> damages = {
      {"cut.snp", [](std::vector<uint8_t>& b) { b.resize(b.size() - 100); }, "cannot be read at byte"},
      {"short.snp", [](std::vector<uint8_t>& b) { b.resize(10); }, "cannot be read at byte 0"},
      {"newer.snp", [](std::vector<uint8_t>& b) { b[17] = 3; }, "layout version 3"},
      {"count.snp", [](std::vector<uint8_t>& b) { b[8] = 9; }, "cannot be read at byte"},
      // The first frame's first velocity (header, run record, count and
      // three atom records before it, then a position) is not a number.
      {"velocity.snp",
       [](std::vector<uint8_t>& b) {
         const double nan = NAN;
         std::memcpy(b.data() + 16 + 336 + 4 + 3 * 120 + 24, &nan, 8);
       },
       "a velocity is not a number"},
  };
  std::vector<std::string> modes;
  std::vector<bool> failed, computed;
  ASSERT_EQ(Run([&] {
              Script("dynamics-run-time = 0.003\ndynamics-collection-period = 1\ndynamics-snapshot-period = 1\n"
                     "dynamics-snapshot-file = \"" + chosen.string() + "\"\ndynamics-playback = record\n"
                     "do-molecular-dynamics\n");
              std::vector<uint8_t> bytes = Bytes(good);
              for (const Damage& d : damages) {
                std::vector<uint8_t> damaged = bytes;
                d.apply(damaged);
                std::ofstream(Folder() / d.name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
                std::multimap<std::string, std::string> answer;
                Compute().results.totalEnergy = -12345;
                failed.push_back(ScriptFails("dynamics-playback = none\ndynamics-snapshot-file = \"" +
                                                 (Folder() / d.name).string() + "\"\ndynamics-playback = playback\n"
                                                 "do-molecular-dynamics\n",
                                             &answer));
                computed.push_back(Compute().results.totalEnergy != -12345);
                modes.push_back(Text(Script("dynamics-playback?\n"), "dynamics-playback"));
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(modes.size(), damages.size());
  for (size_t i = 0; i < damages.size(); ++i) {
    const bool badFrame = std::string(damages[i].name) == "velocity.snp";
    EXPECT_EQ(modes[i], badFrame ? "playback" : "none") << damages[i].name;
    EXPECT_TRUE(failed[i]) << damages[i].name;
    EXPECT_FALSE(computed[i]) << damages[i].name << ": a real run took the playback's place";
    const std::string file = (Folder() / damages[i].name).string();
    const size_t at = messages_.find(file);
    ASSERT_NE(at, std::string::npos) << damages[i].name << "\n" << messages_;
    EXPECT_NE(messages_.find(damages[i].message, at), std::string::npos) << damages[i].name << "\n" << messages_;
  }
}

// The number of times `part` stands in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A full disk (the files are made /dev/full): a dynamics run whose snapshot
// file cannot take its frames fails, with one message naming the file,
// instead of ending well with the frames cut off. The averages file is the
// run's by-product: it is said once, naming the file and why, and the run
// goes on.
TEST_F(ComputeRunsInTheProgram, AFullDiskIsSaidOnceNamingTheFile) {
  struct Case {
    const char* base;    // the chosen snapshot name without its extension
    const char* full;    // the file that is /dev/full
    bool runFails;
    const char* said;    // after the quoted file name
  };
  const Case cases[] = {{"rows", "rows-averages.csv", false, "\" cannot be saved: "},
                        {"frames", "frames.snp", true, "\" cannot be written"}};
  std::vector<bool> failed;
  ASSERT_EQ(Run([&] {
              for (const Case& c : cases) {
                fs::create_symlink("/dev/full", Folder() / c.full);
                std::multimap<std::string, std::string> answer;
                failed.push_back(ScriptFails(
                    "dynamics-run-time = 2\ndynamics-collection-period = 1\ndynamics-snapshot-period = 1\n"
                    "dynamics-averages-frequency = 1\nappend-averages \"Total Energy\"\n"
                    "dynamics-snapshot-file = \"" + (Folder() / c.base).string() + ".kvn\"\n"
                    "dynamics-playback = record\ndo-molecular-dynamics\n",
                    &answer));
              }
            }),
            0)
      << messages_;
  ASSERT_EQ(failed.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(failed[i], cases[i].runFails) << cases[i].full;
    const std::string quoted = "\"" + (Folder() / cases[i].full).string() + cases[i].said;
    EXPECT_EQ(Occurrences(messages_, quoted), 1u) << cases[i].full << "\n" << messages_;
  }
}

// A molecule whose folder cannot take the averages file (here the folder is
// gone since the molecule was opened; a read-only folder alike): the averages
// go to the user's own data folder and the run ends well. A file already
// there is replaced whole.
TEST_F(ComputeRunsInTheProgram, AveragesOfAMoleculeInAnUnwritableFolderGoToTheUsersFolder) {
  const fs::path away = Folder() / "away";
  fs::create_directories(away);
  fs::copy_file(Water(), away / "drop.kvn");
  bool failed = true;
  std::string averages;
  ASSERT_EQ(Run([&] {
              Script("open-file \"" + (away / "drop.kvn").string() + "\"\n");
              fs::rename(away, Folder() / "moved");
              averages = (fs::path(platform::UserDataFolder()) / "drop-averages.csv").string();
              std::ofstream(averages) << "an earlier run\n";
              std::multimap<std::string, std::string> answer;
              failed = ScriptFails("dynamics-run-time = 0.003\ndynamics-collection-period = 1\n"
                                   "dynamics-averages-frequency = 1\nappend-averages \"Total Energy\"\n"
                                   "dynamics-playback = none\ndo-molecular-dynamics\n",
                                   &answer);
            }),
            0)
      << messages_;
  EXPECT_FALSE(failed) << messages_;
  std::ifstream in(averages);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  EXPECT_EQ(header, "time,  Total Energy") << averages;
  EXPECT_FALSE(row.empty());
}

// Cancel in the middle of a recorded run: the run ends at once, the atoms
// keep the last geometry received, and the snapshot file holds the frames
// written so far with a header that counts them.
TEST_F(ComputeRunsInTheProgram, CancelMidRunKeepsTheLastGeometryAndAPlayableRecording) {
  const fs::path chosen = Folder() / "long.kvn";
  const fs::path snapshot = Folder() / "long.snp";
  int32_t framesShown = -1;
  bool busy = true;
  std::array<double, 3> last{};
  ASSERT_EQ(Run([&] {
              int slices = 0;
              Compute().duringWait = [&slices] {
                if (Compute().results.simulationTime > 0.05 && ++slices == 1) RunCancelAction();
              };
              Script("dynamics-run-time = 1000\ndynamics-collection-period = 10\ndynamics-snapshot-period = 1\n"
                     "dynamics-snapshot-file = \"" + chosen.string() + "\"\ndynamics-playback = record\n"
                     "do-molecular-dynamics\n");
              Compute().duringWait = nullptr;
              busy = IsComputationBusy();
              const AtomNode* a = EngineAtoms()[1];
              last = {a->point.x, a->point.y, a->point.z};
              Script("dynamics-playback = playback\ndynamics-playback-period = 1\ndo-molecular-dynamics\n");
              framesShown = ComputeRuns().snapshots.framesShown;
            }),
            0)
      << messages_;
  EXPECT_FALSE(busy);
  for (double c : last) EXPECT_TRUE(std::isfinite(c));
  const std::vector<uint8_t> file = Bytes(snapshot);
  const int32_t frames = IntAt(file, 0);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 100000) << "the run did not go on to its end";
  EXPECT_EQ(file.size(), static_cast<size_t>(IntAt(file, 4) + frames * (48 * 3 + 400)));
  EXPECT_EQ(framesShown, frames);
}

// A bond scan from the menu: dialog 130 takes the range, a single point runs
// at each length, the energies are kept, and the bond is put back. The atoms
// sit in harmonic wells (k = 100) and the bond lies along x, so the moved
// fragment goes along x with the length: the energy is quadratic in it, its
// second differences k x step^2 per moved atom.
TEST_F(ComputeRunsInTheProgram, ABondScanFromTheMenuKeepsAnEnergyPerLength) {
  PotentialScan scan;
  double before = NAN, after = NAN;
  ASSERT_EQ(Run([&] {
              AtomNode* oxygen = EngineAtoms()[0];
              AtomNode* hydrogen = EngineAtoms()[1];
              SelectAtomInCurrentSelection(oxygen);
              SelectAtomInCurrentSelection(hydrogen);
              auto length = [&] { return std::hypot(hydrogen->point.x - oxygen->point.x,
                                                    hydrogen->point.y - oxygen->point.y,
                                                    hydrogen->point.z - oxygen->point.z); };
              before = length();
              win::ModalDialogDriver previous =
                  win::SetModalDialogDriver([](win::WindowHandle dialog, int number) {
                    if (number != kBondScanDialog) {  // the chart of the scan
                      win::CloseDialogWindow(dialog);
                      return;
                    }
                    win::SetDlgItemText(dialog, kScanInitialField, "1.0");
                    win::SetDlgItemText(dialog, kScanFinalField, "2.54");
                    win::SetDlgItemText(dialog, kScanStepField, "0.1");
                    win::ClickDialogItem(dialog, win::IDOK);
                  });
              DispatchMenuCommand(kMenuComputePotential);
              win::SetModalDialogDriver(previous);
              scan = ComputeRuns().scan;
              after = length();
            }),
            0)
      << messages_;
  ASSERT_EQ(scan.points.size(), 16u) << messages_;
  EXPECT_NEAR(scan.points.back().coordinate1, 2.5, 1e-9);
  EXPECT_FALSE(scan.stopped);
  for (const ScanPoint& p : scan.points) EXPECT_FALSE(p.failed);
  for (size_t i = 2; i < scan.points.size(); ++i) {
    const double second = scan.points[i].energy - 2 * scan.points[i - 1].energy + scan.points[i - 2].energy;
    const double perAtom = second / (100.0 * 0.1 * 0.1);
    EXPECT_NEAR(perAtom, std::round(perAtom), 1e-6) << scan.points[i].coordinate1;
    EXPECT_GE(std::round(perAtom), 1.0);
  }
  EXPECT_NEAR(after, before, 1e-6) << "the bond is put back";
}

}  // namespace
