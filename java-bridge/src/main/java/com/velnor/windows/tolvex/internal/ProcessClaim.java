package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.TolvexException;
import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * This process's claim on the card reader, whatever class loader makes it. The reader library
 * serves one device per process, and a class loader's own state (a static field) is not seen by
 * another's, as in an application server that redeploys an application while the old one still
 * runs. A file lock is: the JVM keeps one table of the locks its process holds, for every class
 * loader, and refuses a second lock of the same file. The file, {@code reader-PID.lock} in the
 * private extraction folder, names the process, so that processes do not claim each other's
 * readers. It stays while the process runs (deleting it at close would let two later claims
 * lock two different files of that name) and goes when the process exits; one left by a process
 * that died is deleted by the next claim.
 */
public final class ProcessClaim implements AutoCloseable {
    // This class loader's own claim, checked first: the lock is the process's.
    private static final AtomicBoolean HELD_BY_THIS_LOADER = new AtomicBoolean();
    private static final String PREFIX = "reader-";
    private static final String SUFFIX = ".lock";

    private final FileChannel channel;

    private ProcessClaim(FileChannel channel) {
        this.channel = channel;
    }

    /**
     * Claims the reader for this process.
     *
     * @return the claim, to be closed when the reader closes
     * @throws IllegalStateException when a reader of this class loader or of another holds it
     * @throws TolvexException       when the claim's file cannot be made
     */
    public static ProcessClaim acquire() {
        if (!HELD_BY_THIS_LOADER.compareAndSet(false, true)) {
            throw new IllegalStateException("a TolvexReader is open already: close it first");
        }
        try {
            return lock();
        } catch (IOException e) {
            HELD_BY_THIS_LOADER.set(false);
            throw new TolvexException("cannot claim the card reader for this process in "
                    + ExtractionFolder.base() + " (" + e.getMessage() + "): name a folder of the"
                    + " user's with -D" + NativeLibraries.EXTRACT_FOLDER_PROPERTY + "=<folder>", e);
        } catch (RuntimeException e) {
            HELD_BY_THIS_LOADER.set(false);
            throw e;
        }
    }

    private static ProcessClaim lock() throws IOException {
        Path folder = ExtractionFolder.privateFolder();
        removeLeftOvers(folder);
        Path file = folder.resolve(PREFIX + ProcessHandle.current().pid() + SUFFIX);
        FileChannel channel = FileChannel.open(file, StandardOpenOption.CREATE,
                StandardOpenOption.WRITE);
        try {
            FileLock lock = channel.tryLock();
            if (lock == null) {
                throw new IOException(file + " is locked by another process");
            }
            file.toFile().deleteOnExit();
            return new ProcessClaim(channel);
        } catch (OverlappingFileLockException e) {
            channel.close();
            throw new IllegalStateException("a TolvexReader is open already in this process, by"
                    + " another class loader (an earlier deployment of the application that is"
                    + " still running?): close that reader first; the reader library serves one"
                    + " device per process", e);
        } catch (IOException | RuntimeException e) {
            channel.close();
            throw e;
        }
    }

    // The claims of processes that are gone.
    private static void removeLeftOvers(Path folder) {
        try (DirectoryStream<Path> claims = Files.newDirectoryStream(folder,
                PREFIX + "*" + SUFFIX)) {
            for (Path claim : claims) {
                String name = claim.getFileName().toString();
                String pid = name.substring(PREFIX.length(), name.length() - SUFFIX.length());
                if (pid.matches("[0-9]{1,18}")
                        && ProcessHandle.of(Long.parseLong(pid)).isEmpty()) {
                    Files.deleteIfExists(claim);
                }
            }
        } catch (IOException e) {
            // Left-overs take no more than a name each; the claim goes on.
        }
    }

    /** Ends the claim: the next reader, of any class loader, may open. */
    @Override
    public void close() {
        HELD_BY_THIS_LOADER.set(false);
        try {
            // Closing the channel releases its lock.
            channel.close();
        } catch (IOException e) {
            // The lock is released all the same.
        }
    }
}
