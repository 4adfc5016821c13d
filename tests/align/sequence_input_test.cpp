// Reading the seven sequence formats into the store.
#include <algorithm>

#include "align/sequence_input.h"
#include "test_support.h"

namespace {

using align_test::DataPath;
using align_test::EngineTest;

// LoadSequenceFile returns the number of sequences read, 0 when the format is unknown or not
// supported, and -1 when the file cannot be opened or is damaged. The tests below rely on telling
// these three apart.
class SequenceInputTest : public EngineTest {
 protected:
  int Load(const std::string& path) { return align::LoadSequenceFile(path); }
  // The file goes into the work directory and is loaded by its bare name, so each use also depends
  // on relative names being resolved against that directory.
  int LoadText(const std::string& text, const std::string& name = "input.txt") {
    WriteWork(name, text);
    return align::LoadSequenceFile(name);
  }
};

// Expected result of one file. Rows are compared as stored, without padding, so their lengths may
// differ and a row may be empty.
struct FormatCase {
  const char* file;
  align::SequenceFileFormat format;
  std::vector<std::string> names;
  std::vector<std::string> rows;
};

TEST_F(SequenceInputTest, EachFormatReadsItsSequences) {
  // The files are loaded one after another into the same store, so each load must replace the
  // previous sequences completely. The third entry of entries.fa has no residues and still counts
  // as a sequence.
  const FormatCase cases[] = {
      {"swissprot.txt", align::kEmblFormat, {"CRAM_CRAAB", "TEST_SECOND"},
       {"TTCCPSIVARSNFNVCRLPGTPEAICATYTGCIIIPGATCPGDYAN", "MKVLAAGIHWQE"}},
      {"entries.pir", align::kPirFormat, {"my_seq", "second"}, {"TTCCPSIVARSNFNVCRLPGTPEAICATYT", "MKVLAAGIHW"}},
      {"entries.fa", align::kPearsonFormat, {"first", "second", "third"}, {"MKVLAAGIHWQE", "MKVLAA-GIHW", ""}},
      {"entries.gde", align::kGdeFormat, {"alpha", "beta"}, {"MKVLAAGIHW", "MKVLAAGIH"}},
      {"block.aln", align::kClustalFormat, {"seqA", "seqB", "seqC"},
       {"MKVLAAGIHWCDEF", "MKV-AAGIHWCDE-", "MKVLAAG--WCD--"}},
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
  // The RSF file was loaded last and its first entry has no title. Titles are numbered from 1.
  EXPECT_EQ(align::Engine().sequenceTitles[1], "");
  Load(DataPath("entries.pir"));
  EXPECT_EQ(align::Engine().sequenceTitles[1], "Crambin, a plant seed protein");
  EXPECT_NE(log_.find("\n[Input Protein Sequences]\nSequence 1: my_seq           30 aa"), std::string::npos);
  // This line was logged when entries.fa was read in the loop: log_ keeps the text of all loads
  // until a test clears it.
  EXPECT_NE(log_.find("Sequence 3: third               aa"), std::string::npos);  // "%6.d" of 0
}

TEST_F(SequenceInputTest, RefusedAndUnknownFilesLeaveTheStore) {
  // Two known sequences are loaded first, so that the checks after each failed load can show that
  // they are still held.
  ASSERT_EQ(Load(DataPath("entries.gde")), 2);
  EXPECT_EQ(Load(DataPath("refused.nex")), 0);
  EXPECT_NE(log_.find("ERROR: Cannot read nexus format"), std::string::npos);
  EXPECT_EQ(Load(DataPath("unknown.txt")), 0);
  EXPECT_NE(log_.find("ERROR: No sequences in file!  Bad format?"), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta"}));
  // An unreadable format is reported in the log alone, while a file that cannot be opened also
  // brings up a message box.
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
  // CLUSTAL is recognised in lower case too. The second text, whose header is in lower case,
  // yields nothing, and the third opens with a file name instead of a keyword but still reads as
  // MSF.
  EXPECT_EQ(LoadText("clustal w (1.83) multiple sequence alignment\n\na  MKV\nb  MKL\n\n"), 2);
  EXPECT_EQ(LoadText("!!aa_multiple_alignment\n\n//\n\na MKV\n\n"), 0);
  EXPECT_EQ(LoadText("x.msf  MSF: 3  Type: P  Check: 1234 ..\n\n//\n\na MKV\nb MKL\n\n"), 2);
  EXPECT_EQ(align::LastSequenceFileFormat(), align::kMsfFormat);
}

TEST_F(SequenceInputTest, PirEntriesNeedTheirEndMarker) {
  // An entry that runs into the next header gets one of these general messages. An unfinished last
  // entry is reported by name instead, as DamagedEntryTest checks. The two messages differ in a
  // line break, so the second search cannot match the text of the first.
  EXPECT_EQ(LoadText(">P1;a\ntitle\nMKV\n>P1;b\ntitle\nMKL*\n"), -1);
  EXPECT_NE(log_.find("PIR format sequence end marker '*'\nmissing for one or more sequences."), std::string::npos);
  EXPECT_EQ(LoadText(">P1;a\ntitle\nMKV*\n>P1;b\ntitle\nMKL\n>P1;c\nt\nMM*\n"), -1);
  EXPECT_NE(log_.find("PIR format sequence end marker '*' missing for one or more sequences."), std::string::npos);
}

TEST_F(SequenceInputTest, RowsAndResidueConversions) {
  // The position count at the end of the first row is dropped. In the second row the dots, the
  // tilde and the star are dropped as well, leaving 4 residues. Both rows are 8 characters wide in
  // the file, so the check for short rows accepts them.
  EXPECT_EQ(LoadText("CLUSTAL\n\nseqA  ACD-EFGH 8\nseqB  AC..D~E*\n\n"), 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ACD-EFGH", "ACDE"}));
  // The same characters are kept in MSF, where they hold positions: dots and tildes become gaps
  // and the star becomes X.
  EXPECT_EQ(LoadText("PileUp\n\n//\n\nseqA  AC..D~E*\n\n"), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"AC--D-EX"}));
}

TEST_F(SequenceInputTest, ClustalRowsAreMatchedByName) {
  // Rows of later blocks are matched by their names, in any order.
  EXPECT_EQ(LoadText("CLUSTAL\n\na MK\nb ML\nc MI\n\nc VV\na WW\nb YY\n\n"), 3);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"MKWW", "MLYY", "MIVV"}));
  // A row right after the header line belongs to the first block.
  EXPECT_EQ(LoadText("CLUSTAL W\na MK\nb MK\nc MK\n\n"), 3);
  // Equal names are matched in their order; the last block may lack its
  // closing blank line.
  EXPECT_EQ(LoadText("CLUSTAL\n\nx MK\nx ML\n\nx AA\nx CC"), 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"MKAA", "MLCC"}));
}

TEST_F(SequenceInputTest, LettersThatAreNotResiduesAreCountedInAWarning) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
    std::string warning;  // empty: none
  };
  // J, O and j make 3 letters, but the message names each letter once and in upper case. Position
  // numbers and the PIR end marker are part of their formats and raise no warning.
  const Case cases[] = {
      {"Pearson", ">a\nMKJVLO\n>b\nMKVLj\n", {"MKVL", "MKVL"},
       "3 letters that are not residues (J, O) were left out, the first in sequence a"},
      {"one in CLUSTAL", "CLUSTAL\n\na  MKVL\nb  MKOL\n\n", {"MKVL", "MKL"},
       "1 letter that is not a residue (O) was left out, in sequence b"},
      {"EMBL with positions", "ID   a\nSQ\n MKVL 4\n//\n", {"MKVL"}, ""},
      {"PIR end marker", ">P1;a\nt\nMKVL*\n", {"MKVL"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Boxes and log text pile up over the cases, so both are emptied before each load; otherwise
    // an earlier warning could satisfy or spoil a later case.
    boxes_.clear();
    log_.clear();
    EXPECT_EQ(LoadText(c.text), static_cast<int>(c.rows.size()));
    EXPECT_EQ(Rows(), c.rows);
    if (c.warning.empty()) {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0], std::make_pair(c.warning, std::string("Warning")));
      EXPECT_NE(log_.find("WARNING: " + c.warning), std::string::npos);
    }
  }
}

TEST_F(SequenceInputTest, NamesAreCutCleanedAndDuplicatesReportedOnce) {
  std::string longName(40, 'n');
  std::string text = ">" + longName + "\nMKV\n";
  // dup occurs four times and again twice, yet there is one box that lists each name once. The
  // total is 1 + 4 + 1 + 2 = 8 sequences.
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

// The name column has a minimum width of 10, even when the longest name is a single letter.
TEST_F(SequenceInputTest, ShortNamesStillGetTenColumns) {
  EXPECT_EQ(LoadText(">a\nMKV\n"), 1);
  EXPECT_EQ(align::Engine().longestNameLength, 10);
}

TEST_F(SequenceInputTest, NucleicAcidDecisionOnTheFirstSequence) {
  struct Case {
    const char* first;
    bool nucleic;
  };
  // 17 of 20 is 85% and passes, 16 of 20 is 80% and does not. A first sequence made of gaps alone
  // counts as protein.
  const Case cases[] = {
      {"ACGTACGTACGTACGTAWWW", true},       // 17 of 20
      {"ACGTACGTACGTACGTWWWW", false},      // 16 of 20
      {"----", false},
  };
  // The second sequence is protein, but the first one decides for the whole set. The decision also
  // replaces the gap penalties: 15 for nucleic acid, and 10 with an extension of 0.2 for protein.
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
  // MKVL stands on the line with the two dots and does not reach the row; the residues start on
  // the line after it. The markers have to be recognised although a carriage return follows them.
  EXPECT_EQ(LoadText("ID   ONE     STANDARD;\r\nSQ   SEQUENCE\r\n     MKVL ..\r\n     AAGI\r\n//\r\n"), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"ONE"});
  EXPECT_EQ(Rows(), std::vector<std::string>{"AAGI"});
  EXPECT_EQ(LoadText("!!RICH_SEQUENCE\r\n..\r\n{\r\nname  r1\r\nsequence\r\n MKV\r\n}\r\n"), 1);
  EXPECT_EQ(Rows(), std::vector<std::string>{"MKV"});
}

TEST_F(SequenceInputTest, CarriageReturnsAloneEndLines) {
  // Files written on old systems end their lines with CR alone.
  EXPECT_EQ(LoadText(">a\rMKVL\rAAGI\r>b\rMKIL\r"), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"MKVLAAGI", "MKIL"}));
  // Here two carriage returns in a row form the blank line that separates the blocks.
  EXPECT_EQ(LoadText("CLUSTAL\r\ra MKV\rb MKL\r\ra AAG\rb AAC\r"), 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"MKVAAG", "MKLAAC"}));
}

TEST_F(SequenceInputTest, UnnamedEntriesGetTheNameOfAnUnnamedSlot) {
  // A name made of blanks counts as missing, like an empty one. The replacement is seq followed by
  // the entry's number.
  EXPECT_EQ(LoadText(">\nMKV\n>   \nMKL\n>c\nMKI\n"), 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"seq1", "seq2", "c"}));
  // The alignment's rows all carry a label, so the file reads back.
  ASSERT_TRUE(align::AlignLoadedSequences()) << align::LastAlignmentError();
  EXPECT_EQ(Load(Work("input.aln")), 3);
  std::vector<std::string> names = Names();
  // The alignment may write its rows in another order than the input, so the names are compared
  // sorted.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c", "seq1", "seq2"}));
}

TEST_F(SequenceInputTest, LongRowsAreNotSplit) {
  std::string row(70000, 'A');
  // A different last letter shows that the far end of the line arrived in its place and that
  // nothing was cut or repeated on the way.
  row[69999] = 'W';
  EXPECT_EQ(LoadText("CLUSTAL\n\nlong " + row + "\nshort " + row + "\n\n"), 2);
  EXPECT_EQ(Rows()[0], row);
}

TEST_F(SequenceInputTest, ProfileReadsScanForMasks) {
  // ReadProfile takes no arguments: the profile number and the file name have to be set in
  // Engine() before the call.
  align::Engine().profileNumber = 1;
  align::Engine().inputFileName = DataPath("swissprot.txt");
  EXPECT_EQ(align::ReadProfile(), 2);
  EXPECT_EQ(align::LastStructurePenalties(), 1);
  EXPECT_NE(log_.find("Found secondary structure in alignment file: CRAM_CRAAB"), std::string::npos);
  align::Engine().inputFileName = Work("masked.aln");
  // The mask covers 4 positions, but the rows grow to 8 over the two blocks. The mask is rejected
  // with an error while both sequences are still read.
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
  // 37 is odd, so its multiples modulo 256 run through all byte values, and 512 steps give each
  // value exactly twice, zero bytes and line ends included.
  for (int i = 0; i < 512; ++i) binary += static_cast<char>((i * 37) & 0xff);
  // The last text is built with an explicit length because it holds a zero byte, which would end
  // an ordinary C string early.
  const std::string texts[] = {
      "CLUSTAL\n", "CLUSTAL\n\n\n", ">", ">\n>\n>", "ID", "ID   X\nSQ\n", "%", "#\n#\n", "\"x\n",
      "!!RICH_SEQUENCE\n..\n{\n", "!!RICH_SEQUENCE\n..\n{\nname\nsequence\n", "PileUp\n\n//",
      "PileUp\n\n//\n\n   \n", ">P1;x\n", ">P1;x\nt\nAC*", ">x\n" + binary, "CLUSTAL\n\n" + binary + "\n\n",
      std::string("ID   a\r\nSQ\r\n AC\r\n//\r\n"), std::string(">a\nAC\0GT\n", 10),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 30));
    // A fresh load before each text gives the check below a known store, whatever the previous
    // text left behind.
    ASSERT_EQ(Load(DataPath("entries.gde")), 2);
    int count = LoadText(text);
    // Some of these texts may yield sequences and others may not, so the exact count is left open.
    EXPECT_GE(count, -1);
    // A file that yields nothing, or is refused, leaves the sequences held
    // as they were.
    if (count <= 0) {
      EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta"}));
    }
    // This holds for newly read rows as well as for those that were kept: no digit, control
    // character or zero byte may end up in a row.
    for (const std::string& row : Rows())
      for (char c : row) EXPECT_NE(std::string(align::kResidueAlphabet).find(c), std::string::npos);
  }
}

}  // namespace

namespace {

class DamagedEntryTest : public SequenceInputTest {};

// One small file per way an entry can be incomplete or a block can differ:
// each is refused with a message naming the entry and its line, and the
// sequences held stay as they were. Nothing is dropped, merged or shifted.
TEST_F(DamagedEntryTest, IncompleteEntriesAreRefusedNamingEntryAndLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"CLUSTAL block without a row", "CLUSTAL\n\na MKV\nb MKL\nc MKI\n\na AAA\nc CCC\n\n",
       "the block that starts on line 7 has no row for b: rows are matched by their names, and every block must "
       "hold every sequence"},
      {"CLUSTAL block with another row", "CLUSTAL\n\na MK\nb MK\n\na VL\nd VL\n\n",
       "line 7: d is not a row of the first block: rows are matched by their names, and every block must hold the "
       "same sequences"},
      {"MSF cut short",
       "PileUp\n\n MSF: 8  Type: P  Check: 1 ..\n\n Name: a  Len: 8\n Name: b  Len: 8\n\n//\n\na MKVL\nb MKVL\n",
       "a has 4 positions where the MSF header (line 5) gives 8: the file is damaged or cut short"},
      {"MSF block without a row", "PileUp\n\n MSF: 4 ..\n\n//\n\na MK\nb MK\n\na VL\n",
       "the block that starts on line 10 has no row for b: rows are matched by their names, and every block must "
       "hold every sequence"},
      {"RSF entry without its brace", "!!RICH_SEQUENCE\n..\n{\nname  a\nsequence\n MKV\n{\nname  b\nsequence\n MKL\n}\n",
       "RSF entry a (line 3) has no closing '}': it cannot be read whole"},
      {"RSF entry cut short", "!!RICH_SEQUENCE\n..\n{\nname  a\nsequence\n MKV\n}\n{\nname  b\nsequence\n MK",
       "RSF entry b (line 8) has no closing '}': it cannot be read whole"},
      {"PIR entry without its end", ">P1;a\nt\nMKV*\n>P1;b\nt\nMKL\n",
       "PIR entry b (line 4) has no end marker '*': it cannot be read whole"},
      {"PIR entry without its header", ">P1;a\nt\nMKV*\nMKL*\n",
       "line 4: residues outside any PIR entry: its '>' header line is missing"},
      {"EMBL entry without its ID line", "ID   a\nSQ\n MKV\n//\nSQ\n MKL\n//\n",
       "line 5: sequence data without an ID line: the entry cannot be read whole"},
      {"EMBL entry without its end", "ID   a\nSQ\n MKV\nID   b\nSQ\n MKL\n//\n",
       "entry a (line 1) has no closing // line: it runs into the next entry"},
      {"EMBL entry without SQ", "ID   a\nDE   x\nID   b\nSQ\n MKL\n//\n",
       "entry a (line 1) has no SQ line: it cannot be read whole"},
      {"SWISS-PROT file cut inside its last entry", "ID   a\nSQ\n MKV\n//\nID   b\nSQ\n MKL",
       "entry b (line 5) ends with the file before its closing // line: the file is cut short"},
      {"EMBL file cut after the residues", "ID   a\nSQ\n MKV\n\n",
       "entry a (line 1) ends with the file before its closing // line: the file is cut short"},
      {"CLUSTAL block with a short row", "CLUSTAL\n\na MKVL\nb MKV\nc MKVL\n\n",
       "line 4: the row of b is 3 positions wide where the block that starts on line 3 has rows of 4: the row is "
       "cut short"},
      {"CLUSTAL block with a short first row", "CLUSTAL\n\na MK\nb MK\n\na V\nb VL\n\n",
       "line 7: the row of b is 2 positions wide where the block that starts on line 6 has rows of 1: the block's "
       "first row is cut short"},
      {"MSF row the header does not name",
       "PileUp\n\n MSF: 4  Type: P  Check: 1 ..\n\n Name: a  Len: 4\n Name: b  Len: 4\n\n//\n\na MKVL\nb MKVL\n"
       "c MKVL\n\n",
       "line 12: c is not among the sequences that the MSF header names: the file is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Load(DataPath("entries.gde")), 2);
    // With the log emptied, the search below can match nothing but this case's message.
    log_.clear();
    // A damaged file must give -1, not the 0 of an unknown format.
    EXPECT_EQ(LoadText(c.text), -1);
    EXPECT_EQ(align::LastAlignmentError(), c.error);
    EXPECT_NE(log_.find("\n\nERROR: " + c.error + "\n\n"), std::string::npos) << log_;
    EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta"}));
    // Residues are compared as well as names, since a partly read file could keep the names and
    // still change the rows.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"MKVLAAGIHW", "MKVLAAGIH"}));
  }
}

}  // namespace
