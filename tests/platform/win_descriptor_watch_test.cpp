// Watches on descriptors without a toolkit: the queue's own fetches look at
// them, deliver what is ready and raise what a routine threw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/error_frames.h"
#include "platform/win/callback_errors.h"
#include "platform/win/descriptor_watch.h"
#include "platform/win/message_queue.h"
#include "platform/win/window_system.h"

using namespace platform::win;

namespace {

// A fixture that gives each test a new pipe: fds_[0] is the end that gets watched, and a byte
// written to fds_[1] makes it readable. With no window backend set, the watches are looked at by
// the PeekMessage and GetMessage calls a test makes, so a routine runs inside that call and can
// change the test's locals before it returns.
class WinDescriptorWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWindowBackend(nullptr);
    ResetWindowLayer();
    ResetMessageQueue();
    ResetDescriptorWatches();
    ClearStoredCallbackError();
    ASSERT_EQ(::pipe(fds_), 0);
  }
  void TearDown() override {
    ResetDescriptorWatches();
    ResetMessageQueue();
    ClearStoredCallbackError();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Write(const char* text) { ASSERT_EQ(::write(fds_[1], text, 1), 1); }
  char ReadOne() {
    char c = 0;
    EXPECT_EQ(::read(fds_[0], &c, 1), 1);
    return c;
  }

  // If pipe fails, these stay -1 and TearDown still runs; close(-1) then just returns an error.
  int fds_[2] = {-1, -1};
};

TEST_F(WinDescriptorWatchTest, AReadyDescriptorIsDeliveredByTheFetches) {
  std::string got;
  // The routine reads the byte because a pipe stays readable until it is drained. The message it
  // posts is what GetMessage then returns.
  int id = WatchDescriptor(fds_[0], kDescriptorReadable, [&](uint32_t ready) {
    EXPECT_EQ(ready, kDescriptorReadable);
    got += ReadOne();
    PostMessage(0, WM_USER + 1, 0, 0);
  });
  EXPECT_TRUE(IsDescriptorWatched(id));
  Message m;
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
  Write("x");
  // GetMessage waits for the descriptor when nothing else can arrive.
  ASSERT_TRUE(GetMessage(&m));
  EXPECT_EQ(m.message, WM_USER + 1u);
  EXPECT_EQ(got, "x");

  // Paused: nothing is delivered; the byte waits for the watch to resume.
  ASSERT_TRUE(SetDescriptorWatchEvents(id, 0));
  Write("y");
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(got, "x");
  SetDescriptorWatchEvents(id, kDescriptorReadable);
  EXPECT_TRUE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(got, "xy");

  EXPECT_TRUE(UnwatchDescriptor(id));
  EXPECT_FALSE(UnwatchDescriptor(id));
  EXPECT_FALSE(SetDescriptorWatchEvents(id, kDescriptorReadable));
}

TEST_F(WinDescriptorWatchTest, ARoutineMayRemoveItsWatchAndItsErrorIsRaisedByTheFetch) {
  int id = 0;
  int calls = 0;
  // id is captured by reference because it gets its value only after WatchDescriptor returns.
  id = WatchDescriptor(fds_[0], kDescriptorReadable, [&](uint32_t) {
    ++calls;
    ReadOne();
    UnwatchDescriptor(id);
    throw NumberedError{12784};
  });
  Write("z");
  Message m;
  try {
    PeekMessage(&m, PM_REMOVE);
    ADD_FAILURE() << "no error";
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.id, 12784);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(IsDescriptorWatched(id));
  // A watch that was still there would run the routine again on this byte and raise calls to 2.
  Write("w");
  EXPECT_FALSE(PeekMessage(&m, PM_REMOVE));
  EXPECT_EQ(calls, 1);
}

}  // namespace
