#pragma once
// The target's evaluator: every expression of the debugger is evaluated here, over the target's symbol
// server, symbol accessor and address universe. Each evaluation is self-contained and runs on the
// caller's thread; the only state is the default radix.
//
//     std::uint32_t value = 0;
//     if (eval.evaluate("g_arr[3] + 1", value) == 0) ...

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivExpr/ExprOperand.h"
#include "KivExpr/KivCommandEval.h"
#include "KivExpr/KivExprItem.h"
#include "KivSym/KivSymAcc.h"
#include "KivSym/KivSymBase.h"
#include "core/KivGate.h"
#include "core/KivServer.h"

#include <cstdint>
#include <string_view>

class KivEval : public KivCommandEval {
public:
    explicit KivEval(std::string_view name);
    ~KivEval();

    KivGate<KivSymBase>& symServer() { return symServer_; }
    KivGate<KivSymAcc>& symAcc() { return symAcc_; }
    KivGate<CpuAddressUniverse>& addrUniv() { return addrUniv_; }

    void setRadix(std::uint32_t radix) { radix_ = radix; }
    std::uint32_t getRadix() const { return radix_; }

    // 0, or -1 with the item's error flag and message set.
    int evaluateItem(KivExprItem& item, KivExprValue* key = nullptr);
    // 0 with the value (0 on failure), tooWide for a value that 32 bits cannot hold, or -1.
    int evaluate(const char* text, std::uint32_t& value, KivExprValue* key = nullptr,
                 std::uint32_t radix = 0);
    // 0 with the address, or tooWide or -1 with the address unchanged.
    int evaluateAddr(const char* text, CpuAddress& address, KivExprValue* key = nullptr,
                     std::uint32_t radix = 0);
    // The characters that form one expression at the start of text, up to a top-level assignment, comma or
    // closing bracket; 0 when text does not begin with an expression.
    std::int32_t exprLength(const char* text) override;
    // The command language's form: the value through a pointer; scope is not used by this evaluator.
    std::int32_t evaluate(const char* text, std::uint32_t* value, std::uint32_t scope = 0,
                          std::uint32_t radix = 0) override;
    std::int32_t evaluateAddr(const char* text, CpuAddress* address, std::uint32_t scope = 0,
                              std::uint32_t radix = 0) override;
    std::int32_t evaluateText(const char* text, std::string& value, std::string& message,
                              std::uint32_t radix = 0) override;
    std::uint32_t getAge();
    int memberName(KivExprValue* key, std::int32_t index, KivExprItem& item);

private:
    bool evaluateText(const char* text, KivExprValue* key, std::uint32_t radix, KivExprItem& item);
    int evaluateWith(KivExprItem& item, KivSymAcc& acc, KivSymBase* server, std::uint32_t radix,
                     KivExprValue* key);
    // The texts, number, address and counts of a result.
    void describeResult(KivExprItem& item, KivSymAcc& acc, ExprOperand& result);
    void describePointer(KivExprItem& item, KivSymAcc& acc, ExprOperand& result);
    void describeArray(KivExprItem& item, KivSymAcc& acc, ExprOperand& result);
    void describeStruct(KivExprItem& item, KivSymAcc& acc, ExprOperand& result);
    std::string addressText(const ExprOperand& operand);
    // Up to 42 printable characters at the address, quoted, with " ... " when no 0 byte ended them.
    std::string stringPreview(const CpuAddress& address);

    KivGate<KivSymBase> symServer_;
    KivGate<KivSymAcc> symAcc_;
    KivGate<CpuAddressUniverse> addrUniv_;
    std::uint32_t radix_ = 0;
};
