// The version block and manifest of a Windows module, as the system reads them.
#pragma once

// Checks TolvexJ.dll's version block and manifest, with the checks of Check.h.
void CheckTolvexJResources(const char *file);
