// The results of an AM1 single point (MOPAC) in the running program, asked
// for later: the electrostatic potential a contour plot computes when it is
// asked for, the sums of the squared orbitals at the nuclei a run leaves in
// the atoms, and the bond orders of the Bond Properties dialog. A later run
// of another geometry replaces them; the edit undone and run again, and the
// file opened again and run again, give the first run's values (the bond
// orders to the last bit, the rest as the items print them), as does a
// client of the automation library that asks for the plot.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "building/bond_geometry.h"
#include "client_runs.h"
#include "compute/orbitals/graph_sheets.h"
#include "platform/win/dialogs.h"
#include "script_answers.h"
#include "view/view_roles.h"

namespace {

using namespace startup_scripts;
namespace win = platform::win;

class QuantumHandOverInTheProgram : public WaterInTheProgram {
 protected:
  QuantumHandOverInTheProgram() : WaterInTheProgram("quantum-handover") {}
};

// What one state of the program answers: the script's answers, the plotted
// values row after row as the items print them, the bond orders.
struct HandOverAnswers {
  Answers script;
  std::vector<std::string> potential;
  std::vector<double> bondOrders;
};

// The numbers of a text of values separated by commas and blanks.
std::vector<std::string> PrintedValues(const std::string& text) {
  std::vector<std::string> values;
  std::string value;
  for (char c : text + " ") {
    if (c == ',' || c == ' ' || c == '\n' || c == '\r') {
      if (!value.empty()) values.push_back(value);
      value.clear();
    } else {
      value += c;
    }
  }
  return values;
}

HandOverAnswers RunSinglePointAndAsk(const std::string& before) {
  HandOverAnswers a;
  a.script = Script(before +
                    "calculation-method = semi-empirical\nsemi-empirical-method = am1\ndo-single-point\n"
                    "heat-of-formation?\nmenu-compute-plot-molecular-graphs\ngraph-values?\natom-parameter-a?\n");
  for (int row = 1; a.script.count("graph-values(" + std::to_string(row) + ")") != 0; ++row)
    for (const std::string& v : PrintedValues(a.script["graph-values(" + std::to_string(row) + ")"])) a.potential.push_back(v);
  for (auto [i, j] : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 3}})
    a.bondOrders.push_back(ComputationStateRole()->ComputedBondOrder(i, j));
  return a;
}

TEST_F(QuantumHandOverInTheProgram, ValuesAskedLaterAreThoseOfTheRunThatLeftThem) {
  if (!Installed("mopac")) GTEST_SKIP() << "mopac is not installed (deps/debian.txt lists it)";
  HandOverAnswers first, moved, undone, reopened;
  client_runs::ClientRun client;
  const std::string water = Water().string();
  ASSERT_EQ(Run([&] {
              // Plot Molecular Graphs is answered with the potential as contours.
              AnswerPlotSheetWith(kPropertyPotential, kShowContours);
              first = RunSinglePointAndAsk("");
              // Edit > Set Bond Length stretches an O-H bond to 1.05 Å.
              const win::ModalDialogDriver plotSheet = win::SetModalDialogDriver(nullptr);
              win::SetModalDialogDriver([plotSheet](win::WindowHandle dialog, int number) {
                if (number != kSetBondLengthDialog) return plotSheet(dialog, number);
                win::SetDlgItemText(dialog, kBondValueField, "1.05");
                win::ClickDialogItem(dialog, win::IDOK);
              });
              moved = RunSinglePointAndAsk("multiple-selections = true\nselect-atom 1, 1\nselect-atom 2, 1\n"
                                "menu-edit-set-bond-length\nselect-none\n");
              undone = RunSinglePointAndAsk("menu-edit-undo\n");
              reopened = RunSinglePointAndAsk("file-needs-saved = no\nopen-file \"" + water + "\"\n");
              client = client_runs::RunClient("[menu-compute-plot-molecular-graphs]", "graph-values");
              win::SetModalDialogDriver(nullptr);
            }),
            0)
      << messages_;
  const std::vector<std::string> potential = first.potential;
  ASSERT_GT(potential.size(), 100u) << messages_;
  ASSERT_FALSE(first.script["atom-parameter-a(1, 1)"].empty()) << messages_;
  EXPECT_GT(first.bondOrders[0], 0.5) << "the O-H bond";
  // Another geometry's run: its own values.
  EXPECT_NE(moved.script["heat-of-formation"], first.script["heat-of-formation"]);
  EXPECT_NE(moved.potential, potential);
  EXPECT_NE(moved.bondOrders, first.bondOrders);
  for (HandOverAnswers* again : {&undone, &reopened}) {
    const char* what = again == &undone ? "the move undone" : "the file opened again";
    EXPECT_EQ(again->script["heat-of-formation"], first.script["heat-of-formation"]) << what;
    EXPECT_EQ(again->potential, potential) << what;
    for (const char* atom : {"atom-parameter-a(1, 1)", "atom-parameter-a(2, 1)", "atom-parameter-a(3, 1)"})
      EXPECT_EQ(again->script[atom], first.script[atom]) << what << " " << atom;
    EXPECT_EQ(again->bondOrders, first.bondOrders) << what;
  }
  EXPECT_EQ(client.status, 0) << client.errors;
  // The client's answer: a line of values per row, after its name.
  std::vector<std::string> asked;
  std::istringstream lines(client.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t named = line.find(" = ");
    for (const std::string& v : PrintedValues(named == std::string::npos ? line : line.substr(named + 3))) asked.push_back(v);
  }
  EXPECT_EQ(asked, potential) << client.out.substr(0, 400);
}

}  // namespace
