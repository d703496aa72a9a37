package com.velnor.windows.tolvex.internal;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HexFormat;

/** Library files written where they are loaded from, and told apart by their content. */
final class LibraryFiles {
    private LibraryFiles() {
    }

    /**
     * Puts the bytes at {@code target}, unless a file of the same content is there already (a
     * link is never taken for one). A new file is written beside and renamed into place, so that
     * two processes writing at once do not clash.
     */
    static void place(Path target, byte[] bytes) throws IOException {
        if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)
                && sha256(Files.readAllBytes(target)).equals(sha256(bytes))) {
            return;
        }
        Path written = Files.createTempFile(target.getParent(), target.getFileName().toString(),
                ".part");
        Files.write(written, bytes);
        Files.move(written, target, StandardCopyOption.REPLACE_EXISTING,
                StandardCopyOption.ATOMIC_MOVE);
    }

    /** The bytes' SHA-256, in lower-case hex. */
    static String sha256(byte[] bytes) {
        try {
            return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(bytes));
        } catch (NoSuchAlgorithmException e) {
            // Every Java platform has SHA-256.
            throw new IllegalStateException(e);
        }
    }
}
