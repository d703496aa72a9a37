# Run at build time: writes OUTPUT, the Java class com.velnor.windows.tolvex.internal.ReaderFacts,
# from what the reader's headers state once: the device and card-data states of STATES
# (reader/Tolvex.h), and the swipe status bits, track decode statuses, DUKPT form names and the
# configuration query's words of FACTS (reader/TolvexReaderFacts.h). A header that no longer
# matches fails the build.

cmake_minimum_required(VERSION 3.25)

function(constants header pattern expected out)
  file(READ ${header} text)
  string(REGEX MATCHALL "${pattern}" found "${text}")
  list(LENGTH found count)
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "${header}: expected ${expected} of \"${pattern}\", found ${count}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(java "")
set(int_pattern "TOLVEX_((DEVICE|CARD_DATA|SWIPE|TRACK)_[A-Z_]+) = ([0-9]+)")
constants(${STATES} "TOLVEX_(DEVICE|CARD_DATA)_[A-Z_]+ = [0-9]+" 6 states)
constants(${FACTS} "TOLVEX_SWIPE_[A-Z_]+ = [0-9]+" 5 bits)
constants(${FACTS} "TOLVEX_TRACK_[A-Z_]+ = [0-9]+" 3 decode_statuses)
foreach(constant IN LISTS states bits decode_statuses)
  string(REGEX MATCH "${int_pattern}" matched "${constant}")
  string(APPEND java "    /** {@code TOLVEX_${CMAKE_MATCH_1}}. */\n"
    "    public static final int ${CMAKE_MATCH_1} = ${CMAKE_MATCH_3};\n")
endforeach()
set(form_pattern "FORM\\(([A-Z0-9_]+), \"([a-z0-9-]+)\"\\)")
constants(${FACTS} "${form_pattern}" 5 forms)
foreach(form IN LISTS forms)
  string(REGEX MATCH "${form_pattern}" matched "${form}")
  string(APPEND java "    /** The DUKPT form ${CMAKE_MATCH_1}'s name in the reader's settings. */\n"
    "    public static final String FORM_${CMAKE_MATCH_1} = \"${CMAKE_MATCH_2}\";\n")
endforeach()

set(word_pattern "#define TOLVEX_((CONFIG|KEY|SECURITY)_[A-Z_]+) \"([a-z-]+)\"")
constants(${FACTS} "${word_pattern}" 10 words)
foreach(word IN LISTS words)
  string(REGEX MATCH "${word_pattern}" matched "${word}")
  string(APPEND java "    /** {@code TOLVEX_${CMAKE_MATCH_1}}, in the configuration query or its answer. */\n"
    "    public static final String ${CMAKE_MATCH_1} = \"${CMAKE_MATCH_3}\";\n")
endforeach()

file(WRITE ${OUTPUT} "package com.velnor.windows.tolvex.internal;

/**
 * What the reader's headers state of it, written by the build from reader/Tolvex.h and
 * reader/TolvexReaderFacts.h, so that the SDK's constants cannot differ from the reader's. Not
 * API: the SDK's own.
 */
public final class ReaderFacts {
${java}
    private ReaderFacts() {
    }
}
")
