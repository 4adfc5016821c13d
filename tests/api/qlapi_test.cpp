// The automation library against the workbench's real server (statement
// executor, item table, script contexts) running on a thread of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/api_internal.h"
#include "api/qlapi.h"
#include "server_thread.h"
#include "workbench_bench.h"

namespace qlapi_test {

using namespace shell;

namespace {

using namespace ddebench;

std::string LastError(int32_t* type = nullptr) {
  char buffer[256];
  std::memset(buffer, 'x', sizeof buffer);
  int32_t t = tvLastError(buffer);
  if (type) *type = t;
  return buffer;
}

std::string Hex(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}

// Answers boxes as told and records them.
class Boxes : public qlapi::BoxPresenter {
 public:
  int32_t Show(const char* text, const char* caption, uint32_t style) override {
    shown.push_back(std::string(caption) + "|" + text);
    if ((style & 0xF) == qlapi::kBoxOk) return qlapi::kAnswerOk;
    if (answers.empty()) return qlapi::kAnswerIgnore;
    int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::string> shown;
  std::deque<int32_t> answers;
};

int g_exits = 0;

class QlapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qlapi::SetExitHandler([] { ++g_exits; });
    g_exits = 0;
    qlapi::SetBoxPresenter(&boxes_);
    server_ = std::make_unique<ServerThread>(
        [] {
          StartWorkbench();
          return GetDdeInstance();
        },
        [] { StopWorkbench(); });
    ASSERT_TRUE(server_->Serving());
    tvDisconnect();
    ASSERT_EQ(tvInitAPI(), 1);
    tvSetErrorAction(0);
    tvSetTimeouts(5000, 5000, 5000);
    qlapi::Session().queueMode = true;
    qlapi::Session().queueTextFlag = 1;
  }
  void TearDown() override {
    tvDisconnect();
    tvInitAPI();
    server_.reset();
    qlapi::SetBoxPresenter(nullptr);
    qlapi::SetExitHandler(nullptr);
  }

  // Processes the caller's conversation until `done` holds (at most five
  // seconds); false when it never does.
  template <typename Condition>
  static bool ProcessUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      qlapi::Session().instance->WaitAndProcess(20);
    }
    return true;
  }

  // Waits until the agent has queued `count` notifications.
  int32_t WaitForQueue(int32_t count) {
    int32_t length = -1;
    int32_t available = 0;
    for (int k = 0; k < 1000 && (available = tvNotifyDataAvail(&length)) < count; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return available;
  }

  Folders folders_;
  Boxes boxes_;
  std::unique_ptr<ServerThread> server_;
};

TEST_F(QlapiTest, ConnectsOnSystemOrOnTheTopicAfterTheMarker) {
  ASSERT_EQ(tvConnect(nullptr), 1);
  EXPECT_EQ(tvInitAPI(), 0);  // nothing changes while connected
  EXPECT_EQ(tvGetErrorAction(), 0);
  EXPECT_EQ(tvDisconnect(), 1);
  EXPECT_EQ(tvDisconnect(), 0);

  // The marker in any letter case; the caller's text is left as it was.
  std::string text = "tvconformation.exe -HiNsT:DevuRuvido-" + Hex(::getpid());
  const std::string before = text;
  ASSERT_EQ(tvConnect(text.c_str()), 1);
  EXPECT_EQ(text, before);
  char* reply = tvQueryTxt("t-int");
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "t-int = 7");
  tvFree(reply);
  EXPECT_EQ(tvDisconnect(), 1);
  // A topic the workbench does not serve.
  EXPECT_EQ(tvConnect("x -hinst:DevuRuvido-1"), 0);
  int32_t type;
  EXPECT_EQ(LastError(&type), "Cannot connect to Quelmar new in (tvConnect)");
  EXPECT_EQ(type, 2);
}

TEST_F(QlapiTest, ErrorActionsAndTheLastError) {
  EXPECT_EQ(LastError(), "So far - no error !");
  EXPECT_EQ(tvSetErrorAction(7), 0);
  EXPECT_EQ(tvGetErrorAction(), 0);
  int32_t type;
  EXPECT_EQ(LastError(&type), "Illegal error action code new in (tvSetErrorAction)");
  EXPECT_EQ(type, 2);
  EXPECT_EQ(LastError(&type), "So far - no error !");
  EXPECT_EQ(type, 0);
  EXPECT_EQ(tvSetErrorAction(1), 1);
  EXPECT_EQ(tvSetErrorAction(2), 2);
  EXPECT_EQ(tvGetErrorAction(), 0);
  for (int32_t code : {16, 32, 48, 64, 80, 0}) EXPECT_EQ(tvSetErrorAction(code), code);
  EXPECT_EQ(tvSetTimeouts(1000, 2000, 3000), 3000);
  // Not connected: the check warns; under action 0 the operation goes on and
  // its transaction fails in turn.
  EXPECT_EQ(tvExecTxt("t-int 1"), 0);
  EXPECT_EQ(LastError(&type), "Cannot perform this transaction in (tvExecTxt)\n message = t-int 1\n type = 2");
  EXPECT_EQ(type, 2);
  // Retry on the check gives up at once.
  tvSetErrorAction(48);
  boxes_.answers = {qlapi::kAnswerRetry};
  EXPECT_EQ(tvExecTxt("t-int 1"), 0);
  EXPECT_EQ(LastError(&type), "Not yet connected to Quelmar new in (tvExecTxt)");
  EXPECT_EQ(boxes_.shown.size(), 1u);
}

TEST_F(QlapiTest, TheBoxDecidesRetryAndWithoutADisplayTheLibraryDisconnects) {
  ASSERT_EQ(tvConnect(""), 1);
  tvSetErrorAction(48);
  boxes_.answers = {qlapi::kAnswerRetry, qlapi::kAnswerIgnore};
  EXPECT_EQ(tvExecTxt("t-nothing"), 0);
  ASSERT_EQ(boxes_.shown.size(), 2u);  // asked, repeated, asked again
  EXPECT_EQ(boxes_.shown[0].substr(0, 46), "Computational Chemistry API Error            |");
  EXPECT_EQ(tvGetInt(kInt), 7);  // still connected
  // Abort ends the process (here: the test's exit handler) after disconnecting.
  boxes_.answers = {qlapi::kAnswerAbort};
  EXPECT_EQ(tvExecTxt("t-nothing"), 0);
  EXPECT_EQ(g_exits, 1);
  EXPECT_EQ(tvExecTxt("t-int 2"), 0);  // disconnected
  // Without a presenter that can show a question, 48 acts as 32.
  qlapi::SetBoxPresenter(nullptr);
  tvSetErrorAction(0);
  ASSERT_EQ(tvConnect(""), 1);
  tvSetErrorAction(48);
  EXPECT_EQ(tvExecTxt("t-nothing"), 0);
  tvSetErrorAction(0);
  EXPECT_EQ(tvDisconnect(), 0);  // done already
}

TEST_F(QlapiTest, TextExecuteAndQuery) {
  ASSERT_EQ(tvConnect(""), 1);
  EXPECT_EQ(tvExecTxt("[t-int 12][t-text \"two words\"]"), 1);
  char* reply = tvQueryTxt("t-text");
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "t-text = two words");
  tvFree(reply);
  reply = tvQueryTxt("t-ivec");
  ASSERT_NE(reply, nullptr);
  EXPECT_NE(std::string(reply).find("t-ivec(3) = 3"), std::string::npos);
  tvFree(reply);

  // A refused statement: the three-line text naming the command.
  EXPECT_EQ(tvExecTxt("t-nothing 1"), 0);
  int32_t type;
  EXPECT_EQ(LastError(&type),
            "Cannot perform this transaction in (tvExecTxt)\n message = t-nothing 1\n type = 2");
  EXPECT_EQ(type, 2);
  EXPECT_EQ(tvQueryTxt("no-such-item"), nullptr);
  EXPECT_EQ(LastError(), "Cannot perform this transaction new in (tvQueryTxt)");
  // A long command is cut in the report.
  std::string longCommand = "t-nothing " + std::string(400, 'a');
  EXPECT_EQ(tvExecTxt(longCommand.c_str()), 0);
  EXPECT_EQ(LastError().size(), 254u);

  // An automation string keeps its length before the text; an empty reply is
  // an empty string, not null.
  ASSERT_EQ(tvExecTxt("[query-response-has-tag false][t-text \"\"]"), 1);
  char* automation = tbQueryTxt("t-text");
  ASSERT_NE(automation, nullptr);
  uint32_t length;
  std::memcpy(&length, automation - 4, 4);
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(automation, "");
  tvFree(automation);
  automation = tbQueryTxt("t-int");
  ASSERT_NE(automation, nullptr);
  std::memcpy(&length, automation - 4, 4);
  EXPECT_EQ(std::string(automation, length), "12");
  tvFree(automation);
  EXPECT_EQ(tbQueryTxt("no-such-item"), nullptr);
  EXPECT_EQ(LastError(), "Cannot perform this transaction in (tbQueryTxt)\n message = no-such-item\n type = 2");
}

TEST_F(QlapiTest, TypedGettersReadEveryShape) {
  ASSERT_EQ(tvConnect(""), 1);
  server_->Run([] {
    V().xyzArr[1][0] = {7.5, 8.5, 9.5};  // element (1, 2)
  });
  EXPECT_EQ(tvGetInt(kInt), 7);
  EXPECT_DOUBLE_EQ(tvGetReal(kReal), 2.5);
  char text[16];
  EXPECT_EQ(tvGetStr(kText, text, sizeof text), 5);
  EXPECT_STREQ(text, "hello");
  EXPECT_EQ(tvGetStr(kText, text, 5), 4);  // size equal to the length: one character less
  EXPECT_STREQ(text, "hell");
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(tvGetStr(kText, text, 0), 0);  // nothing written
  EXPECT_EQ(text[0], 'x');
  uint8_t block[32];
  EXPECT_EQ(tvGetBlock(kText, block, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 3), "hel");

  int32_t ints[8] = {};
  EXPECT_EQ(tvGetIntVec(kIntVec, ints, 8), 3);
  EXPECT_EQ(ints[2], 3);
  EXPECT_EQ(tvGetIntVec(kIntVec, ints, 2), 2);
  EXPECT_EQ(tvGetIntVec(kIntVec, ints, -4), 0);
  double reals[8] = {};
  EXPECT_EQ(tvGetRealVec(kRealVec, reals, 8), 2);
  EXPECT_DOUBLE_EQ(reals[1], 1.5);
  EXPECT_EQ(tvGetIntArr(kIntArr, ints, 8), 4);
  EXPECT_EQ(ints[0], 11);
  EXPECT_EQ(tvGetRealArr(kRealArr, reals, 3), 3);
  EXPECT_DOUBLE_EQ(reals[0], 1.25);

  EXPECT_EQ(tvGetIntVecElm(kIntVec, 2), 2);
  EXPECT_DOUBLE_EQ(tvGetRealVecElm(kRealVec, 2), 1.5);
  EXPECT_EQ(tvGetStrVecElm(kStrVec, 2, text, sizeof text), 4);
  EXPECT_STREQ(text, "beta");
  double x = 0, y = 0, z = 0;
  EXPECT_EQ(tvGetRealVecXYZ(kXyzVec, 2, &x, &y, &z), 1);
  EXPECT_DOUBLE_EQ(x, 4);
  EXPECT_DOUBLE_EQ(z, 6);
  EXPECT_EQ(tvGetIntArrElm(kIntArr, 2, 1), 21);
  EXPECT_DOUBLE_EQ(tvGetRealArrElm(kRealArr, 1, 2), 1.5);
  EXPECT_EQ(tvGetStrArrElm(kStrArr, 1, 2, text, sizeof text), 3);
  EXPECT_STREQ(text, "a12");
  EXPECT_EQ(tvGetRealArrXYZ(kXyzArr, 1, 2, &x, &y, &z), 1);
  EXPECT_DOUBLE_EQ(x, 7.5);
  EXPECT_DOUBLE_EQ(y, 8.5);
  EXPECT_DOUBLE_EQ(z, 9.5);

  // The generic request: the bare id when i is 0, whatever j is.
  int32_t size = -1;
  void* record = tvQueryBin(kInt, 0, 5, &size);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(std::string(static_cast<char*>(record), 12), Word(12) + Word(kInt) + Word(7));
  tvFree(record);
}

TEST_F(QlapiTest, GettersCheckTheReplyBeforeReading) {
  ASSERT_EQ(tvConnect(""), 1);
  // An element of an integer vector is too short for three reals, an integer
  // too short for a real element of an array: nothing is written.
  double x = -1, y = -1, z = -1;
  EXPECT_EQ(tvGetRealVecXYZ(kIntVec, 1, &x, &y, &z), 0);
  EXPECT_EQ(x, -1);
  int32_t type;
  EXPECT_NE(LastError(&type).find("too short"), std::string::npos);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(tvGetRealArrXYZ(kIntArr, 1, 1, &x, &y, &z), 0);
  EXPECT_EQ(tvGetReal(kInt), 0.0);
  // Unknown ids fail without a reply.
  EXPECT_EQ(tvGetInt(kCommand), 0);
  EXPECT_EQ(LastError(&type).substr(0, 31), "Cannot perform this transaction");
  int32_t size = 77;
  EXPECT_EQ(tvQueryBin(kCommand, 0, 0, &size), nullptr);
  EXPECT_EQ(size, 77);
}

TEST_F(QlapiTest, TypedSettersWriteEveryShape) {
  ASSERT_EQ(tvConnect(""), 1);
  EXPECT_EQ(tvSetInt(kInt, 99), 1);
  EXPECT_EQ(tvSetReal(kReal, -0.75), 1);
  EXPECT_EQ(tvSetStr(kText, "set"), 1);
  const int32_t ints[] = {5, 6, 7, 8};
  EXPECT_EQ(tvSetIntVec(kIntVec, ints, 4), 1);
  const double reals[] = {0.125, 0.25};
  EXPECT_EQ(tvSetRealVec(kRealVec, reals, 2), 1);
  EXPECT_EQ(tvSetIntArr(kIntArr, ints, 4), 1);
  const double cells[] = {9.5, 8.5, 7.5, 6.5};
  EXPECT_EQ(tvSetRealArr(kRealArr, cells, 4), 1);
  EXPECT_EQ(tvSetIntVecElm(kIntVec, 1, 50), 1);
  EXPECT_EQ(tvSetRealVecElm(kRealVec, 2, 4.5), 1);
  EXPECT_EQ(tvSetStrVecElm(kStrVec, 1, "gamma"), 1);
  EXPECT_EQ(tvSetRealVecXYZ(kXyzVec, 1, 0.5, 1.5, 2.5), 1);
  EXPECT_EQ(tvSetIntArrElm(kIntArr, 2, 2, 77), 1);
  EXPECT_EQ(tvSetRealArrElm(kRealArr, 1, 1, 3.25), 1);
  EXPECT_EQ(tvSetStrArrElm(kStrArr, 2, 1, "b21"), 1);
  EXPECT_EQ(tvSetRealArrXYZ(kXyzArr, 2, 2, 1, 2, 3), 1);
  EXPECT_EQ(tvSetIntVec(kIntVec, ints, -1), 0);  // a negative count is refused
  Items seen;
  server_->Run([&] {
    seen.intValue = V().intValue;
    seen.realValue = V().realValue;
    std::memcpy(seen.text, V().text, sizeof seen.text);
    seen.intVec = V().intVec;
    seen.realVec = V().realVec;
    std::memcpy(seen.intArr, V().intArr, sizeof seen.intArr);
    std::memcpy(seen.realArr, V().realArr, sizeof seen.realArr);
    seen.strVec = V().strVec;
    seen.xyz = V().xyz;
    seen.strArr[0][1] = V().strArr[0][1];
    seen.xyzArr[1][1] = V().xyzArr[1][1];
  });
  EXPECT_EQ(seen.intValue, 99);
  EXPECT_DOUBLE_EQ(seen.realValue, -0.75);
  EXPECT_STREQ(seen.text, "set");
  EXPECT_EQ(seen.intVec, (std::vector<int32_t>{50, 6, 7, 8}));
  EXPECT_EQ(seen.realVec, (std::vector<double>{0.125, 4.5}));
  EXPECT_EQ(seen.intArr[0][0], 5);
  EXPECT_EQ(seen.intArr[1][1], 77);
  EXPECT_DOUBLE_EQ(seen.realArr[0][0], 3.25);
  EXPECT_DOUBLE_EQ(seen.realArr[1][1], 6.5);
  EXPECT_EQ(seen.strVec[0], "gamma");
  EXPECT_EQ(seen.xyz[0], (std::array<double, 3>{0.5, 1.5, 2.5}));
  EXPECT_EQ(seen.strArr[0][1], "b21");
  EXPECT_EQ(seen.xyzArr[1][1], (std::array<double, 3>{1, 2, 3}));
  // A statement the workbench refuses (a text for an integer vector element
  // that does not exist) fails with the library's text.
  EXPECT_EQ(tvSetIntVecElm(kIntVec, 9, 1), 0);
  EXPECT_EQ(LastError(), "Cannot perform DDE transaction new in (_ExcBinData)");
}

TEST_F(QlapiTest, QueueModeKeepsEveryChangeInOrder) {
  ASSERT_EQ(tvConnect(""), 1);
  int32_t length = -1;
  EXPECT_EQ(tvNotifyDataAvail(&length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(tvNotifyStart("t-int"), 1);
  for (int k = 1; k <= 3; ++k) ASSERT_EQ(tvExecTxt(("t-int " + std::to_string(k)).c_str()), 1);
  ASSERT_EQ(WaitForQueue(3), 3);
  EXPECT_EQ(tvNotifyDataAvail(&length), 3);
  EXPECT_EQ(length, 9);  // "t-int = 1"
  char item[256];
  char data[64];
  EXPECT_EQ(tvGetNotifyData(item, data, 4), 3);
  EXPECT_STREQ(item, "t-int");
  EXPECT_STREQ(data, "t-i");
  EXPECT_EQ(tvGetNotifyData(item, data, 9), 8);
  EXPECT_STREQ(data, "t-int = ");
  EXPECT_EQ(tvGetNotifyData(item, data, 10), 9);
  EXPECT_STREQ(data, "t-int = 3");
  EXPECT_EQ(tvGetNotifyData(item, data, sizeof data), 0);
  EXPECT_EQ(tvNotifyStart("no-such-item"), 0);
  EXPECT_EQ(LastError(), "Wrong text advise (WM_ADVTXT) on  'no-such-item' new in (AdvExWndProc)");

  // A binary loop: the agent switches its conversation to binary data.
  tvNotifySetup(nullptr, 0);
  ASSERT_EQ(tvNotifyStart("t-real"), 1);
  ASSERT_EQ(tvExecTxt("t-real 0.5"), 1);
  ASSERT_EQ(WaitForQueue(1), 1);
  EXPECT_EQ(tvGetNotifyData(item, data, sizeof data), 8);
  EXPECT_EQ(std::string(item, 4), Word(kReal));
  EXPECT_EQ(std::string(data, 8), Real(0.5));
  // Each loop ends in the format it was started in.
  EXPECT_EQ(tvNotifyStop("t-int"), 1);
  EXPECT_EQ(tvNotifyStop("t-real"), 1);
  EXPECT_EQ(tvNotifyStop("t-real"), 0);

  // After a new connection the agent starts again with an empty queue.
  ASSERT_EQ(tvDisconnect(), 1);
  ASSERT_EQ(tvConnect(""), 1);
  tvNotifySetup(nullptr, 1);
  EXPECT_EQ(tvNotifyDataAvail(&length), 0);
  ASSERT_EQ(tvNotifyStart("t-int"), 1);
  ASSERT_EQ(tvExecTxt("t-int 4"), 1);
  EXPECT_EQ(WaitForQueue(1), 1);
}

std::vector<std::string> g_texts;
std::vector<std::string> g_records;

TEST_F(QlapiTest, CallbackModeCallsTheClientInOrder) {
  g_texts.clear();
  g_records.clear();
  ASSERT_EQ(tvConnect(""), 1);
  tvNotifySetup(reinterpret_cast<void*>(+[](const char* item, const char* data) {
                  g_texts.push_back(std::string(item) + "|" + data);
                }),
                1);
  ASSERT_EQ(tvNotifyStart("t-int"), 1);
  for (int k = 1; k <= 3; ++k) ASSERT_EQ(tvExecTxt(("t-int " + std::to_string(k)).c_str()), 1);
  for (int k = 0; k < 500 && g_texts.size() < 3; ++k) {
    tvNotifyDataAvail(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(g_texts, (std::vector<std::string>{"t-int|t-int = 1", "t-int|t-int = 2", "t-int|t-int = 3"}));
  EXPECT_EQ(tvNotifyStop("t-int"), 1);

  // Binary: the id and the value bytes.
  tvNotifySetup(reinterpret_cast<void*>(+[](int32_t id, const void* bytes, int32_t count) {
                  g_records.push_back(Word(id) + std::string(static_cast<const char*>(bytes), count));
                }),
                0);
  ASSERT_EQ(tvNotifyStart("t-real"), 1);
  ASSERT_EQ(tvExecTxt("t-real 1.75"), 1);
  for (int k = 0; k < 500 && g_records.empty(); ++k) {
    tvNotifyDataAvail(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(g_records.size(), 1u);
  EXPECT_EQ(g_records[0], Word(kReal) + Real(1.75));

  // Without the text callback the start is reported and, unless retried, goes on.
  tvInitAPI();  // refused while connected: callbacks stay
  tvDisconnect();
  tvInitAPI();
  tvSetErrorAction(0);
  ASSERT_EQ(tvConnect(""), 1);
  tvNotifySetup(reinterpret_cast<void*>(+[](int32_t, const void*, int32_t) {}), 0);
  qlapi::Session().callbackTextFlag = 1;
  EXPECT_EQ(tvNotifyStart("t-int"), 1);
  EXPECT_EQ(LastError(), "User CallBack function not defined for the notification request new in (tvNotifyStart)");
}

TEST_F(QlapiTest, TimeOutsLeaveTheConversationUsable) {
  ASSERT_EQ(tvConnect(""), 1);
  tvSetTimeouts(50, 50, 50);
  // The server is held up longer than the time-out; the statement is sent
  // once the hold-up has begun.
  std::promise<void> heldUp;
  std::future<void> started = heldUp.get_future();
  server_->Post([&heldUp] {
    heldUp.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  });
  started.wait();
  EXPECT_EQ(tvExecTxt("t-int 5"), 0);
  EXPECT_EQ(LastError().substr(0, 31), "Cannot perform this transaction");
  tvSetTimeouts(5000, 5000, 5000);
  EXPECT_EQ(tvGetInt(kInt), 5);  // the late statement still ran
  EXPECT_EQ(tvInitAPI(), 0);
}

TEST_F(QlapiTest, BusyWorkbenchAndEndedConversations) {
  ASSERT_EQ(tvConnect(""), 1);
  server_->Run([] { V().computing = true; });
  EXPECT_EQ(tvExecTxt("t-int 5"), 0);
  EXPECT_EQ(tvQueryTxt("t-int"), nullptr);
  server_->Run([] { V().computing = false; });
  EXPECT_EQ(tvGetInt(kInt), 7);
  // The workbench goes away: operations fail cleanly.
  server_->Run([this] {
    server_->SetInstance(nullptr);
    ShutdownDdeServer();
  });
  // The library takes in the end of the conversation, as it would between
  // two calls.
  ASSERT_TRUE(ProcessUntil([] { return qlapi::Session().conversation == 0; }));
  EXPECT_EQ(tvExecTxt("t-int 5"), 0);
  EXPECT_EQ(tvGetInt(kInt), 0);
  EXPECT_EQ(tvDisconnect(), 1);
}

TEST_F(QlapiTest, FortranFormsPadAndTrim) {
  ASSERT_EQ(tfConnect("          ", 10), 1);
  EXPECT_EQ(tfExecTxt("          ", 10), 0);
  EXPECT_EQ(LastError(), "So far - no error !");  // nothing was sent
  EXPECT_EQ(tfExecTxt("[query-response-has-tag false]   ", 33), 1);
  char buffer[8];
  EXPECT_EQ(tfQueryTxt("t-int  ", buffer, 7, 8), 1);
  EXPECT_EQ(std::string(buffer, 8), "7       ");
  EXPECT_EQ(tfExecTxt("t-text \"abcdefghijkl\"", 21), 1);
  EXPECT_EQ(tfQueryTxt("t-text", buffer, 6, 8), 1);
  EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
  EXPECT_EQ(tfQueryTxt("   ", buffer, 3, 8), 0);
  char record[16];
  int32_t length = 4;
  EXPECT_EQ(tfQueryBin(kInt, 0, 0, record, &length), 1);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(record, 4), Word(12));
  length = 16;
  EXPECT_EQ(tfQueryBin(kCommand, 0, 0, record, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(tfNotifyStart("   ", 3), 0);
  EXPECT_EQ(tfNotifyStart("t-int\0\0", 7), 1);
  EXPECT_EQ(tfNotifyStop("t-int ", 6), 1);
  EXPECT_EQ(tfShowMessage("hello   ", 8), 1);
  EXPECT_EQ(boxes_.shown.back(), "Computational Chemistry API|hello");
}

// Runs a program of the build with the test's folders; its output and status.
std::pair<int, std::string> RunProgram(const std::string& path, std::vector<std::string> arguments = {}) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {-1, ""};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string output;
  char chunk[256];
  ssize_t n;
  while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(QlapiTest, TheExampleAndAFortranProgramDriveTheWorkbench) {
  auto [status, output] = RunProgram(std::string(QUELMAR_BIN_DIR) + "/qlapi_example");
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "query-response-has-tag = true\n");
  std::string fortran = std::string(QUELMAR_BIN_DIR) + "/qlapi_fortran_check";
  if (::access(fortran.c_str(), X_OK) != 0) GTEST_SKIP() << "built without a Fortran compiler";
  auto [fstatus, foutput] = RunProgram(fortran);
  EXPECT_EQ(fstatus, 0) << foutput;
  EXPECT_EQ(foutput, "blank execute: 0\nexecute: 1\nquery: 1\n|false       |\n");
}

TEST(QlapiWithoutWorkbench, ConnectFailsAtOnceWithAClearError) {
  Folders folders;
  tvDisconnect();
  tvInitAPI();
  tvSetErrorAction(0);
  // Before any agent was started a queue request cannot reach it.
  qlapi::Session().queueMode = true;
  EXPECT_EQ(tvNotifyStart("t-int"), 0);
  int32_t type;
  EXPECT_EQ(LastError(&type), "Blocking error  new in (_ExAdviseTxt)");
  EXPECT_EQ(type, 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tvConnect("prog -hinst:System"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(LastError(), "Cannot connect to Quelmar new in (tvConnect)");
  EXPECT_EQ(tvExecTxt("t-int 1"), 0);
  int32_t length = 5;
  EXPECT_EQ(tvNotifyDataAvail(&length), 0);
  EXPECT_EQ(tvGetNotifyData(nullptr, nullptr, 0), 0);
  tvDisconnect();
}

}  // namespace

}  // namespace qlapi_test
