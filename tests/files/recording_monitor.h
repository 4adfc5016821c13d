// A ReadMonitor that records what a reader reported and answers as the test
// says: the answer to the atom-type question, and Cancel at the n-th check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/read_monitor.h"

struct RecordingReadMonitor : ReadMonitor {
  struct Message {
    int32_t id;
    std::string text;
  };
  int begun = 0;
  int ended = 0;
  int checks = 0;
  int cancelAt = 0;  // the check (from 1) that reports Cancel; 0: never
  int beeps = 0;
  ReadAnswer answer = ReadAnswer::Retry;
  std::vector<Message> progress;
  std::vector<Message> warnings;
  std::vector<Message> questions;
  std::vector<std::string> told;  // "caption: text"

  void BeginRead(const char*) override { ++begun; }
  void EndRead() override { ++ended; }
  bool Cancelled() override { return ++checks >= cancelAt && cancelAt > 0; }
  void Progress(int32_t id, const std::string& text) override { progress.push_back({id, text}); }
  void Warn(int32_t id, const std::string& text) override { warnings.push_back({id, text}); }
  ReadAnswer AskAbortRetryIgnore(int32_t id, const std::string&, const std::string& text) override {
    questions.push_back({id, text});
    return answer;
  }
  void Tell(const std::string& text, const std::string& caption) override { told.push_back(caption + ": " + text); }
  void Beep() override { ++beeps; }

  std::vector<int32_t> WarningIds() const {
    std::vector<int32_t> ids;
    for (const Message& m : warnings) ids.push_back(m.id);
    return ids;
  }
};
