// Report texts shared by the native and the end-to-end tests, spelled out byte for byte.
#pragma once

// A record left as the caller zero-filled it.
inline const char *const ZERO_RECORD_ROWS =
    "TolvexGetCardData:\r\n"
    "ReaderID:0,00\r\n"
    "CardSwipeStatus:0\r\n"
    "CardData:\r\n"
    "\r\n"
    "CardDataMasked:\r\n"
    "TK1DcdStatus=0,TK2DcdStatus=0,TK3DcdStatus=0\r\n"
    "DeviceSerial:\r\n"
    "EncodeType=,0\r\n"
    "DUKPTKSN:\r\n"
    "FirstName:\r\n"
    "LastName:\r\n"
    "Year:\r\n"
    "Month:\r\n"
    "PAN:\r\n"
    "DUKPTSessionID:\r\n"
    "Track1Len=0,Track2Len=0,Track3Len=0\r\n"
    "MaskedTrack1Len=0,MaskedTrack2Len=0,MaskedTrack3Len=0\r\n"
    "Track1:\r\n"
    "Track2:\r\n"
    "Track3:\r\n"
    "Masked Track1:\r\n"
    "Masked Track2:\r\n"
    "Masked Track3:\r\n"
    "Fluxmark:\r\n"
    "FluxmarkLength:0\r\n"
    "FluxmarkStatus=,0\r\n";
