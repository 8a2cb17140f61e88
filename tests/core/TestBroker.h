#pragma once
// What the test brokers tell the tests beyond the broker interface.

#include "interfaces/IOrvAPI.h"

class ITestBroker : public IOrvAPI {
public:
    virtual const char* ReceivedDllFolder() = 0;  // null until SetDllFolder
    virtual const char* ReceivedBaseFolder() = 0; // null until SetBaseFolder
    virtual int LiveObjects() = 0;

protected:
    ~ITestBroker() = default;
};
