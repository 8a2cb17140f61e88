/*
 * Finds the shortest TMS sequence between any two TAP states and queues it as controller commands.
 * The constructor searches the transition table once from each starting state and keeps the
 * result; queue() only looks it up, so a move costs no search.
 */
#include "JtagTapPaths.h"

#include "interfaces/IOrvJtagAcc.h"

int jtagNextState(int state, bool tms) {
    static const int next[16][2] = {
        {JTAG_RUN_TEST_IDLE, JTAG_TEST_LOGIC_RESET},
        {JTAG_RUN_TEST_IDLE, JTAG_SELECT_DR},
        {JTAG_CAPTURE_DR, JTAG_SELECT_IR},
        {JTAG_SHIFT_DR, JTAG_EXIT1_DR},
        {JTAG_SHIFT_DR, JTAG_EXIT1_DR},
        {JTAG_PAUSE_DR, JTAG_UPDATE_DR},
        {JTAG_PAUSE_DR, JTAG_EXIT2_DR},
        {JTAG_SHIFT_DR, JTAG_UPDATE_DR},
        {JTAG_RUN_TEST_IDLE, JTAG_SELECT_DR},
        {JTAG_CAPTURE_IR, JTAG_TEST_LOGIC_RESET},
        {JTAG_SHIFT_IR, JTAG_EXIT1_IR},
        {JTAG_SHIFT_IR, JTAG_EXIT1_IR},
        {JTAG_PAUSE_IR, JTAG_UPDATE_IR},
        {JTAG_PAUSE_IR, JTAG_EXIT2_IR},
        {JTAG_SHIFT_IR, JTAG_UPDATE_IR},
        {JTAG_RUN_TEST_IDLE, JTAG_SELECT_DR},
    };
    return next[state & 15][tms ? 1 : 0];
}

JtagTapPaths::JtagTapPaths() {
    for (int from = 0; from < 16; ++from) {
        // Breadth first, TMS 0 before TMS 1: of equally short paths the first one found is kept.
        bool seen[16] = {};
        int queue[16];
        int head = 0, tail = 0;
        paths_[from][from] = 0;
        seen[from] = true;
        queue[tail++] = from;
        while (head < tail) {
            const int s = queue[head++];
            const int n = paths_[from][s] >> 8;
            for (int tms = 0; tms < 2; ++tms) {
                const int t = jtagNextState(s, tms != 0);
                if (seen[t])
                    continue;
                seen[t] = true;
                // The bit of step n goes to bit n, so the first move is bit 0: Run-Test/Idle to
                // Shift-DR needs TMS 1, 0, 0 and is stored as 0x301. No shortest path has more
                // than 8 bits, so the low byte holds them all.
                paths_[from][t] = std::uint16_t((n + 1) << 8 | (paths_[from][s] & 0xFF) | tms << n);
                queue[tail++] = t;
            }
        }
    }
}

void JtagTapPaths::queue(IOrvJtagLow& low, int from, int to) const {
    const int n = length(from, to);
    const int b = bits(from, to);
    if (n == 0)
        return;
    if (n < 5) {
        low.Tms(n, b);
        return;
    }
    // Shift-DR to Exit2-IR has 8 bits, 0xAF: Tms5 takes 0x0F, then Tms(3, 5) the rest.
    low.Tms5(b & 0x1F);
    if (n > 5)
        low.Tms(n - 5, b >> 5);
}
