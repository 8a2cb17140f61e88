#pragma once
// The coverage server as the code window reads it to mark executed lines. The window declares that
// interface itself, above this folder; it instantiates this adapter with it.

#include "KivTrace/coverage/OrvCvrgServer.h"

template <class Marks> class OrvCvrgServerMarks : public Marks {
public:
    explicit OrvCvrgServerMarks(OrvCvrgServer& server) : server_(server) {}
    virtual ~OrvCvrgServerMarks() = default;

    std::int32_t holeCount(std::uint32_t first, std::uint32_t last) override {
        return server_.HoleCount(first, last);
    }
    std::int32_t findRange(std::uint32_t& start, std::uint32_t& end) override {
        return server_.FindRange(-1, start, end);
    }
    std::uint32_t getChangeCount() override { return server_.ChangeCount(); }
    std::int32_t getState() override { return server_.State(); }

private:
    OrvCvrgServer& server_;
};
