/*
 * Copies the driver's options between this struct and the first "CodeComposer" record below the
 * given JTAG record, using the same four keys in both directions.
 */
#include "CcsDriverSettings.h"

// Resets every field first, so nothing from an earlier load survives when the record is missing.
void CcsDriverSettings::load(IOrvJtagCfg* cfg, JtagCfgRecord* jtagRecord) {
    *this = CcsDriverSettings{};
    JtagCfgRecord* record = cfg && jtagRecord ? cfg->GetRecord(jtagRecord, "CodeComposer", 0) : nullptr;
    if (!record)
        return;
    accessMethod = cfg->GetLong(record, "AccessMethod", 0, 0);
    useReset = cfg->GetLong(record, "UseReset", 0, 0);
    enableOptions = cfg->GetLong(record, "EnableOptions", 0, 0);
    const char* text = cfg->GetText(record, "Options", "", 0);
    options = text ? text : "";
}

bool CcsDriverSettings::store(IOrvJtagCfg* cfg, JtagCfgRecord* jtagRecord) const {
    if (!cfg || !jtagRecord)
        return false;
    JtagCfgRecord* record = cfg->GetRecord(jtagRecord, "CodeComposer", 0);
    // Reuses an existing record, so storing repeatedly does not pile up duplicates that load,
    // which reads index 0, would ignore.
    if (!record)
        record = cfg->AddRecord(jtagRecord, "CodeComposer", -1);
    if (!record)
        return false;
    cfg->SetLong(record, "AccessMethod", accessMethod, 0);
    cfg->SetLong(record, "UseReset", useReset, 0);
    cfg->SetLong(record, "EnableOptions", enableOptions, 0);
    cfg->SetText(record, "Options", options.c_str(), 0);
    return true;
}
