// The message sink and its destinations: errors and warnings in boxes (or
// hidden) and kept in their variables, replies and the message variable at
// the top level, in an output file and in a DDE conversation, and the
// messages of the computation server with their Abort/Retry/Ignore box.
#include <algorithm>
#include <cstddef>

#include "command/log_file.h"
#include "script_contexts_fixture.h"
#include "lexory/ids.h"
#include "protocol/wire/framing.h"

namespace cmdexec_test {
namespace {

using protocol::wire::kTypeEndMarker;
using protocol::wire::kTypeError;
using protocol::wire::kTypeLogText;
using protocol::wire::kTypeStatusText;
using protocol::wire::kTypeWarning;

class SinkTest : public ScriptTest {
 protected:
  // Subscribes the top level to error-message and counts the deliveries
  // through a change callback.
  static int32_t& Announced() {
    static int32_t count = 0;
    return count;
  }
  void SetUp() override {
    ScriptTest::SetUp();
    ResetLogFile();
    Announced() = 0;
    AddChangeCallback(kItemErrorMessage, [](int32_t) { ++Announced(); });
  }
  void TearDown() override {
    ResetLogFile();
    ScriptTest::TearDown();
  }
  static std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(SinkTest, ErrorsShowInASystemModalBoxAndFillErrorMessage) {
  EXPECT_EQ(RunError("no-such-word"), 14592);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, LoadNumberedString(kApplicationNameText));
  EXPECT_EQ(boxes[0].style, kBoxOk | kBoxIconError | kBoxSystemModal);
  EXPECT_NE(boxes[0].text.find("no-such-word"), std::string::npos);
  EXPECT_EQ(std::string(B().errorMessage), boxes[0].text);
  EXPECT_EQ(Announced(), 1);

  // hide-errors keeps the box away but still fills and announces.
  EXPECT_EQ(RunError("hide-errors yes"), 0);
  EXPECT_EQ(RunError("other-word"), 14592);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_NE(std::string(B().errorMessage).find("other-word"), std::string::npos);
  EXPECT_EQ(Announced(), 2);
  // The always-shown error shows through hide-errors.
  EXPECT_EQ(ErrorOf([] { RaiseError(kErrAlwaysShown); }), kErrAlwaysShown);
  EXPECT_EQ(TakeBoxes().size(), 1u);
}

TEST_F(SinkTest, OutOfMemoryFillsErrorMessageWithoutAnnouncingIt) {
  for (int32_t id : {12496, 12784}) {
    Announced() = 0;
    EXPECT_EQ(ErrorOf([&] { RaiseError(id); }), id);
    EXPECT_EQ(Announced(), 0) << id;
    EXPECT_EQ(std::string(B().errorMessage), GetErrorMessageText());
    EXPECT_FALSE(GetErrorMessageText().empty());
  }
}

TEST_F(SinkTest, WarningsShowUnlessHiddenAndAreAnnounced) {
  int32_t warnings = 0;
  static int32_t* counter;
  counter = &warnings;
  AddChangeCallback(kItemWarningMessage, [](int32_t) { ++*counter; });
  ShowWarning(kErrNotOneMolecule);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, LoadNumberedString(kWarningTitleText));
  EXPECT_EQ(boxes[0].style, kBoxOk | kBoxIconWarning | kBoxSystemModal);
  EXPECT_EQ(std::string(B().warningMessage), LoadNumberedString(kErrNotOneMolecule));
  EXPECT_EQ(warnings, 1);

  // warnings-to-notify: no warning box, but the subscribed top level is told
  // of the new value the way it hears of any value (a box with the reply).
  EXPECT_EQ(RunError("warnings-to-notify"), 0);
  ShowWarning(kErrNotOneMolecule);
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, kBoxOk);
  EXPECT_NE(boxes[0].text.find(LoadNumberedString(kErrNotOneMolecule)), std::string::npos);
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(RunError("warnings-to-messagebox"), 0);
  EXPECT_FALSE(Has(0, kContextHideWarnings));
}

TEST_F(SinkTest, RepliesGoToTheDestinationOfTheCurrentContext) {
  // Top level: a box titled with the item's name.
  EXPECT_EQ(RunError("hide-errors?"), 0);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "hide-errors");
  EXPECT_EQ(boxes[0].style, kBoxOk);

  // Output file: one line per reply, appended.
  std::string out = Path("replies.txt");
  EXPECT_EQ(RunError("ofile \"" + out + "\""), 0);
  EXPECT_EQ(RunError("hide-errors?"), 0);
  EXPECT_EQ(RunError("hide-warnings?"), 0);
  EXPECT_TRUE(TakeBoxes().empty());
  std::string expected = "hide-errors = " + std::string(GetBoolWord(0)) + "\nhide-warnings = " + GetBoolWord(0) + "\n";
  EXPECT_EQ(ReadFile(out), expected);
  TakeBoxes();
  EXPECT_EQ(RunError("ofile?"), 0);
  EXPECT_EQ(ReadFile(out), expected + "ofile = " + std::filesystem::absolute(out).lexically_normal().string() + "\n");

  // A reply that cannot be written is an error, not silence.
  std::filesystem::remove(out);
  std::filesystem::create_directory(out);
  EXPECT_EQ(RunError("hide-errors?"), 12592);
  EXPECT_EQ(RunError("ofile-close"), 0);
  EXPECT_EQ(GetContextDestination(0), kDestinationMessageBox);
}

TEST_F(SinkTest, AConversationGetsAdviseDataOrTheRequestsReply) {
  int32_t dde = OpenConversationContext(9);
  SetCurrentContext(dde);
  // A value delivered outside a request is posted on both topics and freed.
  EXPECT_EQ(ErrorOf([] { SendVariableValue(kItemHideErrors, 0, nullptr, true); }), 0);
  ASSERT_EQ(transport_.data.size(), 1u);
  EXPECT_EQ(transport_.data[0].bytes, std::string("hide-errors = ") + GetBoolWord(0) + '\0');
  EXPECT_TRUE(transport_.data[0].ownedByServer);
  EXPECT_EQ(transport_.posts.size(), 2u);
  EXPECT_EQ(transport_.freedData, 1);
  EXPECT_EQ(transport_.freedStrings, 1);

  // While a request is answered the data is left for the server.
  EXPECT_EQ(ErrorOf([] { SendVariableValue(kItemHideErrors, 1, nullptr, true); }), 0);
  ASSERT_EQ(transport_.data.size(), 2u);
  EXPECT_FALSE(transport_.data[1].ownedByServer);
  EXPECT_EQ(transport_.posts.size(), 2u);
  EXPECT_EQ(transport_.freedData, 1);
  EXPECT_NE(TakeAdviseData(kClipboardText, true), 0u);

  // A query sent as an execute is refused there.
  EXPECT_EQ(RunError("query-value hide-errors"), 17544);
  EXPECT_EQ(RunError("hide-errors?"), 17544);
}

TEST_F(SinkTest, AConversationThatAsksForErrorsHearsOfThemInsteadOfABox) {
  int32_t dde = OpenConversationContext(0);
  BindConversationContext(dde, 21);
  SetCurrentContext(dde);
  EXPECT_EQ(RunError("errors-to-notify"), 0);
  EXPECT_EQ(RunError("notify-with-text no"), 0);
  TakeBoxes();
  EXPECT_EQ(RunError("bogus-word"), 14592);
  EXPECT_TRUE(TakeBoxes().empty());
  // One binary advise record of error-message, posted on both topics.
  ASSERT_EQ(transport_.data.size(), 1u);
  const std::string& record = transport_.data[0].bytes;
  EXPECT_EQ(transport_.data[0].format, transport_.BinaryFormat());
  ASSERT_GE(record.size(), 8u);
  EXPECT_EQ(record.substr(0, 4), Word(static_cast<int32_t>(record.size())));
  EXPECT_EQ(record.substr(4, 4), Word(kItemErrorMessage));
  EXPECT_NE(record.find("bogus-word"), std::string::npos);
  EXPECT_EQ(transport_.posts.size(), 2u);

  // Back to boxes: the conversation leaves the lists again.
  EXPECT_EQ(RunError("errors-to-messagebox"), 0);
  EXPECT_EQ(RunError("bogus-word"), 14592);
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(transport_.data.size(), 1u);
}

TEST_F(SinkTest, NoCurrentContextRefusesDelivery) {
  SetCurrentContext(-1);
  EXPECT_EQ(ErrorOf([] { SendVariableValue(kItemHideErrors, 0, nullptr, true); }), kErrNoCurrentContext);
}

TEST_F(SinkTest, TheMessageVariableShowsOrWritesItsText) {
  EXPECT_EQ(RunError("message \"hello there\""), 0);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "message");
  EXPECT_EQ(boxes[0].text, "hello there");

  EXPECT_EQ(RunError("hide-messages yes"), 0);
  EXPECT_EQ(RunError("message quiet"), 0);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_STREQ(GetScriptMessageText(), "quiet");
  EXPECT_EQ(RunError("hide-messages no"), 0);

  std::string out = Path("messages.txt");
  EXPECT_EQ(RunError("ofile-open \"" + out + "\""), 0);
  EXPECT_EQ(RunError("message \"to the file\""), 0);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(ReadFile(out), "to the file\n");
  EXPECT_EQ(RunError("ofile-close"), 0);

  int32_t dde = OpenConversationContext(3);
  SetCurrentContext(dde);
  EXPECT_EQ(RunError("message \"from a client\""), 0);
  boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Message");

  // Texts are kept to 511 characters.
  std::string longText(700, 'm');
  SetCurrentContext(0);
  EXPECT_EQ(RunError("hide-messages yes"), 0);
  EXPECT_EQ(RunError("message " + longText), 0);
  EXPECT_EQ(std::string(GetScriptMessageText()), longText.substr(0, 511));
}

TEST_F(SinkTest, OutputFilesAreNeverEmptiedBeforeTheOpenIsAllowed) {
  std::string kept = Path("kept.txt");
  { std::ofstream(kept) << "old line\n"; }
  // assign-output-file appends; ofile-open empties.
  EXPECT_EQ(RunError("assign-output-file \"" + kept + "\""), 0);
  EXPECT_EQ(ReadFile(kept), "old line\n");
  EXPECT_EQ(RunError("ofile-open \"" + kept + "\""), 0);
  EXPECT_EQ(ReadFile(kept), "");
  EXPECT_EQ(RunError("ofile-close"), 0);

  // In a conversation ofile-open is refused and the file is left whole.
  { std::ofstream(kept) << "old line\n"; }
  int32_t dde = OpenConversationContext(4);
  SetCurrentContext(dde);
  EXPECT_EQ(RunError("ofile-open \"" + kept + "\""), 13632);
  EXPECT_EQ(ReadFile(kept), "old line\n");

  // A name longer than a context keeps is refused, not cut to another file.
  SetCurrentContext(0);
  std::string longName = Path(std::string(300, 'n'));
  EXPECT_EQ(RunError("ofile \"" + longName + "\""), 13633);
  EXPECT_EQ(GetContextDestination(0), kDestinationMessageBox);
  EXPECT_EQ(RunError("ofile-open \"" + Path(std::string(250, 'o')) + "\""), 13634);
  EXPECT_EQ(RunError("ofile \"" + kept + "\" more"), 13712);
}

TEST_F(SinkTest, EngineMessagesGoToTheLogTheStatusLineAndTheBox) {
  // Nothing reaches a log that is off.
  ReportEngineMessage(kTypeLogText, "unlogged", "engine");
  const std::string log = Path("engine.log");
  StartLog(log.c_str(), false);
  // The lines of the log since the last call.
  size_t read = 0;
  auto logLines = [&] {
    std::vector<std::string> lines = ReadLines(log);
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(read, lines.size())), lines.end());
    read = lines.size();
    return fresh;
  };
  ReportEngineMessage(kTypeLogText, "step 1", "engine");
  EXPECT_TRUE(GetStatusMessageText().empty());
  // A run's status text is the computations' to show (and to log), by one
  // path of their own: the sink shows and logs none.
  ReportEngineMessage(kTypeStatusText, "status 1", "engine");
  ReportEngineMessage(kTypeLogText, "step 2", "engine");
  ReportEngineMessage(kTypeEndMarker, "end", "engine");
  EXPECT_EQ(logLines(), (std::vector<std::string>{"step 1", "step 2"}));
  EXPECT_TRUE(GetStatusMessageText().empty());

  // Warnings by the warning handling setting: 0 nothing, 1 the log, 2 the box too.
  ReportEngineMessage(kTypeWarning, "w0", "engine");
  B().engineWarningHandling = 1;
  ReportEngineMessage(kTypeWarning, "w1", "engine");
  EXPECT_EQ(logLines().size(), 1u);
  EXPECT_TRUE(TakeBoxes().empty());

  B().engineWarningHandling = 2;
  presenter_.answers = {kAnswerRetry};
  EXPECT_EQ(ErrorOf([] { ReportEngineMessage(kTypeWarning, "w2", "engine"); }), 0);
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, kBoxAbortRetryIgnore | kBoxIconWarning | kBoxDefaultButton2);
  EXPECT_EQ(boxes[0].title, LoadNumberedString(kWarningTitleText));

  // Abort stops the computation with 12368 and no further box.
  presenter_.answers = {kAnswerAbort};
  EXPECT_EQ(ErrorOf([] { ReportEngineMessage(kTypeWarning, "w3", "engine"); }), kErrEngineAbort);
  EXPECT_EQ(TakeBoxes().size(), 1u);

  // Ignore silences the boxes until they are enabled again; the log goes on.
  presenter_.answers = {kAnswerIgnore};
  ReportEngineMessage(kTypeWarning, "w4", "engine");
  logLines();
  ReportEngineMessage(kTypeWarning, "w5", "engine");
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(logLines().size(), 1u);
  EnableWarningBoxes();
  ReportEngineMessage(kTypeWarning, "w6", "engine");
  EXPECT_EQ(TakeBoxes().size(), 1u);

  // An error is logged and raised.
  EXPECT_EQ(ErrorOf([] { ReportEngineMessage(kTypeError, "broken", "engine"); }), kErrEngineError);
  std::vector<std::string> last = logLines();
  ASSERT_EQ(last.size(), 2u);  // w6, then the error
  EXPECT_NE(last.back().find("broken"), std::string::npos);
  StopLogQuietly();
}

TEST_F(SinkTest, TheDefaultPresenterAnswersTheDefaultButton) {
  struct Case {
    uint32_t style;
    int32_t answer;
  } cases[] = {
      {kBoxOk, kAnswerOk},
      {kBoxYesNo, kAnswerYes},
      {kBoxYesNoCancel | kBoxDefaultButton3, kAnswerCancel},
      {kBoxAbortRetryIgnore | kBoxDefaultButton2, kAnswerRetry},
      {kBoxOk | kBoxDefaultButton2, kAnswerOk},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultBoxAnswer(c.style), c.answer) << c.style;
}

TEST_F(SinkTest, StatusTextIsKeptAndShown) {
  SetStatusText(std::string(500, 's').c_str());
  EXPECT_EQ(GetStatusMessageText().size(), kMaxReportedText);
  ShowAssignedStatusText(kItemStatusMessage, "shown");
  EXPECT_EQ(GetStatusMessageText(), "shown");
}

}  // namespace
}  // namespace cmdexec_test
