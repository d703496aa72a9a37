#include "ModuleResources.h"

HINSTANCE AfxGetInstanceHandle()
{
    return ::GetModuleHandleA(nullptr);
}

std::string LoadResourceString(UINT stringId)
{
    // LoadStringA says nothing of a text cut short except that it filled the buffer; grow until
    // it does not.
    std::string text(256, '\0');
    for (;;) {
        const int length =
            ::LoadStringA(AfxGetInstanceHandle(), stringId, text.data(), static_cast<int>(text.size()));
        if (length < static_cast<int>(text.size()) - 1) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}
