#include "sequence/xml_io.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/files/atomic_file.h"

namespace sequence {

bool IsXmlSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsXmlNameChar(char c) { return c != '\0' && !IsXmlSpace(c) && c != '<' && c != '=' && c != '>' && c != '/'; }

namespace {

bool IsTagChar(char c) { return c == '/' || c == '>' || c == '<'; }

void AppendReference(std::string* out, unsigned char c) {
  *out += "&#";
  *out += std::to_string(c);
  *out += ';';
}

}  // namespace

std::string EscapeXmlValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EscapeXmlName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (IsXmlNameChar(c) && c != '"' && c != '&') out += c;
    else AppendReference(&out, static_cast<unsigned char>(c));
  }
  return out;
}

std::string UnescapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    size_t semicolon = text.find(';', i + 1);
    if (semicolon == std::string_view::npos || semicolon - i > 8) {
      out += text[i++];
      continue;
    }
    std::string_view entity = text.substr(i + 1, semicolon - i - 1);
    int code = -1;
    if (entity == "amp") code = '&';
    else if (entity == "lt") code = '<';
    else if (entity == "gt") code = '>';
    else if (entity == "quot") code = '"';
    else if (entity == "apos") code = '\'';
    else if (entity.size() >= 2 && entity[0] == '#') {
      bool hex = entity[1] == 'x' || entity[1] == 'X';
      std::string_view digits = entity.substr(hex ? 2 : 1);
      int value = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        int digit = (d >= '0' && d <= '9') ? d - '0'
                    : (hex && d >= 'a' && d <= 'f') ? d - 'a' + 10
                    : (hex && d >= 'A' && d <= 'F') ? d - 'A' + 10
                                                     : -1;
        if (digit < 0) ok = false;
        else value = value * (hex ? 16 : 10) + digit;
        if (value > 255) ok = false;
        if (!ok) break;
      }
      if (ok && value > 0) code = value;
    }
    if (code < 0) {
      out += text[i++];
      continue;
    }
    out += static_cast<char>(code);
    i = semicolon + 1;
  }
  return out;
}

// ---- XmlWriter -----------------------------------------------------------------------------------

XmlWriter::XmlWriter(std::string path) : path_(std::move(path)) {}

XmlWriter::~XmlWriter() { Close(); }

void XmlWriter::Tabs() { text_.append(static_cast<size_t>(depth_), '\t'); }

void XmlWriter::WriteDeclaration() {
  BeginElement("xml");
  WriteAttribute("version", "1.0");
  WriteAttribute("standalone", "yes");
}

void XmlWriter::BeginElement(const char* name) {
  if (closed_) return;
  if (tagOpen_) {
    text_ += ">\n";
    depth_ += 1;
  }
  Tabs();
  text_ += '<';
  text_ += name;
  stack_.push_back({name, depth_});
  tagOpen_ = true;
}

void XmlWriter::WriteAttribute(const char* name, const char* value) {
  if (!tagOpen_ || value == nullptr) return;
  WriteDataAttribute(name, value, std::char_traits<char>::length(value));
}

void XmlWriter::WriteIntAttribute(const char* name, int32_t n) { WriteAttribute(name, std::to_string(n)); }

void XmlWriter::WriteFloatAttribute(const char* name, float x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(x));
  WriteAttribute(name, buffer);
}

void XmlWriter::WriteBoolAttribute(const char* name, bool flag) { WriteAttribute(name, flag ? "yes" : "no"); }

void XmlWriter::WriteDataAttribute(const char* name, const char* bytes, size_t count) {
  if (!tagOpen_) return;
  text_ += ' ';
  text_ += name;
  text_ += "=\"";
  if (bytes != nullptr) text_ += EscapeXmlValue(std::string_view(bytes, count));
  text_ += '"';
}

void XmlWriter::WriteRawAttribute(const char* name, const std::string& written) {
  if (!tagOpen_) return;
  text_ += ' ';
  text_ += name;
  text_ += "=\"";
  text_ += written;
  text_ += '"';
}

void XmlWriter::EndElement() {
  if (stack_.empty()) return;
  if (tagOpen_) {
    text_ += "/>\n";
  } else {
    depth_ = stack_.back().depth;
    Tabs();
    text_ += "</";
    text_ += stack_.back().name;
    text_ += ">\n";
  }
  tagOpen_ = false;
  stack_.pop_back();
}

bool XmlWriter::Close() {
  if (closed_) return result_;
  while (!stack_.empty()) EndElement();
  closed_ = true;
  if (!path_.empty()) result_ = platform::WriteFileAtomically(path_, text_, &error_);
  return result_;
}

// ---- XmlReader -----------------------------------------------------------------------------------

bool XmlReader::Load(const std::string& path) {
  data_.clear();
  loaded_ = false;
  failed_ = true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  LoadText(text.str());
  return true;
}

void XmlReader::LoadText(std::string text) {
  data_ = std::move(text);
  loaded_ = true;
  failed_ = false;
  ranOut_ = false;
  notes_.clear();
  Rewind();
}

int XmlReader::Line() const {
  const size_t end = std::min(cursor_, data_.size());
  return 1 + static_cast<int>(std::count(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

void XmlReader::Note(const std::string& what) {
  std::string note = "line " + std::to_string(Line()) + ": " + what;
  if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(std::move(note));
}

void XmlReader::Rewind() {
  cursor_ = 0;
  inTag_ = false;
}

void XmlReader::RestorePosition(const Position& position) {
  cursor_ = position.cursor < data_.size() ? position.cursor : data_.size();
  inTag_ = position.inTag;
}

bool XmlReader::SeekTagChar() {
  while (!AtEnd()) {
    char c = data_[cursor_];
    if (IsTagChar(c)) return true;
    if (inTag_ && c == '"') {
      size_t close = data_.find('"', cursor_ + 1);
      if (close == std::string::npos) {
        Fail();
        return false;
      }
      cursor_ = close + 1;
      continue;
    }
    cursor_ += 1;
  }
  ranOut_ = true;
  return false;
}

bool XmlReader::NextElement(std::string* name) {
  if (failed_) return false;
  if (inTag_) CloseElement();
  while (true) {
    if (failed_ || !SeekTagChar()) return false;
    if (data_[cursor_] != '<') {
      Fail();
      return false;
    }
    if (Peek(1) == '/') return false;
    if (Peek(1) == '?' || Peek(1) == '!') {
      // A declaration or a comment: passed over whole.
      size_t end = Peek(1) == '?' ? data_.find("?>", cursor_) : data_.find('>', cursor_);
      if (end == std::string::npos) {
        Fail();
        return false;
      }
      cursor_ = end + (Peek(1) == '?' ? 2 : 1);
      continue;
    }
    break;
  }
  cursor_ += 1;
  size_t start = cursor_;
  while (!AtEnd() && IsXmlNameChar(data_[cursor_])) cursor_ += 1;
  if (name) name->assign(data_, start, cursor_ - start);
  inTag_ = true;
  return true;
}

bool XmlReader::ChildElement(std::string* name) {
  if (failed_) return false;
  if (!inTag_) return NextElement(name);
  if (!SeekTagChar()) return false;
  if (data_[cursor_] == '/') return false;
  if (data_[cursor_] != '>') {
    Fail();
    return false;
  }
  cursor_ += 1;
  inTag_ = false;
  return NextElement(name);
}

void XmlReader::CloseElement() {
  if (failed_) return;
  if (!SeekTagChar()) {
    inTag_ = false;
    return;
  }
  char c = data_[cursor_];
  if (c == '/' && inTag_) {
    cursor_ += Peek(1) == '>' ? 2 : 1;
    inTag_ = false;
  } else if (c == '>' && inTag_) {
    SkipContent(0);
    inTag_ = false;
  } else if (c == '<' && Peek(1) == '/') {
    size_t end = data_.find('>', cursor_);
    if (end == std::string::npos) ranOut_ = true;
    cursor_ = end == std::string::npos ? data_.size() : end + 1;
    inTag_ = false;
  } else {
    Fail();
  }
}

void XmlReader::SkipContent(int depth) {
  if (depth > kMaxXmlDepth) {
    Fail();
    return;
  }
  if (ChildElement(nullptr)) {
    SkipContent(depth + 1);
    while (NextElement(nullptr)) SkipContent(depth + 1);
  }
  CloseElement();
}

bool XmlReader::NextAttribute(std::string* name, std::string* value, std::string* raw) {
  if (failed_ || !inTag_) return false;
  while (!AtEnd() && IsXmlSpace(data_[cursor_])) cursor_ += 1;
  if (AtEnd()) {
    Fail();
    return false;
  }
  char c = data_[cursor_];
  if (c == '/' || c == '>') return false;
  size_t start = cursor_;
  while (!AtEnd() && IsXmlNameChar(data_[cursor_])) cursor_ += 1;
  if (cursor_ == start || Peek() != '=') {
    Fail();
    return false;
  }
  std::string attributeName = data_.substr(start, cursor_ - start);
  cursor_ += 1;  // the '='
  std::string_view text;
  if (Peek() == '"') {
    size_t close = data_.find('"', cursor_ + 1);
    if (close == std::string::npos) {
      Fail();
      return false;
    }
    text = std::string_view(data_).substr(cursor_ + 1, close - cursor_ - 1);
    cursor_ = close + 1;
  } else {
    size_t valueStart = cursor_;
    while (!AtEnd() && IsXmlNameChar(data_[cursor_])) cursor_ += 1;
    text = std::string_view(data_).substr(valueStart, cursor_ - valueStart);
  }
  if (name) *name = std::move(attributeName);
  if (raw) raw->assign(text);
  if (value) *value = UnescapeXmlText(text);
  return true;
}

}  // namespace sequence
