/*
 * Keeps the module's class rows in an array that the registration callback fills during
 * construction; the host then names, creates and destroys objects by row index. An index out of
 * range gives an empty text, null or no action. An object must go back to ClassDestroy with the
 * index that made it, since the row's destroy function casts to its own class.
 */
#include "modules/frame/OrvAPIBase.h"

#include "core/OrvAPILocator.h"

#include <algorithm>

OrvAPIBase::OrvAPIBase(RegisterFunction registerClasses) {
    if (registerClasses)
        registerClasses(*this);
}

OrvAPIBase::~OrvAPIBase() {
    delete[] rows_;
}

const char* OrvAPIBase::ClassGetName(int index) {
    return inRange(index) ? rows_[index].className : "";
}

const char* OrvAPIBase::ClassGetInterface(int index) {
    return inRange(index) ? rows_[index].interfaceName : "";
}

IOrvInterface* OrvAPIBase::ClassCreate(int index) {
    return inRange(index) ? rows_[index].create() : nullptr;
}

void OrvAPIBase::ClassDestroy(int index, IOrvInterface* object) {
    if (inRange(index) && object)
        rows_[index].destroy(object);
}

void OrvAPIBase::PathSet(const char* path) {
    path_ = path ? path : "";
}

const char* OrvAPIBase::PathGet() {
    return path_.empty() ? nullptr : path_.c_str();
}

void OrvAPIBase::SetAPI(IOrvAPI* api) {
    setHostOrvAPI(api);
}

bool OrvAPIBase::addClass(const char* interfaceName, const char* className, IOrvInterface* (*create)(),
                          void (*destroy)(IOrvInterface*)) {
    // Row 11 grows the array from 10 to 20; the old rows are freed after the copy, so a failed
    // allocation leaves the table unchanged.
    if (count_ >= capacity_) {
        int grown = rows_ ? capacity_ + GROWTH : GROWTH;
        auto* rows = new (std::nothrow) ClassEntry[static_cast<std::size_t>(grown)];
        if (!rows)
            return false;
        std::copy(rows_, rows_ + count_, rows);
        delete[] rows_;
        rows_ = rows;
        capacity_ = grown;
    }
    rows_[count_++] = {interfaceName, className, create, destroy};
    return true;
}
