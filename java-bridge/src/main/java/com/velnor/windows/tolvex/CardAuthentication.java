package com.velnor.windows.tolvex;

/**
 * The reader's card-authentication value (its Fluxmark): a fingerprint of the stripe that a
 * back end compares between swipes to tell a genuine card from a copy.
 *
 * @param value      the value in hex
 * @param length     its length in bytes, as the reader gives it
 * @param status     the reader's word for it, e.g. GOOD
 * @param statusCode the same as a number
 */
public record CardAuthentication(String value, int length, String status, int statusCode) {
}
