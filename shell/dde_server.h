// The workbench's conversation server: other programs (the automation
// library, the programs the workbench starts) connect to the service named by
// the application name, on the topic "System" or on this process's own topic
// "DevuRuvido-<pid in lower-case hexadecimal>", and then execute statements,
// request values and advise (subscribe to) items.
//
// Each conversation gets a script context of its own (source and destination
// "conversation"), so that what a client runs uses that conversation's
// switches and its replies and notifications go back to it. The server also
// implements the AdviseTransport of the change delivery: advise data is made
// and posted through it.
//
// The server is served from its owner's event loop: the loop watches
// DdeServerFileDescriptor() and calls ProcessDdeServer() when it is readable.
// Callbacks then run on the owner's thread (also while a long operation pumps
// through ProcessDdeServer).
//
// Pokes and connections from the server's own instance are refused by the
// transport; connections from other users are refused by the transport's
// peer check, so the statements that start programs or write and delete
// files are reachable only by the user who runs the workbench.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dde/dde.h"
#include "shell/shell_namespace.h"

namespace shell {

// Numbered texts of the server.

// A client's execute is refused (busy) while a computation runs (the
// computation activity role), while the interpreter is busy and while a
// modal dialog or box is up: answering the box must not find the system
// changed under it.

// The computation server is reached through its own link (compute/), not
// through this server's conversations: a completed asynchronous transaction
// is ignored here.

// ---- Lifetime ---------------------------------------------------------------------------------

// Start-up: makes the instance, registers the formats and the service, and
// reads the client settings of the Preferences key. A failed instance shows
// its box and returns (start-up goes on without a server); a service that
// cannot be registered raises 12784.
void InitializeDde();
// Teardown: ends every conversation, unregisters the service and frees the
// instance, its names and its data. Safe when nothing was started.
void ShutdownDde();

// The same for start-up and teardown code that wants no error passed on:
// true when the server runs (an error has been shown otherwise).
bool InitDdeServer();
void ShutdownDdeServer();

// ---- Serving ---------------------------------------------------------------------------------------

// The descriptor for the owner's loop; -1 without a server.
int DdeServerFileDescriptor();
// Processes what is pending (at most `maxCount` callbacks when positive);
// returns how many ran. 0 without a server.
int ProcessDdeServer(int maxCount = 0);
// The instance (the engine link makes its client conversation on it); null
// without a server.
platform::dde::Instance* GetDdeInstance();

// The callback of the instance.
platform::dde::CallbackResult DdeServerCallback(const platform::dde::CallbackArgs& args);

// Ends a conversation of the server (start-up hands it to the script
// contexts as their conversation ending).
void DisconnectDdeConversation(uintptr_t conversation);

// ---- Names and helpers -----------------------------------------------------------------------------

// "DevuRuvido-%x" with this process's id.
std::string GetServerTopicName();
// The service name (the application name).
std::string GetServiceName();
// The number of the binary format and of the engine format (0 before start-up).
uint32_t GetBinaryFormat();
uint32_t GetEngineFormat();
// Text when the count is below 8 or the first 32-bit word is not negative.
bool IsTextExecuteData(const uint8_t* bytes, size_t count);
// Runs one statement, or each group between "[" and "]" (outside double
// quotes); true when something ran. An error in a group passes on at once.
bool ExecuteBracketedText(const char* text);
// True while a request is answered.
bool IsServingRequest();
// The transaction time-out of the client side and the asynchronous-
// transaction switch, from the Preferences key.
int32_t GetDdeClientTimeout();
bool UseAsyncTransactions();

// Forgets everything (tests): the instance, the engine link's hooks and the settings.
void ResetDdeServer();

}  // namespace shell
