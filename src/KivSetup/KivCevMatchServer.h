#pragma once
// The match dialog in complex-event mode works on one Match object of a target's complex-events engine:
// its pattern width, its entries, and the engine's evaluator for the values typed.

#include "KivManager/eventsetup/KivMatchList.h"

class CevServEngine;

class KivCevMatchServer final : public KivMatchServer {
public:
    // The engine is not owned and must outlive the dialog.
    explicit KivCevMatchServer(CevServEngine& engine) : engine_(engine) {}

    bool matchObject(std::int32_t index, int& patternWidth) override;
    std::vector<CevServMatch> matches(std::int32_t index) override;
    bool setMatches(std::int32_t index, const std::vector<CevServMatch>& entries) override;
    // Without an evaluator the engine reads no numbers: every text passes as 0.
    bool parseValue(const std::string& text, std::uint32_t& value, std::string& error) override;

private:
    CevServEngine& engine_;
};
