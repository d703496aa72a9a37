package com.velnor.windows.tolvex.examples;

import com.velnor.windows.tolvex.SwipeItems;
import com.velnor.windows.tolvex.SwipeItems.Item;
import com.velnor.windows.tolvex.usb.VelnorTolvex;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;

/**
 * Swipes a test card on the simulated reader, reads the swipe through the bridge, derives its
 * DUKPT keys from the base derivation key and the KSN the reader reported, decrypts CardData and
 * prints each step.
 *
 * <pre>
 * java -Djava.library.path=DIR -cp tolvexj.jar:tolvexj-examples.jar \
 *     com.velnor.windows.tolvex.examples.DecryptSwipe [--card N] [--key BDK]
 * </pre>
 *
 * N is the simulated reader's test card (default 1), BDK the base derivation key in 32 hex
 * digits (default the public test key). Exits 0 when the decrypted data equals the swipe's
 * Track1 + Track2 + Track3, 1 when the reader gave no card data, 2 when it sent the swipe
 * unencrypted, 3 when the decrypted data differs from the tracks.
 */
public final class DecryptSwipe {
    private static final HexFormat HEX = HexFormat.of().withUpperCase();

    private DecryptSwipe() {
    }

    public static void main(String[] args) {
        String card = "1";
        byte[] baseDerivationKey = HEX.parseHex(Dukpt.TEST_BASE_DERIVATION_KEY);
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("--card") && i + 1 < args.length) {
                card = args[++i];
            } else if (args[i].equals("--key") && i + 1 < args.length
                    && args[i + 1].matches("[0-9A-Fa-f]{32}")) {
                baseDerivationKey = HEX.parseHex(args[++i]);
            } else {
                System.err.println("usage: DecryptSwipe [--card N] [--key <32 hex digits>]");
                System.exit(64);
            }
        }

        SwipeItems swipe = swipeAndRead(card);
        if (!swipe.encrypted()) {
            System.out.println("The reader sent this swipe unencrypted: its key counter is used up.");
            System.exit(2);
        }
        String ksn = swipe.get(Item.DUKPT_KSN);
        Dukpt.Keys keys = Dukpt.keysFor(baseDerivationKey, HEX.parseHex(ksn));
        String cardData = swipe.get(Item.CARD_DATA);
        byte[] decrypted = Dukpt.decrypt(keys.dataKey(), HEX.parseHex(cardData));

        System.out.println("KSN:             " + ksn);
        System.out.println("Initial key:     " + HEX.formatHex(keys.initialKey()));
        System.out.println("Transaction key: " + HEX.formatHex(keys.transactionKey()));
        System.out.println("Data key:        " + HEX.formatHex(keys.dataKey()));
        System.out.println("CardData:        " + cardData);
        System.out.println("Decrypted:       " + printable(decrypted));
        if (!Arrays.equals(decrypted, swipe.tracks().getBytes(StandardCharsets.ISO_8859_1))) {
            System.out.println("The reader's Track1 + Track2 + Track3 differ: " + swipe.tracks());
            System.exit(3);
        }
        System.out.println("The decrypted data equals the reader's Track1 + Track2 + Track3.");
    }

    private static SwipeItems swipeAndRead(String card) {
        if (VelnorTolvex.TolvexJ_openDevice("") != 0) {
            failWithoutCardData("The reader did not open");
        }
        String command = "sim swipe " + card;
        String reply = VelnorTolvex.TolvexJ_SendCommand(command, command.length());
        if (!reply.startsWith("OK")) {
            failWithoutCardData("The simulated reader refused \"" + command + "\": " + reply);
        }
        String cardData = VelnorTolvex.TolvexJ_getCardData();
        VelnorTolvex.TolvexJ_closeDevice();
        if (cardData.isEmpty()) {
            failWithoutCardData("The reader gave no card data");
        }
        return SwipeItems.parse(cardData);
    }

    // Under a wrong key the bytes are noise: anything but printable ASCII is shown as \xNN.
    private static String printable(byte[] bytes) {
        StringBuilder text = new StringBuilder();
        for (byte b : bytes) {
            if (b >= 0x20 && b < 0x7F) {
                text.append((char) b);
            } else {
                text.append(String.format("\\x%02X", b & 0xFF));
            }
        }
        return text.toString();
    }

    private static void failWithoutCardData(String why) {
        System.err.println(why);
        System.exit(1);
    }
}
