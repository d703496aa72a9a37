/**
 * What the SDK needs for itself: loading the native libraries, splitting the reader's card data
 * text into its items, delivering events. Not exported by the module, and not API.
 */
package com.velnor.windows.tolvex.internal;
