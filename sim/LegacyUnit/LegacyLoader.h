#pragma once
// The boot loader of an older unit (WEX or QVTnet) as a byte stream: BOOT answered "*** LOADER", INIT,
// LOAD frames checked by their sum and answered with a status character (split into acknowledged
// 2048-byte pieces when the unit splits), JUMP answered by the restart banner, INFO by the
// identification, and after a restart the QVT framed check and the old WEX51 monitor's "dump". Every
// answer can be made wrong or left out.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sim {

class LegacyLoader {
public:
    struct Load {
        std::uint32_t address = 0, length = 0, control = 0;
        std::vector<std::uint8_t> data;
        bool sumOk = false;
    };

    // Bytes from the host; the answer the unit sends back at once.
    std::vector<std::uint8_t> take(const std::uint8_t* bytes, std::size_t count);

    void setInfo(const std::string& info) { info_ = info; }
    void setBanner(const std::string& banner) { banner_ = banner; }
    void setQvt(bool qvt) { qvt_ = qvt; }
    void setSplit(bool split) { split_ = split; }
    // The memory the old WEX51's monitor dumps at 90..9f.
    void setDump(const std::string& line) { dump_ = line; }

    // Faults: BOOTs left unanswered; status characters for the next LOADs (each used once; "" for
    // silence); split acknowledgements for the next pieces (each used once; '\0' for silence); the
    // answer to the QVT check; no restart banner.
    void ignoreBoots(int count) { ignoredBoots_ = count; }
    void queueStatus(const std::string& status) { statuses_.push_back(status); }
    void queueSplitCode(char code) { splitCodes_.push_back(code); }
    void setQvtCheckAnswer(const std::string& answer) { qvtCheck_ = answer; }

    const std::vector<Load>& loads() const { return loads_; }
    // The unit's flash after the loads that were acknowledged "0".
    const std::map<std::uint32_t, std::uint8_t>& memory() const { return memory_; }
    int boots() const { return boots_; }
    int inits() const { return inits_; }
    int jumps() const { return jumps_; }
    const std::string& received() const { return received_; }

private:
    void command(std::vector<std::uint8_t>& out);
    void finishLoad(std::vector<std::uint8_t>& out);

    std::string info_ = "WEX51 LOADER";
    std::string banner_ = "\r\nWEX51 V3.1 FIRM-2A SN1234\r\n";
    std::string dump_ = "0090   00-11-22-33-44-55-66-77-88-99-aa-bb-cc-dd-ee-ff \r\n";
    std::string qvtCheck_ = "#QVTNET FIRM 2.0";
    bool qvt_ = false, split_ = false;
    int ignoredBoots_ = 0;
    std::deque<std::string> statuses_;
    std::deque<char> splitCodes_;

    enum class State { Text, LoadHeader, LoadData, LoadSum };
    State state_ = State::Text;
    std::string text_;
    std::string header_;
    Load load_;
    std::string sum_;
    bool running_ = false;

    std::vector<Load> loads_;
    std::map<std::uint32_t, std::uint8_t> memory_;
    int boots_ = 0, inits_ = 0, jumps_ = 0;
    std::string received_;
};

} // namespace sim
