// Paths through the object model, as scripts and the tree viewer's labels
// use them: a start object followed by attribute names, each optionally
// followed by an index, every intermediate attribute holding an object
// handle ("obj" and an id) that leads to the next object. "project" (without
// regard to case) as the first element starts from the current project.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sequence/object_model.h"

namespace sequence {

// An optional "-" and one or more decimal digits, nothing else.
bool IsIntegerText(const char* text);

// Every argument split at each "/" (empty pieces count, a trailing one too).
std::vector<TextValue> SplitPathArguments(const std::vector<std::string>& arguments);

// The value at the end of the path. An attribute that is not followed by an
// index and does not hold exactly one value ends the walk with a list: with
// `listOut` the result is the count and `listOut` the values; without it the
// result is null. `listOut` is left empty when the result is no list.
TextValue GetObjectPath(QLObject* start, const std::vector<std::string>& arguments,
                        std::optional<std::vector<TextValue>>* listOut = nullptr);

// The last argument is the value stored at the end of the path; true when it
// was stored.
bool SetObjectPath(QLObject* start, const std::vector<std::string>& arguments);

// The text with every path written between "$" signs replaced by its value
// (a list by its values separated by blanks).
std::string ExpandObjectPaths(const std::string& text, QLObject* start);

}  // namespace sequence
