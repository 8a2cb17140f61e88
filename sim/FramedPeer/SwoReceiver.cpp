/*
 * Runs SWO register commands out of a byte stream that may be cut anywhere. Whole commands are
 * carried out and dropped in order, and an unfinished tail waits in pending_ for the next call.
 */
#include "SwoReceiver.h"

namespace sim {

int SwoReceiver::indexOf(unsigned char code) {
    if (code >= 0x20 && code <= 0x27)
        return code - 0x20;
    // 0x30 - 0x28 is 8, so this range goes on where the first one ends.
    if (code >= 0x30 && code <= 0x37)
        return code - 0x28;
    return -1;
}

std::vector<unsigned char> SwoReceiver::operator()(const std::vector<unsigned char>& bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<unsigned char> answer;
    std::size_t at = 0;
    while (at < pending_.size()) {
        const unsigned char command = pending_[at];
        const std::size_t length = command == 0x1F ? 3 : command == 0x1E ? 2 : 1;
        if (at + length > pending_.size())
            break;
        const int index = length > 1 ? indexOf(pending_[at + 1]) : -1;
        // A command with an unknown code is still skipped at its full length, without an answer,
        // so its operands are not taken for commands.
        if (command == 0x1F && index >= 0) {
            registers[static_cast<std::size_t>(index)] = pending_[at + 2];
            if (index == 0 && pending_[at + 2] == 0) {
                answer.insert(answer.end(), buffered.begin(), buffered.end());
                buffered.clear();
            }
        } else if (command == 0x1E && index >= 0) {
            answer.push_back(registers[static_cast<std::size_t>(index)]);
        }
        at += length;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    return answer;
}

} // namespace sim
