// FASTA, Clustal-style and PHYLIP-style files: the writers' layouts and the
// alignment reader on its own output, on the usual Clustal form (converted
// Pfam seeds) and on what the alignment engine writes.
#include "align/alignment_engine.h"
#include "align/engine_state.h"
#include "sequence/sequence_files.h"
#include "sequence_test_support.h"
#include "../support/engine_reports_recorder.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

class SequenceFiles : public WorkspaceTest {
 protected:
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  static std::vector<std::string> Rows(const MSA& msa) {
    std::vector<std::string> rows;
    for (const MSAString* row : msa.rows) rows.push_back(row->residues());
    return rows;
  }
};

TEST_F(SequenceFiles, FastaLinesOfSeventy) {
  struct Case {
    int length;
    std::vector<size_t> lineLengths;
  } cases[] = {{140, {70, 70}}, {71, {70, 1}}, {0, {}}, {5, {5}}};
  for (const Case& c : cases) {
    Sequence s;
    s.header = "sp|P69905|HBA_HUMAN Hemoglobin subunit alpha";
    s.SetResidues(std::string(static_cast<size_t>(c.length), 'A'));
    std::string out;
    s.WriteFasta(&out);
    std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), c.lineLengths.size() + 2) << c.length;
    EXPECT_EQ(lines[0], ">" + s.header);
    for (size_t i = 0; i < c.lineLengths.size(); ++i) EXPECT_EQ(lines[i + 1].size(), c.lineLengths[i]);
    EXPECT_EQ(lines.back(), "");
  }
}

TEST_F(SequenceFiles, ClustalBlocksFollowTheLongestLabel) {
  Sequence* a = AddSequence("abcde", std::string(80, 'A'));
  Sequence* b = AddSequence("b", std::string(80, 'C'));
  Sequence* c = AddSequence("c", std::string(80, 'D'));
  std::string gapped = std::string(40, 'D') + std::string(40, '-');
  MSA* msa = AddMsa("three", {{a, std::string(80, 'A')}, {b, std::string(80, 'C')}, {c, gapped}});
  std::vector<std::string> lines = Lines(MsaClustalText(*msa, true));
  ASSERT_EQ(lines.size(), 3u + 5u + 5u);
  EXPECT_EQ(lines[0], "Clustal-three");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "abcde  " + std::string(70, 'A'));
  EXPECT_EQ(lines[4], "b      " + std::string(70, 'C'));
  EXPECT_EQ(lines[6], std::string(77, ' '));
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "abcde  " + std::string(10, 'A'));
  EXPECT_EQ(lines[10], "c      " + std::string(10, '-'));
  EXPECT_EQ(lines[11], std::string(17, ' '));
  EXPECT_EQ(MsaClustalText(*msa, false).substr(0, 6), "three\n");
  // Very long labels still leave room for residues: no endless blocks.
  a->label = std::string(120, 'x');
  lines = Lines(MsaClustalText(*msa, false));
  EXPECT_EQ(lines[3].size(), 122u + 60u);
  EXPECT_EQ(lines.size(), 3u + 5u + 5u);
}

TEST_F(SequenceFiles, PhylipWritesTheActiveRowsWithQuestionMarks) {
  Sequence* a = AddSequence("alpha", "MKX");
  Sequence* b = AddSequence("beta", "MKV", false);
  Sequence* c = AddSequence("g", "MX");
  MSA* msa = AddMsa("m", {{a, "MKX"}, {b, "MKV"}, {c, "M-X"}});
  EXPECT_EQ(MsaPhylipText(*msa), "2 3\nalpha  MK?\ng      M-?\n\n\n");
  ASSERT_TRUE(WriteMsaPhylip(msa, Path("seqinput")));
  EXPECT_EQ(seqtest::ReadFile(Path("seqinput")), MsaPhylipText(*msa));
  EXPECT_FALSE(WriteMsaPhylip(nullptr, Path("none")));
  EXPECT_FALSE(WriteMsaClustal(nullptr, Path("none"), false));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, "No data to write");
  EXPECT_FALSE(std::filesystem::exists(Path("none")));
}

TEST_F(SequenceFiles, WrittenAlignmentReadsBack) {
  Sequence* a = AddSequence("alpha", "MKVLAAGIVGLLLAWSPEQRDNLK");
  Sequence* b = AddSequence("beta", "MKVLAGIVGLALAWSPEQRDNLK");
  std::string rowA = "MKVLAAGIVGLLLAWSPEQRDNLK" + std::string(70, '-');
  std::string rowB = "MKVL-AGIVGLALAWSPEQRDNLK" + std::string(70, '-');
  MSA* msa = AddMsa("pair", {{a, rowA}, {b, rowB}});
  ASSERT_TRUE(WriteMsaClustal(msa, Path("pair.aln"), false));
  a->SetResidues("junk");
  MSA* back = AppendNewMSA(MsaList());
  ASSERT_TRUE(ReadMsaFile(back, Path("pair.aln")));
  EXPECT_EQ(back->label, "pair");
  EXPECT_EQ(Rows(*back), Rows(*msa));
  EXPECT_EQ(back->width, msa->width);
  // The sequences of those labels took their residues from the rows.
  EXPECT_EQ(SequenceList().Count(), 2);
  EXPECT_EQ(back->rows[0]->baseSequence, a);
  EXPECT_EQ(a->residues(), "MKVLAAGIVGLLLAWSPEQRDNLK");
  EXPECT_EQ(back->rows[0]->baseMsa, back);
  EXPECT_FALSE(ReadMsaFile(back, Path("missing.aln")));
}

TEST_F(SequenceFiles, UsualClustalFormWithCountsAndCarriageReturns) {
  const std::string withCounts =
      "CLUSTAL W multiple sequence alignment\n\n\n"
      "seqA      MKV-LA 5\n"
      "seqB      MRVQLA 6\n"
      "          * * **\n\n"
      "seqA      GG 7\n"
      "seqB      -G 7\n"
      "           *\n";
  std::string crlf;
  for (char c : withCounts) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  for (const std::string& text : {withCounts, crlf}) {
    DestroyProject();
    MSA* msa = AppendNewMSA(MsaList());
    ReadMsaText(msa, text);
    EXPECT_EQ(msa->label, "CLUSTAL W multiple sequence alignment");
    EXPECT_EQ(Rows(*msa), (std::vector<std::string>{"MKV-LAGG", "MRVQLA-G"}));
    EXPECT_EQ(msa->width, 8);
    ASSERT_EQ(SequenceList().Count(), 2);
    EXPECT_EQ(SequenceList().At(0)->label, "seqA");
    EXPECT_EQ(SequenceList().At(0)->header, "seqA");
    EXPECT_EQ(SequenceList().At(0)->residues(), "MKVLAGG");
    EXPECT_TRUE(SequenceList().At(1)->active);
  }
}

TEST_F(SequenceFiles, ANameThatComesTwiceGetsTwoSequences) {
  MSA* msa = AppendNewMSA(MsaList());
  ReadMsaText(msa, "t\n\nsame  MK\nsame  MR\n   \n\nsame  V\nsame  W\n");
  EXPECT_EQ(Rows(*msa), (std::vector<std::string>{"MKV", "MRW"}));
  ASSERT_EQ(SequenceList().Count(), 2);
  EXPECT_EQ(SequenceList().At(0)->residues(), "MKV");
  EXPECT_EQ(SequenceList().At(1)->residues(), "MRW");
}

// Rows take the first sequence of their name already in the workspace, once;
// later rows of that name, and new names, get sequences of their own.
TEST_F(SequenceFiles, RowsTakeTheFirstSequenceOfTheirNameOnce) {
  Sequence* a1 = AppendNewSequence(SequenceList());
  a1->label = "a";
  Sequence* a2 = AppendNewSequence(SequenceList());
  a2->label = "a";
  Sequence* b = AppendNewSequence(SequenceList());
  b->label = "b";
  MSA* msa = AppendNewMSA(MsaList());
  ReadMsaText(msa, "t\n\na  MK\na  MR\nb  MS\na  MT\nc  MV\n");
  ASSERT_EQ(msa->rows.size(), 5u);
  ASSERT_EQ(SequenceList().Count(), 6);
  const std::vector<Sequence*> expected = {a1, SequenceList().At(3), b, SequenceList().At(4), SequenceList().At(5)};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(msa->rows[i]->baseSequence, expected[i]) << i;
  EXPECT_EQ(SequenceList().At(3)->label, "a");
  EXPECT_EQ(SequenceList().At(4)->label, "a");
  EXPECT_EQ(SequenceList().At(5)->label, "c");
  EXPECT_EQ(a2->residues(), "") << "the second sequence of a name is never taken";
  EXPECT_EQ(a1->residues(), "MK");
}

// An alignment file cut short, or one whose rows differ in length, never
// shortens a sequence of the workspace, and what is short is named by line.
TEST_F(SequenceFiles, ACutOrRaggedAlignmentNeverShortensTheWorkspace) {
  const std::string full(146, 'M');
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> notes;
  } kCases[] = {
      {"cut at a block's end", "t\n\nalpha   " + full.substr(0, 49) + "\nbeta    " + full.substr(0, 49) + "\n",
       {"line 3: the row \"alpha\" holds 49 residues where the sequence \"alpha\" holds 146",
        "line 4: the row \"beta\" holds 49 residues where the sequence \"beta\" holds 146"}},
      {"cut within a block", "t\n\nalpha   " + full.substr(0, 60) + "\nbeta    " + full.substr(0, 60) + "\n\nalpha   " +
           full.substr(0, 86) + "\nbeta    " + full.substr(0, 13) + "\n",
       {"line 7: the row \"beta\" ends after 73 of the 146 columns"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    DestroyProject();
    Sequence* alpha = AppendNewSequence(SequenceList());
    alpha->label = "alpha";
    alpha->SetResidues(full);
    Sequence* beta = AppendNewSequence(SequenceList());
    beta->label = "beta";
    beta->SetResidues(full);
    const std::string path = Path("cut.aln");
    seqtest::WriteFile(path, c.text);
    platform::win::ResetMessageBoxes();
    MSA* msa = AppendNewMSA(MsaList());
    EXPECT_TRUE(ReadMsaFile(msa, path));
    EXPECT_EQ(alpha->residues(), full);
    EXPECT_EQ(beta->residues(), full);
    EXPECT_EQ(msa->rows.size(), 2u);
    ASSERT_EQ(Boxes().size(), 1u);
    const std::string said = Boxes()[0].text;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    for (const std::string& note : c.notes) EXPECT_NE(said.find(note), std::string::npos) << said;
  }
}

TEST_F(SequenceFiles, OddLinesAreToleratedNotTrusted) {
  MSA* msa = AppendNewMSA(MsaList());
  // A name without residues, a continuation block with an extra row, and a
  // file without rows.
  ReadMsaText(msa, "t\n\nlonely\nrow2  MK\n    \nlonely  A\nrow2    R\nextra   Q\n");
  EXPECT_EQ(Rows(*msa), (std::vector<std::string>{"A", "MKR"}));
  MSA* empty = AppendNewMSA(MsaList());
  ReadMsaText(empty, "only a title\n");
  EXPECT_EQ(empty->width, 0);
  EXPECT_TRUE(empty->rows.empty());
  ReadMsaText(empty, "");
  EXPECT_EQ(empty->width, 0);
}

// The rows of a Stockholm file, as the fixture script turns them.
std::vector<std::pair<std::string, std::string>> StockholmRows(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream in(seqtest::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("//", 0) == 0) continue;
    std::istringstream words(line);
    std::string name, residues;
    if (!(words >> name >> residues)) continue;
    for (char& c : residues) c = c == '.' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; });
    if (it == rows.end()) rows.emplace_back(name, residues);
    else it->second += residues;
  }
  return rows;
}

TEST_F(SequenceFiles, PfamSeedsInClustalForm) {
  struct Case {
    const char* fixture;
    const char* source;
    size_t rows;
  } cases[] = {{"fn3_seed.aln", "fn3.sto", 0}, {"globins4.aln", "globins4.sto", 4}};
  for (const Case& c : cases) {
    DestroyProject();
    MSA* msa = AppendNewMSA(MsaList());
    ASSERT_TRUE(ReadMsaFile(msa, seqtest::DataPath(std::string("sequence/") + c.fixture)));
    ASSERT_FALSE(msa->rows.empty());
    if (c.rows) {
      EXPECT_EQ(msa->rows.size(), c.rows);
    }
    for (MSAString* row : msa->rows) EXPECT_EQ(row->length(), msa->width) << row->baseSequence->label;
    // Every sequence is its row without gaps.
    for (MSAString* row : msa->rows) {
      std::string plain = row->residues();
      std::erase(plain, '-');
      EXPECT_EQ(row->baseSequence->residues(), plain);
    }
    // The fixture matches its source, where the package is installed.
    std::string source = std::string("/usr/share/doc/hmmer/examples/tutorial/") + c.source;
    if (!std::filesystem::exists(source)) {
      std::printf("hmmer-examples is not installed: %s not compared with its source\n", c.fixture);
      continue;
    }
    auto expected = StockholmRows(source);
    ASSERT_EQ(expected.size(), msa->rows.size()) << c.fixture;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(msa->rows[i]->baseSequence->label, expected[i].first);
      EXPECT_EQ(msa->rows[i]->residues(), expected[i].second) << expected[i].first;
    }
  }
}

TEST_F(SequenceFiles, TheAlignmentEnginesOutputReads) {
  align::ResetAlignmentEngine();
  align::Engine().workFolder = folder_.string();
  std::vector<std::string> boxes;
  test_support::RecordAlignmentBoxes([&](const std::string& text, const std::string&) { boxes.push_back(text); });
  test_support::RecordAlignmentOutput([](const std::string&) {});
  align::InitClustalOnce();
  seqtest::WriteFile(Path("globins.fa"),
                     ">HBB_HUMAN\nVHLTPEEKSAVTALWGKVNVDEVGGEALGRLLVVYPWTQRFFESFGDLSTPDAVMGNPKVKAHGKKVLGAFSDGLAHL\n"
                     ">HBA_HUMAN\nVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHFDLSHGSAQVKGHGKKVADALTNAVAHV\n"
                     ">MYG_PHYCA\nVLSEGEWQLVLHVWAKVEADVAGHGQDILIRLFKSHPETLEKFDRFKHLKTEAEMKASEDLKKHGVTVLTALGAILKK\n"
                     ">GLB5_PETMA\nPIVDTGSVAPLSAAEKTKIRSAWAPVYSTYETSGVDILVKFFTSTPAAQEFFPKFKGLTTADQLKKSADVRWHAERIINAVNDAVASM\n");
  ASSERT_EQ(align::LoadSequenceFile(Path("globins.fa")), 4);
  ASSERT_TRUE(align::AlignLoadedSequences()) << align::LastAlignmentError();
  std::string alnPath = Path("globins.aln");
  ASSERT_TRUE(std::filesystem::exists(alnPath));
  MSA* msa = AppendNewMSA(MsaList());
  ASSERT_TRUE(ReadMsaFile(msa, alnPath));
  ASSERT_EQ(msa->rows.size(), 4u);
  // The rows are the engine's aligned rows, in input order.
  for (int i = 0; i < 4; ++i) {
    int length = align::GetClustalSequence(i, nullptr);
    std::string aligned(static_cast<size_t>(length), ' ');
    align::GetClustalSequence(i, aligned.data());
    char name[64];
    align::GetClustalSequenceName(i, name);
    MSAString* row = nullptr;
    for (MSAString* r : msa->rows)
      if (r->baseSequence->label == name) row = r;
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->residues(), aligned) << name;
  }
  EXPECT_TRUE(boxes.empty());
  align::ResetAlignmentEngine();
  align::Engine().workFolder.clear();
  test_support::RecordAlignmentBoxes(nullptr);
  test_support::RecordAlignmentOutput(nullptr);
}

}  // namespace
