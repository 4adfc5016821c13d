// The script command layer: the commands that the command language adds on
// top of the menus and the variables of the other subsystems. Commands come
// in three families, each with one dispatcher: commands without arguments,
// commands with one text argument, and commands with structured arguments
// (whose argument kinds are declared on the item, so that scripts compile).
//
// This file registers the commands whose work lies in the command layer and
// in the object model. A subsystem that owns other commands binds them
// itself with the Bind functions and its own handler; the dispatchers find
// the handler by item number.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "lexory/ids.h"
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

// Items of the command layer.

// Names lists.

// Messages.

// Handlers of the three families.
using ArglessCommandHandler = void (*)(int32_t item);
using StringCommandHandler = void (*)(int32_t item, const char* text);
using RecordCommandHandler = void (*)(int32_t item, ValueBuffer* arguments);

// Binds a command to its family's dispatcher and to its handler.
void BindArglessCommand(int32_t item, ArglessCommandHandler handler);
void BindStringArgCommand(int32_t item, StringCommandHandler handler);
// `kinds` as for SetItemArgumentKinds (empty: none declared).
void BindRecordArgCommand(int32_t item, RecordCommandHandler handler, std::initializer_list<int32_t> kinds);
// A record command taking two integers.
void BindIntegerArgCommand(int32_t item, RecordCommandHandler handler);

// The dispatchers: find the handler bound to the item and run it.
void DispatchArglessCommand(int32_t item);
// The text as given; at most 255 characters are used.
void DispatchStringArgCommand(int32_t item, const char* text);
// The argument list may be parenthesised; text left after the handler read
// its arguments raises 13728.
void DispatchRecordArgCommand(int32_t item, ValueBuffer* arguments);

// Start-up: message (24888) and execute-variable, then the commands.
void RegisterScriptVariables();
void RegisterScriptCommands();

// What the commands call after changing what the view shows: the view
// redraws (unless redraws are suspended).
void RequestScriptRedraw();

// Forgets every binding and hook (tests).
void ResetScriptCommands();

}  // namespace command
