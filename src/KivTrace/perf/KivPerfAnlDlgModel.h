#pragma once
// Everything the performance settings dialog does, without its window: the list of the engine's ranges,
// the range fields and their buttons, the capture method and the "View at" presses. At most one exists
// in the process.

#include <cstdint>
#include <string>
#include <vector>

class PrfAnl;

class KivPerfAnlDlgHost {
public:
    // The performance view draws the engine again.
    virtual void redrawView() = 0;
    virtual void focusName() = 0;
    // The window manager shows the code address in the windows that match the pattern.
    virtual void showAddress(const std::string& pattern, std::uint32_t address) = 0;

protected:
    ~KivPerfAnlDlgHost() = default;
};

class KivPerfAnlDlgModel {
public:
    struct Row {
        bool enabled;
        std::string name;
        std::string range;       // "%04lX - %04lX"
        std::string expressions; // ["start" - "end"]
    };
    enum Method : int { RealTime = 0, Statistical = 1 };

    // viewTitle: the performance view document's title.
    KivPerfAnlDlgModel(PrfAnl& engine, KivPerfAnlDlgHost& host, const std::string& viewTitle);
    ~KivPerfAnlDlgModel();
    KivPerfAnlDlgModel(const KivPerfAnlDlgModel&) = delete;
    KivPerfAnlDlgModel& operator=(const KivPerfAnlDlgModel&) = delete;

    static bool isOpen();

    const std::string& title() const { return title_; }
    // The list, the method and the passes from the engine; the selection kept inside the rows.
    void fill();
    const std::vector<Row>& rows() const { return rows_; }
    int selected() const { return selected_; }
    void select(int row);
    int method() const { return method_; }
    int passes() const { return passes_; }
    bool passesEditable() const { return method_ == Statistical; }

    // The range fields as typed.
    void setFields(const std::string& name, const std::string& from, const std::string& to);
    const std::string& name() const { return name_; }
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }

    bool canAdd() const;
    bool canReplace() const;
    bool canChange() const { return selected_ >= 0; }
    bool canDelete() const { return selected_ >= 0; }
    bool canViewAt() const { return selected_ >= 0; }
    bool canClearAll() const { return !rows_.empty(); }

    // Errors of the engine are shown and change nothing.
    void add();
    void replace();
    void change();
    void remove();
    void clearAll();
    void viewAt();
    void setMethod(int method);
    void setPasses(int passes);
    // The selected row's state, or one row's (a click on its image, Space on the selection).
    void toggle(int row);
    void setEnabled(bool on);
    // Enter and Escape do nothing but start "View at" again.
    void resetViewAt() { viewAtClicks_ = 0; }
    int viewAtClicks() const { return viewAtClicks_; }

private:
    void failed(const std::string& error);

    PrfAnl& engine_;
    KivPerfAnlDlgHost& host_;
    std::string title_;
    std::vector<Row> rows_;
    int method_ = -1;
    int passes_ = 0;
    std::string name_;
    std::string from_;
    std::string to_;
    int selected_ = -1;
    int viewAtClicks_ = 0;
};
