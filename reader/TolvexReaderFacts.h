/*
 * What every part knows of the reader beyond its functions and its record: the bits of a swipe's
 * CardSwipeStatus, a track's decode status, the names of the DUKPT forms a reader can be set to
 * and the words of its answer to the configuration query. The Java SDK's constants are written
 * from this file (and the states of Tolvex.h) by the build.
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

/* A track's decode status (TK1DcdStatus, TK2DcdStatus, TK3DcdStatus). */
enum
{
    TOLVEX_TRACK_DECODED = 0,
    TOLVEX_TRACK_BLANK = 1,
    TOLVEX_TRACK_LRC_ERROR = 2
};

/* The DUKPT forms, in the order a reader lists them: FORM(constant, the setting's name). */
#define TOLVEX_DUKPT_FORMS(FORM)                                                                             \
    FORM(TDES_DATA_KEY, "tdes-data-key")                                                                     \
    FORM(TDES_DATA_VARIANT, "tdes-data-variant")                                                             \
    FORM(TDES_PIN_VARIANT, "tdes-pin-variant")                                                               \
    FORM(AES128, "aes128")                                                                                   \
    FORM(AES256, "aes256")

/* The configuration query, sent as a command, and the words of the reader's answer: its settings
 * as key=value, in this order, "dukpt-form=<form> ksn=<hex> key=usable|used-up|none
 * security=encrypting|clear", where the form is one of the names above and ksn the key serial
 * number of the last swipe in hex. The keys are the names of the reader's own settings. A reader
 * that is not connected answers an error instead. */
#define TOLVEX_CONFIG_QUERY "config"
#define TOLVEX_CONFIG_DUKPT_FORM "dukpt-form"
#define TOLVEX_CONFIG_KSN "ksn"
#define TOLVEX_CONFIG_KEY "key"
#define TOLVEX_CONFIG_SECURITY "security"
/* The key's word: it can encrypt, its transaction counter is used up, or the reader holds none. */
#define TOLVEX_KEY_USABLE "usable"
#define TOLVEX_KEY_USED_UP "used-up"
#define TOLVEX_KEY_NONE "none"
/* The security level's word, which is also what the security setting takes. */
#define TOLVEX_SECURITY_ENCRYPTING "encrypting"
#define TOLVEX_SECURITY_CLEAR "clear"

#endif /* TOLVEX_READER_FACTS_H */
