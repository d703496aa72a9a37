/*
 * What every part knows of the reader beyond its functions and its record: the bits of a swipe's
 * CardSwipeStatus and the names of the DUKPT forms a reader can be set to. The Java SDK's
 * constants are written from this file (and the states of Tolvex.h) by the build.
 */
#ifndef TOLVEX_READER_FACTS_H
#define TOLVEX_READER_FACTS_H

/* CardSwipeStatus bits. Every swipe the reader did not encrypt has NOT_ENCRYPTED; at the
 * encrypting level one of the next three says why, and only masked data is sent. */
enum
{
    TOLVEX_SWIPE_TRACK_ERROR = 1,
    TOLVEX_SWIPE_NOT_ENCRYPTED = 2,
    TOLVEX_SWIPE_KEY_COUNTER_USED_UP = 4,
    TOLVEX_SWIPE_NO_USABLE_KEY = 8,
    TOLVEX_SWIPE_CIPHER_FAILED = 16
};

/* The DUKPT forms, in the order a reader lists them: FORM(constant, the setting's name). */
#define TOLVEX_DUKPT_FORMS(FORM)                                                                             \
    FORM(TDES_DATA_KEY, "tdes-data-key")                                                                     \
    FORM(TDES_DATA_VARIANT, "tdes-data-variant")                                                             \
    FORM(TDES_PIN_VARIANT, "tdes-pin-variant")                                                               \
    FORM(AES128, "aes128")                                                                                   \
    FORM(AES256, "aes256")

#endif /* TOLVEX_READER_FACTS_H */
