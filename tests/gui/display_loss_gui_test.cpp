// The workbench's display goes away under it (the X server ends): the
// program ends with a plain word and status 1, as a close would have ended
// it (a run and its server stopped), instead of aborting in the toolkit's
// teardown. Each case runs the real program on an X server of its own and
// ends that server while the program waits in its loop or computes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program started with extra environment and its output in a file (the
// descriptors without close-on-exec stay open in it).
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const fs::path& output) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& extra : extraEnv) {
    const std::string key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
    env.push_back(extra);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The status of a child that ends within the time, or -1 (it is then killed).
int WaitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// The processes the program started (the computation server among them).
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) children.push_back(child);
  }
  return children;
}

bool Gone(pid_t pid) {
  // A child handed on to the system's reaper ends, and is reaped, soon.
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string word, name, state;
    stat >> word >> name >> state;
    if (state == "Z") return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How many pixels of the X server's screen (the XWD file it keeps with
// -fbdir) show the colour of carbon's sticks, cyan: the molecule is drawn.
int CyanPixelsOnScreen(const fs::path& screenFile) {
  std::ifstream in(screenFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](size_t index) -> uint32_t {
    const size_t at = index * 4;
    if (at + 4 > bytes.size()) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
  };
  const uint32_t headerSize = word(0), width = word(4), height = word(5), bitsPerPixel = word(11),
                 bytesPerLine = word(12), colours = word(19);
  if (bitsPerPixel != 32) return -1;
  const size_t start = size_t{headerSize} + size_t{colours} * 12;
  int cyan = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = start + size_t{y} * bytesPerLine + size_t{x} * 4;
      if (at + 4 > bytes.size()) return cyan;
      // The server's own byte order: blue, green, red, unused.
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
      if (p[2] < 80 && p[1] > 180 && p[0] > 180) ++cyan;
    }
  return cyan;
}

class DisplayLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    char pattern[] = "/tmp/quelmar-display-loss-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_EQ(::mkdir((folder_ / "run").c_str(), 0700), 0);
    env_ = {"XDG_CONFIG_HOME=" + (folder_ / "config").string(), "XDG_DATA_HOME=" + (folder_ / "data").string(),
            "XDG_RUNTIME_DIR=" + (folder_ / "run").string(), "QT_QPA_PLATFORM=xcb", "OMP_NUM_THREADS=1"};
    // A user who has run the workbench before: no welcome box waits.
    std::ofstream(folder_ / "empty.scr") << "\n";
    std::vector<std::string> headless = env_;
    headless.push_back("QT_QPA_PLATFORM=offscreen");
    pid_t first = Spawn({program_, "-headless", (folder_ / "empty.scr").string()}, headless, folder_ / "first.txt");
    ASSERT_GT(first, 0);
    ASSERT_EQ(WaitFor(first, 120s), 0) << ReadWhole(folder_ / "first.txt");
  }
  void TearDown() override {
    if (xserver_ > 0) {
      kill(xserver_, SIGTERM);
      WaitFor(xserver_, 10s);
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  // An X server of the test's own; its display name.
  std::string StartXServer() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    xserver_ = Spawn({XServerPath(), "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                      "1024x768x24", "-fbdir", folder_.string()},
                     {}, folder_ / "xserver.txt");
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
  }
  static std::string XServerPath() {
    for (const char* dir : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
      if (access(dir, X_OK) == 0) return dir;
    return "Xvfb";
  }

  // Runs the program on the script under its own display, waits for the
  // script's mark (and, with `computing`, for the server it starts), ends the
  // X server, and checks how the program ended.
  void EndTheDisplayUnder(const std::string& script, bool computing) {
    const std::string display = StartXServer();
    ASSERT_FALSE(display.empty()) << ReadWhole(folder_ / "xserver.txt");
    const fs::path scr = folder_ / "start.scr";
    std::ofstream(scr) << script;
    std::vector<std::string> env = env_;
    env.push_back("DISPLAY=" + display);
    const fs::path output = folder_ / "output.txt";
    pid_t workbench = Spawn({program_, scr.string()}, env, output);
    ASSERT_GT(workbench, 0);
    // The script's log file is its mark that the program is up.
    std::vector<pid_t> children;
    for (int i = 0; i < 1200; ++i) {
      if (fs::exists(folder_ / "mark.log")) {
        children = ChildrenOf(workbench);
        if (!computing || !children.empty()) break;
      }
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(fs::exists(folder_ / "mark.log")) << ReadWhole(output);
    if (computing) {
      ASSERT_FALSE(children.empty()) << "no computation server ran: " << ReadWhole(output);
    }
    std::this_thread::sleep_for(1500ms);  // into the loop (or deep in the run)

    kill(xserver_, SIGTERM);
    WaitFor(xserver_, 10s);
    xserver_ = -1;
    const int status = WaitFor(workbench, 60s);
    const std::string said = ReadWhole(output);
    ASSERT_NE(status, -1) << "the workbench did not end after its display went away: " << said;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ": "
                                   << said;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    }
    EXPECT_NE(said.find("the display went away"), std::string::npos) << said;
    for (const char* fault : {"malloc", "AddressSanitizer", "double free", "Aborted"})
      EXPECT_EQ(said.find(fault), std::string::npos) << said;
    for (pid_t child : children) EXPECT_TRUE(Gone(child)) << "program " << child << " outlived the workbench";
    if (computing) {
      EXPECT_NE(said.find("were not saved"), std::string::npos) << "the moved atoms' loss is not told: " << said;
    }
  }

  fs::path folder_;
  std::vector<std::string> env_;
  pid_t xserver_ = -1;
  const std::string program_ = std::string(QUELMAR_BIN_DIR) + "/quelmar";
};

TEST_F(DisplayLoss, TheWorkbenchEndsCleanlyWhenItsDisplayGoesAwayIdleOrComputing) {
  const std::string molecule = std::string(QUELMAR_BIN_DIR) + "/data/samples/alanine-dipeptide.kvn";
  const std::string mark = (folder_ / "mark.log").string();
  {
    SCOPED_TRACE("waiting in its loop");
    EndTheDisplayUnder("open-file \"" + molecule + "\"\nstart-log \"" + mark + "\", no\n", false);
  }
  fs::remove(folder_ / "mark.log");
  {
    SCOPED_TRACE("during a long dynamics run");
    EndTheDisplayUnder("open-file \"" + molecule + "\"\nstart-log \"" + mark +
                           "\", no\ndynamics-run-time = 1000\ndo-molecular-dynamics\n",
                       true);
  }
}

// The display goes away while a box of the start-up waits for its answer
// (the welcome of a first run, or a file named on the command line that
// cannot be opened): the program ends as from its loop, without the
// teardown of objects its ending still needs.
TEST_F(DisplayLoss, TheWorkbenchEndsCleanlyWhenItsDisplayGoesAwayUnderAStartUpBox) {
  const struct {
    const char* what;
    bool firstRun;
    std::string file;
    const char* boxTitle;
  } kCases[] = {{"the welcome of a first run", true, "", "Welcome to Quelmar"},
                {"a file that cannot be opened", false, (folder_ / "no-such-file.kvn").string(), "Quelmar"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.firstRun) fs::remove_all(folder_ / "config");
    const std::string display = StartXServer();
    ASSERT_FALSE(display.empty()) << ReadWhole(folder_ / "xserver.txt");
    std::vector<std::string> env = env_;
    env.push_back("DISPLAY=" + display);
    const fs::path output = folder_ / "output.txt";
    std::vector<std::string> args = {program_};
    if (!c.file.empty()) args.push_back(c.file);
    pid_t workbench = Spawn(args, env, output);
    ASSERT_GT(workbench, 0);
    // The box is up once the X server lists a window of its title. The
    // main window bears the application's bare name for a moment while it is
    // made, before its title names the document: a box of that name counts
    // only once the main window has its own title.
    bool boxUp = false;
    const std::string prefix = "DISPLAY=" + display + " ";
    std::string search = prefix + "xdotool search --name '^" + c.boxTitle + "$' >/dev/null 2>&1";
    if (!c.firstRun) search = prefix + "xdotool search --name '^Quelmar - ' >/dev/null 2>&1 && " + search;
    for (int i = 0; i < 1200 && !boxUp; ++i) {
      boxUp = std::system(search.c_str()) == 0;
      if (!boxUp) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(boxUp) << ReadWhole(output);
    kill(xserver_, SIGTERM);
    WaitFor(xserver_, 10s);
    xserver_ = -1;
    const int status = WaitFor(workbench, 60s);
    const std::string said = ReadWhole(output);
    ASSERT_NE(status, -1) << "the workbench did not end after its display went away: " << said;
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ": "
                                   << said;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    }
    EXPECT_NE(said.find("the display went away"), std::string::npos) << said;
    for (const char* fault : {"malloc", "AddressSanitizer", "runtime error", "double free", "Aborted"})
      EXPECT_EQ(said.find(fault), std::string::npos) << said;
  }
}

// A script named on the command line runs before the program's loop: the
// view is on the screen by then, so the user sees the atoms move while the
// script computes (the view's widget was made only after the script ended).
TEST_F(DisplayLoss, AScriptOnTheCommandLineIsSeenComputing) {
  const std::string display = StartXServer();
  ASSERT_FALSE(display.empty()) << ReadWhole(folder_ / "xserver.txt");
  const std::string molecule = std::string(QUELMAR_BIN_DIR) + "/data/samples/alanine-dipeptide.kvn";
  const fs::path scr = folder_ / "start.scr";
  std::ofstream(scr) << "open-file \"" + molecule + "\"\nstart-log \"" + (folder_ / "mark.log").string() +
                            "\", no\ndynamics-run-time = 1000\ndo-molecular-dynamics\n";
  std::vector<std::string> env = env_;
  env.push_back("DISPLAY=" + display);
  const fs::path output = folder_ / "output.txt";
  pid_t workbench = Spawn({program_, scr.string()}, env, output);
  ASSERT_GT(workbench, 0);
  bool computing = false;
  for (int i = 0; i < 1200 && !computing; ++i) {
    computing = fs::exists(folder_ / "mark.log") && !ChildrenOf(workbench).empty();
    if (!computing) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(computing) << ReadWhole(output);
  int cyan = 0;
  for (int i = 0; i < 100 && cyan < 200; ++i) {
    std::this_thread::sleep_for(100ms);
    cyan = CyanPixelsOnScreen(folder_ / "Xvfb_screen0");
  }
  const bool stillComputing = !ChildrenOf(workbench).empty();
  // Ended the way the cases above end it, which stops the run and its server.
  kill(xserver_, SIGTERM);
  WaitFor(xserver_, 10s);
  xserver_ = -1;
  WaitFor(workbench, 60s);
  EXPECT_TRUE(stillComputing) << "the run ended before the screen was looked at";
  EXPECT_GE(cyan, 200) << "the molecule is not drawn while the command-line script computes";
}

}  // namespace
