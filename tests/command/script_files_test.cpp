// Script files: the statement loop (comments, exit, Cancel, errors with
// their script position and the question whether to stop), nested scripts,
// compiled scripts and their records, the run-files folder, the path
// variable and the comparison of files.
#include "command/script_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "command/change_delivery.h"
#include "command/registry_settings.h"
#include "command/text_windows.h"
#include "command/ui_helpers.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"
#include "script_contexts_fixture.h"
#include "support/file_size_limit.h"
#include "lexory/ids.h"

namespace cmdexec_test {
namespace {

// The script-running windows, as the window layer sees them come and go.
struct Windows {
  int32_t created = 0;
  int32_t destroyed = 0;
  std::vector<std::string> paths;  // the path each window shows
  std::vector<platform::win::WindowHandle> open;
};
Windows& W() {
  static Windows w;
  return w;
}

class ScriptWindowWatch : public platform::win::WindowBackend {
 public:
  void DialogCreated(platform::win::WindowHandle dialog) override {
    W().open.push_back(dialog);
    ++W().created;
  }
  // The window shows itself once it holds its path.
  void WindowChanged(platform::win::WindowHandle window, platform::win::WindowChange what) override {
    if (what == platform::win::WindowChange::Visible && !W().open.empty() && W().open.back() == window &&
        W().paths.size() < static_cast<size_t>(W().created))
      W().paths.push_back(platform::win::GetDlgItemText(window, kScriptPathControl));
  }
  void WindowDestroyed(platform::win::WindowHandle window) override {
    auto it = std::find(W().open.begin(), W().open.end(), window);
    if (it == W().open.end()) return;
    W().open.erase(it);
    ++W().destroyed;
  }
};

// A text as the command language quotes it: a quote or a backslash behind a backslash.
std::string EscapeQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

class ScriptFileTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ResetScriptFiles();
    ResetRegistrySettings();
    W() = Windows{};
    platform::win::ResetWindowLayer();
    platform::win::SetWindowBackend(&watch_);
    ResetTextWindows();
    RegisterTextWindowTemplates();
    SetInteractiveSession(true);
    platform::win::WindowDesc main;
    main.className = "Main";
    SetMainWindowHandle(platform::win::CreateAppWindow(main));
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    RegisterScriptFileCommands();
    ASSERT_EQ(RunError("declare-integer total"), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    SetMainWindowHandle(0);
    ResetTextWindows();
    platform::win::SetWindowBackend(nullptr);
    platform::win::ResetWindowLayer();
    ResetScriptFiles();
    ResetRegistrySettings();
    ScriptTest::TearDown();
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  int32_t Total() { return GetIntegerVariable(LookupItemId("total")); }
  // The error texts shown in boxes, and the questions asked.
  std::vector<std::string> ErrorTexts(const std::vector<Box>& boxes) {
    std::vector<std::string> out;
    for (const Box& b : boxes)
      if ((b.style & kBoxButtonsMask) == kBoxOk) out.push_back(b.text);
    return out;
  }
  size_t Questions(const std::vector<Box>& boxes) {
    size_t n = 0;
    for (const Box& b : boxes) n += (b.style & kBoxButtonsMask) == kBoxYesNo;
    return n;
  }

  std::string cwd_;
  ScriptWindowWatch watch_;
};

TEST_F(ScriptFileTest, StatementsRunLineByLineAndCommentsAreSkipped) {
  std::string script = Write("plain.scr",
                             "; a comment line\n"
                             "total = 1\n"
                             "\n"
                             ";total = 100\n"
                             "total = 5\r\n"
                             "total = 7");  // a last line without a line end
  EXPECT_EQ(RunError("read-script \"" + script + "\""), 0);
  EXPECT_EQ(Total(), 7);
  EXPECT_EQ(W().created, 1);
  EXPECT_EQ(W().destroyed, 1);
  EXPECT_EQ(W().paths[0], script);
  EXPECT_EQ(GetCurrentContext(), 0);
  EXPECT_FALSE(IsContextInUse(1));
  EXPECT_EQ(GetCurrentScriptPath(), "");
}

TEST_F(ScriptFileTest, ExitAndCancelStopTheScript) {
  std::string script = Write("exit.scr", "total = 1\nexit\ntotal = 2\n");
  EXPECT_EQ(RunError("read-script \"" + script + "\""), 0);
  EXPECT_EQ(Total(), 1);

  std::string longer = Write("cancel.scr", "total = 10\ntotal = 11\ntotal = 12\n");
  // The user presses Cancel of the script's window once the first statement
  // has run; the script loop handles the waiting press before the next one.
  AddChangeCallback(LookupItemId("total"), [](int32_t item) {
    if (GetIntegerVariable(item) == 10 && !W().open.empty())
      platform::win::PostMessage(W().open.back(), platform::win::WM_COMMAND,
                                 static_cast<platform::win::WParam>(platform::win::IDCANCEL), 0);
  });
  EXPECT_EQ(RunError("read-script \"" + longer + "\""), 0);
  EXPECT_EQ(Total(), 10);
  EXPECT_EQ(W().created, 2);
  EXPECT_EQ(W().destroyed, 2);  // Cancel closed the second script's window
  EXPECT_TRUE(W().open.empty());
  EXPECT_EQ(GetCurrentContext(), 0);
  EXPECT_FALSE(IsContextInUse(1));
}

TEST_F(ScriptFileTest, AFailingStatementIsShownWithItsLineAndTheUserDecides) {
  std::string script = Write("errors.scr", "; first line is a comment\ntotal = 1\nno-such-command\ntotal = 2\n");
  std::string prefix = "File " + script + ", line 3: ";

  // No: the error is absorbed and the script goes on.
  presenter_.answers = {kAnswerOk, kAnswerNo};
  EXPECT_EQ(RunError("read-script \"" + script + "\""), 0);
  EXPECT_EQ(Total(), 2);
  std::vector<Box> boxes = TakeBoxes();
  ASSERT_EQ(ErrorTexts(boxes).size(), 1u);
  EXPECT_EQ(ErrorTexts(boxes)[0].rfind(prefix, 0), 0u) << ErrorTexts(boxes)[0];
  ASSERT_EQ(Questions(boxes), 1u);
  EXPECT_NE(boxes.back().text.find(script), std::string::npos);
  EXPECT_EQ(boxes.back().title, LoadNumberedString(kApplicationNameText));

  // Yes: the script stops and the error reaches the caller.
  ASSERT_EQ(RunError("total = 0"), 0);
  presenter_.answers = {kAnswerOk, kAnswerYes};
  EXPECT_EQ(RunError("read-script \"" + script + "\""), kErrUnknownStatement);
  EXPECT_EQ(Total(), 1);
  TakeBoxes();

  // ignore-errors: reported once, no question, the script goes on.
  std::string ignoring = Write("ignore.scr", "ignore-errors = yes\nno-such-command\ntotal = 3\n");
  EXPECT_EQ(RunError("read-script \"" + ignoring + "\""), 0);
  EXPECT_EQ(Total(), 3);
  boxes = TakeBoxes();
  EXPECT_EQ(ErrorTexts(boxes).size(), 1u);
  EXPECT_EQ(Questions(boxes), 0u);
}

TEST_F(ScriptFileTest, NestedScriptsReportTheirOwnPositions) {
  std::string inner = Write("inner.scr", "total = 20\nbad-inner-statement\n");
  std::string outer =
      Write("outer.scr", "total = 1\nread-script \"" + inner + "\"\ntotal = total\nbad-outer-statement\n");
  presenter_.answers = {kAnswerOk, kAnswerNo, kAnswerOk, kAnswerNo, kAnswerOk, kAnswerNo};
  EXPECT_EQ(RunError("read-script \"" + outer + "\""), 0);
  std::vector<std::string> errors = ErrorTexts(TakeBoxes());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].rfind("File " + inner + ", line 2: ", 0), 0u) << errors[0];
  // "total = total" is not a number: the outer script is at its line 3 again.
  EXPECT_EQ(errors[1].rfind("File " + outer + ", line 3: ", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2].rfind("File " + outer + ", line 4: ", 0), 0u) << errors[2];
  EXPECT_EQ(W().created, 2);
  EXPECT_EQ(W().destroyed, 2);
  EXPECT_EQ(GetCurrentContext(), 0);
  EXPECT_EQ(GetScriptLineCounter(), 0);
}

TEST_F(ScriptFileTest, CompiledScriptsRunLikeTheirText) {
  std::string source = Write("source.scr", "; compiled\ntotal = 4\nok-flag = no\n\ntotal = 9\n");
  std::string compiled = Path("source.bin");
  EXPECT_EQ(RunError("compile-script \"" + source + "\", \"" + compiled + "\""), 0);

  // Three records of a count and a statement that begins with its item.
  std::string bytes = ReadFile(compiled);
  size_t at = 0;
  int records = 0;
  while (at + 8 <= bytes.size()) {
    uint32_t count = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                     static_cast<uint8_t>(bytes[at + 2]) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    ASSERT_GT(count, 4u);
    at += 4 + count;
    ++records;
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(records, 3);
  EXPECT_EQ(bytes.substr(4, 4), Word(LookupItemId("total")));

  ASSERT_EQ(RunError("total = 0"), 0);
  ASSERT_EQ(RunError("ok-flag = yes"), 0);
  EXPECT_EQ(RunError("read-compiled-script \"" + compiled + "\""), 0);
  EXPECT_EQ(Total(), 9);
  EXPECT_EQ(GetBooleanVariable(kItemOkFlag), 0);

  // Read in the wrong form, the first statement fails.
  presenter_.answers = {kAnswerOk, kAnswerYes};
  EXPECT_NE(RunError("read-script \"" + compiled + "\""), 0);
  presenter_.answers = {kAnswerOk, kAnswerYes};
  EXPECT_NE(RunError("read-compiled-script \"" + source + "\""), 0);
}

// A compilation that fails (a statement that cannot be compiled, a missing
// script, a write onto a full disk) leaves the compiled file of before as it
// was, and makes none where there was none.
TEST_F(ScriptFileTest, AFailedCompilationKeepsTheOldCompiledFile) {
  std::string compiled = Path("readonly.bin");
  ASSERT_EQ(RunError("compile-script \"" + Write("good.scr", "total = 7\n") + "\", \"" + compiled + "\""), 0);
  const std::string good = ReadFile(compiled);
  std::string source = Write("readonly.scr", "total = 1\ntotal = 2\ntotal = 3\ntotal = 4\ninfo-id = 3\ntotal = 6\n");
  std::string many;
  for (int i = 0; i < 500; ++i) many += "total = " + std::to_string(i) + "\n";
  const std::string large = Write("large.scr", many);
  const struct {
    std::string source;
    int32_t error;
    rlim_t fileSizeLimit;  // 0: none
  } kCases[] = {
      {source, kErrReadOnlyCompiled, 0},
      {Path("missing.scr"), 12592, 0},
      {large, kErrCannotSave, 4096},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.source);
    for (const std::string& output : {compiled, Path("new.bin")}) {
      std::optional<FileSizeLimit> limit;
      if (c.fileSizeLimit != 0) limit.emplace(c.fileSizeLimit);
      EXPECT_EQ(RunError("compile-script \"" + c.source + "\", \"" + output + "\""), c.error);
      limit.reset();
      TakeBoxes();
    }
    EXPECT_EQ(ReadFile(compiled), good);
    EXPECT_FALSE(std::filesystem::exists(Path("new.bin")));
    EXPECT_EQ(GetCurrentScriptPath(), "");
  }
  ASSERT_EQ(RunError("read-compiled-script \"" + compiled + "\""), 0);
  EXPECT_EQ(Total(), 7);
}

TEST_F(ScriptFileTest, EmptyRecordsRunAsNothingAndCutRecordsFail) {
  std::string compiled = Path("one.bin");
  std::string source = Write("one.scr", "total = 5\n");
  ASSERT_EQ(RunError("compile-script \"" + source + "\", \"" + compiled + "\""), 0);
  std::string record = ReadFile(compiled);
  struct Case {
    std::string bytes;
    int32_t error;
    int32_t total;
  } cases[] = {
      // An empty record: a count of 0 and one further word.
      {record + Word(0) + Word(1234) + record, 0, 5},
      // Cut short, after a statement that has run.
      {record + Word(100) + "abc", 15401, 5},
      {record + "ab", 15402, 5},
      // A huge count allocates nothing beyond the bytes that are there.
      {Word(0x7FFFFFF0) + "xyz", 15401, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RunError("total = 0"), 0);
    Write("damaged.bin", c.bytes);
    presenter_.answers = {kAnswerOk, kAnswerYes};
    EXPECT_EQ(RunError("read-compiled-script \"" + Path("damaged.bin") + "\""), c.error);
    EXPECT_EQ(Total(), c.total);
    if (c.error != 0) {
      // The damaged record is named by its own place in the file.
      std::string line = c.total == 5 ? ", line 2: " : ", line 1: ";
      EXPECT_NE(GetErrorMessageText().find("File " + Path("damaged.bin") + line), std::string::npos)
          << GetErrorMessageText();
    }
    TakeBoxes();
  }
}

TEST_F(ScriptFileTest, ScriptsAreFoundInTheRunFilesFolder) {
  std::filesystem::create_directories(dir_ / "runfiles");
  std::ofstream(dir_ / "runfiles" / "shipped.scr") << "total = 42\n";
  GetProgramPaths().parameterFolder = (dir_ / "runfiles").string() + "/";
  EXPECT_EQ(RunError("read-script shipped.scr"), 0);
  EXPECT_EQ(Total(), 42);
  EXPECT_EQ(RunError("read-script nowhere.scr"), 12592);
  EXPECT_EQ(GetErrorMessageText(), "The file \"nowhere.scr\" cannot be opened.");
  EXPECT_EQ(W().created, 2);
  EXPECT_EQ(W().destroyed, 2);  // the window goes on the error path too
}

TEST_F(ScriptFileTest, PathFollowsTheCurrentFolder) {
  EXPECT_EQ(std::string(GetCurrentDirectoryText()), cwd_);
  std::string target = std::filesystem::canonical(dir_).string();
  EXPECT_EQ(RunError("path = \"" + target + "\""), 0);
  EXPECT_EQ(std::filesystem::current_path().string(), target);
  EXPECT_EQ(std::string(GetCurrentDirectoryText()), target);
  // A folder that does not exist leaves everything as it was, without an
  // error, and the warning says so.
  EXPECT_EQ(RunError("path = \"" + target + "/no such folder\""), 0);
  EXPECT_EQ(std::string(GetCurrentDirectoryText()), target);
  EXPECT_NE(GetWarningMessageText().find("/no such folder"), std::string::npos) << GetWarningMessageText();
  EXPECT_NE(GetWarningMessageText().find("path stays \"" + target + "\""), std::string::npos) << GetWarningMessageText();
  ASSERT_EQ(::chdir(cwd_.c_str()), 0);
  RefreshCurrentDirectoryVariable();
  EXPECT_EQ(std::string(GetCurrentDirectoryText()), cwd_);
}

TEST_F(ScriptFileTest, CompareFilesComparesEveryByte) {
  std::string a = Write("a.txt", "same text");
  std::string b = Write("b.txt", "same text");
  std::string c = Write("c.txt", "same test");
  std::string prefix = Write("d.txt", "same");
  std::string empty = Write("e.txt", "");
  EXPECT_TRUE(CompareFiles(a.c_str(), b.c_str()));
  EXPECT_FALSE(CompareFiles(a.c_str(), c.c_str()));
  EXPECT_FALSE(CompareFiles(a.c_str(), prefix.c_str()));
  EXPECT_FALSE(CompareFiles(empty.c_str(), a.c_str()));
  EXPECT_TRUE(CompareFiles(empty.c_str(), empty.c_str()));
  EXPECT_EQ(ErrorOf([&] { CompareFiles(a.c_str(), Path("missing").c_str()); }), 12592);
}


// A script that starts itself, at once or through another script, stops at
// the nesting limit with one error and no question at each level, and every
// level's context and window is given back.
TEST_F(ScriptFileTest, ScriptsThatStartThemselvesStopAtTheNestingLimit) {
  const std::string self = Path("self.scr");
  Write("self.scr", "total = 1\nread-script \"" + self + "\"\n");
  const std::string first = Path("first.scr");
  const std::string second = Path("second.scr");
  Write("first.scr", "total = 1\nread-script \"" + second + "\"\n");
  Write("second.scr", "total = 1\nread-script \"" + first + "\"\n");
  for (const std::string& script : {self, first}) {
    SCOPED_TRACE(script);
    ASSERT_EQ(RunError("total = 0"), 0);
    W() = Windows{};
    presenter_.answers = {kAnswerOk, kAnswerYes};
    EXPECT_EQ(RunError("read-script \"" + script + "\""), kErrScriptsNestedTooDeep);
    EXPECT_EQ(Total(), 1);
    EXPECT_EQ(W().created, kMaxScriptNesting);
    std::vector<Box> boxes = TakeBoxes();
    EXPECT_EQ(Questions(boxes), 0u);
    ASSERT_EQ(ErrorTexts(boxes).size(), 1u);
    EXPECT_NE(ErrorTexts(boxes)[0].find(std::to_string(kMaxScriptNesting)), std::string::npos) << ErrorTexts(boxes)[0];
    EXPECT_EQ(W().created, W().destroyed);
    EXPECT_EQ(GetCurrentContext(), 0);
    EXPECT_EQ(GetCurrentScriptPath(), "");
  }
  // The count is given back: a plain script runs afterwards.
  Write("plain.scr", "total = 7\n");
  EXPECT_EQ(RunError("read-script \"" + Path("plain.scr") + "\""), 0);
  EXPECT_EQ(Total(), 7);
}

// A text variable whose statements run it again (itself, through another
// variable, or through a script that runs it) stops at the nesting limit with
// one message naming it, instead of running until the stack is gone; the
// count is given back, so the next statement runs.
TEST_F(ScriptFileTest, VariablesThatRunThemselvesStopAtTheNestingLimit) {
  const std::string script = Write("runs-v.scr", "execute-variable v\n");
  ASSERT_EQ(RunError("declare-text v"), 0);
  ASSERT_EQ(RunError("declare-text w"), 0);
  const struct {
    std::string v;
    std::string w;
  } kCases[] = {
      {"execute-variable v", ""},
      {"execute-variable w", "execute-variable v"},
      {"read-script \"" + script + "\"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.v);
    ASSERT_EQ(RunError("v = \"" + EscapeQuotes(c.v) + "\""), 0);
    ASSERT_EQ(RunError("w = \"" + EscapeQuotes(c.w) + "\""), 0);
    presenter_.answers = {kAnswerOk, kAnswerYes};
    const int32_t error = RunError("execute-variable v");
    EXPECT_TRUE(error == kErrVariablesNestedTooDeep || error == kErrScriptsNestedTooDeep) << error;
    std::vector<Box> boxes = TakeBoxes();
    EXPECT_EQ(Questions(boxes), 0u);
    ASSERT_EQ(ErrorTexts(boxes).size(), 1u);
    EXPECT_NE(ErrorTexts(boxes)[0].find(std::to_string(kMaxScriptNesting)), std::string::npos) << ErrorTexts(boxes)[0];
    EXPECT_EQ(GetCurrentContext(), 0);
    EXPECT_EQ(W().created, W().destroyed);
    EXPECT_EQ(RunError("total = 3"), 0);
    EXPECT_EQ(Total(), 3);
  }
}

// compile-script with the same file as input and output (by its name or by
// another name of it) refuses before the output is made: the script stays.
TEST_F(ScriptFileTest, CompilingAScriptOntoItselfKeepsTheScript) {
  const std::string text = "total = 4\ntotal = 5\n";
  const std::string source = Write("same.scr", text);
  std::filesystem::create_symlink(source, dir_ / "alias.scr");
  for (const std::string& output : {source, Path("alias.scr")}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(RunError("compile-script \"" + source + "\", \"" + output + "\""), kErrCompileOntoItself);
    EXPECT_EQ(ReadFile(source), text);
    TakeBoxes();
  }
  EXPECT_EQ(RunError("compile-script \"" + source + "\", \"" + Path("other.bin") + "\""), 0);
}

// Scripts that never end a line, and script files that are no files (a pipe,
// a device), are refused instead of being read without end.
TEST_F(ScriptFileTest, EndlessScriptsAreRefused) {
  const std::string fifo = Path("pipe.scr");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    int32_t error;
  } kCases[] = {{fifo, kErrNotRegularFile}, {"/dev/zero", kErrNotRegularFile}, {dir_.string(), kErrNotRegularFile}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    presenter_.answers = {kAnswerOk, kAnswerYes};
    EXPECT_EQ(RunError("read-script \"" + c.path + "\""), c.error);
    EXPECT_EQ(RunError("compile-script \"" + c.path + "\", \"" + Path("out.bin") + "\""), c.error);
    TakeBoxes();
  }
  // A line longer than any statement is refused at its limit, with its line.
  {
    std::ofstream out(Path("long.scr"), std::ios::binary);
    out << "total = 1\n";
    out << std::string((size_t{16} << 20) + 10, 'x');
  }
  presenter_.answers = {kAnswerOk, kAnswerYes};
  EXPECT_EQ(RunError("read-script \"" + Path("long.scr") + "\""), kErrLineTooLong);
  EXPECT_EQ(Total(), 1);
  EXPECT_NE(GetErrorMessageText().find("line 2"), std::string::npos) << GetErrorMessageText();
  TakeBoxes();
}

}  // namespace
}  // namespace cmdexec_test
