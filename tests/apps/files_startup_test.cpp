// The molecule files in the running program: each test starts the workbench
// headless on a script (its real start-up, every module registered), lets the
// script open, change and save molecules, and reads what the script wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

#include "script_answers.h"

// (The sanitizer's suppressions of the toolkit's caches are in wiring_test.cpp.)

namespace {

namespace fs = std::filesystem;

// A water molecule in a named selection with a distance restraint, and a view
// record whose slab runs from 40 to 70.
const char* const kWaterWithSelection =
    "forcefield amber\n"
    "sys 300 0 1\n"
    "view 40 1 55 15 1 0 0 0 1 0 0 0 1 0 0 -55\n"
    "mol 1 \"water\"\n"
    "atom 1 O O OW - -0.834 0 0 0 2 2 s 3 s\n"
    "atom 2 H1 H HW - 0.417 0.9572 0 0 1 1 s\n"
    "atom 3 H2 H HW - 0.417 -0.24 0.927 0 1 1 s\n"
    "endmol 1\n"
    "selection oxygen 1\n"
    "selectrestraint 18 7.5 0 1.5 -2 3.25\n"
    "selectatom 1 molecule 1\n"
    "endselection oxygen\n"
    "selection hydrogens 2\n"
    "selectatom 2 molecule 1\n"
    "selectatom 3 molecule 1\n"
    "endselection hydrogens\n";

class FilesInTheProgram : public startup_scripts::ScriptInAFolder {
 protected:
  FilesInTheProgram() : ScriptInAFolder("files") {}
};

// New puts the view back to its start (matrix 40 back, slab 25 to 55) and
// empties the system with its named selections.
TEST_F(FilesInTheProgram, NewResetsTheViewAndEmptiesTheSystem) {
  Write("water.kvn", kWaterWithSelection);
  ASSERT_EQ(Run("ofile-open " + Quoted("out.txt") + "\n"
                "open-file " + Quoted("water.kvn") + "\n"
                "front-clip?\nback-clip?\nnamed-selection-count?\n"
                "menu-file-new\n"
                "front-clip?\nback-clip?\nnamed-selection-count?\nmolecule-count?\n"
                "ofile-close\n"),
            0)
      << errors_;
  std::istringstream out(Read("out.txt"));
  std::vector<double> values;
  for (std::string word; out >> word;) {
    try {
      values.push_back(std::stod(word));
    } catch (...) {
    }
  }
  ASSERT_EQ(values.size(), 7u) << Read("out.txt");
  EXPECT_DOUBLE_EQ(values[0], 40);
  EXPECT_DOUBLE_EQ(values[1], 70);
  EXPECT_EQ(values[2], 2);
  EXPECT_DOUBLE_EQ(values[3], 25) << "New puts the slab back";
  EXPECT_DOUBLE_EQ(values[4], 55);
  EXPECT_EQ(values[5], 0) << "New drops the named selections";
  EXPECT_EQ(values[6], 0);
}

// Named selections and their restraints read from a file are written back
// when the system is saved (and the read leaks nothing: the sanitizer checks
// at the end of the process).
// Inputs and writes under attack in the running program: a save over a link
// writes the linked file and keeps the link (a link to a file not yet there:
// without a window a save over an existing file is refused, as no one can
// answer the question before it), a save over a pipe and an open
// of a pipe are refused saying why (nothing waits on the pipe), a file past
// the readers' bound is refused at once saying why, a script
// compiled onto itself stays, a statement of a 1,000,000-character word is
// read and refused by name, and a temporary left by a killed save is gone
// after the start.
// Without a window no one sees a question: one whose answer would write over
// a file is answered so that nothing on disk changes, and said. New on a
// changed molecule does not save it over the file it came from. write-file
// asks nothing there: the script named the file, and it is written.
TEST_F(FilesInTheProgram, AQuestionNoOneSeesNeverWritesOverAFile) {
  Write("water.kvn", kWaterWithSelection);
  Write("other.kvn", "keep me\n");
  ASSERT_EQ(Run("open-file " + Quoted("water.kvn") + "\n"
                "create-atom 6\n"
                "menu-file-new\n"
                "open-file " + Quoted("water.kvn") + "\n"
                "write-file " + Quoted("other.kvn") + "\n"),
            0)
      << errors_;
  EXPECT_EQ(Read("water.kvn"), kWaterWithSelection);
  EXPECT_NE(Read("other.kvn").find("mol 1"), std::string::npos) << Read("other.kvn");
  size_t said = 0;
  for (size_t at = errors_.find("No one can answer without a window"); at != std::string::npos;
       at = errors_.find("No one can answer without a window", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << errors_;
}

TEST_F(FilesInTheProgram, InputsAndWritesUnderAttack) {
  Write("water.kvn", kWaterWithSelection);
  fs::create_symlink(folder_ / "target.kvn", folder_ / "link.kvn");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.kvn").c_str(), 0600), 0);
  Write("same.scr", "molecule-count ?\n");
  // Past any reader's bound (sparse: it takes no room on the disk).
  Write("huge.kvn", "");
  ASSERT_EQ(::truncate((folder_ / "huge.kvn").c_str(), off_t{3} << 30), 0);
  Write(".left.quelmar-save-AbC123.kvn", "half a save");
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr);
  fs::create_directories(fs::path(data) / "quelmar" / "unfinished-saves");
  std::ofstream(fs::path(data) / "quelmar" / "unfinished-saves" / "999999999-0")
      << (folder_ / ".left.quelmar-save-AbC123.kvn").string();
  ASSERT_EQ(Run("ignore-errors = yes\n"
                "open-file " + Quoted("water.kvn") + "\n"
                "write-file " + Quoted("link.kvn") + "\n"
                "write-file " + Quoted("pipe.kvn") + "\n"
                "open-file " + Quoted("pipe.kvn") + "\n"
                "open-file " + Quoted("huge.kvn") + "\n"
                "compile-script " + Quoted("same.scr") + ", " + Quoted("same.scr") + "\n" +
                std::string(1000000, 'w') + " = 1\n"),
            0)
      << errors_.substr(0, 4000);
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.kvn"));
  EXPECT_NE(Read("target.kvn").find("atom 1 O O OW"), std::string::npos) << Read("target.kvn");
  EXPECT_TRUE(fs::is_fifo(folder_ / "pipe.kvn"));
  EXPECT_NE(errors_.find("cannot be saved: it is a pipe"), std::string::npos) << errors_.substr(0, 4000);
  EXPECT_NE(errors_.find("cannot be read: it is a pipe"), std::string::npos) << errors_.substr(0, 4000);
  EXPECT_NE(errors_.find("huge.kvn\" cannot be read: it holds more than 1073741824 bytes"), std::string::npos)
      << errors_.substr(0, 4000);
  EXPECT_NE(errors_.find("over the script it compiles"), std::string::npos) << errors_.substr(0, 4000);
  EXPECT_EQ(Read("same.scr"), "molecule-count ?\n");
  EXPECT_NE(errors_.find("wwwwwwww"), std::string::npos) << "the long word is refused by its name";
  EXPECT_FALSE(fs::exists(folder_ / ".left.quelmar-save-AbC123.kvn"));
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find(".quelmar-save-"), std::string::npos) << entry.path();
}

TEST_F(FilesInTheProgram, NamedSelectionsAndRestraintsSurviveASave) {
  Write("water.kvn", kWaterWithSelection);
  ASSERT_EQ(Run("open-file " + Quoted("water.kvn") + "\nwrite-file " + Quoted("saved.kvn") + "\n"), 0) << errors_;
  const std::string saved = Read("saved.kvn");
  EXPECT_NE(saved.find("selection oxygen 1\nselectrestraint 18 7.500000 0.000000 1.500000 -2.000000 3.250000\n"
                       "selectatom 1 molecule 1\nendselection oxygen\n"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("selection hydrogens 2\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("atom 1 O O OW "), std::string::npos) << "types of the shipped force field: " << saved;
}

// The reader's question about an atom type the force field lacks reaches the
// user through the program's boxes (headless: standard error, the default
// answer Retry), and the read goes on with the untyped entry.
TEST_F(FilesInTheProgram, TheReadersQuestionsReachTheUser) {
  Write("odd.kvn", "forcefield amber\nmol 1\natom 1 X C ZZQ - 0 0 0 0 0\nendmol 1\n");
  ASSERT_EQ(Run("open-file " + Quoted("odd.kvn") + "\nwrite-file " + Quoted("typed.kvn") + "\n"), 0) << errors_;
  EXPECT_NE(errors_.find("ZZQ"), std::string::npos) << errors_;
  EXPECT_NE(Read("typed.kvn").find("atom 1 X C ** "), std::string::npos) << Read("typed.kvn");
}

// The converter rows are there from start-up and their libraries are found in
// the program folder: a script opens an SD file, saves it as MOL2, Z-matrix
// and SD, reads each back, and sketch files and coordinate text go the same
// way.
TEST_F(FilesInTheProgram, ScriptsOpenAndSaveTheConvertedFormats) {
  Write("two.sd", std::string("water\n\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n") +
                      "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                      "    0.9572    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                      "   -0.2400    0.9270    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                      "  1  2  1  0  0  0  0\n  1  3  1  0  0  0  0\nM  END\n$$$$\n"
                      "ammonium\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                      "    5.0000    0.0000    0.0000 N   0  3  0  0  0  0  0  0  0  0  0  0\n"
                      "M  CHG  1   1   1\nM  END\n$$$$\n");
  std::string script = "ofile-open " + Quoted("out.txt") + "\nfile-format = mol\nopen-file " + Quoted("two.sd") +
                       "\nmolecule-count?\natom-count?\n";
  for (const char* type : {"ml2", "zmt", "mol", "sketch", "coordinates"}) {
    const std::string name = std::string("back.") + (std::string(type) == "mol" ? "sd" : type);
    script += std::string("file-format = ") + type + "\nwrite-file " + Quoted(name) + "\nmenu-file-new\nopen-file " +
              Quoted(name) + "\natom-count?\n";
  }
  ASSERT_EQ(Run(script + "ofile-close\n"), 0) << errors_;
  // Every format keeps the water and the ion apart; coordinate text makes a
  // molecule of every atom.
  std::string expected = "molecule-count = 2\natom-count(1) = 3\natom-count(2) = 1\n";
  for (int i = 0; i < 4; ++i) expected += "atom-count(1) = 3\natom-count(2) = 1\n";
  expected += "atom-count(1) = 1\natom-count(2) = 1\natom-count(3) = 1\natom-count(4) = 1\n";
  EXPECT_EQ(Read("out.txt"), expected);
  EXPECT_NE(Read("back.sd").find("$$$$"), std::string::npos);
  EXPECT_NE(Read("back.ml2").find("@<TRIPOS>ATOM"), std::string::npos);
  EXPECT_NE(Read("back.coordinates").find("\n   7  "), std::string::npos) << Read("back.coordinates");
}

// Property files from scripts: a file without results to import says so and
// assigns nothing; one without its begin line is refused by name.
TEST_F(FilesInTheProgram, ScriptsImportPropertyFiles) {
  Write("empty.ext", "[TVH begin]\n[dipole-moment-components]\n1, 2, 3\n[TVH end]\n");
  Write("bare.ext", "[dipole-moment-components]\n1, 2, 3\n");
  Run("import-dipole-moment = false\nimport-properties " + Quoted("empty.ext") + "\nimport-properties " +
      Quoted("bare.ext") + "\n");
  EXPECT_NE(errors_.find("[TVH begin]"), std::string::npos) << errors_;
}


// A heavy-atom entry whose chains start at residues 1 and 2, opened, given
// hydrogens and written back: each chain's first amino acid is the free
// ammonium end (H1, H2, H3 and no second amide "H"), every residue is
// written as an ATOM record under the file's chain and number.
TEST_F(FilesInTheProgram, ChainEndsOfAHeavyAtomEntryTakeTheirAmmoniumForm) {
  const std::string entry = std::string(QUELMAR_TEST_DATA) + "/pdb/heavy_two_chains.pdb";
  ASSERT_EQ(Run("file-format = pdb\nhydrogens-in-pdb = true\nopen-file \"" + entry +
                "\"\nmenu-build-add-hydrogens\nwrite-file " + Quoted("written.pdb") + "\n"),
            0)
      << errors_;
  std::istringstream written(Read("written.pdb"));
  std::map<std::string, std::vector<std::string>> names;  // chain, number, residue -> atom names
  std::string line;
  while (std::getline(written, line)) {
    if (line.rfind("HETATM", 0) == 0) ADD_FAILURE() << "written as a hetero atom: " << line;
    if (line.rfind("ATOM  ", 0) != 0) continue;
    std::string name = line.substr(12, 4);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    names[line.substr(21, 1) + line.substr(22, 4) + " " + line.substr(17, 3)].push_back(name);
  }
  auto count = [](const std::vector<std::string>& list, const char* name) {
    return std::count(list.begin(), list.end(), std::string(name));
  };
  const std::vector<std::string> expected = {"A   1 MET", "A   2 GLN", "A   3 ILE",
                                             "B   2 GLN", "B   3 ILE", "B   4 PHE"};
  std::vector<std::string> found;
  for (const auto& [key, list] : names) found.push_back(key);
  EXPECT_EQ(found, expected) << Read("written.pdb");
  struct Case {
    const char* residue;
    int ammonium;  // H1, H2, H3 each once
    int amide;     // atoms named H
  };
  for (const Case& c : {Case{"A   1 MET", 1, 0}, Case{"B   2 GLN", 1, 0}, Case{"A   2 GLN", 0, 1},
                        Case{"B   3 ILE", 0, 1}}) {
    const std::vector<std::string>& list = names[c.residue];
    for (const char* h : {"H1", "H2", "H3"}) EXPECT_EQ(count(list, h), c.ammonium) << c.residue << " " << h;
    EXPECT_EQ(count(list, "H"), c.amide) << c.residue;
  }
}

}  // namespace
