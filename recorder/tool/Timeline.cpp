#include "Timeline.h"

#include "Json.h"
#include "RecordItems.h"
#include "TextHelpers.h"
#include "TolvexText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

namespace tolvexrec {
namespace {

// Findings of one kind beyond this many are counted, not listed.
constexpr size_t kFindingsShown = 10;
constexpr size_t kSlowShown = 10;
constexpr size_t kGapsShown = 10;
constexpr size_t kDifferencesShown = 20;

// A text shown in one line, whole, quoted as the simulator's replies quote it.
std::string Shown(std::string_view text)
{
    return tolvex::Quoted(text, '"', std::string_view::npos);
}

std::string JsonText(std::string_view text)
{
    std::string out;
    AppendJsonText(out, text);
    return out;
}

std::string ProtectedTextShown(const ProtectedText &secret)
{
    if (secret.text)
        return Shown(*secret.text);
    if (secret.hmac)
        return std::to_string(secret.length) + " bytes, hmac " + secret.hmac->substr(0, 12) + "...";
    return std::to_string(secret.length) + " bytes";
}

std::string Seconds(int64_t micros)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return text;
}

std::string Stamp(int64_t micros, int64_t thread)
{
    return "+" + Seconds(micros) + " T" + std::to_string(thread) + " ";
}

// The call without its time, thread and duration: what two runs must agree on.
std::string CallText(const CallEvent &call)
{
    std::string line(ReaderFunctionName(call.function));
    std::string arguments;
    if (call.nullArgument)
        arguments = "null pointer";
    else if (call.deviceName)
        arguments = Shown(*call.deviceName);
    else if (call.delimiter)
        arguments = "delimiter " + Shown(*call.delimiter);
    else if (call.command)
        arguments = ProtectedTextShown(*call.command);
    else if (call.callbackSet)
        arguments = *call.callbackSet ? "fn" : "null";
    line += "(" + arguments + ") -> " + std::to_string(call.status);
    if (call.value)
        line += ", wrote " + std::to_string(*call.value);
    if (call.record)
        line += ", swipe: PAN " + Shown(TolvexFieldText(call.record->PAN)) + " KSN " +
                Shown(TolvexFieldText(call.record->DUKPTKSN)) + " status " +
                std::to_string(call.record->CardSwipeStatus);
    if (call.cardText)
        line += ", text of " + std::to_string(call.cardText->size()) + " bytes";
    if (call.reply)
        line += ", reply " + ProtectedTextShown(*call.reply);
    if (call.clearDataMasked)
        line += " [the reader sent clear card data: masked here]";
    return line;
}

std::string NotificationText(const NotificationEvent &notification)
{
    return std::string("notified: ") +
           (notification.kind == NotificationKind::DeviceState ? "device state " : "card-data state ") +
           std::to_string(notification.state);
}

std::optional<int64_t> ThreadOf(const SessionEvent &event)
{
    if (const auto *call = std::get_if<CallEvent>(&event))
        return call->thread;
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return notification->thread;
    if (const auto *began = std::get_if<BeganEvent>(&event))
        return began->thread;
    return std::nullopt;
}

std::optional<int64_t> StartOf(const SessionEvent &event)
{
    if (const auto *call = std::get_if<CallEvent>(&event))
        return call->startMicros;
    if (const auto *notification = std::get_if<NotificationEvent>(&event))
        return notification->atMicros;
    if (const auto *began = std::get_if<BeganEvent>(&event))
        return began->atMicros;
    if (const auto *problem = std::get_if<ProblemEvent>(&event))
        return problem->atMicros;
    return std::nullopt;
}

// ---- what check looks for, in items judged by what they are ----

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool LuhnValid(std::string_view digits)
{
    int sum = 0;
    bool twice = false;
    for (size_t i = digits.size(); i-- > 0;) {
        int digit = digits[i] - '0';
        if (twice && (digit *= 2) > 9)
            digit -= 9;
        sum += digit;
        twice = !twice;
    }
    return sum % 10 == 0;
}

bool IsCardNumber(std::string_view digits)
{
    return digits.size() >= 13 && digits.size() <= 19 && LuhnValid(digits);
}

// A Luhn-valid run of 13 to 19 digits, written whole or in groups split by single spaces or dashes.
bool HoldsCardNumber(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        if (!IsDigit(text[at])) {
            ++at;
            continue;
        }
        std::string digits;
        size_t end = at;
        while (end < text.size()) {
            if (IsDigit(text[end])) {
                digits += text[end++];
            } else if ((text[end] == ' ' || text[end] == '-') && end + 1 < text.size() &&
                       IsDigit(text[end + 1])) {
                ++end;
            } else {
                break;
            }
        }
        if (IsCardNumber(digits))
            return true;
        at = end;
    }
    return false;
}

size_t DigitsFrom(std::string_view text, size_t at)
{
    size_t end = at;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return end - at;
}

// Track 2 in its hex form: 12 to 19 digits of card number, 'D', the expiry and service code (and
// discretionary data), padded with 'F'. Judged by its layout, as a track is, not by the card
// number's check digit.
bool IsHexFormTrack(std::string_view text, size_t at)
{
    const size_t pan = DigitsFrom(text, at);
    return pan >= 12 && pan <= 19 && at + pan < text.size() && text[at + pan] == 'D' &&
           DigitsFrom(text, at + pan + 1) >= 7;
}

// A whole item that is a hex-form track and nothing else.
bool IsWholeHexFormTrack(std::string_view text)
{
    if (!IsHexFormTrack(text, 0))
        return false;
    const size_t end = DigitsFrom(text, 0) + 1;
    const size_t rest = end + DigitsFrom(text, end);
    return rest == text.size() || (rest + 1 == text.size() && text[rest] == 'F');
}

// "%B<digits>^", ";<digits>=" or the hex form, with the card number unmasked.
bool HoldsClearTrack(std::string_view text)
{
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "%B") == 0) {
            const size_t pan = DigitsFrom(text, at + 2);
            if (pan >= 12 && at + 2 + pan < text.size() && text[at + 2 + pan] == '^')
                return true;
        }
        if (text[at] == ';') {
            const size_t pan = DigitsFrom(text, at + 1);
            if (pan >= 12 && at + 1 + pan < text.size() && text[at + 1 + pan] == '=')
                return true;
        }
        if (IsDigit(text[at]) && (at == 0 || !IsDigit(text[at - 1])) && IsHexFormTrack(text, at))
            return true;
    }
    return false;
}

// After the expiry of a track, a masked track keeps nothing but '*' up to its end sentinel.
bool DigitsBeforeTheEnd(std::string_view text, size_t at)
{
    for (; at < text.size() && text[at] != '?'; ++at)
        if (IsDigit(text[at]))
            return true;
    return false;
}

bool HoldsDiscretionaryDigits(std::string_view text)
{
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "%B") == 0) {
            const size_t name = text.find('^', at);
            const size_t expiry = name == std::string_view::npos ? name : text.find('^', name + 1);
            if (expiry != std::string_view::npos && DigitsFrom(text, expiry + 1) >= 4 &&
                DigitsBeforeTheEnd(text, expiry + 5))
                return true;
        }
        if (text[at] == ';') {
            size_t end = at + 1;
            while (end < text.size() && (IsDigit(text[end]) || text[end] == '*'))
                ++end;
            if (end - at - 1 >= 12 && end < text.size() && text[end] == '=' &&
                DigitsFrom(text, end + 1) >= 4 && DigitsBeforeTheEnd(text, end + 5))
                return true;
        }
    }
    return false;
}

bool HoldsLetter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// The name field of a track 1, clear or masked ("%B<card number>^NAME^"): a letter in it is the
// cardholder's, since the proxy masks every one of them unless told to keep them.
bool HoldsTrackName(std::string_view text)
{
    for (size_t at = text.find("%B"); at != std::string_view::npos; at = text.find("%B", at + 2)) {
        size_t name = at + 2;
        while (name < text.size() &&
               (IsDigit(text[name]) || text[name] == '*' || text[name] == ' ' || text[name] == '-'))
            ++name;
        if (name == at + 2 || name >= text.size() || text[name] != '^')
            continue;
        const size_t end = text.find('^', name + 1);
        if (end != std::string_view::npos && HoldsLetter(text.substr(name + 1, end - name - 1)))
            return true;
    }
    return false;
}

// 32, 48 or 64 hex digits in one run: the size of a DES, TDES or AES key.
bool HoldsKeySizedHex(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && IsHex(text[end]))
            ++end;
        const size_t run = end - at;
        if (run == 32 || run == 48 || run == 64)
            return true;
        at = end == at ? at + 1 : end;
    }
    return false;
}

bool AllHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsHex);
}

// The record's items that hold ciphertext, a key serial number or a serial: hex when encrypted.
bool HoldsCiphertext(std::string_view item)
{
    static const std::set<std::string_view> kCiphertext = {
        "CardData", "Track1", "Track2", "Track3", "Fluxmark", "DUKPTSessionID", "DeviceSerial", "DUKPTKSN"};
    return kCiphertext.count(item) == 1;
}

enum Leak : unsigned
{
    kNone = 0,
    kCardNumber = 1,
    kClearTrack = 2,
    kDiscretionary = 4,
    kName = 8
};

unsigned ClearItemLeaks(std::string_view text)
{
    unsigned leaks = kNone;
    if (HoldsCardNumber(text))
        leaks |= kCardNumber;
    if (HoldsClearTrack(text))
        leaks |= kClearTrack;
    if (HoldsDiscretionaryDigits(text))
        leaks |= kDiscretionary;
    if (HoldsTrackName(text))
        leaks |= kName;
    return leaks;
}

// An item judged by what it is: ciphertext items may hold any hex but a clear track's hex form;
// every other item (or a ciphertext item that is not hex) may hold no card number or track.
unsigned ItemLeaks(std::string_view item, std::string_view text)
{
    if (text.empty())
        return kNone;
    if ((item.empty() || HoldsCiphertext(item)) && AllHex(text))
        return IsWholeHexFormTrack(text) ? kClearTrack : kNone;
    const bool name = (item == "FirstName" || item == "LastName") && HoldsLetter(text);
    return ClearItemLeaks(text) | (name ? kName : kNone);
}

unsigned RecordLeaks(const TolvexCardData &record)
{
    unsigned leaks = kNone;
    for (const tolvex::RecordItemInfo &item : tolvex::kRecordItems)
        if (item.IsText())
            leaks |= ItemLeaks(item.name, tolvex::ItemText(record, item));
    return leaks;
}

unsigned DelimitedTextLeaks(std::string_view text, std::string_view delimiter)
{
    std::vector<std::string_view> items;
    if (!delimiter.empty())
        for (size_t at = 0;;) {
            const size_t end = text.find(delimiter, at);
            items.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
            if (end == std::string_view::npos)
                break;
            at = end + delimiter.size();
        }
    unsigned leaks = kNone;
    if (items.size() == tolvex::kRecordItems.size()) {
        for (size_t i = 0; i < items.size(); ++i)
            if (tolvex::kRecordItems[i].width > 0)
                leaks |= ItemLeaks(tolvex::kRecordItems[i].name, items[i]);
        return leaks;
    }
    // Not the 33 items: each piece is judged as an item of unknown kind.
    if (items.empty())
        items.push_back(text);
    for (std::string_view item : items)
        leaks |= ItemLeaks("", item);
    return leaks;
}

} // namespace

bool EventFilter::Admits(const SessionEvent &event) const
{
    if (thread && ThreadOf(event) != thread)
        return false;
    if (function) {
        const auto *call = std::get_if<CallEvent>(&event);
        const auto *began = std::get_if<BeganEvent>(&event);
        if (!(call && call->function == *function) && !(began && began->function == *function))
            return false;
    }
    if (fromMicros || toMicros) {
        const std::optional<int64_t> start = StartOf(event);
        if (!start || (fromMicros && *start < *fromMicros) || (toMicros && *start > *toMicros))
            return false;
    }
    return true;
}

TimelineWriter::TimelineWriter(const SessionHeader &header, EventFilter filter, bool json,
                               std::function<void(const std::string &)> out)
    : filter_(std::move(filter)), json_(json), out_(std::move(out))
{
    if (json_) {
        out_(FormatHeader(header) + "\n");
        return;
    }
    out_("session format " + std::to_string(header.version) + ", reader library " + Shown(header.target) +
         ", commands kept as " + std::string(TextKeepingName(header.commands)) + "\n");
    if (!header.started.empty() || !header.host.empty())
        out_("recorded " + header.started + " on " + Shown(header.host) + ", process " +
             std::to_string(header.process) + ", proxy " + header.proxyVersion + ", library sha256 " +
             (header.targetSha256.empty() ? "(none loaded)" : header.targetSha256) + "\n");
}

void TimelineWriter::Add(const SessionEvent &event)
{
    if (const auto *end = std::get_if<EndEvent>(&event)) {
        end_ = *end;
        return;
    }
    const std::optional<int64_t> seq = SequenceOf(event);
    if (!seq || *seq < next_) {
        // A problem, or an event whose place has gone by (the window was full): as it comes.
        Write(event, false);
        return;
    }
    const bool began = std::holds_alternative<BeganEvent>(event);
    if (!began || waiting_.count(*seq) == 0)
        waiting_[*seq] = event; // a call line takes the place of its began line
    Release(false);
}

void TimelineWriter::Release(bool atEnd)
{
    while (!waiting_.empty()) {
        const auto first = waiting_.begin();
        const bool full = waiting_.size() > kWaiting;
        // Wait for an event that began earlier, and for the call line a began line may have.
        if (!atEnd && !full && (first->first != next_ || std::holds_alternative<BeganEvent>(first->second)))
            return;
        Write(first->second, atEnd);
        next_ = first->first + 1;
        waiting_.erase(first);
    }
}

void TimelineWriter::Write(const SessionEvent &event, bool atEnd)
{
    const std::optional<int64_t> thread = ThreadOf(event);
    if (thread && threadsSeen_.insert(*thread).second && std::holds_alternative<NotificationEvent>(event))
        libraryThreads_.insert(*thread);
    if (!filter_.Admits(event))
        return;
    const bool library = thread && libraryThreads_.count(*thread) == 1;
    const auto *call = std::get_if<CallEvent>(&event);
    const auto *began = std::get_if<BeganEvent>(&event);
    if (json_) {
        std::string line = FormatEvent(event);
        line.pop_back();
        if (library)
            line += ",\"libraryThread\":true";
        if (began && atEnd)
            line += ",\"neverReturned\":true";
        out_(line + "}\n");
        return;
    }
    const std::string stamp =
        Stamp(StartOf(event).value_or(0), thread.value_or(0)) + (library ? "(library thread) " : "");
    if (call) {
        out_(stamp +
             (call->insideNotification
                  ? "[in notification " + std::to_string(*call->insideNotification) + "] "
                  : "") +
             CallText(*call) + " (" + std::to_string(call->durationMicros) + " us)\n");
    } else if (const auto *notification = std::get_if<NotificationEvent>(&event)) {
        out_(stamp + NotificationText(*notification) + "\n");
    } else if (began) {
        out_(stamp + std::string(ReaderFunctionName(began->function)) +
             (atEnd ? " began and never returned\n" : " began, not returned yet\n"));
    } else if (const auto *problem = std::get_if<ProblemEvent>(&event)) {
        out_(Stamp(problem->atMicros, 0) + "problem: " + Shown(problem->message) + "\n");
    }
}

void TimelineWriter::Finish(bool complete)
{
    Release(true);
    if (end_ && !json_ && !filter_.thread && !filter_.function)
        out_("+" + Seconds(end_->atMicros) + " end: " + std::to_string(end_->calls) + " calls, " +
             std::to_string(end_->notifications) + " notifications" +
             (end_->writeError ? ", write error " + Shown(*end_->writeError) : "") +
             (end_->sizeCapReached ? ", size cap reached, " + std::to_string(end_->dropped) + " dropped"
                                   : "") +
             "\n");
    if (end_ && json_)
        out_(FormatEvent(*end_) + "\n");
    if (!json_ && !complete)
        out_("the session has no end record: it is incomplete\n");
}

std::string FormatTimeline(const Session &session, const EventFilter &filter, bool json)
{
    std::string timeline;
    TimelineWriter writer(session.header, filter, json, [&](const std::string &text) { timeline += text; });
    for (const SessionEvent &event : session.events)
        writer.Add(event);
    writer.Finish(session.complete);
    return timeline;
}

// ---- summary ----

void SessionSummary::Add(const SessionEvent &event)
{
    if (!filter_.Admits(event))
        return;
    if (const std::optional<int64_t> start = StartOf(event)) {
        if (lastMicros_ && *start - *lastMicros_ >= kGapMicros) {
            ++gapCount_;
            gaps_.emplace_back(*lastMicros_, *start - *lastMicros_);
            std::sort(gaps_.begin(), gaps_.end(),
                      [](const auto &a, const auto &b) { return a.second > b.second; });
            if (gaps_.size() > kGapsShown)
                gaps_.pop_back();
        }
        if (!lastMicros_ || *start > *lastMicros_)
            lastMicros_ = *start;
    }
    // A notification of state 0 is a change to it; a polled 0 is one only after a state that was not.
    const auto device = [&](int32_t state, bool notified) {
        if (state == 0 && (deviceState_ ? *deviceState_ != 0 : notified))
            ++unplugs_;
        deviceState_ = state;
    };
    if (const auto *call = std::get_if<CallEvent>(&event)) {
        const std::string name(ReaderFunctionName(call->function));
        ++calls_[name];
        began_.erase(call->seq);
        if (call->status != 0)
            ++statuses_[name][call->status];
        if (Carries(call->function) == CallCarries::DeviceState && call->value && call->status == 0)
            device(*call->value, false);
        if (call->durationMicros >= kSlowMicros) {
            ++slowCount_;
            slow_.push_back(*call);
            std::sort(slow_.begin(), slow_.end(), [](const CallEvent &a, const CallEvent &b) {
                return a.durationMicros > b.durationMicros;
            });
            if (slow_.size() > kSlowShown)
                slow_.pop_back();
        }
    } else if (const auto *notification = std::get_if<NotificationEvent>(&event)) {
        ++notifications_;
        if (notification->kind == NotificationKind::DeviceState)
            device(notification->state, true);
    } else if (const auto *began = std::get_if<BeganEvent>(&event)) {
        began_[began->seq] = *began;
    } else if (std::holds_alternative<ProblemEvent>(event)) {
        ++problems_;
    }
}

std::string SessionSummary::Text(bool complete) const
{
    int64_t calls = 0;
    std::string byFunction;
    for (const auto &[name, count] : calls_) {
        calls += count;
        byFunction += "  " + name + " " + std::to_string(count) + "\n";
    }
    std::string text = "calls: " + std::to_string(calls) + "\n" + byFunction;
    text += "notifications: " + std::to_string(notifications_) + "\n";
    text += "non-zero statuses:" + std::string(statuses_.empty() ? " none\n" : "\n");
    for (const auto &[name, counts] : statuses_)
        for (const auto &[status, count] : counts)
            text += "  " + name + " -> " + std::to_string(status) + ": " + std::to_string(count) + "\n";
    text += "slow calls (" + std::to_string(kSlowMicros / 1000) +
            " ms or longer): " + std::to_string(slowCount_) + "\n";
    for (const CallEvent &call : slow_)
        text += "  " + Stamp(call.startMicros, call.thread) + std::string(ReaderFunctionName(call.function)) +
                " " + std::to_string(call.durationMicros) + " us (seq " + std::to_string(call.seq) + ")\n";
    text += "unplugs (device state to 0): " + std::to_string(unplugs_) + "\n";
    text += "gaps (" + std::to_string(kGapMicros / 1000000) +
            " s or longer without an event): " + std::to_string(gapCount_) + "\n";
    for (const auto &[from, length] : gaps_)
        text += "  from +" + Seconds(from) + " for " + Seconds(length) + " s\n";
    text += "problems: " + std::to_string(problems_) + "\n";
    text += "calls that never returned: " + std::to_string(began_.size()) + "\n";
    for (const auto &[seq, began] : began_)
        text += "  " + Stamp(began.atMicros, began.thread) + std::string(ReaderFunctionName(began.function)) +
                " (seq " + std::to_string(seq) + ")\n";
    text += complete ? "complete: the session ends with its end record\n"
                     : "incomplete: the session has no end record: it is incomplete\n";
    return text;
}

std::string SessionSummary::Json(bool complete) const
{
    int64_t calls = 0;
    std::string byFunction;
    for (const auto &[name, count] : calls_) {
        calls += count;
        byFunction += (byFunction.empty() ? "" : ",") + JsonText(name) + ":" + std::to_string(count);
    }
    std::string statuses;
    for (const auto &[name, counts] : statuses_)
        for (const auto &[status, count] : counts)
            statuses += std::string(statuses.empty() ? "" : ",") + "{\"function\":" + JsonText(name) +
                        ",\"status\":" + std::to_string(status) + ",\"count\":" + std::to_string(count) + "}";
    std::string slow;
    for (const CallEvent &call : slow_)
        slow += std::string(slow.empty() ? "" : ",") + "{\"seq\":" + std::to_string(call.seq) +
                ",\"t\":" + std::to_string(call.startMicros) + ",\"thread\":" + std::to_string(call.thread) +
                ",\"function\":" + JsonText(ReaderFunctionName(call.function)) +
                ",\"dur\":" + std::to_string(call.durationMicros) + "}";
    std::string gaps;
    for (const auto &[from, length] : gaps_)
        gaps += std::string(gaps.empty() ? "" : ",") + "{\"t\":" + std::to_string(from) +
                ",\"length\":" + std::to_string(length) + "}";
    std::string began;
    for (const auto &[seq, event] : began_)
        began += std::string(began.empty() ? "" : ",") + "{\"seq\":" + std::to_string(seq) +
                 ",\"t\":" + std::to_string(event.atMicros) + ",\"thread\":" + std::to_string(event.thread) +
                 ",\"function\":" + JsonText(ReaderFunctionName(event.function)) + "}";
    return "{\"calls\":" + std::to_string(calls) + ",\"byFunction\":{" + byFunction +
           "},\"notifications\":" + std::to_string(notifications_) + ",\"nonZeroStatuses\":[" + statuses +
           "],\"slowCalls\":" + std::to_string(slowCount_) + ",\"slowest\":[" + slow +
           "],\"unplugs\":" + std::to_string(unplugs_) + ",\"gaps\":" + std::to_string(gapCount_) +
           ",\"longestGaps\":[" + gaps + "],\"problems\":" + std::to_string(problems_) +
           ",\"neverReturned\":[" + began + "],\"complete\":" + (complete ? "true" : "false") + "}\n";
}

// ---- check ----

SessionChecker::SessionChecker(const SessionHeader &header) : header_(header)
{
    if (header.commands == TextKeeping::Text)
        findings_.push_back({true,
                             "commands are kept as text (TOLVEX_RECORD_COMMANDS=text): they can carry keys; "
                             "record again with length, keyed or replies before sending the file"});
    if (header.namesKept)
        findings_.push_back({true,
                             "cardholder names are kept (\"names\":\"kept\"): they are cardholder data; "
                             "record again without keeping them before sending the file"});
}

void SessionChecker::Add(const SessionEvent &event)
{
    if (const auto *problem = std::get_if<ProblemEvent>(&event)) {
        findings_.push_back({false, "the recording met a problem: " + Shown(problem->message)});
        return;
    }
    if (const auto *end = std::get_if<EndEvent>(&event)) {
        if (end->writeError)
            findings_.push_back(
                {false, "the recording could not write everything: " + Shown(*end->writeError)});
        if (end->sizeCapReached)
            findings_.push_back({false, "the session reached its size cap: " + std::to_string(end->dropped) +
                                            " events were not written"});
        return;
    }
    const auto *call = std::get_if<CallEvent>(&event);
    if (!call)
        return;
    unsigned leaks = kNone;
    if (call->record)
        leaks |= RecordLeaks(*call->record);
    if (call->cardText)
        leaks |= DelimitedTextLeaks(*call->cardText, call->delimiter.value_or(""));
    if (call->deviceName)
        leaks |= ClearItemLeaks(*call->deviceName);
    bool key = false;
    for (const std::optional<ProtectedText> *secret : {&call->command, &call->reply})
        if (*secret && (*secret)->text) {
            leaks |= ClearItemLeaks(*(*secret)->text) & kCardNumber;
            key |= HoldsKeySizedHex(*(*secret)->text);
        }
    const std::string which = "call " + std::to_string(call->seq) + " (" +
                              std::string(ReaderFunctionName(call->function)) + ") holds ";
    if (leaks & kCardNumber)
        findings_.push_back({true, which + "a card number in the clear"});
    if (leaks & kClearTrack)
        findings_.push_back({true, which + "a clear track"});
    if (leaks & kDiscretionary)
        findings_.push_back({true, which + "discretionary digits after the expiry of a masked track"});
    if (leaks & kName)
        findings_.push_back({true, which + "a cardholder's name in the clear (cardholder data)"});
    if (key)
        findings_.push_back(
            {true, which + "what may be a key (32, 48 or 64 hex digits) in a command or reply text"});
}

std::vector<SessionFinding> SessionChecker::Finish(bool complete)
{
    if (!complete)
        findings_.push_back({true, "the session has no end record: it is incomplete"});
    // Many calls holding the same kind of secret: the first few, then how many more.
    std::vector<SessionFinding> shown;
    std::map<std::string, size_t> ofKind;
    for (const SessionFinding &finding : findings_) {
        const size_t holds = finding.text.find(") holds ");
        const std::string kind = holds == std::string::npos ? finding.text : finding.text.substr(holds);
        if (++ofKind[kind] <= kFindingsShown)
            shown.push_back(finding);
    }
    for (const auto &[kind, count] : ofKind)
        if (count > kFindingsShown)
            shown.push_back({true, "and " + std::to_string(count - kFindingsShown) + " more calls that hold" +
                                       kind.substr(std::string_view(") holds").size())});
    return shown;
}

std::vector<SessionFinding> CheckSession(const Session &session)
{
    SessionChecker checker(session.header);
    for (const SessionEvent &event : session.events)
        checker.Add(event);
    return checker.Finish(session.complete);
}

// ---- diff ----

namespace {

// What two runs compare of an event, and how a difference shows it.
struct Compared
{
    std::string key;
    std::string shown;
};

std::vector<Compared> ComparedEvents(const Session &session)
{
    std::vector<Compared> compared;
    for (const SessionEvent &event : InStartOrder(session.events)) {
        if (const auto *call = std::get_if<CallEvent>(&event)) {
            CallEvent bare = *call;
            bare.seq = bare.startMicros = bare.durationMicros = bare.thread = bare.returnedBeforeSeq = 0;
            bare.insideNotification.reset();
            compared.push_back({FormatEvent(bare), CallText(*call)});
        } else if (const auto *notification = std::get_if<NotificationEvent>(&event)) {
            compared.push_back({NotificationText(*notification), NotificationText(*notification)});
        } else if (const auto *began = std::get_if<BeganEvent>(&event)) {
            const std::string text =
                std::string(ReaderFunctionName(began->function)) + " began and never returned";
            compared.push_back({text, text});
        }
    }
    return compared;
}

std::vector<std::string> Differences(const std::vector<Compared> &a, const std::vector<Compared> &b)
{
    std::vector<std::string> differences;
    size_t count = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i].shown : "(nothing)";
        const std::string right = i < b.size() ? b[i].shown : "(nothing)";
        if (i < a.size() && i < b.size() && a[i].key == b[i].key)
            continue;
        if (++count <= kDifferencesShown)
            differences.push_back("event " + std::to_string(i + 1) + ": " + left + " | " + right);
    }
    if (count > kDifferencesShown)
        differences.push_back("and " + std::to_string(count - kDifferencesShown) + " more differences");
    if (a.size() != b.size())
        differences.push_back("the first has " + std::to_string(a.size()) +
                              " calls and notifications, the second " + std::to_string(b.size()));
    return differences;
}

} // namespace

std::vector<std::string> DiffSessions(const Session &a, const Session &b)
{
    return Differences(ComparedEvents(a), ComparedEvents(b));
}

std::vector<std::string> DiffWithJournal(const Session &session, const std::vector<std::string> &journal)
{
    std::vector<Compared> calls;
    for (const SessionEvent &event : InStartOrder(session.events))
        if (const auto *call = std::get_if<CallEvent>(&event)) {
            const std::string name(ReaderFunctionName(call->function));
            calls.push_back({name, name});
        }
    // A journal entry: the function's name, its arguments in brackets, " @" and the thread.
    std::vector<Compared> entries;
    for (const std::string &entry : journal) {
        const std::string name = entry.substr(0, std::min(entry.find('('), entry.find(' ')));
        entries.push_back({name, entry});
    }
    return Differences(calls, entries);
}

} // namespace tolvexrec
