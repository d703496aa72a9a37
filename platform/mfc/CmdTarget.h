// The base of every object that has a message map: windows and the application.
#pragma once

#include "MessageMap.h"

class CCmdTarget
{
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget &) = delete;
    CCmdTarget &operator=(const CCmdTarget &) = delete;
    virtual ~CCmdTarget() = default;

    // Runs the handler of the first row that matches, searching this class's map and then its
    // bases'; false when no row matches.
    bool DispatchFromMessageMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT &result);

protected:
    // The most derived class's map; a class with a map of its own overrides this.
    virtual const MessageMap *GetMessageMap() const;
};
