#pragma once
// Where the emulator configuration editor reads and writes its values: two slots and nothing else.

class ConfEdSource {
public:
    virtual int GetValue(const char* name, char* buffer, int unused1, int unused2) = 0; // 1
    virtual void SetValue(int unused1, int unused2, const char* name, const char* value, int unused3,
                          int unused4) = 0; // 2

protected:
    ~ConfEdSource() = default;
};
