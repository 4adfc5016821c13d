// The per-user folder that holds the sockets of conversation servers, and the
// names of those sockets.
//
// The folder is $XDG_RUNTIME_DIR/quelmar-dde when XDG_RUNTIME_DIR names an
// absolute folder, else /tmp/quelmar-dde-<user id>. It is made with mode 0700
// and checked before every use: it must be a real folder (not a symbolic
// link), belong to the effective user and have exactly mode 0700, so that no
// other user can reach or replace a socket in it.
//
// A server's socket is named  s<hash>-<stamp>-<pid>.sock  where <hash> is 16
// hexadecimal digits of the service name in lower case (socket paths are too
// short for service names of 255 characters), <stamp> 16 hexadecimal digits of
// the time the service was registered, in nanoseconds, and <pid> the server's
// process id. A server binds a hidden name (beginning with '.') first and
// renames it once it listens, so a visible socket that refuses connections
// belongs to a dead server and may be removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dde {

// The folder's path (nothing is created or checked).
std::string RuntimeFolderPath();

// Creates the folder when missing and checks it. On success stores its path;
// on failure returns false with a sentence naming the folder and the fault.
bool PrepareRuntimeFolder(std::string* folder, std::string* error);

// "s<hash>-": the start of every socket name of `service`.
std::string ServiceSocketPrefix(std::string_view service);

// The name a server registered at `stampNs` by process `pid` gives its socket.
std::string ServiceSocketName(std::string_view service, uint64_t stampNs, int pid);

// Reads the stamp of a socket name made by ServiceSocketName; false for any
// other name.
bool ParseServiceSocketStamp(std::string_view name, std::string_view prefix, uint64_t* stampNs);

}  // namespace platform::dde
