package com.velnor.windows.tolvex;

import com.velnor.windows.tolvex.internal.SwipeItems;
import com.velnor.windows.tolvex.internal.SwipeItems.Item;
import java.time.DateTimeException;
import java.time.Instant;
import java.time.YearMonth;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;
import java.util.Optional;
import java.util.Set;

/**
 * One card swipe, as a till may hold it: masked card data, the encrypted tracks for the back end
 * and the values that go with them. {@link #toString()} shows the masked PAN, the key serial
 * number, the flags and the DUKPT form only. Clear card data, when a reader set to the clear level
 * sends it, is reachable only through {@link #clearCardData()}.
 *
 * @param maskedPan          the account number with all but its first six and last four digits
 *                           replaced by '*' (fewer for short numbers: see {@link #maskPan})
 * @param firstName          the cardholder's first name as on the stripe
 * @param lastName           the cardholder's last name as on the stripe
 * @param expiry             the card's expiry month, when the stripe gives it
 * @param ksn                the key serial number the tracks are encrypted under; empty when
 *                           the reader did not encrypt them
 * @param dukptForm          the DUKPT form the tracks are encrypted in; empty when not encrypted
 * @param encryptedData      the encrypted tracks (a copy on every access); empty when not
 *                           encrypted
 * @param tracks             tracks 1 to 3, masked, with their clear lengths and decode statuses
 * @param flags              the swipe's status flags; empty for a good swipe
 * @param notEncryptedReason why the reader did not encrypt the swipe; empty when it did
 * @param deviceSerial       the reader's serial number
 * @param cardAuthentication the reader's fingerprint of the stripe
 * @param clearCardData      card data in the clear, present only when the reader is set to the
 *                           clear level: must never be logged, shown or stored
 * @param receivedAt         when the SDK read the swipe from the reader
 */
public record Swipe(String maskedPan, String firstName, String lastName, Optional<YearMonth> expiry,
        Optional<Ksn> ksn, Optional<DukptForm> dukptForm, byte[] encryptedData, List<Track> tracks,
        Set<SwipeFlag> flags, Optional<NotEncryptedReason> notEncryptedReason, String deviceSerial,
        CardAuthentication cardAuthentication, Optional<ClearCardData> clearCardData,
        Instant receivedAt) {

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
     * @param dukptForm          the DUKPT form, if encrypted
     * @param encryptedData      the encrypted tracks
     * @param tracks             tracks 1 to 3, masked
     * @param flags              the status flags
     * @param notEncryptedReason why the reader did not encrypt, if it did not
     * @param deviceSerial       the reader's serial number
     * @param cardAuthentication the reader's fingerprint of the stripe
     * @param clearCardData      card data in the clear, if the reader sent it so: never log it
     * @param receivedAt         when the swipe was read
     */
    public Swipe {
        encryptedData = encryptedData.clone();
        tracks = List.copyOf(tracks);
        flags = Set.copyOf(flags);
        maskedPan = maskPan(maskedPan);
        Objects.requireNonNull(receivedAt, "receivedAt");
    }

    /**
     * Parses the bridge's delimited card data, as read now from a reader in its default DUKPT
     * form for the key serial number's scheme ({@link DukptForm#TDES_DATA_KEY} or
     * {@link DukptForm#AES128}).
     *
     * @param delimited the text of {@code VelnorTolvex.TolvexJ_getCardData()}
     * @return the swipe
     * @throws MalformedCardDataException naming the first item that is not as it should be
     */
    public static Swipe parse(String delimited) {
        return parse(delimited, DukptForm.TDES_DATA_KEY, Instant.now());
    }

    /** The swipe of a reader set to {@code configuredForm}, read at {@code receivedAt}. */
    static Swipe parse(String delimited, DukptForm configuredForm, Instant receivedAt) {
        SwipeItems items = SwipeItems.parse(delimited);
        String ksnText = items.get(Item.DUKPT_KSN);
        Optional<Ksn> ksn;
        try {
            ksn = ksnText.isEmpty() ? Optional.empty() : Optional.of(new Ksn(ksnText));
        } catch (IllegalArgumentException e) {
            throw SwipeItems.malformed(Item.DUKPT_KSN, "is not 20 or 24 hex digits");
        }
        List<Track> tracks = List.of(
                new Track(1, items.get(Item.MASKED_TRACK1), items.integer(Item.TRACK1_LEN),
                        DecodeStatus.of(items.integer(Item.TK1_DCD_STATUS))),
                new Track(2, items.get(Item.MASKED_TRACK2), items.integer(Item.TRACK2_LEN),
                        DecodeStatus.of(items.integer(Item.TK2_DCD_STATUS))),
                new Track(3, items.get(Item.MASKED_TRACK3), items.integer(Item.TRACK3_LEN),
                        DecodeStatus.of(items.integer(Item.TK3_DCD_STATUS))));
        CardAuthentication authentication = new CardAuthentication(items.get(Item.FLUXMARK),
                items.integer(Item.FLUXMARK_LENGTH), items.get(Item.FLUXMARK_STATUS),
                items.integer(Item.FLUXMARK_STATUS_CODE));
        int status = items.integer(Item.CARD_SWIPE_STATUS);
        Optional<NotEncryptedReason> reason = NotEncryptedReason.of(status);
        // Only a reader at the clear level sends clear data; at the encrypting level the same
        // items hold ciphertext or nothing.
        Optional<ClearCardData> clear = reason.filter(NotEncryptedReason.CLEAR_LEVEL::equals)
                .map(level -> new ClearCardData(items.get(Item.PAN), List.of(items.get(Item.TRACK1),
                        items.get(Item.TRACK2), items.get(Item.TRACK3))));
        return new Swipe(items.get(Item.PAN), items.get(Item.FIRST_NAME),
                items.get(Item.LAST_NAME), expiry(items), ksn,
                ksn.map(serial -> DukptForm.of(serial, configuredForm)),
                items.hexBytes(Item.CARD_DATA), tracks, SwipeFlag.of(status), reason,
                items.get(Item.DEVICE_SERIAL), authentication, clear, receivedAt);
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
     * The account number as a receipt may show it, as the reader masks it: at most the first six
     * and the last four digits stay visible, and at least five are always hidden; where the
     * number is too short for six and four to leave five hidden, fewer leading digits are shown
     * (then fewer trailing ones). Characters other than digits stay, so an already masked number
     * comes back unchanged.
     *
     * @param pan an account number, clear or masked
     * @return the masked number
     */
    public static String maskPan(String pan) {
        int length = pan.length();
        int shown = Math.max(0, length - LEAST_HIDDEN_DIGITS);
        int trailing = Math.min(SHOWN_TRAILING_DIGITS, shown);
        int leading = Math.min(SHOWN_LEADING_DIGITS, shown - trailing);
        StringBuilder masked = new StringBuilder(pan);
        for (int index = leading; index < length - trailing; index++) {
            if (Character.isDigit(masked.charAt(index))) {
                masked.setCharAt(index, '*');
            }
        }
        return masked.toString();
    }

    /**
     * How many bytes the encrypted data decrypts to before its padding: the clear tracks' lengths
     * added up.
     *
     * @return the sum of the tracks' clear lengths
     */
    public int clearDataLength() {
        return tracks.stream().mapToInt(Track::clearLength).sum();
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
                && dukptForm.equals(swipe.dukptForm)
                && Arrays.equals(encryptedData, swipe.encryptedData) && tracks.equals(swipe.tracks)
                && flags.equals(swipe.flags) && notEncryptedReason.equals(swipe.notEncryptedReason)
                && deviceSerial.equals(swipe.deviceSerial)
                && cardAuthentication.equals(swipe.cardAuthentication)
                && receivedAt.equals(swipe.receivedAt);
    }

    @Override
    public int hashCode() {
        return Objects.hash(maskedPan, ksn, Arrays.hashCode(encryptedData), deviceSerial);
    }

    /**
     * What a log may hold: the masked PAN, the key serial number, the flags and the DUKPT form;
     * never the name, the expiry or any track.
     */
    @Override
    public String toString() {
        return "Swipe[maskedPan=" + maskedPan + ", ksn=" + ksn.map(Ksn::hex).orElse("none")
                + ", flags=" + flags + ", dukptForm="
                + dukptForm.map(DukptForm::readerName).orElse("none") + "]";
    }
}
