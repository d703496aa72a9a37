package com.velnor.windows.tolvex;

import java.util.List;

/**
 * Card data in the clear, when a reader set to send it does: the account number and the tracks.
 * This is card data that must never be logged, shown, stored or put into a message; its
 * {@code toString()} withholds it.
 */
public final class ClearCardData {
    private final String pan;
    private final List<String> tracks;

    ClearCardData(String pan, List<String> tracks) {
        this.pan = pan;
        this.tracks = List.copyOf(tracks);
    }

    /**
     * The account number in the clear, when the reader sent it so.
     *
     * @return the digits, or what the reader sent in their place; empty when nothing
     */
    public String pan() {
        return pan;
    }

    /**
     * One track in the clear, when the reader sent it.
     *
     * @param number 1, 2 or 3
     * @return the track as read, empty when the reader sent none
     */
    public String track(int number) {
        return tracks.get(number - 1);
    }

    @Override
    public String toString() {
        return "ClearCardData[withheld]";
    }
}
