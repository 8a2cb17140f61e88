/*
 * Looks up what a matched line left in params and options, by name and index. getNumber is the one
 * that computes: it takes the text from getString and has the evaluator work it out at the time of
 * the call.
 */
#include "KivCommand/KivCommandParams.h"

#include "KivExpr/KivCommandEval.h"

const KivCommandParam* KivCommandParams::find(const char* name) const {
    if (name == nullptr)
        return nullptr;
    for (const KivCommandParam& param : params)
        if (param.name == name)
            return &param;
    return nullptr;
}

const char* KivCommandParams::getString(const char* name, std::int32_t index) const {
    const KivCommandParam* param = find(name);
    if (param == nullptr || index < 0 || static_cast<std::size_t>(index) >= param->values.size())
        return nullptr;
    // The pointer belongs to the stored value and holds while params stays unchanged.
    return param->values[static_cast<std::size_t>(index)].c_str();
}

std::int32_t KivCommandParams::getCount(const char* name) const {
    const KivCommandParam* param = find(name);
    return param == nullptr ? 0 : static_cast<std::int32_t>(param->values.size());
}

const char* KivCommandParams::getOption(const char* name) const {
    if (name == nullptr)
        return nullptr;
    // Names are compared exactly, and match stores them in capitals, so name must be in capitals
    // too.
    for (const KivCommandParam& option : options)
        if (option.name == name)
            return "1";
    return nullptr;
}

std::uint32_t KivCommandParams::getNumber(const char* name, std::int32_t index,
                                          KivGate<KivCommandEval>& eval) const {
    // A value of 0 and a failure look the same to the caller; getString tells whether there is a
    // text at all.
    const char* text = getString(name, index);
    if (text == nullptr)
        return 0;
    KivKey<KivCommandEval> evaluator(eval);
    if (!evaluator)
        return 0;
    std::uint32_t value = 0;
    if (evaluator->evaluate(text, &value) != 0)
        return 0;
    return value;
}
