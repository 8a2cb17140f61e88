/*
 * Connects the match dialog to the engine by passing each call on with the object index, turning
 * the engine's pointer and count into a vector and back.
 */
#include "KivSetup/KivCevMatchServer.h"

#include "KivTrace/events/CevServEngine.h"

bool KivCevMatchServer::matchObject(std::int32_t index, int& patternWidth) {
    // The object must exist and be a Match object; otherwise patternWidth is left as it was.
    const CevObject* object = engine_.getObject(index);
    if (object == nullptr || object->kind != CevMatch)
        return false;
    patternWidth = object->patternBits;
    return true;
}

std::vector<CevServMatch> KivCevMatchServer::matches(std::int32_t index) {
    std::int32_t count = 0;
    const CevServMatch* entries = engine_.getMatches(index, count);
    if (entries == nullptr || count <= 0)
        return {};
    return {entries, entries + count};
}

bool KivCevMatchServer::setMatches(std::int32_t index, const std::vector<CevServMatch>& entries) {
    return engine_.setMatches(index, static_cast<std::int32_t>(entries.size()), entries.data());
}

bool KivCevMatchServer::parseValue(const std::string& text, std::uint32_t& value, std::string& error) {
    return engine_.evaluate(text, value, error);
}
