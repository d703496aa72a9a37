// Identifiers shared by TolvexDemo.rc and the program's code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TOLVEXDEMO_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_EDIT_COMMAND 1001
#define IDC_BUTTON_SEND 1002
#define IDC_EDIT_OUTPUT 1003
#define IDC_BUTTON_CLEAR 1004
#define IDC_CHECK_USE_EVENTS 1005

// The About item of the system menu; system-menu commands keep their low four bits clear.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
