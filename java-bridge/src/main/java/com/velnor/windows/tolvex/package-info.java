/**
 * The Tolvex card reader SDK: {@link com.velnor.windows.tolvex.TolvexReader} opens the reader
 * and delivers {@link com.velnor.windows.tolvex.Swipe}s, state changes and failures to the
 * listeners of its {@link com.velnor.windows.tolvex.ReaderOptions}. A swipe holds masked card
 * data, the encrypted tracks and what a back end needs to decrypt them; clear card data only
 * when the reader is set to the clear level, and never in its {@code toString()}.
 *
 * <p>Threads, errors and logging: see the overview.
 */
package com.velnor.windows.tolvex;
