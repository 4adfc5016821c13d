// Reading the seven sequence formats into the store.
#include "align/sequence_input.h"
#include "test_support.h"

namespace {

using align_test::DataPath;
using align_test::EngineTest;

class SequenceInputTest : public EngineTest {
 protected:
  int Load(const std::string& path) { return align::LoadSequenceFile(path); }
  int LoadText(const std::string& text, const std::string& name = "input.txt") {
    WriteWork(name, text);
    return align::LoadSequenceFile(name);
  }
};

struct FormatCase {
  const char* file;
  align::SequenceFileFormat format;
  std::vector<std::string> names;
  std::vector<std::string> rows;
};

TEST_F(SequenceInputTest, EachFormatReadsItsSequences) {
  const FormatCase cases[] = {
      {"swissprot.txt", align::kEmblFormat, {"CRAM_CRAAB", "TEST_SECOND"},
       {"TTCCPSIVARSNFNVCRLPGTPEAICATYTGCIIIPGATCPGDYAN", "MKVLAAGIHWQE"}},
      {"entries.pir", align::kPirFormat, {"my_seq", "second"}, {"TTCCPSIVARSNFNVCRLPGTPEAICATYT", "MKVLAAGIHW"}},
      {"entries.fa", align::kPearsonFormat, {"first", "second", "third"}, {"MKVLAAGIHWQE", "MKVLAA-GIHW", ""}},
      {"entries.gde", align::kGdeFormat, {"alpha", "beta"}, {"MKVLAAGIHW", "MKVLAAGIH"}},
      {"block.aln", align::kClustalFormat, {"seqA", "seqB", "seqC"},
       {"MKVLAAGIHWCDEF", "MKV-AAGIHWCDE-", "MKVLAAG--WCD"}},
      {"block.msf", align::kMsfFormat, {"seqA", "seqB"}, {"AC--D-EXMKVLAA", "ACGHDKEWMKVL--"}},
      {"entries.rsf", align::kRsfFormat, {"alpha", "beta"}, {"MKVLAAGIHW--QE", "MKVL"}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Load(DataPath(c.file)), static_cast<int>(c.names.size()));
    EXPECT_EQ(align::LastSequenceFileFormat(), c.format);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_FALSE(align::Engine().storeEmpty);
    EXPECT_EQ(align::Engine().sequenceFileName, DataPath(c.file));
  }
  EXPECT_EQ(align::Engine().sequenceTitles[1], "");
  Load(DataPath("entries.pir"));
  EXPECT_EQ(align::Engine().sequenceTitles[1], "Crambin, a plant seed protein");
  EXPECT_NE(log_.find("\n[Input Protein Sequences]\nSequence 1: my_seq           30 aa"), std::string::npos);
  EXPECT_NE(log_.find("Sequence 3: third               aa"), std::string::npos);  // "%6.d" of 0
}

TEST_F(SequenceInputTest, RefusedAndUnknownFilesLeaveTheStore) {
  ASSERT_EQ(Load(DataPath("entries.gde")), 2);
  EXPECT_EQ(Load(DataPath("refused.nex")), 0);
  EXPECT_NE(log_.find("ERROR: Cannot read nexus format"), std::string::npos);
  EXPECT_EQ(Load(DataPath("unknown.txt")), 0);
  EXPECT_NE(log_.find("ERROR: No sequences in file!  Bad format?"), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Load(Work("missing.fa")), -1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "FileOpen Failed");
  EXPECT_NE(log_.find("ERROR: Could not open sequence file (" + Work("missing.fa") + ") "), std::string::npos);
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(SequenceInputTest, FileUrlsAndRelativeNames) {
  EXPECT_EQ(Load("file://" + DataPath("entries.fa")), 3);
  EXPECT_EQ(align::Engine().sequenceFileName, DataPath("entries.fa"));
  WriteWork("tempfile.tmp", ">a\nMKV\n>b\nMKL\n");
  EXPECT_EQ(Load("tempfile.tmp"), 2);
  EXPECT_EQ(align::Engine().sequenceFileName, Work("tempfile.tmp"));
}

TEST_F(SequenceInputTest, DetectionLooksAtTheFirstSevenCharacters) {
  EXPECT_EQ(LoadText("clustal w (1.83) multiple sequence alignment\n\na  MKV\nb  MKL\n\n"), 2);
  EXPECT_EQ(LoadText("!!aa_multiple_alignment\n\n//\n\na MKV\n\n"), 0);
  EXPECT_EQ(LoadText("x.msf  MSF: 120  Type: P  Check: 1234 ..\n\n//\n\na MKV\nb MKL\n\n"), 2);
  EXPECT_EQ(align::LastSequenceFileFormat(), align::kMsfFormat);
}

TEST_F(SequenceInputTest, PirEntriesNeedTheirEndMarker) {
  EXPECT_EQ(LoadText(">P1;a\ntitle\nMKV\n>P1;b\ntitle\nMKL*\n"), 0);
  EXPECT_NE(log_.find("PIR format sequence end marker '*'\nmissing for one or more sequences."), std::string::npos);
  EXPECT_EQ(LoadText(">P1;a\ntitle\nMKV*\n>P1;b\ntitle\nMKL\n>P1;c\nt\nMM*\n"), 0);
  EXPECT_NE(log_.find("PIR format sequence end marker '*' missing for one or more sequences."), std::string::npos);
}

TEST_F(SequenceInputTest, RowsAndResidueConversions) {
  EXPECT_EQ(LoadText("CLUSTAL\n\nseqA  ACD-EF GHI\nseqB  AC..D~E*\n\n"), 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ACD-EF", "ACDE"}));
  EXPECT_EQ(LoadText("PileUp\n\n//\n\nseqA  AC..D~E*\n\n"), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"AC--D-EX"}));
}

TEST_F(SequenceInputTest, ClustalCountComesFromTheFirstBlock) {
  EXPECT_EQ(LoadText("CLUSTAL\n\na MK\nb MK\nc MK\n\na VL\nb VL\nc VL\nd VL\n\n"), 3);
  // A row right after the header line is read by detection and not counted.
  EXPECT_EQ(LoadText("CLUSTAL\na MK\nb MK\nc MK\n\n"), 2);
}

TEST_F(SequenceInputTest, NamesAreCutCleanedAndDuplicatesReportedOnce) {
  std::string longName(40, 'n');
  std::string text = ">" + longName + "\nMKV\n";
  for (int i = 0; i < 4; ++i) text += ">dup\nMKV\n";
  text += ">solo\nMKV\n>again\nMKV\n>again\nMKV\n";
  EXPECT_EQ(LoadText(text), 8);
  EXPECT_EQ(Names()[0], std::string(30, 'n'));
  EXPECT_EQ(align::Engine().longestNameLength, 30);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].second, "Warning");
  EXPECT_EQ(boxes_[0].first, "Multiple sequences found with same name, dup, again (first 30 chars are significant)");
  EXPECT_EQ(Names().size(), 8u);  // both stay
}

TEST_F(SequenceInputTest, ShortNamesStillGetTenColumns) {
  EXPECT_EQ(LoadText(">a\nMKV\n"), 1);
  EXPECT_EQ(align::Engine().longestNameLength, 10);
}

TEST_F(SequenceInputTest, NucleicAcidDecisionOnTheFirstSequence) {
  struct Case {
    const char* first;
    bool nucleic;
  };
  const Case cases[] = {
      {"ACGTACGTACGTACGTAWWW", true},       // 17 of 20
      {"ACGTACGTACGTACGTWWWW", false},      // 16 of 20
      {"----", false},
  };
  EXPECT_EQ(LoadText(std::string(">x\n") + cases[0].first + "\n>y\nMKV\n"), 2);
  EXPECT_TRUE(align::Engine().isNucleic);
  EXPECT_NE(log_.find("[Input Dna Sequences]"), std::string::npos);
  EXPECT_EQ(align::Engine().params.gapOpen, 15.0f);
  EXPECT_EQ(LoadText(std::string(">x\n") + cases[1].first + "\n"), 1);
  EXPECT_FALSE(align::Engine().isNucleic);
  EXPECT_EQ(align::Engine().params.gapOpen, 10.0f);
  EXPECT_FLOAT_EQ(align::Engine().params.gapExtend, 0.2f);
  EXPECT_EQ(LoadText(std::string(">x\n") + cases[2].first + "\n"), 1);
  EXPECT_FALSE(align::Engine().isNucleic);
}

TEST_F(SequenceInputTest, CarriageReturnLineEndsReadAsPlainLines) {
  EXPECT_EQ(LoadText("ID   ONE     STANDARD;\r\nSQ   SEQUENCE\r\n     MKVL ..\r\n     AAGI\r\n//\r\n"), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"ONE"});
  EXPECT_EQ(Rows(), std::vector<std::string>{"AAGI"});
  EXPECT_EQ(LoadText("!!RICH_SEQUENCE\r\n..\r\n{\r\nname  r1\r\nsequence\r\n MKV\r\n}\r\n"), 1);
  EXPECT_EQ(Rows(), std::vector<std::string>{"MKV"});
}

TEST_F(SequenceInputTest, LongRowsAreNotSplit) {
  std::string row(70000, 'A');
  row[69999] = 'W';
  EXPECT_EQ(LoadText("CLUSTAL\n\nlong " + row + "\nshort " + row + "\n\n"), 2);
  EXPECT_EQ(Rows()[0], row);
}

TEST_F(SequenceInputTest, ProfileReadsScanForMasks) {
  align::Engine().profileNumber = 1;
  align::Engine().inputFileName = DataPath("swissprot.txt");
  EXPECT_EQ(align::ReadProfile(), 2);
  EXPECT_EQ(align::LastStructurePenalties(), 1);
  EXPECT_NE(log_.find("Found secondary structure in alignment file: CRAM_CRAAB"), std::string::npos);
  align::Engine().inputFileName = Work("masked.aln");
  WriteWork("masked.aln", "CLUSTAL\n\n!SS_a  HHHH\na  MKVL\nb  MKVL\n\na  AAGI\nb  AAGI\n\n");
  EXPECT_EQ(align::ReadProfile(), 2);
  EXPECT_EQ(align::LastStructurePenalties(), 0);
  EXPECT_NE(log_.find("ERROR: bad secondary structure format"), std::string::npos);
}

}  // namespace

namespace {

class DamagedInputTest : public SequenceInputTest {};

TEST_F(DamagedInputTest, DamagedFilesReadWithoutHarm) {
  std::string binary;
  for (int i = 0; i < 512; ++i) binary += static_cast<char>((i * 37) & 0xff);
  const std::string texts[] = {
      "CLUSTAL\n", "CLUSTAL\n\n\n", ">", ">\n>\n>", "ID", "ID   X\nSQ\n", "%", "#\n#\n", "\"x\n",
      "!!RICH_SEQUENCE\n..\n{\n", "!!RICH_SEQUENCE\n..\n{\nname\nsequence\n", "PileUp\n\n//",
      "PileUp\n\n//\n\n   \n", ">P1;x\n", ">P1;x\nt\nAC*", ">x\n" + binary, "CLUSTAL\n\n" + binary + "\n\n",
      std::string("ID   a\r\nSQ\r\n AC\r\n//\r\n"), std::string(">a\nAC\0GT\n", 10),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 30));
    ASSERT_EQ(Load(DataPath("entries.gde")), 2);
    int count = LoadText(text);
    EXPECT_GE(count, 0);
    // A file that yields nothing leaves the sequences held as they were.
    if (count == 0) {
      EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta"}));
    }
    for (const std::string& row : Rows())
      for (char c : row) EXPECT_NE(std::string(align::kResidueAlphabet).find(c), std::string::npos);
  }
}

}  // namespace
