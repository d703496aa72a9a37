/*
 * Our own helpers for reading the reader library's texts, shared by the demo, the Java bridge and
 * the simulated reader. Not part of the reader maker's interface (Tolvex.h), which it includes.
 */
#ifndef TOLVEX_TEXT_H
#define TOLVEX_TEXT_H

#include "Tolvex.h"

#include <stddef.h>

/* The length of a text field: up to its first NUL, never past its width. */
#define TOLVEX_FIELD_LENGTH(field) tolvex_bounded_length((field), sizeof(field))
static inline size_t tolvex_bounded_length(const char *text, size_t width)
{
    size_t length = 0;
    while (length < width && text[length] != '\0')
        ++length;
    return length;
}

#ifdef __cplusplus
#include <string_view>
/* A text field's characters up to its first NUL, never past its width. */
template <size_t Width> inline std::string_view TolvexFieldText(const char (&field)[Width])
{
    return std::string_view(field, tolvex_bounded_length(field, Width));
}
#endif

#endif /* TOLVEX_TEXT_H */
