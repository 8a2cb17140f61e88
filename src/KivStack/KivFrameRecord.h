#pragma once
// One function frame as the stack unwinders find it: the function's symbol record, its innermost block
// and, once asked for, its name. Records are copied whole and own nothing.

#include "KivDb/KivDbContent.h"

#include <cstdint>

class KivSymBase;
template <class T> class KivGate;

struct KivFrameRecord {
    static constexpr std::uint32_t noBlock = 0xFFFFFFFFu;
    static constexpr std::size_t nameSize = 256; // terminator included

    std::uint32_t valid = 0;
    std::uint32_t function[kivdb::symb::COLUMNS] = {};
    std::uint32_t found = 0;
    std::uint32_t block = noBlock;
    std::uint32_t blockRecord[kivdb::bloc::COLUMNS] = {};
    std::uint32_t nameCached = 0;
    char name[nameSize] = {};
    KivGate<KivSymBase>* symGate = nullptr;
};
