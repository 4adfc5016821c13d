// Mutation runs of the likelihood engine's readers: the PHYLIP-style
// alignment the sequence workspace writes for it, and its tree file.
#include "ml_test_support.h"
#include "mutation_run.h"

namespace {

using fuzz_runs::RunMutations;

class FuzzLikelihoodInput : public mltest::EngineTest {
 protected:
  // A fresh engine for each input, as each run of the engine starts.
  void Fresh() {
    TearDown();
    SetUp();
  }
};

TEST_F(FuzzLikelihoodInput, Alignments) {
  const std::vector<std::string> seeds = {
      mltest::AlignmentText({"alpha", "beta", "gamma", "delta"},
                            {"MKVLAAGIVG-LLAAQ", "MRVLSAGIVGKLLAAQ", "MKV?AAGLVGKLLSAQ", "MKILAAGIVG-LLAEQ"})};
  RunMutations("phylip", seeds, " \n\r-?ACDEFGHIKLMNPQRSTVWYX0123456789", [&](const std::string& in) {
    Fresh();
    return ReadAlignment(in);
  });
}

TEST_F(FuzzLikelihoodInput, Trees) {
  const std::string alignment =
      mltest::AlignmentText({"alpha", "beta", "gamma", "delta"}, {"MKVLAAGIVG", "MRVLSAGIVG", "MKVAAGLVGK", "MKILAAGIVG"});
  const std::vector<std::string> seeds = {"((alpha:0.1,beta:0.2):0.05,gamma:0.3,delta:0.4);\n",
                                          "(1:0.1,(2:0.2,(3:0.3,4:0.4)#1:0.5):0.6);\n"};
  RunMutations("mltree", seeds, "(),:;# 0123456789.alphbetgmd-e", [&](const std::string& in) {
    Fresh();
    if (!ReadAlignment(alignment)) return false;
    return ReadTree(in) == 0;
  });
}

}  // namespace
