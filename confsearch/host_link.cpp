#include "confsearch/host_link.h"

#include <cstring>
#include <memory>

#include "confsearch/helpers.h"
#include "platform/files/program_folders.h"
#include "platform/module/shared_module.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"

namespace win = platform::win;

namespace confsearch {

// ---- Reply buffer -------------------------------------------------------------------------------

void ReplyBuffer::SetBlockSize(int16_t size) {
  if (size < 1) throw Error(0x80040065, "Invalid BlockSize");
  blockSize_ = size;
  CountBlocks();
  if (thisBlock_ >= blockCount_ && blockCount_ > 0) SetThisBlock(blockCount_ - 1);
}

void ReplyBuffer::SetBlockCount(int32_t count) {
  if (count != 0) throw Error(0x80040066, "BlockCount may only be set to zero");
  text_.clear();
  blockCount_ = 0;
  thisBlock_ = -2;
  blockStart_ = 0;
}

int32_t ReplyBuffer::LineLength(int32_t start) const {
  int32_t length = static_cast<int32_t>(text_.size());
  if (start > length) return 0;
  size_t feed = text_.find('\n', static_cast<size_t>(start - 1));
  if (feed == std::string::npos) return length - start + 1;
  return static_cast<int32_t>(feed) + 1 - start + 1;
}

int32_t ReplyBuffer::BlockLength(int32_t start) const {
  if (start < 1 || start > static_cast<int32_t>(text_.size()) || blockSize_ < 1) return 0;
  int32_t total = 0;
  int32_t position = start;
  for (;;) {
    int32_t line = LineLength(position);
    if (line == 0 || total + line >= blockSize_) break;
    total += line;
    position += line;
  }
  return total > 0 ? total : LineLength(start);
}

void ReplyBuffer::CountBlocks() {
  int32_t count = 0;
  for (int32_t position = 1;;) {
    int32_t length = BlockLength(position);
    if (length == 0) break;
    ++count;
    position += length;
  }
  blockCount_ = count;
}

void ReplyBuffer::SetThisBlock(int32_t block) {
  if (block < 0 || block >= blockCount_)
    throw Error(0x80040067, "ThisBlock must be greater than or equal to 0 and less than BlockCount");
  if (block == thisBlock_ + 1 && thisBlock_ >= 0) {
    blockStart_ += BlockLength(blockStart_);
  } else if (block != thisBlock_) {
    blockStart_ = 1;
    for (int32_t i = 0; i < block; ++i) {
      int32_t length = BlockLength(blockStart_);
      if (length == 0) throw CancelError();
      blockStart_ += length;
    }
  }
  thisBlock_ = block;
}

std::string ReplyBuffer::BlockText() const {
  if (blockCount_ <= 0) return std::string();
  if (thisBlock_ < 0 || thisBlock_ >= blockCount_)
    throw Error(0x80040067, "ThisBlock must be greater than or equal to 0 and less than BlockCount");
  if (blockStart_ < 1 || blockStart_ > static_cast<int32_t>(text_.size()))
    throw Error(0x80040068, "Bad block pointer in BigDDE!");
  return text_.substr(static_cast<size_t>(blockStart_ - 1), static_cast<size_t>(BlockLength(blockStart_)));
}

void ReplyBuffer::AppendText(std::string_view text) {
  text_.append(text);
  CountBlocks();
}

void ReplyBuffer::SetLinkTimeout(int32_t ms) {
  if (ms <= 0) return;
  linkTimeout_ = ms;
}

std::string ReplyBuffer::Line(int32_t n) {
  SetThisBlock(n);
  std::string line = BlockText();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// ---- Fields -------------------------------------------------------------------------------------

std::string GetField(std::string_view text, int start, int k, int* parsePosition) {
  int length = static_cast<int>(text.size());
  int begin = 0;
  int end = 0;
  int count = 0;
  bool inField = false;
  int position = start < 1 ? 1 : start;
  for (; position <= length; ++position) {
    char c = text[static_cast<size_t>(position - 1)];
    if (!IsSeparator(c)) {
      if (!inField && begin == 0) begin = position;
      inField = true;
    } else if (inField) {
      inField = false;
      ++count;
      if (count == k) {
        end = position;
        break;
      }
    }
  }
  if (parsePosition) *parsePosition = position;
  if (begin == 0) throw std::invalid_argument("no field in the reply");
  if (end == 0) end = length + 1;
  return std::string(text.substr(static_cast<size_t>(begin - 1), static_cast<size_t>(end - begin)));
}

// ---- The library --------------------------------------------------------------------------------

struct HostLink::Library {
  platform::SharedModule module;
  int32_t (*initApi)() = nullptr;
  int32_t (*getErrorAction)() = nullptr;
  int32_t (*setErrorAction)(int32_t) = nullptr;
  int32_t (*connect)(const char*) = nullptr;
  int32_t (*disconnect)() = nullptr;
  int32_t (*execTxt)(const char*) = nullptr;
  char* (*queryTxt)(const char*) = nullptr;
  int32_t (*lastError)(char*) = nullptr;
  int32_t (*setTimeouts)(int32_t, int32_t, int32_t) = nullptr;
  void (*free)(void*) = nullptr;
};

HostLink& HostLink::Get() {
  static HostLink link;
  return link;
}

void HostLink::SetLibraryPath(const std::string& path) { libraryPath_ = path; }

void HostLink::Bind() {
  if (library_) return;
  std::string path = libraryPath_.empty() ? platform::ProgramFolder() + "/libqlapi.so" : libraryPath_;
  auto library = std::make_unique<Library>();
  library->module = platform::SharedModule::Load(path);  // ModuleError names the file
  const auto& m = library->module;
  library->initApi = m.Bind<int32_t (*)()>("tvInitAPI");
  library->getErrorAction = m.Bind<int32_t (*)()>("tvGetErrorAction");
  library->setErrorAction = m.Bind<int32_t (*)(int32_t)>("tvSetErrorAction");
  library->connect = m.Bind<int32_t (*)(const char*)>("tvConnect");
  library->disconnect = m.Bind<int32_t (*)()>("tvDisconnect");
  library->execTxt = m.Bind<int32_t (*)(const char*)>("tvExecTxt");
  library->queryTxt = m.Bind<char* (*)(const char*)>("tbQueryTxt");
  library->lastError = m.Bind<int32_t (*)(char*)>("tvLastError");
  library->setTimeouts = m.Bind<int32_t (*)(int32_t, int32_t, int32_t)>("tvSetTimeouts");
  library->free = m.Bind<void (*)(void*)>("tvFree");
  library_ = library.release();
}

bool HostLink::Connect(const std::string& commandLine) {
  try {
    Bind();
  } catch (const std::exception& e) {
    ShowError(std::string("Error sending command to Quelmar.\n") + e.what());
    return false;
  }
  if (library_->initApi() == 0) {
    ShowProgramBox(BoxOwner(), "Error initializing communications with Quelmar.  Contact Brovanti.", kProgramTitle,
                    win::MB_OK);
    return false;
  }
  savedErrorAction_ = library_->getErrorAction();
  library_->setErrorAction(0);
  int32_t timeout = reply_.LinkTimeout();
  library_->setTimeouts(timeout, timeout, timeout);
  connected_ = library_->connect(commandLine.c_str()) != 0;
  broken_ = false;
  return connected_;
}

bool HostLink::Disconnect() {
  if (!library_) return false;
  library_->setErrorAction(savedErrorAction_);
  bool ok = library_->disconnect() != 0;
  connected_ = false;
  return ok;
}

int HostLink::CheckError(std::string* text) {
  char buffer[256] = {0};
  int32_t type = library_->lastError(buffer);
  if (text) *text = buffer;
  if (type == 0) return 0;
  if (type & 1) {
    if (!broken_)
      ShowProgramBox(BoxOwner(),
                      std::string("Unrecoverable communication error.  Please save your work and exit ") + kProgramTitle,
                      kProgramTitle, win::MB_OK);
    broken_ = true;
    return 3;
  }
  if (type & 2) return 2;
  ShowProgramBox(BoxOwner(),
                  "Unknown error code (" + std::to_string(type) + ") from qlapi.dll!  Please save your work, exit " +
                      kProgramTitle + ", and notify Brovanti.",
                  kProgramTitle, win::MB_OK);
  return type;
}

void HostLink::Exec(const std::string& command) {
  if (!library_ || !connected_ || broken_) throw HostRefusal("There is no link to Quelmar.");
  int32_t ok = library_->execTxt(command.c_str());
  std::string text;
  int code = CheckError(&text);
  // The fatal box has been shown: the run ends here, and the user can still
  // save the search (the link stays closed).
  if (code == 3) throw CancelError();
  if (!ok || code != 0) throw HostRefusal("Quelmar refused " + command + "\n" + text);
}

void HostLink::Query(const std::string& item) {
  if (!library_ || !connected_ || broken_) throw HostRefusal("There is no link to Quelmar.");
  char* reply = library_->queryTxt(item.c_str());
  std::string text;
  if (reply) {
    uint32_t length = 0;
    std::memcpy(&length, reply - 4, 4);
    text.assign(reply, length);
    library_->free(reply);
  }
  std::string reason;
  int code = CheckError(&reason);
  if (code == 3) throw CancelError();
  reply_.SetBlockCount(0);
  if (text.empty()) return;
  reply_.AppendText(text);
  reply_.SetThisBlock(0);
}

std::string HostLink::QueryFirstLine(const std::string& item) {
  Query(item);
  if (reply_.BlockCount() == 0) return std::string();
  return reply_.Line(0);
}

void HostLink::SetTimeouts(int32_t ms) {
  if (library_ && library_->setTimeouts) library_->setTimeouts(ms, ms, ms);
}

void HostLink::CheckCancel() {
  win::PumpPendingMessages(0);
  if (cancelRequested_) {
    cancelRequested_ = false;
    throw CancelError();
  }
}

void HostLink::Reset() {
  if (library_ && connected_) Disconnect();
  delete library_;
  library_ = nullptr;
  connected_ = false;
  broken_ = false;
  cancelRequested_ = false;
  reply_.SetBlockCount(0);
}

}  // namespace confsearch
