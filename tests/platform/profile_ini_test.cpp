// Private-profile files: reads, listings and edits as tables of cases.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/profile_ini.h"

namespace {

std::string ReadIniFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteIniFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

const char* kFixture =
    "stray=before any section\n"
    "; tvconf settings\n"
    "[Search]\n"
    "  MaxConformers = 250  \n"
    "Method=Random\n"
    "Quoted=\"  padded  \"\n"
    "Single='x'\n"
    "Lonely\"=half\n"
    "not an entry\n"
    "Empty=\n"
    "method=second occurrence\n"
    "\n"
    "[ Display ]\n"
    "Color=Red\n"
    "[search]\n"
    "Extra=from the duplicate section\n";

class ProfileIni : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ql-ini-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    file_ = folder_ + "/tvconf.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Get(const char* section, const char* key, const char* def, uint32_t size = 260) {
    std::vector<char> buffer(size + 1, '#');
    uint32_t n = platform::GetPrivateProfileString(section, key, def, buffer.data(), size, file_.c_str());
    last_count_ = n;
    return std::string(buffer.data(), n);
  }

  std::string folder_;
  std::string file_;
  uint32_t last_count_ = 0;
};

TEST_F(ProfileIni, ReadsFollowProfileRules) {
  WriteIniFile(file_, kFixture);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  };
  const Case cases[] = {
      {"Search", "MaxConformers", "0", "250"},           // blanks around names and value dropped
      {"SEARCH", "maxconformers", "0", "250"},           // case ignored
      {"Search", "Method", "", "Random"},                // first occurrence wins
      {"Search", "Quoted", "", "  padded  "},            // matching quotes removed
      {"Search", "Single", "", "x"},
      {"Search", "Lonely\"", "", "half"},                // an unmatched quote stays
      {"Search", "Empty", "fallback", ""},               // present but empty: no default
      {"Search", "Missing", "fallback  ", "fallback"},   // default loses trailing blanks
      {"Search", "Missing", nullptr, ""},
      {"Search", "not an entry", "d", "d"},              // a line without '=' is no entry
      {"Search", "Extra", "d", "d"},                     // the duplicate section is not searched
      {"Display", "Color", "", "Red"},                   // blanks inside the brackets dropped
      {"Nowhere", "stray", "d", "d"},
      {"Search", "stray", "d", "d"},                     // lines before any section belong to none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(Get(c.section, c.key, c.def), c.expected);
    // A section read at once answers as the single reads do.
    std::string single, fromSection;
    const bool found = platform::ReadProfileString(file_, c.section, c.key, &single);
    EXPECT_EQ(platform::ProfileSection(file_, c.section).Read(c.key, &fromSection), found);
    EXPECT_EQ(fromSection, single);
  }
  // Cut to the buffer: size - 1 characters and the count of what was copied.
  EXPECT_EQ(Get("Display", "Color", "", 3), "Re");
  EXPECT_EQ(last_count_, 2u);
  EXPECT_EQ(Get("Display", "Color", "", 0), "");
  // A missing file reads as an empty one.
  file_ = folder_ + "/absent.ini";
  EXPECT_EQ(Get("Search", "Method", "none"), "none");
}

TEST_F(ProfileIni, ListingsAreDoubleNulTerminated) {
  WriteIniFile(file_, kFixture);
  std::string sections = Get(nullptr, nullptr, "ignored");
  EXPECT_EQ(sections, std::string("Search\0Display\0", 15));
  std::string keys = Get("search", nullptr, "");
  EXPECT_EQ(keys, std::string("MaxConformers\0Method\0Quoted\0Single\0Lonely\"\0Empty\0", 49));
  // A cut list still ends in two NULs and reports size - 2.
  std::vector<char> buffer(10, '#');
  uint32_t n = platform::GetPrivateProfileString(nullptr, nullptr, "", buffer.data(), 10, file_.c_str());
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(buffer.data(), 10), std::string("Search\0D\0\0", 10));
  EXPECT_EQ(platform::ListProfileKeys(file_, "Display"), std::vector<std::string>{"Color"});
}

TEST_F(ProfileIni, EditsKeepTheRestOfTheFile) {
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    const char* key;    // null deletes the section
    const char* value;  // null deletes the key
    const char* after;
  };
  const Case cases[] = {
      {"replace keeps comments and blank lines", "; c\n[A]\nx = 1\n\n[B]\ny=2\n", "a", "X", "9",
       "; c\n[A]\nX=9\n\n[B]\ny=2\n"},
      {"new key after the last entry of its section", "[A]\nx=1\n; note\n\n[B]\n", "A", "z", "3",
       "[A]\nx=1\nz=3\n; note\n\n[B]\n"},
      {"new key in an empty section", "[A]\n[B]\ny=2\n", "A", "z", "3", "[A]\nz=3\n[B]\ny=2\n"},
      {"new section at the end", "[A]\nx=1", "New", "k", "v", "[A]\nx=1\n[New]\nk=v\n"},
      {"first write makes the file", "", "S", "k", "v", "[S]\nk=v\n"},
      {"delete a key, every occurrence", "[A]\nx=1\ny=2\nX=3\n", "A", "x", nullptr, "[A]\ny=2\n"},
      {"delete a section with its entries", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n", "A", nullptr, nullptr,
       "[B]\ny=2\n"},
      {"deleting what is missing changes nothing", "[A]\nx=1", "B", "x", nullptr, "[A]\nx=1"},
      {"line ends of the file are kept", "[A]\r\nx=1\r\n", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_);
    if (*c.before) WriteIniFile(file_, c.before);
    EXPECT_TRUE(platform::WritePrivateProfileString(c.section, c.key, c.value, file_.c_str()));
    EXPECT_EQ(ReadIniFile(file_), c.after);
  }
}

TEST_F(ProfileIni, ValuesRoundTripAndBadNamesAreRefused) {
  ASSERT_TRUE(platform::WriteProfileString(file_, "Search", "Path", "C:\\runs\\a=b;c"));
  ASSERT_TRUE(platform::WriteProfileString(file_, "Search", "Empty", ""));
  std::string value;
  EXPECT_TRUE(platform::ReadProfileString(file_, "search", "path", &value));
  EXPECT_EQ(value, "C:\\runs\\a=b;c");
  EXPECT_TRUE(platform::ReadProfileString(file_, "Search", "Empty", &value));
  EXPECT_EQ(value, "");
  const std::string before = ReadIniFile(file_);

  struct Bad {
    const char* section;
    const char* key;
    const char* value;
  };
  const Bad bad[] = {
      {"Search", "a=b", "v"},  {"Search", "", "v"},       {"Search", " k", "v"}, {"Search", "[k", "v"},
      {"Search", "k", "a\nb"}, {"Sec]tion", "k", "v"},    {"", "k", "v"},        {"Sec\ntion", "k", "v"},
  };
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_FALSE(platform::WriteProfileString(file_, b.section, b.key, b.value, &error))
        << b.section << "/" << b.key;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(platform::WritePrivateProfileString(nullptr, "k", "v", file_.c_str()));
  EXPECT_EQ(ReadIniFile(file_), before);
}

TEST_F(ProfileIni, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(platform::WriteProfileString(file_, "Search", "Method", "Random"));
  const std::string before = ReadIniFile(file_);
  std::string error;
  {
    sighandler_t old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit lowered = old;
    lowered.rlim_cur = 256;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    EXPECT_FALSE(platform::WriteProfileString(file_, "Search", "Big", std::string(1000, 'x'), &error));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
  }
  EXPECT_NE(error.find("tvconf.ini"), std::string::npos) << error;
  EXPECT_EQ(ReadIniFile(file_), before);
}

}  // namespace
