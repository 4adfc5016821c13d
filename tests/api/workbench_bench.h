// A small workbench for conversation tests: the real string library, item
// table, script contexts, message sink and statement executor, a handful of
// items of every shape, and the conversation server. Everything runs on the
// thread that calls StartWorkbench.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/command_state.h"
#include "command/command_roles.h"
#include "shell/dde_server.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/script_commands.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/string_library.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "../support/recorded_error_reports.h"

namespace ddebench {

constexpr int32_t kInt = 24600, kReal = 24601, kText = 24602, kIntVec = 24603, kXyzVec = 24604, kIntArr = 24605,
                  kRealArr = 24606, kStrVec = 24607, kStrArr = 24608, kCommand = 24609, kXyzArr = 24610,
                  kRealVec = 24611;

struct Items {
  int32_t intValue = 7;
  double realValue = 2.5;
  char text[64] = "hello";
  std::vector<int32_t> intVec{1, 2, 3};
  std::vector<double> realVec{0.5, 1.5};
  std::vector<std::array<double, 3>> xyz{{1, 2, 3}, {4, 5, 6}};
  // [j-1][i-1], two by two
  int32_t intArr[2][2] = {{11, 21}, {12, 22}};
  double realArr[2][2] = {{1.25, 2.25}, {1.5, 2.5}};
  std::array<double, 3> xyzArr[2][2] = {};
  std::vector<std::string> strVec{"alpha", "beta"};
  std::string strArr[2][2] = {{"a11", "a21"}, {"a12", "a22"}};
  int commands = 0;
  std::vector<std::string> boxes;
  bool computing = false;
  // Stand-ins for the view's error-message and warning-message.
  char errorMessage[400] = {};
  char warningMessage[400] = {};
};

inline Items& V() {
  static Items items;
  return items;
}

inline std::string Names(int32_t number) {
  static const char* names[] = {"t-int",   "t-real",  "t-text",    "t-ivec",    "t-xyz",   "t-iarr",
                                "t-rarr",  "t-svec",  "t-sarr",    "t-cmd",     "t-xyzarr", "t-rvec"};
  if (number >= kInt && number <= kRealVec) return names[number - kInt];
  if (number == kItemErrorMessage) return "error-message";
  if (number == kItemWarningMessage) return "warning-message";
  return number > 0 ? LoadNumberedString(static_cast<uint32_t>(number)) : std::string();
}

class Presenter : public MessageBoxPresenter {
 public:
  int32_t Show(const char* text, const char* title, uint32_t style) override {
    V().boxes.push_back(std::string(title ? title : "") + ": " + (text ? text : ""));
    return DefaultBoxAnswer(style);
  }
};

inline bool InRange(int32_t i, int32_t j) { return i >= 1 && i <= 2 && j >= 1 && j <= 2; }

inline void RegisterItems() {
  Items& v = V();
  RegisterLongIntegerVariable(kInt, &v.intValue, std::nullopt, std::nullopt, 0xA00);
  RegisterDoubleVariable(kReal, &v.realValue, -1e9, 1e9, 0xA00, 1);
  RegisterStringVariable(kText, v.text, sizeof v.text, 0xA00);
  RegisterVectorItem(
      kIntVec, 0xA01,
      [](int32_t, int32_t index, ValueBuffer* args) {
        if (index == -1) {
          V().intVec.clear();
          int32_t value;
          while (!IsValueBufferAtEnd(args) && ReadValueListLong(args, &value)) V().intVec.push_back(value);
          return true;
        }
        if (index < 1 || static_cast<size_t>(index) > V().intVec.size()) return false;
        OpenArgumentList(args);
        return ReadValueListLong(args, &V().intVec[static_cast<size_t>(index - 1)]);
      },
      [](int32_t, int32_t index, ValueBuffer* out) {
        if (index < 1 || static_cast<size_t>(index) > V().intVec.size()) return false;
        AppendValueLong(out, V().intVec[static_cast<size_t>(index - 1)]);
        return true;
      });
  RegisterVectorItem(
      kRealVec, 0xA03,
      [](int32_t, int32_t index, ValueBuffer* args) {
        if (index == -1) {
          V().realVec.clear();
          double value;
          while (!IsValueBufferAtEnd(args) && ReadValueDouble(args, &value)) V().realVec.push_back(value);
          return true;
        }
        if (index < 1 || static_cast<size_t>(index) > V().realVec.size()) return false;
        return ReadValueDouble(args, &V().realVec[static_cast<size_t>(index - 1)]);
      },
      [](int32_t, int32_t index, ValueBuffer* out) {
        if (index < 1 || static_cast<size_t>(index) > V().realVec.size()) return false;
        AppendValueDouble(out, V().realVec[static_cast<size_t>(index - 1)]);
        return true;
      });
  RegisterVectorItem(
      kXyzVec, 0xA03,
      [](int32_t, int32_t index, ValueBuffer* args) {
        if (index < 1 || static_cast<size_t>(index) > V().xyz.size()) return false;
        auto& p = V().xyz[static_cast<size_t>(index - 1)];
        return ReadValueDouble(args, &p[0]) && ReadValueDouble(args, &p[1]) && ReadValueDouble(args, &p[2]);
      },
      [](int32_t, int32_t index, ValueBuffer* out) {
        if (index < 1 || static_cast<size_t>(index) > V().xyz.size()) return false;
        for (double c : V().xyz[static_cast<size_t>(index - 1)]) AppendValueDouble(out, c);
        return true;
      });
  RegisterArrayItem(
      kIntArr, 0xA01,
      [](int32_t, int32_t i, int32_t j, ValueBuffer* args) {
        if (i == -1) {
          for (auto& column : V().intArr)
            for (int32_t& cell : column)
              if (!ReadValueListLong(args, &cell)) return true;
          return true;
        }
        return InRange(i, j) && ReadValueListLong(args, &V().intArr[j - 1][i - 1]);
      },
      [](int32_t, int32_t i, int32_t j, ValueBuffer* out) {
        if (!InRange(i, j)) return false;
        AppendValueLong(out, V().intArr[j - 1][i - 1]);
        return true;
      });
  RegisterArrayItem(
      kRealArr, 0xA03,
      [](int32_t, int32_t i, int32_t j, ValueBuffer* args) {
        if (i == -1) {
          for (auto& column : V().realArr)
            for (double& cell : column)
              if (!ReadValueDouble(args, &cell)) return true;
          return true;
        }
        return InRange(i, j) && ReadValueDouble(args, &V().realArr[j - 1][i - 1]);
      },
      [](int32_t, int32_t i, int32_t j, ValueBuffer* out) {
        if (!InRange(i, j)) return false;
        AppendValueDouble(out, V().realArr[j - 1][i - 1]);
        return true;
      });
  RegisterArrayItem(
      kXyzArr, 0xA03,
      [](int32_t, int32_t i, int32_t j, ValueBuffer* args) {
        if (!InRange(i, j)) return false;
        auto& p = V().xyzArr[j - 1][i - 1];
        return ReadValueDouble(args, &p[0]) && ReadValueDouble(args, &p[1]) && ReadValueDouble(args, &p[2]);
      },
      [](int32_t, int32_t i, int32_t j, ValueBuffer* out) {
        if (!InRange(i, j)) return false;
        for (double c : V().xyzArr[j - 1][i - 1]) AppendValueDouble(out, c);
        return true;
      });
  RegisterVectorItem(
      kStrVec, 0xA04,
      [](int32_t, int32_t index, ValueBuffer* args) {
        if (index < 1 || static_cast<size_t>(index) > V().strVec.size()) return false;
        char text[256];
        if (!ReadValueString(args, text, sizeof text)) return false;
        V().strVec[static_cast<size_t>(index - 1)] = text;
        return true;
      },
      [](int32_t, int32_t index, ValueBuffer* out) {
        if (index < 1 || static_cast<size_t>(index) > V().strVec.size()) return false;
        AppendValueString(out, V().strVec[static_cast<size_t>(index - 1)].c_str());
        return true;
      });
  RegisterArrayItem(
      kStrArr, 0xA04,
      [](int32_t, int32_t i, int32_t j, ValueBuffer* args) {
        char text[256];
        if (!InRange(i, j) || !ReadValueString(args, text, sizeof text)) return false;
        V().strArr[j - 1][i - 1] = text;
        return true;
      },
      [](int32_t, int32_t i, int32_t j, ValueBuffer* out) {
        if (!InRange(i, j)) return false;
        AppendValueString(out, V().strArr[j - 1][i - 1].c_str());
        return true;
      });
  RegisterCommand(kCommand, 0x800, [](int32_t) { ++V().commands; });
  RegisterStringVariable(kItemErrorMessage, v.errorMessage, sizeof v.errorMessage, 0xA00);
  RegisterStringVariable(kItemWarningMessage, v.warningMessage, sizeof v.warningMessage, 0xA00);
}

// Conversation sockets and settings of the test in folders of its own.
class Folders {
 public:
  Folders() {
    char pattern[] = "/tmp/ql-qlapi-test-XXXXXX";
    if (::mkdtemp(pattern)) base_ = pattern;
    Keep("XDG_RUNTIME_DIR", runtime_);
    Keep("XDG_CONFIG_HOME", config_);
    ::setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
  }
  ~Folders() {
    Restore("XDG_RUNTIME_DIR", runtime_);
    Restore("XDG_CONFIG_HOME", config_);
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  const std::string& Base() const { return base_; }

 private:
  struct Saved {
    bool had = false;
    std::string value;
  };
  static void Keep(const char* name, Saved& saved) {
    const char* old = std::getenv(name);
    saved.had = old != nullptr;
    if (old) saved.value = old;
  }
  static void Restore(const char* name, const Saved& saved) {
    if (saved.had)
      ::setenv(name, saved.value.c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::string base_;
  Saved runtime_;
  Saved config_;
};

inline Presenter& ThePresenter() {
  static Presenter presenter;
  return presenter;
}

// Starts the workbench's tables and its server on the calling thread.
inline void StartWorkbench() {
  std::string error;
  if (!IsStringLibraryLoaded()) {
    ASSERT_TRUE(OpenStringLibrary(std::string(QUELMAR_BIN_DIR) + "/" + kStringLibraryFileName, &error)) << error;
  }
  ResetErrorFrames();
  SetFileErrorIds(12496, 12592, 12928, 12848, 12800);
  V() = Items{};
  shell::ResetDdeServer();
  ResetCommandState();
  SetMessageBoxPresenter(&ThePresenter());
  InstallMessageSink();
  struct ServerEndsConversations : ConversationEnding {
    void Disconnect(uintptr_t conversation) override { shell::DisconnectDdeConversation(conversation); }
  };
  static ServerEndsConversations conversations;
  ConversationEndingRole().Install(&conversations);
  SetCommandTextSource(Names);
  AllocateStateVariableTable();
  InitScriptContexts();
  RegisterScriptVariables();
  RegisterItems();
  struct Computations : ComputationActivity {
    bool IsRunning() override { return V().computing; }
  };
  static Computations computations;
  ComputationActivityRole().Install(&computations);
  ASSERT_TRUE(shell::InitDdeServer());
}

inline void StopWorkbench() {
  ComputationActivityRole().Install(nullptr);
  CloseAllScriptContexts();
  ConversationEndingRole().Install(nullptr);
  shell::ResetDdeServer();
  ResetCommandState();
  test_support::RecordErrorReports(nullptr);
  ResetErrorFrames();
  ResetFileErrorIds();
}

inline std::string Word(int32_t value) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &value, 4);
  return out;
}

inline std::string Real(double value) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &value, 8);
  return out;
}

}  // namespace ddebench
