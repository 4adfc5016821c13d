// A Tcl/Tk script keeps a Tk window open (under xvfb-run) while the
// workbench's one loop serves it and, at the same time, a client program's
// conversation: the client reads what the script set and gives the answer
// the script waits for, and the script then closes its window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "apps/workbench_app.h"
#include "platform/dde/dde.h"

namespace fs = std::filesystem;
namespace dde = platform::dde;

namespace {

// Two threads run the exchange: the test body calls the workbench, and RunClient talks to it from
// a second thread, reporting only through the atomic flags here. The script and the client keep
// step through two workbench integers. The script sets tk-open to 1 once its window is mapped, the
// client then sets client-answer to 42, and the script polls for that value and closes the window.
// The outcome is read afterwards from the flags and from two files in a temporary folder.
struct ClientRecord {
  std::atomic<bool> connected{false};
  std::atomic<bool> sawWindowOpen{false};
  std::atomic<bool> answered{false};
};

// Cuts trailing NULs, so a terminator does not stay in the text; data of nothing but NULs gives an
// empty string.
std::string Text(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The client: connects as soon as the workbench serves, waits until the
// script's window is open, then answers.
void RunClient(ClientRecord* record) {
  auto client = dde::Instance::Create([](const dde::CallbackArgs&) { return dde::CallbackResult{}; },
                                      dde::APPCMD_CLIENTONLY);
  if (!client) return;
  // One deadline covers both connecting and waiting for the window; the second loop gets only what
  // the first has left.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  dde::ConversationHandle conversation = 0;
  while (conversation == 0 && std::chrono::steady_clock::now() < deadline) {
    conversation = client->Connect("Quelmar", "System", nullptr, 1000);
    if (conversation == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (conversation == 0) return;
  record->connected = true;
  while (std::chrono::steady_clock::now() < deadline) {
    dde::TransactionResult r = client->Request(conversation, "tk-open", dde::CF_TEXT, 5000);
    // A '1' anywhere in the reply is enough, so the layout of the answer around the value does not
    // matter.
    if (r.ok && Text(r.data).find('1') != std::string::npos) {
      record->sawWindowOpen = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!record->sawWindowOpen) return;
  std::string statement = "client-answer = 42";
  std::vector<uint8_t> bytes(statement.begin(), statement.end());
  bytes.push_back(0);
  record->answered = client->Execute(conversation, dde::CF_TEXT, bytes, 5000).ok;
  client->Disconnect(conversation);
}

TEST(TclTkWindow, StaysServedWithTheWorkbenchWhileAClientIsServedToo) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "Tk needs a display: run under xvfb-run";
  if (QCoreApplication::instance() != nullptr)
    GTEST_SKIP() << "another test made this process's Qt application: run this test alone";
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/ql-tcl-tk-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path folder = pattern;
  auto path = [&](const char* name) { return (folder / name).string(); };
  // The stream is a temporary, so the file is flushed and closed before the workbench starts. In
  // the script, the two timers keep a missing Map event or a missing answer from hanging the run.
  // The Destroy handler checks %W because a binding on the toplevel also fires for the label
  // inside it.
  std::ofstream(folder / "window.tcl") << R"(package require Tk
tvExec declare-integer tk-open
tvExec declare-integer client-answer
tvExec query-response-has-tag false
label .l -text "waiting for a client"
pack .l
# The window is mapped only once Tk's X events are served.
bind . <Map> {set ::mapped 1}
set giveUp [after 20000 {set ::mapped 0}]
vwait ::mapped
after cancel $giveUp
tvExec tk-open = 1
set ::closedBy timeout
proc poll {} {
  if {[tvQuery client-answer] == 42} {
    set ::closedBy client
    destroy .
    return
  }
  after 20 poll
}
after 30000 {destroy .}
poll
bind . <Destroy> {
  if {"%W" eq "."} {
    set f [open {)" + path("seen.txt") + R"(} w]
    puts $f "mapped=$::mapped closed-by=$::closedBy"
    close $f
  }
}
)";
  std::ofstream(folder / "main.scr") << "read-tcl-script \"" << path("window.tcl") << "\"\nofile-open \""
                                       << path("after.txt") << "\"\nclient-answer ?\n";

  ClientRecord record;
  // Must start before RunQuelmarApp, which holds this thread until the workbench ends; the client
  // retries until it is served.
  std::thread client(RunClient, &record);
  std::string script = path("main.scr");
  char program[] = "quelmar";
  char headless[] = "-headless";
  char* argv[] = {program, headless, script.data(), nullptr};
  int code = RunQuelmarApp(3, argv);
  // The client writes to a local of this function, so it must have ended before the flags are
  // judged and the record goes away.
  client.join();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(record.connected);
  EXPECT_TRUE(record.sawWindowOpen);
  EXPECT_TRUE(record.answered);
  std::ifstream seen(folder / "seen.txt");
  std::string line;
  std::getline(seen, line);
  EXPECT_EQ(line, "mapped=1 closed-by=client");
  std::stringstream after;
  after << std::ifstream(folder / "after.txt").rdbuf();
  EXPECT_NE(after.str().find("42"), std::string::npos) << after.str();
  fs::remove_all(folder);
}

}  // namespace
