package com.velnor.windows.tolvex.internal;

import com.velnor.windows.tolvex.NativeLoadException;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Optional;

/**
 * Loads the two native libraries the reader needs: the card reader's own library (Tolvex) first,
 * then the bridge (TolvexJ) that Java calls. {@code TolvexReader} and
 * {@code VelnorTolvex} call {@link #load()} themselves; a program calls it only to learn early
 * whether the libraries can be loaded.
 *
 * <p>Each library is looked for, in order:
 * <ol>
 * <li>at the path of its system property, when set: {@value #BRIDGE_PATH_PROPERTY} or
 * {@value #READER_PATH_PROPERTY} (the file itself; nothing else is tried then);
 * <li>in the folders of {@code java.library.path};
 * <li>the reader library only: beside the bridge;
 * <li>inside a jar on the class path ({@code tolvexj.jar} holds the bridge for the platforms its
 * build added: linux-x86_64, and windows-x86_64 when the win64 build's natives were given; the
 * simulated reader's jar holds its reader library), extracted and loaded as below.
 * </ol>
 *
 * <p>A library from a jar is extracted into the {@link ExtractionFolder} private to the user,
 * in the temporary folder or in the folder of {@value #EXTRACT_FOLDER_PROPERTY} (for hosts whose
 * temporary folder does not allow running code). Inside it, each library goes into a folder named
 * after the SDK's version and the library's SHA-256, so different builds never share a file and a
 * build always finds its own, and the file's SHA-256 is checked against the jar's bytes before it
 * is loaded. A further class loader of the process (a redeployed application) loads the bridge
 * from a numbered copy beside it, the first that no other loader holds.
 * A failure is not remembered: the next call tries again, so a program can fix the cause (set a
 * property, install the reader's library) and retry.
 */
public final class NativeLibraries {
    /** System property: the bridge library's file, e.g. /opt/pos/libTolvexJ.so. */
    public static final String BRIDGE_PATH_PROPERTY = "tolvexj.bridge.path";
    /** System property: the card reader library's file, e.g. /opt/pos/libTolvex.so. */
    public static final String READER_PATH_PROPERTY = "tolvexj.reader.path";
    /** System property: the folder to extract libraries from jars into, instead of java.io.tmpdir. */
    public static final String EXTRACT_FOLDER_PROPERTY = "tolvexj.extract.dir";

    private static final String BRIDGE_NAME = "TolvexJ";
    private static final String READER_NAME = "Tolvex";
    private static final String RESOURCE_FOLDER = "natives/";
    // The simulated reader's jar's module, which nothing requires: a modular till names it.
    private static final String SIMULATOR_MODULE = "com.velnor.tolvex.sim";
    // Copies of the bridge for further class loaders, each in a folder of its number.
    private static final int MOST_LOADER_COPIES = 16;
    // The JVM's words for a library that another class loader of this process has loaded.
    private static final String LOADED_BY_ANOTHER_LOADER = "already loaded in another classloader";

    // Hex digits of the library's SHA-256 in its folder's name: enough to tell builds apart.
    private static final int CONTENT_DIGITS_IN_NAME = 16;

    private static boolean loaded;

    private NativeLibraries() {
    }

    /**
     * Loads the card reader library and the bridge, unless this class loader has done so already.
     *
     * @throws NativeLoadException naming the library that could not be loaded, every place tried
     *                             and what to do
     */
    public static synchronized void load() {
        if (loaded) {
            return;
        }
        String platform = platform();
        List<String> readerPlaces = new ArrayList<>();
        // A reader library left in the extraction folder by an earlier run is no reason to use
        // it: only an installed bridge's folder counts as beside the bridge.
        Optional<Path> bridge = find(BRIDGE_NAME, BRIDGE_PATH_PROPERTY, platform, List.of(),
                new ArrayList<>(), true);
        List<Path> besideBridge = bridge.map(path -> List.of(path.toAbsolutePath().getParent()))
                .orElse(List.of());
        Optional<Path> reader = find(READER_NAME, READER_PATH_PROPERTY, platform, besideBridge, readerPlaces,
                false);
        if (reader.isEmpty()) {
            throw new NativeLoadException(System.mapLibraryName(READER_NAME), readerPlaces,
                    "Install the card reader's library and name it with -D" + READER_PATH_PROPERTY
                            + "=<file>, put its folder on java.library.path, or, to try things"
                            + " out, add the simulated reader's jar (tolvex-sim.jar) to the class"
                            + " path" + (NativeLibraries.class.getModule().isNamed()
                                    ? ", or, on the module path, resolve its module too:"
                                            + " --add-modules " + SIMULATOR_MODULE
                                    : "") + ".",
                    null);
        }
        loadFile(reader.get(), System.mapLibraryName(READER_NAME), readerPlaces, false);
        List<String> bridgePlaces = new ArrayList<>();
        bridge = find(BRIDGE_NAME, BRIDGE_PATH_PROPERTY, platform, List.of(), bridgePlaces, false);
        if (bridge.isEmpty()) {
            throw new NativeLoadException(System.mapLibraryName(BRIDGE_NAME), bridgePlaces,
                    "Use the tolvexj.jar that carries the bridge for " + platform
                            + ", name the bridge with -D" + BRIDGE_PATH_PROPERTY
                            + "=<file>, or put its folder on java.library.path.",
                    null);
        }
        loadFile(bridge.get(), System.mapLibraryName(BRIDGE_NAME), bridgePlaces, true);
        loaded = true;
    }

    /** The folder name of this machine's natives inside the jars, e.g. linux-x86_64. */
    static String platform() {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        String system = os.startsWith("windows") ? "windows" : os.startsWith("linux") ? "linux"
                : os.replaceAll("[^a-z0-9]", "");
        String machine = arch.equals("amd64") || arch.equals("x86_64") ? "x86_64" : arch;
        return system + "-" + machine;
    }

    /**
     * The library's file, found as the class comment says; each place looked at is added to
     * {@code places}. With {@code quietly}, a jar's library is neither extracted nor returned.
     */
    private static Optional<Path> find(String name, String property, String platform,
            List<Path> extraFolders, List<String> places, boolean quietly) {
        String fileName = System.mapLibraryName(name);
        String explicit = System.getProperty(property);
        if (explicit != null && !explicit.isEmpty()) {
            Path file = Path.of(explicit);
            boolean present = Files.isRegularFile(file);
            places.add("-D" + property + "=" + explicit + (present ? "" : ": no such file"));
            return present ? Optional.of(file) : Optional.empty();
        }
        List<Path> folders = new ArrayList<>();
        for (String folder : System.getProperty("java.library.path", "").split(File.pathSeparator)) {
            if (!folder.isEmpty()) {
                folders.add(Path.of(folder));
            }
        }
        folders.addAll(extraFolders);
        for (Path folder : folders) {
            Path file = folder.resolve(fileName);
            if (Files.isRegularFile(file)) {
                return Optional.of(file);
            }
            places.add(file + ": no such file" + (extraFolders.contains(folder)
                    ? " (beside the bridge)" : " (java.library.path)"));
        }
        String resource = RESOURCE_FOLDER + platform + "/" + fileName;
        if (NativeLibraries.class.getClassLoader().getResource(resource) == null) {
            places.add("class path resource " + resource + ": not in any jar");
            return Optional.empty();
        }
        if (quietly) {
            return Optional.empty();
        }
        return Optional.of(extract(resource, platform, fileName, places));
    }

    /**
     * Writes the jar's library into a folder of its version and content within the private
     * folder, unless a file of the same SHA-256 is there already, and checks the file's SHA-256
     * before handing it on.
     */
    private static Path extract(String resource, String platform, String fileName,
            List<String> places) {
        Path folder = null;
        try (InputStream in = NativeLibraries.class.getClassLoader().getResourceAsStream(resource)) {
            byte[] bytes = in.readAllBytes();
            String sha256 = LibraryFiles.sha256(bytes);
            folder = ExtractionFolder.privateFolder().resolve(version() + "-"
                    + sha256.substring(0, CONTENT_DIGITS_IN_NAME)).resolve(platform);
            Path target = Files.createDirectories(folder).resolve(fileName);
            LibraryFiles.place(target, bytes);
            if (!LibraryFiles.sha256(Files.readAllBytes(target)).equals(sha256)) {
                throw new IOException(target + " does not hold the jar's bytes (SHA-256 differs)");
            }
            return target;
        } catch (IOException | RuntimeException e) {
            Object where = folder != null ? folder : ExtractionFolder.base();
            places.add("class path resource " + resource + ": cannot extract it to " + where
                    + " (" + e + ")");
            throw new NativeLoadException(fileName, places, "Name a folder that this program"
                    + " may write to and run code from with -D" + EXTRACT_FOLDER_PROPERTY
                    + "=<folder>.", e);
        }
    }

    /**
     * The SDK's version: the module's, which a jlink image keeps, else the jar manifest's.
     *
     * @return e.g. 1.0.0, or "unversioned" for classes that carry none
     */
    public static String version() {
        Optional<String> moduleVersion = NativeLibraries.class.getModule().getDescriptor() == null
                ? Optional.empty()
                : NativeLibraries.class.getModule().getDescriptor().rawVersion();
        String manifestVersion = NativeLibraries.class.getPackage().getImplementationVersion();
        return moduleVersion.orElse(manifestVersion == null ? "unversioned" : manifestVersion);
    }

    /**
     * Loads the file into this class loader. When another class loader of the process has
     * loaded it (a redeployed application), the reader library is already there for the bridge
     * to use, and the bridge is loaded again from a copy of its own.
     */
    private static void loadFile(Path file, String fileName, List<String> places, boolean bridge) {
        try {
            System.load(file.toAbsolutePath().toString());
        } catch (UnsatisfiedLinkError e) {
            String message = String.valueOf(e.getMessage());
            if (!message.contains(LOADED_BY_ANOTHER_LOADER)) {
                places.add(file + ": " + message);
                throw new NativeLoadException(fileName, places, "The file was found but would not"
                        + " load: check that it is built for " + platform() + ", that the folder"
                        + " allows running code (else set -D" + EXTRACT_FOLDER_PROPERTY
                        + "=<folder>) and that the libraries it needs are installed.", e);
            }
            if (bridge) {
                loadCopy(file, fileName, places);
            }
        }
    }

    // Each class loader needs a file of its own; the copies are numbered and kept beside the
    // extracted bridge, so a redeploy reuses the first one no loader holds instead of leaving a
    // new one behind at every start.
    private static void loadCopy(Path file, String fileName, List<String> places) {
        Path home = file.toAbsolutePath().getParent();
        if (!home.startsWith(ExtractionFolder.base().toAbsolutePath())) {
            try {
                home = ExtractionFolder.privateFolder().resolve(version() + "-copies");
            } catch (IOException e) {
                failCopy(file, fileName, places, e);
            }
        }
        Throwable last = null;
        for (int n = 2; n <= MOST_LOADER_COPIES + 1; n++) {
            try {
                Path folder = Files.createDirectories(home.resolve("loader-" + n));
                Path copy = folder.resolve(fileName);
                LibraryFiles.place(copy, Files.readAllBytes(file));
                System.load(copy.toString());
                return;
            } catch (UnsatisfiedLinkError e) {
                last = e;
                if (!String.valueOf(e.getMessage()).contains(LOADED_BY_ANOTHER_LOADER)) {
                    break;
                }
            } catch (IOException e) {
                last = e;
                break;
            }
        }
        failCopy(file, fileName, places, last);
    }

    private static void failCopy(Path file, String fileName, List<String> places,
            Throwable cause) {
        places.add(file + ": loaded by another class loader, and a copy failed: " + cause);
        throw new NativeLoadException(fileName, places, "Name a folder that this program"
                + " may write to and run code from with -D" + EXTRACT_FOLDER_PROPERTY
                + "=<folder>.", cause);
    }
}
