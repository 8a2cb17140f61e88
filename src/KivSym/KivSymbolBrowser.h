#pragma once
// The symbol browser: every symbol of one accessor with its kind and address, kept current by the
// accessor's age, searched by typing a name's beginning, sorted by any column, and a source of names for
// other windows: a click copies a name, a drag carries it, a double click asks the target's windows to
// show its address.

#include <QTreeView>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "KivDataSrc/CpuAddressUniverse.h"
#include "KivSym/KivSymAcc.h"
#include "KivSym/KivSymbolBrowserModel.h"
#include "core/KivGate.h"

class QLineEdit;
class KivSymbolRows;

class KivSymbolBrowser : public QWidget {
public:
    static constexpr int searchId = 1399;
    static constexpr int listId = 1401;
    static constexpr int refillMs = 1500;

    // Asks the windows whose names match the pattern to show the address (1 code, 4 data).
    using ShowSink =
        std::function<void(const std::string& pattern, int value, std::uint32_t address, QWidget* sender)>;

    explicit KivSymbolBrowser(QWidget* parent = nullptr);
    ~KivSymbolBrowser() override;

    KivGate<KivSymAcc> symAcc{"KivSymbolBrowser-kivSymAcc"};
    KivGate<CpuAddressUniverse> addrUniv{"KivSymbolBrowser-addrUniv"};

    void setShowSink(ShowSink sink) { showSink_ = std::move(sink); }

    // Timer 1: refills when the accessor's age grew or it was connected again.
    void tick();
    const KivSymbolBrowserModel& model() const { return model_; }
    QTreeView* list() const { return list_; }
    QLineEdit* search() const { return search_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOut();
    void onSearch();
    void onClick(const QModelIndex& index);
    void onDoubleClick(const QModelIndex& index);
    void copyName(int position);

    KivSymbolBrowserModel model_;
    KivSymbolRows* rows_;
    QLineEdit* search_;
    QTreeView* list_;
    ShowSink showSink_;
    KivServer* lastAccessor_ = nullptr;
    int timerId_ = 0;
    bool initialised_ = false;
};
