package com.velnor.windows.tolvex;

/**
 * One track of a swipe, masked. The masked track still holds the cardholder's name and the
 * expiry, so {@link #toString()} shows, as {@link Swipe#toString()} does, nothing of the card:
 * the track's number, its clear length and its decode status only.
 *
 * @param number      1, 2 or 3
 * @param masked      the track with the account number's middle digits and the discretionary
 *                    data replaced by '*'; empty for a missing track
 * @param clearLength the length of the track as read, LRC character included (what a back end
 *                    cuts the decrypted data to); 0 for a missing track
 * @param status      how the reader decoded it
 */
public record Track(int number, String masked, int clearLength, DecodeStatus status) {
    /**
     * The track without its data, e.g. {@code Track[number=1, clearLength=54, status=DECODED]}.
     *
     * @return the number, clear length and status
     */
    @Override
    public String toString() {
        return "Track[number=" + number + ", clearLength=" + clearLength + ", status=" + status
                + "]";
    }
}
