// The project file's small XML dialect: elements with attributes, tab
// indentation, no text content. XmlWriter writes it; XmlReader is a pull
// reader over the whole file held in memory.
//
// Values are written between double quotes with '&', '<' and '"' written as
// "&amp;", "&lt;" and "&quot;", so that any text reads back whole; values
// without those characters are written unchanged, and files written without
// escapes read as before (an '&' that starts no known reference stays). The
// reader skips a leading XML declaration and reads an element's attributes
// as quoted values, so that '/' or '>' inside a value never ends a tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sequence {

// Tab, line feed, carriage return and blank.
bool IsXmlSpace(char c);
// Any character but white space, '<', '=', '>', '/' and the end of the text.
bool IsXmlNameChar(char c);

// The value with '&', '<' and '"' escaped.
std::string EscapeXmlValue(std::string_view text);
// An attribute name with the characters that would end a name or a tag
// (white space, '<', '=', '>', '/', '"', '&') written as numeric references.
std::string EscapeXmlName(std::string_view name);
// Undoes the escapes: the five named references and decimal or hexadecimal
// numeric ones below 256; anything else stays as it stands.
std::string UnescapeXmlText(std::string_view text);

class XmlWriter {
 public:
  // Writes into memory; Close writes the text to `path` (replacing the file
  // only when the whole text was written). An empty path keeps it in memory.
  explicit XmlWriter(std::string path = {});
  ~XmlWriter();
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // The "xml" element with version="1.0" and standalone="yes"; it encloses
  // everything written after it.
  void WriteDeclaration();
  void BeginElement(const char* name);
  // Only while the start tag is open, and only with a value.
  void WriteAttribute(const char* name, const char* value);
  void WriteAttribute(const char* name, const std::string& value) { WriteAttribute(name, value.c_str()); }
  void WriteIntAttribute(const char* name, int32_t n);
  void WriteFloatAttribute(const char* name, float x);
  void WriteBoolAttribute(const char* name, bool flag);
  // Exactly `count` bytes of `bytes` (none for null).
  void WriteDataAttribute(const char* name, const char* bytes, size_t count);
  // A value already in its written form (its escapes made by the caller).
  void WriteRawAttribute(const char* name, const std::string& written);
  void EndElement();
  // Ends every open element and writes the file. False when the file could
  // not be written (Error() says why); the old file is then left as it was.
  bool Close();

  const std::string& Text() const { return text_; }
  const std::string& Error() const { return error_; }

 private:
  struct OpenElement {
    std::string name;
    int depth;
  };
  void Tabs();

  std::string path_;
  std::string text_;
  std::string error_;
  int depth_ = 0;
  bool tagOpen_ = false;
  bool closed_ = false;
  bool result_ = true;
  std::vector<OpenElement> stack_;
};

class XmlReader {
 public:
  struct Position {
    size_t cursor = 0;
    bool inTag = false;
  };

  // Reads the whole file. False, with an empty text, when it cannot be read;
  // every later call then answers false.
  bool Load(const std::string& path);
  // The same over a text in memory.
  void LoadText(std::string text);
  void Rewind();

  // The next element at the current level: true with its name, false at the
  // end of the level (an end tag, or the end of the text).
  bool NextElement(std::string* name);
  // The first child of the element whose start tag is open; false when it is
  // empty. Without an open start tag it is NextElement.
  bool ChildElement(std::string* name);
  // Moves past the end of the current element.
  void CloseElement();
  // The next attribute of the open start tag; false when there is none. The
  // value comes with its escapes undone; `raw`, when given, receives the
  // value as it stands in the file.
  bool NextAttribute(std::string* name, std::string* value, std::string* raw = nullptr);

  Position SavePosition() const { return {cursor_, inTag_}; }
  void RestorePosition(const Position& position);

  // The text broke the expected shape; every call answers false from then on.
  bool Failed() const { return failed_; }
  // Puts the reader into the failed state (a caller found the text damaged).
  void Abandon() { failed_ = true; }
  bool Loaded() const { return loaded_; }
  // The text ended inside an element (a file cut short): an end looked for
  // was not there.
  bool RanOut() const { return ranOut_; }

  // The line (from 1) of the reading position.
  int Line() const;
  // Keeps a sentence on something of the file that was not read, with the
  // line it stands on ("line 12: ..."); the same sentence is kept once, so
  // that a second pass over the file adds nothing.
  void Note(const std::string& what);
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  bool AtEnd() const { return cursor_ >= data_.size(); }
  char Peek(size_t ahead = 0) const {
    return cursor_ + ahead < data_.size() ? data_[cursor_ + ahead] : '\0';
  }
  // Advances to the next '/', '>' or '<' (inside a start tag, over quoted
  // values); false at the end of the text.
  bool SeekTagChar();
  void SkipContent(int depth);
  void Fail() { failed_ = true; }
  bool ranOut_ = false;
  std::vector<std::string> notes_;

  std::string data_;
  size_t cursor_ = 0;
  bool inTag_ = false;
  bool failed_ = false;
  bool loaded_ = false;
};

// Elements nest at most this deep; a deeper file is refused.
inline constexpr int kMaxXmlDepth = 10000;

}  // namespace sequence
