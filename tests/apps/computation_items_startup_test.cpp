// The items of the computations in the running program: each answers a
// query, takes a value a script assigns and gives it back, and the ones with
// rules of their own (the polarizability switch, the two plot requests, the
// compute submode, the user colours, the spectra's selected lines) keep them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "script_answers.h"

namespace {

class ComputationItemsInTheProgram : public startup_scripts::ScriptInAFolder {
 protected:
  ComputationItemsInTheProgram() : ScriptInAFolder("items") {}

  // Runs the lines with their answers written to a file; the answers by name,
  // and every line of the file (the refusals among them).
  std::map<std::string, std::string> Answers(const std::string& body, std::string* all = nullptr) {
    Run("ofile-open " + Quoted("out.txt") + "\nignore-errors = yes\n" + body + "ofile-close\n");
    const std::string text = Read("out.txt");
    if (all != nullptr) *all = text;
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return values;
  }
};

size_t CountValues(const std::string& list) {
  if (list.empty()) return 0;
  size_t n = 1;
  for (size_t at = list.find(", "); at != std::string::npos; at = list.find(", ", at + 2)) ++n;
  return n;
}

// Each writable item takes a value and answers it; assigning the answer back
// gives the same answer.
TEST_F(ComputationItemsInTheProgram, EveryItemTakesAValueAndGivesItBack) {
  struct Case {
    const char* item;
    const char* value;  // what the script assigns and the item answers then
    bool text;          // a text, assigned in quotes
  };
  const Case cases[] = {
      {"polarizability-field", "0.002", false},
      {"warning-type", "log", false},
      {"warning-type", "box", false},
      {"compute-submode", "batch", false},
      {"theory", "semi-empirical", false},
      {"ab-initio-integral-path", "/tmp/integrals", true},
      {"temporary-path", "/tmp/scratch/", true},
      {"user-2-color", "12 200 34", true},
      {"user-3-text", "Teal", true},
      {"contour-plot-requested", "true", false},
      {"grid-plot-requested", "true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    auto assigned = [&](const std::string& value) { return c.text ? "\"" + value + "\"" : value; };
    std::string all;
    auto first = Answers(std::string(c.item) + " = " + assigned(c.value) + "\n" + c.item + "?\n", &all);
    ASSERT_EQ(first.count(c.item), 1u) << all << errors_;
    EXPECT_EQ(first.at(c.item), c.value);
    auto again = Answers(std::string(c.item) + " = " + assigned(first.at(c.item)) + "\n" + c.item + "?\n", &all);
    ASSERT_EQ(again.count(c.item), 1u) << all << errors_;
    EXPECT_EQ(again.at(c.item), c.value);
  }
}

// The read-only items answer and refuse an assignment.
TEST_F(ComputationItemsInTheProgram, ReadOnlyItemsAnswerAndRefuseAssignments) {
  std::string all;
  auto v = Answers(
      "molecular-symmetry?\ngraph-minimum-value?\ngraph-maximum-value?\nmechanics-info-a?\nmechanics-info-b?\n"
      "molecular-symmetry = \"C2v\"\nmolecular-symmetry?\n",
      &all);
  EXPECT_EQ(v["molecular-symmetry"], "  ?") << all;
  EXPECT_NE((all + errors_).find("molecular-symmetry is read-only"), std::string::npos) << all << errors_;
  EXPECT_EQ(v["graph-minimum-value"], "0") << all;
  EXPECT_EQ(v["graph-maximum-value"], "0") << all;
  // The run options: 42 values, the force-field options 24.
  EXPECT_EQ(CountValues(v["mechanics-info-a"]), 42u) << v["mechanics-info-a"];
  EXPECT_EQ(CountValues(v["mechanics-info-b"]), 24u) << v["mechanics-info-b"];
}

// One atom without bonds: its index, atomic number and the other six words,
// twelve unused neighbour words, then charge, position and mass.
TEST_F(ComputationItemsInTheProgram, TheSystemDataListsEachAtomAsTheRunWouldSendIt) {
  const std::string kvn = Write("neon.kvn",
                                "forcefield amber\nmol 1\natom 1 - Ne ** - 0 1.5 -2 0.25 0\nendmol 1\n");
  std::string all;
  auto v = Answers("open-file \"" + kvn + "\"\nengine-system-data?\n", &all);
  ASSERT_EQ(v.count("engine-system-data"), 1u) << all << errors_;
  std::vector<std::string> words;
  std::istringstream in(v["engine-system-data"]);
  for (std::string w; std::getline(in, w, ',');) words.push_back(w.substr(w.find_first_not_of(' ')));
  ASSERT_EQ(words.size(), 25u) << v["engine-system-data"];
  EXPECT_EQ(words[0], "0");
  EXPECT_EQ(words[1], "10");
  EXPECT_EQ(words[7], "0");  // no neighbours
  for (size_t k = 8; k < 20; ++k) EXPECT_EQ(words[k], "-1") << k;
  EXPECT_EQ(words[21], "1.5");
  EXPECT_EQ(words[22], "-2");
  EXPECT_EQ(words[23], "0.25");
  EXPECT_NEAR(std::stod(words[24]), 20.18, 0.01);  // neon's mass
}

// The polarizability switch brings a field step with it and takes it away;
// the two plot requests exclude each other; a submode beyond 2 is ignored.
TEST_F(ComputationItemsInTheProgram, SwitchesKeepTheirRules) {
  std::string all;
  auto on = Answers("polarizability-field = 0\npolarizability = true\npolarizability-field?\npolarizability?\n", &all);
  EXPECT_EQ(on["polarizability"], "true") << all;
  EXPECT_EQ(on["polarizability-field"], "0.0005") << all;
  auto off = Answers("polarizability = false\npolarizability-field?\n", &all);
  EXPECT_EQ(off["polarizability-field"], "0") << all;

  auto grid = Answers("contour-plot-requested = true\ngrid-plot-requested = true\ncontour-plot-requested?\n", &all);
  EXPECT_EQ(grid["contour-plot-requested"], "false") << all;
  auto contour = Answers("grid-plot-requested = true\ncontour-plot-requested = true\ngrid-plot-requested?\n", &all);
  EXPECT_EQ(contour["grid-plot-requested"], "false") << all;

  auto submode = Answers("compute-submode = other\ncompute-submode = 5\ncompute-submode?\n", &all);
  EXPECT_EQ(submode["compute-submode"], "other") << all;

  auto theory = Answers("theory = ab-initio\ncalculation-method?\ntheory = molecular-mechanics\n", &all);
  EXPECT_EQ(theory["calculation-method"], "ab-initio") << all;
}

// Values an item cannot take are refused by name and leave the item as it was.
TEST_F(ComputationItemsInTheProgram, BadValuesAreRefusedAndChangeNothing) {
  struct Case {
    const char* item;
    const char* good;  // assigned first and answered at the end (none: no value to keep)
    const char* bad;
    const char* said;  // a piece of the refusal
  };
  const Case cases[] = {
      {"user-1-color", "1 2 3", "\"1 2 300\"", "user-1-color takes a colour"},
      {"user-4-color", "1 2 3", "\"red\"", "user-4-color takes a colour"},
      {"polarizability-field", "0.001", "2000", "polarizability-field"},
      {"vibration-selected-mode", nullptr, "1", "no normal modes"},
      {"spectrum-selected-transition", nullptr, "1", "no electronic transitions"},
      {"orbital-texts", nullptr, "\"A1\"", "no orbitals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::string body;
    const bool text = std::string(c.item).find("color") != std::string::npos;
    if (c.good != nullptr) body += std::string(c.item) + " = " + (text ? "\"" + std::string(c.good) + "\"" : c.good) + "\n";
    body += std::string(c.item) + " = " + c.bad + "\n";
    if (c.good != nullptr) body += std::string(c.item) + "?\n";
    std::string all;
    auto v = Answers(body, &all);
    EXPECT_NE((all + errors_).find(c.said), std::string::npos) << all << errors_;
    if (c.good != nullptr) {
      EXPECT_EQ(v[c.item], c.good) << all;
    }
  }
}

}  // namespace
