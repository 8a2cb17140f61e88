#pragma once
// The registers of the 80186 peripheral control block, defined by their users, case-sensitive; their
// data age is that of the data source serving the block.

#include "KivSym/KivSymAccWithWrite.h"

class KivSymAccPCB186 : public KivSymAccWithWrite {
public:
    explicit KivSymAccPCB186(std::string_view name);
    ~KivSymAccPCB186();

    std::uint32_t getDataAge(KivExprValue* key) override;

    KivGate<KivDataSrc>& dataSrcGate() { return dataSrc_; }

private:
    KivGate<KivDataSrc> dataSrc_;
};
