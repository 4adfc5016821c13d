// Replacing a file so that a failed write never destroys the old one.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. Returns false (and leaves any old file untouched)
// when any step fails; `error` then says which.
bool WriteFileAtomically(const std::string& path, std::string_view content,
                         std::string* error = nullptr);

}  // namespace platform
