#include "sequence/object_paths.h"

#include <cctype>
#include <cstdlib>

#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

bool IsIntegerText(const char* text) {
  if (text == nullptr) return false;
  if (*text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text; ++text)
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  return true;
}

std::vector<TextValue> SplitPathArguments(const std::vector<std::string>& arguments) {
  std::vector<TextValue> elements;
  for (const std::string& argument : arguments) {
    size_t start = 0;
    while (true) {
      size_t slash = argument.find('/', start);
      if (slash == std::string::npos) {
        elements.push_back(TextValue::Of(std::string_view(argument).substr(start)));
        break;
      }
      elements.push_back(TextValue::Of(std::string_view(argument).substr(start, slash - start)));
      start = slash + 1;
    }
  }
  return elements;
}

namespace {

QLObject* CurrentProjectObject() { return Workspace().currentProject.get(); }

bool IsHandleText(const TextValue& text) { return !text.IsNull() && StartsWithNoCase(text.Text(), "obj"); }

// The next name of the path and its index (explicit when an integer element
// follows it).
struct PathStep {
  std::string name;
  int index = 0;
  bool explicitIndex = false;
};

PathStep TakeStep(const std::vector<TextValue>& elements, size_t* at) {
  PathStep step;
  step.name = elements[(*at)++].Text();
  if (*at < elements.size() && IsIntegerText(elements[*at].CStr())) {
    step.index = std::atoi(elements[(*at)++].CStr());
    step.explicitIndex = true;
  }
  return step;
}

}  // namespace

TextValue GetObjectPath(QLObject* start, const std::vector<std::string>& arguments,
                        std::optional<std::vector<TextValue>>* listOut) {
  if (listOut) listOut->reset();
  std::vector<TextValue> elements = SplitPathArguments(arguments);
  QLObject* object = start;
  TextValue current = FormatObjectHandle(start);
  size_t at = 0;
  while (at < elements.size()) {
    PathStep step = TakeStep(elements, &at);
    if (EqualsNoCase(step.name, "project")) {
      object = CurrentProjectObject();
      current = FormatObjectHandle(object);
      continue;
    }
    if (object == nullptr) return {};
    const char* name = step.name.c_str();
    if (!step.explicitIndex && object->Count(name) != 1) {
      if (listOut == nullptr) return {};
      int count = object->Count(name);
      std::vector<TextValue> values;
      for (int i = 0; i < count; ++i) values.push_back(object->Get(name, i));
      *listOut = std::move(values);
      return TextValue::Of(std::to_string(count));
    }
    current = object->Get(name, step.index);
    if (current.IsNull()) return {};
    if (!IsHandleText(current)) return current;
    object = ParseObjectHandle(current.CStr());
    if (object == nullptr && at < elements.size()) return {};
  }
  return current;
}

bool SetObjectPath(QLObject* start, const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return false;
  const std::string& value = arguments.back();
  std::vector<TextValue> elements =
      SplitPathArguments(std::vector<std::string>(arguments.begin(), arguments.end() - 1));
  QLObject* object = start;
  size_t at = 0;
  if (!elements.empty() && EqualsNoCase(elements[0].Text(), "project")) {
    object = CurrentProjectObject();
    at = 1;
  }
  if (at >= elements.size()) return true;
  PathStep step = TakeStep(elements, &at);
  while (at < elements.size()) {
    TextValue current = object ? object->Get(step.name.c_str(), step.index) : TextValue();
    if (!IsHandleText(current)) {
      ShowWorkspaceMessage("Too many arguements", "ComplexSet Error");
      return false;
    }
    object = ParseObjectHandle(current.CStr());
    if (object == nullptr) return false;
    step = TakeStep(elements, &at);
  }
  if (object == nullptr) return false;
  object->Set(step.name.c_str(), step.index, value.c_str());
  return true;
}

std::string ExpandObjectPaths(const std::string& text, QLObject* start) {
  std::vector<TextValue> pieces = TextValue::Of(text).Split('$');
  std::string result;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i % 2 == 0) {
      result += pieces[i].Text();
      continue;
    }
    std::optional<std::vector<TextValue>> list;
    TextValue value = GetObjectPath(start, {pieces[i].Text()}, &list);
    if (list) {
      for (size_t k = 0; k < list->size(); ++k) {
        if (k > 0) result += ' ';
        result += (*list)[k].Text();
      }
    } else if (!value.IsNull()) {
      result += value.Text();
    }
  }
  return result;
}

}  // namespace sequence
