#pragma once
// The connectors of the setup form: one per signal end of the 80186 event hardware, with the sides by
// which lines enter it, the heading in which they leave it, and the form control it takes over.

#include <cstdint>
#include <string>
#include <vector>

#include "KivManager/eventsetup/KivSetupRouting.h"

class KivConnector {
public:
    // Asserts that a sink has an entry side and a source a heading.
    KivConnector(std::string name, int controlId, std::uint32_t inDirection, std::uint32_t outDirection,
                 std::string inType, std::string outType);
    virtual ~KivConnector() = default;

    std::uint32_t inDirection;
    std::uint32_t outDirection;
    std::string inType;  // empty: no sink
    std::string outType; // empty: no source
    int controlId;       // 0: no place on the form
    std::string name;
};

// A connector's place on form 137: the caption names its bitmap; position in dialog units.
struct KivConnectorPlace {
    const char* name;
    int controlId;
    const char* caption;
    int x;
    int y;
    const char* inType;
    std::uint32_t inDirection;
    const char* outType;
    std::uint32_t outDirection;
};

// The form's connectors in the order they are made.
const std::vector<KivConnectorPlace>& setupConnectorPlaces();
// The bitmap's size in pixels by the caption ("CON-R", "AND-R", ...).
KivPoint connectorBitmapSize(const std::string& caption);
