// A test bench for the command table: the real string library with a few
// texts of our own laid over it, a message sink that records errors, and the
// real script contexts with context 0 current. Replies reach the contexts'
// real destinations: a box presenter and a DDE advise transport record what
// arrives there.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/command_state.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/message_sink.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/item_changes.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "../support/recorded_error_reports.h"

namespace cmdtable_test {

struct Reply {
  int32_t context;
  std::string item;  // the item's name
  bool text;
  std::string bytes;  // the text, or the binary record
};

struct Bench {
  std::map<int32_t, std::string> texts;  // laid over the string library
  std::vector<int32_t> errors;
  std::vector<Reply> replies;
  std::vector<int32_t> menuCommands;  // run by the dispatcher through RecordMenuCommand's handler
  std::function<void(const Reply& reply)> onReply;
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

inline void Arrived(Reply reply) {
  B().replies.push_back(std::move(reply));
  if (B().onReply) B().onReply(B().replies.back());
}

// The boxes of contexts whose destination is the message box: the title is
// the item's name, the text the reply.
class ReplyBoxes : public MessageBoxPresenter {
 public:
  int32_t Show(const char* text, const char* title, uint32_t style) override {
    Arrived({GetCurrentContext(), title, true, text});
    return DefaultBoxAnswer(style);
  }
};

// What the DDE server receives for a conversation's context: the data it is
// handed, text with its terminator or the binary record.
class ReplyTransport : public AdviseTransport {
 public:
  static constexpr uint32_t kBinary = 0xC001;
  uint32_t BinaryFormat() override { return kBinary; }
  uintptr_t CreateItemString(const char* itemName) override {
    item_ = itemName;
    return ++handles_;
  }
  void FreeItemString(uintptr_t) override {}
  uintptr_t CreateData(const void* bytes, size_t size, uint32_t format, uintptr_t, bool) override {
    std::string data(static_cast<const char*>(bytes), size);
    bool text = format == kClipboardText;
    if (text && !data.empty() && data.back() == '\0') data.pop_back();
    Arrived({GetCurrentContext(), item_, text, data});
    return ++handles_;
  }
  void FreeData(uintptr_t) override {}
  void PostAdvise(const char*, uintptr_t) override {}

 private:
  std::string item_;
  uintptr_t handles_ = 0;
};

// A new context in use with the default switches and `destination`: a
// conversation's context gets its own handle, an output file's the path.
inline int32_t OpenContext(int32_t destination, const std::string& output = std::string()) {
  static uintptr_t conversations = 0x100;
  if (destination == kDestinationConversation) return OpenConversationContext(++conversations);
  int32_t index = AllocateScriptContext();
  InitScriptContext(index);
  ScriptContext* c = GetScriptContext(index);
  c->options |= kContextNotTopLevel;
  c->source = kSourceScriptFile;
  c->destination = destination;
  c->output = output;
  return index;
}

// Replies of the current context carry "name = " or not (query-response-has-tag).
inline void SetRepliesTagged(bool tagged) { SetCurrentContextOption(kContextTaggedReplies, tagged); }

// The dispatcher runs menu command `id` by a handler that records it.
inline void RecordMenuCommand(int32_t id) {
  SetMenuCommandHandler(id, [](int32_t command) { B().menuCommands.push_back(command); });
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

// The binary reply record of the item (SendVariableValue in binary form), as
// a conversation's context receives it when it asks for the item.
inline std::string BinaryReply(int32_t item, const char* arguments = nullptr) {
  B().replies.clear();
  int32_t kept = GetCurrentContext();
  int32_t conversation = OpenContext(kDestinationConversation);
  SetCurrentContext(conversation);
  int32_t error = ErrorOf([&] {
    if (!arguments) {
      SendVariableValue(item, 1, nullptr, false);
      return;
    }
    ValueBuffer buffer(true);
    AppendValueString(&buffer, arguments);
    SendVariableValue(item, 1, &buffer, false);
  });
  SetCurrentContext(kept);
  GetScriptContext(conversation)->conversation = 0;  // nothing to end: no server
  CloseScriptContext(conversation);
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
    test_support::RecordErrorReports(Sink);
    ResetCommandState();
    SetMessageBoxPresenter(&boxes_);
    SetAdviseTransport(&transport_);
    SetCommandTextSource(Text);
    AllocateStateVariableTable();
    InitScriptContexts();
  }

  void TearDown() override {
    ItemChanges().Install(nullptr);
    ResetCommandState();
    SetAdviseTransport(nullptr);
    test_support::RecordErrorReports(nullptr);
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

  ReplyBoxes boxes_;
  ReplyTransport transport_;
};

}  // namespace cmdtable_test
