// Mutation runs of the readers: small seed inputs, damaged over and over (bit
// flips, cut ends, huge, negative, overflowing and not-a-number values,
// doubled and dropped lines, a line repeated thousands of times, very long
// lines, dropped fields), each read with a deadline. The repeated line is
// left out unless QUELMAR_FUZZ_GROWTH=1: it finds growth faster than the
// size, which the benchmarks in bench/ measure; with it, an input that
// outlasts the deadline is such a find. The file readers are
// also given inputs without end (a device, a pipe that is never closed),
// which they must refuse within the deadline. Each run prints how many
// inputs it read and how many were read whole, and fails when every damaged
// input was taken as good: a reader that refuses nothing checks nothing. A hang, a crash or a
// sanitizer report leaves the input that caused it in fuzz-<reader>.input in
// the working folder. Run by hand (not a test):
//   UBSAN_OPTIONS=abort_on_error=1 QUELMAR_FUZZ_SECONDS=60 out/test/bin/fuzz_runs --gtest_filter='*Pdb*'
// QUELMAR_FUZZ_INPUT=file reads that one input instead (to replay a find);
// QUELMAR_FUZZ_DEADLINE sets the seconds one input may take (10).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QUELMAR_FUZZ_SANITIZED 1
#endif
#endif
#if !defined(QUELMAR_FUZZ_SANITIZED) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__))
#define QUELMAR_FUZZ_SANITIZED 1
#endif

#include <gtest/gtest.h>
#if defined(QUELMAR_FUZZ_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fuzz_runs {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Mutator {
 public:
  explicit Mutator(uint64_t seed, bool growth = false)
      : state_(seed * 2862933555777941757ull + 3037000493ull), growth_(growth) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  size_t At(const std::string& text) { return Next() % (text.size() + 1); }

  std::string Mutate(std::string text, const std::string& alphabet) {
    int edits = 1 + static_cast<int>(Next() % 4);
    for (int e = 0; e < edits; ++e) Edit(&text, alphabet);
    return text;
  }

 private:
  static size_t LineStart(const std::string& text, size_t at) {
    size_t start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    return start == std::string::npos ? 0 : start + 1;
  }
  void Edit(std::string* text, const std::string& alphabet) {
    size_t at = At(*text);
    char c = alphabet.empty() ? static_cast<char>(Next()) : alphabet[Next() % alphabet.size()];
    switch (Next() % (growth_ ? 13 : 12)) {
      case 0: text->insert(at, 1, c); break;
      case 1:
        if (at < text->size()) text->erase(at, 1 + Next() % 8);
        break;
      case 2:
        if (at < text->size()) (*text)[at] = c;
        break;
      case 3:
        if (at < text->size()) (*text)[at] ^= static_cast<char>(1u << (Next() % 8));
        break;
      case 4: {  // a line doubled
        size_t start = LineStart(*text, at);
        size_t end = text->find('\n', at);
        if (end != std::string::npos) text->insert(start, text->substr(start, end + 1 - start));
        break;
      }
      case 5: {  // a line dropped
        size_t start = LineStart(*text, at);
        size_t end = text->find('\n', at);
        text->erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        break;
      }
      case 6: text->resize(at); break;
      case 7: {  // a number made huge, negative, zero or odd
        size_t digit = text->find_first_of("0123456789", at);
        if (digit == std::string::npos) break;
        size_t end = text->find_first_not_of("0123456789.", digit);
        static const char* const numbers[] = {"99999999999", "-1", "0", "-2147483648", "2147483647", "4294967295",
                                              "1e308", "nan", "-0", "65536", "1e-320", "inf"};
        text->replace(digit, (end == std::string::npos ? text->size() : end) - digit, numbers[Next() % 12]);
        break;
      }
      case 8: text->insert(at, 2000 + Next() % 70000, c); break;
      case 9: {  // a field dropped
        size_t start = text->find_first_not_of(" \t\n", at);
        if (start == std::string::npos) break;
        size_t end = text->find_first_of(" \t\n", start);
        text->erase(start, (end == std::string::npos ? text->size() : end) - start);
        break;
      }
      case 12: {  // a line repeated thousands of times (growth faster than the size)
        size_t start = LineStart(*text, at);
        size_t end = text->find('\n', at);
        if (end == std::string::npos || end + 1 - start > 200) break;
        const std::string line = text->substr(start, end + 1 - start);
        std::string many;
        for (uint32_t n = 1000 + Next() % 30000; n > 0; --n) many += line;
        text->insert(start, many);
        break;
      }
      case 10:  // raw binary word
        for (int i = 0; i < 4 && at < text->size(); ++i, ++at) (*text)[at] = static_cast<char>(Next());
        break;
      default: {  // a span copied elsewhere
        size_t from = At(*text);
        size_t length = Next() % 64;
        text->insert(at, text->substr(from, length));
        break;
      }
    }
  }
  uint64_t state_;
  bool growth_;
};

// The input under way, kept where the signal and death handlers can write it.
inline std::string& CurrentInput() {
  static std::string input;
  return input;
}
inline std::string& CurrentFile() {
  static std::string name;
  return name;
}

inline void DumpCurrentInput() {
  int fd = ::open(CurrentFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const std::string& input = CurrentInput();
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(fd, input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

inline void OnHang(int) {
  DumpCurrentInput();
  static const char says[] = "fuzz: an input took longer than its deadline; it is in the .input file\n";
  (void)!::write(2, says, sizeof says - 1);
  ::_exit(3);
}

// An abort (UBSan's runtime has its own death callbacks: run with
// UBSAN_OPTIONS=abort_on_error=1 so that its reports end here).
inline void OnAbort(int signal) {
  DumpCurrentInput();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

inline int SecondsToRun() {
  const char* text = std::getenv("QUELMAR_FUZZ_SECONDS");
  return text != nullptr ? std::atoi(text) : 10;
}

// Reads mutated seeds with `read` until the time is up; `check` (may be
// empty) runs after each input, e.g. to see that nothing stayed behind.
// `read` answers whether the input was read whole; the count of inputs and
// of those read is printed at the end.
// `refusesSome` false for a reader that takes any text by its design (it
// skips what it does not know), whose whole reads prove nothing.
inline long RunMutations(const std::string& reader, const std::vector<std::string>& seeds, const std::string& alphabet,
                         const std::function<bool(const std::string&)>& read,
                         const std::function<void(const std::string&)>& check = {}, bool refusesSome = true) {
  CurrentFile() = "fuzz-" + reader + ".input";
#if defined(QUELMAR_FUZZ_SANITIZED)
  // A sanitizer report ends the run without a signal: keep the input first.
  __sanitizer_set_death_callback(DumpCurrentInput);
#endif
  ::signal(SIGALRM, OnHang);
  ::signal(SIGABRT, OnAbort);
  if (const char* replay = std::getenv("QUELMAR_FUZZ_INPUT")) {
    CurrentInput() = Slurp(replay);
    const bool whole = read(CurrentInput());
    if (check) check(CurrentInput());
    std::fprintf(stderr, "fuzz %s: %s read %s\n", reader.c_str(), replay, whole ? "whole" : "in part or not");
    return 1;
  }
  const char* seedText = std::getenv("QUELMAR_FUZZ_SEED");
  const char* growthText = std::getenv("QUELMAR_FUZZ_GROWTH");
  Mutator mutator(seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : 1,
                  growthText != nullptr && std::atoi(growthText) != 0);
  const char* deadlineText = std::getenv("QUELMAR_FUZZ_DEADLINE");
  const unsigned deadline = deadlineText != nullptr ? static_cast<unsigned>(std::atoi(deadlineText)) : 10u;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SecondsToRun());
  long count = 0;
  long whole = 0;
  for (; std::chrono::steady_clock::now() < end; ++count) {
    const std::string& seed = seeds[count % seeds.size()];
    CurrentInput() = (count < static_cast<long>(seeds.size())) ? seed : mutator.Mutate(seed, alphabet);
    ::alarm(deadline);
    whole += read(CurrentInput()) ? 1 : 0;
    if (check) check(CurrentInput());
    ::alarm(0);
    if (::testing::Test::HasFailure()) {  // the first broken rule stops the run
      DumpCurrentInput();
      break;
    }
  }
  std::fprintf(stderr, "fuzz %s: %ld inputs, %ld read whole, %ld refused\n", reader.c_str(), count, whole,
               count - whole);
  const long damaged = count - static_cast<long>(seeds.size());
  if (refusesSome && damaged >= 200 && !::testing::Test::HasFailure())
    EXPECT_LT(whole, count) << "fuzz " << reader << ": every one of " << count
                            << " inputs was read whole: the reader takes damaged input as good";
  return count;
}

// Inputs without end, by path: a device that never ends, and a pipe that
// holds data and a writer that never closes it. `readPath` must refuse each
// (answer false) within the deadline; a read that waits or fills the memory
// is caught by the alarm as a hang. `folder` takes the pipe.
inline void ExpectEndlessInputsRefused(const std::string& reader, const std::string& folder,
                                       const std::function<bool(const std::string&)>& readPath) {
  CurrentFile() = "fuzz-" + reader + "-endless.input";
  ::signal(SIGALRM, OnHang);
  const std::string pipe = folder + "/endless-pipe";
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opened for both ends, the pipe never blocks this process and never
  // reaches its end for a reader.
  const int keeper = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  const std::string block(4096, 'x');
  while (::write(keeper, block.data(), block.size()) > 0) {
  }
  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/urandom"), pipe}) {
    CurrentInput() = "the endless input " + path;
    ::alarm(10);
    EXPECT_FALSE(readPath(path)) << reader << " took " << path << " as a whole input";
    ::alarm(0);
  }
  ::close(keeper);
  ::unlink(pipe.c_str());
}

}  // namespace fuzz_runs
