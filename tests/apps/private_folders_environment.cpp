// Every test of the running program gets its own settings, data and
// conversation folders. The tests run side by side: with shared folders one
// program's saved settings overwrite another's between its two runs, and a
// client finds whichever workbench serves conversations first. The cases of
// one suite run one after another in one process: each case starts with new
// folders, so no case sees the settings an earlier one saved, and a suite's
// own set-up (a program run shared by its cases) has folders of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A scratch root with config, data and run folders, named in the XDG
// variables while it lives.
class PrivateRoot {
 public:
  void Make() {
    char pattern[] = "/tmp/quelmar-apps-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "no private folder for the test";
      return;
    }
    root_ = pattern;
    ::mkdir((root_ + "/run").c_str(), 0700);
    Name();
  }
  void Name() const {
    if (root_.empty()) return;
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  }
  void Remove() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    root_.clear();
  }

 private:
  std::string root_;
};

class PrivateFolders : public ::testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const ::testing::TestSuite&) override { suite_.Make(); }
  void OnTestStart(const ::testing::TestInfo&) override { test_.Make(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    test_.Remove();
    suite_.Name();
  }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { suite_.Remove(); }

 private:
  PrivateRoot suite_;
  PrivateRoot test_;
};

[[maybe_unused]] const bool kPrivateFolders = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateFolders);
  return true;
}();

}  // namespace
