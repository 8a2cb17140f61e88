// An events description: compiled, built into an engine's layout, its controls created and every control
// set to a few values so that the conditions propagate, and the setup listed.

#include <cstdint>
#include <sstream>
#include <string>

#include "KivTrace/events/CevServEngine.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
    auto tree = std::make_unique<DefComp>();
    if (tree->Compile(&scan))
        return 0;
    CevServEngine engine;
    std::string error;
    if (!engine.loadDefinition(std::move(tree), nullptr, error))
        return 0;
    engine.createControls();
    std::string name;
    for (std::int32_t i = 0; i < engine.objectCount(); ++i) {
        engine.getObjectCommandName(i, name);
        if (engine.isControl(i))
            for (std::uint32_t value : {0u, 1u, 2u, 7u})
                engine.setValue(i, "", value);
    }
    for (std::int32_t i = 0; i < engine.linkCount(); ++i) {
        const CevLink& link = *engine.getLink(i);
        std::string input;
        engine.getObjectCommandName(link.to, input);
        engine.getObjectCommandName(link.from, name);
        engine.setLink(input, name, error);
    }
    engine.hasBreakLink();
    engine.execute("check", error, 0);
    std::ostringstream out;
    engine.saveScript(out, 1);
    engine.clear();
    engine.destroyControls();
    return 0;
}
