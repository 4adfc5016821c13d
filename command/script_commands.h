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

struct ValueBuffer;

// Items of the command layer.
inline constexpr int32_t kItemAssignOutputFile = 24610;
inline constexpr int32_t kItemCreateAtom = 24686;
inline constexpr int32_t kItemDeleteAtom = 24702;
inline constexpr int32_t kItemDeleteFile = 24703;
inline constexpr int32_t kItemErrorsToMessageBox = 24756;
inline constexpr int32_t kItemErrorsToNotify = 24757;
inline constexpr int32_t kItemExecuteVariable = 24763;
inline constexpr int32_t kItemFileCompare = 24778;
inline constexpr int32_t kItemNameMolecule = 24905;
inline constexpr int32_t kItemNoOperation = 24912;
inline constexpr int32_t kItemOfileClose = 24932;
inline constexpr int32_t kItemOfileOpen = 24933;
inline constexpr int32_t kItemPopVariable = 24955;
inline constexpr int32_t kItemPopVariableRestore = 24956;
inline constexpr int32_t kItemPrintVariableList = 24959;
inline constexpr int32_t kItemPushVariable = 24961;
inline constexpr int32_t kItemRevertElementTable = 25004;
inline constexpr int32_t kItemSetBond = 25047;
inline constexpr int32_t kItemSpareCommand = 25075;
inline constexpr int32_t kItemToggleVariable = 25091;
inline constexpr int32_t kItemVariableChanged = 25144;
inline constexpr int32_t kItemWarningsToMessageBox = 25157;
inline constexpr int32_t kItemWarningsToNotify = 25158;
inline constexpr int32_t kItemWriteAtomIndex = 25164;
inline constexpr int32_t kItemAllowIons = 24594;

// Names lists.
inline constexpr int32_t kBondKindNames = 9744;

// Messages.
inline constexpr int32_t kErrNotOneMolecule = 14229;
inline constexpr int32_t kErrSameAtomTwice = 16544;
inline constexpr int32_t kErrPushReadOnly = 17696;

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

// Asks for a redraw of the view (installed by the view). Default: nothing.
using RedrawRequester = void (*)();
void SetRedrawRequester(RedrawRequester requester);

// Forgets every binding and hook (tests).
void ResetScriptCommands();
