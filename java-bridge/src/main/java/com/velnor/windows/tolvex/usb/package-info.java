/**
 * The bridge library's eight native methods, each one call into the reader library, reporting
 * only through its results. Programs of their own use {@link com.velnor.windows.tolvex.TolvexReader};
 * these are for code that needs the reader library's calls as they are.
 */
package com.velnor.windows.tolvex.usb;
