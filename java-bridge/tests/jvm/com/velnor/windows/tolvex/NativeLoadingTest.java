package com.velnor.windows.tolvex;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * How the jar finds and loads its native libraries, each case in a JVM of its own with no
 * java.library.path, from the jars the build made (named by system properties of the test run).
 */
class NativeLoadingTest {
    private static final String JAR = System.getProperty("tolvexj.test.jar");
    private static final String CLASSES_JAR = System.getProperty("tolvexj.test.classes.jar");
    private static final String SIM_JAR = System.getProperty("tolvexj.test.sim.jar");
    private static final String PROBE_JAR = System.getProperty("tolvexj.test.probe.jar");
    private static final long PROCESS_WAIT_SECONDS = 60;

    @TempDir
    static Path scratch;

    /** A case: its jars, JVM options and probe argument, and the texts its output must hold. */
    static Stream<Arguments> cases() throws IOException {
        Path notAFolder = Files.writeString(scratch.resolve("not-a-folder"), "");
        return Stream.of(
                Arguments.of("the jars alone", List.of(JAR, SIM_JAR), List.of(), "",
                        List.of("opened: TolvexSim 1.0, product id ")),
                Arguments.of("bridge missing", List.of(CLASSES_JAR, SIM_JAR), List.of(), "",
                        List.of("NativeLoadException: cannot load libTolvexJ.so; tried:",
                                "class path resource natives/linux-x86_64/libTolvexJ.so: not in any jar",
                                "-Dtolvexj.bridge.path=<file>")),
                Arguments.of("reader library missing", List.of(JAR), List.of(), "",
                        List.of("NativeLoadException: cannot load libTolvex.so; tried:",
                                "class path resource natives/linux-x86_64/libTolvex.so: not in any jar",
                                "-Dtolvexj.reader.path=<file>", "tolvex-sim.jar")),
                Arguments.of("unwritable extraction folder", List.of(JAR, SIM_JAR),
                        List.of("-Dtolvexj.extract.dir=" + notAFolder.resolve("sub")), "",
                        List.of("NativeLoadException: cannot load libTolvex.so; tried:",
                                "cannot extract it to " + notAFolder.resolve("sub"),
                                "-Dtolvexj.extract.dir=<folder>")),
                Arguments.of("bridge property naming a missing file", List.of(JAR, SIM_JAR),
                        List.of("-Dtolvexj.bridge.path=" + scratch.resolve("libTolvexJ.so")), "",
                        List.of("cannot load libTolvexJ.so; tried:\n  - -Dtolvexj.bridge.path="
                                + scratch.resolve("libTolvexJ.so") + ": no such file")),
                Arguments.of("retry once the cause is fixed", List.of(JAR, SIM_JAR), List.of(),
                        "retry", List.of("bare bridge class failed: UnsatisfiedLinkError\n"
                                + "opened: TolvexSim 1.0, product id ")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void loading(String name, List<String> jars, List<String> options, String argument,
            List<String> expected) throws Exception {
        // A folder of its own, so that no earlier case's extracted libraries are found.
        Path extracted = Files.createTempDirectory(scratch, "extracted");
        String output = runProbe(jars, options, argument, extracted);
        assertAll(expected.stream().map(text -> (Executable) () -> assertTrue(output.contains(text),
                "expected \"" + text + "\" in:\n" + output)));
    }

    // A private folder that another user could write to is never used: the libraries go into a
    // fresh private one; and an extracted file that no longer holds the jar's bytes is written
    // anew before it is loaded.
    @Test
    void extractionTrustsOnlyAPrivateFolderAndCheckedFiles() throws Exception {
        Path extracted = Files.createTempDirectory(scratch, "extracted");
        Path shared = Files.createDirectory(extracted.resolve("tolvexj-"
                + System.getProperty("user.name")));
        Files.setPosixFilePermissions(shared, PosixFilePermissions.fromString("rwxrwxrwx"));
        String output = runProbe(List.of(JAR, SIM_JAR), List.of(), "", extracted);
        assertTrue(output.contains("opened: TolvexSim 1.0"), output);
        try (Stream<Path> inShared = Files.list(shared)) {
            assertEquals(List.of(), inShared.toList(), "extracted into a folder others may write");
        }
        // The same private folder at every start, beside the shared one.
        List<Path> afterOneStart = filesIn(extracted);
        assertTrue(afterOneStart.contains(Path.of("tolvexj-" + System.getProperty("user.name")
                + "-2")), afterOneStart.toString());
        runProbe(List.of(JAR, SIM_JAR), List.of(), "", extracted);
        assertEquals(afterOneStart, filesIn(extracted));

        Path own = Files.createTempDirectory(scratch, "extracted");
        assertTrue(runProbe(List.of(JAR, SIM_JAR), List.of(), "", own).contains("opened: "));
        Path privateFolder = own.resolve("tolvexj-" + System.getProperty("user.name"));
        assertEquals(PosixFilePermissions.fromString("rwx------"),
                Files.getPosixFilePermissions(privateFolder));
        List<Path> bridges;
        try (Stream<Path> files = Files.walk(privateFolder)) {
            bridges = files.filter(file -> file.endsWith("libTolvexJ.so")).toList();
        }
        assertEquals(1, bridges.size(), bridges.toString());
        Files.writeString(bridges.get(0), "not the bridge");
        output = runProbe(List.of(JAR, SIM_JAR), List.of(), "", own);
        assertTrue(output.contains("opened: TolvexSim 1.0"), output);
    }

    private static String runProbe(List<String> jars, List<String> options, String argument,
            Path extracted) throws Exception {
        List<String> command = new ArrayList<>(List.of(
                Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni",
                "-Dtolvexj.extract.dir=" + extracted));
        command.addAll(options);
        List<String> classPath = new ArrayList<>(jars);
        classPath.add(PROBE_JAR);
        command.addAll(List.of("-cp", String.join(File.pathSeparator, classPath),
                LoadProbe.class.getName()));
        if (!argument.isEmpty()) {
            command.add(argument);
        }
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        boolean ended = process.waitFor(PROCESS_WAIT_SECONDS, TimeUnit.SECONDS);
        if (!ended) {
            process.destroyForcibly();
        }
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(ended, "still running after " + PROCESS_WAIT_SECONDS + " s:\n" + output);
        return output;
    }

    // A redeployed application: each class loader has its own classes, and the bridge loads
    // into each (the reader library, already in the process, is shared).
    @Test
    void twoClassLoadersEachOpenTheReader() throws Exception {
        URL[] jars = {Path.of(JAR).toUri().toURL(), Path.of(SIM_JAR).toUri().toURL()};
        try (URLClassLoader first = new URLClassLoader(jars, ClassLoader.getPlatformClassLoader());
                URLClassLoader second = new URLClassLoader(jars, ClassLoader.getPlatformClassLoader())) {
            for (URLClassLoader loader : List.of(first, second)) {
                Class<?> readerClass = loader.loadClass(TolvexReader.class.getName());
                Method open = readerClass.getMethod("open");
                Method sendCommand = readerClass.getMethod("sendCommand", String.class);
                try (AutoCloseable reader = (AutoCloseable) open.invoke(null)) {
                    assertEquals("TolvexSim 1.0", sendCommand.invoke(reader, "version"));
                }
            }
        }
    }

    // A second class loader's open is refused while the first reader works on, and opens once
    // it is closed; a second start of the program makes no new file or folder.
    @Test
    void aSecondClassLoadersOpenIsRefusedWhileTheFirstReaderWorksOn() throws Exception {
        Path extracted = Files.createTempDirectory(scratch, "extracted");
        List<String> options = List.of("-Dtolvexj.test.jar=" + JAR,
                "-Dtolvexj.test.sim.jar=" + SIM_JAR);
        String output = runProbe(List.of(JAR, SIM_JAR), options, "two-loaders", extracted);
        assertAll(() -> assertTrue(output.contains("first opened: TolvexSim 1.0\n"
                        + "second refused: java.lang.IllegalStateException: a TolvexReader is"
                        + " open already in this process, by another class loader"), output),
                () -> assertTrue(output.contains("first still works: TolvexSim 1.0\n"
                        + "second opened once the first closed: TolvexSim 1.0\n"), output));
        List<Path> afterOneStart = filesIn(extracted);
        assertEquals(1, afterOneStart.stream().filter(file -> file.endsWith("libTolvex.so"))
                .count(), afterOneStart.toString());
        runProbe(List.of(JAR, SIM_JAR), options, "two-loaders", extracted);
        assertEquals(afterOneStart, filesIn(extracted));
    }

    // Anyone could replace the private folder in a folder anyone may write to without the
    // sticky bit: the libraries are not extracted there.
    @Test
    void aBaseFolderAnyoneMayWriteToWithoutTheStickyBitIsRefused() throws Exception {
        Path extracted = Files.createTempDirectory(scratch, "extracted");
        Files.setPosixFilePermissions(extracted, PosixFilePermissions.fromString("rwxrwxrwx"));
        String output = runProbe(List.of(JAR, SIM_JAR), List.of(), "", extracted);
        assertAll(() -> assertTrue(output.contains("NativeLoadException: cannot load libTolvex.so"),
                        output),
                () -> assertTrue(output.contains(extracted + " may be written by anyone and has no"
                        + " sticky bit"), output));
        try (Stream<Path> inside = Files.list(extracted)) {
            assertEquals(List.of(), inside.toList());
        }
    }

    private static List<Path> filesIn(Path folder) throws IOException {
        try (Stream<Path> files = Files.walk(folder)) {
            return files.map(folder::relativize).sorted().toList();
        }
    }
}
