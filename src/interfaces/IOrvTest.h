#pragma once
// A test object: the eighteen common methods, its destructor, then the ten test operations. Hosts see a
// test library's objects only through this table, whether the object lives in the host or in a library
// bound by export names.

#include "interfaces/IOrvInterface.h"

#include <cstdint>
#include <ostream>

constexpr const char* IORV_TEST_NAME = "IOrvTest";
constexpr int IORV_TEST_VERSION = 100;

// Buffer sizes the callers pass.
constexpr int ORV_TEST_PARAM_LIST_SIZE = 2049;
constexpr int ORV_TEST_DESCR_SIZE = 200;
constexpr int ORV_TEST_ERROR_SIZE = 513;

class IOrvTest : public IOrvObject {
public:
    virtual ~IOrvTest() = default; // 19
    // 20: 1 when every item was handed to ParamSet, 0 with the error text set.
    virtual int SetParamList(const char* list) = 0;
    virtual void GetParamList(char* buffer) = 0; // 21: buffer of ORV_TEST_PARAM_LIST_SIZE
    // 22: the stream may be null; a negative level is refused (0). The stream is the host's: it must
    // outlive the object's use of it.
    virtual int SetOutput(std::ostream* stream, std::int32_t level) = 0;
    virtual int Init() = 0;  // 23: 1 ready, 0 with the error text set
    virtual int Count() = 0; // 24
    // 25: 1 when `index` names a listed test; each buffer may be null or of ORV_TEST_DESCR_SIZE.
    virtual int Descr(int index, char* name, char* description) = 0;
    virtual int Execute(const char* command) = 0; // 26: 1 success, 0 failure
    // 27: buffer of ORV_TEST_ERROR_SIZE; the bytes copied, terminator included.
    virtual int LastError(char* buffer) = 0;
    virtual void StatClear() = 0;                                                                  // 28
    virtual void Stat(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d) = 0; // 29
};
