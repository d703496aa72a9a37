// The eight native methods of com.velnor.windows.tolvex.usb.VelnorTolvex. Each makes at most
// one call into the reader library and keeps nothing between calls.
#include "com_velnor_windows_tolvex_usb_VelnorTolvex.h"

#include "ModifiedUtf8.h"
#include "Tolvex.h"
#include "TolvexText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// The library's reply buffers; the card data text has no size argument, so the library counts
// on this many bytes.
constexpr std::size_t REPLY_BUFFER_SIZE = TOLVEX_CARD_TEXT_SIZE;
constexpr std::size_t PRODUCT_ID_BUFFER_SIZE = 260;

// A Java string's modified UTF-8 text, borrowed from the JVM for as long as this lives. A null
// string, or one whose text the JVM cannot give (it has then raised an exception), has no text.
class BorrowedText
{
public:
    BorrowedText(JNIEnv *env, jstring string)
        : m_env(env), m_string(string),
          m_text(string != nullptr ? env->GetStringUTFChars(string, nullptr) : nullptr)
    {}
    BorrowedText(const BorrowedText &) = delete;
    BorrowedText &operator=(const BorrowedText &) = delete;
    ~BorrowedText()
    {
        if (m_text != nullptr)
            m_env->ReleaseStringUTFChars(m_string, m_text);
    }

    bool Obtained() const { return m_text != nullptr; }
    const char *Text() const { return m_text; }
    // The text's length in bytes, the limit of what the library may read.
    std::size_t ByteLength() const { return std::strlen(m_text); }

private:
    JNIEnv *m_env;
    jstring m_string;
    const char *m_text;
};

// A Java string of the text the library left in `buffer`: up to its first NUL, never past its
// size, even when the library filled it to the last byte.
template <std::size_t Size> jstring NewStringFromLibrary(JNIEnv *env, const char (&buffer)[Size])
{
    // memchr rather than a loop of byte compares: card data runs to several hundred bytes.
    const void *const nul = std::memchr(buffer, '\0', Size);
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - buffer) : Size;
    const std::string_view bytes(buffer, length);
    // The common case, a text of ASCII bytes ended by a NUL inside the buffer, is modified UTF-8
    // as it is: handed over without a copy.
    if (bytes.size() < Size && AsciiRunLength(bytes) == bytes.size())
        return env->NewStringUTF(buffer);
    char converted[ModifiedUtf8Capacity(Size)];
    ToModifiedUtf8(bytes, converted);
    return env->NewStringUTF(converted);
}

// The command length the library may be given: the Java caller's own when it lies within the
// text, otherwise the nearest bound, so the library never reads past the text.
jint CommandLengthWithinText(jint requested, std::size_t textLength)
{
    const auto limit = static_cast<jint>(std::min<std::size_t>(textLength, INT32_MAX));
    return std::clamp<jint>(requested, 0, limit);
}

} // namespace

JNIEXPORT jint JNICALL Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1openDevice(JNIEnv *env,
                                                                                           jclass,
                                                                                           jstring deviceName)
{
    // The name stays borrowed until the library has returned.
    const BorrowedText name(env, deviceName);
    return TolvexOpenDevice(name.Obtained() ? name.Text() : "");
}

JNIEXPORT jint JNICALL Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1closeDevice(JNIEnv *, jclass)
{
    return TolvexCloseDevice();
}

JNIEXPORT jint JNICALL Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1clearCardData(JNIEnv *,
                                                                                              jclass)
{
    return TolvexClearBuffer();
}

JNIEXPORT jint JNICALL
Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getDeviceConnectedState(JNIEnv *, jclass)
{
    DeviceState state = 0;
    TolvexGetDeviceState(&state);
    return state;
}

JNIEXPORT jint JNICALL Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getCardDataState(JNIEnv *,
                                                                                                 jclass)
{
    CardDataState state = 0;
    TolvexGetCardDataState(&state);
    return state;
}

JNIEXPORT jstring JNICALL Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getCardData(JNIEnv *env,
                                                                                               jclass)
{
    char cardText[REPLY_BUFFER_SIZE] = {};
    TolvexGetCardDataStr(cardText, "|");
    return NewStringFromLibrary(env, cardText);
}

JNIEXPORT jstring JNICALL Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1getProductID(JNIEnv *env,
                                                                                                jclass)
{
    char text[PRODUCT_ID_BUFFER_SIZE] = {};
    int32_t productId = 0;
    TolvexGetPID(&productId);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(productId));
    return env->NewStringUTF(text);
}

JNIEXPORT jstring JNICALL Java_com_velnor_windows_tolvex_usb_VelnorTolvex_TolvexJ_1SendCommand(
    JNIEnv *env, jclass, jstring command, jint length)
{
    if (command == nullptr)
        return env->NewStringUTF("");
    char response[REPLY_BUFFER_SIZE] = {};
    {
        const BorrowedText text(env, command);
        // The JVM has raised an exception, which must reach the caller untouched.
        if (!text.Obtained())
            return nullptr;
        TolvexSendCommand(text.Text(), CommandLengthWithinText(length, text.ByteLength()), response,
                          static_cast<int32_t>(sizeof response));
    }
    return NewStringFromLibrary(env, response);
}
