// The link to the workbench: the automation library, bound at run time by
// file name from the program folder, and the reply buffer that hands a reply
// out line by line.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace confsearch {

// A reply text handed out in blocks of whole lines. A line runs up to and
// including its line feed (or to the end of the text). Positions count from 1.
class ReplyBuffer {
 public:
  // Errors carry the buffer's numbers (0x80040065 - 0x80040068).
  class Error : public std::runtime_error {
   public:
    Error(uint32_t number, const char* text) : std::runtime_error(text), number(number) {}
    uint32_t number;
  };

  void SetBlockSize(int16_t size);
  int16_t BlockSize() const { return blockSize_; }
  // Only 0 is accepted: empties the buffer.
  void SetBlockCount(int32_t count);
  int32_t BlockCount() const { return blockCount_; }
  void SetThisBlock(int32_t block);
  int32_t ThisBlock() const { return thisBlock_; }
  std::string BlockText() const;
  void AppendText(std::string_view text);
  const std::string& Text() const { return text_; }
  // The time-out last given to the library; 0 or less is ignored.
  void SetLinkTimeout(int32_t ms);
  int32_t LinkTimeout() const { return linkTimeout_; }

  // The line of block `n` with its line end removed (block size 1).
  std::string Line(int32_t n);

 private:
  int32_t LineLength(int32_t start) const;
  int32_t BlockLength(int32_t start) const;
  void CountBlocks();

  std::string text_;
  int16_t blockSize_ = 1;
  int32_t blockCount_ = 0;
  int32_t thisBlock_ = -2;
  int32_t blockStart_ = 0;
  int32_t linkTimeout_ = 65520;
};

// The field `k` of a reply text from position `start` (from 1): fields are
// runs of non-separators; for k above 1 the text from the first field to the
// end of the k-th. `parsePosition` gets the position where the walk stopped.
// Raises std::invalid_argument when no field is found.
std::string GetField(std::string_view text, int start, int k, int* parsePosition);

// What the workbench said when it refused a statement or a query.
class HostRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HostLink {
 public:
  static HostLink& Get();

  // The library file; by default libqlapi.so in the program folder.
  void SetLibraryPath(const std::string& path);
  // Connects with the program's command line (which may name the
  // workbench's topic after "-hinst:"). False after saying why in a box.
  bool Connect(const std::string& commandLine);
  bool Disconnect();
  bool Connected() const { return connected_; }

  // Executes command text. A statement the workbench refuses raises
  // HostRefusal with the workbench's reason; a broken link raises the cancel
  // after its box.
  void Exec(const std::string& command);
  // Queries an item as text into the reply buffer (emptied first; an unknown
  // item leaves it empty).
  void Query(const std::string& item);
  ReplyBuffer& Reply() { return reply_; }
  // Query, then the first line of the reply without its line end.
  std::string QueryFirstLine(const std::string& item);

  // Sets the library's three time-outs (ms) for the calls that follow.
  void SetTimeouts(int32_t ms);

  // Lets pending window messages run, then raises the cancel when one was
  // requested (and clears the request).
  void CheckCancel();
  void RequestCancel() { cancelRequested_ = true; }
  bool CancelRequested() const { return cancelRequested_; }
  void ClearCancel() { cancelRequested_ = false; }

  // Forgets the library (tests).
  void Reset();

 private:
  struct Library;
  void Bind();
  // 0 none, 2 warning, 3 fatal, else the library's unknown type; `text` gets
  // the library's description.
  int CheckError(std::string* text);

  Library* library_ = nullptr;
  std::string libraryPath_;
  ReplyBuffer reply_;
  int32_t savedErrorAction_ = 0;
  bool connected_ = false;
  bool broken_ = false;
  bool cancelRequested_ = false;
};

// The link of this program.
inline HostLink& Link() { return HostLink::Get(); }

}  // namespace confsearch
