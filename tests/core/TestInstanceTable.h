#pragma once
// The instances of a test library of the interface protocol: a handle is a slot of a fixed table, and
// a handle outside it or on a free slot finds nothing.

#include <cstring>
#include <string>

template <class Instance, int Size = 10> class TestInstanceTable {
public:
    // A fresh instance in the first free slot; -1 when every slot is taken.
    int create() {
        for (int i = 0; i < Size; ++i) {
            if (!slots_[i].used) {
                slots_[i] = Slot{};
                slots_[i].used = true;
                return i;
            }
        }
        return -1;
    }
    void destroy(int handle) {
        if (find(handle))
            slots_[handle] = Slot{};
    }
    Instance* find(int handle) {
        return handle >= 0 && handle < Size && slots_[handle].used ? &slots_[handle].instance : nullptr;
    }

private:
    struct Slot {
        bool used = false;
        Instance instance;
    };
    Slot slots_[Size];
};

// The one text parameter a test instance has, read and set by its name; any other name, or no
// instance, gives 0.
inline int getTextParam(std::string* value, const char* wanted, const char* name, char* buffer) {
    if (value == nullptr || std::strcmp(name, wanted) != 0)
        return 0;
    std::strcpy(buffer, value->c_str());
    return 1;
}
inline int setTextParam(std::string* value, const char* wanted, const char* name, const char* text) {
    if (value == nullptr || std::strcmp(name, wanted) != 0)
        return 0;
    *value = text;
    return 1;
}
