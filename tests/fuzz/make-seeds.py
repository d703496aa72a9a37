#!/usr/bin/env python3
"""Writes the committed seed corpus of the fuzz targets (run from anywhere; rewrites corpus/)."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

# The card data record: text fields in order with their widths, then 13 signed 32-bit numbers.
TEXT_FIELDS = [("CardData", 768), ("CardDataMasked", 768)] + [
    (name, 256)
    for name in ("Track1 Track2 Track3 MaskedTrack1 MaskedTrack2 MaskedTrack3 Fluxmark "
                 "EncodeType FluxmarkStatus DUKPTSessionID DeviceSerial DUKPTKSN FirstName "
                 "LastName PAN Month Year").split()
]
NUMBERS = ("ReaderID FluxmarkLength FluxmarkStatusCode Track1Len Track2Len Track3Len "
           "MaskedTrack1Len MaskedTrack2Len MaskedTrack3Len EncodeTypeCode TK1DcdStatus "
           "TK2DcdStatus TK3DcdStatus CardSwipeStatus").split()
TEXT_SIZE = 4096


def record(texts, numbers):
    out = b""
    for name, width in TEXT_FIELDS:
        out += texts.get(name, b"")[:width].ljust(width, b"\0")
    out += struct.pack("<14i", *(numbers.get(name, 0) for name in NUMBERS))
    assert len(out) == 5944
    return out


def card_report_seeds():
    sample = record(
        {"CardData": b"B4111111111111111^TEST/CARD ONE^3012101?", "Track1": b"%B4111111111111111^TEST/CARD ONE^3012101?",
         "Track2": b";4111111111111111=3012101?", "MaskedTrack2": b";4111********1111=3012***?",
         "EncodeType": b"ISO/ABA", "FluxmarkStatus": b"GOOD", "DeviceSerial": b"B32A1F0001",
         "DUKPTKSN": b"FFFF9876543210E00001", "FirstName": b"CARD ONE", "LastName": b"TEST",
         "PAN": b"4111111111111111", "Month": b"12", "Year": b"30", "Fluxmark": b"9F3A11C07E"},
        {"ReaderID": 1, "FluxmarkLength": 5, "Track1Len": 40, "Track2Len": 26, "MaskedTrack2Len": 26})
    filled = b"".join(
        (name.encode() * width)[:width] for name, width in TEXT_FIELDS) + struct.pack(
        "<14i", 2**31 - 1, 256, -2**31, *([256] * 6), -1, -1, -1, -1, -2**31)
    return {
        "sample-card": sample + b"4111111111111111\r\nTEST/CARD ONE\r\n3012",
        "fields-without-nul-text-without-nul": filled + bytes(ord("0") + i % 10 for i in range(TEXT_SIZE)),
        "zero-record-empty-text": bytes(5944),
        "short-record": b"%B4111",
        "control-bytes-in-fields": record({"FirstName": b"A\r\nB\x01\xff", "PAN": b"\x80" * 255},
                                          {"ReaderID": -1}) + b"\xc3\xa9|\x00tail",
    }


def modified_utf8_seeds():
    return {
        "ascii": b"4111111111111111|TEST/CARD ONE|3012",
        "two-and-three-byte": "caf\u00e9 \u20ac".encode(),
        "four-byte": b"A\xf0\x9f\x98\x80BCD",
        "highest-code-point": b"\xf4\x8f\xbf\xbf",
        "surrogates-as-three-bytes": b"\xed\xa0\xbd\xed\xb8\x80",
        "nul-and-c0-80": b"a\x00b\xc0\x80c",
        "lone-and-truncated": b"\x80\xbf\xc3\xe2\x82\xf0\x9f\x98",
        "overlong-and-out-of-range": b"\xc1\xbf\xe0\x80\xaf\xf0\x8f\xbf\xbf\xf4\x90\x80\x80\xf5\xfe\xff",
        "every-byte": bytes(range(256)),
    }


for target, seeds in (("card_report", card_report_seeds()), ("modified_utf8", modified_utf8_seeds())):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
