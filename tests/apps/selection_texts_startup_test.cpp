// The status texts of selected atoms in the running program, as the
// conformational-search program reads them through "status-message": a
// bonded pair's text begins "Bond distance from atom", a pair that is not
// bonded does not, and a proper torsion's begins "Torsion angle of atoms "
// followed by each atom as a word, a blank and its number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script_answers.h"

namespace selection_texts_startup_test {

namespace {

using namespace startup_scripts;

class SelectionTextsInTheProgram : public WaterInTheProgram {
 protected:
  SelectionTextsInTheProgram() : WaterInTheProgram("selection-texts") {}
};

TEST_F(SelectionTextsInTheProgram, PairsAndTorsionsReadAsTheSearchProgramExpects) {
  const std::filesystem::path alanine =
      std::filesystem::path(QUELMAR_TEST_DATA) / "../../data/samples/alanine-dipeptide.kvn";
  struct Case {
    const char* atoms;  // select-atom lines
    const char* begins;
  };
  // The dipeptide's C 5, N 7, CA 9 and C 15: a peptide bond, two atoms
  // apart, and the phi torsion.
  const Case cases[] = {
      {"select-atom 5,1\nselect-atom 7,1\n", "Bond distance from atom C 5 to atom N 7: 1."},
      {"select-atom 5,1\nselect-atom 9,1\n", "Distance from atom C 5 to atom CA 9: 2."},
      {"select-atom 5,1\nselect-atom 7,1\nselect-atom 9,1\nselect-atom 15,1\n",
       "Torsion angle of atoms C 5 - N 7 - CA 9 - C 15: -59.9"},
  };
  std::vector<Answers> seen;
  ASSERT_EQ(Run(alanine,
                [&] {
                  for (const Case& c : cases)
                    seen.push_back(Script(std::string("multiple-selections = true\nselect-none\n") + c.atoms +
                                          "status-message?\n"));
                }),
            0)
      << messages_;
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t k = 0; k < seen.size(); ++k) {
    const std::string text = seen[k].count("status-message") ? seen[k].at("status-message") : "";
    EXPECT_EQ(text.rfind(cases[k].begins, 0), 0u) << text << "\n" << messages_;
  }
}

}  // namespace

}  // namespace selection_texts_startup_test
