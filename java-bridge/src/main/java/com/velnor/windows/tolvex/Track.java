package com.velnor.windows.tolvex;

/**
 * One track of a swipe, masked.
 *
 * @param number      1, 2 or 3
 * @param masked      the track with the account number's middle digits and the discretionary
 *                    data replaced by '*'; empty for a missing track
 * @param clearLength the length of the track as read, LRC character included (what a back end
 *                    cuts the decrypted data to); 0 for a missing track
 * @param status      how the reader decoded it
 */
public record Track(int number, String masked, int clearLength, DecodeStatus status) {
}
