// A test bench for the command table: the real string library with a few
// texts of our own laid over it, a message sink that records errors, and
// script-context hooks that record every reply instead of showing it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "core/item_changes.h"
#include "command/command_hooks.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"

namespace cmdtable_test {

struct Reply {
  int32_t context;
  int32_t item;
  bool text;
  std::string bytes;  // the text, or the binary record
};

struct Bench {
  std::map<int32_t, std::string> texts;  // laid over the string library
  std::vector<int32_t> errors;
  int32_t current = 0;
  std::map<int32_t, int32_t> destinations;  // default: message box
  std::map<int32_t, bool> notifyWithText;   // default: text
  bool tagged = true;
  std::vector<Reply> replies;
  std::vector<int32_t> menuCommands;
  int32_t pumps = 0;
  bool busyWhilePumping = false;
  std::function<void(int32_t item, ValueBuffer* buffer)> conversationDelivery;
  std::function<void(const Reply& reply)> onReply;  // may raise, as a failing output file does
};

inline Bench& B() {
  static Bench bench;
  return bench;
}

inline std::string Text(int32_t number) {
  auto it = B().texts.find(number);
  if (it != B().texts.end()) return it->second;
  return number > 0 ? LoadNumberedString(static_cast<uint32_t>(number)) : std::string();
}

inline void Sink(MessageKind kind, int32_t id, const char*) {
  if (kind == MessageKind::Error) B().errors.push_back(id);
}

inline int32_t Destination(int32_t index) {
  if (index == -1) return 0;
  auto it = B().destinations.find(index);
  return it == B().destinations.end() ? kDestinationMessageBox : it->second;
}

inline void Deliver(int32_t item, ValueBuffer* buffer) {
  Bench& b = B();
  if (Destination(b.current) == kDestinationConversation && b.conversationDelivery) {
    b.conversationDelivery(item, buffer);
    return;
  }
  b.replies.push_back({b.current, item, IsTextValueBuffer(buffer), std::string(buffer->data, GetValueBufferSize(buffer))});
  if (b.onReply) b.onReply(b.replies.back());
}

inline void InstallHooks() {
  CommandContextHooks hooks;
  hooks.currentContext = [] { return B().current; };
  hooks.setCurrentContext = [](int32_t index) { B().current = index; };
  hooks.contextDestination = Destination;
  hooks.areRepliesTagged = [] { return B().tagged; };
  hooks.isNotifyWithText = [] {
    auto it = B().notifyWithText.find(B().current);
    return it == B().notifyWithText.end() ? true : it->second;
  };
  hooks.deliverToContext = Deliver;
  SetCommandContextHooks(hooks);
  SetMenuCommandRunner([](int32_t id) { B().menuCommands.push_back(id); });
  SetMessagePump([](int32_t) {
    ++B().pumps;
    B().busyWhilePumping = IsInterpreterBusy();
  });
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

// Runs a text statement's arguments for `item`; the error raised, or 0.
inline int32_t Assign(int32_t item, const char* arguments) {
  return ErrorOf([&] {
    ValueBuffer buffer(true);
    AppendValueString(&buffer, arguments);
    AssignItem(item, &buffer);
  });
}

// The same with binary arguments.
inline int32_t AssignBytes(int32_t item, const std::string& bytes) {
  return ErrorOf([&] {
    ValueBuffer buffer(false);
    AppendValueBytes(&buffer, bytes.data(), bytes.size());
    AssignItem(item, &buffer);
  });
}

inline std::string Word(int32_t value) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; ++k) out[static_cast<size_t>(k)] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * k)) & 0xFF);
  return out;
}

inline std::string Real(double value) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &value, 8);
  return out;
}

// The text of the last reply delivered, after a text query of the item.
inline std::string Query(int32_t item) {
  B().replies.clear();
  int32_t error = Assign(item, "?");
  if (error) return "error " + std::to_string(error);
  return B().replies.empty() ? std::string("<no reply>") : B().replies.back().bytes;
}

// The binary reply record of the item (SendVariableValue in binary form).
inline std::string BinaryReply(int32_t item, const char* arguments = nullptr) {
  B().replies.clear();
  int32_t error = ErrorOf([&] {
    if (!arguments) {
      SendVariableValue(item, 1, nullptr, false);
      return;
    }
    ValueBuffer buffer(true);
    AppendValueString(&buffer, arguments);
    SendVariableValue(item, 1, &buffer, false);
  });
  if (error) return "error " + std::to_string(error);
  return B().replies.empty() ? std::string("<no reply>") : B().replies.back().bytes;
}

class CommandTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
    ResetErrorFrames();
    SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
    B() = Bench{};
    SetErrorMessageSink(Sink);
    ResetStateVariableTable();
    ResetChangeDelivery();
    ResetItemValues();
    ResetCommandHooks();
    InstallHooks();
    SetCommandTextSource(Text);
    AllocateStateVariableTable();
  }

  void TearDown() override {
    ItemChanges().Install(nullptr);
    ResetStateVariableTable();
    ResetChangeDelivery();
    ResetItemValues();
    ResetCommandHooks();
    SetErrorMessageSink(nullptr);
    ResetErrorFrames();
    ResetFileErrorIds();
    CloseStringLibrary();
  }

  // Gives a number a name (and optionally a help text) for the test.
  static void Name(int32_t item, const std::string& name, const std::string& help = std::string()) {
    B().texts[item] = name;
    if (!help.empty()) B().texts[item | kHelpTextBit] = help;
    SetCommandTextSource(Text);  // the name index is built again
  }
};

}  // namespace cmdtable_test
