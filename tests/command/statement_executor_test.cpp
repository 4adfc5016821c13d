// Statements through the executor in text and binary form: assignments,
// queries, commands, menu commands, vector elements, comments, quoting,
// separators, compiled statements and the errors with their numbers.
#include <vector>

#include "script_contexts_fixture.h"
#include "lexory/ids.h"

namespace cmdexec_test {
namespace {

// Carries kMenuCommandBit because a menu command's name number has that bit set. The recorded
// command is the same number without it, so the tests mask the bit off before they compare.
constexpr int32_t kTestMenuName = kMenuAnnotationsSelectAll | kMenuCommandBit;  // its name
constexpr int32_t kTestVector = 24611;    // numbers nothing else registers
constexpr int32_t kTestArray = 24650;

// Array elements (i, j): i the atom, j the molecule, both from 1.
int32_t g_array[2][3] = {{11, 21, 31}, {12, 22, 32}};

// The indices arrive as (i, j) but the storage is row j, column i, so (3, 2) reads g_array[1][2].
// Answering false for an index out of range leaves the output untouched.
bool GetArrayElement(int32_t, int32_t i, int32_t j, ValueBuffer* output) {
  if (i < 1 || i > 3 || j < 1 || j > 2) return false;
  AppendValueLong(output, g_array[j - 1][i - 1]);
  return true;
}

// The range is tested before the arguments are opened, so a refused index changes neither the
// array nor the argument buffer. The value is read straight into the cell. The executor reports a
// false answer as error 17024, as test-array(4, 1) shows.
bool SetArrayElement(int32_t, int32_t i, int32_t j, ValueBuffer* arguments) {
  if (i < 1 || i > 3 || j < 1 || j > 2) return false;
  OpenArgumentList(arguments);
  return ReadValueListLong(arguments, &g_array[j - 1][i - 1]);
}

// The list is static and so outlives a single test. SetUp assigns it anew, otherwise a test would
// see the elements an earlier one changed.
std::vector<int32_t>& VectorValues() {
  static std::vector<int32_t> values;
  return values;
}

// Index 0 needs the test for index < 1: it would pass the comparison with the size, and index - 1
// would then address far outside the list. A false answer becomes error 17040 in a query.
bool GetElement(int32_t, int32_t index, ValueBuffer* output) {
  if (index < 1 || static_cast<size_t>(index) > VectorValues().size()) return false;
  AppendValueLong(output, VectorValues()[static_cast<size_t>(index - 1)]);
  return true;
}

// Has the same bounds as GetElement, but a refusal shows up as error 17024, the number for
// assignments. The vector never grows: with three elements, index 4 is refused and not appended.
bool SetElement(int32_t, int32_t index, ValueBuffer* arguments) {
  if (index < 1 || static_cast<size_t>(index) > VectorValues().size()) return false;
  OpenArgumentList(arguments);
  return ReadValueListLong(arguments, &VectorValues()[static_cast<size_t>(index - 1)]);
}

// Names the three test items and hands every other number to the fixture's texts, so the ordinary
// command names keep working next to them.
std::string Texts(int32_t number) {
  if (number == kTestMenuName) return "menu-test-command";
  if (number == kTestVector) return "test-vector";
  if (number == kTestArray) return "test-array";
  return FixtureTexts(number);
}

class StatementTest : public ScriptTest {
 protected:
  // The base fixture is set up first and the test items go on top of it. Both value stores are
  // refilled here because they are globals that keep their contents between tests.
  void SetUp() override {
    ScriptTest::SetUp();
    SetCommandTextSource(Texts);
    VectorValues() = {10, 20, 30};
    // The tens digit of each cell is the atom and the ones digit the molecule: i = 2 and j = 1
    // give 10 * 3 + 1 + 1 = 32, which scripts address as (3, 2).
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) g_array[j][i] = 10 * (i + 1) + j + 1;
    RegisterVectorItem(kTestVector, 0xA01, SetElement, GetElement);
    RegisterArrayItem(kTestArray, 0xA01, SetArrayElement, GetArrayElement);
    RecordMenuCommand(kTestMenuName & ~kMenuCommandBit);
  }
  void TearDown() override {
    SetCommandTextSource(nullptr);
    ScriptTest::TearDown();
  }
};

// A binary statement as a DDE client sends it: the length word with bit 31.
std::string Record(const std::string& body) {
  // The length counts its own four bytes: a body of two words is 8 bytes, so the length is 12 and
  // the word is 0x8000000C. The arithmetic is unsigned because bit 31 is the sign bit of int32_t.
  return Word(static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(body.size() + 4))) + body;
}

// Gives the number of the error raised, or 0 for none. What ExecuteBinaryBlock returns is dropped,
// so a test that needs it has to make the call itself.
int32_t RunBinary(const std::string& bytes) {
  return ErrorOf([&] { ExecuteBinaryBlock(bytes.data(), bytes.size()); });
}

TEST_F(StatementTest, TextStatementsRunOrFailWithTheirNumbers) {
  struct Case {
    const char* statement;
    int32_t result;  // -1: not looked at (an error is expected)
    int32_t error;
  } cases[] = {
      {"", 1, 0},
      {"   \t", 1, 0},
      {"; a comment (with an open parenthesis", -1, 17728},
      {";comment", 1, 0},
      {"\"\" yes", 1, 0},  // an empty quoted first word is a comment too
      {"no-operation", 1, 0},
      {"NO-OPERATION", 1, 0},  // names ignore letter case
      {"exit", 0, 0},
      {"exit now", 0, 0},  // nothing of exit runs, not even its argument check
      {"hide-errors yes", 1, 0},
      {"hide-errors = no", 1, 0},
      {"hide-errors(yes)", 1, 0},
      {"\"hide-errors\" no", 1, 0},  // a quoted first word
      {"hide-errors maybe", -1, 14576},
      {"hide-errors yes no", -1, 13712},
      {"hide-errors (yes", -1, 17728},
      {"hide-errors yes)", -1, 17728},
      {"message \"open", -1, 17744},
      {"message \"(\"", 1, 0},  // a quoted parenthesis does not count
      {"message ) (", -1, 13680},  // a ")" first still balances a later "("
      {"message?", 1, 0},
      {"message = ?", 1, 0},
      {"no-such-command 1", -1, 14592},
      {"info-id 5", -1, 16000},
      {"no-operation extra", -1, 13728},
      {"menu-test-command and words after it", 1, 0},
  };
  // The error number is compared for every row, the result only where the row gives one. A result
  // of 0 belongs to exit; the other statements that succeed answer 1. The rows share one set of
  // contexts, so an assignment stays in force for the rows after it.
  for (const Case& c : cases) {
    auto [result, error] = RunStatement(c.statement);
    EXPECT_EQ(error, c.error) << c.statement;
    if (c.result >= 0) {
      EXPECT_EQ(result, c.result) << c.statement;
    }
  }
  // Exactly one entry is expected: the menu command ran once, the words after it did no harm, and
  // no other row started a menu command.
  EXPECT_EQ(B().menuCommands, std::vector<int32_t>{kTestMenuName & ~kMenuCommandBit});
}

TEST_F(StatementTest, AssignmentsReachTheContextAndQueriesReplyToIt) {
  EXPECT_EQ(RunError("hide-warnings yes"), 0);
  EXPECT_TRUE(Has(0, kContextHideWarnings));
  EXPECT_EQ(RunError("hide-warnings (no)"), 0);
  EXPECT_FALSE(Has(0, kContextHideWarnings));

  EXPECT_EQ(RunError("message \"two words\""), 0);
  // Empties the collected boxes, so that the count below covers only the box of the query.
  TakeBoxes();
  EXPECT_EQ(RunError("message ?"), 0);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "message");
  EXPECT_EQ(boxes[0].text, "message = two words");

  // Untagged replies carry the bare value.
  EXPECT_EQ(RunError("query-response-has-tag no"), 0);
  EXPECT_EQ(RunError("message?"), 0);
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "two words");
}

TEST_F(StatementTest, VectorElementsAreAssignedAndQueriedByIndex) {
  EXPECT_EQ(RunError("test-vector(2) = 25"), 0);
  EXPECT_EQ(VectorValues()[1], 25);
  // Elements are numbered from 1 and there are three of them, so 9 and 0 fall outside on either
  // side.
  EXPECT_EQ(RunError("test-vector(9) = 1"), 17024);
  EXPECT_EQ(RunError("test-vector(0) = 1"), 17024);

  TakeBoxes();
  EXPECT_EQ(RunError("query-value test-vector(2)"), 0);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "test-vector(2) = 25");
  // Reading a missing element has a different number from assigning one, 17040 against 17024.
  // Surplus words after the index and unknown names have numbers of their own as well.
  EXPECT_EQ(RunError("query-value test-vector(4)"), 17040);
  EXPECT_EQ(RunError("query-value test-vector(2) 7"), 13728);
  EXPECT_EQ(RunError("query-value nothing-here"), 15984);
}

TEST_F(StatementTest, ArrayElementsAreNamedByTwoIndices) {
  // The first index is the atom, so (2, 1) lands in g_array[0][1]. The next statement shows that
  // the parentheses and the comma may be left out.
  EXPECT_EQ(RunError("test-array(2, 1) = 7"), 0);
  EXPECT_EQ(g_array[0][1], 7);
  EXPECT_EQ(RunError("test-array 3 2 = 8"), 0);
  EXPECT_EQ(g_array[1][2], 8);
  EXPECT_EQ(RunError("test-array(4, 1) = 1"), 17024);
  TakeBoxes();
  EXPECT_EQ(RunError("query-value test-array(3, 2)"), 0);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "test-array(3, 2) = 8");
  // A compiled assignment carries both indices.
  ValueBuffer statement(true);
  AppendValueString(&statement, "test-array(1, 2) = 5");
  ValueBuffer binary(false);
  // CompileStatement reads a text buffer and writes a binary one, which is what the constructor
  // arguments true and false choose.
  ASSERT_EQ(ErrorOf([&] { CompileStatement(&binary, &statement); }), 0);
  // The size is passed explicitly because the words contain zero bytes, at which a plain C string
  // would end.
  std::string body(binary.data, GetValueBufferSize(&binary));
  EXPECT_EQ(body, Word(kTestArray) + Word(1) + Word(2) + Word(5));
  // The compiled body has no length word. Record puts it in front before the statement can run as
  // a binary block.
  EXPECT_EQ(RunBinary(Record(body)), 0);
  EXPECT_EQ(g_array[1][0], 5);
}

TEST_F(StatementTest, BinaryStatementsAreRefusedUnlessWellFormed) {
  const std::string assign = Word(kItemHideErrors) + Word(1);
  struct Case {
    const char* what;
    std::string bytes;
    int32_t error;
  } cases[] = {
      {"no bytes", "", 14594},
      {"three bytes", std::string("\x85\x00\x00", 3), 14594},
      {"length without bit 31", Word(12) + Word(kItemHideErrors) + Word(1), 14594},
      {"length of only the length word", Word(static_cast<int32_t>(0x80000004u)) + assign, 14594},
      {"length 3", Word(static_cast<int32_t>(0x80000003u)) + assign, 14594},
      {"length 0", Word(static_cast<int32_t>(0x80000000u)) + assign, 14594},
      {"length beyond the data", Word(static_cast<int32_t>(0x80000000u | 100)) + assign, 14594},
      {"item 0", Record(Word(0x10000)), 14594},
      {"no item, no menu command", Record(Word(30000)), 14594},
      {"a bad value", Record(Word(kItemHideErrors) + Word(7)), 0},
      {"well formed", Record(assign), 0},
  };
  // The damaged rows end in 14594, whether the length, bit 31 or the item number is at fault.
  // Word(0x10000) counts as item 0 because only the low 16 bits name the item. The row with the
  // value 7 expects 0, so no error reaches the caller there.
  for (const Case& c : cases) EXPECT_EQ(RunBinary(c.bytes), c.error) << c.what;
  EXPECT_TRUE(Has(0, kContextHideErrors));

  // Only the stated length is read: what follows it is not part of the statement.
  EXPECT_EQ(RunBinary(Record(Word(kItemHideWarnings) + Word(1)) + "trailing"), 0);
  EXPECT_TRUE(Has(0, kContextHideWarnings));
  // The high 16 bits of the item word are ignored; a menu number runs the menu.
  EXPECT_EQ(RunBinary(Record(Word(0x7FFF0000 | kTestMenuName))), 0);
  EXPECT_EQ(B().menuCommands, std::vector<int32_t>{kTestMenuName & ~kMenuCommandBit});
  // exit answers success without doing anything.
  int32_t result = 0;
  // Calls ExecuteBinaryBlock directly because RunBinary drops the result. In binary form exit
  // answers 1, while the text form answers 0 in the table of text statements.
  EXPECT_EQ(ErrorOf([&] {
              std::string bytes = Record(Word(kItemExit));
              result = ExecuteBinaryBlock(bytes.data(), bytes.size());
            }),
            0);
  EXPECT_EQ(result, 1);
}

TEST_F(StatementTest, StatementListsRunUntilTheFirstError) {
  // exit does not stop the statements after it.
  EXPECT_EQ(ErrorOf([] {
              ValueBuffer text(true);
              // The list mixes both kinds of line end and holds an empty line, none of which
              // raises an error.
              AppendValueString(&text, "hide-errors yes\r\n\nexit\nhide-warnings yes");
              ExecuteStatements(&text);
            }),
            0);
  EXPECT_TRUE(Has(0, kContextHideErrors));
  EXPECT_TRUE(Has(0, kContextHideWarnings));

  EXPECT_EQ(ErrorOf([] {
              ValueBuffer text(true);
              // What ran before the failing line stays in force: hide-errors is off afterwards.
              // The third line is never reached, so hide-warnings keeps the value from the first
              // list.
              AppendValueString(&text, "hide-errors no\nbogus-word\nhide-warnings no");
              ExecuteStatements(&text);
            }),
            14592);
  EXPECT_FALSE(Has(0, kContextHideErrors));
  EXPECT_TRUE(Has(0, kContextHideWarnings));

  // Binary blocks: a damaged length stops the list before the damaged record is read.
  std::string good = Word(12) + Word(kItemHideMessages) + Word(1);
  // Claims 200 bytes where 12 are left. Lengths inside a list are plain counts without bit 31,
  // unlike those that Record makes.
  std::string damaged = Word(200) + Word(kItemHideErrors) + Word(1);
  EXPECT_EQ(ErrorOf([&] {
              std::string all = good + damaged;
              ValueBuffer binary(false);
              AppendValueBytes(&binary, all.data(), all.size());
              ExecuteStatements(&binary);
            }),
            15401);
  EXPECT_TRUE(Has(0, kContextHideMessages));
  EXPECT_FALSE(Has(0, kContextHideErrors));
  EXPECT_EQ(ErrorOf([] {
              // A length of 2 cannot even cover the length word itself. It has its own number,
              // 15400, apart from 15401 for a length that runs past the end.
              std::string shortLength = Word(2) + Word(kItemHideErrors);
              ValueBuffer binary(false);
              AppendValueBytes(&binary, shortLength.data(), shortLength.size());
              ExecuteStatements(&binary);
            }),
            15400);
}

TEST_F(StatementTest, CompiledStatementsRunLikeTheirText) {
  // The output is assigned only when compiling succeeds. After an error it still holds the bytes
  // of the previous call, so the failing cases below compare the number alone.
  auto compile = [](const char* text, std::string* out) {
    return ErrorOf([&] {
      ValueBuffer statement(true);
      AppendValueString(&statement, text);
      ValueBuffer binary(false);
      CompileStatement(&binary, &statement);
      *out = std::string(binary.data, GetValueBufferSize(&binary));
    });
  };
  std::string bytes;
  EXPECT_EQ(compile("hide-errors yes", &bytes), 0);
  EXPECT_EQ(bytes, Word(kItemHideErrors) + Word(1));
  EXPECT_EQ(RunBinary(Record(bytes)), 0);
  EXPECT_TRUE(Has(0, kContextHideErrors));

  // A query compiles as query-value naming the item.
  EXPECT_EQ(compile("message?", &bytes), 0);
  EXPECT_EQ(bytes, Word(kItemQueryValue) + Word(kItemMessage));
  TakeBoxes();
  EXPECT_EQ(RunBinary(Record(bytes)), 0);
  EXPECT_EQ(TakeBoxes().size(), 1u);

  EXPECT_EQ(compile("; nothing", &bytes), 0);
  // A comment compiles without error to no bytes at all, so there is nothing to run.
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(compile("menu-test-command ignored words", &bytes), 0);
  EXPECT_EQ(bytes, Word(kTestMenuName));
  EXPECT_EQ(compile("info-id 3", &bytes), 13736);
  EXPECT_EQ(compile("not-a-thing", &bytes), 14592);
  // Keywords are compiled to their numbers: the word single becomes the last word, 2, behind the
  // four indices.
  EXPECT_EQ(compile("set-bond 1 1 2 1 single", &bytes), 0);
  EXPECT_EQ(bytes, Word(kItemSetBond) + Word(1) + Word(1) + Word(2) + Word(1) + Word(2));
}

TEST_F(StatementTest, CommandTextSplitsAtSeparatorsAndStopsAtTheFirstFailure) {
  EXPECT_TRUE(RunCommandText("hide-errors yes;hide-warnings yes\r\n  \n"));
  EXPECT_TRUE(Has(0, kContextHideErrors));
  EXPECT_TRUE(Has(0, kContextHideWarnings));

  // Pieces of fewer than three characters between separators are skipped;
  // the piece after the last separator runs whatever its length.
  EXPECT_TRUE(RunCommandText("ab;hide-messages yes"));
  EXPECT_TRUE(Has(0, kContextHideMessages));
  // The first piece has already run when the lone x fails, so the call answers false although
  // hide-errors was switched off.
  EXPECT_FALSE(RunCommandText("hide-errors no;x"));
  EXPECT_FALSE(Has(0, kContextHideErrors));

  EXPECT_FALSE(RunCommandText("bogus-word;hide-warnings no"));
  EXPECT_TRUE(Has(0, kContextHideWarnings));
  // exit makes the call answer false as well, although it raises no error. An empty text counts as
  // success.
  EXPECT_FALSE(RunCommandText("exit"));
  EXPECT_TRUE(RunCommandText(""));
}

TEST_F(StatementTest, QueryTextsAnswerTheValueAfterTheEqualsSign) {
  EXPECT_EQ(RunError("message \"hello there\""), 0);
  // The caller owns the returned text and must release it with FreeText.
  char* text = QueryVariableText("message");
  EXPECT_STREQ(text, "hello there");
  FreeText(text);
  text = QueryVariableText("test-vector(3)");
  EXPECT_STREQ(text, "30");
  FreeText(text);
  EXPECT_EQ(ErrorOf([] { FreeText(QueryVariableText("nothing-here")); }), 15984);

  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a = b", "b"}, {"no equals", "no equals"}, {"x=", ""}, {"x=y", ""}, {"", ""}};
  // A reply has the form "name = value" with blanks around the sign, and "a = b" gives "b". A text
  // without an equals sign comes back whole.
  for (const Case& c : cases) {
    char* after = TextAfterEquals(c.in);
    EXPECT_STREQ(after, c.out) << c.in;
    FreeText(after);
  }
}

TEST_F(StatementTest, ExecuteVariableRunsTheLinesOfATextVariable) {
  EXPECT_EQ(RunError("declare-text script-lines"), 0);
  // The literal passes a backslash and an n, not a line break. Both settings take effect below, so
  // the pair separates two lines by the time the variable is executed.
  EXPECT_EQ(RunError("script-lines \"hide-errors yes\\nhide-warnings yes\""), 0);
  EXPECT_EQ(RunError("execute-variable script-lines"), 0);
  EXPECT_TRUE(Has(0, kContextHideErrors));
  EXPECT_TRUE(Has(0, kContextHideWarnings));

  // A string variable of the table is a text variable too.
  EXPECT_EQ(RunError("message \"hide-errors no\""), 0);
  EXPECT_EQ(RunError("execute-variable message"), 0);
  EXPECT_FALSE(Has(0, kContextHideErrors));

  // An unknown name and a known variable that holds no text are told apart by their numbers, 15984
  // and 15992.
  EXPECT_EQ(RunError("execute-variable no-such-variable"), 15984);
  EXPECT_EQ(RunError("execute-variable hide-errors"), 15992);
}

TEST_F(StatementTest, ATooLongFirstWordIsNoItem) {
  // 600 letters without a blank form a single word. It must end in the ordinary error for an
  // unknown command.
  std::string statement(600, 'h');
  EXPECT_EQ(RunError(statement), 14592);
}

}  // namespace
}  // namespace cmdexec_test
