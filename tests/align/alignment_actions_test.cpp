// The CLUSTAL output file and the action entries end to end.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>
#include <tuple>

#include "align/clustal_output.h"
#include "align/pairwise_alignment.h"
#include "test_support.h"
#include "../support/engine_reports_recorder.h"

namespace {

using align_test::ReadFile;
using align_test::EngineTest;

// Tests the alignment engine from loaded sequences to written files. Sequences enter through Put,
// a FASTA or alignment file in the work folder, or ReadProfile; an action then runs, and the tests
// compare the rows in memory, the .aln and .dnd files, the log and the message boxes. The engine
// is shared state reached through align::Engine(), so settings such as the work folder or the
// profile number must be in place before the action that reads them. These sequences are the
// common input, and several expected values depend on their lengths and letters.
const char kHba[] =
    "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKLRVDPVNFKLLSHCLLVTLAAHLPAEFTPAVHASLDKFLASVSTVLTSKYR";
const char kHbb[] =
    "MVHLTPEEKSAVTALWGKVNVDEVGGEALGRLLVVYPWTQRFFESFGDLSTPDAVMGNPKVKAHGKKVLGAFSDGLAHLDNLKGTFATLSELHCDKLHVDPENFRLLGNVLVCVLAHHFGKEFTPPVQAAYQKVVAGVANALAHKYH";
const char kMyg[] =
    "MVLSEGEWQLVLHVWAKVEADVAGHGQDILIRLFKSHPETLEKFDRFKHLKTEAEMKASEDLKKHGVTVLTALGAILKKKGHHEAELKPLAQSHATKHKIPIKYLEFISEAIIHVLHSRHPGDFGADAQGAMNKALELFRKDIAAKYKELGYQG";
// The same letters as kHba; the test that uses it makes its own substitutions in a copy.
const char kHbaVariant[] =
    "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHVDDMPNALSALSDLHAHKLRVDPVNFKLLSHCLLVTLAAHLPAEFTPAVHASLDKFLASVSTVLTSKYR";
// Holds no A, E, K, L or V, letters that are frequent in the sequences above, so it aligns poorly
// with them.
const char kUnrelated[] =
    "PPGWNQQRSTCYYNDPCGWRPRYSHNGTPPYWCQGRNNSYQCGPRTWPNQGCYSRPWTGNQYCPSRGWNTQPCYRGSWNPTGQYCRPGWSNT";

class ClustalOutputTest : public EngineTest {
 protected:
  // Loads the pairs straight into the engine without a file. Slots count from 0, and the total n
  // goes along with each sequence.
  void Put(const std::vector<std::pair<std::string, std::string>>& seqs) {
    int n = static_cast<int>(seqs.size());
    for (int i = 0; i < n; ++i)
      align::PutClustalSequence(i, static_cast<int>(seqs[i].second.size()), n, seqs[i].second.c_str(),
                                seqs[i].first.c_str());
    // The closing call has length 0 and no text, and comes after the slots have been filled.
    align::PutClustalSequence(0, 0, n, nullptr);
  }
  std::string Write() {
    std::string path = Work("out.aln");
    // The range of sequences is 1-based and inclusive, unlike the slots in Put. The file is read
    // back at once, so the output call must have flushed the stream by the time it returns.
    align::CreateAlignmentOutput(std::fopen(path.c_str(), "w"), 1, align::Engine().sequenceCount);
    return ReadFile(path);
  }
};

TEST_F(ClustalOutputTest, LayoutWithConservationLine) {
  Put({{"a", "SACWW-"}, {"b", "TACWY"}});
  const std::string pad(15, ' ');
  // The one-letter names are padded to 15 characters and followed by a space. The shorter second
  // row is filled to six columns with '-'. Column by column, S/T gives ':', then A, C and W give
  // '*', W/Y gives ':' and W against the gap gives a blank.
  EXPECT_EQ(Write(), "CLUSTAL MSA #1\n\n\na" + pad.substr(1) + " SACWW-\nb" + pad.substr(1) +
                         " TACWY-\n" + pad + " :***: \n");
  // The number in the heading goes up with each alignment written, so a second write of the same
  // rows differs in its first line.
  EXPECT_EQ(Write().substr(0, 16), "CLUSTAL MSA #2\n\n");
  EXPECT_NE(log_.find("\n[Consensus Length = 6]"), std::string::npos);
}

TEST_F(ClustalOutputTest, ConservationGroups) {
  struct Case {
    std::vector<int> codes;
    char expected;
  };
  // Turns a letter into its residue code, the position in the engine's alphabet.
  auto c = [](char letter) { return static_cast<int>(std::string(align::kResidueAlphabet).find(letter)); };
  // Identical residues give '*', a strongly similar set ':', a weaker one '.', and an unlike set a
  // blank. The codes 30 and -1 stand for no residue here, and one of them in the column is enough
  // to blank it, whether it comes first or in the middle.
  const Case cases[] = {
      {{c('S'), c('T'), c('A')}, ':'}, {{c('S'), c('S'), c('S')}, '*'}, {{c('C'), c('S'), c('A')}, '.'},
      {{c('W'), c('C'), c('P')}, ' '}, {{30, c('S'), c('S')}, ' '},     {{c('S'), 30, c('T')}, ' '},
      {{c('S'), -1, c('T')}, ' '},
  };
  for (const Case& k : cases)
    EXPECT_EQ(align::ConservationCharacter(k.codes.data(), 3, false), k.expected);
  // With the nucleotide flag set, similarity does not count: A against G stays blank.
  const int dna[] = {c('A'), c('G')};
  EXPECT_EQ(align::ConservationCharacter(dna, 2, true), ' ');
}

TEST_F(ClustalOutputTest, BlockWidthFollowsTheLongestName) {
  // 121 columns are two full blocks of 60 and one column over, which exercises the last, nearly
  // empty block.
  std::string row(121, 'W');
  Put({{std::string(20, 'n'), row}, {"short", row.substr(0, 100)}});
  std::string text = Write();
  // Three blocks of 60, 60 and 1 columns; the short row is filled with '-'.
  EXPECT_NE(text.find(std::string(20, 'n') + "      " + std::string(60, 'W') + "\n"), std::string::npos);
  // The second block covers columns 61 to 120. The short row has 100 residues, so 40 are left for
  // it and 20 columns are filled. Its name of 5 letters plus 21 spaces matches the 20 + 6 of the
  // long name.
  EXPECT_NE(text.find("short" + std::string(21, ' ') + std::string(40, 'W') + std::string(20, '-') + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("short" + std::string(21, ' ') + "-\n"), std::string::npos);
  // One letter more in the longest name, 21 instead of 20, and the blocks shrink from 60 columns
  // to 50.
  Put({{std::string(21, 'n'), row}, {"short", row}});
  text = Write();
  EXPECT_NE(text.find(std::string(21, 'n') + "      " + std::string(50, 'W') + "\n"), std::string::npos);
}

class ActionTest : public ClustalOutputTest {};

TEST_F(ActionTest, AlignLoadedSequencesWritesAlignmentAndTreeInTheWorkFolder) {
  WriteWork("tempfile.tmp", std::string(">hba\n") + kHba + "\n>hbb\n" + kHbb + "\n>myg\n" + kMyg + "\n");
  ASSERT_EQ(align::LoadSequenceFile("tempfile.tmp"), 3);
  ASSERT_TRUE(align::AlignLoadedSequences()) << align::LastAlignmentError();
  // The tree file stays on disk, but its name is cleared from the engine once the alignment is
  // done.
  EXPECT_TRUE(align::Engine().guideTreeName.empty());
  std::string aln = ReadFile(Work("tempfile.aln"));
  std::string dnd = ReadFile(Work("tempfile.dnd"));
  EXPECT_EQ(aln.rfind("CLUSTAL MSA #1\n\n", 0), 0u);
  EXPECT_EQ(dnd.rfind("(\n", 0), 0u);
  EXPECT_NE(dnd.find("hba:"), std::string::npos);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), rows[1].size());
  EXPECT_EQ(rows[0].size(), rows[2].size());
  // Slot order stays the input order; removing the gaps gives the input back.
  std::string ungapped = rows[1];
  ungapped.erase(std::remove(ungapped.begin(), ungapped.end(), '-'), ungapped.end());
  EXPECT_EQ(ungapped, kHbb);
  EXPECT_NE(log_.find("\n[Pairwise Alignment]"), std::string::npos);
  EXPECT_NE(log_.find("\n[Multiple Alignment]"), std::string::npos);
  // Three sequences are joined in two steps, one fewer than their number.
  EXPECT_NE(log_.find("\nThere are 2 groups"), std::string::npos);
  EXPECT_NE(log_.find("\nAlignment Score "), std::string::npos);
  EXPECT_NE(log_.find("\n[Alignment File Contents]\nCLUSTAL MSA #1\n"), std::string::npos);
  // What goes to the log must also reach alignment.out, character for character.
  EXPECT_EQ(ReadFile(Work("alignment.out")), log_);
}

TEST_F(ActionTest, WrittenAlignmentReadsBackAsWritten) {
  std::string longName(24, 'x');  // 50-column blocks
  WriteWork("tempfile.tmp", ">" + longName + "\n" + kHba + "\n>hbb\n" + kHbb + "\n>myg\n" + kMyg + "\n");
  ASSERT_EQ(align::LoadSequenceFile("tempfile.tmp"), 3);
  ASSERT_TRUE(align::AlignLoadedSequences());
  std::vector<std::string> rows = Rows();
  std::vector<std::string> names = Names();
  std::vector<std::string> inOutputOrder;
  std::vector<std::string> namesInOutputOrder;
  for (int j = 1; j <= 3; ++j) {
    // outputOrder is 1-based in both its index and its values, while rows is 0-based. If
    // outputOrder[1] is 3, the first row written is rows[2].
    inOutputOrder.push_back(rows[align::Engine().outputOrder[j] - 1]);
    namesInOutputOrder.push_back(names[align::Engine().outputOrder[j] - 1]);
  }
  // Loading replaces the rows and names in memory, so the expected ones had to be collected before
  // this call.
  ASSERT_EQ(align::LoadSequenceFile("tempfile.aln"), 3);
  EXPECT_EQ(Rows(), inOutputOrder);
  EXPECT_EQ(Names(), namesInOutputOrder);
}

TEST_F(ActionTest, OutputsOfAUserFileDoNotGoBesideIt) {
  // The folder name has a space and a dot of its own, so the output name must be derived from the
  // file name and not from the first dot in the path.
  std::filesystem::path user = folder_ / "user data.d";
  std::filesystem::create_directories(user);
  std::ofstream(user / "seqs.fasta") << ">hba\n" << kHba << "\n>hbb\n" << kHbb << "\n";
  ASSERT_EQ(align::LoadSequenceFile((user / "seqs.fasta").string()), 2);
  ASSERT_TRUE(align::AlignLoadedSequences());
  EXPECT_FALSE(std::filesystem::exists(user / "seqs.aln"));
  EXPECT_FALSE(std::filesystem::exists(user / "seqs.dnd"));
  EXPECT_TRUE(std::filesystem::exists(Work("seqs.aln")));
  EXPECT_NE(ReadFile(Work("seqs.dnd")).find("(hba:"), std::string::npos);
}

TEST_F(ActionTest, DivergentSequenceIsAddedLast) {
  std::string variant = kHbaVariant;
  // Two substitutions, V at index 10 and H at index 50, keep this sequence close to kHba without
  // making it identical.
  variant[10] = 'W';
  variant[50] = 'W';
  WriteWork("tempfile.tmp", std::string(">close1\n") + kHba + "\n>far\n" + kUnrelated + "\n>close2\n" + variant + "\n");
  ASSERT_EQ(align::LoadSequenceFile("tempfile.tmp"), 3);
  ASSERT_TRUE(align::AlignLoadedSequences());
  EXPECT_NE(log_.find("                     Delayed"), std::string::npos) << log_;
  EXPECT_NE(log_.find("\nSequence:2     Score:"), std::string::npos);
  // The distant sequence is second in the file but takes the third and last place in the output.
  EXPECT_EQ(align::Engine().outputOrder[3], 2);
}

TEST_F(ActionTest, OutputNamedLikeTheInputNeverOverwritesIt) {
  // The rows of a block are equally wide.
  std::string input = "CLUSTAL\n\nhba " + std::string(kHba) + "-----\nhbb " + std::string(kHbb) + "\n\n";
  WriteWork("x.aln", input);
  ASSERT_EQ(align::LoadSequenceFile("x.aln"), 2);
  ASSERT_TRUE(align::AlignLoadedSequences());
  // The input must be unchanged byte for byte; the alignment goes to x.out.aln instead.
  EXPECT_EQ(ReadFile(Work("x.aln")), input);
  EXPECT_EQ(ReadFile(Work("x.out.aln")).rfind("CLUSTAL MSA #1", 0), 0u);
  EXPECT_NE(log_.find("WARNING: Output file name is the same as input file."), std::string::npos);
}

TEST_F(ActionTest, UnrelatedSequencesAreAllDelayedAndAddedOneByOne) {
  // The three sequences have no letter in common, so no pair offers an identity to start a group
  // from.
  Put({{"u1", "WWWWCCCCMMMMHHHHYYYYWWWWCCCC"}, {"u2", "KKKKEEEEDDDDRRRRQQQQKKKKEEEE"},
       {"u3", "GGGGPPPPSSSSTTTTAAAAGGGGPPPP"}});
  ASSERT_TRUE(align::AlignLoadedSequences());
  EXPECT_NE(log_.find("\nGroup 1:                     Delayed"), std::string::npos);
  EXPECT_NE(log_.find("\nGroup 2:                     Delayed"), std::string::npos);
  // The log must not report a group being aligned; the rows still end up equally wide because the
  // sequences are added singly.
  EXPECT_EQ(log_.find("Sequences:"), std::string::npos);
  auto rows = Rows();
  EXPECT_EQ(rows[0].size(), rows[2].size());
  EXPECT_EQ(rows[1].size(), rows[2].size());
}

TEST_F(ActionTest, NucleotideAlignmentMarksOnlyIdenticalColumns) {
  // Against d1, d2 differs in column 14 and d3 in columns 7 and 25, so the conservation line must
  // have both stars and blanks.
  Put({{"d1", "ACGTACGTTTGACCAGTACGATCGATCGGA"}, {"d2", "ACGTACGTTTGACGAGTACGATCGATCGGA"},
       {"d3", "ACGTACCTTTGACCAGTACGATCGTTCGGA"}});
  // Nothing in the test sets this flag: loading the sequences has to recognise them as
  // nucleotides.
  ASSERT_TRUE(align::Engine().isNucleic);
  ASSERT_TRUE(align::AlignLoadedSequences());
  std::string aln = ReadFile(Work("sequences.aln"));
  // The last row written for d3 is followed by the conservation line, so the text is cut at that
  // name and then after the next line break.
  std::string conservation = aln.substr(aln.rfind("d3"));
  conservation = conservation.substr(conservation.find('\n') + 1);
  EXPECT_EQ(conservation.find_first_not_of(" *\n"), std::string::npos) << conservation;
  // The first 16 characters are the name field and its space. Searching from index 16 therefore
  // finds a blank in an alignment column, not in the padding.
  EXPECT_NE(conservation.find(' ', 16), std::string::npos);
}

TEST_F(ActionTest, OneSequenceIsAlignedWithoutATree) {
  WriteWork("one.fa", std::string(">hba\n") + kHba + "\n");
  ASSERT_EQ(align::LoadSequenceFile("one.fa"), 1);
  ASSERT_TRUE(align::AlignLoadedSequences());
  // A single sequence succeeds with no groups and a score of 0, and no tree file is written.
  EXPECT_NE(log_.find("\nThere are 0 groups"), std::string::npos);
  EXPECT_NE(log_.find("\nAlignment Score 0"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Work("one.aln")));
  EXPECT_FALSE(std::filesystem::exists(Work("one.dnd")));
}

TEST_F(ActionTest, GuideTreeOfPutSequencesCarriesTheirNames) {
  Put({{"alpha chain", kHba}, {"beta", kHbb}, {"whale", kMyg}});
  std::string tree;
  ASSERT_TRUE(align::MakeGuideTree(tree)) << align::LastAlignmentError();
  std::string text = ReadFile(tree);
  // The space in the name becomes an underscore in the tree file.
  EXPECT_NE(text.find("alpha_chain:"), std::string::npos);
  EXPECT_NE(text.find("whale:"), std::string::npos);
  // Sequences that were put in without an input file use "sequences" as the base name of their
  // outputs.
  EXPECT_EQ(tree, Work("sequences.dnd"));
}

TEST_F(ActionTest, FailedActionsReturnNoTreeAndSayWhy) {
  // The argument starts with an old name to show that a failed call clears it; a caller could
  // otherwise go on to use a tree from an earlier run.
  std::string tree = "stale.dnd";
  EXPECT_FALSE(align::MakeGuideTree(tree));
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(align::LastAlignmentError(), "No sequences in memory. Load sequences first.");
  EXPECT_FALSE(align::AlignLoadedSequences());

  Put({{"solo", kHba}});
  // One sequence is enough for an alignment but not for a tree, which needs two.
  EXPECT_FALSE(align::MakeGuideTree(tree));
  EXPECT_TRUE(tree.empty());
  EXPECT_NE(log_.find("ERROR: Less than 2 sequences in memory. Phylogenetic tree cannot be built."),
            std::string::npos);
}

TEST_F(ActionTest, LastAlignmentScoreIsThatOfTheLastCompleteAlignment) {
  long long score = -1;
  EXPECT_FALSE(align::LastAlignmentScore(&score));  // none yet
  WriteWork("tempfile.tmp", std::string(">hba\n") + kHba + "\n>hbb\n" + kHbb + "\n>myg\n" + kMyg + "\n");
  ASSERT_EQ(align::LoadSequenceFile("tempfile.tmp"), 3);
  ASSERT_TRUE(align::AlignLoadedSequences()) << align::LastAlignmentError();
  ASSERT_TRUE(align::LastAlignmentScore(&score));
  // The score the log reports for this alignment.
  const size_t at = log_.rfind("\nAlignment Score ");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 17 characters long including its line break, so the number starts at at +
  // 17. For a score of 1234 the first other character is at at + 21, and 21 - 17 = 4 characters
  // are compared.
  EXPECT_EQ(std::to_string(score), log_.substr(at + 17, log_.find_first_not_of("-0123456789", at + 17) - at - 17));
  EXPECT_GT(score, 0);

  // A later alignment that fails leaves no score behind.
  align::Engine().workFolder = Work("no such folder");
  // The sequences are still loaded, so it is the missing folder that makes this run fail.
  EXPECT_FALSE(align::AlignLoadedSequences());
  EXPECT_FALSE(align::LastAlignmentScore(&score));
}

TEST_F(ActionTest, OutputThatCannotBeCreatedStopsTheAction) {
  WriteWork("tempfile.tmp", std::string(">hba\n") + kHba + "\n>hbb\n" + kHbb + "\n");
  ASSERT_EQ(align::LoadSequenceFile("tempfile.tmp"), 2);
  align::Engine().workFolder = Work("no such folder");
  EXPECT_FALSE(align::AlignLoadedSequences());
  // The failure must be reported once: a single box, not one for each output.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].second, "Error");
  EXPECT_EQ(boxes_[0].first, "Cannot open file " + Work("no such folder") + "/tempfile.aln");
  EXPECT_EQ(Rows()[0], kHba);  // nothing aligned
}

TEST_F(ActionTest, AllEmptySequencesAreRefused) {
  // An alignment of no columns would be a header alone, which readers of
  // the format refuse or hang on.
  WriteWork("empty.fa", ">a\n>b\n\n>c\n");
  // Sequences without residues still count as loaded; the refusal comes later, from the alignment.
  ASSERT_EQ(align::LoadSequenceFile("empty.fa"), 3);
  EXPECT_FALSE(align::AlignLoadedSequences());
  EXPECT_EQ(align::LastAlignmentError(), "All sequences are empty: there is nothing to align.");
  EXPECT_FALSE(std::filesystem::exists(Work("empty.aln")));
  EXPECT_FALSE(std::filesystem::exists(Work("empty.dnd")));
}

TEST_F(ActionTest, SequencesWithoutResiduesAreRefusedOrNamedInAWarning) {
  // Gaps alone are no more to align than nothing.
  WriteWork("gaps.fa", ">a\n---\n>b\n\n>c\n-----\n");
  ASSERT_EQ(align::LoadSequenceFile("gaps.fa"), 3);
  EXPECT_FALSE(align::AlignLoadedSequences());
  EXPECT_EQ(align::LastAlignmentError(), "All sequences are empty: there is nothing to align.");
  EXPECT_FALSE(std::filesystem::exists(Work("gaps.aln")));
  // The refusal is given through the error text, without opening a box.
  EXPECT_TRUE(boxes_.empty());

  // Beside real sequences they are aligned, and named.
  WriteWork("some.fa", std::string(">hba\n") + kHba + "\n>gaps\n----\n>hbb\n" + kHbb + "\n>none\n\n");
  ASSERT_EQ(align::LoadSequenceFile("some.fa"), 4);
  ASSERT_TRUE(align::AlignLoadedSequences()) << align::LastAlignmentError();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].second, "Warning");
  // A row of gaps and a row with nothing count alike, and the names are listed in input order.
  EXPECT_EQ(boxes_[0].first, "2 sequences without residues (gaps, none) are aligned as gaps only");
  EXPECT_NE(log_.find("WARNING: 2 sequences without residues"), std::string::npos);
  const std::string aln = ReadFile(Work("some.aln"));
  for (const char* name : {"hba", "hbb", "gaps", "none"}) EXPECT_NE(aln.find(name), std::string::npos) << name;
}

// The first `count` sequences of the benchmark's serine proteases, each cut
// to its first `length` residues.
std::string BenchmarkSequences(int count, size_t length) {
  std::istringstream all(ReadFile(align_test::DataPath("bench/serine_proteases_400.fasta")));
  std::string line, text, residues;
  int taken = 0;
  // Closes the sequence collected so far. Before the first header nothing has been taken, so no
  // residue line is written then.
  auto finish = [&] {
    if (taken > 0) text += residues.substr(0, length) + "\n";
    residues.clear();
  };
  while (std::getline(all, line)) {
    if (!line.empty() && line[0] == '>') {
      finish();
      // The header after the last wanted sequence ends the reading. With count 6 this is the
      // seventh header, and finish has already written the sixth sequence.
      if (++taken > count) return text;
      text += line + "\n";
    } else {
      residues += line;
    }
  }
  // Reached when the file holds no more than count sequences; the last one has no following header
  // to close it.
  finish();
  return text;
}

TEST_F(ActionTest, PairwiseStageOnManyThreadsGivesTheSameFiles) {
  WriteWork("proteases.fa", BenchmarkSequences(6, 120));
  struct Run {
    std::string aln, dnd, log;
    std::vector<std::tuple<std::string, int, int>> progress;
  };
  // Runs the whole action from a fresh engine. Without the reset the alignment number in the
  // heading would go up from run to run, and the files could not be equal.
  auto run = [&](int threads) {
    Run r;
    align::ResetAlignmentEngine();
    align::Engine().workFolder = folder_.string();
    align::InitClustalOnce();
    align::SetPairwiseThreadCount(threads);
    // The recorder writes into the local r by reference, so it is taken off again below, before r
    // is returned.
    test_support::RecordAlignmentProgress(
        [&r](const std::string& stage, int done, int total) { r.progress.emplace_back(stage, done, total); });
    log_.clear();
    EXPECT_EQ(align::LoadSequenceFile("proteases.fa"), 6);
    EXPECT_TRUE(align::AlignLoadedSequences()) << align::LastAlignmentError();
    test_support::RecordAlignmentProgress(nullptr);
    r.aln = ReadFile(Work("proteases.aln"));
    r.dnd = ReadFile(Work("proteases.dnd"));
    r.log = log_;
    return r;
  };
  const Run one = run(1);
  ASSERT_NE(one.aln.find("CLUSTAL MSA #1"), std::string::npos);
  // Pairs are numbered from 1, so with six sequences (5,6) is the last pair.
  EXPECT_NE(one.log.find("\nSequences (5,6) - Score is "), std::string::npos);
  // Three threads share the pairs unevenly with other counts than one, and 0 leaves the number to
  // the machine.
  for (int threads : {3, 0}) {
    SCOPED_TRACE(threads);
    const Run many = run(threads);
    EXPECT_EQ(many.aln, one.aln);
    EXPECT_EQ(many.dnd, one.dnd);
    EXPECT_EQ(many.log, one.log);
    // Each stage in its turn runs from nothing to all its steps (15 pairs,
    // 3 joining cycles, 6 sequences), never backwards.
    const std::vector<std::pair<std::string, int>> stages = {
        {"Pairwise alignment", 15}, {"Guide tree", 3}, {"Multiple alignment", 6}};
    // One position moves through the recorded steps across the three stages. A stage must start
    // where the one before it ended, so a step reported out of turn fails a check. The 15 pairs
    // are 6 * 5 / 2.
    size_t at = 0;
    for (const auto& [stage, total] : stages) {
      SCOPED_TRACE(stage);
      ASSERT_LT(at, many.progress.size());
      EXPECT_EQ(many.progress[at], std::make_tuple(stage, 0, total));
      int last = 0;
      for (; at < many.progress.size() && std::get<0>(many.progress[at]) == stage; ++at) {
        EXPECT_EQ(std::get<2>(many.progress[at]), total);
        EXPECT_LE(last, std::get<1>(many.progress[at]));
        last = std::get<1>(many.progress[at]);
      }
      EXPECT_EQ(last, total);
    }
    // No step may be left over after the last stage.
    EXPECT_EQ(at, many.progress.size());
  }
}

TEST_F(ActionTest, ThreadCountOfThePairwiseStage) {
  // hardware_concurrency may return 0 when the count is unknown; at least one thread is expected
  // then.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  struct Case {
    int setting, pairs, threads;
  };
  // A positive setting is used as given but capped by the number of pairs: 8 threads for 2 pairs
  // become 2. Zero and negative settings take the core count, under the same cap, so 0 with one
  // pair gives 1.
  const Case cases[] = {{1, 100, 1}, {3, 100, 3}, {8, 2, 2}, {0, 1, 1}, {0, 10000, cores}, {-4, 10000, cores}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    align::SetPairwiseThreadCount(c.setting);
    EXPECT_EQ(align::PairwiseThreadCount(c.pairs), c.threads);
  }
}

class ProfileActionTest : public ClustalOutputTest {
 protected:
  // The profile number and file name have to be set before the read, which takes them from the
  // engine. The result is the number of sequences in memory after the read, or 0 on failure.
  int ReadProfile(int number, const std::string& file, const std::string& text) {
    WriteWork(file, text);
    align::Engine().profileNumber = number;
    align::Engine().inputFileName = file;
    return align::ReadProfile();
  }
};

TEST_F(ProfileActionTest, SecondProfileNeedsTheFirst) {
  EXPECT_EQ(ReadProfile(2, "p2.aln", "CLUSTAL\n\na MKV\n\n"), 0);
  EXPECT_NE(log_.find("ERROR: You must read in profile number 1 first"), std::string::npos);
  std::string t1, t2;
  EXPECT_FALSE(align::AlignProfiles(t1, t2));
  // This file does exist, since the helper writes it, but it is empty and is refused as well.
  EXPECT_EQ(ReadProfile(1, "missing.aln", ""), 0);
}

TEST_F(ProfileActionTest, TwoAlignmentsAreAlignedAsProfiles) {
  const std::string hbaPart = std::string(kHba).substr(0, 60);
  const std::string hbbPart = std::string(kHbb).substr(0, 60);
  const std::string mygPart = std::string(kMyg).substr(0, 60);
  // Both rows of profile 1 get the two gaps at the same place, so they stay equally wide, at 62
  // columns.
  std::string hbaGapped = hbaPart.substr(0, 20) + "--" + hbaPart.substr(20);
  std::string variant = hbaPart;
  variant[5] = 'W';
  variant = variant.substr(0, 20) + "--" + variant.substr(20);
  EXPECT_EQ(ReadProfile(1, "tempprofile1.aln", "CLUSTAL\n\nhba " + hbaGapped + "\nhbaw " + variant + "\n\n"), 2);
  // The return value counts both profiles: 2 from the first and 2 from this one.
  EXPECT_EQ(ReadProfile(2, "tempprofile2.aln", "CLUSTAL\n\nhbb " + hbbPart + "\nmyg " + mygPart + "\n\n"), 4);
  EXPECT_NE(log_.find("\nNo. of seqs in profile=2\nTotal no. of seqs     =4"), std::string::npos);
  align::Engine().profile1Name = "tempprofile2.aln";
  auto& e = align::Engine();
  ASSERT_TRUE(align::AlignProfiles(e.profile1TreeName, e.profile2TreeName)) << align::LastAlignmentError();
  EXPECT_TRUE(e.profile1TreeName.empty());
  EXPECT_TRUE(e.profile2TreeName.empty());
  EXPECT_TRUE(std::filesystem::exists(Work("tempprofile2.dnd")));
  std::string aln = ReadFile(Work("tempprofile.aln"));
  EXPECT_EQ(aln.rfind("CLUSTAL MSA #1\n\n", 0), 0u);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& r : rows) EXPECT_EQ(r.size(), rows[0].size());
  // Profile 1 keeps its own columns: its two rows still agree wherever the
  // input rows did.
  std::string a = rows[0], b = rows[1];
  int differences = 0;
  for (size_t i = 0; i < a.size(); ++i) differences += a[i] != b[i];
  // The one difference is the W put in at index 5. Gaps added to only one of the two rows would
  // raise the count.
  EXPECT_EQ(differences, 1);
  std::string ungapped = rows[3];
  ungapped.erase(std::remove(ungapped.begin(), ungapped.end(), '-'), ungapped.end());
  EXPECT_EQ(ungapped, mygPart);
  EXPECT_EQ(align::Engine().outputOrder[4], 4);

  // A second run with other sequences in profile 2 builds its own trees.
  EXPECT_EQ(ReadProfile(1, "tempprofile1.aln", "CLUSTAL\n\nhba " + hbaGapped + "\nhbaw " + variant + "\n\n"), 2);
  // Two sequences of profile 1 and three of this one make 5. The new names let the check below
  // tell this output from that of the first run.
  EXPECT_EQ(ReadProfile(2, "tempprofile2.aln", "CLUSTAL\n\nx1 " + hbbPart + "\nx2 " + mygPart + "\nx3 " + hbbPart + "\n\n"), 5);
  ASSERT_TRUE(align::AlignProfiles(e.profile1TreeName, e.profile2TreeName)) << align::LastAlignmentError();
  EXPECT_NE(ReadFile(Work("tempprofile.aln")).find("x3 "), std::string::npos);
  // A profile alignment is not scored: it leaves no last alignment score.
  EXPECT_FALSE(align::LastAlignmentScore(nullptr));
}

}  // namespace
