package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.SwipeItems;
import com.velnor.windows.tolvex.internal.SwipeItems.Item;
import java.time.DateTimeException;
import java.time.YearMonth;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;
import java.util.Optional;
import java.util.Set;

/**
 * One card swipe, as a till may hold it: masked card data, the encrypted tracks for the back end
 * and the values that go with them. {@link #toString()} shows masked data only. The clear card
 * data, when a reader set to send it does, is reachable only through {@link #clearCardData()}.
 *
 * @param maskedPan          the account number with all but its first six and last four digits
 *                           replaced by '*'
 * @param firstName          the cardholder's first name as on the stripe
 * @param lastName           the cardholder's last name as on the stripe
 * @param expiry             the card's expiry month, when the stripe gives it
 * @param ksn                the key serial number the tracks are encrypted under; empty when
 *                           the reader did not encrypt them
 * @param encryptedData      the encrypted tracks (a copy on every access); empty when not
 *                           encrypted
 * @param tracks             tracks 1 to 3, masked, with their decode statuses
 * @param flags              the swipe's status flags; empty for a good swipe
 * @param deviceSerial       the reader's serial number
 * @param cardAuthentication the reader's fingerprint of the stripe
 * @param clearCardData      card data in the clear: must never be logged, shown or stored
 */
public record Swipe(String maskedPan, String firstName, String lastName, Optional<YearMonth> expiry,
        Optional<Ksn> ksn, byte[] encryptedData, List<Track> tracks, Set<SwipeFlag> flags,
        String deviceSerial, CardAuthentication cardAuthentication, ClearCardData clearCardData) {

    private static final int SHOWN_LEADING_DIGITS = 6;
    private static final int SHOWN_TRAILING_DIGITS = 4;
    private static final int LEAST_HIDDEN_DIGITS = 5;

    /**
     * A swipe of the given values, copied so that it cannot change under its holder; the
     * account number is masked here, whatever it was given.
     *
     * @param maskedPan          the account number, masked or not
     * @param firstName          the cardholder's first name
     * @param lastName           the cardholder's last name
     * @param expiry             the expiry month, if known
     * @param ksn                the key serial number, if encrypted
     * @param encryptedData      the encrypted tracks
     * @param tracks             tracks 1 to 3, masked
     * @param flags              the status flags
     * @param deviceSerial       the reader's serial number
     * @param cardAuthentication the reader's fingerprint of the stripe
     * @param clearCardData      card data in the clear: never log it
     */
    public Swipe {
        encryptedData = encryptedData.clone();
        tracks = List.copyOf(tracks);
        flags = Set.copyOf(flags);
        maskedPan = maskPan(maskedPan);
    }

    /**
     * Parses the bridge's delimited card data.
     *
     * @param delimited the text of {@code VelnorTolvex.TolvexJ_getCardData()}
     * @return the swipe
     * @throws MalformedCardDataException naming the first item that is not as it should be
     */
    public static Swipe parse(String delimited) {
        return of(SwipeItems.parse(delimited));
    }

    private static Swipe of(SwipeItems items) {
        String ksnText = items.get(Item.DUKPT_KSN);
        Optional<Ksn> ksn;
        try {
            ksn = ksnText.isEmpty() ? Optional.empty() : Optional.of(new Ksn(ksnText));
        } catch (IllegalArgumentException e) {
            throw SwipeItems.malformed(Item.DUKPT_KSN, "is not 20 hex digits");
        }
        List<Track> tracks = List.of(
                new Track(1, items.get(Item.MASKED_TRACK1),
                        DecodeStatus.of(items.integer(Item.TK1_DCD_STATUS))),
                new Track(2, items.get(Item.MASKED_TRACK2),
                        DecodeStatus.of(items.integer(Item.TK2_DCD_STATUS))),
                new Track(3, items.get(Item.MASKED_TRACK3),
                        DecodeStatus.of(items.integer(Item.TK3_DCD_STATUS))));
        CardAuthentication authentication = new CardAuthentication(items.get(Item.FLUXMARK),
                items.integer(Item.FLUXMARK_LENGTH), items.get(Item.FLUXMARK_STATUS),
                items.integer(Item.FLUXMARK_STATUS_CODE));
        ClearCardData clear = new ClearCardData(items.get(Item.PAN),
                List.of(items.get(Item.TRACK1), items.get(Item.TRACK2), items.get(Item.TRACK3)));
        return new Swipe(items.get(Item.PAN), items.get(Item.FIRST_NAME),
                items.get(Item.LAST_NAME), expiry(items), ksn, items.hexBytes(Item.CARD_DATA),
                tracks, SwipeFlag.of(items.integer(Item.CARD_SWIPE_STATUS)),
                items.get(Item.DEVICE_SERIAL), authentication, clear);
    }

    private static Optional<YearMonth> expiry(SwipeItems items) {
        String year = items.get(Item.YEAR);
        String month = items.get(Item.MONTH);
        if (year.isEmpty() && month.isEmpty()) {
            return Optional.empty();
        }
        if (!year.matches("[0-9]{2}")) {
            throw SwipeItems.malformed(Item.YEAR, "is not two digits");
        }
        if (!month.matches("[0-9]{2}")) {
            throw SwipeItems.malformed(Item.MONTH, "is not two digits");
        }
        try {
            return Optional.of(YearMonth.of(2000 + Integer.parseInt(year), Integer.parseInt(month)));
        } catch (DateTimeException e) {
            throw SwipeItems.malformed(Item.MONTH, "is not a month from 01 to 12");
        }
    }

    /**
     * The account number as a receipt may show it: every digit but the first six and the last
     * four replaced by '*', with at least five hidden (fewer leading digits shown for numbers of
     * eleven to fourteen digits, none for ten or fewer), as the reader masks it. Characters other
     * than digits stay, so an already masked number comes back unchanged.
     *
     * @param pan an account number, clear or masked
     * @return the masked number
     */
    public static String maskPan(String pan) {
        int length = pan.length();
        int leading = length > SHOWN_LEADING_DIGITS + SHOWN_TRAILING_DIGITS
                ? Math.min(SHOWN_LEADING_DIGITS, length - SHOWN_TRAILING_DIGITS - LEAST_HIDDEN_DIGITS)
                : 0;
        StringBuilder masked = new StringBuilder(pan);
        for (int index = leading; index < length - SHOWN_TRAILING_DIGITS; index++) {
            if (Character.isDigit(masked.charAt(index))) {
                masked.setCharAt(index, '*');
            }
        }
        return masked.toString();
    }

    /**
     * The encrypted tracks, for the back end that holds the key.
     *
     * @return a copy; empty when the reader did not encrypt the swipe
     */
    @Override
    public byte[] encryptedData() {
        return encryptedData.clone();
    }

    /**
     * The cardholder's name as a receipt shows it.
     *
     * @return first and last name, separated by a space
     */
    public String cardholderName() {
        return (firstName + " " + lastName).strip();
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof Swipe swipe && maskedPan.equals(swipe.maskedPan)
                && firstName.equals(swipe.firstName) && lastName.equals(swipe.lastName)
                && expiry.equals(swipe.expiry) && ksn.equals(swipe.ksn)
                && Arrays.equals(encryptedData, swipe.encryptedData) && tracks.equals(swipe.tracks)
                && flags.equals(swipe.flags) && deviceSerial.equals(swipe.deviceSerial)
                && cardAuthentication.equals(swipe.cardAuthentication);
    }

    @Override
    public int hashCode() {
        return Objects.hash(maskedPan, ksn, Arrays.hashCode(encryptedData), deviceSerial);
    }

    /** Masked card data only, and the encrypted data's length instead of its bytes. */
    @Override
    public String toString() {
        return "Swipe[maskedPan=" + maskedPan + ", cardholderName=" + cardholderName()
                + ", expiry=" + expiry.map(YearMonth::toString).orElse("none")
                + ", ksn=" + ksn.map(Ksn::hex).orElse("none")
                + ", encryptedData=" + encryptedData.length + " bytes, tracks=" + tracks
                + ", flags=" + flags + ", deviceSerial=" + deviceSerial + "]";
    }
}
