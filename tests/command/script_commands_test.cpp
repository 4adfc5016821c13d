// The script commands: the atom commands over a small system, the file
// commands, toggles, notification commands, the refusals of the three
// dispatchers, and commands bound by other modules.
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/element_table.h"
#include "core/molecule_ops.h"
#include "core/test_molecules.h"
#include "script_contexts_fixture.h"
#include "lexory/ids.h"

namespace cmdexec_test {
namespace {

// Each test feeds command statements to the executor, mostly through RunError, which returns the
// number of the error raised or 0, and then looks at the state the command should have changed:
// the element table, the molecule tree, files, context options or the recorded boxes. The class
// adds an empty molecular system to the script fixture, so atoms exist only once a test has run
// create-atom. Refused statements are mixed with accepted ones in the same test, so later checks
// depend on the refusals having left the state alone.
class CommandTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    workspace_ = test_molecules::StartEmptySystem();
  }
  // Undoes SetUp in reverse: the molecular system ends before the base fixture resets the command
  // state and error frames it was started under.
  void TearDown() override {
    test_molecules::EndSystem();
    ScriptTest::TearDown();
  }

  // Takes the atom number first, in the order the statements use, while FindAtomByNumbers wants
  // the molecule first. The status is dropped, so callers judge by the pointer alone.
  AtomNode* Atom(int32_t atom, int32_t molecule) {
    int32_t status = 0;
    return FindAtomByNumbers(molecule, atom, workspace_, &status);
  }

  WorkspaceNode* workspace_ = nullptr;
};

TEST_F(CommandTest, ColorElementSetsTheColourOfAnElement) {
  ASSERT_NE(GetElementRecord(6), nullptr);
  EXPECT_EQ(RunError("color-element 6 red"), 0);
  EXPECT_EQ(GetElementRecord(6)->colour, 4);
  EXPECT_EQ(RunError("color-element (1, user-2)"), 0);
  EXPECT_EQ(GetElementRecord(1)->colour, 9);
  // Both successful statements asked for one redraw each; the bench counter starts at zero for
  // every test.
  EXPECT_EQ(B().redraws, 2);
  // "none" and "mauve" fail differently: the first is refused as a colour for an element, the
  // second is not a known word. A number too high (104) gives 15728 and one too low (-1) gives
  // 15712, the same pair that create-atom and the binary bond kind raise.
  struct Case {
    const char* statement;
    int32_t error;
  } cases[] = {
      {"color-element 6 none", 15404},
      {"color-element 6 mauve", 15824},
      {"color-element 104 red", 15728},
      {"color-element -1 red", 15712},
      {"color-element red", 14528},
  };
  for (const Case& c : cases) EXPECT_EQ(RunError(c.statement), c.error) << c.statement;
  EXPECT_EQ(GetElementRecord(6)->colour, 4);
  InstallElementTable(BuildElementTable(false));  // the built-in colours for the next test
}

TEST_F(CommandTest, CreateAtomMakesAMoleculeOfOneAtom) {
  EXPECT_EQ(RunError("create-atom 6"), 0);
  EXPECT_EQ(RunError("create-atom 8"), 0);
  EXPECT_EQ(CountMolecules(), 2);
  ASSERT_NE(Atom(1, 2), nullptr);
  EXPECT_EQ(Atom(1, 2)->element, 8);
  EXPECT_NE(Atom(1, 1)->point.colourWord & 0x80, 0u);
  EXPECT_EQ(B().redraws, 2);
  EXPECT_EQ(RunError("create-atom 104"), 15728);
  EXPECT_EQ(RunError("create-atom -1"), 15712);
  // The two refused statements added nothing, so the count is still that of the two accepted ones.
  EXPECT_EQ(CountMolecules(), 2);
}

TEST_F(CommandTest, SetBondAndDeleteAtomReadAtomsByNumber) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RunError("create-atom 6"), 0);
  // Arguments are atom, molecule, atom, molecule, kind: atom 1 of molecule 1 is joined to atom 1
  // of molecule 2. The merge renumbers, so the second atom is found afterwards as atom 2 of
  // molecule 1.
  EXPECT_EQ(RunError("set-bond 1 1 1 2 double"), 0);
  EXPECT_EQ(CountMolecules(), 2);  // bonded atoms share a molecule
  AtomNode* a = Atom(1, 1);
  AtomNode* b = Atom(2, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetBondOrder(a, b), 2);
  // Kind "none" removes the bond, which splits the pair again and brings the count back from 2 to
  // 3.
  EXPECT_EQ(RunError("set-bond (1, 1, 2, 1, none)"), 0);
  EXPECT_EQ(CountMolecules(), 3);

  // Error 13984 answers a molecule number that does not exist (9) and 14000 an atom number missing
  // from an existing molecule (atom 4 of molecule 2). An atom cannot be bonded to itself, which
  // gives 16544.
  struct Case {
    const char* statement;
    int32_t error;
  } cases[] = {
      {"set-bond 1 1 1 1 single", 16544},
      {"set-bond 1 1 1 2 quadruple", 15824},
      {"set-bond 1 1 1 9 single", 13984},
      {"set-bond 1 1 4 2 single", 14000},
      {"set-bond 1 1", 14528},
      {"delete-atom 5 1", 14000},
      {"delete-atom 1 9", 13984},
      {"delete-atom 1", 14528},
  };
  for (const Case& c : cases) EXPECT_EQ(RunError(c.statement), c.error) << c.statement;

  EXPECT_EQ(RunError("delete-atom 1 3"), 0);
  EXPECT_EQ(CountMolecules(), 2);

  // A binary statement carries the bond kind as its index; one outside the
  // table is refused before anything is read from it.
  auto binary = [](int32_t kind) {
    std::string body = Word(kItemSetBond) + Word(1) + Word(1) + Word(1) + Word(2) + Word(kind);
    // The leading word has its top bit set and holds the record length including itself: six body
    // words are 24 bytes, so the word is 0x8000001C.
    std::string record = Word(static_cast<int32_t>(0x80000000u | (body.size() + 4))) + body;
    return ErrorOf([&] { ExecuteBinaryBlock(record.data(), record.size()); });
  };
  EXPECT_EQ(binary(9), 15728);
  EXPECT_EQ(binary(-2), 15712);
  // The kind is a table index and not the bond order: index 3 yields order 2. The bond joins the
  // last two molecules, which shows that the refused kinds 9 and -2 had bonded nothing.
  EXPECT_EQ(binary(3), 0);  // index 3: a double bond
  EXPECT_EQ(CountMolecules(), 1);
  EXPECT_EQ(GetBondOrder(Atom(1, 1), Atom(2, 1)), 2);
}

TEST_F(CommandTest, NameMoleculeNeedsExactlyOneMolecule) {
  EXPECT_EQ(RunError("name-molecule water"), 14229);
  ASSERT_EQ(RunError("create-atom 8"), 0);
  EXPECT_EQ(RunError("name-molecule water"), 0);
  TreeWalker w;
  BeginWalk(&w, workspace_, kWalkChildren, kMaskMolecule | kMaskWithChildren);
  auto* molecule = static_cast<MoleculeNode*>(NextWalkNode(&w));
  ASSERT_NE(molecule, nullptr);
  EXPECT_STREQ(GetPooledString(molecule->nameOffset), "water");
  EXPECT_EQ(RunError("name-molecule \"\""), 0);  // an empty name changes nothing
  EXPECT_STREQ(GetPooledString(molecule->nameOffset), "water");
  ASSERT_EQ(RunError("create-atom 8"), 0);
  // With no molecule or with two the command raises the same error, 14229, so it never picks one
  // of several.
  EXPECT_EQ(RunError("name-molecule ice"), 14229);
}

TEST_F(CommandTest, FileCommandsCompareDeleteAndList) {
  std::string a = Path("a.txt"), b = Path("b.txt"), c = Path("c.txt");
  { std::ofstream(a) << "same"; }
  { std::ofstream(b) << "same"; }
  { std::ofstream(c) << "other"; }
  EXPECT_EQ(RunError("hide-messages yes"), 0);
  EXPECT_EQ(RunError("file-compare \"" + a + "\", \"" + b + "\", equal, different"), 0);
  EXPECT_STREQ(GetScriptMessageText(), "equal");
  EXPECT_EQ(RunError("file-compare \"" + a + "\" \"" + c + "\" equal different"), 0);
  EXPECT_STREQ(GetScriptMessageText(), "different");
  // A file that cannot be opened raises the file error 12592, which the fixture set through
  // SetFileErrorIds, instead of counting as "different".
  EXPECT_EQ(RunError("file-compare \"" + a + "\", \"" + Path("none.txt") + "\", equal, different"), 12592);
  EXPECT_EQ(RunError("file-compare \"" + a + "\", \"" + b + "\", equal"), 14512);

  EXPECT_EQ(RunError("delete-file \"" + c + "\""), 0);
  EXPECT_FALSE(std::filesystem::exists(c));

  std::string list = Path("items.txt");
  EXPECT_EQ(RunError("print-variable-list \"" + list + "\""), 0);
  EXPECT_NE(ReadFile(list).find("hide-errors"), std::string::npos);

  ASSERT_EQ(RunError("create-atom 6"), 0);
  std::string index = Path("index.txt");
  EXPECT_EQ(RunError("write-atom-index \"" + index + "\""), 0);
  EXPECT_FALSE(ReadFile(index).empty());
}

TEST_F(CommandTest, ToggleVariableFlipsABooleanItem) {
  EXPECT_EQ(RunError("toggle-variable hide-errors"), 0);
  EXPECT_TRUE(Has(0, kContextHideErrors));
  // The second toggle, written with parentheses, must bring the option back to off. A variable
  // that is not boolean (17840) is told apart from an unknown name (15984).
  EXPECT_EQ(RunError("toggle-variable (hide-errors)"), 0);
  EXPECT_FALSE(Has(0, kContextHideErrors));
  EXPECT_EQ(RunError("toggle-variable message"), 17840);
  EXPECT_EQ(RunError("toggle-variable nothing-here"), 15984);
}

TEST_F(CommandTest, NotifyAndErrorsToNotifySubscribeTheCurrentContext) {
  EXPECT_EQ(RunError("notify hide-warnings"), 0);
  EXPECT_EQ(GetItemEntry(kItemHideWarnings)->adviseContexts, std::vector<int32_t>{0});
  // Empties the recorded boxes so that the single box counted next can only come from
  // variable-changed.
  TakeBoxes();
  EXPECT_EQ(RunError("variable-changed hide-warnings"), 0);
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(RunError("cancel-notify hide-warnings"), 0);
  EXPECT_EQ(RunError("cancel-notify hide-warnings"), 15936);
  EXPECT_EQ(RunError("notify no-operation"), 17792);
  EXPECT_EQ(RunError("notify nothing-here"), 15984);
  EXPECT_EQ(RunError("variable-changed nothing-here"), 15984);

  EXPECT_EQ(RunError("errors-to-notify"), 0);
  EXPECT_TRUE(Has(0, kContextHideErrors));
  EXPECT_EQ(GetItemEntry(kItemErrorMessage)->adviseContexts, std::vector<int32_t>{0});
  EXPECT_EQ(GetItemEntry(kItemWarningMessage)->adviseContexts, std::vector<int32_t>{0});
  // An error now reaches the top level as a notification, not as an error box.
  std::string out = Path("errors.txt");
  EXPECT_EQ(RunError("ofile \"" + out + "\""), 0);
  TakeBoxes();
  EXPECT_EQ(RunError("bogus-word"), 14592);
  // Any box here fails the test and is printed with its text; the error has to turn up in the
  // output file instead.
  for (const Box& box : TakeBoxes()) ADD_FAILURE() << box.title << ": " << box.text;
  EXPECT_NE(ReadFile(out).find("bogus-word"), std::string::npos);

  EXPECT_EQ(RunError("errors-to-messagebox"), 0);
  // Unlike cancel-notify, which raises 15936 when repeated, this command may be run again without
  // a subscription.
  EXPECT_EQ(RunError("errors-to-messagebox"), 0);  // not subscribed: no complaint
  EXPECT_FALSE(Has(0, kContextHideErrors));
  EXPECT_TRUE(GetItemEntry(kItemErrorMessage)->adviseContexts.empty());
}

TEST_F(CommandTest, DispatchersRefuseWhatTheirCommandsDoNotTake) {
  std::string longName(300, 'x');
  // Zero marks statements that must be accepted. The 300-character name is refused with 13634 both
  // as a file name and as a variable name.
  struct Case {
    std::string statement;
    int32_t error;
  } cases[] = {
      {"no-operation", 0},
      {"spare-command", 0},
      {"ofile-close", 0},
      {"revert-element-table", 0},
      {"no-operation now", 13728},
      {"delete-file \"" + longName + "\"", 13634},
      {"push-variable " + longName, 13634},
      {"query-value", 14520},
  };
  for (const Case& c : cases) EXPECT_EQ(RunError(c.statement), c.error) << c.statement;
}

TEST_F(CommandTest, OtherModulesBindTheirOwnCommands) {
  // Static because the handlers are lambdas without captures and can reach only static storage; it
  // is cleared since it outlives a single run of the test.
  static std::vector<std::string> calls;
  calls.clear();
  BindArglessCommand(kItemSpareCommand, [](int32_t) { calls.push_back("argless"); });
  BindStringArgCommand(kItemDeleteFile, [](int32_t, const char* text) { calls.push_back(text); });
  // The handler reads its own arguments in order and must step over the separator between them:
  // "(2, 3)" gives 2 and 3, recorded as "delete-atom 5".
  BindIntegerArgCommand(kItemDeleteAtom, [](int32_t item, ValueBuffer* arguments) {
    int32_t a = 0, b = 0;
    ReadValueLong(arguments, &a);
    SkipArgumentSeparator(arguments);
    ReadValueLong(arguments, &b);
    calls.push_back(GetItemName(item) + " " + std::to_string(a + b));
  });
  EXPECT_EQ(RunError("spare-command"), 0);
  EXPECT_EQ(RunError("delete-file \"a b\""), 0);
  EXPECT_EQ(RunError("delete-atom (2, 3)"), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"argless", "a b", "delete-atom 5"}));
}

}  // namespace
}  // namespace cmdexec_test
