/*
 * Presents six element accessors as one, by passing a call on to one of them or by merging their
 * answers. parseKey tries the elements in index order and stores the first that accepts the text
 * in the key's joinElement; calls about a bound key then reach that element through forward, so
 * parseKey has to succeed first. Enumeration keeps its place in joinEnumElement instead, so
 * listing names leaves joinElement alone.
 */
#include "KivSym/KivSymAccJoin.h"

#include "core/KivframeDebug.h"

#include <algorithm>

KivSymAccJoin::KivSymAccJoin(std::string_view name, int model) : KivSymAcc(name, model, 1) {
    for (int i = 0; i < elementCount; ++i)
        elements_[std::size_t(i)] =
            std::make_unique<KivGate<KivSymAcc>>(std::string(name) + ".elem" + std::to_string(i));
}

KivSymAccJoin::~KivSymAccJoin() {
    // Called here because the gates still exist; members are destroyed only after the destructor
    // body.
    shutdown();
    for (int i = elementCount - 1; i >= 0; --i)
        elements_[std::size_t(i)].reset();
}

// A null key, an index outside 0 to 5 and a gate that yields no server all end in the same log
// line and fallback. The element stays held until the operation has returned.
template <class Result, class Operation>
Result KivSymAccJoin::forward(KivExprValue* key, Result fallback, Operation operation) {
    const std::int32_t index = key ? key->joinElement : -1;
    if (index >= 0 && index < elementCount) {
        KivKey<KivSymAcc> element(*elements_[std::size_t(index)]);
        if (element)
            return operation(*element);
    }
    KIV_LOG(2, "Cannot get key to elem");
    return fallback;
}

// The newest age among the connected elements, or 0 when none is connected: ages 4, 9 and 7 give
// 9.
std::uint32_t KivSymAccJoin::getAge() {
    std::uint32_t age = 0;
    for (auto& gate : elements_)
        if (KivKey<KivSymAcc> element{*gate})
            age = std::max(age, element->getAge());
    return age;
}

// Asks every connected element, not just the bound one, so the result can rise through an element
// that does not own the key.
std::uint32_t KivSymAccJoin::getDataAge(KivExprValue* key) {
    std::uint32_t age = 0;
    for (auto& gate : elements_)
        if (KivKey<KivSymAcc> element{*gate})
            age = std::max(age, element->getDataAge(key));
    return age;
}

bool KivSymAccJoin::parseKey(KivExprValue* key, const char* text) {
    for (int i = 0; i < elementCount; ++i) {
        KivKey<KivSymAcc> element(*elements_[std::size_t(i)]);
        // An element that refuses the text may already have changed other fields; the locals
        // accessor, for one, resets kind. joinElement is written only on success, so after a false
        // result it still holds its earlier value.
        if (element && element->parseKey(key, text)) {
            key->joinElement = i;
            return true;
        }
    }
    return false;
}

const char* KivSymAccJoin::getFirst(KivExprValue* key, std::uint32_t* record) {
    for (int i = 0; i < elementCount; ++i) {
        KivKey<KivSymAcc> element(*elements_[std::size_t(i)]);
        if (!element)
            continue;
        if (const char* name = element->getFirst(key, record)) {
            key->joinEnumElement = i;
            return name;
        }
    }
    return nullptr;
}

const char* KivSymAccJoin::getNext(KivExprValue* key, std::uint32_t* record) {
    const std::int32_t first = key->joinEnumElement;
    if (first < 0 || first >= elementCount)
        return nullptr;
    // Only the element where the enumeration stands is asked for its next name; later ones start
    // with getFirst. If element 1 runs out and 2 is unconnected, 3 becomes the current element and
    // gives its first name. An element with no names is passed over the same way.
    for (int i = first; i < elementCount; ++i) {
        KivKey<KivSymAcc> element(*elements_[std::size_t(i)]);
        if (!element)
            continue;
        if (i != first)
            key->joinEnumElement = i;
        if (const char* name = i == first ? element->getNext(key, record) : element->getFirst(key, record))
            return name;
    }
    return nullptr;
}

std::int32_t KivSymAccJoin::findSymbolType(std::uint32_t x, const char* name, CpuAddress* address,
                                           SymTypeRef* type) {
    std::int32_t result = -1;
    for (auto& gate : elements_) {
        KivKey<KivSymAcc> element(*gate);
        if (!element)
            continue;
        result = element->findSymbolType(x, name, address, type);
        // The first non-negative result wins. Otherwise the last connected element's negative
        // result is returned, or -1 when none is connected.
        if (result >= 0)
            return result;
    }
    return result;
}

bool KivSymAccJoin::isFloat(KivExprValue* key) {
    return forward(key, false, [&](KivSymAcc& e) { return e.isFloat(key); });
}

bool KivSymAccJoin::isSigned(KivExprValue* key) {
    return forward(key, false, [&](KivSymAcc& e) { return e.isSigned(key); });
}

bool KivSymAccJoin::hasString(KivExprValue* key) {
    return forward(key, false, [&](KivSymAcc& e) { return e.hasString(key); });
}

bool KivSymAccJoin::isEnum(KivExprValue* key) {
    return forward(key, false, [&](KivSymAcc& e) { return e.isEnum(key); });
}

const char* KivSymAccJoin::getEnumName(KivExprValue* key, std::uint32_t value) {
    // Result is spelled out because a bare nullptr would deduce std::nullptr_t, which cannot carry
    // the name back.
    return forward<const char*>(key, nullptr, [&](KivSymAcc& e) { return e.getEnumName(key, value); });
}

bool KivSymAccJoin::findEnumValue(KivExprValue* key, const char* name, std::uint32_t* value) {
    return forward(key, false, [&](KivSymAcc& e) { return e.findEnumValue(key, name, value); });
}

bool KivSymAccJoin::isBitfield(KivExprValue* key) {
    return forward(key, false, [&](KivSymAcc& e) { return e.isBitfield(key); });
}

std::int32_t KivSymAccJoin::getKind(KivExprValue* key) {
    return forward<std::int32_t>(key, 0, [&](KivSymAcc& e) { return e.getKind(key); });
}

bool KivSymAccJoin::getElement(KivExprValue* key, std::int32_t index) {
    return forward(key, false, [&](KivSymAcc& e) { return e.getElement(key, index); });
}

std::uint32_t KivSymAccJoin::getSize(KivExprValue* key) {
    return forward<std::uint32_t>(key, 0, [&](KivSymAcc& e) { return e.getSize(key); });
}

bool KivSymAccJoin::read(KivExprValue* key, void* buffer) {
    return forward(key, false, [&](KivSymAcc& e) { return e.read(key, buffer); });
}

bool KivSymAccJoin::write(KivExprValue* key, const void* buffer) {
    return forward(key, false, [&](KivSymAcc& e) { return e.write(key, buffer); });
}

bool KivSymAccJoin::getAddress(KivExprValue* key, CpuAddress* address, std::int32_t index) {
    return forward(key, false, [&](KivSymAcc& e) { return e.getAddress(key, address, index); });
}

bool KivSymAccJoin::getString(KivExprValue* key, std::string* text) {
    return forward(key, false, [&](KivSymAcc& e) { return e.getString(key, text); });
}

const char* KivSymAccJoin::getMemberName(KivExprValue* key, std::int32_t index) {
    return forward<const char*>(key, nullptr, [&](KivSymAcc& e) { return e.getMemberName(key, index); });
}

std::uint32_t KivSymAccJoin::getArrayLength(KivExprValue* key) {
    return forward<std::uint32_t>(key, 0, [&](KivSymAcc& e) { return e.getArrayLength(key); });
}

void KivSymAccJoin::getTypeName(KivExprValue* key, char* buffer) {
    forward(key, 0, [&](KivSymAcc& e) {
        // The 0 only gives forward something to return; without an element the buffer stays
        // untouched.
        e.getTypeName(key, buffer);
        return 0;
    });
}
