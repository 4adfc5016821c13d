#include "command/script_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/companion_programs.h"
#include "command/item_values.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/text_windows.h"
#include "command/ui_helpers.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "platform/files/atomic_file.h"
#include "platform/files/stop_request.h"
#include "platform/win/window_system.h"

namespace command {

namespace {

constexpr int32_t kMessagesPerStatement = 500;
constexpr size_t kMaxScriptPath = 259;
constexpr uint32_t kBoxIconQuestion = 0x20;
// The longest line of a text script: a longer one (a file that is no script,
// or one without line ends) stops the script instead of filling the memory.
constexpr size_t kMaxScriptLine = size_t{16} << 20;

// The script-running window: only where someone can press its Cancel, in a
// program with its main window.
intptr_t CreateScriptWindow(const char* path) {
  if (!IsInteractiveSession() || !platform::win::IsWindow(GetMainWindowHandle())) return 0;
  return static_cast<intptr_t>(OpenScriptRunningWindow(path));
}
// False once the user pressed Cancel (the window is gone); a script without
// a window runs on.
bool ScriptWindowExists(intptr_t window) {
  return window == 0 || platform::win::IsWindow(static_cast<platform::win::WindowHandle>(window));
}
void DestroyScriptWindow(intptr_t window) {
  if (window != 0 && platform::win::IsWindow(static_cast<platform::win::WindowHandle>(window)))
    platform::win::DestroyWindow(static_cast<platform::win::WindowHandle>(window));
}

struct ScriptFilesData {
  std::string scriptPath;
  int32_t lineCounter = 0;
  char currentDirectory[kMaxCurrentDirectory + 1] = {};
  int32_t nesting = 0;
};

ScriptFilesData& ScriptFilesState() {
  static ScriptFilesData state;
  return state;
}

int32_t OpenErrorId() {
  int32_t id = GetFileErrorIds().open;
  return id != 0 ? id : kStartupFileErrorIds.open;
}

std::string CutPath(const char* path) {
  std::string p = path ? path : "";
  if (p.size() > kMaxScriptPath) p.resize(kMaxScriptPath);
  return p;
}

bool IsEmptyStatement(const ValueBuffer* statement) {
  return statement == nullptr || GetValueBufferSize(statement) == 0;
}

// Asks whether a script whose statement failed should stop; true for Yes.
bool AskStopScript(const char* path) {
  char text[1000];
  std::string format = LoadNumberedString(kAskStopScript);
  std::snprintf(text, sizeof text, format.c_str(), path ? path : "");
  std::string title = LoadNumberedString(kApplicationNameText);
  return ShowSinkBox(text, title.c_str(), kBoxYesNo | kBoxIconQuestion) == kAnswerYes;
}

void CompileScriptCommand(int32_t item, ValueBuffer* arguments) {
  char input[kMaxStringArgument + 1];
  char output[kMaxStringArgument + 1];
  std::string name = GetItemName(item);
  if (!ReadValueString(arguments, input, sizeof input)) RaiseError(kErrCompileString, 1, name.c_str());
  SkipArgumentSeparator(arguments);
  if (!ReadValueString(arguments, output, sizeof output)) RaiseError(kErrCompileString, 2, name.c_str());
  CompileScriptFile(input, output);
}

}  // namespace

// ---- Reading ------------------------------------------------------------------------------------

ValueBuffer* ReadLogicalLine(std::FILE* stream, int32_t* counter) {
  auto buffer = std::make_unique<ValueBuffer>(true);
  for (;;) {
    ClearValueBuffer(buffer.get());
    int c = std::fgetc(stream);
    if (c == EOF) break;
    size_t length = 0;
    bool comment = c == ';';
    while (c != EOF && c != '\n') {
      if (!comment) {
        if (length == kMaxScriptLine)
          RaiseError(kErrLineTooLong, GetCurrentScriptPath().c_str(), *counter + 1, static_cast<int>(kMaxScriptLine));
        AppendValueChar(buffer.get(), static_cast<char>(c));
        ++length;
      } else if (++length > kMaxScriptLine) {
        RaiseError(kErrLineTooLong, GetCurrentScriptPath().c_str(), *counter + 1, static_cast<int>(kMaxScriptLine));
      }
      c = std::fgetc(stream);
    }
    // A last line without a line end is a line all the same, so that its
    // errors name its own number.
    ++*counter;
    if (comment) continue;
    if (length > 0 && buffer->write[-1] == '\r') {
      --buffer->write;
      *buffer->write = '\0';
    }
    break;
  }
  return buffer.release();
}

ValueBuffer* ReadCompiledRecord(std::FILE* stream) {
  // A record whose bytes end before its count is complete is an error of
  // its statement: taking it as empty would run a damaged file, or a text
  // script read in the wrong form, as if nothing were wrong.
  return ReadValueBufferFromStream(stream);
}

std::FILE* OpenScriptRelativeFile(const char* mode, const char* path) {
  std::string p = path ? path : "";
  // Only regular files: a pipe or a device would never end the script.
  std::string why;
  auto open = [&](const std::string& name) -> std::FILE* {
    std::FILE* f = platform::OpenRegularFile(name, mode, &why);
    if (f == nullptr && errno == EINVAL) RaiseError(kErrNotRegularFile, name.c_str(), why.c_str());
    return f;
  };
  std::FILE* f = p.empty() ? nullptr : open(p);
  if (f == nullptr && !p.empty()) {
    std::string runFiles = GetProgramPaths().parameterFolder;
    if (!runFiles.empty()) {
      if (runFiles.back() != '/') runFiles += '/';
      f = open(runFiles + p);
    }
  }
  if (f == nullptr) RaiseError(OpenErrorId(), p.c_str());
  return f;
}

bool CompareFiles(const char* first, const char* second) {
  std::FILE* a = std::fopen(first ? first : "", "rb");
  if (a == nullptr) RaiseError(OpenErrorId(), first ? first : "");
  std::FILE* b = std::fopen(second ? second : "", "rb");
  if (b == nullptr) {
    std::fclose(a);
    RaiseError(OpenErrorId(), second ? second : "");
  }
  // Files of different lengths differ, even when one begins with the other.
  bool equal = true;
  for (;;) {
    int ca = std::fgetc(a);
    int cb = std::fgetc(b);
    if (ca != cb) {
      equal = false;
      break;
    }
    if (ca == EOF) break;
  }
  std::fclose(a);
  std::fclose(b);
  return equal;
}

// ---- Running ------------------------------------------------------------------------------------

void RunScriptLines(std::FILE* stream, const char* path, intptr_t window, bool text) {
  ScriptFilesData& s = ScriptFilesState();
  int32_t savedCounter = s.lineCounter;
  s.lineCounter = 0;
  ErrorFrame outer;
  try {
    while (!std::feof(stream) && !std::ferror(stream)) {
      PumpMessages(kMessagesPerStatement);
      if (!ScriptWindowExists(window)) break;  // Cancel
      // A signal asked the program to stop: no further statement runs, and
      // the program ends as after its window closed.
      if (platform::IsStopRequested()) break;
      bool stop = false;
      bool passOn = false;
      ValueBuffer* statement = nullptr;
      ErrorFrame frame;
      try {
        if (text) {
          statement = ReadLogicalLine(stream, &s.lineCounter);
          SetContextScriptLine(GetCurrentContext(), s.lineCounter);
        } else {
          int c = std::fgetc(stream);
          if (c != EOF) {
            std::ungetc(c, stream);
            // Counted before it is read, so that a damaged record names its own line.
            SetContextScriptLine(GetCurrentContext(), ++s.lineCounter);
            statement = ReadCompiledRecord(stream);
          }
        }
        if (!IsEmptyStatement(statement) && ExecuteStatement(statement) == 0) stop = true;
      } catch (const NumberedError& e) {
        // The message sink has shown the error with the script position.
        // Too deep a nesting ends every script of the chain, without a
        // question at each level.
        if (e.id == kQuitRequest || e.id == kErrAlwaysShown || IsNestingError(e.id)) {
          stop = passOn = true;
        } else if (!IsErrorPromptSuppressed()) {
          stop = passOn = AskStopScript(path);
        }
      }
      FreeValueBuffer(statement);
      PopErrorFrame(passOn ? 0 : 1);
      if (stop) break;
    }
  } catch (const NumberedError&) {
  }
  s.lineCounter = savedCounter;
  PopErrorFrame(0);
}

void RunScriptFile(const char* path, bool text) {
  ScriptFilesData& s = ScriptFilesState();
  int32_t rememberedContext = GetCurrentContext();
  std::string rememberedPath = s.scriptPath;
  std::string cut = CutPath(path);
  intptr_t window = 0;
  bool windowMade = false;
  std::FILE* stream = nullptr;
  int32_t context = -1;
  ErrorFrame frame;
  ScriptNesting nesting(cut.c_str());
  try {
    nesting.Enter();
    window = CreateScriptWindow(cut.c_str());
    windowMade = true;
    stream = OpenScriptRelativeFile(text ? "r" : "rb", cut.c_str());
    if (!text) std::setvbuf(stream, nullptr, _IONBF, 0);
    context = PushScriptContext(stream, cut.c_str());
    if (context < 0) RaiseError(kErrNoScriptContext, cut.c_str());
    SetCurrentContext(context);
    s.scriptPath = cut;
    RunScriptLines(stream, cut.c_str(), window, text);
  } catch (const NumberedError&) {
  }
  s.scriptPath = rememberedPath;
  if (stream != nullptr && stream != stdin) std::fclose(stream);
  if (context >= 0) CloseScriptContext(context);
  if (windowMade) DestroyScriptWindow(window);
  SetCurrentContext(rememberedContext);
  PopErrorFrame(0);
}

void RunScriptFileCommand(int32_t item, const char* path) {
  std::string cut = CutPath(path);
  RunScriptFile(cut.c_str(), item == kItemReadScript);
}

void CompileScriptFile(const char* input, const char* output) {
  ScriptFilesData& s = ScriptFilesState();
  std::FILE* in = nullptr;
  std::string savedPath = s.scriptPath;
  int32_t savedCounter = s.lineCounter;
  ErrorFrame frame;
  try {
    std::string why;
    in = platform::OpenRegularFile(input ? input : "", "r", &why);
    if (in == nullptr && errno == EINVAL) RaiseError(kErrNotRegularFile, input ? input : "", why.c_str());
    if (in == nullptr) RaiseError(OpenErrorId(), input ? input : "");
    // The output replaces the input's file: nothing would be left of the
    // script.
    struct stat inStat {};
    struct stat outStat {};
    if (::fstat(::fileno(in), &inStat) == 0 && ::stat(output ? output : "", &outStat) == 0 &&
        inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino)
      RaiseError(kErrCompileOntoItself, output);
    SetStatusText(input);
    s.scriptPath = CutPath(input);
    s.lineCounter = 0;
    // The records are gathered whole and the file replaced once: a statement
    // that cannot be compiled, or a write that fails, leaves an older compiled
    // file as it was.
    std::string compiled;
    while (!std::feof(in) && !std::ferror(in)) {
      std::unique_ptr<ValueBuffer, void (*)(ValueBuffer*)> line(ReadLogicalLine(in, &s.lineCounter), FreeValueBuffer);
      if (GetValueBufferSize(line.get()) == 0) continue;
      ValueBuffer record(false);
      CompileStatement(&record, line.get());
      const size_t size = GetValueBufferSize(&record);
      if (size == 0) continue;
      if (size > 0xFFFFFFFFu) RaiseError(kErrWriteFile, output);
      for (int shift = 0; shift < 32; shift += 8) compiled += static_cast<char>((size >> shift) & 0xFF);
      compiled.append(record.data, size);
    }
    why.clear();
    if (!platform::WriteFileAtomically(output ? output : "", compiled, &why))
      RaiseError(kErrCannotSave, output ? output : "", why.c_str());
  } catch (const NumberedError&) {
  }
  s.scriptPath = savedPath;
  s.lineCounter = savedCounter;
  if (in != nullptr) std::fclose(in);
  PopErrorFrame(0);
}

// ---- path ------------------------------------------------------------------------------------------

void StoreCurrentDirectory() { GetCurrentDirectoryPath(ScriptFilesState().currentDirectory, sizeof ScriptFilesState().currentDirectory); }

void SetCurrentDirectoryVariable(int32_t item, const char* text) {
  std::string before = ScriptFilesState().currentDirectory;
  std::string target = text ? text : "";
  if (target.size() > kMaxScriptPath) target.resize(kMaxScriptPath);
  // A change that fails leaves the folder, and so the text, as it was, and
  // says so as a warning (not an error: the statement did what it could).
  if (::chdir(target.c_str()) != 0) {
    const int code = errno;
    const std::string format = LoadNumberedString(kWarnFolderNotEntered);
    std::vector<char> text(format.size() + target.size() + before.size() + 256);
    std::snprintf(text.data(), text.size(), format.c_str(), target.c_str(), std::strerror(code), before.c_str());
    ReportMessage(false, text.data());
  }
  StoreCurrentDirectory();
  if (before != ScriptFilesState().currentDirectory) NotifyStateVariableChanged(item);
}

void RefreshCurrentDirectoryVariable() {
  std::string before = ScriptFilesState().currentDirectory;
  StoreCurrentDirectory();
  if (before != ScriptFilesState().currentDirectory) NotifyStateVariableChanged(kItemPath);
}

const char* GetCurrentDirectoryText() { return ScriptFilesState().currentDirectory; }

const std::string& GetCurrentScriptPath() { return ScriptFilesState().scriptPath; }
int32_t GetScriptLineCounter() { return ScriptFilesState().lineCounter; }

void RegisterScriptFileCommands() {
  RegisterMenuCommand({.id = kMenuScriptScriptEditor,
                       .caption = "Script &Editor",
                       .place = {MenuBarMenu::Script, 0, 1},
                       .handler = [](int32_t) { SpawnModule("rurerozu.exe"); }});
  // The program folder's "thirdparty.scr" starts the tools of other makers.
  RegisterMenuCommand({.id = kMenuScriptToolInterfaces,
                       .caption = "&Third Party Interfaces",
                       .place = {MenuBarMenu::Script, 0, 2},
                       .handler = [](int32_t) {
                         std::string path = GetProgramPaths().programFolder + "thirdparty.scr";
                         RunScriptFile(path.c_str(), true);
                       }});
  BindStringArgCommand(kItemReadScript, RunScriptFileCommand);
  BindStringArgCommand(kItemReadCompiledScript, RunScriptFileCommand);
  BindRecordArgCommand(kItemCompileScript, CompileScriptCommand, {kElementString, kElementString, 0});
  StoreCurrentDirectory();
  RegisterStringVariable(kItemPath, ScriptFilesState().currentDirectory, static_cast<int32_t>(sizeof ScriptFilesState().currentDirectory), 0xA00,
                         SetCurrentDirectoryVariable);
}

void ResetScriptFiles() { ScriptFilesState() = ScriptFilesData{}; }

// ---- Nesting -------------------------------------------------------------------------------------

void ScriptNesting::Enter() {
  if (ScriptFilesState().nesting >= kMaxScriptNesting)
    RaiseError(kind_ == Kind::Variable ? kErrVariablesNestedTooDeep : kErrScriptsNestedTooDeep, kMaxScriptNesting,
               path_.c_str());
  ++ScriptFilesState().nesting;
  entered_ = true;
}

ScriptNesting::~ScriptNesting() {
  if (entered_) --ScriptFilesState().nesting;
}

bool IsNestingError(int32_t id) { return id == kErrScriptsNestedTooDeep || id == kErrVariablesNestedTooDeep; }

}  // namespace command
