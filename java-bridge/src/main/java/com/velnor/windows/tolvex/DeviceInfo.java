package com.velnor.windows.tolvex;

/**
 * What the reader reports about itself.
 *
 * @param productId the product id the reader library reports (0 when it reports none)
 * @param version   the reader's reply to the "version" command; empty when it gave none or
 *                  refused it
 */
public record DeviceInfo(int productId, String version) {
}
