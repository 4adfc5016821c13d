// The message sink: where every raised error text and every warning ends up,
// and where replies and values go for the current script context. Errors and
// warnings are shown as the current context wants (a box, or nothing when
// the context hides them), kept in error-message and warning-message and
// announced, so that subscribed clients hear of them. Replies go to the
// context's destination: a box titled with the item's name, a line appended
// to the output file, or DDE data for the client. Messages that the
// computation server sends beside its data are shown by ReportEngineMessage.
//
// Boxes go through a MessageBoxPresenter. The default one never blocks: it
// writes the text to standard error and answers the box's default button, so
// tests and headless runs go on. The windowed program installs its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include "command/command_namespace.h"

namespace core { struct ValueBuffer; }

namespace command {

// ---- Message boxes ---------------------------------------------------------------------------

// Box styles, icons and answers keep their usual numeric values.
inline constexpr uint32_t kBoxOk = 0x0;
inline constexpr uint32_t kBoxOkCancel = 0x1;
inline constexpr uint32_t kBoxAbortRetryIgnore = 0x2;
inline constexpr uint32_t kBoxYesNoCancel = 0x3;
inline constexpr uint32_t kBoxYesNo = 0x4;
inline constexpr uint32_t kBoxButtonsMask = 0xF;
inline constexpr uint32_t kBoxIconError = 0x10;
inline constexpr uint32_t kBoxIconWarning = 0x30;
inline constexpr uint32_t kBoxIconInformation = 0x40;
inline constexpr uint32_t kBoxDefaultButton2 = 0x100;
inline constexpr uint32_t kBoxDefaultButton3 = 0x200;
inline constexpr uint32_t kBoxSystemModal = 0x1000;

inline constexpr int32_t kAnswerOk = 1;
inline constexpr int32_t kAnswerCancel = 2;
inline constexpr int32_t kAnswerAbort = 3;
inline constexpr int32_t kAnswerRetry = 4;
inline constexpr int32_t kAnswerIgnore = 5;
inline constexpr int32_t kAnswerYes = 6;
inline constexpr int32_t kAnswerNo = 7;

// Longest text a box shows.
inline constexpr size_t kMaxBoxText = 1023;

// Shows a box and answers the button pressed. Must not raise.
class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  virtual int32_t Show(const char* text, const char* title, uint32_t style) = 0;
};

// Installs the presenter (null: the default). The caller keeps ownership.
void SetMessageBoxPresenter(MessageBoxPresenter* presenter);
// The answer of the default button of `style` (the first button unless a
// second or third is made the default).
int32_t DefaultBoxAnswer(uint32_t style);
// Shows a box through the presenter; the text is cut to 1023 characters.
int32_t ShowSinkBox(const char* text, const char* title, uint32_t style);
// A box with the OK button and the text cut to 1023 characters.
void ShowTextMessageBox(const char* title, const char* text);

// ---- Texts kept by the sink ---------------------------------------------------------------------

inline constexpr size_t kMaxReportedText = 399;  // error, warning and status texts
inline constexpr size_t kMaxScriptMessage = 511;

// Titles and messages.
inline constexpr int32_t kErrAlwaysShown = 12480;
inline constexpr int32_t kItemEngineWarningHandling = 25156;

// The texts last reported. The registered variables error-message,
// warning-message and status-message (owned by the view) are filled too,
// when they hold a buffer.
const std::string& GetErrorMessageText();
const std::string& GetWarningMessageText();
const std::string& GetStatusMessageText();
// The value of message (24888).
const char* GetScriptMessageText();

// ---- The sink --------------------------------------------------------------------------------------

// Makes ReportMessage the sink of the error mechanism.
void InstallMessageSink();
// The message sink: shows and keeps an error text or a warning text.
void ReportMessage(bool isError, const char* text);
// Shows a text the computation server sends beside its data, by its message
// type (protocol/wire/framing.h): a log text goes to the log, a warning by
// the warning handling, an error to the log and raised as 12608. A run's
// status text is the computations' to show (ReportRunStatus).
void ReportEngineMessage(int32_t type, const char* text, const char* sender);
// Turns engine warning boxes back on after Ignore.
void EnableWarningBoxes();
bool AreEngineWarningBoxesEnabled();

// Hands a reply or value to the current context's destination (16496 when no
// context is current).
void DeliverToContext(int32_t item, ValueBuffer* buffer);

// status-message := the text (cut to 399 characters), announced.
void SetStatusText(const char* text);
// Set callback of status-message: shows the text on the status line.
void ShowAssignedStatusText(int32_t item, const char* text);
// Set callback of message: keeps the text and shows or delivers it.
void ShowScriptMessage(int32_t item, const char* text);
// Registers message (24888).
void RegisterMessageVariable();

// Writes the text and a line end; a failed write raises the write error.
void WriteTextLine(const char* text, std::FILE* stream, const char* fileName);


// Forgets the texts and the presenter (tests).
void ResetMessageSink();

}  // namespace command
