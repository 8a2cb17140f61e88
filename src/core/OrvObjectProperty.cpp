/*
 * Edits an object's parameters through rows that remember the values found by create, which has to
 * run first because the other methods work on its rows. Present values are not cached there:
 * refresh, apply and cancel each ask the object again. Edited text reaches the object through
 * apply, called on a selection change and by ok, while cancel compares the object with the
 * remembered values.
 */
#include "core/OrvObjectProperty.h"

namespace {

std::string captionFor(const std::string& name) {
    return "Value of " + name + ":";
}

} // namespace

std::string OrvObjectProperty::presentValue(const std::string& name, bool* readable) const {
    char buffer[ORV_TEXT_BUFFER_SIZE] = {};
    bool read = object_ && object_->ParamGetValue(name.c_str(), buffer) != 0;
    // Ends the text even if the object filled the whole buffer.
    buffer[ORV_TEXT_BUFFER_SIZE - 1] = '\0';
    if (readable)
        *readable = read;
    return read ? std::string(buffer) : std::string("???");
}

void OrvObjectProperty::create() {
    currentRow_ = 0;
    rows_.clear();
    if (!object_)
        return;
    int count = object_->ParamCount();
    for (int index = 0; index < count; ++index) {
        char buffer[ORV_TEXT_BUFFER_SIZE] = {};
        if (!object_->ParamGetName(index, buffer))
            continue;
        buffer[ORV_TEXT_BUFFER_SIZE - 1] = '\0';
        std::string name = buffer;
        if (!name.empty() && name[0] == '_')
            continue;
        PARAM_RECORD_STRU row{1, name, presentValue(name)};
        if (index == currentRow_) {
            caption_ = captionFor(name);
            editText_ = row.value;
        }
        rows_.push_back(std::move(row));
    }
}

void OrvObjectProperty::refresh() {
    listLines_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::string value = presentValue(rows_[i].name);
        listLines_.push_back(rows_[i].name + "=" + value);
        if (static_cast<int>(i) == currentRow_) {
            caption_ = captionFor(rows_[i].name);
            editText_ = value;
        }
    }
}

void OrvObjectProperty::selectionChanged(int selectedRow) {
    if (selectedRow < 0 || selectedRow >= static_cast<int>(rows_.size()))
        return;
    // Has to come before the edit text is overwritten below, since it still belongs to the row
    // being left. The result is not used: after a refusal the selection moves on, and refresh
    // lists the value the object kept.
    if (selectedRow != currentRow_)
        apply(currentRow_, editText_);
    editText_ = presentValue(rows_[static_cast<std::size_t>(selectedRow)].name);
    currentRow_ = selectedRow;
    refresh();
}

bool OrvObjectProperty::apply(int row, const std::string& text) {
    if (!object_ || row < 0 || row >= static_cast<int>(rows_.size()))
        return false;
    const std::string& name = rows_[static_cast<std::size_t>(row)].name;
    if (presentValue(name) == text)
        return true;
    return object_->ParamSet(name.c_str(), text.c_str()) > 0;
}

bool OrvObjectProperty::ok(int selectedRow) {
    if (selectedRow < 0 || selectedRow >= static_cast<int>(rows_.size()))
        return true;
    return apply(selectedRow, editText_);
}

void OrvObjectProperty::cancel() {
    if (!object_)
        return;
    for (const PARAM_RECORD_STRU& row : rows_) {
        bool readable = false;
        std::string now = presentValue(row.name, &readable);
        // A row found as "1" that now reads "5" is set to "1" again; one that cannot be read now
        // is left alone.
        if (readable && now != row.value)
            object_->ParamSet(row.name.c_str(), row.value.c_str());
    }
}
