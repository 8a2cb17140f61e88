#pragma once
// The defaults of every test object: identity "IOrvTest" 100, no tests, an error text for LastError,
// the host's output stream and level, and the parameter list of name=value items that goes through
// ParamSet.

#include "core/OrvObject.h"
#include "interfaces/IOrvTest.h"

#include <string>

class OrvTestBase : public OrvObjectImpl<IOrvTest> {
public:
    static constexpr int ERROR_SIZE = 512;
    // Longest name and longest value of a parameter list item.
    static constexpr std::size_t PARAM_TEXT_MAX = 1027;
    // Longest text GetParamList writes, its terminator not counted.
    static constexpr std::size_t PARAM_LIST_MAX = 2048;

    OrvTestBase();

    int SetParamList(const char* list) override;
    void GetParamList(char* buffer) override;
    int SetOutput(std::ostream* stream, std::int32_t level) override;
    int Init() override { return 1; }
    int Count() override { return 0; }
    int Descr(int, char*, char*) override { return 0; }
    int Execute(const char*) override { return 0; }
    int LastError(char* buffer) override;
    void StatClear() override {}
    void Stat(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d) override;

    std::ostream* output() const { return output_; }
    std::int32_t outputLevel() const { return outputLevel_; }
    const std::string& errorText() const { return error_; }

protected:
    void setIdentity(const char* name, int version);
    void clearError() { error_.clear(); }
    // Texts beyond 511 characters are cut.
    void setError(const std::string& text);

private:
    std::ostream* output_ = nullptr;
    std::int32_t outputLevel_ = 0;
    std::string error_;
};
