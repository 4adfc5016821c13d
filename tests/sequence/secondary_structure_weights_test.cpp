// The shipped weights of the secondary-structure prediction: they are what
// the trainer in tools/secondary_structure makes (a small training repeated
// here against its shipped result), they predict chains kept out of all
// training well enough, and the viewer's command finds them in the program's
// data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/win/window_system.h"
#include "sequence/data_sources.h"
#include "sequence/docking.h"
#include "sequence/secondary_structure.h"
#include "sequence/sequence_viewer.h"
#include "sequence/sequence_viewer_commands.h"
#include "sequence_test_support.h"
#include "tools/secondary_structure/window_training.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

// The trainer's five-fold cross-validation gives 60%, and 56% on these
// chains; a little below.
constexpr double kHeldOutFloor = 0.52;

std::string SourceRoot() { return std::string(QUELMAR_TEST_DATA) + "/../.."; }
std::string ToolFile(const std::string& name) { return SourceRoot() + "/tools/secondary_structure/" + name; }
std::string ShippedWeights(int k) { return SourceRoot() + "/data/sequence/nn" + std::to_string(k) + ".bin"; }

const std::vector<sstrain::Chain>& AllChains() {
  static const std::vector<sstrain::Chain> chains = sstrain::ReadChains(ToolFile("chains.txt"));
  return chains;
}

const std::vector<const sstrain::Chain*>& TrainingChains() {
  static const std::vector<const sstrain::Chain*> training =
      sstrain::ListedChains(AllChains(), ToolFile("training_chains.txt"));
  return training;
}

TEST(SecondaryStructureWeights, TrainingListNamesChainsOfTheChainList) {
  std::istringstream list(seqtest::ReadFile(ToolFile("training_chains.txt")));
  size_t listed = 0;
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') ++listed;
  ASSERT_GT(listed, 100u);
  EXPECT_EQ(TrainingChains().size(), listed) << "an id of training_chains.txt names no chain of chains.txt";
  for (const sstrain::Chain* chain : TrainingChains())
    EXPECT_EQ(chain->states.find_first_not_of("CHE"), std::string::npos) << chain->id;
}

// The chain list is what make_chains.py makes from the packages' entries
// with DSSP (a few files of different packages and layouts: gzipped,
// several chains, several models).
TEST(SecondaryStructureWeights, ChainListIsWhatTheScriptMakes) {
  if (std::system("command -v mkdssp > /dev/null 2>&1") != 0 || !std::filesystem::exists("/usr/share/freesasa"))
    GTEST_SKIP() << "dssp or the structure packages are not installed (deps/debian.txt lists them)";
  const std::string shipped = seqtest::ReadFile(ToolFile("chains.txt"));
  for (const char* only : {"freesasa/test-data/1d3z", "t-coffee/examples/1AE5A", "EMBOSS/test/data/structure/2hhb",
                           "mustang-testdata/examples/pdbs/1zaa1"}) {
    const std::string made = ::testing::TempDir() + "/chains_" + std::to_string(::getpid()) + ".txt";
    const std::string command =
        "python3 " + ToolFile("make_chains.py") + " --only " + only + " > " + made + " 2> /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::istringstream lines(seqtest::ReadFile(made));
    std::filesystem::remove(made);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
      EXPECT_NE(shipped.find(line + "\n"), std::string::npos) << only << ": " << line.substr(0, 60);
    EXPECT_GT(count, 0) << only;
  }
}

TEST(SecondaryStructureWeights, SmallTrainingRepeatsTheShippedReference) {
  ASSERT_GE(TrainingChains().size(), 4u);
  sstrain::Networks quick = sstrain::QuickTraining(TrainingChains());
  for (int k = 1; k <= 4; ++k) {
    const std::string shipped = seqtest::DataPath("sequence/secondary_structure_quick/nn" + std::to_string(k) + ".bin");
    EXPECT_TRUE(sstrain::NetworkBytes(quick.nets[static_cast<size_t>(k - 1)]) == seqtest::ReadFile(shipped))
        << shipped << " differs from what the trainer makes";
  }
}

TEST(SecondaryStructureWeights, ShippedFilesHoldTheTrainedNetworks) {
  const sstrain::TrainingOptions options;
  struct Case {
    int file;
    int inputs;
    int hidden;
  };
  const Case cases[] = {{1, kFirstLevelInputs, options.firstHidden[0]},
                        {2, kFirstLevelInputs, options.firstHidden[1]},
                        {3, kFirstLevelInputs, options.firstHidden[2]},
                        {4, kSecondLevelInputs, options.secondHidden}};
  for (const Case& c : cases) {
    NeuralNet net;
    std::string error;
    ASSERT_TRUE(net.Load(ShippedWeights(c.file), c.inputs, &error)) << c.file << ": " << error;
    EXPECT_EQ(net.inputCount, c.inputs) << c.file;
    EXPECT_EQ(net.hiddenCount, c.hidden) << c.file;
    EXPECT_EQ(net.outputCount, 3) << c.file;
    // The file holds exactly the counts and the weights.
    EXPECT_EQ(seqtest::ReadFile(ShippedWeights(c.file)).size(),
              12 + 8 * (static_cast<size_t>(c.hidden) * (1 + c.inputs) + 3 * (1 + static_cast<size_t>(c.hidden))))
        << c.file;
  }
}

class HeldOutChains : public WorkspaceTest {
 protected:
  static std::vector<sstrain::Chain> Chains() {
    return sstrain::ReadChains(seqtest::DataPath("sequence/secondary_structure_heldout.txt"));
  }
};

TEST_F(HeldOutChains, AreOfNoFamilyOfTheTrainingChains) {
  const std::vector<sstrain::Chain> held = Chains();
  ASSERT_FALSE(held.empty());
  for (const sstrain::Chain& h : held)
    for (const sstrain::Chain* t : TrainingChains())
      EXPECT_FALSE(sstrain::Related(h.residues, t->residues)) << h.id << " is like " << t->id;
}

TEST_F(HeldOutChains, ShippedWeightsPredictThemAboveTheFloor) {
  sstrain::Confusion confusion;
  for (const sstrain::Chain& chain : Chains()) {
    Sequence* s = AddSequence(chain.id, chain.residues);
    ASSERT_TRUE(PredictSecondaryStructure(s, SourceRoot() + "/data/sequence")) << chain.id;
    ASSERT_EQ(s->secondaryStructure.value_or("").size(), chain.residues.size());
    confusion.Add(chain.states, *s->secondaryStructure);
  }
  EXPECT_GT(confusion.Total(), 300);
  EXPECT_GE(confusion.Q3(), kHeldOutFloor);
  // Every state is predicted, and mostly where it is.
  for (int state = 0; state < 3; ++state) EXPECT_GT(confusion.Precision(state), 0.3) << state;
}

class ViewerPrediction : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    savedProgramFolder_ = platform::ProgramFolder();
    platform::SetProgramFolder(QUELMAR_BIN_DIR);
  }
  void TearDown() override {
    platform::SetProgramFolder(savedProgramFolder_);
    platform::win::ResetWindowSystem();
    ResetSequenceViewers();
    FreeAllDataSources();
    WorkspaceTest::TearDown();
  }
  std::string savedProgramFolder_;
};

TEST_F(ViewerPrediction, CalculateSecondaryStructureReadsTheShippedWeights) {
  // The services as the program's start-up registers them.
  RegisterSequenceViewers();
  Sequence* s =
      AddSequence("ubiquitin", "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG");
  platform::win::WindowDesc desc;
  desc.className = kChildWindowClass;
  desc.rect = {0, 0, 400, 200};
  desc.proc = SequenceViewerWndProc;
  platform::win::WindowHandle window = platform::win::CreateAppWindow(desc);
  AddBroadcastWindow(window);
  SetCurrentChildWindow(window);
  OnSequenceViewerCommand(kMenuSequencesCalculateSecondaryStructure);
  EXPECT_TRUE(Boxes().empty()) << Boxes().front().caption << ": " << Boxes().front().text;
  const std::string letters = s->secondaryStructure.value_or("");
  ASSERT_EQ(letters.size(), s->residues().size());
  EXPECT_EQ(letters.find_first_not_of("CHE"), std::string::npos) << letters;
  EXPECT_NE(letters.find('H'), std::string::npos) << letters;
}

}  // namespace
