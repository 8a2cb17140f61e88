#pragma once
// The texts of the JTAG result codes 0 to -18: a one-line text, or a long one with advice on what to
// try. Front ends show the codes of the access and of the chain tests through these texts.

// `longText` non-zero asks for the long text. Code 0 gives "", codes outside 0..-18 a fixed text.
const char* JtagErrorText(int code, int longText);

// The result codes themselves.
enum JtagResult {
    JTAG_OK = 0,
    JTAG_ERR_RTCK = -1,
    JTAG_ERR_TRST_LOW = -2,
    JTAG_ERR_PATTERN = -3,
    JTAG_ERR_TDO_LOW = -4,
    JTAG_ERR_TDO_HIGH = -5,
    JTAG_ERR_DEVICE_COUNT = -6,
    JTAG_ERR_NO_ACCESS = -7,
    JTAG_ERR_NO_POWER = -8,
    JTAG_ERR_POWER_LOST = -9,
    JTAG_ERR_OCCASIONAL = -10,
    JTAG_ERR_LINK_LOST = -11,
    JTAG_ERR_SWD_FIRMWARE = -12,
    JTAG_ERR_SWD_PROBE = -13,
    JTAG_ERR_SWD_PARITY = -14,
    JTAG_ERR_DP_IDCODE = -15,
    JTAG_ERR_DP_UNSUPPORTED = -16,
    JTAG_ERR_INIT_SYNTAX = -17,
    JTAG_ERR_INIT_FAILED = -18,
};
