/**
 * The back end's side of DUKPT for TolvexJ: key derivation from the base derivation key and
 * decryption of a {@link com.velnor.windows.tolvex.Swipe}'s data. For a payment back end or a
 * test, never for a till.
 */
module com.velnor.tolvex.backend {
    requires transitive com.velnor.tolvex;

    exports com.velnor.windows.tolvex.backend;
}
