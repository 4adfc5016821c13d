// A test bench for the script contexts, the message sink and the statement
// executor: the real string library, the item table with the contexts, the
// message variable and the script commands registered, a box presenter that
// records every box and answers as told, and a fake DDE advise transport.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/command_roles.h"
#include "command/command_state.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/option_items.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "core/checked_files.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_library.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace cmdexec_test {

struct Box {
  std::string text;
  std::string title;
  uint32_t style;
};

class RecordingPresenter : public MessageBoxPresenter {
 public:
  int32_t Show(const char* text, const char* title, uint32_t style) override {
    boxes.push_back({text, title, style});
    if (!answers.empty()) {
      int32_t a = answers.front();
      answers.pop_front();
      return a;
    }
    return DefaultBoxAnswer(style);
  }
  std::vector<Box> boxes;
  std::deque<int32_t> answers;
};

// Records advise data as the DDE server would see it.
class FakeTransport : public AdviseTransport {
 public:
  struct Data {
    std::string bytes;
    uint32_t format;
    bool ownedByServer;
  };
  uint32_t BinaryFormat() override { return 0xC001; }
  uintptr_t CreateItemString(const char* itemName) override {
    itemStrings.push_back(itemName);
    return itemStrings.size();
  }
  void FreeItemString(uintptr_t) override { ++freedStrings; }
  uintptr_t CreateData(const void* bytes, size_t size, uint32_t format, uintptr_t, bool ownedByServer) override {
    data.push_back({std::string(static_cast<const char*>(bytes), size), format, ownedByServer});
    return data.size();
  }
  void FreeData(uintptr_t) override { ++freedData; }
  void PostAdvise(const char* topic, uintptr_t) override { posts.push_back(topic); }
  std::vector<std::string> itemStrings;
  std::vector<Data> data;
  std::vector<std::string> posts;
  int freedStrings = 0;
  int freedData = 0;
};

struct Bench {
  std::vector<int32_t> menuCommands;  // run by the dispatcher through RecordMenuCommand's handler
  int32_t redraws = 0;
  std::vector<uintptr_t> disconnected;
  int32_t inhibitSteps = 0;  // the view's redisplay inhibition
  // Stand-ins for the view's error-message and warning-message.
  char errorMessage[400] = {};
  char warningMessage[400] = {};
  int32_t engineWarningHandling = 0;
};

inline Bench& B() {
  static Bench bench;
  return bench;
}

// The error a call raises (0 when none); the error is absorbed.
template <typename F>
int32_t ErrorOf(F f) {
  int32_t id = 0;
  ErrorFrame frame;
  try {
    f();
  } catch (const NumberedError& e) {
    id = e.id;
  }
  PopErrorFrame(1);
  return id;
}

// Runs one text statement: {result, error}.
inline std::pair<int32_t, int32_t> RunStatement(const std::string& statement) {
  int32_t result = -1;
  int32_t error = ErrorOf([&] { result = ExecuteCommandText(statement.c_str()); });
  return {result, error};
}

inline int32_t RunError(const std::string& statement) { return RunStatement(statement).second; }

// The dispatcher runs menu command `id` by a handler that records it.
inline void RecordMenuCommand(int32_t id) {
  SetMenuCommandHandler(id, [](int32_t command) { B().menuCommands.push_back(command); });
}

inline std::string Word(int32_t value) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; ++k)
    out[static_cast<size_t>(k)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * k)) & 0xFF);
  return out;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Has(int32_t context, uint16_t bit) {
  ScriptContext* c = GetScriptContext(context);
  return c != nullptr && (c->options & bit) != 0;
}

// The string library, with the names of the view's message variables laid
// over it (the view owns those names).
inline std::string FixtureTexts(int32_t number) {
  if (number == kItemErrorMessage) return "error-message";
  if (number == kItemWarningMessage) return "warning-message";
  return number > 0 ? LoadNumberedString(static_cast<uint32_t>(number)) : std::string();
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!IsStringLibraryLoaded()) {
      ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    }
    ResetErrorFrames();
    SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
    B() = Bench{};
    ResetCommandState();

    SetMessageBoxPresenter(&presenter_);
    SetAdviseTransport(&transport_);
    InstallMessageSink();
    ViewWindowRole().Install(&view_);
    RedisplayInhibitionRole().Install(&inhibition_);
    ConversationEndingRole().Install(&conversations_);

    SetCommandTextSource(FixtureTexts);
    AllocateStateVariableTable();
    InitScriptContexts();
    RegisterScriptVariables();
    // What the view registers: the texts the sink fills.
    RegisterStringVariable(kItemErrorMessage, B().errorMessage, 400, 0xA00);
    RegisterStringVariable(kItemWarningMessage, B().warningMessage, 400, 0xA00);
    RegisterIntegerVariable(kItemEngineWarningHandling, &B().engineWarningHandling, 0, 2, 0xA00);

    dir_ = std::filesystem::temp_directory_path() /
           ("cmdexec_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }

  void TearDown() override {
    std::filesystem::remove_all(dir_);
    RedisplayInhibitionRole().Install(nullptr);
    ConversationEndingRole().Install(nullptr);
    ViewWindowRole().Install(nullptr);
    ResetCommandState();
    test_support::RecordErrorReports(nullptr);
    ResetErrorFrames();
    ResetFileErrorIds();
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The boxes shown since the last call.
  std::vector<Box> TakeBoxes() {
    std::vector<Box> out;
    out.swap(presenter_.boxes);
    return out;
  }

  RecordingPresenter presenter_;
  FakeTransport transport_;
  struct CountingInhibition : RedisplayInhibition {
    void Step(bool increase) override { B().inhibitSteps += increase ? 1 : -1; }
  } inhibition_;
  struct RecordingConversations : ConversationEnding {
    void Disconnect(uintptr_t conversation) override { B().disconnected.push_back(conversation); }
  } conversations_;
  // The view's redraws, as the view window is asked to draw anew.
  struct CountingView : ViewWindow {
    void MarkPaintPending() override { ++B().redraws; }
  } view_;
  std::filesystem::path dir_;
};

}  // namespace cmdexec_test
