// The help in the running program: the Help menu, context help on a menu
// command, help-command on an item or a command, and the manual and
// tutorials each reach their page of the installed help; the shipped pages
// are what the tool makes from the program's texts, and their links lead to
// pages and anchors that exist.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "command/main_loop.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/statement_executor.h"
#include "lexory/ids.h"
#include "platform/win/help_display.h"

#include "script_answers.h"

namespace {

namespace fs = std::filesystem;

using startup_scripts::ReadText;

const fs::path kSource = fs::path(QUELMAR_TEST_DATA) / "../..";
const fs::path kHelp = kSource / "data/help";

// The page part of a shown page (the path after the program folder's data/help/).
std::string PageOf(const std::string& shown) {
  const size_t at = shown.find("data/help/");
  return at == std::string::npos ? shown : shown.substr(at + 10);
}

class HelpStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("quelmar-help-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int Run(void (*probe)()) {
    const fs::path script = folder_ / "run.scr";
    std::ofstream(script) << "declare-integer ready\nready = 1\n";
    std::string path = script.string();
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    return RunQuelmarApp(3, argv, probe);
  }

  fs::path folder_;
};

// What each way of calling up help showed, in the order below.
std::vector<std::string> g_shown;
std::vector<bool> g_succeeded;

void Note() {
  const auto& requests = platform::win::HelpRequests();
  g_shown.push_back(requests.empty() ? "(nothing)" : PageOf(requests.back().page));
}

TEST_F(HelpStartup, EveryWayOfCallingUpHelpReachesItsPage) {
  g_shown.clear();
  ASSERT_EQ(Run([] {
              DispatchMenuCommand(kMenuHelpIndex);
              Note();
              DispatchMenuCommand(kMenuHelpUsingHelp);
              Note();
              DispatchMenuCommand(kMenuHelpQuelmarManual);
              Note();
              DispatchMenuCommand(kMenuHelpQuelmarTutorials);
              Note();
              DispatchMenuCommand(kMenuHelpModelingTaviroTutorials);
              Note();
              // Help on a menu command instead of running it.
              EnterContextHelpMode();
              DispatchMenuCommand(kMenuFileSave);
              Note();
              ExecuteCommandText("help-command open-file");
              Note();
              ExecuteCommandText("help-command menu-edit-undo");
              Note();
              // A context the pages do not explain opens the contents.
              ShowHelp(platform::win::HELP_CONTEXT, 368);
              Note();
            }),
            0);
  const std::vector<std::string> expected = {
      "index.html",
      "using-help.html",
      "manual.html",
      "tutorials.html",
      "modeling.html",
      "menus.html#" + std::to_string(kMenuFileSave),
      "statements.html#" + std::to_string(kItemOpenFile),
      "menus.html#" + std::to_string(kMenuEditUndo),
      "index.html",
  };
  EXPECT_EQ(g_shown, expected);
}

// Help > Home and Compute > QSAR Properties where their companion programs
// are not installed: Home shows the help's home page, QSAR Properties one box
// that names what is missing; neither tries to start a program that is not
// there.
TEST_F(HelpStartup, HomeAndQsarPropertiesWithoutTheirProgramsLeadSomewhere) {
  static std::string shown;
  static std::vector<std::string> boxes;
  struct Boxes : MessageBoxPresenter {
    int32_t Show(const char* text, const char*, uint32_t) override {
      boxes.push_back(text);
      return kAnswerOk;
    }
  };
  static Boxes recorder;
  boxes.clear();
  ASSERT_EQ(Run([] {
              SetMessageBoxPresenter(&recorder);
              DispatchMenuCommand(kMenuHelpHome);
              shown = platform::win::HelpRequests().empty() ? "" : PageOf(platform::win::HelpRequests().back().page);
              DispatchMenuCommand(kMenuComputeQsarProperties);
              SetMessageBoxPresenter(nullptr);
            }),
            0);
  EXPECT_EQ(shown, "index.html");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("vudodo.exe"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("does not include"), std::string::npos) << boxes[0];
}

// A help file the user keeps in the folder chosen for it comes first.
TEST_F(HelpStartup, TheManualInTheRememberedFolderComesBeforeTheInstalledPage) {
  static fs::path manual;
  manual = folder_ / "reference" / "quelmarreference.chm";
  fs::create_directories(manual.parent_path());
  std::ofstream(manual) << "a compiled manual";
  static std::string shown;
  ASSERT_EQ(Run([] {
              GetProgramPaths().quelmarReferenceFolder = manual.parent_path().string() + "/";
              DispatchMenuCommand(kMenuHelpQuelmarManual);
              shown = platform::win::HelpRequests().empty() ? "" : platform::win::HelpRequests().back().page;
            }),
            0);
  EXPECT_EQ(shown, manual.string());
}

TEST(HelpPages, TheShippedPagesAreWhatTheToolMakes) {
  // The menu bar as this build's program makes it.
  const std::string command = "python3 " + (kSource / "tools/help/make_help.py").string() + " --check --program " +
                              std::string(QUELMAR_BIN_DIR) + "/quelmar-menu-bar";
  EXPECT_EQ(std::system(command.c_str()), 0) << "data/help differs from what tools/help/make_help.py makes";
}

// Every link between the pages leads to a page that exists and, with an
// anchor, to an element of that page with that id; every page of the topic
// map exists too.
TEST(HelpPages, EveryLinkAndTopicLeadsToAnExistingPageAndAnchor) {
  std::map<std::string, std::set<std::string>> ids;
  std::map<std::string, std::string> texts;
  const std::regex idPattern(R"re(id="([^"]+)")re");
  for (const auto& entry : fs::directory_iterator(kHelp)) {
    if (entry.path().extension() != ".html") continue;
    const std::string name = entry.path().filename().string();
    texts[name] = ReadText(entry.path());
    for (std::sregex_iterator it(texts[name].begin(), texts[name].end(), idPattern), end; it != end; ++it)
      ids[name].insert((*it)[1]);
  }
  ASSERT_TRUE(texts.count("index.html"));
  auto check = [&](const std::string& from, const std::string& target) {
    const size_t hash = target.find('#');
    const std::string page = hash == 0 ? from : target.substr(0, hash);
    ASSERT_TRUE(texts.count(page)) << from << " -> " << target;
    if (hash != std::string::npos)
      EXPECT_TRUE(ids[page].count(target.substr(hash + 1))) << from << " -> " << target;
  };
  const std::regex hrefPattern(R"re(href="([^"]+)")re");
  for (const auto& [name, text] : texts)
    for (std::sregex_iterator it(text.begin(), text.end(), hrefPattern), end; it != end; ++it) check(name, (*it)[1]);
  std::istringstream map(ReadText(kHelp / platform::win::kHelpTopicMap));
  for (std::string line; std::getline(map, line);) {
    if (line.empty() || line[0] == '#') continue;
    check("topics.txt", line.substr(line.find('\t') + 1));
  }
}

}  // namespace
