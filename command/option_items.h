// The items through which a script or a client reads and changes the
// switches of its own script context, and its output file. Each reads and
// changes the current context only. All nine keep the values of context 0
// at start-up as their factory values.
#pragma once

#include <cstdint>
#include "lexory/ids.h"
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

// inhibit-redisplay is kItemInhibitRedisplay (24843) of the item table.

// Registers the eight switches (scalar booleans) and ofile (scalar text).
void RegisterContextOptionItems();

// The option bit of a switch item, 0 for any other item.
uint16_t GetContextOptionBit(int32_t item);

// Set and get callbacks of the switches: one boolean, nothing after it.
void SetContextOption(int32_t item, ValueBuffer* arguments);
void GetContextOption(int32_t item, ValueBuffer* output);

// Set and get callbacks of ofile: one file name (an empty name sends output
// to message boxes again).
void SetOutputFile(int32_t item, ValueBuffer* arguments);
void GetOutputFileName(int32_t item, ValueBuffer* output);

// Makes `name` the current context's output file (an empty name: message
// boxes). The file is created when missing, never emptied. A DDE context
// refuses a non-empty name (13632); a name longer than 259 characters is
// refused (13633) before anything changes.
void SetOutputFileName(const char* name);
// The checks of SetOutputFileName alone, so that a caller can refuse before
// it touches the file: raises what SetOutputFileName would raise for `name`.
void CheckOutputFileAllowed(const char* name);

}  // namespace command
