/*
 * Keeps two trees of keys and typed values, one text file per root, and serves them through
 * RegistryKey handles. A handle stores a root and a path, so each operation finds its key anew
 * after Refresh has brought the tree up to date with the file. Changes go through Mutate, which
 * locks the file against other processes, refreshes, applies the change and writes the whole tree.
 * A RegistryBatch holds that lock for longer and puts the writing off until its end, optionally
 * merging with what others wrote. One mutex guards all of this state within the process.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/files/atomic_file.h"
#include "platform/files/program_folders.h"

namespace platform {
namespace {

// Both limits count bytes, so a name in UTF-8 may reach them with fewer characters.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr const char* kHiveFileName = "registry.txt";
// Far beyond any real settings store; a larger file is not read into memory.
constexpr off_t kMaxHiveFileSize = 64 << 20;

// Folds ASCII letters alone and ignores the locale. Bytes from 0x80 up stay as they are, so
// accented letters in UTF-8 must match exactly.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Value {
  std::string name;
  RegistryValueType type;
  // For a Dword, four bytes with the lowest first; otherwise the bytes of the text or the binary
  // value as given.
  std::string data;
  std::string comments;  // the user's comment lines before it, kept on saving
};

struct Key {
  std::string name;
  std::string comments;  // the user's comment lines before its key line (of the root: after the last key)
  std::vector<Value> values;
  // Held by pointer, so a Key* stays valid while its siblings are added. It also makes Key
  // move-only, which is why a deep copy needs CopyKey.
  std::vector<std::unique_ptr<Key>> children;

  Key* Child(std::string_view n) const {
    for (const auto& c : children)
      if (RegistryNamesEqual(c->name, n)) return c.get();
    return nullptr;
  }
  // The pointer leads into the vector and is invalid once a value is added to this key or removed
  // from it.
  Value* FindValue(std::string_view n) {
    for (Value& v : values)
      if (RegistryNamesEqual(v.name, n)) return &v;
    return nullptr;
  }
  const Value* FindValue(std::string_view n) const {
    for (const Value& v : values)
      if (RegistryNamesEqual(v.name, n)) return &v;
    return nullptr;
  }
};

// What identifies the file content we loaded: a rename gives a new inode, so
// an atomic replacement by another process is always seen.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  // Two stamps of a missing file are equal, so an empty tree loaded for a missing file stays
  // current until the file appears.
  bool operator==(const FileStamp&) const = default;
};

// While the lock is held no other process writes the hive, so a temporary
// file of the atomic write beside it ("registry.txt.tmp-XXXXXX") is left from
// a write that was killed midway: remove it.
void RemoveOrphanTemporaries(const std::string& hivePath) {
  namespace fs = std::filesystem;
  const fs::path hive(hivePath);
  const std::string prefix = hive.filename().string() + ".tmp-";
  std::error_code ec;
  // An error from opening or advancing ends the loop quietly: the clean-up is optional and must
  // not stop the change that is about to be made.
  for (fs::directory_iterator it(hive.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The prefix has 17 characters and 6 more follow, so only names of 23 characters that start
    // with it are removed. The lock file and the hive itself do not match.
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Holds an exclusive lock on the hive's lock file while a change is made, so
// two processes never interleave their read-modify-write.
class HiveLock {
 public:
  explicit HiveLock(const std::string& lockPath) {
    // The lock belongs to the open file, not to the process, so a started program that inherited
    // the descriptor would keep the hive locked. O_CLOEXEC prevents that.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // Blocks until the current holder lets go; a signal merely restarts the wait. Any other error
    // leaves fd_ at -1, which Held reports.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
    // Done after the lock is taken, since before that a temporary file could belong to another
    // process's write in progress. The hive's path is the lock path without its ending.
    RemoveOrphanTemporaries(lockPath.substr(0, lockPath.size() - std::strlen(".lock")));
  }
  ~HiveLock() {
    // Closing the descriptor gives up the lock. The lock file stays on disk for the next user.
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct Hive {
  std::string folderOverride;
  bool loaded = false;
  FileStamp stamp;
  Key root;
  // An open batch: the lock held for its whole life, and whether the loaded
  // copy holds changes the file does not have yet.
  int batchDepth = 0;
  std::unique_ptr<HiveLock> batchLock;
  bool dirty = false;
  // What this process last read or wrote as a whole (the merging batches'
  // baseline), and, while a merging batch lives, the file as it found it.
  std::unique_ptr<Key> baseline;
  std::unique_ptr<Key> fileAtBatchStart;
};

std::unique_ptr<Key> CopyKey(const Key& key) {
  auto copy = std::make_unique<Key>();
  copy->name = key.name;
  copy->comments = key.comments;
  copy->values = key.values;
  for (const auto& child : key.children) copy->children.push_back(CopyKey(*child));
  return copy;
}

bool SameValue(const Value& a, const Value& b) { return a.type == b.type && a.data == b.data; }

// Merges into `out` (a copy of the file as the batch found it) what `ours`
// (the loaded copy after this process's changes) changed against `base` (the
// baseline): a value set to something else than the baseline had, or added,
// is taken from ours; a value the baseline had and ours dropped is dropped,
// unless the file changed it meanwhile; everything else stays as the file
// has it.
void MergeChanges(const Key* base, const Key& ours, Key* out) {
  // Say the baseline has Width 5 and another process has since written 7. If ours still holds 5,
  // it equals the baseline and the file's 7 stays; if ours holds 6, that is a change of ours and
  // replaces the 7. Without a baseline key, each value of ours counts as added.
  for (const Value& v : ours.values) {
    const Value* b = base != nullptr ? base->FindValue(v.name) : nullptr;
    if (b != nullptr && SameValue(*b, v)) continue;
    // Only type and data are taken over, so the file keeps its own spelling of the name and its
    // comments.
    if (Value* o = out->FindValue(v.name)) {
      o->type = v.type;
      o->data = v.data;
    } else {
      out->values.push_back(v);
    }
  }
  if (base != nullptr)
    for (const Value& b : base->values) {
      if (ours.FindValue(b.name) != nullptr) continue;
      for (auto it = out->values.begin(); it != out->values.end(); ++it)
        if (RegistryNamesEqual(it->name, b.name)) {
          // Removed just when the file still has the baseline's data; a value that another process
          // changed meanwhile stays. The loop ends right after the erase because the iterator is
          // no longer valid.
          if (SameValue(*it, b)) out->values.erase(it);
          break;
        }
    }
  for (const auto& child : ours.children) {
    Key* target = out->Child(child->name);
    if (target == nullptr) {
      out->children.push_back(std::make_unique<Key>());
      target = out->children.back().get();
      target->name = child->name;
      target->comments = child->comments;
    }
    // The same comparison one level down. A key that the baseline lacks passes null, so everything
    // in it is taken from ours.
    MergeChanges(base != nullptr ? base->Child(child->name) : nullptr, *child, target);
  }
  if (base != nullptr)
    for (const auto& gone : base->children) {
      if (ours.Child(gone->name) != nullptr) continue;
      for (auto it = out->children.begin(); it != out->children.end(); ++it)
        if (RegistryNamesEqual((*it)->name, gone->name)) {
          // The key goes with everything the file's copy holds below it.
          out->children.erase(it);
          break;
        }
    }
}

// The module's state: the two roots.
struct RegistryData {
  // Guards both hives. The helpers that reach a hive expect it to be held, and it is not
  // recursive: they must not call a public function that locks it, and a public method that
  // delegates to another leaves the locking to that one.
  std::mutex mutex;
  Hive hives[2];
};

RegistryData& RegistryState() {
  static RegistryData state;
  return state;
}

Hive& HiveOf(RegistryRoot root) { return RegistryState().hives[root == RegistryRoot::CurrentUser ? 0 : 1]; }

const char* RootName(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string DefaultFolder(RegistryRoot root) {
  if (root == RegistryRoot::CurrentUser) return UserConfigFolder();
  const char* env = std::getenv("QUELMAR_MACHINE_REGISTRY");
  if (env && *env) return env;
  std::string program = ProgramFolder();
  size_t slash = program.find_last_of('/');
  // From "/opt/app/bin" the parent is "/opt/app" and the result "/opt/app/etc"; from "/usr" the
  // parent is "/" and the result "/etc". A name without a slash gives "./etc".
  std::string parent = (slash == std::string::npos) ? std::string(".")
                       : (slash == 0)               ? std::string("/")
                                                    : program.substr(0, slash);
  return parent == "/" ? "/etc" : parent + "/etc";
}

std::string FolderOf(RegistryRoot root) {
  const Hive& hive = HiveOf(root);
  return hive.folderOverride.empty() ? DefaultFolder(root) : hive.folderOverride;
}

FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.mtimeSeconds = st.st_mtim.tv_sec;
  s.mtimeNanoseconds = st.st_mtim.tv_nsec;
  return s;
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// ---- Paths ------------------------------------------------------------------

// Splits a key path at '\'; empty components (a leading, trailing or doubled
// separator) are skipped. False when a component is not a valid key name.
bool SplitPath(std::string_view path, std::vector<std::string>* parts, std::string* why) {
  parts->clear();
  size_t start = 0;
  // Runs once more when start equals the size, which covers a trailing separator and the empty
  // path. \a\\b gives the parts a and b; an empty path gives no parts, which means the root.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty()) {
      if (part.size() > kMaxKeyNameLength) {
        if (why) *why = "a key name is longer than 255 characters";
        return false;
      }
      // Key names are written into the file without escapes, so a line end inside one would break
      // its key line.
      for (char c : part)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          if (why) *why = "a key name holds a control character";
          return false;
        }
      parts->emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

std::string JoinPath(std::string_view base, std::string_view relative) {
  // The separator is left out when one side is empty, so a path below the root does not start with
  // one.
  if (base.empty()) return std::string(relative);
  if (relative.empty()) return std::string(base);
  return std::string(base) + "\\" + std::string(relative);
}

Key* FindKey(Key& root, const std::vector<std::string>& parts) {
  Key* k = &root;
  for (const std::string& p : parts) {
    k = k->Child(p);
    if (!k) return nullptr;
  }
  return k;
}

// Creates the missing steps of the path and goes through existing ones unchanged, so their
// spelling stays as first given. The result is valid as long as that key is not removed.
Key* MakeKey(Key& root, const std::vector<std::string>& parts) {
  Key* k = &root;
  for (const std::string& p : parts) {
    Key* next = k->Child(p);
    if (!next) {
      k->children.push_back(std::make_unique<Key>());
      next = k->children.back().get();
      next->name = p;
    }
    k = next;
  }
  return k;
}

// ---- Writing the file -------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // The unsigned copy is needed for the range test and the shift; a char may be negative from
    // 0x80 up, and c >> 4 would then be no valid index.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes become \x and two digits, such as \x01, so a value stays on one
        // line. Bytes from 0x80 up go out as they are, which keeps UTF-8 text readable.
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void AppendHexByte(std::string& out, unsigned char c) {
  static const char* hex = "0123456789abcdef";
  out += hex[c >> 4];
  out += hex[c & 15];
}

// Writes the key, its values and then its sub-keys, each under its full path. A key without values
// still gets its line, or it would be gone after the next load.
void WriteKey(std::string& out, const Key& key, const std::string& path) {
  out += key.comments;
  out += '[';
  out += path;
  out += "]\n";
  for (const Value& v : key.values) {
    out += v.comments;
    AppendQuoted(out, v.name);
    out += '=';
    switch (v.type) {
      case RegistryValueType::String:
        out += "sz:";
        AppendQuoted(out, v.data);
        break;
      case RegistryValueType::Dword: {
        // Puts the bytes together with the lowest first: 02 01 00 00 gives 0x102 and is written as
        // dword:00000102. Missing bytes count as 0.
        uint32_t n = 0;
        for (size_t i = 0; i < 4 && i < v.data.size(); ++i)
          n |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
        char text[16];
        std::snprintf(text, sizeof text, "%08x", n);
        out += "dword:";
        out += text;
        break;
      }
      case RegistryValueType::Binary:
        out += "hex:";
        for (size_t i = 0; i < v.data.size(); ++i) {
          if (i) out += ',';
          AppendHexByte(out, static_cast<unsigned char>(v.data[i]));
        }
        break;
    }
    out += '\n';
  }
  for (const auto& child : key.children) WriteKey(out, *child, JoinPath(path, child->name));
}

constexpr std::string_view kHeaderLines[] = {
    "; Quelmar settings store, format 1. Edit with care: a line that cannot be",
    "; read stops the program from reading or changing any setting here."};

std::string Serialise(const Key& root) {
  std::string out;
  for (std::string_view line : kHeaderLines) (out += line) += '\n';
  // Begins with the children, because the root has no line of its own. Values at the root would
  // have no place in the file, and SetValue refuses them.
  for (const auto& child : root.children) {
    out += '\n';
    WriteKey(out, *child, child->name);
  }
  // Comments that followed the last key or value in the file go back to the end.
  if (!root.comments.empty()) (out += '\n') += root.comments;
  return out;
}

// ---- Reading the file -------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads line by line into a tree; the first bad line stops it with the file name and line number.
// It keeps only a view of the text, so the caller's string must live until Parse returns.
class Parser {
 public:
  Parser(std::string file, std::string_view text) : file_(std::move(file)), text_(text) {}

  bool Parse(Key* root, std::string* error) {
    Key* current = nullptr;
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < text_.size()) {
      size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos, end - pos);
      pos = end + 1;
      ++lineNumber;
      line_ = lineNumber;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      if (line.empty()) continue;
      if (line.front() == ';' || line.front() == '#') {
        // The user's comments stay with what follows them; the header this
        // file writes itself is not kept twice.
        if (std::find(std::begin(kHeaderLines), std::end(kHeaderLines), line) == std::end(kHeaderLines))
          (pending_ += line) += '\n';
        continue;
      }
      if (line.front() == '[') {
        // The last ']' must end the line, so a name may hold a ']' itself: "[a]b]" names the key
        // "a]b". MakeKey creates the keys above it when the file has no line for them.
        size_t close = line.rfind(']');
        if (close == std::string_view::npos || close + 1 != line.size())
          return Fail(error, "a key line must end with ']'");
        std::vector<std::string> parts;
        std::string why;
        if (!SplitPath(line.substr(1, close - 1), &parts, &why)) return Fail(error, why);
        if (parts.empty()) return Fail(error, "a key line names no key");
        current = MakeKey(*root, parts);
        // Appended and not assigned, since two lines may name the same key; their values and
        // comments then come together in one key.
        current->comments += pending_;
        pending_.clear();
        continue;
      }
      if (line.front() != '"') return Fail(error, "expected a key line '[...]' or a quoted value name");
      if (!current) return Fail(error, "a value comes before the first key line");
      if (!ParseValue(line, current, error)) return false;
    }
    // Comments still waiting at the end belong to no key or value and are kept at the root, from
    // where Serialise writes them last.
    root->comments = pending_;
    return true;
  }

 private:
  bool Fail(std::string* error, const std::string& what) {
    SetError(error, file_ + " line " + std::to_string(line_) + ": " + what);
    return false;
  }

  // Reads a quoted text at the start of `s`; leaves `s` after the closing quote.
  bool ReadQuoted(std::string_view& s, std::string* out, std::string* error) {
    out->clear();
    // Starts behind the opening quote, which the callers have checked. The text after the closing
    // quote is left to them as well.
    size_t i = 1;
    while (true) {
      if (i >= s.size()) return Fail(error, "a quoted text has no closing quote");
      char c = s[i++];
      if (c == '"') break;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i >= s.size()) return Fail(error, "a quoted text has no closing quote");
      char e = s[i++];
      switch (e) {
        case '\\': *out += '\\'; break;
        case '"': *out += '"'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'x': {
          // Both digits are tested against the end of the text before they are read. \x1f gives 1
          // * 16 + 15, the byte 31.
          int hi = i < s.size() ? HexDigit(s[i]) : -1;
          int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
          if (hi < 0 || lo < 0) return Fail(error, "\\x must be followed by two hexadecimal digits");
          *out += static_cast<char>(hi * 16 + lo);
          i += 2;
          break;
        }
        default: return Fail(error, std::string("unknown escape \\") + e);
      }
    }
    s.remove_prefix(i);
    return true;
  }

  bool ParseValue(std::string_view line, Key* key, std::string* error) {
    Value v;
    if (!ReadQuoted(line, &v.name, error)) return false;
    if (v.name.size() > kMaxValueNameLength) return Fail(error, "a value name is too long");
    if (line.empty() || line.front() != '=') return Fail(error, "expected '=' after the value name");
    line.remove_prefix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(error, "expected a type (sz, dword or hex) and ':'");
    std::string_view type = line.substr(0, colon);
    std::string_view data = line.substr(colon + 1);
    if (type == "sz") {
      v.type = RegistryValueType::String;
      if (data.empty() || data.front() != '"') return Fail(error, "a text value must be quoted");
      if (!ReadQuoted(data, &v.data, error)) return false;
      if (!data.empty()) return Fail(error, "unexpected text after the quoted value");
    } else if (type == "dword") {
      v.type = RegistryValueType::Dword;
      // With at most 8 digits the number cannot exceed 32 bits, so the multiplication below does
      // not overflow.
      if (data.empty() || data.size() > 8) return Fail(error, "a dword needs 1 to 8 hexadecimal digits");
      uint32_t n = 0;
      for (char c : data) {
        int d = HexDigit(c);
        if (d < 0) return Fail(error, "a dword needs 1 to 8 hexadecimal digits");
        n = n * 16 + static_cast<uint32_t>(d);
      }
      // Stored with the lowest byte first, the layout that SetDword makes and QueryDword expects.
      for (int i = 0; i < 4; ++i) v.data += static_cast<char>((n >> (8 * i)) & 0xff);
    } else if (type == "hex") {
      v.type = RegistryValueType::Binary;
      size_t i = 0;
      // For 0a,ff the first byte is read at 0, the comma at 2 is skipped and the second byte is
      // read at 3. A comma at the end is an error, while an empty text gives a value of zero
      // bytes.
      while (i < data.size()) {
        int hi = HexDigit(data[i]);
        int lo = i + 1 < data.size() ? HexDigit(data[i + 1]) : -1;
        if (hi < 0 || lo < 0) return Fail(error, "binary data must be bytes of two hexadecimal digits");
        v.data += static_cast<char>(hi * 16 + lo);
        i += 2;
        if (i < data.size()) {
          if (data[i] != ',' || i + 1 == data.size())
            return Fail(error, "bytes of binary data must be separated by ','");
          ++i;
        }
      }
    } else {
      return Fail(error, "unknown value type '" + std::string(type) + "'");
    }
    // The comparison ignores letter case, so "Size" and "size" in one key are refused too, also
    // when two lines name that key.
    if (key->FindValue(v.name)) return Fail(error, "the value \"" + v.name + "\" is given twice");
    // The comment lines read so far move to this value and travel with it: they are written before
    // it and vanish when it is deleted.
    v.comments = std::move(pending_);
    pending_.clear();
    key->values.push_back(std::move(v));
    return true;
  }

  std::string file_;
  std::string_view text_;
  int line_ = 0;
  std::string pending_;  // comment lines not yet given to a key or value
};

// Brings the hive up to date with its file. False (with the reason) when the
// file cannot be read or parsed; the hive then holds nothing.
bool Refresh(RegistryRoot root, std::string* error) {
  Hive& hive = HiveOf(root);
  std::string path = FolderOf(root) + "/" + kHiveFileName;
  // Taken before the file is read. If the file is replaced in between, the kept stamp is the older
  // one, differs at the next call and causes a fresh load.
  FileStamp stamp = StampOf(path);
  // Unsaved changes of a batch exist only in memory, so a dirty tree is kept and not read over.
  if (hive.loaded && (hive.dirty || stamp == hive.stamp)) return true;
  // Cleared before the load, so a failure on the way leaves loaded false and the next call tries
  // again.
  hive.loaded = false;
  hive.root = Key();
  // No file means no settings yet, which is a success; the first change will create it.
  if (!stamp.exists) {
    hive.stamp = stamp;
    hive.loaded = true;
    return true;
  }
  if (stamp.size > kMaxHiveFileSize) {
    SetError(error, "The settings file \"" + path + "\" is too large to be a settings file.");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "The settings file \"" + path + "\" cannot be read: " + std::strerror(errno));
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    SetError(error, "The settings file \"" + path + "\" cannot be read.");
    return false;
  }
  Key parsed;
  // The text is a temporary that lives until the end of this full expression, so the parser must
  // be built and run in one go. The result goes into a separate tree first, which keeps a
  // half-read file out of the hive.
  if (!Parser(path, content.str()).Parse(&parsed, error)) return false;
  hive.root = std::move(parsed);
  hive.stamp = stamp;
  hive.loaded = true;
  return true;
}

bool WriteHive(RegistryRoot root, std::string* error);

// Runs `change` on the up-to-date hive and writes the result; the change
// answers false (with its reason) to leave the file alone.
bool Mutate(RegistryRoot root, std::string* error, const std::function<bool(Key&, std::string*)>& change) {
  Hive& hive = HiveOf(root);
  std::string folder = FolderOf(root);
  if (!MakeFolders(folder)) {
    SetError(error, "The settings folder \"" + folder + "\" cannot be created: " + std::strerror(errno));
    return false;
  }
  std::string path = folder + "/" + kHiveFileName;
  // Taking the lock a second time through a new descriptor would block on our own first one. The
  // batch is found through the hive, so changes from other threads during a batch become part of
  // it.
  if (hive.batchLock) {
    // Inside a batch the lock is held already and the file is written at its end.
    if (!Refresh(root, error) || !change(hive.root, error)) return false;
    hive.dirty = true;
    return true;
  }
  HiveLock lock(path + ".lock");
  if (!lock.Held()) {
    SetError(error, "The settings file \"" + path + "\" cannot be locked: " + std::strerror(errno));
    return false;
  }
  // The refresh comes after the lock: only then can no other process that uses the lock write
  // between reading the file and replacing it. A file that cannot be read stops the change, so its
  // content is not overwritten.
  if (!Refresh(root, error) || !change(hive.root, error)) return false;
  return WriteHive(root, error);
}

// Writes the loaded copy of a root to its file.
bool WriteHive(RegistryRoot root, std::string* error) {
  Hive& hive = HiveOf(root);
  std::string path = FolderOf(root) + "/" + kHiveFileName;
  // Cleared even if the write fails; otherwise a later Refresh could take the tree it has reloaded
  // for one with unsaved changes.
  hive.dirty = false;
  std::string why;
  if (!WriteFileAtomically(path, Serialise(hive.root), &why)) {
    hive.loaded = false;  // the file still holds the old state; reload it next time
    SetError(error, "The settings file \"" + path + "\" cannot be written: " + why);
    return false;
  }
  // The write gave the file a new stamp. Recording it while the lock is held keeps the next
  // Refresh from reading our own content back.
  hive.stamp = StampOf(path);
  return true;
}

std::string KeyLabel(RegistryRoot root, std::string_view path) {
  return std::string(RootName(root)) + "\\" + std::string(path);
}

// Finds an existing key for reading. False with the reason when the store
// cannot be read, the path is invalid or the key is missing.
bool LocateKey(RegistryRoot root, std::string_view path, Key** key, std::string* error) {
  std::vector<std::string> parts;
  std::string why;
  if (!SplitPath(path, &parts, &why)) {
    SetError(error, "The key \"" + KeyLabel(root, path) + "\" is not valid: " + why + ".");
    return false;
  }
  if (!Refresh(root, error)) return false;
  *key = FindKey(HiveOf(root).root, parts);
  if (!*key) {
    SetError(error, "The key \"" + KeyLabel(root, path) + "\" does not exist.");
    return false;
  }
  return true;
}

bool CheckValueName(std::string_view name, std::string* error) {
  if (name.size() > kMaxValueNameLength) {
    SetError(error, "The value name \"" + std::string(name.substr(0, 64)) + "...\" is too long.");
    return false;
  }
  return true;
}

}  // namespace

// Differing sizes settle it at once, which is enough because folding does not change the length.
bool RegistryNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::string RegistryFilePath(RegistryRoot root) {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  return FolderOf(root) + "/" + kHiveFileName;
}

void SetRegistryFolder(RegistryRoot root, const std::string& folder) {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Hive& hive = HiveOf(root);
  hive.folderOverride = folder;
  // Forces the next access to read from the new folder even if the two files had equal stamps. An
  // empty folder name brings back the default one.
  hive.loaded = false;
  hive.root = Key();
}

void ResetRegistry() {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  for (Hive& hive : RegistryState().hives) hive = Hive();
}

bool CheckRegistryFile(RegistryRoot root, std::string* error) {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  return Refresh(root, error);
}

RegistryKey RegistryKey::Open(RegistryRoot root, std::string_view path, std::string* error) {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Key* key = nullptr;
  if (!LocateKey(root, path, &key, error)) return RegistryKey();
  // The handle gets the path and not the key's pointer, so it survives a reload; if the key is
  // deleted later, operations through the handle report that it does not exist.
  return RegistryKey(root, std::string(path));
}

RegistryKey RegistryKey::Create(RegistryRoot root, std::string_view path, std::string* error) {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  std::vector<std::string> parts;
  std::string why;
  if (!SplitPath(path, &parts, &why)) {
    SetError(error, "The key \"" + KeyLabel(root, path) + "\" is not valid: " + why + ".");
    return RegistryKey();
  }
  if (!Refresh(root, error)) return RegistryKey();
  // An existing key is answered without the lock and without a write, so opening one this way does
  // not need a writable file.
  if (FindKey(HiveOf(root).root, parts)) return RegistryKey(root, std::string(path));
  // The tree may have been reloaded under the lock by now; MakeKey creates just what is still
  // missing, so it does no harm if another process made the key meanwhile.
  bool ok = Mutate(root, error, [&](Key& top, std::string*) {
    MakeKey(top, parts);
    return true;
  });
  return ok ? RegistryKey(root, std::string(path)) : RegistryKey();
}

RegistryKey RegistryKey::OpenSubKey(std::string_view relativePath, std::string* error) const {
  if (!open_) {
    SetError(error, "The key is not open.");
    return RegistryKey();
  }
  // The mutex is not taken here, because Open takes it itself.
  return Open(root_, JoinPath(path_, relativePath), error);
}

RegistryKey RegistryKey::CreateSubKey(std::string_view relativePath, std::string* error) const {
  if (!open_) {
    SetError(error, "The key is not open.");
    return RegistryKey();
  }
  return Create(root_, JoinPath(path_, relativePath), error);
}

bool RegistryKey::QueryValue(std::string_view name, RegistryValue* value, std::string* error) const {
  if (!open_) {
    SetError(error, "The key is not open.");
    return false;
  }
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Key* key = nullptr;
  if (!LocateKey(root_, path_, &key, error)) return false;
  Value* v = key->FindValue(name);
  if (!v) {
    SetError(error, "The key \"" + KeyLabel(root_, path_) + "\" has no value \"" + std::string(name) + "\".");
    return false;
  }
  // Copied field by field, so the caller's result does not depend on the tree once the mutex is
  // released. The name comes back in its stored spelling, not as asked for.
  value->name = v->name;
  value->type = v->type;
  value->data = v->data;
  return true;
}

bool RegistryKey::QueryString(std::string_view name, std::string* text, std::string* error) const {
  RegistryValue v;
  if (!QueryValue(name, &v, error)) return false;
  if (v.type != RegistryValueType::String) {
    SetError(error, "The value \"" + std::string(name) + "\" is not a text.");
    return false;
  }
  *text = std::move(v.data);
  return true;
}

bool RegistryKey::QueryDword(std::string_view name, uint32_t* number, std::string* error) const {
  RegistryValue v;
  if (!QueryValue(name, &v, error)) return false;
  if (v.type != RegistryValueType::Dword || v.data.size() != 4) {
    SetError(error, "The value \"" + std::string(name) + "\" is not a 32-bit number.");
    return false;
  }
  uint32_t n = 0;
  // The cast to unsigned char keeps a byte such as 0x80 from being sign-extended into the higher
  // bytes.
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
  *number = n;
  return true;
}

bool RegistryKey::SetValue(std::string_view name, RegistryValueType type, std::string_view data,
                           std::string* error) {
  if (!open_) {
    SetError(error, "The key is not open.");
    return false;
  }
  if (!CheckValueName(name, error)) return false;
  // Checked here so that a number in the tree has four bytes, as the file format and QueryDword
  // need.
  if (type == RegistryValueType::Dword && data.size() != 4) {
    SetError(error, "A 32-bit value needs exactly 4 bytes.");
    return false;
  }
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  std::vector<std::string> parts;
  std::string why;
  if (!SplitPath(path_, &parts, &why)) {
    SetError(error, "The key \"" + KeyLabel(root_, path_) + "\" is not valid: " + why + ".");
    return false;
  }
  if (parts.empty()) {
    SetError(error, std::string("Values cannot be stored at the top of ") + RootName(root_) + ".");
    return false;
  }
  const RegistryRoot root = root_;
  const std::string& path = path_;
  return Mutate(root_, error, [&](Key& top, std::string* err) {
    // Looked up again inside the change: another process may have deleted the key since the handle
    // was opened, and setting a value does not bring it back.
    Key* key = FindKey(top, parts);
    if (!key) {
      SetError(err, "The key \"" + KeyLabel(root, path) + "\" does not exist.");
      return false;
    }
    // An existing value keeps its place, its spelling and its comments; just type and data are
    // replaced.
    if (Value* v = key->FindValue(name)) {
      v->type = type;
      v->data = std::string(data);
    } else {
      key->values.push_back(Value{std::string(name), type, std::string(data), {}});
    }
    return true;
  });
}

bool RegistryKey::SetString(std::string_view name, std::string_view text, std::string* error) {
  return SetValue(name, RegistryValueType::String, text, error);
}

bool RegistryKey::SetDword(std::string_view name, uint32_t number, std::string* error) {
  char bytes[4];
  // Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((number >> (8 * i)) & 0xff);
  return SetValue(name, RegistryValueType::Dword, std::string_view(bytes, 4), error);
}

bool RegistryKey::SetBinary(std::string_view name, std::string_view bytes, std::string* error) {
  return SetValue(name, RegistryValueType::Binary, bytes, error);
}

bool RegistryKey::DeleteValue(std::string_view name, std::string* error) {
  if (!open_) {
    SetError(error, "The key is not open.");
    return false;
  }
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  std::vector<std::string> parts;
  if (!SplitPath(path_, &parts, nullptr)) {
    SetError(error, "The key \"" + KeyLabel(root_, path_) + "\" is not valid.");
    return false;
  }
  const RegistryRoot root = root_;
  const std::string& path = path_;
  return Mutate(root_, error, [&](Key& top, std::string* err) {
    Key* key = FindKey(top, parts);
    if (!key) {
      SetError(err, "The key \"" + KeyLabel(root, path) + "\" does not exist.");
      return false;
    }
    // The function returns straight after the erase, so the invalid iterator is not used again.
    // Not finding the value is a failure, and the file is then not written.
    for (auto it = key->values.begin(); it != key->values.end(); ++it)
      if (RegistryNamesEqual(it->name, name)) {
        key->values.erase(it);
        return true;
      }
    SetError(err, "The key \"" + KeyLabel(root, path) + "\" has no value \"" + std::string(name) + "\".");
    return false;
  });
}

namespace {

bool DeleteBelow(RegistryRoot root, const std::string& basePath, std::string_view relativePath,
                 bool wholeTree, std::string* error) {
  std::vector<std::string> parts, relativeParts;
  std::string why;
  std::string full = JoinPath(basePath, relativePath);
  // An empty relative path joins to the base path itself, so without the last test the open key
  // would be deleted instead of one below it. The test also ensures that parts has at least one
  // element for the parent path.
  if (!SplitPath(full, &parts, &why) || !SplitPath(relativePath, &relativeParts, &why) ||
      relativeParts.empty()) {
    SetError(error, "The key \"" + KeyLabel(root, full) + "\" cannot be deleted: " +
                        (why.empty() ? std::string("no sub-key is named") : why) + ".");
    return false;
  }
  return Mutate(root, error, [&](Key& top, std::string* err) {
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    Key* parent = FindKey(top, parentParts);
    Key* victim = parent ? parent->Child(parts.back()) : nullptr;
    if (!victim) {
      SetError(err, "The key \"" + KeyLabel(root, full) + "\" does not exist.");
      return false;
    }
    // Tested before anything is removed, as Mutate requires of a change that answers false.
    if (!wholeTree && !victim->children.empty()) {
      SetError(err, "The key \"" + KeyLabel(root, full) + "\" has sub-keys and is not deleted.");
      return false;
    }
    // The child is found by its address, which is the one Child has just returned, and erasing it
    // frees its whole subtree.
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
      if (it->get() == victim) {
        parent->children.erase(it);
        break;
      }
    return true;
  });
}

}  // namespace

bool RegistryKey::DeleteSubKey(std::string_view name, std::string* error) {
  if (!open_) {
    SetError(error, "The key is not open.");
    return false;
  }
  // A name with a separator would reach further down; DeleteSubKeyTree takes such paths.
  if (name.find('\\') != std::string_view::npos) {
    SetError(error, "Only a direct sub-key can be deleted this way.");
    return false;
  }
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  return DeleteBelow(root_, path_, name, false, error);
}

bool RegistryKey::DeleteSubKeyTree(std::string_view relativePath, std::string* error) {
  if (!open_) {
    SetError(error, "The key is not open.");
    return false;
  }
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  return DeleteBelow(root_, path_, relativePath, true, error);
}

bool RegistryKey::ListSubKeys(std::vector<std::string>* names, std::string* error) const {
  // Emptied first, so after a failure the caller does not see names from an earlier call.
  names->clear();
  if (!open_) {
    SetError(error, "The key is not open.");
    return false;
  }
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Key* key = nullptr;
  if (!LocateKey(root_, path_, &key, error)) return false;
  for (const auto& c : key->children) names->push_back(c->name);
  return true;
}

bool RegistryKey::ListValues(std::vector<RegistryValue>* values, std::string* error) const {
  values->clear();
  if (!open_) {
    SetError(error, "The key is not open.");
    return false;
  }
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Key* key = nullptr;
  if (!LocateKey(root_, path_, &key, error)) return false;
  for (const Value& v : key->values) values->push_back(RegistryValue{v.name, v.type, v.data});
  return true;
}

RegistryBatch::RegistryBatch(RegistryRoot root, Mode mode) : root_(root) {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Hive& hive = HiveOf(root);
  // Only the outermost batch of a root takes the lock; the ones inside it are just counted, and
  // their mode has no effect. The depth is raised before the early returns below, so Commit can
  // lower it in each case.
  if (hive.batchDepth++ > 0) return;
  std::string folder = FolderOf(root);
  if (!MakeFolders(folder)) return;  // changes then write through and report their own failure
  auto lock = std::make_unique<HiveLock>(folder + "/" + kHiveFileName + ".lock");
  // Without the lock the batch has no effect: Mutate then finds no batchLock and locks and writes
  // for each change by itself.
  if (lock->Held()) hive.batchLock = std::move(lock);
  // The file as the merge finds it, read under the lock: no other process
  // writes it until the batch ends.
  if (mode == Mode::Merge && hive.batchLock && hive.baseline && Refresh(root, nullptr))
    hive.fileAtBatchStart = CopyKey(hive.root);
}

// There is no one to report a failure to here, so a caller who needs to know calls Commit first;
// the call made here then does nothing.
RegistryBatch::~RegistryBatch() { Commit(nullptr); }

bool RegistryBatch::Commit(std::string* error) {
  if (done_) return true;
  done_ = true;
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Hive& hive = HiveOf(root_);
  // Changes made in an inner batch stay in memory until the outermost one ends, so true here does
  // not yet mean that they are in the file.
  if (--hive.batchDepth > 0) return true;
  bool ok = true;
  // Ours against the baseline, onto the file; once written, ours becomes the
  // baseline.
  std::unique_ptr<Key> ours;
  if (hive.fileAtBatchStart && hive.dirty) {
    // The copy of the file's state becomes the target of the merge and then the tree to be
    // written. If nothing was changed, this step is skipped and the file is left alone.
    std::unique_ptr<Key> merged = std::move(hive.fileAtBatchStart);
    MergeChanges(hive.baseline.get(), hive.root, merged.get());
    // Copied before the merged tree takes its place. The baseline must be our own view: in the
    // example with 5 and 7, a baseline of 7 would make our unchanged 5 look like a change at the
    // next merge.
    ours = CopyKey(hive.root);
    hive.root = std::move(*merged);
  }
  hive.fileAtBatchStart.reset();
  if (hive.batchLock && hive.dirty) ok = WriteHive(root_, error);
  // After a failed write the old baseline stays, so the changes that did not reach the file are
  // not taken for saved ones.
  if (ok && ours) hive.baseline = std::move(ours);
  hive.dirty = false;
  // Released last, after the file has been written and stamped.
  hive.batchLock.reset();
  return ok;
}

void RememberRegistryBaseline(RegistryRoot root) {
  std::lock_guard<std::mutex> guard(RegistryState().mutex);
  Hive& hive = HiveOf(root);
  // If the file cannot be read, the earlier baseline stays. As long as there is none, a merging
  // batch writes like an ordinary one.
  if (Refresh(root, nullptr)) hive.baseline = CopyKey(hive.root);
}

}  // namespace platform
