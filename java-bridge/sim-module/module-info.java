/**
 * The simulated Tolvex card reader's library, for tests and try-outs; never for a till. The
 * module holds no classes: the SDK finds the library in it (natives/PLATFORM/) and extracts it.
 * Nothing requires it, so a till on the module path resolves it with
 * {@code --add-modules com.velnor.tolvex.sim}. Its commands are in tolvex-sim/simulated-reader.md.
 */
module com.velnor.tolvex.sim {
}
