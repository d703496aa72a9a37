// The texts the demo writes, spelled out byte for byte.
#pragma once

#include "ReportTexts.h"

#include <string>

// A swipe of a zero-filled record whose delimited text is `delimitedText`, as event mode and
// a poll tick both report it: the ready line, then the block, with no line break after the text.
inline std::string ReadyZeroRecordSwipe(const std::string &delimitedText)
{
    return std::string("Card Data State=READY\r\n") + ZERO_RECORD_ROWS + "TolvexGetCardDataStr:\r\n" +
           delimitedText;
}
