// Irregular pieces of real entries (tests/data/pdb/README.txt) opened through
// the running program and written back with their hydrogens: a chain's last
// residue cut short before an ion is the chain's end, a residue without a
// template inside a chain joins it, an atom missing between two others bonds
// both, a lactam's nitrogen keeps the one hydrogen the file gives it, a
// file's hydrogen next to another residue's atom is kept; and a damaged
// entry saved as a workspace file opens again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"

namespace irregular_entries_startup_test {

namespace {

namespace fs = std::filesystem;

// The atoms of a written PDB file by "NAME NUMBER ATOM" (residue name,
// sequence number, atom name).
std::map<std::string, std::vector<double>> WrittenAtoms(const fs::path& path) {
  std::map<std::string, std::vector<double>> atoms;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM  ", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
    line.resize(80, ' ');
    auto trimmed = [](std::string text) {
      text.erase(0, text.find_first_not_of(' '));
      text.erase(text.find_last_not_of(' ') + 1);
      return text;
    };
    const std::string key = trimmed(line.substr(17, 3)) + " " + trimmed(line.substr(22, 4)) + " " +
                            trimmed(line.substr(12, 4));
    atoms[key] = {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))};
  }
  return atoms;
}

double Apart(const std::vector<double>& a, const std::vector<double>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/quelmar-irregular-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~Folder() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  bool Made() const { return !path_.empty(); }
  int Run(const std::string& body, std::string* errors) const {
    const fs::path script = path_ / "run.scr";
    std::ofstream(script) << body;
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    ::testing::internal::CaptureStderr();
    const int code = RunQuelmarApp(3, argv);
    *errors = ::testing::internal::GetCapturedStderr();
    return code;
  }

 private:
  fs::path path_;
};

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }
std::string Entry(const char* name) { return std::string(QUELMAR_TEST_DATA) + "/pdb/" + name; }

TEST(IrregularEntries, AreCompletedAsTheirChainsSay) {
  Folder folder;
  ASSERT_TRUE(folder.Made());
  // 1G6C's chain end with the magnesium after it in the same chain.
  {
    std::ifstream in(Entry("1g6c_residue_from_its_n.pdb"));
    std::ofstream out(folder / "end.pdb");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("TER", 0) != 0 && line.find("HOH") == std::string::npos) out << line << "\n";
    out << "HETATM 1710 MG    MG B2008      58.199  28.864  13.898\n";
  }
  const char* const entries[][2] = {{"end", ""},
                                    {"modified", "1pzg_modified_residue_in_chain.pdb"},
                                    {"arginine", "6c83_arginine_without_cd.pdb"},
                                    {"lactam", "2n0n_lactam.pdb"},
                                    {"crowded", "5dt0_hydrogens_given_where_crowded.pdb"}};
  std::string script = "hydrogens-in-pdb = true\n";
  for (const auto& entry : entries) {
    const fs::path source = entry[1][0] != 0 ? fs::path(Entry(entry[1])) : folder / "end.pdb";
    script += "menu-file-new\nfile-format = pdb\nopen-file " + Quoted(source) + "\nfile-format = pdb\nwrite-file " +
              Quoted(folder / (std::string(entry[0]) + ".written.pdb")) + "\n";
  }
  std::string errors;
  ASSERT_EQ(folder.Run(script, &errors), 0) << errors;

  const auto end = WrittenAtoms(folder / "end.written.pdb");
  EXPECT_EQ(end.count("ARG 1235 OXT"), 1u) << "the chain ends at the arginine";

  const auto modified = WrittenAtoms(folder / "modified.written.pdb");
  EXPECT_EQ(modified.count("GLU 151 H"), 1u) << "an amide H";
  for (const char* name : {"H1", "H2", "H3"}) EXPECT_EQ(modified.count(std::string("GLU 151 ") + name), 0u) << name;
  EXPECT_EQ(modified.count("MET 149 OXT"), 0u);

  const auto arginine = WrittenAtoms(folder / "arginine.written.pdb");
  ASSERT_EQ(arginine.count("ARG 251 CD"), 1u);
  EXPECT_LT(Apart(arginine.at("ARG 251 CD"), arginine.at("ARG 251 CG")), 1.82);
  EXPECT_LT(Apart(arginine.at("ARG 251 CD"), arginine.at("ARG 251 NE")), 1.76);

  const auto lactam = WrittenAtoms(folder / "lactam.written.pdb");
  EXPECT_EQ(lactam.count("LYS 5 HZ1"), 1u);
  EXPECT_EQ(lactam.count("LYS 5 HZ2") + lactam.count("LYS 5 HZ3"), 0u) << "no hydrogen beside the file's";
  EXPECT_EQ(lactam.count("GLU 9 OE2"), 0u);

  // Every atom the file gives, HH21 0.68 A from Glu 302's OE1 among them.
  const auto crowded = WrittenAtoms(folder / "crowded.written.pdb");
  EXPECT_EQ(crowded.size(), WrittenAtoms(Entry("5dt0_hydrogens_given_where_crowded.pdb")).size());
  for (const char* name : {"HH11", "HH12", "HH21", "HH22"})
    EXPECT_EQ(crowded.count(std::string("ARG 304 ") + name), 1u) << name;
}

TEST(IrregularEntries, ADamagedEntrySavedAsAWorkspaceOpensAgain) {
  Folder folder;
  ASSERT_TRUE(folder.Made());
  // The lactam's entry with one record given twice and one hydrogen
  // carrying the other residue's number.
  {
    std::ifstream in(Entry("2n0n_lactam.pdb"));
    std::ofstream out(folder / "damaged.pdb");
    for (std::string line; std::getline(in, line);) {
      if (line.find(" HB2 LYS A   5") != std::string::npos) line.replace(22, 4, "   9");
      out << line << "\n";
      if (line.find(" CA  GLU A   9") != std::string::npos) out << line << "\n";
    }
  }
  std::string errors;
  ASSERT_EQ(folder.Run("file-format = pdb\nopen-file " + Quoted(folder / "damaged.pdb") + "\nfile-format = kvn\n" +
                           "write-file " + Quoted(folder / "damaged.kvn") + "\nmenu-file-new\nfile-format = kvn\n" +
                           "open-file " + Quoted(folder / "damaged.kvn") + "\nfile-format = pdb\nwrite-file " +
                           Quoted(folder / "again.pdb") + "\n",
                       &errors),
            0)
      << errors;
  EXPECT_NE(errors.find("atoms twice"), std::string::npos) << errors;
  const auto again = WrittenAtoms(folder / "again.pdb");
  EXPECT_EQ(again.count("GLU 9 CA"), 1u);
  EXPECT_EQ(again.count("LYS 5 NZ"), 1u);
}

}  // namespace

}  // namespace irregular_entries_startup_test
