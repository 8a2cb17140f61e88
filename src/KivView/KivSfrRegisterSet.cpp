// The register window's register sets: saving the rows to a register-set file, and loading, updating and
// comparing the rows from one.

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

#include "KivView/KivRegisterSetFile.h"
#include "KivView/KivSfrModel.h"
#include "platform/UserFiles.h"

namespace {

std::string stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace

std::string KivSfrModel::registerSetText(const std::string& description) const {
    std::string text = ";@@RseFile@@: " + description + "\n";
    text += "; Automatically generated - do not edit\n";
    text += "; File generated on " + stamp() + "\n\n";
    for (const KivSfrElem& row : rows_) {
        std::uint32_t flags = row.def.flags;
        if (KivKey<KivSymAccWithWrite> acc{const_cast<KivGate<KivSymAccWithWrite>&>(symAccGate)}) {
            std::uint32_t attributes = 0;
            KivExprValue key = row.value;
            if (acc->getAttributes(&key, &attributes))
                flags = attributes;
        }
        const bool saved =
            !row.valueText.empty() && (row.status & KivSfrElem::valid) && !(flags & REG_NOSAVE);
        if (!saved)
            text += ";@@Register@@: " + row.name + "\n";
        else if (!(flags & REG_WRITE))
            text += ";@@Register@@: " + row.name + " = " + row.valueText + "\n";
        else
            text += row.name + " = " + row.valueText + "\n";
    }
    text += "\n; End of register set file\n\n";
    return text;
}

bool KivSfrModel::saveRegisterSet(const std::string& file, const std::string& description) {
    rseFile_ = file;
    // Written whole where a link leads, and never in place of a folder, a FIFO or a device.
    std::string reason;
    if (!platform::replaceFileContent(file, registerSetText(description), 0666, &reason)) {
        message(file + ": " + reason, "");
        return false;
    }
    titleChanged();
    return true;
}

bool KivSfrModel::registerSetEntry(int number, const std::string& name,
                                   const std::optional<std::string>& value) {
    if (rseLoadMode_ == 2) {
        if (!value)
            return true;
        for (const KivSfrElem& row : rows_) {
            if (row.name != name || row.valueText == *value)
                continue;
            if (differences_.empty())
                differences_ = "Differences:";
            differences_ += "\n    " + name + " CURRENT=" + row.valueText + " FILE=" + *value;
        }
        return true;
    }
    if (rseLoadMode_ == 0 && number == 0) {
        rows_.clear();
        selected_ = -1;
        rowsChanged();
        menuChanged();
    }
    const int index = rseLoadMode_ == 0 ? addOrUpdateRow(name) : findRow(name);
    if (index < 0)
        return true;
    KivSfrElem& row = rows_[std::size_t(index)];
    const std::uint32_t flags = row.def.flags;
    bool written = false;
    if (value && ((flags & REG_WRITE) || !(flags & REG_READ)) && (flags & (REG_RESTORE | REG_INIT))) {
        KivKey<KivEval> eval{evalGate};
        KivKey<KivSymAccWithWrite> acc{symAccGate};
        if (acc) {
            std::uint64_t bits = 0;
            std::string shown;
            if (acc->isFloat(&row.value)) {
                // Text that is not a number is skipped rather than written as whatever a scan left behind.
                if (const std::optional<double> v = parseRegisterFloat(*value)) {
                    if (row.def.size == 64) {
                        std::memcpy(&bits, &*v, 8);
                    } else {
                        const float single = float(*v);
                        std::memcpy(&bits, &single, 4);
                    }
                    written = true;
                    shown = *value;
                }
            } else if (flags & REG_INIT) {
                RegDef def;
                IRegManager* manager = managerOf(row);
                bits =
                    manager != nullptr && manager->getRegister(row.regIndex, &def) ? def.init : row.def.init;
                char text[16];
                std::snprintf(text, sizeof text, "0x%X", std::uint32_t(bits));
                shown = text;
                written = true;
            } else if (std::uint32_t v = 0; eval && eval->evaluate(value->c_str(), v) == 0) {
                bits = v;
                shown = *value;
                written = true;
            }
            if (written) {
                acc->write(&row.value, &bits);
                row.valueText = shown;
                row.status |= KivSfrElem::valid;
                rowsChanged();
            }
        }
    }
    if (rseLoadMode_ == 0 && (!value || !written))
        refreshRow(index, TextOnly);
    return true;
}

bool KivSfrModel::loadRegisterSet(const std::string& file, int mode) {
    rseLoadMode_ = mode;
    if (mode == 2)
        differences_.clear();
    std::string error;
    bool ok = false;
    {
        Batch batch(*this);
        ok = readRegisterSetFile(
            file,
            [this](int n, const std::string& name, const std::optional<std::string>& v) {
                return registerSetEntry(n, name, v);
            },
            error);
    }
    if (!ok) {
        if (!error.empty())
            message(error, "Register Set Error");
        return false;
    }
    if (mode == 0) {
        rseFile_ = file;
        rseFlags_ |= rseLoaded;
        titleChanged();
    } else if (mode == 2) {
        if (differences_.empty()) {
            message("All registers are same", "Compare results");
        } else {
            message(differences_, "Compare results");
            std::string clipboardError;
            if (!host_->setClipboardText(differences_, clipboardError))
                message(clipboardError, "");
        }
    }
    return true;
}

void KivSfrModel::toggleAutoLoad() {
    if (rseFlags_ & rseAutoLoad) {
        rseFlags_ &= ~rseAutoLoad;
    } else if (host_->askYesNo(
                   "\nWARNING!\n\nSetting Auto mode will result in AUTOMATIC loading of register set "
                   "file\neach time window opens (also during debugger startup).\nSuch action may "
                   "change values of all registers defined in this register set.\n\nDo you want to "
                   "enable this feature?",
                   "WARNING - Automatic RSE loading mode set")) {
        rseFlags_ |= rseAutoLoad;
    }
    titleChanged();
}
