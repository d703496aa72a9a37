package com.velnor.windows.tolvex.internal;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Set;

/**
 * The folder private to the user into which libraries from the jars are extracted, and where the
 * process's claim on the reader is kept: {@code tolvexj-USER} in the temporary folder, or in the
 * folder of {@value NativeLibraries#EXTRACT_FOLDER_PROPERTY}. It is created with rights for the
 * user alone and used only while it is a real folder, owned by the user, that no one else may
 * write to; when the one of that name is not, the next of {@code tolvexj-USER-2},
 * {@code tolvexj-USER-3}... that is (or can be made) private is used, the same one at every
 * start. A base folder anyone may write to without the sticky bit is refused: anyone could put
 * another folder in the private one's place. On Windows, whose temporary folder is the user's
 * own, the folder keeps the rights it inherits.
 */
public final class ExtractionFolder {
    // Folders of the user's name that others may have made before one is found private.
    private static final int MOST_NAMES_TRIED = 16;
    // The sticky bit and the world-write bit of a Unix mode.
    private static final int STICKY = 01000;
    private static final int OTHERS_WRITE = 02;
    private static final Set<PosixFilePermission> OWNER_ONLY =
            PosixFilePermissions.fromString("rwx------");
    private static final boolean POSIX =
            FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
    private static final boolean UNIX_MODE =
            FileSystems.getDefault().supportedFileAttributeViews().contains("unix");

    private ExtractionFolder() {
    }

    /**
     * The folder the private one is made in.
     *
     * @return the property's folder, else the temporary folder
     */
    public static Path base() {
        String base = System.getProperty(NativeLibraries.EXTRACT_FOLDER_PROPERTY);
        if (base == null || base.isEmpty()) {
            base = System.getProperty("java.io.tmpdir");
        }
        return Path.of(base);
    }

    /**
     * The user's private folder in the base folder, made when missing.
     *
     * @return the folder
     * @throws IOException when no private folder can be had, with the reason
     */
    public static Path privateFolder() throws IOException {
        Path base = Files.createDirectories(base());
        String user = System.getProperty("user.name", "user").replaceAll("[^A-Za-z0-9._-]", "_");
        if (!POSIX) {
            return Files.createDirectories(base.resolve("tolvexj-" + user));
        }
        checkBase(base);
        for (int n = 1; n <= MOST_NAMES_TRIED; n++) {
            Path folder = base.resolve("tolvexj-" + user + (n == 1 ? "" : "-" + n));
            try {
                Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(OWNER_ONLY));
            } catch (FileAlreadyExistsException e) {
                // Checked below like any folder found there.
            }
            if (isPrivate(folder)) {
                return folder;
            }
        }
        throw new IOException("the folders tolvexj-" + user + " to tolvexj-" + user + "-"
                + MOST_NAMES_TRIED + " in " + base + " are not private to the user (another user"
                + " made them or may write to them)");
    }

    private static void checkBase(Path base) throws IOException {
        if (!UNIX_MODE) {
            return;
        }
        int mode = (Integer) Files.getAttribute(base, "unix:mode");
        if ((mode & OTHERS_WRITE) != 0 && (mode & STICKY) == 0) {
            throw new IOException(base + " may be written by anyone and has no sticky bit, so"
                    + " anyone could put a folder of their own in place of the private one");
        }
    }

    private static boolean isPrivate(Path folder) throws IOException {
        PosixFileAttributes attributes = Files.readAttributes(folder, PosixFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS);
        Set<PosixFilePermission> permissions = attributes.permissions();
        return attributes.isDirectory() && !attributes.isSymbolicLink()
                && attributes.owner().getName().equals(System.getProperty("user.name"))
                && !permissions.contains(PosixFilePermission.GROUP_WRITE)
                && !permissions.contains(PosixFilePermission.OTHERS_WRITE);
    }
}
