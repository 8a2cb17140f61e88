#pragma once
// The register editor's choices (access, volatile, read on demand, refresh, save, init, the current field's
// access and fixed state), their translation from and to attribute bits, and the rules that tie them
// together after every click.

#include <cstdint>

namespace kantelle {

enum class Access { ReadWrite, ReadOnly, WriteOnly };
enum class Refresh { None, Myself, Group, All };
enum class Save { None, Current, ReadAndSave };
enum class InitMode { None, Restore, Init };
enum class Fixed { None, Zero, One };

struct Choices {
    Access access = Access::ReadWrite;
    bool isVolatile = false;
    bool readOnDemand = false;
    Refresh refresh = Refresh::All;
    bool refreshMemory = true;
    Save save = Save::Current;
    InitMode init = InitMode::None;
    bool hasFields = false;
    Access fieldAccess = Access::ReadWrite;
    Fixed fixed = Fixed::None;
    bool operator==(const Choices&) const = default;
};

// Which controls a user can change.
struct Enables {
    bool isVolatile = true;
    bool readOnDemand = true;
    bool refresh = true; // the four refresh radios
    bool refreshMyself = true;
    bool refreshMemory = true;
    bool save = true;
    bool init = true;
    bool restore = true;
    bool initialValue = true;
    bool fieldControls = true;
    bool fieldAccess = true;
    bool fixed = true;
    bool operator==(const Enables&) const = default;
};

Access accessOf(std::uint32_t attributes);
// The register's choices as its attributes give them; the field part stays as it is.
void takeRegisterAttributes(Choices& choices, std::uint32_t attributes);
void takeFieldAttributes(Choices& choices, std::uint32_t attributes);

// Applies the rules to the choices and gives the enables. A group of controls that was disabled before
// (`before`) and is enabled again takes its state from the register's attributes once more.
Enables applyRules(Choices& choices, const Enables& before, std::uint32_t registerAttributes,
                   std::uint32_t fieldAttributes);

// The attributes the choices give: `loaded` keeps its display type; refresh and init bits only for a
// writable register, volatile, read on demand and save bits only for a readable one, and "No save" for a
// write-only one, which is never saved.
std::uint32_t registerAttributes(const Choices& choices, std::uint32_t loaded);
std::uint32_t fieldAttributes(const Choices& choices);

} // namespace kantelle
