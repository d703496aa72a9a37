// The application: runs the main dialog and ends when it closes.
#pragma once

#include "WinApp.h"

class CTolvexDemoApp : public CWinApp
{
public:
    // Runs the main dialog modally; returns FALSE so the program ends when it closes.
    BOOL InitInstance() override;

protected:
    static const MessageMap messageMap;
    const MessageMap *GetMessageMap() const override { return &messageMap; }

private:
    static const MessageMapEntry messageEntries[];
};

extern CTolvexDemoApp theApp;
