#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "confsearch/dialogs.h"
#include "confsearch/grids.h"
#include "confsearch/ini_text.h"
#include "confsearch/program.h"
#include "confsearch/search_data.h"
#include "confsearch/search_settings.h"
#include "live_workbench.h"
#include "molecules.h"
#include "platform/win/clipboard.h"
#include "platform/win/dialogs.h"
#include "platform/win/file_dialog.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/rich_edit.h"
#include "platform/win/window_system.h"

namespace confsearch {
namespace {

namespace win = platform::win;

class ProgramWithWorkbench : public testing::LiveWorkbench {
 protected:
  void SetUp() override {
    LiveWorkbench::SetUp();
    ResetSettings();
    ClearSearchData();
    SearchFile() = SearchFileState{};
    win::ResetFileDialogs();
    win::ClearDialogPositions();
    std::filesystem::remove(SettingsFilePath());
    // The program connects its own host link.
    Link().Reset();
    int status = -1;
    window_ = StartProgram("", &status);
    ASSERT_NE(window_, 0u) << "start-up ended with " << status << ": " << BoxTexts();
  }
  void TearDown() override {
    win::SetModalDialogDriver(nullptr);
    EndProgram();
    win::ResetFileDialogs();
    // The suite's own link for the next test.
    Link().SetLibraryPath(std::string(QUELMAR_BIN_DIR) + "/libqlapi.so");
    ASSERT_TRUE(Link().Connect(""));
    LiveWorkbench::TearDown();
  }
  std::string BoxTexts() {
    std::string all;
    for (const auto& box : Boxes()) all += "[" + box.text + "]";
    return all;
  }
  // Runs a dialog: `act` works on it through its controls; a dialog still
  // open afterwards is cancelled. Answers how it closed.
  intptr_t Drive(OptionDialog which, const std::function<void(win::WindowHandle)>& act) {
    win::SetModalDialogDriver([&](win::WindowHandle dialog, int) {
      act(dialog);
      win::ClickDialogItem(dialog, kIdCancel);
    });
    intptr_t result = ShowOptionDialog(which);
    win::SetModalDialogDriver(nullptr);
    return result;
  }
  static void Type(win::WindowHandle dialog, int id, const std::string& text) {
    ASSERT_TRUE(win::TypeDialogItemText(dialog, id, text)) << id;
  }
  static void TakeSystem() {
    ChangeState();
    GetSystem(true);
    RestoreState();
  }
  std::string Folder() { return root_ + "/runs"; }

  win::WindowHandle window_ = 0;
};

TEST_F(ProgramWithWorkbench, StartsWithTheDefaultsAndWritesThemWhenItCloses) {
  EXPECT_EQ(win::GetWindowText(window_), "Conformational Search");
  EXPECT_EQ(Settings().MaxVary, 8);
  win::MenuHandle bar = win::GetMenu(window_);
  EXPECT_TRUE(win::GetMenuState(bar, kCmdRunResume, win::MF_BYCOMMAND) & win::MF_GRAYED);
  EXPECT_FALSE(win::GetMenuState(bar, kCmdRunStart, win::MF_BYCOMMAND) & win::MF_GRAYED);
  EXPECT_EQ(ProgressGrid().Get(0, 0), " Conformations:");
  EXPECT_EQ(ProgressGrid().Get(1, 1), "n/a");
  EXPECT_EQ(ConformationsGrid().Get(0, 4), "Used");
  Settings().MinAcyclic = 0.1f;
  win::SendMessage(window_, win::WM_CLOSE, 0, 0);
  EXPECT_FALSE(win::IsWindow(window_));
  IniText ini;
  std::string error;
  ASSERT_TRUE(ini.Load(SettingsFilePath(), &error)) << error;
  std::string value;
  ASSERT_TRUE(ini.Get("Ranges", "MinAcyclic", &value));
  EXPECT_EQ(value, "0.1");
  ASSERT_TRUE(ini.Get("Tests", "TooCloseCriterion", &value));
  EXPECT_EQ(value, "0.5");
  ASSERT_TRUE(ini.Get("Preferences", "AutoSave", &value));
  EXPECT_EQ(value, "False");
  // Read back at the next start.
  EndProgram();
  ResetSettings();
  int status = 0;
  window_ = StartProgram("", &status);
  ASSERT_NE(window_, 0u);
  EXPECT_FLOAT_EQ(Settings().MinAcyclic, 0.1f);
}

// The window closed while a run's error box waits for its answer (the
// workbench refuses to optimise atoms without types): the box and the step
// waiting for it keep the window until the answer; then the window closes
// as asked, with its settings written.
TEST_F(ProgramWithWorkbench, ClosedWhileAnErrorBoxIsUpItClosesAfterTheAnswer) {
  std::ifstream in(testing::MoleculeFile("CCCC", "butane"));
  std::stringstream text;
  text << in.rdbuf();
  std::string untyped = text.str();
  for (const char* type : {" CT - ", " HC - "})
    for (size_t at = untyped.find(type); at != std::string::npos; at = untyped.find(type))
      untyped.replace(at, 6, " ** - ");
  const std::string file = root_ + "/untyped-butane.kvn";
  std::ofstream(file) << untyped;
  Link().Exec("[file-needs-saved no][open-file \"" + file + "\"][molecular-mechanics-method amber]"
              "[select-none][multiple-selections true][select-atom 1,1][select-atom 2,1][select-atom 3,1]"
              "[select-atom 4,1][name-selection phi][select-none][multiple-selections false]");
  Search().torsionsToVary = {"phi"};
  for (int i = 0; i < 5; ++i) ServiceLinks(50);
  TakeSystem();

  struct ClosingPresenter : win::MessageBoxPresenter {
    win::WindowHandle window = 0;
    std::vector<std::string> texts;
    bool aliveAfterClose = false;
    int Present(const win::MessageBoxRequest& request) override {
      texts.push_back(request.text);
      if (request.text.rfind("Error starting optimization:", 0) == 0 && texts.size() == 1) {
        win::SendMessage(window, win::WM_CLOSE, 0, 0);
        aliveAfterClose = win::IsWindow(window);
        return win::IDABORT;
      }
      return win::DefaultMessageBoxAnswer(request.style);
    }
  } presenter;
  presenter.window = window_;
  win::MessageBoxPresenter* previous = win::SetMessageBoxPresenter(&presenter);
  RunCommand(kCmdRunStart);
  for (int step = 0; step < 200 && RunState().running; ++step) RunCommand(kCmdNext);
  win::SetMessageBoxPresenter(previous);
  ASSERT_FALSE(presenter.texts.empty());
  EXPECT_EQ(presenter.texts.front().rfind("Error starting optimization:", 0), 0u) << presenter.texts.front();
  EXPECT_TRUE(presenter.aliveAfterClose) << "the window was destroyed under the box";
  EXPECT_FALSE(RunState().running);
  // The close asked for is carried out from the message loop.
  std::filesystem::remove(SettingsFilePath());
  for (int i = 0; i < 20 && win::IsWindow(window_); ++i) win::PumpPendingMessages(100);
  EXPECT_FALSE(win::IsWindow(window_));
  EXPECT_TRUE(std::filesystem::exists(SettingsFilePath()));
}

TEST_F(ProgramWithWorkbench, TheWindowKeepsItsSmallestSizeAndRecordsItsPlace) {
  win::Rect small{40, 50, 140, 150};
  win::MoveWindow(window_, small);
  win::Rect r = win::GetWindowRect(window_);
  EXPECT_GE(r.Width() * 15, 2796 - 15);
  EXPECT_GE(r.Height() * 15, 3360 - 15);
  win::MoveWindow(window_, win::Rect{40, 50, 440, 450});
  EXPECT_EQ(Program().windowPlacement[0], 50 * 15);
  EXPECT_EQ(Program().windowPlacement[1], 40 * 15);
  EXPECT_EQ(Program().windowPlacement[2], 400 * 15);
}

TEST_F(ProgramWithWorkbench, TheWindowOpensWithEveryColumnOfItsGridsInView) {
  const win::Rect client = win::GetClientRect(window_);
  for (const Grid* grid : {&ProgressGrid(), &ConformationsGrid()}) {
    int twips = 0;
    for (int w : grid->widths) twips += w;
    EXPECT_GE(client.Width() * 15, twips) << grid->heading;
    // Also as shown, where a title longer than its column widens it.
    EXPECT_GE(client.Width() * 15, grid->ShownTwips()) << grid->heading;
  }
  // The progress grid, in the top third, shows its heading and its rows.
  EXPECT_GE(client.Height() / 3, (ProgressGrid().rows + 1) * 16);
}

TEST_F(ProgramWithWorkbench, ASecondInstanceOfTheUserIsRefused) {
  int status = 0;
  win::WindowHandle second = StartProgram("", &status);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(status, kExitAlreadyRunning);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().text, "Conformational Search is already running.");
  EXPECT_EQ(Boxes().back().caption, "Conformational Search Error");
  EXPECT_TRUE(win::IsWindow(window_));
}

TEST_F(ProgramWithWorkbench, WithoutAWorkbenchItSaysSoAndEnds) {
  EndProgram();
  std::string saved = getenv("XDG_RUNTIME_DIR");
  std::string empty = root_ + "/no-workbench";
  std::filesystem::create_directories(empty);
  std::filesystem::permissions(empty, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
  win::ResetMessageBoxes();
  int status = 0;
  EXPECT_EQ(StartProgram("", &status), 0u);
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(status, kExitNoWorkbench);
  ASSERT_EQ(Boxes().size(), 2u) << BoxTexts();
  EXPECT_EQ(Boxes()[0].text, "Conformational Search must be started by Quelmar\rNo running Quelmar.");
  EXPECT_EQ(Boxes()[1].text, "Conformational Search must be started by Quelmar\rUnable to connect to Quelmar");
  window_ = StartProgram("", &status);
  ASSERT_NE(window_, 0u);
}

// Each case types into one dialog and presses OK: either it closes, or the
// refusal is shown and it stays open (and is then cancelled).
TEST_F(ProgramWithWorkbench, OptionDialogsCheckTheirBoxesInOrder) {
  struct Case {
    OptionDialog dialog;
    std::vector<std::pair<int, std::string>> typed;
    const char* refusal;  // null: OK closes the dialog
    std::function<bool()> holds;
  } cases[] = {
      {OptionDialog::Ranges, {{kIdLowSimul, "0"}}, "Provide an integer greater than or equal to 1.", [] { return Settings().MinVary == 1; }},
      {OptionDialog::Ranges, {{kIdLowSimul, "32767"}}, "Provide an integer less than or equal to 32766.", nullptr},
      {OptionDialog::Ranges, {{kIdLowSimul, "32766"}, {kIdHighSimul, "32767"}}, nullptr,
       [] { return Settings().MinVary == 32766 && Settings().MaxVary == 32767; }},
      {OptionDialog::Ranges, {{kIdLowSimul, "2"}, {kIdHighSimul, "3"}, {kIdLowAcyc, "180"}}, "Provide a value less than 180.",
       // the boxes before the failing one stay stored after Cancel
       [] { return Settings().MinVary == 2 && Settings().MaxVary == 3 && Settings().MinAcyclic == 60; }},
      {OptionDialog::Ranges, {{kIdLowAcyc, "60"}, {kIdHighAcyc, "60"}}, "Provide a value greater than 60.", nullptr},
      {OptionDialog::Ranges, {{kIdLowAcyc, "0.1"}, {kIdHighAcyc, "0.1"}}, "Provide a value greater than 0.100000001490116.", nullptr},
      {OptionDialog::Ranges, {{kIdLowAcyc, "10"}, {kIdHighAcyc, "180"}}, nullptr, [] { return Settings().MaxAcyclic == 180; }},
      {OptionDialog::Ranges, {{kIdLowSimul, "abc"}}, "Provide an integer value.", nullptr},
      {OptionDialog::Optimization, {{kIdMaximumCycles, "0"}}, "Provide an integer greater than or equal to 1.", nullptr},
      {OptionDialog::Optimization, {{kIdUpdate, "0"}}, "Provide an integer greater than or equal to 1.", nullptr},
      {OptionDialog::Optimization, {{kIdRMSGradient, "0"}}, "Provide a value greater than 0.", nullptr},
      {OptionDialog::Limits, {{kIdTriesLimit, "50"}, {kIdOptimLimit, "51"}}, "Provide an integer less than or equal to 50.", nullptr},
      {OptionDialog::Limits, {{kIdTriesLimit, "0"}, {kIdOptimLimit, "0"}, {kIdConfLimit, "0"}}, nullptr,
       [] { return Settings().MaxTries == 0 && Settings().MaxOpts == 0 && Settings().MaxConfs == 0; }},
      // The energy window is chosen: the Metropolis boxes are not looked at.
      {OptionDialog::Method, {{kIdMetropolis0, "warm"}}, nullptr, [] { return Settings().NormalTemperature == 300; }},
      {OptionDialog::Seed, {{kIdRandomNumber, "-1"}}, "Provide a value greater than 0.", nullptr},
  };
  for (const Case& c : cases) {
    ResetSettings();
    win::ResetMessageBoxes();
    intptr_t result = Drive(c.dialog, [&](win::WindowHandle dialog) {
      // A disabled box cannot be typed into: its text is put there instead.
      for (const auto& [id, text] : c.typed)
        if (!win::TypeDialogItemText(dialog, id, text)) win::SetDlgItemText(dialog, id, text);
      win::ClickDialogItem(dialog, kIdOk);
    });
    std::string label = std::to_string(static_cast<int>(c.dialog)) + " " + c.typed.back().second;
    if (c.refusal) {
      EXPECT_EQ(result, win::IDCANCEL) << label;
      ASSERT_EQ(Boxes().size(), 1u) << label << BoxTexts();
      EXPECT_EQ(Boxes()[0].text, c.refusal) << label;
    } else {
      EXPECT_EQ(result, win::IDOK) << label << BoxTexts();
    }
    if (c.holds) {
      EXPECT_TRUE(c.holds()) << label;
    }
  }
}

TEST_F(ProgramWithWorkbench, DialogsEnableTheBoxesOfWhatIsChosen) {
  Drive(OptionDialog::Method, [](win::WindowHandle dialog) {
    EXPECT_FALSE(win::TypeDialogItemText(dialog, kIdMetropolis0, "1"));  // disabled
    win::ClickDialogItem(dialog, kIdAcceptMetropolis);
    Type(dialog, kIdMetropolis0, "300");
    Type(dialog, kIdMetropolis1, "300");
    win::ClickDialogItem(dialog, kIdOk);
  });
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Provide a value greater than 300.");
  EXPECT_EQ(Settings().Acceptance, 1);
  win::ResetMessageBoxes();
  // The Metropolis test divides by the temperature: 0 is refused.
  Drive(OptionDialog::Method, [](win::WindowHandle dialog) {
    Type(dialog, kIdMetropolis0, "0");
    win::ClickDialogItem(dialog, kIdOk);
  });
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Provide a value greater than 0.");
  EXPECT_EQ(Settings().NormalTemperature, 300.0f);
  win::ResetMessageBoxes();
  // An unchecked test keeps its criterion, whatever its box holds.
  intptr_t result = Drive(OptionDialog::Tests, [](win::WindowHandle dialog) {
    Type(dialog, kIdCloseContact, "near");
    win::ClickDialogItem(dialog, kIdCloseContactCheck);
    EXPECT_FALSE(win::TypeDialogItemText(dialog, kIdCloseContact, "x"));
    win::ClickDialogItem(dialog, kIdOk);
  });
  EXPECT_EQ(result, win::IDOK) << BoxTexts();
  EXPECT_FALSE(Settings().TooClose);
  EXPECT_FLOAT_EQ(Settings().TooCloseCriterion, 0.5f);
  // Auto save.
  Drive(OptionDialog::AutoSave, [](win::WindowHandle dialog) {
    win::ClickDialogItem(dialog, kIdAutoSaveCheck);
    win::ClickDialogItem(dialog, kIdOk);
  });
  EXPECT_TRUE(Program().autoSave);
}

TEST_F(ProgramWithWorkbench, ASearchIsSavedAndOpenedAgainWithoutLosingTheWorkbenchsWork) {
  Open("alanine-dipeptide.kvn");
  TakeSystem();
  SearchData& d = Search();
  d.torsionsToVary = {"phi"};
  d.progress.ConfsKept = 1;
  d.progress.Tries = 4;
  d.progress.Optimizations = 3;
  KeptConformation k;
  k.energy = -3.5f;
  k.gradient = 0.01f;
  k.found = 2;
  k.torsions = {-60};
  for (int a = 0; a < 22; ++a) k.coordinates.push_back({static_cast<float>(a), 1.5f, -2});
  d.kept.push_back(k);
  std::filesystem::create_directories(Folder());
  std::string path = Folder() + "/Run1.TVS";
  win::DefaultFileDialogPresenter().QueuePath(path);
  RunCommand(kCmdFileSaveAs);
  ASSERT_TRUE(std::filesystem::exists(path)) << BoxTexts();
  EXPECT_EQ(win::GetWindowText(window_), "Conformational Search - Run1.TVS");
  EXPECT_EQ(Program().recentSearchFiles[0], path);
  EXPECT_FALSE(SearchFile().changed);

  RunCommand(kCmdFileNew);
  EXPECT_TRUE(Search().kept.empty());
  EXPECT_EQ(win::GetWindowText(window_), "Conformational Search");

  // The workbench now holds other, unsaved work: opening asks first.
  Open("water.kvn");
  Link().Exec("[file-needs-saved true]");
  win::ResetMessageBoxes();
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDNO);
  win::DefaultFileDialogPresenter().QueuePath(path);
  RunCommand(kCmdFileOpen);
  ASSERT_EQ(Boxes().size(), 1u) << BoxTexts();
  EXPECT_EQ(Boxes()[0].style & win::MB_TYPEMASK, win::MB_YESNO);
  EXPECT_EQ(Value("atom-count"), "3");
  EXPECT_EQ(SearchFile().fileName, path);
  ASSERT_EQ(Search().kept.size(), 1u);
  EXPECT_EQ(ProgressGrid().Get(0, 1), "1");
  EXPECT_EQ(ProgressGrid().Get(1, 1), "-3.5");
  EXPECT_EQ(ConformationsGrid().Get(0, 5), "phi");
  EXPECT_EQ(ConformationsGrid().Get(1, 5), "-60");

  // Answered Yes: the file's system and its first conformation go in. A
  // Cancel left over from before does not end the read.
  Link().RequestCancel();
  win::ResetMessageBoxes();
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
  win::DefaultFileDialogPresenter().QueuePath(path);
  RunCommand(kCmdFileOpen);
  EXPECT_EQ(Value("atom-count"), "22") << BoxTexts();
  EXPECT_EQ(Value("coordinates(3, 1)"), "2, 1.5, -2");
}

TEST_F(ProgramWithWorkbench, ADamagedSearchFileIsRefusedAndForgotten) {
  std::filesystem::create_directories(Folder());
  std::string path = Folder() + "/damaged.tvs";
  std::ofstream(path) << "[KVN System Description]\r\nKVNLineCount=2\r\natom 1 C1 C ** - 0 0 0 0 0\r\n\r\n[Progress]\r\n";
  AddPreviousFile(path);
  win::DefaultFileDialogPresenter().QueuePath(path);
  RunCommand(kCmdFileOpen);
  ASSERT_EQ(Boxes().size(), 2u) << BoxTexts();
  EXPECT_EQ(Boxes()[1].text, "Error reading file " + path + " at line 4");
  EXPECT_EQ(SearchFile().fileName, "");
  EXPECT_EQ(Program().recentSearchFiles[0], "");
  EXPECT_EQ(win::GetWindowText(window_), "Conformational Search");
}

TEST_F(ProgramWithWorkbench, UnsavedResultsAreOfferedForSavingBeforeTheyGo) {
  Search().progress.ConfsKept = 0;
  SearchFile().changed = true;
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDCANCEL);
  RunCommand(kCmdFileNew);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Save changes to (untitled)?");
  EXPECT_TRUE(SearchFile().changed);
  // Yes, then a cancelled Save As: the window stays.
  win::DefaultMessageBoxPresenter().QueueAnswer(win::IDYES);
  win::SendMessage(window_, win::WM_CLOSE, 0, 0);
  EXPECT_TRUE(win::IsWindow(window_));
}

TEST_F(ProgramWithWorkbench, SelectionDialogsTakeTheWorkbenchsSelectionAndGiveTheUsersBack) {
  Open("alanine-dipeptide.kvn");
  Link().Exec("[select-none][select-atom 7,1]");
  intptr_t result = Drive(OptionDialog::Rings, [](win::WindowHandle dialog) {
    EXPECT_EQ(Value("selected-atom-count"), "0");
    Link().Exec("[select-atom 1,1][select-atom 2,1][select-atom 5,1]");
    win::ClickDialogItem(dialog, kIdRingAdd);
    EXPECT_EQ(win::ListGetCount(dialog, kIdRingList), 1);
    win::ClickDialogItem(dialog, kIdPlainOk);
  });
  EXPECT_EQ(result, win::IDOK) << BoxTexts();
  // The atoms in the workbench's bonded order.
  EXPECT_EQ(Search().rings, (std::vector<std::string>{" 2,1 1,1 5,1 "}));
  EXPECT_EQ(Value("selected-atom-count"), "1");
  EXPECT_EQ(Value("selected-atom"), "7, 1");

  result = Drive(OptionDialog::ToCompare, [](win::WindowHandle dialog) {
    Link().Exec("[select-atom 2,1][select-atom 3,1]");
    win::ClickDialogItem(dialog, kIdToCompareAccept);
    win::ClickDialogItem(dialog, kIdPlainOk);
  });
  EXPECT_EQ(result, win::IDOK);
  EXPECT_EQ(Search().toCompareText, " 2,1 3,1 ");
  EXPECT_EQ(Search().toCompareCount, 2);
  Drive(OptionDialog::ToCompare, [](win::WindowHandle dialog) {
    win::ClickDialogItem(dialog, kIdToCompareDelete);
    win::ClickDialogItem(dialog, kIdPlainOk);
  });
  // Return closes neither of the two: they have no default button.
  for (OptionDialog which : {OptionDialog::Rings, OptionDialog::ToCompare})
    EXPECT_EQ(Drive(which, [](win::WindowHandle dialog) { win::PressDialogKey(dialog, win::VK_RETURN); }), win::IDCANCEL);
  EXPECT_EQ(Search().toCompareCount, 0);
  EXPECT_EQ(Search().toCompareText, "");

  // A change of the workbench's atoms while a dialog is open is not
  // forgotten when it closes.
  for (int i = 0; i < 5; ++i) ServiceLinks(50);  // earlier notices
  RunState().systemChanged = false;
  Drive(OptionDialog::Rings, [](win::WindowHandle) {
    Link().Exec("[select-atom 1,1][menu-edit-clear]");
    for (int i = 0; i < 50 && !RunState().systemChanged; ++i) ServiceLinks(100);
  });
  EXPECT_TRUE(RunState().systemChanged);
  Open("alanine-dipeptide.kvn");

  // A torsion of four bonded atoms, and a selection of two that is none:
  // only the torsion is offered.
  Link().Exec("[multiple-selections true][select-none][select-atom 1,1][select-atom 5,1][select-atom 7,1]"
              "[select-atom 9,1][name-selection phi][select-none][select-atom 1,1][select-atom 5,1]"
              "[name-selection bond][select-none][multiple-selections false]");
  result = Drive(OptionDialog::ChooseTorsions, [](win::WindowHandle dialog) {
    int index = -1;
    for (int i = 0; i < win::ListGetCount(dialog, kIdNamedTors); ++i)
      if (win::ListGetItemText(dialog, kIdNamedTors, i) == "phi") index = i;
    ASSERT_GE(index, 0);
    EXPECT_EQ(win::ListGetCount(dialog, kIdNamedTors), 1);
    win::SelectDialogListItem(dialog, kIdNamedTors, index);
    win::ClickDialogItem(dialog, kIdAddName);
    win::ClickDialogItem(dialog, kIdAddName);  // already there: not listed twice
    EXPECT_EQ(win::ListGetCount(dialog, kIdTorsToVary), 1);
    win::ClickDialogItem(dialog, kIdOk);
  });
  EXPECT_EQ(result, win::IDOK);
  EXPECT_EQ(Search().torsionsToVary, (std::vector<std::string>{"phi"}));
  EXPECT_EQ(ConformationsGrid().Get(0, 5), "phi");
}

TEST_F(ProgramWithWorkbench, ChooseTorsionsSaysHowToNameTorsionsWhenTheWorkbenchHasNone) {
  Open("alanine-dipeptide.kvn");
  win::ResetMessageBoxes();
  int named = -1;
  Drive(OptionDialog::ChooseTorsions, [&named](win::WindowHandle dialog) {
    named = win::ListGetCount(dialog, kIdNamedTors);
    win::ClickDialogItem(dialog, kIdCancel);
  });
  EXPECT_EQ(named, 0);
  ASSERT_EQ(Boxes().size(), 1u) << BoxTexts();
  EXPECT_NE(Boxes()[0].text.find("Select/Name Selection"), std::string::npos) << Boxes()[0].text;
}

TEST_F(ProgramWithWorkbench, ARunStartsOnlyWithWhatItNeedsAndSaysWhatIsMissing) {
  RunCommand(kCmdRunStart);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "No torsions to vary have been selected.  Use Options/Choose Torsions.");
  EXPECT_EQ(Boxes()[0].caption, "Conformational Search Warning");
  win::ResetMessageBoxes();
  Search().torsionsToVary = {"phi"};
  RunCommand(kCmdRunStart);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.rfind("The system has changed since choosing torsions", 0), 0u);
  // With the system taken, a run needs the torsion to be a named torsion of
  // the workbench; without it the run says so and ends with the menus idle.
  Open("alanine-dipeptide.kvn");
  TakeSystem();
  // A search file may hold a Metropolis temperature of 0, which no dialog
  // lets through: the run is refused before anything is sent.
  Settings().Acceptance = 1;
  Settings().NormalTemperature = 0;
  win::ResetMessageBoxes();
  RunCommand(kCmdRunStart);
  ASSERT_EQ(Boxes().size(), 1u) << BoxTexts();
  EXPECT_EQ(Boxes()[0].text, "The Metropolis temperatures must be above 0 K.  Use Options/Search Method.");
  EXPECT_FALSE(RunState().running);
  Settings().Acceptance = 0;
  Settings().NormalTemperature = 300;
  win::ResetMessageBoxes();
  RunCommand(kCmdRunStart);
  ASSERT_EQ(Boxes().size(), 1u) << BoxTexts();
  EXPECT_EQ(Boxes()[0].text, "None of the torsions to vary is a named torsion in Quelmar.  Use Options/Choose Torsions.");
  EXPECT_FALSE(RunState().running);
  EXPECT_FALSE(IsStateChanged());
  win::MenuHandle bar = win::GetMenu(window_);
  EXPECT_FALSE(win::GetMenuState(bar, kCmdRunStart, win::MF_BYCOMMAND) & win::MF_GRAYED);
  EXPECT_TRUE(win::GetMenuState(bar, kCmdCancel, win::MF_BYCOMMAND) & win::MF_GRAYED);
}

TEST_F(ProgramWithWorkbench, AnOptimizationThatNeverBeginsStopsTheRunWithTheWorkbenchsReason) {
  Link().Exec("[status-message \"No optimizable method is chosen\"]");
  RunState().running = true;
  EnableRunMenus(true, true);
  WaitForHost(50);
  for (int i = 0; i < 1000 && RunState().running; ++i) {
    win::PumpPendingMessages(0);
    usleep(10000);
  }
  EXPECT_FALSE(RunState().running);
  EXPECT_FALSE(RunState().waitingForHost);
  ASSERT_EQ(Boxes().size(), 1u) << BoxTexts();
  EXPECT_EQ(Boxes()[0].text, "Quelmar did not begin the optimization.\nNo optimizable method is chosen");
  // Once the workbench has begun, its end is awaited without a limit.
  win::ResetMessageBoxes();
  RunState().running = true;
  WaitForHost(50);
  BackendChanged("backend-active = true");
  for (int i = 0; i < 20; ++i) {
    win::PumpPendingMessages(0);
    usleep(10000);
  }
  EXPECT_TRUE(RunState().running);
  EXPECT_TRUE(Boxes().empty());
  BackendChanged("backend-active = false");
  EXPECT_TRUE(RunState().stepReady);
  RunCommand(kCmdNext);
  EXPECT_FALSE(RunState().running);
}

TEST_F(ProgramWithWorkbench, ChangingTheWorkbenchsAtomsIsNoticedThroughTheLinks) {
  Open("alanine-dipeptide.kvn");
  TakeSystem();
  EXPECT_FALSE(RunState().systemChanged);
  Link().Exec("[open-file \"" + testing::SamplePath("water.kvn") + "\"]");
  for (int i = 0; i < 50 && !RunState().systemChanged; ++i) ServiceLinks(100);
  EXPECT_TRUE(RunState().systemChanged);
}

TEST_F(ProgramWithWorkbench, CopyTakesTheSelectedCellsOfTheFocusedGrid) {
  win::SendMessage(window_, win::WM_COMMAND, win::MakeWParam(kIdProgressGrid, win::EN_SETFOCUS), 0);
  Grid& g = ProgressGrid();
  const char* cells[2][3] = {{"a", "b", "c"}, {"d", "e", "f"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) g.Set(r, c, cells[r][c]);
  g.row = 0, g.column = 0, g.selectionRow = 1, g.selectionColumn = 2;
  RunCommand(kCmdEditCopy);
  auto bytes = win::GetClipboardData(win::CF_TEXT);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "a\tb\tc\r\nd\te\tf");
}

}  // namespace
}  // namespace confsearch

namespace confsearch {
namespace {

// The character position in a grid's view where `text` begins on the view's
// line `line`.
int ViewPositionOf(win::WindowHandle view, int line, const std::string& text) {
  size_t at = win::RichEditGetLine(view, line).find(text);
  EXPECT_NE(at, std::string::npos) << text << " on line " << line << ": " << win::RichEditGetLine(view, line);
  return win::RichEditLineIndex(view, line) + static_cast<int>(at);
}

void ClickInView(win::WindowHandle view, int position, uint32_t keys = 0) {
  win::RichEditUserMouse(view, win::WM_LBUTTONDOWN, keys | win::MK_LBUTTON, position);
  win::RichEditUserMouse(view, win::WM_LBUTTONUP, keys, position);
}

// Values longer than their column's design width (a gradient of ten digits)
// still stand under their titles, and the cell the user clicks is the one
// that Put Molecule puts into the workbench and Copy copies.
TEST_F(ProgramWithWorkbench, TheCellTheUserClicksIsTheOnePutAndCopied) {
  Open("alanine-dipeptide.kvn");
  TakeSystem();
  SearchData& d = Search();
  d.torsionsToVary = {"phi", "psi"};
  AddTorsionColumns();
  struct Row {
    float energy, gradient;
    int32_t found, used;
    float phi, psi, x;
  };
  const Row rows[] = {
      {-3.5f, 0.009274986f, 12, 3, -61.29441f, 120.5f, 1},
      {-3.25f, 0.0097322f, 7, 1234567, 118.2139f, -0.5f, 2},
      {-2.125f, 0.01f, 1, 0, 5, 92.60284f, 3},
  };
  for (const Row& r : rows) {
    KeptConformation k;
    k.energy = r.energy;
    k.gradient = r.gradient;
    k.found = r.found;
    k.used = r.used;
    k.torsions = {r.phi, r.psi};
    for (int a = 0; a < 22; ++a) k.coordinates.push_back({r.x, static_cast<float>(a), 0.5f});
    d.kept.push_back(k);
  }
  d.progress.ConfsKept = 3;
  d.progress.Tries = d.progress.Optimizations = 3;
  UpdateResults(false);

  const win::WindowHandle view = ConformationsGrid().view;
  // Line 0 is the heading, line 1 the titles, line 1 + i the row i.
  const std::string titles = win::RichEditGetLine(view, 1);
  const char* columnTitles[] = {"Index", "Energy", "Gradient", "Found", "Used", "phi", "psi"};
  for (int i = 1; i <= 3; ++i) {
    const std::string line = win::RichEditGetLine(view, 1 + i);
    for (int c = 0; c < 7; ++c) {
      const std::string value = ConformationsGrid().Get(i, c);
      const size_t column = titles.find(columnTitles[c]);
      ASSERT_NE(column, std::string::npos);
      EXPECT_EQ(line.compare(column, value.size(), value), 0)
          << columnTitles[c] << " of row " << i << ":\n" << titles << "\n" << line;
      if (column > 0) EXPECT_EQ(line[column - 1], ' ') << line;
    }
  }

  // A click on the second row's energy: Put Molecule puts the second conformation.
  ClickInView(view, ViewPositionOf(view, 3, "-3.25"));
  EXPECT_EQ(ConformationsGrid().row, 2);
  EXPECT_EQ(ConformationsGrid().column, 1);
  RunCommand(kCmdEditPut);
  EXPECT_EQ(Value("coordinates(3, 1)"), "2, 2, 0.5") << BoxTexts();

  // Click on the first row's gradient, Shift+click on the third row's phi:
  // Copy takes those rows and columns behind the index and energy.
  ClickInView(view, ViewPositionOf(view, 2, "0.009274986"));
  ClickInView(view, win::RichEditLineIndex(view, 4) + static_cast<int>(titles.find("phi")), win::MK_SHIFT);
  RunCommand(kCmdEditCopy);
  auto bytes = win::GetClipboardData(win::CF_TEXT);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
            "Index\tEnergy\tGradient\tFound\tUsed\tphi\r\n"
            "1\t-3.5\t0.009274986\t12\t3\t-61.29441\r\n"
            "2\t-3.25\t0.0097322\t7\t1234567\t118.2139\r\n"
            "3\t-2.125\t0.01\t1\t0\t5");
}

}  // namespace
}  // namespace confsearch
