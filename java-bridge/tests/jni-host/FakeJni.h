// A JNI environment of our own, for calling the bridge's exports without a virtual machine. It
// implements the three string functions the bridge may use and records each call; every other
// entry of its function table records that it was called, which the bridge must never do.
#pragma once

#include <jni.h>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakeJniEnvironment
{
public:
    FakeJniEnvironment();
    FakeJniEnvironment(const FakeJniEnvironment &) = delete;
    FakeJniEnvironment &operator=(const FakeJniEnvironment &) = delete;

    JNIEnv *Env() { return &m_hosted.env; }

    // A Java string holding these modified UTF-8 bytes.
    jstring NewJavaString(const std::string &modifiedUtf8);
    // The bytes of a string made by NewJavaString or by the bridge through NewStringUTF.
    std::string TextOf(jstring string) const;

    // The next GetStringUTFChars fails as a JVM out of memory does: null, exception raised.
    void FailNextBorrow() { m_failNextBorrow = true; }
    bool ExceptionPending() const { return m_exceptionPending; }

    // The JNI functions called since the last ForgetCalls, by name, in order.
    const std::vector<std::string> &Calls() const { return m_calls; }
    // Breaches of the JNI rules seen since the last ForgetCalls.
    const std::vector<std::string> &Misuses() const { return m_misuses; }
    std::size_t OutstandingBorrows() const { return m_borrowed.size(); }
    // Starts a fresh record: calls, misuses and the pending exception.
    void ForgetCalls();

private:
    // What the table's functions receive; they find this object through it.
    struct HostedEnv
    {
        JNIEnv env;
        FakeJniEnvironment *owner;
    };
    static FakeJniEnvironment &Owner(JNIEnv *env);

    static const char *JNICALL GetStringUTFChars(JNIEnv *env, jstring string, jboolean *isCopy);
    static void JNICALL ReleaseStringUTFChars(JNIEnv *env, jstring string, const char *chars);
    static jstring JNICALL NewStringUTF(JNIEnv *env, const char *bytes);
    template <std::size_t Slot> static void *JNICALL UnexpectedCall(JNIEnv *env);
    template <std::size_t... Slots> void FillWithUnexpectedCalls(std::index_sequence<Slots...>);

    void Record(const std::string &call);

    JNINativeInterface_ m_functions{};
    HostedEnv m_hosted{};
    std::deque<std::string> m_strings;
    std::map<const char *, std::pair<jstring, std::unique_ptr<char[]>>> m_borrowed;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_misuses;
    bool m_failNextBorrow = false;
    bool m_exceptionPending = false;
};
