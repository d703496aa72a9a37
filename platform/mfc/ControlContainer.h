// Hosting of embedded (ActiveX) controls in dialogs.
#pragma once

// Called once by the application before it opens its dialogs. Our dialogs hold only the
// system's own controls, which need no container, so there is nothing to switch on.
inline void AfxEnableControlContainer()
{}
