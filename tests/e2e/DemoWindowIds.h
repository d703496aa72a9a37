// The demo dialog's identifiers as its window presents them, for every program that drives it.
#pragma once

#include <windows.h>

constexpr int EXIT_BUTTON = 1;
constexpr int COMMAND_EDIT = 1001;
constexpr int SEND_BUTTON = 1002;
constexpr int OUTPUT_PANE = 1003;
constexpr int CLEAR_BUTTON = 1004;
constexpr int USE_EVENTS_BOX = 1005;
constexpr WPARAM ABOUT_COMMAND = 0x0010;
