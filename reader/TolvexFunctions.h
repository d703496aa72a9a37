/*
 * The reader library's eleven functions, declared once: the simulated reader's exports and fault
 * table, the session's function names, the recording proxy's target loader, the exports list and
 * the declarations the simulator and the replay share are expanded from this table, and the build
 * fails when the table and the prototypes of Tolvex.h disagree. The session and its tool handle a
 * call by what its function carries, never by its name.
 *
 * Our own header, not the reader maker's: the table itself is usable from C and C++, the checks
 * and the C++ names need C++.
 *
 * TOLVEX_READER_FUNCTIONS(FUNCTION) calls FUNCTION once per function, in Tolvex.h's order, with
 *   FUNCTION(name, carries, argumentBytes, parameters, arguments)
 *   - name:          the function's name after "Tolvex" (the export is Tolvex<name>);
 *   - carries:       what the call passes in and hands back beside its status, a tolvex::CallCarries
 *                    (Nothing, DeviceName, DeviceState, CardDataState, ProductId, CardRecord,
 *                    CardText, CommandAndReply or NotifyFunction): what a session line of the call
 *                    holds, and what a replay matches and answers it by;
 *   - argumentBytes: the bytes of arguments it takes on 32-bit Windows, where the compiler
 *                    decorates a __stdcall name with them (TolvexSendCommand@16);
 *   - parameters:    its parenthesised parameter list, as Tolvex.h declares it;
 *   - arguments:     the same parameters' names, parenthesised, to forward a call.
 * Each function stands on one line of its own: the build reads them to write the exports list.
 */
#ifndef TOLVEX_FUNCTIONS_H
#define TOLVEX_FUNCTIONS_H

#include "Tolvex.h"

/* clang-format off */
#define TOLVEX_READER_FUNCTIONS(FUNCTION) \
    FUNCTION(OpenDevice, DeviceName, 4, (const char *deviceName), (deviceName)) \
    FUNCTION(CloseDevice, Nothing, 0, (), ()) \
    FUNCTION(ClearBuffer, Nothing, 0, (), ()) \
    FUNCTION(GetDeviceState, DeviceState, 4, (DeviceState *state), (state)) \
    FUNCTION(GetCardDataState, CardDataState, 4, (CardDataState *state), (state)) \
    FUNCTION(GetCardData, CardRecord, 4, (TolvexCardData *cardData), (cardData)) \
    FUNCTION(GetCardDataStr, CardText, 8, (char *buffer, const char *delimiter), (buffer, delimiter)) \
    FUNCTION(SendCommand, CommandAndReply, 16, (const char *command, int32_t length, char *response, int32_t responseSize), (command, length, response, responseSize)) \
    FUNCTION(GetPID, ProductId, 4, (int32_t *productId), (productId)) \
    FUNCTION(CardDataStateChangedNotify, NotifyFunction, 4, (CardDataStateNotifyFn notify), (notify)) \
    FUNCTION(DeviceStateChangedNotify, NotifyFunction, 4, (DeviceStateNotifyFn notify), (notify))
/* clang-format on */

/* A member function for each reader function, as the simulator and the replay declare them. */
#define TOLVEX_READER_METHOD(name, carries, argumentBytes, parameters, arguments)                            \
    TolvexStatus name parameters;

#ifdef __cplusplus
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tolvex {

// The reader functions by name, in Tolvex.h's order.
enum class ReaderFunction
{
#define TOLVEX_FUNCTION_ENUMERATOR(name, carries, argumentBytes, parameters, arguments) name,
    TOLVEX_READER_FUNCTIONS(TOLVEX_FUNCTION_ENUMERATOR)
#undef TOLVEX_FUNCTION_ENUMERATOR
};

#define TOLVEX_FUNCTION_NAME(name, carries, argumentBytes, parameters, arguments)                            \
    std::string_view("Tolvex" #name),
inline constexpr std::array kReaderFunctionNames{TOLVEX_READER_FUNCTIONS(TOLVEX_FUNCTION_NAME)};
#undef TOLVEX_FUNCTION_NAME
static_assert(kReaderFunctionNames.size() == 11, "the reader library has eleven functions");

// The exported name, e.g. "TolvexGetPID".
constexpr std::string_view ReaderFunctionName(ReaderFunction function)
{
    return kReaderFunctionNames[static_cast<size_t>(function)];
}

// The reader function exported as `name` (exactly, case included).
constexpr std::optional<ReaderFunction> ReaderFunctionNamed(std::string_view name)
{
    for (size_t i = 0; i < kReaderFunctionNames.size(); ++i)
        if (kReaderFunctionNames[i] == name)
            return static_cast<ReaderFunction>(i);
    return std::nullopt;
}

// What a reader function passes in and hands back beside its status.
enum class CallCarries
{
    Nothing,         // ()
    DeviceName,      // the name of the device to open
    DeviceState,     // the device state it writes
    CardDataState,   // the card-data state it writes
    ProductId,       // the product id it writes
    CardRecord,      // the card record it fills
    CardText,        // a delimiter in, the card data as text out
    CommandAndReply, // a command of a length in, a reply into a buffer of a size out
    NotifyFunction   // the function to notify of a change, or null
};

#define TOLVEX_FUNCTION_CARRIES(name, carries, argumentBytes, parameters, arguments) CallCarries::carries,
inline constexpr std::array kReaderFunctionCarries{TOLVEX_READER_FUNCTIONS(TOLVEX_FUNCTION_CARRIES)};
#undef TOLVEX_FUNCTION_CARRIES

constexpr CallCarries Carries(ReaderFunction function)
{
    return kReaderFunctionCarries[static_cast<size_t>(function)];
}

// The first function, in Tolvex.h's order, that carries `carries`.
constexpr std::optional<ReaderFunction> FunctionCarrying(CallCarries carries)
{
    for (size_t i = 0; i < kReaderFunctionCarries.size(); ++i)
        if (kReaderFunctionCarries[i] == carries)
            return static_cast<ReaderFunction>(i);
    return std::nullopt;
}

namespace functions_detail {

// The bytes a 32-bit __stdcall call pushes for these parameters: each takes whole 4-byte slots.
template <class Function> struct ArgumentBytes;
template <class Result, class... Parameters> struct ArgumentBytes<Result(Parameters...)>
{
    static constexpr size_t value =
        (size_t{0} + ... + (std::is_pointer_v<Parameters> ? 4 : (sizeof(Parameters) + 3) / 4 * 4));
};

// Whether a function of this type takes what `carries` says. The states and the product id are
// all int32_t, and both notify functions take one, so only the kind of what is carried is told
// apart.
template <class Function> constexpr bool Takes(CallCarries carries)
{
    switch (carries) {
    case CallCarries::Nothing:
        return std::is_same_v<Function, TolvexStatus()>;
    case CallCarries::DeviceName:
        return std::is_same_v<Function, TolvexStatus(const char *)>;
    case CallCarries::DeviceState:
        return std::is_same_v<Function, TolvexStatus(DeviceState *)>;
    case CallCarries::CardDataState:
        return std::is_same_v<Function, TolvexStatus(CardDataState *)>;
    case CallCarries::ProductId:
        return std::is_same_v<Function, TolvexStatus(int32_t *)>;
    case CallCarries::CardRecord:
        return std::is_same_v<Function, TolvexStatus(TolvexCardData *)>;
    case CallCarries::CardText:
        return std::is_same_v<Function, TolvexStatus(char *, const char *)>;
    case CallCarries::CommandAndReply:
        return std::is_same_v<Function, TolvexStatus(const char *, int32_t, char *, int32_t)>;
    case CallCarries::NotifyFunction:
        return std::is_same_v<Function, TolvexStatus(CardDataStateNotifyFn)> ||
               std::is_same_v<Function, TolvexStatus(DeviceStateNotifyFn)>;
    }
    return false;
}

} // namespace functions_detail

// The table stands for the prototypes callers compile against: each entry's function must have
// exactly its parameters and calling convention, its argument bytes must be what a 32-bit caller
// pushes, or the exports list would name a function no caller links to, and what it carries must
// be what its parameters are, or a session would keep the wrong members of its calls.
#define TOLVEX_CHECK_FUNCTION(name, carries, argumentBytes, parameters, arguments)                           \
    static_assert(std::is_same_v<decltype(&::Tolvex##name), TolvexStatus(TOLVEX_CALL *) parameters>,         \
                  "Tolvex" #name " is declared otherwise in Tolvex.h");                                      \
    static_assert(functions_detail::ArgumentBytes<TolvexStatus parameters>::value == (argumentBytes),        \
                  "Tolvex" #name " argument bytes");                                                         \
    static_assert(functions_detail::Takes<TolvexStatus parameters>(CallCarries::carries),                    \
                  "Tolvex" #name " does not carry what the table says");
TOLVEX_READER_FUNCTIONS(TOLVEX_CHECK_FUNCTION)
#undef TOLVEX_CHECK_FUNCTION

} // namespace tolvex
#endif

#endif /* TOLVEX_FUNCTIONS_H */
