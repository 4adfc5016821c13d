/*
 * Connects command items to the functions that carry them out, and holds those functions. Binding
 * does two things for an item: it registers the family's shared dispatcher with the item table and
 * stores the handler in a map keyed by item number. When a command runs, its dispatcher prepares
 * the argument, finds the handler in the map and calls it. Handlers act on the current script
 * context, the output file, the advise subscriptions or the molecule tree, and those that change
 * atoms or bonds end by asking for a redraw. RegisterScriptCommands has to run before the commands
 * bound here can be dispatched.
 */
#include "command/script_commands.h"

#include "command/element_colours.h"
#include "core/selections.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/message_sink.h"
#include "command/option_items.h"
#include "command/script_contexts.h"
#include "command/state_variable_table.h"
#include "command/statement_executor.h"
#include "command/ui_helpers.h"
#include "core/atom_numbering.h"
#include "core/atoms_bonds.h"
#include "core/checked_files.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/node_records.h"
#include "core/string_pool.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"

namespace command {

namespace {

// Longest text a string command uses.
constexpr size_t kMaxCommandText = 255;
// A text longer than that is refused rather than cut (a cut file name names
// another file).

struct ScriptCommandState {
  // Each map is keyed by item number and holds one handler per item, so binding an item again
  // replaces its earlier handler.
  std::unordered_map<int32_t, ArglessCommandHandler> argless;
  std::unordered_map<int32_t, StringCommandHandler> strings;
  std::unordered_map<int32_t, RecordCommandHandler> records;
};

// Built on the first call, so a subsystem may bind its commands without regard to the order in
// which static objects are initialised.
ScriptCommandState& ScriptCommandsState() {
  static ScriptCommandState state;
  return state;
}

// An index of -1, or one whose slot has been closed, raises; callers may therefore use the
// returned index without testing it.
int32_t CurrentContextOrRaise() {
  int32_t index = GetCurrentContext();
  if (!IsContextInUse(index)) RaiseError(kErrNoCurrentContext);
  return index;
}

// Sets a switch of the current context as its item would, announcing a change.
void SetSwitch(int32_t item, bool on) {
  // This call raises when no context is current, which is why the record fetched next is used
  // without a null test.
  int32_t index = CurrentContextOrRaise();
  ScriptContext* c = GetScriptContext(index);
  uint16_t bit = GetContextOptionBit(item);
  bool was = (c->options & bit) != 0;
  SetCurrentContextOption(bit, on);
  // The state before the assignment decides: setting a switch that already has the wanted value
  // announces nothing to subscribers.
  if (was != on) NotifyStateVariableChanged(item);
}

// LookupItemId gives 0 for an unknown name. The error then carries both the command's own name and
// the text that was looked up, and callers get back a nonzero item.
int32_t LookupNamedItem(int32_t command, const char* name) {
  int32_t item = LookupItemId(name);
  if (item == 0) {
    std::string commandName = GetItemName(command);
    RaiseError(kErrNoSuchItem, commandName.c_str(), name);
  }
  return item;
}

// ---- Commands without arguments ----------------------------------------------------------------

void ErrorsOrWarningsToMessageBox(int32_t item) {
  // One handler serves two commands: the item picks the hide switch to clear, while both message
  // subscriptions are dropped in either case.
  SetSwitch(item == kItemErrorsToMessagebox ? kItemHideErrors : kItemHideWarnings, false);
  int32_t context = CurrentContextOrRaise();
  RemoveAdviseSubscriber(kItemErrorMessage, context, false);
  RemoveAdviseSubscriber(kItemWarningMessage, context, false);
}

// The counterpart of ErrorsOrWarningsToMessageBox: the chosen hide switch goes on, and the context
// is subscribed to both message items, so texts no longer shown in boxes can reach it as
// notifications.
void ErrorsOrWarningsToNotify(int32_t item) {
  SetSwitch(item == kItemErrorsToNotify ? kItemHideErrors : kItemHideWarnings, true);
  int32_t context = CurrentContextOrRaise();
  AddAdviseSubscriber(kItemErrorMessage, context);
  AddAdviseSubscriber(kItemWarningMessage, context);
}

// Lets exit, no-operation and spare-command be bound and dispatched like other commands while
// having no effect here.
void DoNothing(int32_t) {}

// Ends in the same state as opening an output file with an empty text, which also skips creating a
// file and sets the empty name.
void CloseOutputFile(int32_t) { SetOutputFileName(""); }

void RevertElementTable(int32_t) { ReloadElementTable(); }

// ---- Commands with one text argument -------------------------------------------------------------

void AssignOutputFile(int32_t, const char* text) { SetOutputFileName(text); }

void OpenOutputFile(int32_t, const char* text) {
  // Refused before the file is touched: a context that may not take an
  // output file must not empty one either.
  CheckOutputFileAllowed(text);
  // Mode "w" creates the file or empties an existing one. It is closed again at once, since just
  // its name is kept; an empty text has no file to create.
  if (text[0] != '\0') {
    std::FILE* f = OpenStreamChecked(text, "w");
    if (f == nullptr) RaiseError(kStartupFileErrorIds.create, text);
    std::fclose(f);
  }
  // Comes last, so that a file which cannot be created leaves the previous output file name in
  // force.
  SetOutputFileName(text);
}

void CancelNotify(int32_t, const char* text) { StopAdvise(text, CurrentContextOrRaise()); }

void Notify(int32_t, const char* text) { StartAdvise(text, CurrentContextOrRaise()); }

void DeleteNamedFile(int32_t, const char* text) { DeleteFileByName(text); }

// Serves both pop commands: pop-variable just drops the saved value, pop-variable-restore also
// assigns it back to the item.
void PopVariable(int32_t item, const char* text) {
  int32_t target = LookupNamedItem(item, text);
  PopSavedValue(target, item == kItemPopVariableRestore);
}

void PushVariable(int32_t item, const char* text) {
  int32_t target = LookupNamedItem(item, text);
  // A read-only item is refused at the push, because a later restore would have to write to it.
  if (!IsWritableItem(target)) {
    std::string name = GetItemName(target);
    RaiseError(kErrPushReadOnly, name.c_str());
  }
  ValueBuffer* value = GetItemValueText(target);
  std::string saved;
  // The written span may include a terminating zero, so the text ends at the first zero or at the
  // end of the span: the three bytes '1', '2', 0 are saved as "12". A missing or empty buffer
  // saves the empty text.
  if (value != nullptr && value->data != nullptr && value->write > value->data)
    saved.assign(value->data, strnlen(value->data, static_cast<size_t>(value->write - value->data)));
  // The text has been copied by now, and the buffer is freed before PushSavedValue, which raises
  // when no context is current; the other order would leak it then.
  FreeValueBuffer(value);
  PushSavedValue(std::move(saved), target);
}

void VariableChanged(int32_t item, const char* text) { NotifyStateVariableChanged(LookupNamedItem(item, text)); }

void PrintVariableList(int32_t, const char* text) { WriteItemHelpFile(text); }

void WriteAtomIndex(int32_t, const char* text) { WriteAtomIndexFile(text); }

// Null when nothing is selected or the walk meets no molecule; NameMolecule then falls back to
// FirstMolecule.
MoleculeNode* FirstSelectedMolecule() {
  TreeNode* selection = GetCurrentSelection();
  if (selection == nullptr) return nullptr;
  TreeWalker w;
  BeginWalk(&w, selection, kWalkListMolecules, kMaskMolecule | kMaskWithChildren);
  return static_cast<MoleculeNode*>(NextWalkNode(&w));
}

MoleculeNode* FirstMolecule() {
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return nullptr;
  TreeWalker w;
  BeginWalk(&w, workspace, kWalkChildren, kMaskMolecule | kMaskWithChildren);
  return static_cast<MoleculeNode*>(NextWalkNode(&w));
}

// Either count being 1 is enough. With three molecules of which one is wholly selected, the
// selected one is named; with a single molecule and no selection, FirstMolecule finds it; with
// three molecules and no selection the command raises.
void NameMolecule(int32_t, const char* text) {
  if (CountMolecules() != 1 && CountWholeSelectedMolecules() != 1) RaiseError(kErrNotOneMolecule);
  MoleculeNode* molecule = FirstSelectedMolecule();
  if (molecule == nullptr) molecule = FirstMolecule();
  if (molecule == nullptr) RaiseError(kErrNotOneMolecule);
  // An empty text leaves the name as it is, though the checks above have still been made.
  if (text[0] != '\0') molecule->nameOffset = InternString(text);
}

// ---- Commands with structured arguments ----------------------------------------------------------

void DeleteAtomCommand(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  AtomNode* atom = ReadAtomArgument(name.c_str(), 1, arguments);
  DeleteAtom(atom, true);
  RequestScriptRedraw();
}

void SetBondCommand(int32_t item, ValueBuffer* arguments) {
  // Translates the position of a name in the bond kind list into the order that SetBondOrder
  // takes: kind 0 removes the bond, kind 1 gives order 0, kind 4 gives order 3. The table and the
  // names list must stay in step.
  static constexpr int32_t kOrders[] = {kNoBond, 0, 1, 2, 3, 4};
  // Six entries make 5 the highest valid index; it follows the table when entries are added.
  constexpr int32_t kLastKind = static_cast<int32_t>(sizeof kOrders / sizeof kOrders[0]) - 1;
  std::string name = GetItemName(item);
  AtomNode* first = ReadAtomArgument(name.c_str(), 1, arguments);
  SkipArgumentSeparator(arguments);
  // The second atom starts at argument 3 because each atom is given by two integers, as the kinds
  // declared for this command show.
  AtomNode* second = ReadAtomArgument(name.c_str(), 3, arguments);
  SkipArgumentSeparator(arguments);
  int32_t kind = ReadEnumArgument(arguments, item, kBondKindNames);
  // A binary statement carries the index as a bare number: keep it in the table.
  if (kind < 0) RaiseError(kErrIntegerBelowMinimum, name.c_str(), kind, 0);
  if (kind > kLastKind) RaiseError(kErrIntegerAboveMaximum, name.c_str(), kind, kLastKind);
  // Checked before any change, so a refused command leaves the molecule untouched.
  if (first == second) RaiseError(kErrSameAtomTwice, name.c_str());
  // The tests run from left to right and guard each other: the entry is looked up only for a valid
  // id and read only if it exists. When the item is absent or has no type yet, ions are not
  // allowed.
  bool allowIons = IsValidItemId(kItemAllowIons) && GetItemEntry(kItemAllowIons) != nullptr &&
                   GetItemEntry(kItemAllowIons)->type != kTypeUnknown && GetIntVariable(kItemAllowIons) != 0;
  // Atoms left without bonds stay: the command removes a bond, never an atom.
  SetBondOrder(first, second, kOrders[kind], allowIons, true, false, true);
  RequestScriptRedraw();
}

// Compares two files byte by byte.
bool FilesEqual(const char* a, const char* b) {
  // Opened ahead of the error frame, so a failure here goes straight to the caller with nothing to
  // close.
  std::FILE* fa = OpenStreamChecked(a, "rb");
  if (fa == nullptr) RaiseError(kStartupFileErrorIds.open, a);
  std::FILE* fb = nullptr;
  bool equal = true;
  // From here on a numbered error is caught, so that the first file is still closed when the
  // second cannot be opened.
  ErrorFrame frame;
  try {
    fb = OpenStreamChecked(b, "rb");
    if (fb == nullptr) RaiseError(kStartupFileErrorIds.open, b);
    char bufferA[4096];
    char bufferB[4096];
    for (;;) {
      size_t na = std::fread(bufferA, 1, sizeof bufferA, fa);
      size_t nb = std::fread(bufferB, 1, sizeof bufferB, fb);
      // Lengths are compared first, which keeps memcmp within bytes that both reads delivered. For
      // files of 5000 and 4096 bytes the first round matches, and the second finds 904 against 0
      // and ends as unequal.
      if (na != nb || std::memcmp(bufferA, bufferB, na) != 0) {
        equal = false;
        break;
      }
      // Both files ended in the same round without a difference; two empty files therefore count
      // as equal.
      if (na == 0) break;
    }
  } catch (const NumberedError&) {
  }
  std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  PopErrorFrame(0);
  return equal;
}

// Takes two file names, then the text to show when the files are equal and the text to show when
// they differ. All four are read before a file is opened, so a bad argument raises without any
// file access.
void FileCompare(int32_t item, ValueBuffer* arguments) {
  std::string name = GetItemName(item);
  std::string texts[4];
  for (int32_t i = 0; i < 4; ++i) {
    char text[kMaxStringArgument + 1];
    if (!ReadValueString(arguments, text, sizeof text)) RaiseError(kErrCompileString, i + 1, name.c_str());
    texts[i] = text;
    SkipArgumentSeparator(arguments);
  }
  bool equal = FilesEqual(texts[0].c_str(), texts[1].c_str());
  ShowScriptMessage(kItemMessage, equal ? texts[2].c_str() : texts[3].c_str());
}

void QueryValue(int32_t, ValueBuffer* arguments) {
  // Over a DDE execute a query has nobody to answer: clients use a request.
  if (GetContextDestination(GetCurrentContext()) == kDestinationConversation && !IsAnsweringRequest())
    RaiseError(kErrQueryOverExecute);
  AnswerRequest(arguments, true);
}

void ToggleVariable(int32_t item, ValueBuffer* arguments) {
  int32_t target = ParseItemNameArgument(item, arguments);
  // The present value has to be read before the assignment: a true value becomes "No" and a false
  // one "Yes".
  int32_t value = GetBooleanItemValue(target, arguments);
  AssignItemFromText(target, value ? "No" : "Yes");
}

// ---- Commands with a handler of their own ------------------------------------------------------------

void CreateAtomCommand(int32_t, int32_t element) {
  // Without a workspace the command does nothing and raises nothing. Otherwise each call makes a
  // new molecule holding the one new atom, rather than adding to an existing molecule.
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return;
  MoleculeNode* molecule = NewMolecule(workspace, nullptr);
  AtomNode* atom = NewAtom(molecule, element);
  atom->point.colourWord |= 0x80;
  RequestScriptRedraw();
}

}  // namespace

// ---- Binding and dispatch ------------------------------------------------------------------------------

void BindArglessCommand(int32_t item, ArglessCommandHandler handler) {
  // The item table knows just the shared dispatcher; the handler is found at run time through the
  // map, under the same item number.
  RegisterCommand(item, 0x800, DispatchArglessCommand);
  ScriptCommandsState().argless[item] = handler;
}

void BindStringArgCommand(int32_t item, StringCommandHandler handler) {
  RegisterStringVariable(item, nullptr, kMaxStringArgument, 0x800, DispatchStringArgCommand);
  ScriptCommandsState().strings[item] = handler;
}

void BindRecordArgCommand(int32_t item, RecordCommandHandler handler, std::initializer_list<int32_t> kinds) {
  RegisterScalarItem(item, 0x806, DispatchRecordArgCommand, nullptr);
  // An empty list declares no kinds, as for query-value, whose arguments go unparsed to
  // AnswerRequest.
  if (kinds.size() > 0) SetItemArgumentKinds(item, kinds);
  ScriptCommandsState().records[item] = handler;
}

void BindIntegerArgCommand(int32_t item, RecordCommandHandler handler) {
  // The closing 0 ends the list of kinds, as it does in the other lists declared here.
  BindRecordArgCommand(item, handler, {kElementInteger, kElementInteger, 0});
}

void DispatchArglessCommand(int32_t item) {
  // An item without a handler is ignored silently, in this dispatcher as in the other two.
  auto it = ScriptCommandsState().argless.find(item);
  if (it != ScriptCommandsState().argless.end() && it->second != nullptr) it->second(item);
}

void DispatchStringArgCommand(int32_t item, const char* text) {
  const char* t = text ? text : "";
  // 255 characters pass, 256 raise. A null text counts as empty, so handlers can read text[0]
  // without a null test.
  if (std::strlen(t) > kMaxCommandText) {
    std::string name = GetItemName(item);
    RaiseError(kErrCommandTextTooLong, name.c_str(), static_cast<int>(kMaxCommandText));
  }
  // One byte more than the limit for the terminator. The handler gets this copy, so a command that
  // overwrites the buffer behind the given text does not disturb its own argument.
  char copy[kMaxCommandText + 1];
  std::snprintf(copy, sizeof copy, "%s", t);
  auto it = ScriptCommandsState().strings.find(item);
  if (it != ScriptCommandsState().strings.end() && it->second != nullptr) it->second(item, copy);
}

void DispatchRecordArgCommand(int32_t item, ValueBuffer* arguments) {
  bool parenthesised = OpenArgumentList(arguments);
  auto it = ScriptCommandsState().records.find(item);
  if (it != ScriptCommandsState().records.end() && it->second != nullptr) it->second(item, arguments);
  // Handlers read just their own arguments, and what is left over is judged afterwards; the
  // command has already taken effect when this raises.
  if (!EndArgumentList(arguments, parenthesised)) {
    std::string name = GetItemName(item);
    RaiseError(kErrUnexpectedArguments, name.c_str());
  }
}

// ---- Registration ------------------------------------------------------------------------------------

void RegisterScriptVariables() {
  RegisterMessageVariable();
  RegisterScriptCommands();
}

void RegisterScriptCommands() {
  BindArglessCommand(kItemErrorsToMessagebox, ErrorsOrWarningsToMessageBox);
  BindArglessCommand(kItemErrorsToNotify, ErrorsOrWarningsToNotify);
  BindArglessCommand(kItemExit, DoNothing);
  BindArglessCommand(kItemNoOperation, DoNothing);
  BindArglessCommand(kItemOfileClose, CloseOutputFile);
  BindArglessCommand(kItemRevertElementTable, RevertElementTable);
  BindArglessCommand(kItemSpareCommand, DoNothing);
  BindArglessCommand(kItemWarningsToMessagebox, ErrorsOrWarningsToMessageBox);
  BindArglessCommand(kItemWarningsToNotify, ErrorsOrWarningsToNotify);

  BindStringArgCommand(kItemAssignOutputFile, AssignOutputFile);
  BindStringArgCommand(kItemCancelNotify, CancelNotify);
  BindStringArgCommand(kItemDeleteFile, DeleteNamedFile);
  BindStringArgCommand(kItemNameMolecule, NameMolecule);
  BindStringArgCommand(kItemNotify, Notify);
  BindStringArgCommand(kItemOfileOpen, OpenOutputFile);
  BindStringArgCommand(kItemPopVariable, PopVariable);
  BindStringArgCommand(kItemPopVariableRestore, PopVariable);
  BindStringArgCommand(kItemPrintVariableList, PrintVariableList);
  BindStringArgCommand(kItemPushVariable, PushVariable);
  BindStringArgCommand(kItemVariableChanged, VariableChanged);
  BindStringArgCommand(kItemWriteAtomIndex, WriteAtomIndex);

  BindIntegerArgCommand(kItemDeleteAtom, DeleteAtomCommand);
  BindRecordArgCommand(kItemFileCompare, FileCompare,
                       {kElementString, kElementString, kElementString, kElementString, 0});
  BindRecordArgCommand(kItemQueryValue, QueryValue, {});
  // Two integers for each atom, then the bond kind; the names list that follows the enum kind
  // belongs to it and is not an argument of its own.
  BindRecordArgCommand(kItemSetBond, SetBondCommand,
                       {kElementInteger, kElementInteger, kElementInteger, kElementInteger, kElementEnum,
                        kBondKindNames, 0});
  BindRecordArgCommand(kItemToggleVariable, ToggleVariable, {kElementString, 0});

  RegisterElementColourCommand();
  // This item and the next are registered with functions of their own, so their calls do not pass
  // through the dispatchers or the handler maps.
  RegisterIntegerVariable(kItemCreateAtom, nullptr, 0, 103, 0x800, CreateAtomCommand);
  RegisterStringVariable(kItemExecuteVariable, nullptr, kMaxStringArgument, 0x800, ExecuteTextVariable);
}

void RequestScriptRedraw() { RequestRedraw(); }

// Empties the three maps but not the item table: commands registered earlier still reach their
// dispatchers, which then find no handler and run nothing.
void ResetScriptCommands() { ScriptCommandsState() = ScriptCommandState{}; }

}  // namespace command
