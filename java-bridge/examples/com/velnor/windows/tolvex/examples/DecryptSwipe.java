package com.velnor.windows.tolvex.examples;

import com.velnor.windows.tolvex.internal.SwipeItems;
import com.velnor.windows.tolvex.internal.SwipeItems.Item;
import com.velnor.windows.tolvex.backend.Dukpt;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;

/**
 * A back end's view of one swipe: swipes a test card on the simulated reader, reads the swipe
 * through the bridge, derives its DUKPT keys from the base derivation key and the KSN the reader
 * reported, decrypts CardData and each encrypted track, and prints each step. Back-end code: it
 * needs the base derivation key, which a till never holds.
 *
 * <pre>
 * java -Djava.library.path=DIR -cp tolvexj.jar:tolvexj-backend.jar:tolvexj-examples.jar \
 *     com.velnor.windows.tolvex.examples.DecryptSwipe [--card N] [--form F] [--key BDK]
 * </pre>
 *
 * N is the simulated reader's test card (default 1), F the DUKPT form the reader is set to
 * (default tdes-data-key, the reader's own default), BDK the base derivation key in hex (default
 * the form's public test key). Exits 0 when the decrypted data are the tracks whose masked form the
 * reader sent, 1 when the reader gave no card data, 2 when it did not encrypt the swipe, 3 when the
 * decrypted data do not match.
 */
public final class DecryptSwipe {
    private static final HexFormat HEX = HexFormat.of().withUpperCase();

    private DecryptSwipe() {
    }

    public static void main(String[] args) {
        String card = "1";
        Dukpt.Form form = Dukpt.Form.TDES_DATA_KEY;
        byte[] baseDerivationKey = null;
        for (int i = 0; i < args.length; i++) {
            String value = i + 1 < args.length ? args[i + 1] : "";
            if (args[i].equals("--card") && !value.isEmpty()) {
                card = args[++i];
            } else if (args[i].equals("--form") && formNamed(value) != null) {
                form = formNamed(args[++i]);
            } else if (args[i].equals("--key") && value.matches("([0-9A-Fa-f]{32}){1,2}")) {
                baseDerivationKey = HEX.parseHex(args[++i]);
            } else {
                System.err.println("usage: DecryptSwipe [--card N] [--form F] [--key <hex>]");
                System.exit(64);
            }
        }
        if (baseDerivationKey == null) {
            baseDerivationKey = form.testBaseDerivationKey();
        }

        SwipeItems swipe = swipeAndRead(card, form);
        if (!swipe.encrypted()) {
            System.out.println("The reader did not encrypt this swipe (CardSwipeStatus "
                    + swipe.get(Item.CARD_SWIPE_STATUS) + "): nothing to decrypt.");
            System.exit(2);
        }
        String ksn = swipe.get(Item.DUKPT_KSN);
        Dukpt.Keys keys = Dukpt.keysFor(form, baseDerivationKey, HEX.parseHex(ksn));
        String cardData = swipe.get(Item.CARD_DATA);
        Item[][] tracks = {
            {Item.TRACK1, Item.TRACK1_LEN, Item.MASKED_TRACK1},
            {Item.TRACK2, Item.TRACK2_LEN, Item.MASKED_TRACK2},
            {Item.TRACK3, Item.TRACK3_LEN, Item.MASKED_TRACK3},
        };
        StringBuilder eachTrack = new StringBuilder();
        boolean masksMatch = true;
        for (Item[] track : tracks) {
            String clear = decrypt(form, keys, swipe.get(track[0]), swipe.get(track[1]));
            masksMatch &= isMaskedFormOf(swipe.get(track[2]), clear);
            eachTrack.append(clear);
        }
        String decrypted = decrypt(form, keys, cardData, String.valueOf(eachTrack.length()));

        System.out.println("Form:            " + form.readerName());
        System.out.println("KSN:             " + ksn);
        System.out.println("Initial key:     " + HEX.formatHex(keys.initialKey()));
        System.out.println("Transaction key: " + HEX.formatHex(keys.transactionKey()));
        System.out.println("Data key:        " + HEX.formatHex(keys.dataKey()));
        System.out.println("CardData:        " + cardData);
        System.out.println("Decrypted:       " + printable(decrypted));
        if (!masksMatch || !decrypted.equals(eachTrack.toString())) {
            System.out.println("The decrypted data do not match the reader's masked tracks.");
            System.exit(3);
        }
        System.out.println("The decrypted tracks are the ones whose masked form the reader sent.");
    }

    private static Dukpt.Form formNamed(String name) {
        return Arrays.stream(Dukpt.Form.values())
                .filter(form -> form.readerName().equals(name)).findFirst().orElse(null);
    }

    private static SwipeItems swipeAndRead(String card, Dukpt.Form form) {
        if (VelnorTolvex.TolvexJ_openDevice("") != 0) {
            failWithoutCardData("The reader did not open");
        }
        for (String command : new String[] {"sim dukpt-form " + form.readerName(), "sim swipe " + card}) {
            String reply = VelnorTolvex.TolvexJ_SendCommand(command, command.length());
            if (!reply.startsWith("OK")) {
                failWithoutCardData("The simulated reader refused \"" + command + "\": " + reply);
            }
        }
        String cardData = VelnorTolvex.TolvexJ_getCardData();
        VelnorTolvex.TolvexJ_closeDevice();
        if (cardData.isEmpty()) {
            failWithoutCardData("The reader gave no card data");
        }
        return SwipeItems.parse(cardData);
    }

    private static String decrypt(Dukpt.Form form, Dukpt.Keys keys, String hex, String length) {
        byte[] plain = Dukpt.decrypt(form, keys.dataKey(), HEX.parseHex(hex), Integer.parseInt(length));
        return new String(plain, StandardCharsets.ISO_8859_1);
    }

    // The reader's masked track is the track without its LRC character, some digits replaced by
    // '*'.
    private static boolean isMaskedFormOf(String masked, String track) {
        if (masked.isEmpty() || track.isEmpty()) {
            return masked.isEmpty() && track.isEmpty();
        }
        if (masked.length() != track.length() - 1) {
            return false;
        }
        for (int i = 0; i < masked.length(); i++) {
            char shown = masked.charAt(i);
            char clear = track.charAt(i);
            if (shown == '*' ? !Character.isDigit(clear) : shown != clear) {
                return false;
            }
        }
        return true;
    }

    // Under a wrong key the bytes are noise: anything but printable ASCII is shown as \xNN.
    private static String printable(String text) {
        StringBuilder shown = new StringBuilder();
        for (char c : text.toCharArray()) {
            if (c >= 0x20 && c < 0x7F) {
                shown.append(c);
            } else {
                shown.append(String.format("\\x%02X", (int) c));
            }
        }
        return shown.toString();
    }

    private static void failWithoutCardData(String why) {
        System.err.println(why);
        System.exit(1);
    }
}
