/*
 * Fills a whole JNI function table with stubs that report a misuse, then puts working versions of
 * three string functions over them. A call brings only a JNIEnv pointer, so Owner leads from it
 * back to the object, and Record logs the call and notes whether an exception was pending. Java
 * strings are pointers into m_strings, while borrowed texts are separate copies held in m_borrowed
 * until released. Breaches gather in m_misuses for the test to read later and do not stop the
 * caller.
 */
#include "FakeJni.h"

#include <cstring>
#include <utility>

namespace {
using AnyFunction = void *(JNICALL *)(JNIEnv *);
// Counts the table's reserved entries too, so a slot number is a position in the whole table.
constexpr std::size_t SLOT_COUNT = sizeof(JNINativeInterface_) / sizeof(AnyFunction);
static_assert(sizeof(JNINativeInterface_) % sizeof(AnyFunction) == 0,
              "the JNI function table is a plain array of pointers");
} // namespace

FakeJniEnvironment::FakeJniEnvironment()
{
    // Must come before the three assignments below, because it overwrites the entire table.
    FillWithUnexpectedCalls(std::make_index_sequence<SLOT_COUNT>());
    m_functions.GetStringUTFChars = &GetStringUTFChars;
    m_functions.ReleaseStringUTFChars = &ReleaseStringUTFChars;
    m_functions.NewStringUTF = &NewStringUTF;
    m_hosted.env.functions = &m_functions;
    m_hosted.owner = this;
}

template <std::size_t... Slots>
void FakeJniEnvironment::FillWithUnexpectedCalls(std::index_sequence<Slots...>)
{
    // The table's entries have as many types as JNI has functions; each is called with the
    // environment first, which is all an unexpected call needs.
    const AnyFunction everySlot[] = {&UnexpectedCall<Slots>...};
    // A byte copy fills members of differing pointer types at once; everySlot has SLOT_COUNT
    // entries, so both sides are the same size.
    std::memcpy(&m_functions, everySlot, sizeof m_functions);
}

template <std::size_t Slot> void *JNICALL FakeJniEnvironment::UnexpectedCall(JNIEnv *env)
{
    Owner(env).Record("JNI function #" + std::to_string(Slot));
    Owner(env).m_misuses.push_back("called JNI function #" + std::to_string(Slot) +
                                   ", which the bridge does not use");
    return nullptr;
}

FakeJniEnvironment &FakeJniEnvironment::Owner(JNIEnv *env)
{
    // The cast works because env is the first member of HostedEnv and so shares its address. It
    // holds only for the pointer that Env() gives out, not for a copy of the JNIEnv.
    return *reinterpret_cast<HostedEnv *>(env)->owner;
}

jstring FakeJniEnvironment::NewJavaString(const std::string &modifiedUtf8)
{
    // A deque keeps its elements in place on push_back, so jstrings handed out earlier stay valid;
    // a vector could move them.
    m_strings.push_back(modifiedUtf8);
    return reinterpret_cast<jstring>(&m_strings.back());
}

std::string FakeJniEnvironment::TextOf(jstring string) const
{
    // The string must be non-null and come from NewJavaString, since the cast cannot check either.
    return *reinterpret_cast<const std::string *>(string);
}

void FakeJniEnvironment::ForgetCalls()
{
    // Outstanding borrows, the strings themselves and a failure still waiting in m_failNextBorrow
    // are left as they are.
    m_calls.clear();
    m_misuses.clear();
    m_exceptionPending = false;
}

void FakeJniEnvironment::Record(const std::string &call)
{
    // Applies to ReleaseStringUTFChars as well, although JNI itself allows that one while an
    // exception is pending.
    if (m_exceptionPending)
        m_misuses.push_back(call + " with an exception pending");
    m_calls.push_back(call);
}

const char *JNICALL FakeJniEnvironment::GetStringUTFChars(JNIEnv *env, jstring string, jboolean *isCopy)
{
    FakeJniEnvironment &self = Owner(env);
    self.Record("GetStringUTFChars");
    if (isCopy != nullptr)
        self.m_misuses.push_back("GetStringUTFChars given a place for the copy flag");
    if (string == nullptr)
        self.m_misuses.push_back("GetStringUTFChars given a null string");
    // A requested failure is used up by one call, and a null string takes the same path.
    if (self.m_failNextBorrow || string == nullptr) {
        self.m_failNextBorrow = false;
        self.m_exceptionPending = true;
        return nullptr;
    }
    // A copy of its own, so that a text used after its release shows up under a sanitizer.
    const std::string &text = self.TextOf(string);
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    const char *chars = copy.get();
    // Moving the unique_ptr leaves the array where it is, so the key is still the address the
    // caller holds.
    self.m_borrowed.emplace(chars, std::make_pair(string, std::move(copy)));
    return chars;
}

void JNICALL FakeJniEnvironment::ReleaseStringUTFChars(JNIEnv *env, jstring string, const char *chars)
{
    FakeJniEnvironment &self = Owner(env);
    self.Record("ReleaseStringUTFChars");
    const auto borrowed = self.m_borrowed.find(chars);
    if (borrowed == self.m_borrowed.end()) {
        self.m_misuses.push_back("ReleaseStringUTFChars given a text that was not borrowed");
        return;
    }
    if (borrowed->second.first != string)
        self.m_misuses.push_back("ReleaseStringUTFChars given the text of another string");
    // Erased even when the string was the wrong one, so that one mistake is not also counted as an
    // outstanding borrow.
    self.m_borrowed.erase(borrowed);
}

jstring JNICALL FakeJniEnvironment::NewStringUTF(JNIEnv *env, const char *bytes)
{
    FakeJniEnvironment &self = Owner(env);
    self.Record("NewStringUTF");
    if (bytes == nullptr) {
        self.m_misuses.push_back("NewStringUTF given null");
        return nullptr;
    }
    return self.NewJavaString(bytes);
}
