/* Proves that Tolvex.h and TolvexSim.h serve a plain C caller, linked through the import
 * library with the platform's calling convention. */
#include "TolvexSim.h"

int32_t ProductIdSeenFromC(void)
{
    int32_t productId = 0;
    TolvexGetPID(&productId);
    return productId;
}
