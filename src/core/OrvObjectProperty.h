#pragma once
// What the page "Communication layer parameters" does with the object it edits: one row per parameter
// that is not internal ("_" names are left out), the value of the current row in an edit field, applied
// when the selection moves or on OK, and every changed row put back on Cancel. The window that shows
// it holds the controls and nothing of this logic.

#include "interfaces/IOrvInterface.h"

#include <string>
#include <vector>

struct PARAM_RECORD_STRU {
    int flag = 1;
    std::string name;
    std::string value; // as the page found it; Cancel puts it back
};

class OrvObjectProperty {
public:
    static constexpr int DIALOG_ID = 304;
    static constexpr const char* DIALOG_TITLE = "Communication layer parameters";
    static constexpr int LIST_ID = 1501;       // one line per parameter
    static constexpr int VALUE_EDIT_ID = 1593; // the value of the current row
    static constexpr int VALUE_CAPTION_ID = 1502;

    // Before the page is created; not owned.
    void setObject(IOrvObject* object) { object_ = object; }

    // Builds the rows once, from the parameters the object reports now.
    void create();
    // Towards the controls: list lines with the present values, caption and edit text of the current row.
    void refresh();
    // The user moved the selection: the edit text goes to the row left, the new row's value comes in.
    void selectionChanged(int selectedRow);
    // Sets the row's parameter to `text` unless it already has that value. False for a row out of range,
    // no object, or a refused value.
    bool apply(int row, const std::string& text);
    // True when the page may close: no valid selection, or the edit text applied to it.
    bool ok(int selectedRow);
    // Puts back every row whose value differs from the one the page found.
    void cancel();

    const std::vector<PARAM_RECORD_STRU>& rows() const { return rows_; }
    int currentRow() const { return currentRow_; }
    const std::vector<std::string>& listLines() const { return listLines_; }
    const std::string& caption() const { return caption_; }
    const std::string& editText() const { return editText_; }
    void setEditText(std::string text) { editText_ = std::move(text); }

private:
    // The object's value now, or "???" when it cannot be read.
    std::string presentValue(const std::string& name, bool* readable = nullptr) const;

    IOrvObject* object_ = nullptr;
    std::vector<PARAM_RECORD_STRU> rows_;
    int currentRow_ = 0;
    std::vector<std::string> listLines_;
    std::string caption_;
    std::string editText_;
};
