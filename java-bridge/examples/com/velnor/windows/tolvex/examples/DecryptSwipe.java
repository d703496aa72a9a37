package com.velnor.windows.tolvex.examples;

import com.velnor.windows.tolvex.ReaderOptions;
import com.velnor.windows.tolvex.Swipe;
import com.velnor.windows.tolvex.TolvexException;
import com.velnor.windows.tolvex.TolvexReader;
import com.velnor.windows.tolvex.Track;
import com.velnor.windows.tolvex.backend.Dukpt;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Optional;

/**
 * A back end's view of one swipe: swipes a test card on the simulated reader, takes the swipe as
 * the SDK delivers it, derives its DUKPT keys from the base derivation key and the KSN the reader
 * reported, decrypts its data from the {@link Swipe} alone, and prints each step. Back-end code: it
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

        Swipe swipe = swipeAndRead(card, form);
        if (swipe.dukptForm().isEmpty()) {
            System.out.println("The reader did not encrypt this swipe ("
                    + swipe.notEncryptedReason().orElseThrow() + "): nothing to decrypt.");
            System.exit(2);
        }
        String ksn = swipe.ksn().orElseThrow().hex();
        Dukpt.Keys keys = Dukpt.keysFor(form, baseDerivationKey, HEX.parseHex(ksn));
        String decrypted = new String(Dukpt.decryptTracks(swipe, baseDerivationKey),
                StandardCharsets.ISO_8859_1);
        boolean masksMatch = true;
        int trackStart = 0;
        for (Track track : swipe.tracks()) {
            int trackEnd = trackStart + track.clearLength();
            masksMatch &= isMaskedFormOf(track.masked(), decrypted.substring(trackStart, trackEnd));
            trackStart = trackEnd;
        }

        System.out.println("Form:            " + form.readerName());
        System.out.println("KSN:             " + ksn);
        System.out.println("Initial key:     " + HEX.formatHex(keys.initialKey()));
        System.out.println("Transaction key: " + HEX.formatHex(keys.transactionKey()));
        System.out.println("Data key:        " + HEX.formatHex(keys.dataKey()));
        System.out.println("CardData:        " + HEX.formatHex(swipe.encryptedData()));
        System.out.println("Decrypted:       " + printable(decrypted));
        if (!masksMatch) {
            System.out.println("The decrypted data do not match the reader's masked tracks.");
            System.exit(3);
        }
        System.out.println("The decrypted tracks are the ones whose masked form the reader sent.");
    }

    private static Dukpt.Form formNamed(String name) {
        return Arrays.stream(Dukpt.Form.values())
                .filter(form -> form.readerName().equals(name)).findFirst().orElse(null);
    }

    // The reader is told the form (on the simulated reader, by command); the SDK asks the reader
    // for it, and labels the swipe with it.
    private static Swipe swipeAndRead(String card, Dukpt.Form form) {
        Optional<Swipe> swipe = Optional.empty();
        try (TolvexReader reader = TolvexReader.open(ReaderOptions.builder().build())) {
            for (String command : new String[] {"sim dukpt-form " + form.readerName(),
                    "sim swipe " + card}) {
                String reply = reader.sendCommand(command);
                if (!reply.startsWith("OK")) {
                    failWithoutCardData("The simulated reader refused \"" + command + "\": "
                            + reply);
                }
            }
            swipe = reader.awaitPendingSwipe(Duration.ofSeconds(5));
        } catch (TolvexException | InterruptedException e) {
            failWithoutCardData("The reader failed: " + e.getMessage());
        }
        if (swipe.isEmpty()) {
            failWithoutCardData("The reader gave no card data");
        }
        return swipe.orElseThrow();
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
