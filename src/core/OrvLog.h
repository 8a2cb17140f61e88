#pragma once
// The log sink handed to module objects, and a module's registration with it. Modules call it across the
// module boundary, so its methods keep their slot order and take only C types.

class OrvLog;

// A module's registration: the sink, the index it gave and the level the user set. The module writes a
// line only when its level is at least the line's level, so -1 silences it.
struct OrvLogClient {
    OrvLog* sink = nullptr;
    int index = -1;
    int level = 9999;
};

class OrvLog {
public:
    virtual int AddModule(OrvLogClient* client, const char* name) {
        (void)client;
        (void)name;
        return 0;
    }
    virtual void RemoveModule(int index) { (void)index; }
    virtual void Write(const char* text, int level, int index) {
        (void)text;
        (void)level;
        (void)index;
    }

protected:
    ~OrvLog() = default;
};
