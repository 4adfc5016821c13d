#include "confsearch/dialogs.h"
#include "confsearch/grids.h"
#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/host_system.h"
#include "confsearch/numbers.h"
#include "confsearch/program.h"
#include "confsearch/run_state.h"
#include "confsearch/search_data.h"
#include "confsearch/search_run.h"
#include "confsearch/search_settings.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"

namespace win = platform::win;

namespace confsearch {

namespace {

void SetRunning(bool running) {
  RunState().running = running;
  EnableRunMenus(running, true);
}

void RefuseRun(const std::string& text) { ShowWarning(text); }

void ClearResults() {
  SearchRunState& run = RunState();
  run.running = run.waitingForHost = run.canResume = false;
  SearchData& d = Search();
  d.progress = SearchProgress{};
  d.kept.clear();
  ClearEngineResults();
}

// How long one optimisation may take in the workbench.
constexpr int32_t kOptimizationTimeoutMs = 3600000;

}  // namespace

// The workbench of this system runs an optimisation inside the statement that
// asks for it and has no "backend-active" to announce its end: the statement
// is executed with a time-out long enough for the optimisation, and the step
// that reads its results is armed as the change of "backend-active" would.
void StartOptimization() {
  SearchRunState& run = RunState();
  const SearchSettings& s = Settings();
  Step("Error starting optimization:", [&] {
    const std::string text = "[optim-convergence " + GeneralText(s.MaxGradient) + "][optim-max-cycles " +
                             std::to_string(s.MaxCycles) + "][dynamics-collection-period " +
                             std::to_string(s.ScreenUpdatePeriod) + "][do-optimization]";
    HostLink& link = HostLink::Get();
    link.SetTimeouts(kOptimizationTimeoutMs);
    try {
      link.Exec(text);
    } catch (...) {
      link.SetTimeouts(link.Reply().LinkTimeout());
      throw;
    }
    link.SetTimeouts(link.Reply().LinkTimeout());
  });
  run.waitingForHost = false;
  run.stepReady = true;
  if (MainWindow()) win::SetTimer(MainWindow(), kStepTimer, 50);
}

void EnableRunMenus(bool busy, bool showCancel) {
  win::WindowHandle window = MainWindow();
  win::MenuHandle bar = window ? win::GetMenu(window) : 0;
  if (!bar) return;
  auto enable = [&](uint32_t item, bool on, uint32_t by = win::MF_BYCOMMAND) {
    win::EnableMenuItem(bar, item, by | (on ? win::MF_ENABLED : win::MF_GRAYED));
  };
  enable(kCmdRunStart, !busy);
  enable(kCmdCancel, busy && showCancel);
  enable(kCmdRunResume, !busy && RunState().canResume);
  // The File, Edit, Options, Run and Help menus by their place on the bar.
  for (uint32_t position : {0u, 1u, 2u, 3u, 5u}) enable(position, !busy, win::MF_BYPOSITION);
  win::DrawMenuBar(window);
}

void StopSearch(bool allowResume, bool rollBack) {
  SearchRunState& run = RunState();
  if (!run.running) return;
  if (rollBack) RollBackIteration();
  run.stepReady = false;
  SetRunning(false);
  if (IsStateChanged()) RestoreState();
  run.canResume = allowResume && !run.systemChanged && Search().progress.ConfsKept > 0;
  EnableRunMenus(false, false);
}

void StartSearch(bool resume) {
  SearchRunState& run = RunState();
  // A Cancel that came after the last step of an earlier run has nothing
  // left to cancel: it must not end this one.
  HostLink::Get().ClearCancel();
  SearchData& d = Search();
  if (d.torsionsToVary.empty()) {
    RefuseRun("No torsions to vary have been selected.  Use Options/Choose Torsions.");
    return;
  }
  if (run.systemChanged) {
    RefuseRun(
        "The system has changed since choosing torsions or defining rings.\nPlease use the Options/Choose Torsions, "
        "Options/Define Rings or Edit/Put menu items.");
    return;
  }
  const SearchSettings& s = Settings();
  if (d.progress.Optimizations >= s.MaxOpts || d.progress.Tries >= s.MaxTries) {
    RefuseRun("The iteration or optimization limit has already been reached.\r\nUse Options/Limits to change the limits.");
    return;
  }
  const std::string what = "Error while starting search:";
  ShowHourglass(true);
  try {
    SetRunning(true);
    ChangeState();
    Step(what, [] { GetSystem(false); });
    RestoreState();
    if (System().atomCount == 0) {
      RefuseRun("You must have a system with named torsions in the Quelmar workspace.");
      StopSearch(true, false);
      ShowHourglass(false);
      return;
    }
    if (!PrepareRun()) {
      StopSearch(false, false);
      ShowHourglass(false);
      return;
    }
    if (resume && d.progress.ConfsKept > 0) {
      LoadKeptList();
      BeginIteration();
    } else {
      // The first optimisation is of the structure as it stands.
      ClearEngineResults();
      d.progress = SearchProgress{};
      d.kept.clear();
      d.progress.Tries = 1;
      StartOptimization();
    }
  } catch (const CancelError&) {
    StopSearch(true, false);
    try {
      HostLink::Get().Exec("[status-message \" \"]");
    } catch (const std::exception&) {
    }
  } catch (const std::exception& e) {
    ShowError(what + "\n" + e.what());
    StopSearch(true, false);
  }
  ShowHourglass(false);
}

void CheckSystemChanged() {
  SearchRunState& run = RunState();
  if (!run.systemChanged || Search().progress.ConfsKept < 1) return;
  int16_t count = GetAtomCount();
  int answer;
  if (count != 0 && count == System().atomCount) {
    answer = ShowProgramBox(MainWindow(),
                             "Conformational Search has detected a change in the Quelmar system that has not changed "
                             "the number of atoms.\n\nIf you do not discard the search results, incorrect results and "
                             "errors may occur.\n\nDiscard previous results?",
                             "System Changed", win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
  } else {
    answer = ShowProgramBox(MainWindow(),
                             "Conformational Search has detected that the Quelmar system is different than the one "
                             "used to obtain the search results.\n\nDiscard previous results?",
                             "System Changed", win::MB_OKCANCEL | win::MB_ICONINFORMATION);
  }
  if (answer == win::IDCANCEL) throw CancelError();
  if (answer == win::IDNO) return;
  NewSearch();
  ClearFileName();
}

void WaitForHost(int startLimitMs) {
  SearchRunState& run = RunState();
  run.waitingForHost = true;
  run.hostStarted = false;
  if (MainWindow()) win::SetTimer(MainWindow(), kHostStartTimer, static_cast<uint32_t>(startLimitMs));
}

void BackendChanged(const std::string& text) {
  SearchRunState& run = RunState();
  if (text.find("true") != std::string::npos) {
    run.hostStarted = true;
    if (MainWindow()) win::KillTimer(MainWindow(), kHostStartTimer);
  }
  if (!run.waitingForHost || !run.running || text.find("false") == std::string::npos) return;
  run.waitingForHost = false;
  run.stepReady = true;
  if (MainWindow()) win::SetTimer(MainWindow(), kStepTimer, 50);
}

void HostSystemChanged() {
  SearchRunState& run = RunState();
  run.systemChanged = true;
  run.canResume = false;
  if (MainWindow() && win::GetMenu(MainWindow()))
    win::EnableMenuItem(win::GetMenu(MainWindow()), kCmdRunResume, win::MF_GRAYED);
  if (run.running) {
    HostLink::Get().RequestCancel();
    StopSearch(false, true);
    ShowError("System in Quelmar has changed - search stopped");
  }
}

void RunControlCommand(int command) {
  SearchRunState& run = RunState();
  switch (command) {
    case kCmdRunStart:
      if (PromptSave() != 0) return;
      ClearResults();
      SetupGrids();
      if (Program().autoSave && !AskSaveName(true)) return;
      StartSearch(false);
      return;
    case kCmdRunResume:
      if (Program().autoSave && !AskSaveName(true)) return;
      StartSearch(true);
      return;
    case kCmdCancel:
      if (!run.waitingForHost) HostLink::Get().RequestCancel();
      try {
        StopSearch(true, true);
      } catch (const std::exception&) {
      }
      return;
    case kCmdHostStartTimeout: {
      if (MainWindow()) win::KillTimer(MainWindow(), kHostStartTimer);
      if (!run.running || !run.waitingForHost || run.hostStarted) return;
      // The workbench never began the optimisation: its status line says why.
      std::string reason;
      try {
        std::string line = HostLink::Get().QueryFirstLine("status-message");
        reason = line.find(" = ") != std::string::npos ? ValueAsText(line) : line;
      } catch (const std::exception& e) {
        reason = e.what();
      }
      run.waitingForHost = false;
      StopSearch(true, true);
      ShowError("Quelmar did not begin the optimization.\n" + reason);
      return;
    }
    case kCmdNext:
      if (!run.running) {
        if (MainWindow()) win::KillTimer(MainWindow(), kStepTimer);
        return;
      }
      if (run.stepReady) {
        run.stepReady = false;
        if (MainWindow()) win::KillTimer(MainWindow(), kStepTimer);
        ShowHourglass(true);
        StartNextCycle();
        ShowHourglass(false);
      }
      return;
    default:
      return;
  }
}

}  // namespace confsearch
