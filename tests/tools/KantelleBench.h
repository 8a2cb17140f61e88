#pragma once
// A register manager with two groups and three registers for the editor's tests: CTRL (two fields, info,
// group Timers), DATA (read-only, groups Timers and Ports) and LOOSE (no group).

#include "core/KivRegManager.h"
#include "tools/Kantelle/RegRecords.h"

#include <gtest/gtest.h>

namespace kantelle {

struct Bench {
    KivRegManager manager;
    int timers = manager.addGroupName("Timers");
    int ports = manager.addGroupName("Ports");
    int ctrl = add({"CTRL", 0x10, 1, 16, REG_READ | REG_WRITE, 0x7, 0});
    int data = add({"DATA", 0x14, 1, 8, REG_READ, 0, 0});
    int loose = add({"LOOSE", 0x18, 0, 32, REG_READ | REG_WRITE, 0, 0});

    Bench() {
        addField(ctrl, {"EN", REG_READ | REG_WRITE, {{0, 1}}}, "enables");
        addField(ctrl, {"MODE", REG_WRITE | REG_FIXED0, {{4, 3}}}, "");
        manager.setRegisterHelp(ctrl, "first\nsecond");
        manager.addToGroup(ctrl, timers);
        manager.addToGroup(data, timers);
        manager.addToGroup(data, ports);
    }
    int add(const RegisterRecord& r) {
        const RegDef def = toRegDef(r);
        return manager.addRegister(&def);
    }
    void addField(int reg, const FieldRecord& f, const char* help) {
        const RegFieldDef def = toRegFieldDef(f);
        manager.setFieldHelp(reg, manager.addField(reg, &def), help);
    }
    RegisterRecord record(int reg) {
        RegDef def;
        EXPECT_TRUE(manager.getRegister(reg, &def));
        return fromRegDef(def);
    }
};

} // namespace kantelle
