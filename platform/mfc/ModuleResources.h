// Resources of the program's own module: its instance handle and its string table.
#pragma once

#include <windows.h>

#include <string>

// The program's own module, where its dialog templates, strings and icons live.
HINSTANCE AfxGetInstanceHandle();

// LoadString of string `stringId`; empty when there is no such string.
std::string LoadResourceString(UINT stringId);
