// Swipe after swipe on the simulated reader, loaded by path, turned into the events a recording of
// them holds: the swipe command, the card-data notification, the state, the record and the
// delimited text, numbered and timed as a recording numbers and times them. What the session
// tool's tests and benchmarks check and load is then the reader's own ciphertext and masking.
#pragma once

#include "LibraryExport.h"
#include "Scrub.h"
#include "Session.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tolvextest {

class SimulatedSwipes
{
public:
    // `security` is the simulator's level: "encrypting" (its default) or "clear".
    SimulatedSwipes(const char *simulatorPath, const std::string &security)
        : library_(dlopen(simulatorPath, RTLD_NOW | RTLD_LOCAL))
    {
        if (!library_) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::abort();
        }
        Command("sim reset");
        Command("sim connect");
        Command("sim security " + security);
        Find<TolvexStatus(TOLVEX_CALL *)(const char *)>("TolvexOpenDevice")("");
    }
    ~SimulatedSwipes() { dlclose(library_); }
    SimulatedSwipes(const SimulatedSwipes &) = delete;
    SimulatedSwipes &operator=(const SimulatedSwipes &) = delete;

    // The events of one swipe of deck card `card` (1 to 5).
    std::vector<tolvexrec::SessionEvent> Swipe(int card)
    {
        using namespace tolvexrec;
        std::vector<SessionEvent> events;
        const std::string swipe = "sim swipe " + std::to_string(card);
        CallEvent command = Begin(ReaderFunction::SendCommand);
        command.command = DescribeText(swipe, TextKeeping::Length, "");
        command.commandLength = static_cast<int32_t>(swipe.size());
        command.responseSize = 260;
        const std::string reply = Command(swipe);
        command.reply = DescribeText(reply, TextKeeping::Length, "");
        events.push_back(NotificationEvent{next_++, micros_ += 50, 2, NotificationKind::CardDataState, 1});
        events.push_back(End(command));

        CallEvent state = Begin(ReaderFunction::GetCardDataState);
        CardDataState value = 0;
        state.status = Find<TolvexStatus(TOLVEX_CALL *)(CardDataState *)>("TolvexGetCardDataState")(&value);
        state.value = value;
        events.push_back(End(state));

        CallEvent record = Begin(ReaderFunction::GetCardData);
        auto data = std::make_shared<TolvexCardData>();
        record.status = Find<TolvexStatus(TOLVEX_CALL *)(TolvexCardData *)>("TolvexGetCardData")(data.get());
        record.record = data;
        events.push_back(End(record));

        CallEvent text = Begin(ReaderFunction::GetCardDataStr);
        std::vector<char> buffer(TOLVEX_CARD_TEXT_SIZE);
        text.delimiter = "|";
        text.status = Find<TolvexStatus(TOLVEX_CALL *)(char *, const char *)>("TolvexGetCardDataStr")(
            buffer.data(), "|");
        text.cardText = std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
        events.push_back(End(text));
        return events;
    }

    // The event's card data as the proxy writes it: names masked, clear card data masked.
    static tolvexrec::SessionEvent AsWritten(tolvexrec::SessionEvent event)
    {
        using namespace tolvexrec;
        if (auto *call = std::get_if<CallEvent>(&event)) {
            if (call->record)
                call->record = std::make_shared<const TolvexCardData>(ScrubRecord(*call->record).record);
            if (call->cardText)
                call->cardText = ScrubDelimitedText(*call->cardText, call->delimiter.value_or("")).text;
        }
        return event;
    }

    int64_t NextSeq() const { return next_; }
    int64_t Micros() const { return micros_; }

private:
    template <typename Function> Function Find(const char *name) const
    {
        return LibraryExport<Function>(library_, name);
    }

    std::string Command(const std::string &command)
    {
        char reply[260] = {};
        Find<TolvexStatus(TOLVEX_CALL *)(const char *, int32_t, char *, int32_t)>("TolvexSendCommand")(
            command.c_str(), static_cast<int32_t>(command.size()), reply, sizeof reply);
        return reply;
    }

    tolvexrec::CallEvent Begin(tolvexrec::ReaderFunction function)
    {
        tolvexrec::CallEvent call;
        call.seq = next_++;
        call.startMicros = micros_ += 100;
        call.thread = 1;
        call.function = function;
        return call;
    }

    tolvexrec::CallEvent End(tolvexrec::CallEvent call)
    {
        call.durationMicros = 20;
        call.returnedBeforeSeq = next_;
        return call;
    }

    void *library_;
    int64_t next_ = 1;
    int64_t micros_ = 0;
};

} // namespace tolvextest
