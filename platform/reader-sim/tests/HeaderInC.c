/* Proves that Tolvex.h and TolvexSim.h serve a plain C caller, linked through the import
 * library with the platform's calling convention, and that our own headers beside them (the
 * record's item table with its layout checks, the text helpers) compile as C too. */
#include "TolvexRecordItems.h"
#include "TolvexSim.h"
#include "TolvexText.h"

int32_t ProductIdSeenFromC(void)
{
    int32_t productId = 0;
    TolvexGetPID(&productId);
    return productId;
}
