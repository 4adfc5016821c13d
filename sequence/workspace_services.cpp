#include "sequence/workspace_services.h"

#include <fstream>
#include <sstream>

#include "align/engine_state.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "files/document_state.h"
#include "mlphylo/run_report.h"
#include "platform/files/atomic_file.h"
#include "platform/files/program_folders.h"
#include "platform/win/message_box.h"
#include "sequence/output_text.h"

namespace sequence {

int ShowWorkspaceMessage(const std::string& text, const std::string& caption, uint32_t style, bool overMainWindow) {
  WindowHandle owner = overMainWindow ? GetMainWindowHandle() : 0;
  return platform::win::MessageBox(owner, text, caption, style);
}

bool WriteUserFile(const std::string& path, const std::string& text) {
  std::string error;
  if (platform::WriteFileAtomically(path, text, &error)) return true;
  ShowWorkspaceMessage("Cannot write \"" + path + "\": " + error, "Error");
  return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // Regular files only, and bounded: a pipe or a device never ends.
  std::string text;
  if (!platform::ReadRegularFile(path, &text)) return std::nullopt;
  return text;
}

std::string WorkFilePath(const std::string& name) { return platform::WorkFolder() + "/" + name; }

const char* FindFileNamePart(const char* path) {
  if (path == nullptr || *path == '\0') return path;
  return ::FindFileNamePart(path);
}

std::string StripExtension(const std::string& path) { return ::StripExtension(path.c_str()); }

std::string CurrentMoleculeFileName() {
  const char* name = GetCurrentFileName();
  return name ? name : "";
}

namespace {

CommandTextRunner& Runner() {
  static CommandTextRunner runner;
  return runner;
}

}  // namespace

bool RunCommandText(const std::string& text) {
  if (Runner()) return Runner()(text);
  return ::RunCommandText(text.c_str());
}

void SetCommandTextRunner(CommandTextRunner runner) { Runner() = std::move(runner); }

namespace {

VariableQueryRunner& QueryRunner() {
  static VariableQueryRunner runner;
  return runner;
}

}  // namespace

void SetVariableQueryRunner(VariableQueryRunner runner) { QueryRunner() = std::move(runner); }

std::optional<std::string> QueryVariableText(const std::string& query) {
  if (QueryRunner()) return QueryRunner()(query);
  char* value = ::QueryVariableText(query.c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  FreeText(value);
  return text;
}

void PostStatusText(const std::string& text) { SetStatusBarText(text.c_str()); }

// The alignment engine's boxes go to the workspace's message box, its log to
// the output window, and its long stages show how far they are in the status
// bar, once per percent.
class AlignmentReportsOfTheWorkspace : public align::AlignmentReports {
 public:
  void ShowMessageBox(const std::string& text, const std::string& caption) override {
    ShowWorkspaceMessage(text, caption);
  }
  void Output(const std::string& text) override { AppendOutputText(text); }
  void Progress(const std::string& stage, int done, int total) override {
    int percent = total > 0 ? static_cast<int>(100LL * done / total) : 0;
    if (percent == lastPercent_ && stage == lastStage_) return;
    lastPercent_ = percent;
    lastStage_ = stage;
    PostStatusText(stage + ": " + std::to_string(percent) + "%");
  }

 private:
  int lastPercent_ = -1;
  std::string lastStage_;
};

// The likelihood engine's boxes and standard output likewise.
class LikelihoodReportsOfTheWorkspace : public mlphylo::LikelihoodReports {
 public:
  void ShowMessageBox(const std::string& text, const std::string& caption) override {
    ShowWorkspaceMessage(text, caption);
  }
  void StandardOutput(const std::string& text) override { AppendOutputText(text); }
};

void InstallEngineReports() {
  static AlignmentReportsOfTheWorkspace alignment;
  align::AlignmentReportsRole().Install(&alignment);
  static LikelihoodReportsOfTheWorkspace likelihood;
  mlphylo::LikelihoodReportsRole().Install(&likelihood);
}

}  // namespace sequence
