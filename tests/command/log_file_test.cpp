// The log file: its commands, its lines (time stamps, comments, engine
// lines), its place in the log folder, and what happens when a line cannot
// be written.
#include "command/log_file.h"

#include <optional>
#include <regex>

#include "command/registry_settings.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "script_contexts_fixture.h"
#include "support/file_size_limit.h"
#include "lexory/ids.h"
#include "protocol/wire/framing.h"

namespace cmdexec_test {
namespace {

using protocol::wire::kTypeLogText;

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Dialogs {
  bool confirm = true;
  std::string chosen;
  std::string comment;
};
Dialogs& D() {
  static Dialogs d;
  return d;
}

// Makes a folder the current one while it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder) : kept_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() { std::filesystem::current_path(kept_); }

 private:
  std::filesystem::path kept_;
};

class LogTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ResetLogFile();
    ResetRegistrySettings();
    // The log folder is not the current folder: the test runs in dir_.
    std::filesystem::create_directories(LogFolder());
    GetProgramPaths().logFolder = LogFolder().string() + "/";
    current_.emplace(dir_);
    RegisterLogCommands();
    D() = Dialogs{};
    LogDialogsRole().Install(&dialogs_);
  }
  void TearDown() override {
    LogDialogsRole().Install(nullptr);
    ResetLogFile();
    ResetRegistrySettings();
    current_.reset();
    ScriptTest::TearDown();
  }
  std::filesystem::path LogFolder() const { return dir_ / "logs"; }

 private:
  std::optional<CurrentFolder> current_;
  struct DialogsOfTheTest : LogDialogs {
    bool ChooseLogFile(std::string* name) override {
      if (!D().chosen.empty()) *name = D().chosen;
      return D().confirm;
    }
    bool AskComment(std::string* text) override {
      *text = D().comment;
      return D().confirm;
    }
  } dialogs_;
};

TEST_F(LogTest, CommandsStartWriteAndStopTheLog) {
  const std::filesystem::path here = dir_;  // the current folder
  std::ofstream(here / "work.log") << "old line\n";
  EXPECT_EQ(RunError("log-comment \"too early\""), kErrLogNotOpen);
  EXPECT_EQ(RunError("stop-log"), kErrLogNotOpen);

  // Without append the file is emptied first; a relative name lies in the
  // current folder, not in the log folder.
  EXPECT_EQ(RunError("start-log \"work.log\", no"), 0);
  EXPECT_TRUE(IsLogOpen());
  EXPECT_EQ(GetLogFileName(), (here / "work.log").string());
  EXPECT_FALSE(std::filesystem::exists(LogFolder() / "work.log"));
  EXPECT_EQ(RunError("start-log \"other.log\", no"), kErrLogAlreadyOpen);
  EXPECT_EQ(RunError("log-comment \"first\""), 0);
  EXPECT_EQ(RunError("log-comment \"second line\""), 0);
  EXPECT_EQ(RunError("stop-log"), 0);  // no closing line
  EXPECT_FALSE(IsLogOpen());
  EXPECT_EQ(Lines(here / "work.log"), (std::vector<std::string>{"first", "second line"}));

  // With append the lines go after what is there.
  EXPECT_EQ(RunError("start-log (\"work.log\", yes)"), 0);
  EXPECT_EQ(RunError("log-comment third"), 0);
  EXPECT_EQ(RunError("stop-log"), 0);
  EXPECT_EQ(Lines(here / "work.log"), (std::vector<std::string>{"first", "second line", "third"}));
}

TEST_F(LogTest, NamesTheLogCannotUseAreRefused) {
  struct Case {
    std::string statement;
    int32_t error;
  } cases[] = {
      {"start-log \"no such folder/x.log\", no", kErrBadFileName},
      {"start-log \"no such folder/x.log\", yes", kErrBadFileName},
      {"start-log \"" + dir_.string() + "\", yes", kErrBadFileName},
      {"start-log \"x.log\"", 14576},  // the append flag is required
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunError(c.statement), c.error) << c.statement;
    EXPECT_FALSE(IsLogOpen()) << c.statement;
  }
}

TEST_F(LogTest, MenuCommandsStampStartAndStopAndKeepCommentLines) {
  EXPECT_EQ(GetLogFileName(), (LogFolder() / kDefaultLogName).string());  // not the current folder
  LogCommentsCommand();                                            // off: a warning, nothing written
  EXPECT_EQ(GetWarningMessageText(), LoadNumberedString(kErrLogNotOpen));

  D().confirm = false;
  StartLogCommand();
  EXPECT_FALSE(IsLogOpen());
  D().confirm = true;
  StartLogCommand();
  ASSERT_TRUE(IsLogOpen());
  StartLogCommand();  // already on: a warning only
  EXPECT_EQ(GetWarningMessageText(), LoadNumberedString(kErrLogAlreadyOpen));
  EXPECT_TRUE(IsLogOpen());

  D().comment = "one\r\ntwo\r\nthree";
  LogCommentsCommand();
  D().confirm = false;
  D().comment = "cancelled";
  LogCommentsCommand();
  StopLog();
  StopLog();  // off already: nothing

  std::vector<std::string> lines = Lines(LogFolder() / kDefaultLogName);
  ASSERT_EQ(lines.size(), 5u);
  std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
  EXPECT_EQ(lines[0].rfind("Log started ", 0), 0u) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[0].substr(12), stamp)) << lines[0];
  EXPECT_EQ(lines[1], "one ");
  EXPECT_EQ(lines[2], "two ");
  EXPECT_EQ(lines[3], "three");
  EXPECT_EQ(lines[4].rfind("Log stopped ", 0), 0u) << lines[4];
}

// The Log Comments box itself: what the user types goes in on OK, nothing on
// Cancel; the text is limited to what one comment may hold.
TEST_F(LogTest, TheLogCommentsBoxGivesTheTypedTextOnOkOnly) {
  namespace win = platform::win;
  RegisterLogCommentsDialog();
  const win::DialogTemplate* box = win::FindDialogTemplate(27);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption, "Log Comments");
  struct Case {
    int button;
    bool answered;
  };
  for (const Case c : {Case{win::IDOK, true}, Case{win::IDCANCEL, false}}) {
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
      win::SetDlgItemText(dialog, 4096, "a remark\nand a second line");
      win::ClickDialogItem(dialog, c.button);
    });
    std::string text = "unchanged";
    EXPECT_EQ(AskLogComment(&text), c.answered);
    EXPECT_EQ(text, c.answered ? "a remark\nand a second line" : "unchanged");
  }
  win::SetModalDialogDriver(nullptr);
  win::ResetWindowLayer();
  win::ClearDialogTemplates();
}

TEST_F(LogTest, TimeStampsHaveTheFixedEnglishForm) {
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatLogTime(0), "Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(FormatLogTime(1796972400), "Fri Dec 11 07:00:00 2026");
  EXPECT_EQ(FormatLogTime(1796972400).size(), 24u);
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(LogTest, EngineLinesAndFormattedLinesGoToTheOpenLog) {
  ReportEngineMessage(kTypeLogText, "before the log", "engine");
  LogText("%s %d", "ignored", 1);
  ASSERT_EQ(RunError("start-log \"engine.log\", no"), 0);
  ReportEngineMessage(kTypeLogText, "energy 1.5", "engine");
  LogText("step %d of %d", 3, 10);
  LogMessage(kLogOpenedText, "by message");
  EXPECT_EQ(Lines(dir_ / "engine.log"),
            (std::vector<std::string>{"energy 1.5", "step 3 of 10", "Log started by message"}));
}

TEST_F(LogTest, ADeletedLogIsMadeAgainAndAFailedWriteSwitchesTheLogOff) {
  ASSERT_EQ(RunError("start-log \"gone.log\", no"), 0);
  std::filesystem::remove(dir_ / "gone.log");
  EXPECT_EQ(RunError("log-comment again"), 0);
  EXPECT_EQ(Lines(dir_ / "gone.log"), std::vector<std::string>{"again"});

  // The log's name now names a folder: the write fails, is shown once, and
  // the caller goes on with the log off.
  std::filesystem::remove(dir_ / "gone.log");
  std::filesystem::create_directory(dir_ / "gone.log");
  TakeBoxes();
  AppendLogLine("lost");
  std::vector<Box> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("gone.log"), std::string::npos) << boxes[0].text;
  EXPECT_FALSE(IsLogOpen());
  EXPECT_FALSE(IsErrorPending());
}

// A line that cannot be written whole (a full disk) leaves the log and the
// output file as they were: no part of the line, and no file that was not
// there before; the statement says so, and the log goes off.
TEST_F(LogTest, ALineThatCannotBeWrittenLeavesTheFileAsItWas) {
  const std::string line(200, 'x');
  const struct {
    const char* name;
    bool log;
    bool existed;
  } kCases[] = {{"old.log", true, true}, {"new.log", true, false}, {"old.txt", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir_ / c.name;
    if (c.existed) std::ofstream(path) << "kept line\n";
    const std::string before = c.existed ? ReadFile(path) : "";
    if (c.log) {
      ASSERT_EQ(RunError("start-log \"" + path.string() + "\", yes"), 0);
    } else {
      ASSERT_EQ(RunError("ofile \"" + path.string() + "\""), 0);
    }
    TakeBoxes();
    {
      FileSizeLimit limit(before.size() + 50);
      if (c.log) {
        EXPECT_EQ(RunError("log-comment \"" + line + "\""), 0);
        EXPECT_FALSE(IsLogOpen());
      } else {
        EXPECT_NE(RunError("message \"" + line + "\""), 0);
      }
    }
    EXPECT_FALSE(TakeBoxes().empty()) << "the failure is said";
    EXPECT_EQ(std::filesystem::exists(path), c.existed);
    if (c.existed) {
      EXPECT_EQ(ReadFile(path), before);
    }
    if (!c.log) {
      ASSERT_EQ(RunError("ofile \"\""), 0);
    }
  }
}

TEST_F(LogTest, EmptyingFailsWithoutHarmingWhatIsThere) {
  // A folder cannot be replaced by an empty file: the create error names
  // the path and the folder keeps its content.
  std::filesystem::create_directory(dir_ / "busy");
  std::ofstream(dir_ / "busy" / "inside.txt") << "precious\n";
  std::string path = (dir_ / "busy").string();
  EXPECT_EQ(ErrorOf([&] { CreateEmptyFile(path.c_str()); }), 12928);
  EXPECT_NE(GetErrorMessageText().find(path), std::string::npos);
  EXPECT_EQ(Lines(dir_ / "busy" / "inside.txt"), std::vector<std::string>{"precious"});

  std::ofstream(dir_ / "full.log") << "old\n";
  CreateEmptyFile((dir_ / "full.log").string().c_str());
  EXPECT_EQ(std::filesystem::file_size(dir_ / "full.log"), 0u);
}

}  // namespace
}  // namespace cmdexec_test
