// Typed settings over the registry and the settings file, word lists, ranges
// and the lost-digits check.
#include "core/settings_codecs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/error_frames.h"
#include "core/string_library.h"
#include "platform/registry/profile_ini.h"
#include "platform/registry/registry.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// The true-word list "true, yes, on, 1" serves as a word list for choices.

struct CodecReport {
  // Kept from the reporting call: the kind separates warnings from errors, and the id is what the
  // tests match against, such as 15392 for lost digits.
  MessageKind kind;
  int32_t id;
  std::string text;
};
std::vector<CodecReport> g_codecReports;
// A free function has no fixture to write to, which is why the records are at file scope. The text
// is copied into a string, so it stays readable after the reporting caller's buffer is gone.
void RecordCodecReport(MessageKind kind, int32_t id, const char* text) { g_codecReports.push_back({kind, id, text}); }

// Failed writes arrive through the role below and not through the error recorder, so they have
// their own list.
std::vector<std::string> g_reports;
// The codecs' names of items and their failed writes, as the test sees them.
struct CodecReportsOfTheTest : SettingsCodecReports {
  // A made-up but predictable name, so a test can look for "item-24600" in a report and know that
  // the item number was passed through.
  std::string ItemName(int32_t item) override { return "item-" + std::to_string(item); }
  // Joined with a bar so that a test can cut off the reason, which may depend on the platform, and
  // compare just the text before it.
  void WriteFailed(const char* text, const char* reason) override { g_reports.push_back(std::string(text) + "|" + reason); }
};


// Gives each test an empty temporary folder holding both stores, the settings file and the
// registry, and routes reports into the two global lists. Process-wide state is reset on the way
// in and on the way out, so no test sees what another one stored or reported.
class SettingsCodecs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
  }
  static void TearDownTestSuite() { CloseStringLibrary(); }

  void SetUp() override {
    // The frames, codecs and lists are cleared before the recorders go in, so the exact report
    // counts in the tests start from zero.
    ResetErrorFrames();
    ResetSettingsCodecs();
    g_codecReports.clear();
    g_reports.clear();
    test_support::RecordErrorReports(RecordCodecReport);
    // The role holds a pointer to a member of this fixture object, which lives for one test.
    // TearDown must therefore install null before the object is destroyed.
    SettingsCodecReportsRole().Install(&codecReports_);
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place with the name of the folder it made.
    char pattern[] = "/tmp/ql-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ini_ = folder_ + "/settings.ini";
    // The WriteIni functions take no path and use this one, while the ReadIni functions are handed
    // the path at each call. Both must name the same file for a value to read back.
    SetSettingsFilePath(ini_);
    platform::ResetRegistry();
    // The root is pointed at the temporary folder before the key is created, so the tests' keys
    // land there and vanish with it in TearDown.
    platform::SetRegistryFolder(RegistryRoot::CurrentUser, folder_ + "/registry");
    key_ = RegistryKey::Create(RegistryRoot::CurrentUser, "SOFTWARE\\Brovanti\\Quelmar\\1.0\\Preferences");
    ASSERT_TRUE(key_.IsOpen());
  }
  void TearDown() override {
    // Checked before ResetErrorFrames, which would hide a frame that a codec or a test had left on
    // the stack.
    EXPECT_EQ(InnermostErrorFrame(), nullptr);
    test_support::RecordErrorReports(nullptr);
    SettingsCodecReportsRole().Install(nullptr);
    ResetSettingsCodecs();
    ResetErrorFrames();
    platform::ResetRegistry();
    std::filesystem::remove_all(folder_);
  }

  // Runs `body` under a frame that absorbs; returns the raised id or 0.
  template <typename Body>
  int32_t Raised(Body body) {
    // Stays 0 when the body returns normally, so comparing with 0 means "nothing was raised".
    int32_t id = 0;
    ErrorFrame frame;
    try {
      body();
    } catch (const NumberedError& e) {
      id = e.id;
    }
    // Reached both after a normal return and after a caught NumberedError, which keeps the stack
    // balanced for the check in TearDown. Any other exception type leaves the function before this
    // line.
    PopErrorFrame(1);
    return id;
  }

  std::string folder_;
  std::string ini_;
  RegistryKey key_;
  CodecReportsOfTheTest codecReports_;
};

// What a reader of one type makes of a stored text, in both stores.
enum class Kind { Double, Int, Bool, Choice };
// One row serves all kinds: integers and choices are held as doubles, which represent every 32-bit
// integer exactly, and are cast back for the call.
struct ReadCase {
  Kind kind;
  const char* stored;  // null: the value is missing
  double before;
  double expected;
};

// The test takes a non-empty text whose `expected` equals its `before` as a refused one. A row for
// an accepted text must therefore start from a different value: "42" starts at 1, not at 42.
const ReadCase kReadCases[] = {
    {Kind::Double, "2.5", 1, 25},           // scaled by 10
    {Kind::Double, nullptr, 1.23456789, 1.23456789},  // missing: unchanged, not rounded or scaled
    {Kind::Double, "", 7, 7},
    {Kind::Int, "42", 1, 42},
    {Kind::Int, "abc", 5, 5},               // no number: unchanged (and reported)
    {Kind::Int, "12 atoms", 5, 5},
    {Kind::Double, "nan", 3, 3},            // not finite: unchanged (and reported)
    {Kind::Double, "-inf", 3, 3},
    {Kind::Double, "1e999", 3, 3},
    {Kind::Double, "abc", 3, 3},
    {Kind::Double, "1e308", 3, 3},          // finite, but not once scaled by 10
    {Kind::Int, "99999999999", 5, 2147483647},
    {Kind::Int, nullptr, -3, -3},
    {Kind::Bool, "TRUE", 0, 1},
    {Kind::Bool, "y", 0, 1},
    {Kind::Bool, "F", 1, 0},
    {Kind::Bool, "No", 1, 0},
    {Kind::Bool, "maybe", 1, 1},            // none of the words: unchanged
    {Kind::Bool, nullptr, 1, 1},
    {Kind::Choice, "2", 0, 2},              // a number is taken as is, without the base
    {Kind::Choice, "YES", 0, 11},           // word 1 of the list plus base 10
    {Kind::Choice, "true", 0, 10},
    {Kind::Choice, "nope", 13, 13},         // not in the list: unchanged
    {Kind::Choice, "-1", 13, 13},
    {Kind::Choice, nullptr, 12, 12},
};

TEST_F(SettingsCodecs, ReadersInterpretStoredTextsAlikeInBothStores) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(missing)") + " kind " + std::to_string(int(c.kind)));
    // Clears what the previous row left in both stores; otherwise a row with a null text would
    // read the old value instead of a missing one.
    platform::DeleteProfileKey(ini_, "Prefs", "Value");
    key_.DeleteValue("Value");
    if (c.stored) {
      ASSERT_TRUE(platform::WriteProfileString(ini_, "Prefs", "Value", c.stored));
      ASSERT_TRUE(key_.SetString("Value", c.stored));
    }
    for (int store = 0; store < 2; ++store) {
      SCOPED_TRACE(store == 0 ? "settings file" : "registry");
      // Set again for each store, so a value read from the settings file can't pass for one read
      // from the registry.
      double d = c.before;
      int32_t n = static_cast<int32_t>(c.before);
      switch (c.kind) {
        case Kind::Double:
          // Section and name are written as "Prefs" and "Value" but read here as "prefs" and
          // "VALUE", so these rows also require lookups that ignore case. The factor 10 turns the
          // stored 2.5 into 25.
          if (store == 0) ReadIniDouble("prefs", "VALUE", &d, 10, ini_.c_str());
          else ReadRegistryDouble(key_, "VALUE", &d, 10);
          EXPECT_DOUBLE_EQ(d, c.expected);
          break;
        case Kind::Int:
          if (store == 0) ReadIniInt("Prefs", "Value", &n, ini_.c_str());
          else ReadRegistryLong(key_, "Value", &n);
          EXPECT_EQ(n, c.expected);
          break;
        case Kind::Bool:
          if (store == 0) ReadIniBool("Prefs", "Value", &n, ini_.c_str());
          else ReadRegistryBool(key_, "Value", &n);
          EXPECT_EQ(n, c.expected);
          break;
        case Kind::Choice:
          if (store == 0) ReadIniChoice("Prefs", "Value", &n, kTrueWordsList, 10, ini_.c_str());
          else ReadRegistryChoice(key_, "Value", &n, kTrueWordsList, 10);
          EXPECT_EQ(n, c.expected);
          break;
      }
      // A stored text the setting could not take (every case above whose
      // value stays) is kept for the start-up's report; a taken one is not.
      std::vector<std::string> refused = TakeRefusedStoredValues();
      // The empty text is left out on purpose: it keeps the value, like a refused text, but isn't
      // recorded as refused. "99999999999" isn't refused either, since it is cut to the largest
      // 32-bit integer.
      if (c.stored && *c.stored && c.before == c.expected) {
        // Exactly one entry, because the list was taken after the previous read and so holds this
        // read alone. ASSERT stops before refused[0] could index an empty list.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused[0].find(std::string("\"") + c.stored + "\""), std::string::npos) << refused[0];
      } else {
        EXPECT_TRUE(refused.empty()) << refused.front();
      }
    }
  }
}

TEST_F(SettingsCodecs, WritersStoreTheTextFormsAndReadBack) {
  // Doubles are stored with seven significant digits, so 1234567.891 becomes "1234568" and the
  // fraction is lost.
  WriteRegistryDouble(key_, 1234567.891, "D");
  WriteRegistryDouble(key_, 0.1, "Tenth");
  WriteRegistryInt(key_, -5, "I");
  WriteRegistryLong(key_, 2000000000, "L");
  // Any non-zero number counts as true and is stored as "Yes"; the 7 itself isn't kept.
  WriteRegistryBool(key_, 7, "B");
  WriteRegistryBool(key_, 0, "NotB");
  // The base is subtracted to find the word: 12 - 10 = 2, and word 2 of "true, yes, on, 1" is
  // "on".
  WriteRegistryChoice(key_, 12, kTrueWordsList, 10, "C");
  WriteRegistryChoice(key_, 14, kTrueWordsList, 10, "Outside");  // no word 4: nothing written
  WriteRegistryValue(key_, "plain", "S");
  struct Stored {
    const char* name;
    const char* text;
  };
  for (const Stored& s : {Stored{"D", "1234568"}, Stored{"Tenth", "0.1"}, Stored{"I", "-5"},
                          Stored{"L", "2000000000"}, Stored{"B", "Yes"}, Stored{"NotB", "No"}, Stored{"C", "on"},
                          Stored{"S", "plain"}}) {
    std::string text;
    EXPECT_TRUE(key_.QueryString(s.name, &text)) << s.name;
    EXPECT_EQ(text, s.text) << s.name;
  }
  std::string text;
  EXPECT_FALSE(key_.QueryString("Outside", &text));

  WriteIniDouble("Prefs", 0.1, "Tenth");
  WriteIniInt("Prefs", -5, "I");
  WriteIniLong("Prefs", 70000, "L");
  WriteIniBool("Prefs", 1, "B");
  WriteIniChoice("Prefs", 11, kTrueWordsList, 10, "C");
  // 9 - 10 = -1 lies before the first word, so nothing is written. The key list checked further
  // down has no "Below".
  WriteIniChoice("Prefs", 9, kTrueWordsList, 10, "Below");
  EXPECT_TRUE(WriteIniValue("Prefs", "plain", "S"));
  // The starting zeros differ from every expected result, so a reader that left its variable
  // unchanged would fail the comparison.
  double d = 0;
  int32_t i = 0, l = 0, b = 0, c = 0;
  ReadIniDouble("Prefs", "Tenth", &d, 1, ini_.c_str());
  ReadIniInt("Prefs", "I", &i, ini_.c_str());
  ReadIniLong("Prefs", "L", &l, ini_.c_str());
  ReadIniBool("Prefs", "B", &b, ini_.c_str());
  ReadIniChoice("Prefs", "C", &c, kTrueWordsList, 10, ini_.c_str());
  EXPECT_DOUBLE_EQ(d, 0.1);
  EXPECT_EQ(i, -5);
  EXPECT_EQ(l, 70000);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 11);
  // Keys are listed in the order they were written, so this checks both the order and that the
  // choice outside the list left no key.
  EXPECT_EQ(platform::ListProfileKeys(ini_, "Prefs"), (std::vector<std::string>{"Tenth", "I", "L", "B", "C", "S"}));
  char buffer[8];
  EXPECT_EQ(ReadIniString("Prefs", "C", "", buffer, sizeof buffer, ini_.c_str()), 3);
  EXPECT_STREQ(buffer, "yes");

  // Without a known settings file nothing is written and the caller learns it.
  SetSettingsFilePath("/nonexistent-folder/settings.ini");
  EXPECT_FALSE(WriteIniString("K", "v", "Prefs"));
}

TEST_F(SettingsCodecs, StringReadersUseTheDefaultAndStayInTheBuffer) {
  ASSERT_TRUE(key_.SetString("Long", "abcdefghijklmnopqrstuvwxyz"));
  ASSERT_TRUE(key_.SetString("Empty", ""));
  ASSERT_TRUE(key_.SetDword("Number", 5));
  char buffer[8] = {};
  // In and out: the buffer's capacity going in, the bytes used including the terminator coming
  // out. The long text gives 7 letters plus the terminator, 8; the default "d" gives 2.
  int size = sizeof buffer;
  EXPECT_TRUE(ReadRegistryString(key_, "Long", "def", buffer, &size));
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(size, 8);
  // An empty text, a missing value and a value of another type are treated alike: the result is
  // false and the default is copied, cut to fit.
  for (const char* name : {"Empty", "Missing", "Number"}) {
    size = sizeof buffer;
    EXPECT_FALSE(ReadRegistryString(key_, name, "a default text", buffer, &size)) << name;
    EXPECT_STREQ(buffer, "a defau");
  }
  size = sizeof buffer;
  RegistryKey closed;
  EXPECT_FALSE(ReadRegistryString(closed, "Long", "d", buffer, &size));
  EXPECT_STREQ(buffer, "d");
  EXPECT_EQ(size, 2);

  ASSERT_TRUE(platform::WriteProfileString(ini_, "S", "Empty", ""));
  // Unlike the size from the registry reader, this count leaves out the terminator: a buffer of 5
  // holds "fall" and returns 4.
  EXPECT_EQ(ReadIniString("S", "Empty", "fallback text", buffer, 5, ini_.c_str()), 4);
  EXPECT_STREQ(buffer, "fall");
  EXPECT_EQ(ReadIniString("S", "Missing", nullptr, buffer, 5, ini_.c_str()), 0);
  EXPECT_STREQ(buffer, "");
}

// A key that was never opened makes the writes fail. Each failure is passed to the role once, and
// no error is raised, so the second write still runs.
TEST_F(SettingsCodecs, AFailedRegistryWriteIsReportedAndTheCallerGoesOn) {
  RegistryKey closed;
  EXPECT_FALSE(WriteRegistryString("x", closed, "Value"));
  WriteRegistryInt(closed, 3, "Other");
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].substr(0, g_reports[0].find('|')), "Error on RegSetValue");
  EXPECT_EQ(InnermostErrorFrame(), nullptr);
}

TEST_F(SettingsCodecs, WordLists) {
  std::string word;
  // Commas, blanks and tabs all separate words, and a run of them counts as one, so ",, " makes no
  // empty word: red is 0, green 1, blue 2 and yellow 3.
  const char* list = " red,green ,, blue\tyellow ";
  struct Case {
    int32_t index, base;
    const char* word;
  };
  for (const Case& c : {Case{0, 0, "red"}, Case{1, 0, "green"}, Case{2, 0, "blue"}, Case{3, 0, "yellow"},
                        Case{4, 0, ""}, Case{-1, 0, ""}, Case{-1, -1, "red"}, Case{2, 1, "green"},
                        Case{0, 1, ""}, Case{INT32_MIN, 1, ""}}) {
    // The word taken is index minus base: 2 with base 1 gives word 1, "green", and -1 with base -1
    // gives word 0, "red". INT32_MIN with base 1 would overflow a 32-bit subtraction and must
    // still give an empty word.
    GetListWord(&word, c.index, list, c.base);
    EXPECT_EQ(word, c.word) << c.index << " base " << c.base;
  }
  EXPECT_EQ(FindWordInList(list, "BLUE"), 2);
  // Only whole words match, so the start of "blue" isn't found, although case is ignored.
  EXPECT_EQ(FindWordInList(list, "blu"), -1);
  EXPECT_EQ(FindWordInList("", "x"), -1);
  EXPECT_EQ(FindListWord(kTrueWordsList, "On"), 2);
  EXPECT_EQ(FindListWord(kTrueWordsList, "off"), -1);
  LoadListWord(&word, 3, kTrueWordsList, 0);
  EXPECT_EQ(word, "1");
}

TEST_F(SettingsCodecs, RangeKinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, min, max;
    int32_t kind;
    bool in;
  };
  // Kind 0 includes both limits, 1 leaves out the maximum, 2 the minimum and 3 both. Kind 4 and
  // unknown kinds such as 99 ignore the limits, yet NaN and sizes beyond single precision, such as
  // 3.5e38, are out of range for every kind tested.
  const Case cases[] = {
      {0, 0, 360, 0, true},      {360, 0, 360, 0, true},   {0, 0, 360, 1, true},     {360, 0, 360, 1, false},
      {0, 0, 360, 2, false},     {360, 0, 360, 2, true},   {0, 0, 360, 3, false},    {360, 0, 360, 3, false},
      {180, 0, 360, 3, true},    {-1, 0, 360, 0, false},   {1e30, 0, 1, 4, true},    {-1e30, 0, 1, 99, true},
      {3.5e38, -1e39, 1e39, 0, false}, {-3.5e38, 0, 1, 4, false}, {3.4028235e38, 0, 1, 4, true},
      {nan, -1, 1, 0, false},    {nan, 0, 0, 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsInRange(c.x, c.min, c.max, c.kind), c.in) << c.x << " kind " << c.kind;
}

TEST_F(SettingsCodecs, RangeErrorsNameTheItemValueAndLimits) {
  EXPECT_EQ(CheckVariableRange(24600, 359.5, 0, 360, 1), 1);
  // With kind 1 the maximum itself is outside, so 360 is refused where 359.5 passed.
  EXPECT_EQ(Raised([] { CheckVariableRange(24600, 360, 0, 360, 1); }), 12337);
  ASSERT_EQ(g_codecReports.size(), 1u);
  EXPECT_NE(g_codecReports[0].text.find("item-24600"), std::string::npos) << g_codecReports[0].text;
  EXPECT_NE(g_codecReports[0].text.find("360"), std::string::npos) << g_codecReports[0].text;
  // The id is 12336 plus the kind, so the message can match the way the limits are included. Kinds
  // outside 0 to 3, such as -2, share 12340, as the checks after the loop show.
  for (int32_t kind = 0; kind < 4; ++kind)
    EXPECT_EQ(Raised([kind] { CheckVariableRange(1, 5, 0, 1, kind); }), 12336 + kind);
  EXPECT_EQ(Raised([] { CheckVariableRange(1, 1e39, 0, 1, 4); }), 12340);
  EXPECT_EQ(Raised([] { CheckVariableRange(1, 1e39, 0, 1, -2); }), 12340);
  // Position 0 means that the report begins with this text, not merely that it contains it.
  EXPECT_EQ(g_codecReports.back().text.find("item-1: the value 1e+39"), 0u) << g_codecReports.back().text;
}

TEST_F(SettingsCodecs, ParsingTypedNumbers) {
  struct Case {
    const char* text;
    int32_t raised;     // 0 when accepted
    bool warned;        // warning 15392 shown
    double value;
  };
  const Case cases[] = {
      {"12", 0, false, 12},
      {"  3.5  ", 0, false, 3.5},
      {"0.1", 0, false, 0.1},
      {"0.1000000000000000000001", 0, true, 0.1},  // digits beyond a double
      {"1e-40", 0, true, std::ldexp(1.0, -125)},   // below single precision: raised to 2^-125
      {"-1e-40", 0, true, -std::ldexp(1.0, -125)},
      {"0", 0, false, 0},
      {"12abc", 13280, false, 0},
      {"12 abc", 13280, false, 0},
      {"abc", 13280, false, 0},
      {"", 13280, false, 0},
      {"400", 12337, false, 0},
      {"inf", 12337, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    g_codecReports.clear();
    // No accepted row expects -1, so a parse that never assigned its result would show.
    double value = -1;
    // Blanks around a number are accepted, but other text after it raises 13280. "inf" does parse
    // as a number and fails only at the range check, with 12337, the same id as 400 against the
    // limit of 360.
    int32_t id = Raised([&] { value = ParseVariableDouble(24700, c.text, -360, 360, 1); });
    EXPECT_EQ(id, c.raised);
    bool warned = false;
    // Looks through all reports and matches id and kind together, so an error reported for a
    // refused text isn't mistaken for the lost-digits warning.
    for (const CodecReport& s : g_codecReports) warned |= s.id == 15392 && s.kind == MessageKind::Warning;
    EXPECT_EQ(warned, c.warned);
    if (!c.raised) {
      // Compared exactly, without the tolerance of EXPECT_DOUBLE_EQ: the warned rows must give
      // precisely the double nearest to 0.1 or the raised 2^-125.
      EXPECT_EQ(value, c.value);
    } else {
      ASSERT_FALSE(g_codecReports.empty());
      EXPECT_NE(g_codecReports.back().text.find("item-24700"), std::string::npos);
      // Searching for an empty text always succeeds, so the check would prove nothing for that
      // row.
      if (*c.text) {
        EXPECT_NE(g_codecReports.back().text.find(c.text), std::string::npos) << g_codecReports.back().text;
      }
    }
  }
  // The full variant shows the kept value with 17 digits.
  g_codecReports.clear();
  EXPECT_EQ(ParseVariableDoubleFull(1, "0.1000000000000000000001", 0, 1, 0), 0.1);
  ASSERT_EQ(g_codecReports.size(), 1u);
  EXPECT_NE(g_codecReports[0].text.find("0.10000000000000001"), std::string::npos) << g_codecReports[0].text;
  // Without the warn flag only the result tells.
  g_codecReports.clear();
  double v = 0;
  // The result 1 means that digits were lost. The value is stored all the same, so a caller can
  // use 0.1 and decide for itself whether to tell the user.
  EXPECT_EQ(CheckDoublePrecision("0.1000000000000000000001", &v, 0), 1);
  EXPECT_EQ(v, 0.1);
  EXPECT_TRUE(g_codecReports.empty());
}

TEST_F(SettingsCodecs, LastSignificantDigitAndRelativeDifference) {
  struct Digit {
    const char* text;
    int position;
  };
  // The position is an index into the whole text, counting blanks, sign and point, while trailing
  // zeros and the exponent are passed over. In "  -12.340e5" the 4 stands at index 7; "100" gives
  // 0 for its 1, a plain zero also gives 0, and a text without a number gives -1.
  for (const Digit& d : {Digit{"0.1", 2}, Digit{"1.50", 2}, Digit{"100", 0}, Digit{"0", 0}, Digit{"0.000", 0},
                         Digit{"  -12.340e5", 7}, Digit{"9.", 0}, Digit{"abc", -1}, Digit{"", -1}})
    EXPECT_EQ(FindLastSignificantDigit(d.text), d.position) << d.text;

  struct Pair {
    double a, b;
    bool differs;
  };
  // The tolerance lies between 1e-8 and 1e-6 of the values' size. Against zero a pure ratio would
  // be 1 for any other number, so the pairs with 0 check that a tiny value such as 1e-8 still
  // counts as equal, in either order.
  for (const Pair& p : {Pair{1, 1, false}, Pair{1, 1 + 1e-8, false}, Pair{1, 1 + 1e-6, true}, Pair{0, 1e-8, false},
                        Pair{0, 1e-6, true}, Pair{1e-6, 0, true}, Pair{1e-8, 0, false}, Pair{-5, 5, true}})
    EXPECT_EQ(DiffersRelatively(p.a, p.b), p.differs) << p.a << " " << p.b;
  EXPECT_STREQ(FormatDoubleText(0.5), "0.5");
}

}  // namespace
