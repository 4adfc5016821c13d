// Mutation runs of the sequence workspace's readers: Newick, Clustal-style
// alignments, FASTA through the alignment engine, and the project file.
#include "align/alignment_engine.h"
#include "mutation_run.h"
#include "sequence/project_file.h"
#include "sequence/sequence_files.h"
#include "sequence/sequence_import.h"
#include "sequence_test_support.h"

namespace sequence_runs {

namespace {

using namespace sequence;
using fuzz_runs::RunMutations;
using fuzz_runs::Slurp;
using seqtest::WorkspaceTest;

class FuzzSequence : public WorkspaceTest {};

TEST_F(FuzzSequence, Newick) {
  const std::vector<std::string> seeds = {"(('a b':0.1,B:0.2)90:0.3,C:0.4,[x](D:.5,E:-1):0.6);",
                                          "((a:1,b:2):3,(c:4,(d:5,e:6):7):8,f:9);"};
  RunMutations("newick", seeds, "(),:;'[] aB0.-e9", [](const std::string& in) {
    PhyloTree tree;
    std::string error;
    if (!ParseNewick(&tree, in.c_str(), &error)) return false;
    // What was read is written and read again, as a project keeps it.
    std::vector<PhyloNode*> nodes;
    CollectNodes(tree.root, &nodes);
    LinkParents(tree.root, nullptr);
    SetNodeTrees(&tree);
    std::string written;
    WriteNewick(&tree, tree.root, &written);
    PhyloTree again;
    EXPECT_TRUE(ParseNewick(&again, (written + ";").c_str(), &error)) << error;
    return true;
  });
}

TEST_F(FuzzSequence, ClustalAlignments) {
  std::vector<std::string> seeds = {
      "CLUSTAL\n\n\nalpha   MKV-LA 5\nbeta    MRVQLA 6\n        * * **\n\nalpha   GG\nbeta    -G\n",
      // Ragged: the second row's last block is cut.
      "CLUSTAL\n\n\nalpha   MKV-LA\nbeta    MRVQLA\n\nalpha   GGH\nbeta    -\n"};
  for (const char* name : {"globins4.aln", "fn3_seed.aln"})
    seeds.push_back(Slurp(std::string(QUELMAR_TEST_DATA) + "/sequence/" + name));
  RunMutations("aln", seeds, " \n\r-*abMKV.:0123456789", [](const std::string& in) {
    DestroyProject();
    MSA* msa = AppendNewMSA(MsaList());
    ReadMsaText(msa, in);
    for (MSAString* row : msa->rows) EXPECT_NE(row->baseSequence, nullptr);
    return !msa->rows.empty();
  });
}

TEST_F(FuzzSequence, FastaFiles) {
  const std::vector<std::string> seeds = {
      ">one first\nMKVLAAGIVGLLLAAQPAMA\nKKVLA\n>two second\nMRVQLAGG\n>three\nACDEFGHIKLMNPQRSTVWY\n"};
  const std::string path = Path("input.fa");
  RunMutations("fasta", seeds, ">\n\r ACDEFGHIKLMNPQRSTVWY-*", [&](const std::string& in) {
    DestroyProject();
    seqtest::WriteFile(path, in);
    AddSequencesFromFile({path});
    return !SequenceList().Empty();
  });
  fuzz_runs::ExpectEndlessInputsRefused("fasta", Path(""), [&](const std::string& endless) {
    DestroyProject();
    AddSequencesFromFile({endless});
    const bool project = OpenProjectFile(endless);
    return !SequenceList().Empty() || project;
  });
}

TEST_F(FuzzSequence, ProjectFiles) {
  Sequence* a = AddSequence("a", "MKV");
  Sequence* b = AddSequence("b", "MRV");
  MSA* msa = AddMsa("m", {{a, "MKV"}, {b, "MRV"}});
  a->Set("note", 1, "x/y");
  sequence::Workspace().currentMsa = msa;
  sequence::Workspace().currentTree = AddTree("(a:1,b:2,(c:3,d:4):5);", msa);
  const std::string whole = ProjectText();
  // A damaged element name, and a section without its end.
  std::string damagedName = whole, openSection = whole;
  damagedName.replace(damagedName.find("<Sequence "), 10, "<Sequ ");
  openSection.erase(openSection.find("</MSAs>"), 7);
  const std::vector<std::string> seeds = {whole, damagedName, openSection};
  RunMutations("qlpj", seeds, "<>/=\"'&; 0123456789abPSM", [](const std::string& in) {
    const bool whole = OpenProjectText(in);
    ProjectText();
    MergeProjectText(in);
    ProjectText();
    return whole;
  });
}

}  // namespace

}  // namespace sequence_runs
