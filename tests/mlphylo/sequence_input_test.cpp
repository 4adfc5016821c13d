// Reading the alignment, site patterns and the frequency report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ml_test_support.h"

namespace {

using namespace mlphylo;
using mltest::AlignmentText;

class MLSequenceInput : public mltest::EngineTest {
 protected:
  std::string Echo() {
    std::fflush(echo);
    std::rewind(echo);
    std::string text;
    int c;
    while ((c = std::fgetc(echo)) != EOF) text.push_back(static_cast<char>(c));
    return text;
  }
};

TEST_F(MLSequenceInput, PatternsInOrderOfFirstOccurrenceWithWeights) {
  ASSERT_TRUE(ReadAlignment(AlignmentText({"a", "b", "c"}, {"AARAW", "AANAW", "CARCW"})));
  const SitePatterns& d = Engine().data;
  EXPECT_EQ(d.cleandata, 1);
  ASSERT_EQ(d.npatt, 4);  // columns 1 and 4 are the same
  EXPECT_EQ(d.fpatt, (std::vector<double>{2, 1, 1, 1}));
  EXPECT_EQ(d.pose, (std::vector<int>{0, 1, 2, 0, 3}));
  EXPECT_EQ(d.posG, (std::vector<int>{0, 4}));
  // Rows hold state codes per pattern: pattern 2 is R/N/R.
  EXPECT_EQ(d.z[0][2], 1);
  EXPECT_EQ(d.z[1][2], 2);
  // For every site the pattern entry gives the residue of the alignment.
  const char* rows[] = {"AARAW", "AANAW", "CARCW"};
  for (int j = 0; j < 3; j++)
    for (int s = 0; s < 5; s++) EXPECT_EQ(kAminoAcidAlphabet[d.z[j][d.pose[s]]], rows[j][s]);
  // Poisson frequencies are what the likelihood uses.
  for (double p : d.pi) EXPECT_DOUBLE_EQ(p, 0.05);
  std::string echoText = Echo();
  EXPECT_NE(echoText.find("\nns = 3  \tls = 5\n# site patterns = 4\n    2    1    1    1\n"), std::string::npos);
  EXPECT_NE(echoText.find("ln Lmax (unconstrained) = "), std::string::npos);
  EXPECT_NE(echoText.find("# constant sites:      2 (40.00%)"), std::string::npos);
}

TEST_F(MLSequenceInput, GapsKeepCharactersAndUseAmbiguityInFrequencies) {
  ASSERT_TRUE(ReadAlignment(AlignmentText({"a", "b"}, {"AR-W", "ARNx"})));
  const SitePatterns& d = Engine().data;
  EXPECT_EQ(d.cleandata, 0);
  EXPECT_EQ(d.ls, 4);  // the gap's site stays
  EXPECT_EQ(d.z[0][2], '-');
  EXPECT_EQ(d.z[1][3], 'X');  // read as upper case
  std::string echoText = Echo();
  EXPECT_NE(echoText.find("(Ambiguity characters are used to calculate freqs.)"), std::string::npos);
  EXPECT_EQ(echoText.find("ln Lmax"), std::string::npos);
}

TEST_F(MLSequenceInput, NameRules) {
  struct Case {
    std::string record;  // the sequence's lines
    std::string name;
    std::string residues;
  };
  const std::string name30(30, 'n');
  const Case cases[] = {
      {"abc  ARND\n", "abc", "ARND"},
      {">abc  ARND\n", "abc", "ARND"},
      {name30 + "  ARND\n", name30, "ARND"},
      {"seq ARND\nKKKK\n", "seq ARND", "KKKK"},  // no two blanks: the first 30 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    mlphylo::ResetEngineForTests();
    ASSERT_TRUE(ReadAlignment("1 4\n" + c.record + "\n"));
    const SitePatterns& d = Engine().data;
    EXPECT_EQ(d.spname[0], c.name);
    std::string read;
    for (int s = 0; s < 4; s++) read.push_back(kAminoAcidAlphabet[d.z[0][d.pose[s]]]);
    EXPECT_EQ(read, c.residues);
  }
}

TEST_F(MLSequenceInput, NameAloneOnItsLineAndResiduesOverSeveralLines) {
  ASSERT_TRUE(ReadAlignment("2 12\n\nfirst\nARND 12 CQEG\n HILK\n\nsecond  AR.DCQ\nEGHIL-\n"));
  const SitePatterns& d = Engine().data;
  EXPECT_EQ(d.spname[0], "first");
  EXPECT_EQ(d.spname[1], "second");
  std::string second;
  for (int s = 0; s < 12; s++) second.push_back(static_cast<char>(d.z[1][d.pose[s]]));
  EXPECT_EQ(second, "ARNDCQEGHIL-");  // '.' copies the first sequence
}

TEST_F(MLSequenceInput, FailuresEndTheRunWithTheirMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"501 3\n", "\nError: too many sequences.. raise NS?.\n"},
      {"x y\n", "\nError: ReadSeq: first line.\n"},
      {"2 3\nabc  ARN\n", "\nError: EOF?.\n"},
      {"2 3\nabc  ARN\n\n  \n", "err: empty line (seq 2)\n"},
      // A header giving more sites than the rows hold names its count and
      // the short row, whether the file ends there or more records follow.
      {"1 5\nabc  ARN\n", "\nline 2: sequence 1 (abc) ends after 3 sites where the first line of the file gives 5\n"},
      {"3 5\na  ARNDC\nb  ARN\nc  ARNDC\n",
       "\nline 3: sequence 2 (b) ends after 3 sites where the first line of the file gives 5\n"},
      {"2 8\na  ARND\nCQEG\nb  ARNDCQ\n\n",
       "\nline 4: sequence 2 (b) ends after 6 sites where the first line of the file gives 8\n"},
      // A header giving fewer sequences than the file holds.
      {"2 4\na  ARND\nb  ARND\nc  ARND\n", "\nline 4: the file holds more than the 2 sequences that its first line gives\n"},
      {"1 4\na  ARND\n\n\nb  ARND\n", "\nline 5: the file holds more than the 1 sequence that its first line gives\n"},
      {"1 3\nabc  .RN\n", "\nError: . in 1st seq.?.\n"},
      // An ambiguity code the alphabet lacks is named, whatever the row's layout.
      {"1 3\nabc  ARB\n",
       "\nerr: B at 3 seq 1.\nB is not one of the letters ARNDCQEGHILKMFPSTWYV*-?X; an ambiguous residue is written "
       "X\n"},
      {"2 3\nabc  ARN\ndef\nAZN\n",
       "\nerr: Z at 2 seq 2.\nZ is not one of the letters ARNDCQEGHILKMFPSTWYV*-?X; an ambiguous residue is written "
       "X\n"},
      {"1 0\nabc\n", "\nError: no sites. Got nothing to do.\n"},
      // Counts beyond what the file holds are refused before rows are made for them.
      {"4 2147483647\na  ARND\n", "\nError: ReadSeq: 4 sequences of 2147483647 sites are more than the file holds.\n"},
      {"500 100\na  ARND\n", "\nError: ReadSeq: 500 sequences of 100 sites are more than the file holds.\n"},
      // Misreads refused, naming the line.
      {"2 3\na  ARND\nb  ARND\n", "\nline 2: sequence 1 (a) has more sites than the 3 that the first line of the file "
                                  "gives\n"},
      {"2 4\na  ARND\nb  ARN\nRNDW\n",
       "\nline 4: sequence 2 (b) has more sites than the 4 that the first line of the file gives\n"},
      {"1 4\n" + std::string(30, 'n') + "ARND\n",
       "\nline 2: the name of sequence 1 runs past 30 characters without the two blanks that end a name: \"" +
           std::string(30, 'n') + "ARND\"\n"},
      {"1 4\n" + std::string(31, 'n') + "  ARND\n",
       "\nline 2: the name of sequence 1 runs past 30 characters without the two blanks that end a name: \"" +
           std::string(31, 'n') + "  ARND\"\n"},
      {"2 24\nfirst  ARNDCQEGHILKMFPSTWYVARND\nsecond ARNDCQEGHILKMFPSTWYVARND\n",
       "\nline 3: the name of sequence 2 runs past 30 characters without the two blanks that end a name: "
       "\"second ARNDCQEGHILKMFPSTWYVARND\"\n"},
      // Two blanks inside a name end it: the rest would be read as residues.
      {"1 4\nab  cd  ARND\n",
       "\nline 2: sequence 1 (ab) has more sites than the 4 that the first line of the file gives\n"},
      {"2 4\na  AR~D\nb  ARND\n", "\nline 2: '~' in sequence 1 (a) is not a residue; a gap is written '-'\n"},
      {"2 4\na  ARND\nb  AR1D\n", "\nline 3: the digit 1 stands among the residues of sequence 2 (b)\n"},
      {"1 4\na  AR\xe9" "D\n", "\nline 2: character 233 in sequence 1 (a) is not a residue; a gap is written '-'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mlphylo::ResetEngineForTests();
    boxes.clear();
    EXPECT_FALSE(ReadAlignment(c.text));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, c.message);
    EXPECT_EQ(boxes.back().caption, "Error");
  }
}

TEST_F(MLSequenceInput, SingleSequenceWithEveryCharacterFitsThePatternCapacity) {
  // 24 different characters in one sequence: all of them are valid data.
  ASSERT_TRUE(ReadAlignment("1 24\nabc  ARNDCQEGHILKMFPSTWYV*-?X\n"));
  EXPECT_EQ(Engine().data.npatt, 24);
}

TEST_F(MLSequenceInput, CapacityIsTheAlignmentLengthForLargeAlphabetPowers) {
  std::string row(1000, 'A');
  for (int i = 0; i < 1000; i++) row[i] = kAminoAcidAlphabet[(i * 7) % 20];
  std::vector<std::string> rows = {row, row, row, row};
  for (int i = 0; i < 1000; i += 3) rows[1][i] = 'W';
  ASSERT_TRUE(ReadAlignment(AlignmentText({"a", "b", "c", "d"}, rows)));
  double total = 0;
  for (double w : Engine().data.fpatt) total += w;
  EXPECT_EQ(total, 1000);
}

}  // namespace
