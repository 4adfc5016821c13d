// The Help menu: the contents and help on help, the help topics, Home, and
// Help > Quelmar Manual, Quelmar Tutorials and Modeling Tutorials.
//
// Each opens its help file from the folder the user chose for it (kept in the
// settings); when that folder does not hold it, the page installed with the
// program's help takes its place. When neither is there the user is told and
// asked to find the file, and the folder of the file found is remembered.
#include "shell/help_menu.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "command/companion_programs.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/registry_settings.h"
#include "command/window_title.h"
#include "files/file_dialogs.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"
#include "platform/win/help_display.h"

namespace shell {

namespace {

struct HelpBook {
  int32_t command;
  const char* fileName;       // the file in the remembered folder
  const char* installedPage;  // its page among the installed help pages
  std::string ProgramPaths::*folder;
  const char* missing;        // said when neither is found
};

const HelpBook kBooks[] = {
    {kMenuHelpModelingTaviroTutorials, "ruzaradoda.roz", "modeling.html", &ProgramPaths::tutorFolder,
     "I can't find the tutorials!.  Please navigate to the appropriate RUZARADODA.ROZ file."},
    {kMenuHelpQuelmarManual, "quelmarreference.chm", "manual.html", &ProgramPaths::quelmarReferenceFolder,
     "I can't find the reference manual!.  Please navigate to the appropriate QUELMARREFERENCE.CHM file.\n"
     "Normailly this file is in the Quelmar\\Reference folder"},
    {kMenuHelpQuelmarTutorials, "quelmartutor.chm", "tutorials.html", &ProgramPaths::quelmarTutorFolder,
     "I can't find the tutorials!.  Please navigate to the appropriate QUELMARTUTOR.CHM file.\n"
     "Normailly this file is in the Quelmar\\Tutorials folder"},
};

constexpr const char* kHomeProgram = "zuravi.exe";

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ShowContents(const std::string& file) {
  if (!IsFile(file)) return false;
  platform::win::HelpRequest request;
  request.file = file;
  request.command = platform::win::HELP_CONTENTS;
  return platform::win::ShowHelp(request);
}

// The folder of the installed help pages (the folder of the contents page).
std::string InstalledHelpFolder() {
  std::string contents;
  BuildResourcePath(kHelpContentsFile, platform::ProgramFolder().c_str(), &contents);
  const size_t slash = contents.rfind('/');
  return slash == std::string::npos ? std::string() : contents.substr(0, slash + 1);
}

void OpenHelpBook(int32_t id) {
  for (const HelpBook& book : kBooks) {
    if (book.command != id) continue;
    std::string& folder = GetProgramPaths().*book.folder;
    std::string remembered = folder;
    if (!remembered.empty() && remembered.back() != '/') remembered += '/';
    if (ShowContents(remembered + book.fileName)) return;
    if (ShowContents(InstalledHelpFolder() + book.installedPage)) return;
    ShowSinkBox(book.missing, "Error", kBoxOk);
    std::string chosen;
    if (OpenTutorialFile(&chosen) == 0) return;
    const size_t slash = chosen.rfind('/');
    if (slash != std::string::npos) folder = chosen.substr(0, slash + 1);
    return;
  }
}

// Home: the home program when it is installed; else the home page of the
// help installed with the program, so that the item always leads somewhere.
void OpenHome() {
  if (IsCompanionInstalled(kHomeProgram)) {
    SpawnModule(kHomeProgram);
    return;
  }
  if (ShowContents(InstalledHelpFolder() + "index.html")) return;
  SpawnModule(kHomeProgram);  // neither: the start says what is missing
}

}  // namespace

void RegisterHelpMenu() {
  constexpr MenuBarMenu kHelp = MenuBarMenu::Help;
  auto contextHelp = [](int32_t id) { ShowHelp(platform::win::HELP_CONTEXT, static_cast<uintptr_t>(id)); };
  RegisterMenuCommand({.id = kMenuHelpIndex, .caption = "&Index", .place = {kHelp, 0, 0}, .handler = contextHelp});
  RegisterMenuCommand({.id = kMenuHelpUsingHelp, .caption = "&Using Help", .place = {kHelp, 0, 1}, .handler = contextHelp});
  // The help topics a script can open by name; no item shows them.
  for (int32_t id : {kMenuHelpTopicA, kMenuHelpTopicB, kMenuHelpTopicC, kMenuHelpTopicD, kMenuHelpTopicE})
    RegisterMenuCommand({.id = id, .handler = contextHelp});
  RegisterMenuCommand({.id = kMenuHelpQuelmarManual,
                       .caption = "Quelmar &Manual",
                       .place = {kHelp, 1, 0},
                       .handler = OpenHelpBook});
  RegisterMenuCommand({.id = kMenuHelpQuelmarTutorials,
                       .caption = "Quelmar &Tutorials",
                       .place = {kHelp, 1, 1},
                       .handler = OpenHelpBook});
  RegisterMenuCommand({.id = kMenuHelpModelingTaviroTutorials,
                       .caption = "M&odeling Tutorials",
                       .place = {kHelp, 1, 2},
                       .handler = OpenHelpBook});
  RegisterMenuCommand({.id = kMenuHelpHome,
                       .caption = "&Home",
                       .place = {kHelp, 1, 3},
                       .handler = [](int32_t) { OpenHome(); }});
}

}  // namespace shell
