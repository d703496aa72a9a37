// The native half of the tests' SimulatedReader: the simulator's control functions for Java.
#include "com_velnor_windows_tolvex_usb_SimulatedReader.h"

#include "TolvexSim.h"

#include <string>

namespace {
// Room for one reply or one journal entry, with its terminator.
constexpr int32_t TEXT_SIZE = 4096;
}

JNIEXPORT jstring JNICALL Java_com_velnor_windows_tolvex_usb_SimulatedReader_runControl(JNIEnv *env, jclass,
                                                                                        jstring command)
{
    const char *text = env->GetStringUTFChars(command, nullptr);
    // The JVM has already raised an exception, so the method returns to Java without another JNI
    // call.
    if (text == nullptr)
        return nullptr;
    // Zeroed, so a command that writes no reply gives an empty string.
    char reply[TEXT_SIZE] = {};
    TolvexSimControl(text, reply, TEXT_SIZE);
    // Released only after the command has run, since the simulator reads the borrowed text.
    env->ReleaseStringUTFChars(command, text);
    return env->NewStringUTF(reply);
}

JNIEXPORT jstring JNICALL Java_com_velnor_windows_tolvex_usb_SimulatedReader_journalEntries(JNIEnv *env,
                                                                                            jclass)
{
    std::string entries;
    const int32_t count = TolvexSimJournalCount();
    for (int32_t index = 0; index < count; ++index) {
        char entry[TEXT_SIZE] = {};
        TolvexSimJournalEntry(index, entry, TEXT_SIZE);
        // Entries are ended by a newline, not merely separated, so an empty journal gives an empty
        // string and one entry gives one line.
        entries += entry;
        entries += '\n';
    }
    return env->NewStringUTF(entries.c_str());
}
