// Tcl scripts run by the real workbench, headless and without a display: a
// command-line script runs read-tcl-script, and the Tcl script drives the
// workbench through tvExec, tvQuery and copyfile, waits on Tcl's own timers
// (served by the workbench's loop), starts a client program, fails, or exits.
// What the Tcl script saw it writes to a file; what the workbench kept, the
// command-line script writes to its output file afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "apps/workbench_app.h"
#include "shell/tcl_bridge.h"

using namespace shell;

namespace fs = std::filesystem;

namespace {

class TclScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ql-tcl-scripts-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // No display: Tk is not started, and nothing may wait for a window.
    if (const char* display = std::getenv("DISPLAY")) display_ = display;
    ::unsetenv("DISPLAY");
  }
  void TearDown() override {
    if (!display_.empty()) ::setenv("DISPLAY", display_.c_str(), 1);
    fs::remove_all(folder_);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& name) const { return fs::exists(folder_ / name); }

  // Runs the command-line script `main.scr` in a headless workbench.
  int RunWorkbench(const std::string& script) {
    Write("main.scr", script);
    std::string path = Path("main.scr");
    char program[] = "quelmar";
    char headless[] = "-headless";
    char* argv[] = {program, headless, path.data(), nullptr};
    return RunQuelmarApp(3, argv);
  }

  // "label|code|result" lines written by the Tcl script's check procedure.
  std::map<std::string, std::string> Checks(const std::string& name) const {
    std::map<std::string, std::string> out;
    std::istringstream in(Read(name));
    for (std::string line; std::getline(in, line);) {
      size_t bar = line.find('|');
      if (bar != std::string::npos) out[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return out;
  }

  // A Tcl procedure that runs a script and writes how it ended.
  std::string CheckProc(const std::string& file) const {
    return "set out [open {" + Path(file) + "} w]\n"
           "proc check {label script} {\n"
           "  global out\n"
           "  set code [catch {uplevel #0 $script} result]\n"
           "  puts $out \"$label|$code|[string map {\\n { }} $result]\"\n"
           "  flush $out\n"
           "}\n";
  }

  fs::path folder_;
  std::string display_;
};

TEST_F(TclScriptsTest, AScriptSetsAndQueriesItemsCopiesFilesAndWaitsOnItsTimers) {
  Write("source.txt", "first line\nsecond line\n");
  Write("destination.txt", "an older file that is replaced\n");
  // A client program: it writes the arguments it was started with.
  Write("client.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/client-args.txt\"\n");
  fs::permissions(folder_ / "client.sh", fs::perms::owner_all);
  Write("drive.tcl", CheckProc("checks.txt") + R"(
tvExec declare-integer answer
tvExec answer = 41
# A script context tags its replies unless told otherwise.
check query-tagged {tvQuery answer}
tvExec query-response-has-tag false
# Several statements, one per line, in one call.
check several {tvExec "answer = 42\ndeclare-double ratio\nratio = 0.25"}
check query {tvQuery answer}
check query-real {tvQuery ratio}
check exec-no-words {tvExec}
check query-no-words {tvQuery}
check exec-unknown {tvExec no-such-statement-here}
check query-unknown {tvQuery no-such-item-here}
# The words of one call make one statement: a second command is an argument.
check two-commands-one-line {tvExec no-operation no-operation}
check two-commands-two-lines {tvExec "no-operation\nno-operation"}
check copy {copyfile {)" + Path("source.txt") + "} {" + Path("destination.txt") + R"(}}
check copy-missing {copyfile {)" + Path("missing.txt") + "} {" + Path("x.txt") + R"(}}
check copy-one-name {copyfile a}
# Tcl's timers run while the workbench's loop waits.
after 30 {set ::waited 1}
vwait ::waited
check waited {set ::waited}
# A client program gets the workbench's topic on its command line.
check client {tvExec {execute-client ")" + Path("client.sh") + R"( first"}}
set tries 0
while {![file exists {)" + Path("client-args.txt") + R"(}] && [incr tries] < 500} {after 10}
check client-started {expr {$tries < 500}}
# A script run from inside a script, in an interpreter of its own.
check nested {tvExec {read-tcl-script ")" + Path("nested.tcl") + R"("}}
check nested-set {tvQuery answer}
check nested-apart {info exists ::fromNested}
close $out
)");
  Write("nested.tcl", "set ::fromNested 1\ntvExec answer = [expr {[tvQuery answer] + 1}]\n");
  // A second script of the same session sees what the first one left.
  Write("second.tcl", "tvExec answer = [expr {[tvQuery answer] * 2}]\n");
  int code = RunWorkbench("read-tcl-script \"" + Path("drive.tcl") + "\"\nread-tcl-script \"" + Path("second.tcl") +
                          "\"\nofile-open \"" + Path("after.txt") + "\"\nanswer ?\n");
  EXPECT_EQ(code, 0);
  std::map<std::string, std::string> checks = Checks("checks.txt");
  EXPECT_EQ(checks["several"], "0|");
  EXPECT_EQ(checks["query"], "0|42");
  EXPECT_EQ(checks["query-real"].substr(0, 6), "0|0.25");
  EXPECT_EQ(checks["exec-no-words"], "1|ERROR: tvExec requires TVL command as its parameter");
  EXPECT_EQ(checks["query-no-words"], "1|ERROR: tvQuery requires QSV name as the parameter");
  EXPECT_EQ(checks["exec-unknown"], "1|ERROR: incorrect execution of Taviro script");
  EXPECT_EQ(checks["query-unknown"], "1|ERROR: incorrect query of Taviro variable");
  EXPECT_EQ(checks["two-commands-one-line"], "1|ERROR: incorrect execution of Taviro script");
  EXPECT_EQ(checks["two-commands-two-lines"], "0|");
  EXPECT_EQ(checks["query-tagged"], "0|answer = 41");
  EXPECT_EQ(checks["copy"], "0|");
  EXPECT_EQ(Read("destination.txt"), "first line\nsecond line\n");
  EXPECT_EQ(checks["copy-missing"],
            "1|ERROR: can not copy file " + Path("missing.txt") + " into " + Path("x.txt"));
  EXPECT_FALSE(Exists("x.txt"));
  EXPECT_EQ(checks["copy-one-name"], "1|ERROR: copyfile requires source and destination filenames");
  EXPECT_EQ(checks["waited"], "0|1");
  EXPECT_EQ(checks["client"], "0|");
  EXPECT_EQ(checks["client-started"], "0|1");
  EXPECT_EQ(checks["nested"], "0|");
  EXPECT_EQ(checks["nested-set"], "0|43");
  EXPECT_EQ(checks["nested-apart"], "0|0");
  std::string clientArgs = Read("client-args.txt");
  EXPECT_EQ(clientArgs.rfind("first\n-hinst:DevuRuvido-", 0), 0u) << clientArgs;
  // The workbench kept what the script set, and the command-line script went on.
  EXPECT_NE(Read("after.txt").find("86"), std::string::npos) << Read("after.txt");
}

TEST_F(TclScriptsTest, AFailingScriptStopsItsStatementNamingTheLine) {
  Write("fails.tcl", "tvExec declare-integer reached\ntvExec reached = 1\nerror {the script gave up}\ntvExec reached = 2\n");
  testing::internal::CaptureStderr();
  int code = RunWorkbench("ofile-open \"" + Path("out.txt") + "\"\nread-tcl-script \"" + Path("fails.tcl") +
                          "\"\nreached ?\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  std::string out = Read("out.txt") + err;
  EXPECT_NE(out.find("The Tcl script \"" + Path("fails.tcl") + "\" stopped at line 3: the script gave up"),
            std::string::npos)
      << out;
}

TEST_F(TclScriptsTest, ExitEndsTheScriptEvenInsideACatchAndThenTheWorkbench) {
  Write("exits.tcl", "tvExec declare-integer seen\ntvExec seen = 1\n"
                     "set f [open {" + Path("before.txt") + "} w]; puts $f [tvQuery seen]; close $f\n"
                     "catch {exit}\n"
                     "tvExec seen = 2\n"
                     "close [open {" + Path("continued.txt") + "} w]\n");
  testing::internal::CaptureStderr();
  RunWorkbench("read-tcl-script \"" + Path("exits.tcl") + "\"\nofile-open \"" + Path("after.txt") + "\"\nseen ?\n");
  const std::string err = testing::internal::GetCapturedStderr();
  // The end of the program has its reason.
  EXPECT_NE(err.find("The Tcl script \"" + Path("exits.tcl") + "\" called exit"), std::string::npos) << err;
  EXPECT_EQ(Read("before.txt"), "seen = 1\n");
  EXPECT_FALSE(Exists("continued.txt"));
  // The workbench took its Exit road: nothing after the script ran.
  EXPECT_FALSE(Exists("after.txt"));
}

// A Tcl script that starts itself, directly or through a text script,
// stops at the nesting limit with its message; the workbench goes on.
TEST_F(TclScriptsTest, ScriptsThatStartThemselvesThroughTclStopAtTheLimit) {
  Write("self.tcl", "tvExec {read-tcl-script \"" + Path("self.tcl") + "\"}\n");
  Write("via.tcl", "tvExec {read-script \"" + Path("via.scr") + "\"}\n");
  Write("via.scr", "read-tcl-script \"" + Path("via.tcl") + "\"\n");
  for (const char* start : {"self.tcl", "via.tcl"}) {
    SCOPED_TRACE(start);
    testing::internal::CaptureStderr();
    RunWorkbench("ignore-errors = yes\nread-tcl-script \"" + Path(start) + "\"\nofile-open \"" + Path("after.txt") +
                 "\"\nmolecule-count ?\nofile-close\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Scripts are nested more than 32 deep"), std::string::npos) << err.substr(0, 2000);
    EXPECT_NE(Read("after.txt").find("molecule-count"), std::string::npos) << "the workbench went on";
    fs::remove(folder_ / "after.txt");
  }
}

// Commands nested in brackets deeper than Tcl can parse are refused before
// Tcl sees them, naming the script and the line; the workbench goes on. A
// script nested as deep as real ones are runs.
TEST_F(TclScriptsTest, ScriptsNestedBeyondTclsLimitAreRefused) {
  const struct {
    int depth;
    bool runs;
  } kCases[] = {{100000, false}, {100, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.depth);
    std::string nested;
    for (int i = 0; i < c.depth; ++i) nested += "[list ";
    nested += "1";
    nested.append(static_cast<size_t>(c.depth), ']');
    Write("deep.tcl", "\nset x " + nested + "\nclose [open {" + Path("ran.txt") + "} w]\n");
    testing::internal::CaptureStderr();
    RunWorkbench("ignore-errors = yes\nread-tcl-script \"" + Path("deep.tcl") + "\"\nofile-open \"" +
                 Path("after.txt") + "\"\nmolecule-count ?\nofile-close\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Exists("ran.txt"), c.runs);
    if (!c.runs) {
      EXPECT_NE(err.find("The Tcl script \"" + Path("deep.tcl") + "\" nests commands in brackets more than 1000 deep "
                         "(line 2)"),
                std::string::npos)
          << err.substr(0, 2000);
    }
    EXPECT_NE(Read("after.txt").find("molecule-count"), std::string::npos) << "the workbench went on";
    fs::remove(folder_ / "after.txt");
    fs::remove(folder_ / "ran.txt");
  }
}

TEST_F(TclScriptsTest, TheConsoleNeedsADisplayAndSaysSo) {
  testing::internal::CaptureStderr();
  int code = RunWorkbench("read-tcl-script console:\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("The Tcl console cannot be opened"), std::string::npos) << err;
}

TEST_F(TclScriptsTest, MissingLibrariesAreNamedAndTheScriptGoesOn) {
  if (AreTclLibrariesLoaded()) GTEST_SKIP() << "Tcl is loaded in this process already: run this test alone";
  Write("never.tcl", "close [open {" + Path("ran.txt") + "} w]\n");
  testing::internal::CaptureStderr();
  SetTclLibraryFolder(Path("no-libraries-here"));
  int code = RunWorkbench("read-tcl-script \"" + Path("never.tcl") + "\"\nofile-open \"" + Path("after.txt") +
                          "\"\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("The Tcl library \"" + Path("no-libraries-here") + "/libtcl8.6.so\" cannot be loaded"),
            std::string::npos)
      << err;
  EXPECT_FALSE(Exists("ran.txt"));
  EXPECT_TRUE(Exists("after.txt"));
}

}  // namespace
