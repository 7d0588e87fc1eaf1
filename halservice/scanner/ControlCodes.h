// The control codes a client runs on the scanner thread through Control2.
#pragma once

#include "platform/base/wintypes.h"

enum HALControlCode : DWORD {
    HCC_STOP_ADF = 0,
    HCC_SET_LCD_IMAGE = 2,
    HCC_SET_LCD_COLOR = 3,
    HCC_READ_DOCUMENT = 4,
    HCC_CLEAR_WINDOW = 5,
    HCC_FLUSH_KEY_EVENTS = 6,
    HCC_READ_KEY_STATE = 7,
    HCC_RESET_LCD = 8,
    HCC_READ_SUPPORT_INFO = 9,
    HCC_GET_COUNTER = 10,
    HCC_GET_FIRMWARE_VERSION = 11,
    HCC_DOWNLOAD_FIRMWARE = 12,
    HCC_GAMMA_CHANNEL1 = 13,
    HCC_GAMMA_CHANNEL2 = 14,
    HCC_GAMMA_CHANNEL3 = 15,
    HCC_GAMMA_GRAY = 16,
    // Why the last band or configuration failed with a scanner error, where
    // the scanner's answers (not its sense) tell: output byte 0 is a
    // ScannerFailureCause. Far from the others, which may grow.
    HCC_GET_FAILURE_CAUSE = 0x100,
};

// What HCC_GET_FAILURE_CAUSE answers.
enum ScannerFailureCause : BYTE {
    kCauseNotKnown = 0,
    kCauseStayedBusy = 1,       // it answered BUSY for longer than the service waits
    kCauseStoppedAnswering = 2, // a command it took was never answered
};
