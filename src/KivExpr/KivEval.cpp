/*
 * Turns an expression text into a number, an address and display texts. The evaluating forms all
 * lead to evaluateItem, which opens the gates and picks the accessor, and from there to
 * evaluateWith, where the calculator works while the parser reads and the outcome is written to
 * the item. The command language's pointer forms wrap the reference forms. exprLength takes a
 * shorter path: it parses with the calculator base that does nothing, so it needs no gate.
 */
#include "KivExpr/KivEval.h"

#include "KivExpr/ExprAnal.h"
#include "KivExpr/KivExprCalc.h"

#include <memory>
#include <optional>
#include <string>

namespace {

bool isRegister(const CpuAddress& address) {
    return address.space == CPU_SPACE_REG || address.type == CPU_ADDR_REGISTER;
}

// Resets results only; the expression and radix are inputs and stay. The address itself is kept
// too, so it means something only while addressValid is set.
void clearResults(KivExprItem& item) {
    item.resultKind = EXPR_RESULT_NONE;
    item.error = 0;
    item.message.clear();
    item.valueText.clear();
    item.typeText.clear();
    item.addressText.clear();
    item.symbolBacked = false;
    item.elementCount = 0;
    item.memberCount = 0;
    item.numberValid = false;
    item.number = 0;
    item.numberTooWide = false;
    item.addressValid = false;
    item.exactText.clear();
}

// Fields filled before the failure, such as the address, are not taken back, so callers must go by
// the -1.
int failItem(KivExprItem& item, const char* message) {
    item.error = 1;
    item.message = message;
    item.resultKind = EXPR_RESULT_NONE;
    return -1;
}

} // namespace

KivEval::KivEval(std::string_view name)
    : KivCommandEval(name), symServer_(std::string(name) + "-symServer"),
      symAcc_(std::string(name) + "-symAcc"), addrUniv_(std::string(name) + "-addrUniv") {}

KivEval::~KivEval() {
    shutdown();
}

std::uint32_t KivEval::getAge() {
    KivKey<KivSymAcc> acc(symAcc_);
    if (!acc)
        return 0;
    return std::max(acc->getAge(), acc->getDataAge(nullptr));
}

std::int32_t KivEval::exprLength(const char* text) {
    TxtScan scan(text);
    scan.flags = TxtRawStrings;
    scan.GetToken();
    ExprCalc syntaxOnly;
    // The minimum of 20 leaves assignments unread: "x+1=5" stops at "=" and gives 3.
    if (ExprAnal().parse(scan, syntaxOnly, 20) == 0)
        return 0;
    return std::int32_t(scan.tokenStart - text);
}

// Needs an item that evaluateItem has filled, as the member count and accessor come from there. On
// -1 the item's earlier member name and selection remain.
int KivEval::memberName(KivExprValue* key, std::int32_t index, KivExprItem& item) {
    if (index >= item.memberCount || !item.symAcc)
        return -1;
    const char* name = item.symAcc->getMemberName(key, index);
    if (!name || !*name)
        return -1;
    item.memberName = name;
    item.selectedMember = index;
    return 0;
}

bool KivEval::evaluateText(const char* text, KivExprValue* key, std::uint32_t radix, KivExprItem& item) {
    item.radix = radix;
    item.expression = text;
    return evaluateItem(item, key) == 0;
}

int KivEval::evaluate(const char* text, std::uint32_t& value, KivExprValue* key, std::uint32_t radix) {
    value = 0;
    KivExprItem item(this);
    if (!evaluateText(text, key, radix, item) || !item.numberValid)
        return -1;
    // Without this check 0x100000001 would come back as 1.
    if (item.numberTooWide)
        return tooWide;
    value = item.number;
    return 0;
}

int KivEval::evaluateAddr(const char* text, CpuAddress& address, KivExprValue* key, std::uint32_t radix) {
    KivExprItem item(this);
    if (!evaluateText(text, key, radix, item) || !item.addressValid)
        return -1;
    // A symbol's own storage is its address; a value is one only when it fits the 32 bits of one.
    if (item.numberTooWide && !item.symbolBacked)
        return tooWide;
    address = item.address;
    return 0;
}

int KivEval::evaluateItem(KivExprItem& item, KivExprValue* key) {
    clearResults(item);
    KivKey<KivSymAcc> accKey(symAcc_);
    // Without a target accessor literals and memory still evaluate; names are unknown.
    std::unique_ptr<KivSymAcc> dummy;
    if (!accKey)
        dummy = std::make_unique<KivSymAcc>("dummySymAcc", 0, 1);
    KivSymAcc& acc = accKey ? *accKey.get() : *dummy;
    KivKey<KivSymBase> serverKey(symServer_);
    item.symAcc = &acc;
    item.symServer = serverKey.get();
    // A radix in the item goes before the evaluator's default.
    const std::uint32_t radix = item.radix ? item.radix : radix_;

    const int result = evaluateWith(item, acc, serverKey.get(), radix, key);
    // The temporary accessor dies on return, so the item must not keep a pointer to it; memberName
    // then answers -1.
    if (dummy)
        item.symAcc = nullptr;
    return result;
}

int KivEval::evaluateWith(KivExprItem& item, KivSymAcc& acc, KivSymBase* server, std::uint32_t radix,
                          KivExprValue* key) {
    KivExprCalc calc(&addrUniv_, acc, server);
    TxtScan scan(item.expression.c_str());
    scan.flags = TxtRawStrings;
    scan.GetToken();
    ExprOperand o;
    // With a minimum of 0 assignments are read as well, unlike in exprLength.
    if (ExprAnal().parse(scan, calc, 0) == 0) {
        // Names the parser cannot read, such as ones with characters outside identifiers, may still be
        // symbols: the whole text, or the text after "&", is offered as a name.
        ExprOperand named;
        const std::string& text = item.expression;
        bool found = acc.parseKey(&named.key, text.c_str());
        if (!found && text.starts_with("&")) {
            // Starts the second try with a fresh key, so nothing of the failed first one carries
            // over.
            named.key = KivExprValue();
            found = acc.parseKey(&named.key, text.c_str() + 1);
        }
        // A name without an address does not count as found; the parser's error then stands and is
        // reported below.
        if (found && acc.getAddress(&named.key, &named.address, 0)) {
            named.kind = OPERAND_ADDRESS;
            named.width = 32;
            named.format = FORMAT_HEX;
            named.bound = 1;
            o = std::move(named);
            // The parse has already failed and left its text, which would reject the symbol just
            // found at the hasError check.
            calc.clearError();
        }
    } else if (scan.kind != TxtEnd) {
        // An expression was read but text is left over, as in "1 2".
        return failItem(item, "Non-terminated expression");
    } else {
        calc.getResult(o);
    }
    if (o.bound) {
        // A register has no place in memory, so its address is not offered as the item's address.
        if (!isRegister(o.address)) {
            item.address = o.address;
            item.addressValid = true;
        }
        CpuAddress storage{};
        if (acc.getAddress(&o.key, &storage, 0)) {
            KivKey<CpuAddressUniverse> universe(addrUniv_);
            if (universe) {
                // The address text stays empty when the storage has no linear address; that is not
                // an error.
                const std::optional<std::uint32_t> linear = universe->getLinearAddress(storage);
                std::string text;
                if (linear && universe->formatAddress(text, *linear, storage))
                    item.addressText = text;
            }
        }
    }
    // The calculator's operations return nothing, so a failure in one of them shows only here,
    // even after a parse that succeeded.
    if (calc.hasError())
        return failItem(item, calc.errorText());
    item.resultKind = EXPR_RESULT_VALUE;
    // Any other radix, 0 included, keeps the format the operand already has. The choice has to be
    // made before describeResult, which makes the texts from the operand.
    if (radix == 2)
        o.format = FORMAT_BIN;
    else if (radix == 10)
        o.format = FORMAT_DEC;
    else if (radix == 16)
        o.format = FORMAT_HEX;
    describeResult(item, acc, o);
    // A structure too wide for a number has none; its address stays the answer of evaluateAddr.
    if (item.addressValid && !item.numberValid && item.resultKind != EXPR_RESULT_STRUCT) {
        // An object with an address but no number is given its linear address as the number, or
        // the plain address value when there is no universe or no translation.
        KivKey<CpuAddressUniverse> universe(addrUniv_);
        const std::optional<std::uint32_t> linear = universe
                                                        ? universe->getLinearAddress(item.address)
                                                        : std::optional<std::uint32_t>(item.address.value);
        item.number = linear.value_or(item.address.value);
        item.numberValid = true;
    } else if (item.numberValid && !item.addressValid) {
        // The reverse case: a bare number such as 0x2000 also serves as linear address 0x2000 in
        // the default space.
        item.address = {item.number, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
        item.addressValid = true;
    }
    // Reached on success only, so after a failure the caller's key is as it was.
    if (key)
        *key = o.key;
    return 0;
}

std::int32_t KivEval::evaluate(const char* text, std::uint32_t* value, std::uint32_t, std::uint32_t radix) {
    std::uint32_t result = 0;
    // A null value pointer does not stop the evaluation; the caller still gets the result code.
    const int answer = evaluate(text, result, nullptr, radix);
    if (value)
        *value = answer == 0 ? result : 0;
    return answer;
}

std::int32_t KivEval::evaluateAddr(const char* text, CpuAddress* address, std::uint32_t,
                                   std::uint32_t radix) {
    CpuAddress result;
    // Unlike evaluate, this form returns before evaluating when there is nowhere to put the
    // result.
    if (address == nullptr)
        return -1;
    if (const int answer = evaluateAddr(text, result, nullptr, radix); answer != 0)
        return answer;
    *address = result;
    return 0;
}

std::int32_t KivEval::evaluateText(const char* text, std::string& value, std::string& message,
                                   std::uint32_t radix) {
    KivExprItem item(this);
    // The item argument selects the private overload. On failure only message is written, on
    // success only value.
    if (!evaluateText(text, nullptr, radix, item)) {
        message = item.message;
        return -1;
    }
    value = item.valueText;
    return 0;
}
