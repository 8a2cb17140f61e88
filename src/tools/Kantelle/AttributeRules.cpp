/*
 * Translates attribute bits into editor choices, ties the choices together and turns them back
 * into bits. A caller first takes the register's and the field's attributes into one Choices, then
 * runs applyRules after each change. It hands in the Enables of the previous call, so that
 * controls coming alive again can be told from those that stayed enabled. No state is kept here
 * between calls; it travels in the arguments.
 */
#include "tools/Kantelle/AttributeRules.h"

#include "tools/Kantelle/RegRecords.h"

namespace kantelle {

Access accessOf(std::uint32_t attributes) {
    const bool read = (attributes & REG_READ) != 0;
    const bool write = (attributes & REG_WRITE) != 0;
    // Both bits or neither give ReadWrite, so attributes of 0 mean full access.
    if (read && !write)
        return Access::ReadOnly;
    if (write && !read)
        return Access::WriteOnly;
    return Access::ReadWrite;
}

namespace {

Refresh refreshOf(std::uint32_t a) {
    // The first bit found wins: with both the none and the group bit set the result is None. No
    // bit at all means All.
    if (a & REG_REFRESH_NONE)
        return Refresh::None;
    if (a & REG_REFRESH_MYSELF)
        return Refresh::Myself;
    if (a & REG_REFRESH_GROUP)
        return Refresh::Group;
    return Refresh::All;
}

Save saveOf(std::uint32_t a) {
    if (a & REG_NOSAVE)
        return Save::None;
    if (a & REG_READSAVE)
        return Save::ReadAndSave;
    return Save::Current;
}

InitMode initOf(std::uint32_t a) {
    if (a & REG_RESTORE)
        return InitMode::Restore;
    if (a & REG_INIT)
        return InitMode::Init;
    return InitMode::None;
}

Fixed fixedOf(std::uint32_t a) {
    if (a & REG_FIXED0)
        return Fixed::Zero;
    if (a & REG_FIXED1)
        return Fixed::One;
    return Fixed::None;
}

} // namespace

void takeRegisterAttributes(Choices& c, std::uint32_t a) {
    c.access = accessOf(a);
    c.isVolatile = (a & REG_VOLATILE) != 0;
    c.readOnDemand = (a & REG_ONDEMAND) != 0;
    c.refresh = refreshOf(a);
    // Refresh all has two forms: no refresh bit set includes memory, REG_REFRESH_ALLREG alone
    // leaves memory out.
    c.refreshMemory =
        (a & (REG_REFRESH_NONE | REG_REFRESH_MYSELF | REG_REFRESH_GROUP | REG_REFRESH_ALLREG)) == 0;
    c.save = saveOf(a);
    c.init = initOf(a);
}

void takeFieldAttributes(Choices& c, std::uint32_t a) {
    c.fieldAccess = accessOf(a);
    c.fixed = fixedOf(a);
}

Enables applyRules(Choices& c, const Enables& before, std::uint32_t reg, std::uint32_t field) {
    Enables e;
    // Re-enabled groups first take the register's state again, then the rules below hold.
    const Access access = c.access;
    // A scratch copy: only groups that are enabled again are copied from it, so the access just
    // clicked stays in c.
    Choices loaded = c;
    takeRegisterAttributes(loaded, reg);
    takeFieldAttributes(loaded, field);
    const bool writeOnly = access == Access::WriteOnly;
    const bool readOnly = access == Access::ReadOnly;
    e.isVolatile = e.readOnDemand = !writeOnly;
    e.save = !writeOnly;
    e.refresh = !readOnly;
    e.init = !readOnly;
    if (e.isVolatile && !before.isVolatile)
        c.isVolatile = loaded.isVolatile;
    if (e.readOnDemand && !before.readOnDemand)
        c.readOnDemand = loaded.readOnDemand;
    // Going from WriteOnly to ReadWrite, before.save is false and e.save is true, so the save
    // choice comes back from the attributes instead of staying at the None forced below.
    if (e.save && !before.save)
        c.save = loaded.save;
    if (e.refresh && !before.refresh) {
        c.refresh = loaded.refresh;
        c.refreshMemory = loaded.refreshMemory;
    }
    if (e.init && !before.init)
        c.init = loaded.init;

    if (writeOnly) {
        c.isVolatile = c.readOnDemand = false;
        c.save = Save::None;
        if (c.init == InitMode::Restore)
            c.init = InitMode::None;
    }
    if (readOnly) {
        c.refresh = Refresh::None;
        c.refreshMemory = false;
        c.init = InitMode::None;
    }
    e.refreshMyself = e.refresh && access == Access::ReadWrite;
    e.restore = e.init && access == Access::ReadWrite;
    // Refresh myself needs a register that is both readable and writable. A WriteOnly register
    // that had it falls to All, which in turn enables the memory box, so this must come before
    // that test.
    if (!e.refreshMyself && c.refresh == Refresh::Myself)
        c.refresh = Refresh::All;
    if (!e.restore && c.init == InitMode::Restore)
        c.init = InitMode::None;
    e.refreshMemory = e.refresh && c.refresh == Refresh::All;
    if (!e.refreshMemory)
        c.refreshMemory = false;
    e.initialValue = c.init == InitMode::Init;

    e.fieldControls = c.hasFields;
    e.fieldAccess = c.hasFields && access == Access::ReadWrite;
    if (c.hasFields && e.fieldAccess && !before.fieldAccess)
        c.fieldAccess = loaded.fieldAccess;
    // A register of one direction forces the same on its field. The fixed test below must see the
    // forced value: a ReadOnly register with fields has the fixed controls enabled.
    if (access != Access::ReadWrite)
        c.fieldAccess = access;
    e.fixed = c.hasFields && c.fieldAccess != Access::ReadWrite;
    if (!e.fixed)
        c.fixed = Fixed::None;
    return e;
}

namespace {

std::uint32_t bitIf(bool on, std::uint32_t bit) {
    return on ? bit : 0u;
}

} // namespace

std::uint32_t registerAttributes(const Choices& c, std::uint32_t loaded) {
    std::uint32_t a = loaded & REG_DISP_MASK;
    const bool readable = c.access != Access::WriteOnly;
    const bool writable = c.access != Access::ReadOnly;
    a |= bitIf(readable, REG_READ) | bitIf(writable, REG_WRITE);
    if (readable) {
        a |= bitIf(c.isVolatile, REG_VOLATILE) | bitIf(c.readOnDemand, REG_ONDEMAND);
        // Save::Current has no bit of its own; saveOf reads the absence of both bits as Current.
        a |= bitIf(c.save == Save::None, REG_NOSAVE) | bitIf(c.save == Save::ReadAndSave, REG_READSAVE);
    } else {
        a |= REG_NOSAVE;
    }
    if (writable) {
        a |= bitIf(c.refresh == Refresh::None, REG_REFRESH_NONE) |
             bitIf(c.refresh == Refresh::Myself, REG_REFRESH_MYSELF) |
             bitIf(c.refresh == Refresh::Group, REG_REFRESH_GROUP) |
             bitIf(c.refresh == Refresh::All && !c.refreshMemory, REG_REFRESH_ALLREG);
        a |= bitIf(c.init == InitMode::Restore, REG_RESTORE) | bitIf(c.init == InitMode::Init, REG_INIT);
    }
    return a;
}

std::uint32_t fieldAttributes(const Choices& c) {
    std::uint32_t a = bitIf(c.fieldAccess != Access::WriteOnly, REG_READ) |
                      bitIf(c.fieldAccess != Access::ReadOnly, REG_WRITE);
    a |= bitIf(c.fixed == Fixed::Zero, REG_FIXED0) | bitIf(c.fixed == Fixed::One, REG_FIXED1);
    return a;
}

} // namespace kantelle
