/*
 * Interface of the card reader's own library, Tolvex.dll (libTolvex.so on Linux).
 *
 * Usable from C and C++. Every function returns a 32-bit status, 0 meaning success.
 * Texts are NUL-terminated 8-bit strings.
 */
#ifndef TOLVEX_H
#define TOLVEX_H

#include <stddef.h>
#include <stdint.h>

/* The one calling convention of the library's exports and of its notification functions. */
#if defined(_WIN32) && !defined(_WIN64)
#define TOLVEX_CALL __stdcall
#else
#define TOLVEX_CALL
#endif

/* Set by the library's own build, so that the same header declares imports and exports. */
#if defined(TOLVEX_BUILDING_LIBRARY)
#if defined(_WIN32)
#define TOLVEX_API __declspec(dllexport)
#else
#define TOLVEX_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define TOLVEX_API __declspec(dllimport)
#else
#define TOLVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t TolvexStatus;
typedef int32_t DeviceState;
typedef int32_t CardDataState;

enum
{
    TOLVEX_DEVICE_DISCONNECTED = 0,
    TOLVEX_DEVICE_CONNECTED = 1,
    TOLVEX_DEVICE_ERROR = 2
};

enum
{
    TOLVEX_CARD_DATA_NOT_READY = 0,
    TOLVEX_CARD_DATA_READY = 1,
    TOLVEX_CARD_DATA_ERROR = 2
};

/* The decoded contents of the last swipe, filled by the library into the caller's memory. */
typedef struct TolvexCardData
{
    char CardData[768];
    char CardDataMasked[768];
    char Track1[256];
    char Track2[256];
    char Track3[256];
    char MaskedTrack1[256];
    char MaskedTrack2[256];
    char MaskedTrack3[256];
    char Fluxmark[256];
    char EncodeType[256];
    char FluxmarkStatus[256];
    char DUKPTSessionID[256];
    char DeviceSerial[256];
    char DUKPTKSN[256];
    char FirstName[256];
    char LastName[256];
    char PAN[256];
    char Month[256];
    char Year[256];
    int32_t ReaderID;
    int32_t FluxmarkLength;
    int32_t FluxmarkStatusCode;
    int32_t Track1Len;
    int32_t Track2Len;
    int32_t Track3Len;
    int32_t MaskedTrack1Len;
    int32_t MaskedTrack2Len;
    int32_t MaskedTrack3Len;
    int32_t EncodeTypeCode;
    int32_t TK1DcdStatus;
    int32_t TK2DcdStatus;
    int32_t TK3DcdStatus;
    int32_t CardSwipeStatus;
} TolvexCardData;

typedef void(TOLVEX_CALL *CardDataStateNotifyFn)(CardDataState state);
typedef void(TOLVEX_CALL *DeviceStateNotifyFn)(DeviceState state);

TOLVEX_API TolvexStatus TOLVEX_CALL TolvexOpenDevice(const char *deviceName);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexCloseDevice(void);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexClearBuffer(void);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexGetDeviceState(DeviceState *state);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexGetCardDataState(CardDataState *state);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexGetCardData(TolvexCardData *cardData);
/* No size is passed: the buffer must hold TOLVEX_CARD_TEXT_SIZE bytes. */
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexGetCardDataStr(char *buffer, const char *delimiter);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexSendCommand(const char *command, int32_t length, char *response,
                                                      int32_t responseSize);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexGetPID(int32_t *productId);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexCardDataStateChangedNotify(CardDataStateNotifyFn notify);
TOLVEX_API TolvexStatus TOLVEX_CALL TolvexDeviceStateChangedNotify(DeviceStateNotifyFn notify);

#ifdef __cplusplus
}
#endif

/* The size every caller gives TolvexGetCardDataStr, since the call itself takes none. */
#define TOLVEX_CARD_TEXT_SIZE 4096

#endif /* TOLVEX_H */
