// The version block and manifest of a Windows module, as the system reads them.
#pragma once

// Checks TolvexJ.dll's version block and manifest; prints each failure, returns their number.
int CheckTolvexJResources(const char *file);
