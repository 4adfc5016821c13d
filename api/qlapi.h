/* The automation library of the workbench: a client program connects to a
 * running workbench, executes command-language text, reads and writes its
 * variables as text or in binary form and receives change notifications.
 *
 * Conventions: texts are 8-bit and end in a zero byte; functions answer 1 (or
 * a pointer) for success and 0 (or null) for failure; memory the library hands
 * out is freed with tvFree. Every failure goes to one error handler that keeps
 * the last error (tvLastError) and acts by the error action (tvSetErrorAction):
 *   0       nothing
 *   16, 48, 80  ask Abort/Retry/Ignore (48 by default; without a display the
 *           library acts as 32)
 *   32      disconnect
 *   64      disconnect and end the process
 *
 * Only a workbench of the same user can be reached: the conversations run over
 * sockets in a per-user folder and the peer's user is checked.
 */
#ifndef QUELMAR_QLAPI_H
#define QUELMAR_QLAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QLAPI_BUILDING)
#define QLAPI_EXPORT __attribute__((visibility("default")))
#else
#define QLAPI_EXPORT
#endif

/* Notification callbacks of callback mode. */
typedef void (*tvTextNotifyCallback)(const char* item, const char* data);
typedef void (*tvBinaryNotifyCallback)(int32_t id, const void* bytes, int32_t count);

/* Library state, connection and time-outs. */
QLAPI_EXPORT int32_t tvInitAPI(void);
/* The text may name the workbench's topic after "-hinst:"; it is not changed. */
QLAPI_EXPORT int32_t tvConnect(const char* connectText);
QLAPI_EXPORT int32_t tvDisconnect(void);
QLAPI_EXPORT int32_t tvSetTimeouts(int32_t executeMs, int32_t requestMs, int32_t adviseMs);
QLAPI_EXPORT void* tvAlloc(int32_t size);
/* Frees memory of tvAlloc, tvQueryTxt, tvQueryBin and tbQueryTxt. */
QLAPI_EXPORT void tvFree(void* block);
QLAPI_EXPORT void tvExit(void);

/* Errors and error actions. */
QLAPI_EXPORT int32_t tvSetErrorAction(int32_t code);
QLAPI_EXPORT int32_t tvGetErrorAction(void);
/* The buffer must hold 255 bytes. */
QLAPI_EXPORT int32_t tvLastError(char* buffer);
QLAPI_EXPORT int32_t tvShowMessage(const char* text);

/* Text execute and query. */
QLAPI_EXPORT int32_t tvExecTxt(const char* commandText);
QLAPI_EXPORT char* tvQueryTxt(const char* itemName);
/* An automation string: the byte length is the 32-bit word before the
 * returned pointer; the text ends in a zero byte. Freed with tvFree. */
QLAPI_EXPORT char* tbQueryTxt(const char* itemName);

/* Binary values. */
QLAPI_EXPORT void* tvQueryBin(int32_t id, int32_t i, int32_t j, int32_t* size);
QLAPI_EXPORT int32_t tvExecBin(int32_t id, const void* data, int32_t count);
QLAPI_EXPORT int32_t tvGetInt(int32_t id);
QLAPI_EXPORT double tvGetReal(int32_t id);
QLAPI_EXPORT int32_t tvGetStr(int32_t id, char* buffer, int32_t size);
QLAPI_EXPORT int32_t tvGetBlock(int32_t id, void* buffer, int32_t count);
QLAPI_EXPORT int32_t tvGetIntVec(int32_t id, int32_t* buffer, int32_t count);
QLAPI_EXPORT int32_t tvGetRealVec(int32_t id, double* buffer, int32_t count);
QLAPI_EXPORT int32_t tvGetIntArr(int32_t id, int32_t* buffer, int32_t count);
QLAPI_EXPORT int32_t tvGetRealArr(int32_t id, double* buffer, int32_t count);
QLAPI_EXPORT int32_t tvGetIntVecElm(int32_t id, int32_t i);
QLAPI_EXPORT double tvGetRealVecElm(int32_t id, int32_t i);
QLAPI_EXPORT int32_t tvGetStrVecElm(int32_t id, int32_t i, char* buffer, int32_t size);
QLAPI_EXPORT int32_t tvGetRealVecXYZ(int32_t id, int32_t i, double* x, double* y, double* z);
QLAPI_EXPORT int32_t tvGetIntArrElm(int32_t id, int32_t i, int32_t j);
QLAPI_EXPORT double tvGetRealArrElm(int32_t id, int32_t i, int32_t j);
QLAPI_EXPORT int32_t tvGetStrArrElm(int32_t id, int32_t i, int32_t j, char* buffer, int32_t size);
QLAPI_EXPORT int32_t tvGetRealArrXYZ(int32_t id, int32_t i, int32_t j, double* x, double* y, double* z);
QLAPI_EXPORT int32_t tvSetInt(int32_t id, int32_t value);
QLAPI_EXPORT int32_t tvSetReal(int32_t id, double value);
QLAPI_EXPORT int32_t tvSetStr(int32_t id, const char* text);
QLAPI_EXPORT int32_t tvSetBlock(int32_t id, const void* data, int32_t count);
QLAPI_EXPORT int32_t tvSetIntVec(int32_t id, const int32_t* values, int32_t count);
QLAPI_EXPORT int32_t tvSetRealVec(int32_t id, const double* values, int32_t count);
QLAPI_EXPORT int32_t tvSetIntArr(int32_t id, const int32_t* values, int32_t count);
QLAPI_EXPORT int32_t tvSetRealArr(int32_t id, const double* values, int32_t count);
QLAPI_EXPORT int32_t tvSetIntVecElm(int32_t id, int32_t i, int32_t value);
QLAPI_EXPORT int32_t tvSetRealVecElm(int32_t id, int32_t i, double value);
QLAPI_EXPORT int32_t tvSetStrVecElm(int32_t id, int32_t i, const char* text);
QLAPI_EXPORT int32_t tvSetRealVecXYZ(int32_t id, int32_t i, double x, double y, double z);
QLAPI_EXPORT int32_t tvSetIntArrElm(int32_t id, int32_t i, int32_t j, int32_t value);
QLAPI_EXPORT int32_t tvSetRealArrElm(int32_t id, int32_t i, int32_t j, double value);
QLAPI_EXPORT int32_t tvSetStrArrElm(int32_t id, int32_t i, int32_t j, const char* text);
QLAPI_EXPORT int32_t tvSetRealArrXYZ(int32_t id, int32_t i, int32_t j, double x, double y, double z);

/* Notifications: callback mode (a callback given) or queue mode (none). */
QLAPI_EXPORT int32_t tvNotifySetup(void* callback, int32_t textFlag);
QLAPI_EXPORT int32_t tvNotifyStart(const char* variableName);
QLAPI_EXPORT int32_t tvNotifyStop(const char* variableName);
QLAPI_EXPORT int32_t tvNotifyDataAvail(int32_t* dataLength);
/* The item buffer must hold 256 bytes (an item name and its zero byte). */
QLAPI_EXPORT int32_t tvGetNotifyData(char* item, char* data, int32_t dataSize);

/* Fortran forms: fixed-length texts padded with blanks; the lengths come
 * last, as gfortran passes them. */
QLAPI_EXPORT int32_t tfConnect(const char* text, size_t length);
QLAPI_EXPORT int32_t tfExecTxt(const char* text, size_t length);
QLAPI_EXPORT int32_t tfQueryTxt(const char* item, char* buffer, size_t itemLength, size_t bufferLength);
QLAPI_EXPORT int32_t tfQueryBin(int32_t id, int32_t i, int32_t j, void* buffer, int32_t* bufferLength);
QLAPI_EXPORT int32_t tfNotifyStart(const char* name, size_t length);
QLAPI_EXPORT int32_t tfNotifyStop(const char* name, size_t length);
QLAPI_EXPORT int32_t tfShowMessage(const char* text, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* QUELMAR_QLAPI_H */
