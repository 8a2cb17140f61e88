#pragma once
// A combo box whose history lives in the settings store under an object name ("Count" and "Entry0",
// "Entry1", ... newest first), and which can browse for a file that then goes on top of the history.
//
//     box.setStorage(config, 0, "RSE");
//     box.setFileType("Register Set Files", "rse");
//     box.loadHistory();          // when the dialog opens
//     ...
//     box.unloadHistory();        // when it closes; getText still answers afterwards

#include <cstdint>
#include <string>

#include "ui/CComboBoxHist.h"

class KivConfig;

class KivComboBoxHist : public ui::CComboBoxHist {
public:
    explicit KivComboBoxHist(QWidget* parent = nullptr);

    // store is not owned; without one nothing is loaded or saved.
    void setStorage(KivConfig* store, std::uint32_t scope, std::string objectName);
    void setFileType(std::string description, std::string extension);
    void loadHistory();
    void unloadHistory();
    // While loaded the control's text, afterwards the text it had when it was unloaded.
    void getText(std::string& text) const;
    // 1 when a file was chosen (it is then on top of the history and in the edit field), else 0.
    std::int32_t browse(bool open);
    void clearHistory();

private:
    bool loadEntry(int& count, int index, std::string& text);
    bool saveEntry(int count, int index, const std::string& text);

    KivConfig* store_ = nullptr;
    std::uint32_t scope_ = 0;
    std::string objectName_;
    std::string description_;
    std::string extension_;
    bool loaded_ = false;
    std::string kept_;
};
