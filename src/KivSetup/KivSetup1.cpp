/*
 * Shows a setup document as a diagram with value fields and carries the user's edits back to it.
 * The document's view callback queues rebuild(), which gives model_ the connections and loadForm()
 * the values; mouse events, commands and the match dialog change the document in turn. Typed
 * values stay in the fields until saveForm() copies them, which activate() and save() do before
 * they use the document. The document can disappear while a modal dialog is open, so document_ is
 * tested again after a dialog before it is used.
 */
#include "KivSetup/KivSetup1.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QThread>

#include "KivDrm/KivLoDrm.h"
#include "KivExpr/KivEval.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "KivSetup/KivMatchDialog.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"
#include "ui/WindowTimers.h"
#include "ui/parts/HotKeyFilter.h"

namespace {

constexpr const char* fileFilter = "Setup Files (*.stp)";
// Width and height are in the form's own units, which Units turns into pixels.
constexpr int formWidth = 323;
constexpr int formHeight = 266;

QPoint toQt(KivPoint p) {
    return {p.x, p.y};
}

// A connector's bitmap, drawn: blue triangles for sources, green arrows for inputs, the AND gate and the
// break octagon. Clicks pass through to the form, which decides what they do.
class KivConnectorButton : public QWidget {
public:
    KivConnectorButton(const std::string& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // addConnectors() gives the model the size from this same function, so the drawn shape and
        // the area the model knows agree.
        const KivPoint size = connectorBitmapSize(caption);
        setFixedSize(size.x, size.y);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One less than the size, so that the right and bottom corners fall on the widget's last
        // pixels.
        const int w = width() - 1;
        const int h = height() - 1;
        QPolygon shape;
        QColor colour(0, 0, 255);
        QString text;
        if (caption_ == "CON-R" || caption_ == "IN-ON-R" || caption_ == "IN-OFF-R" ||
            caption_ == "IN-CLK-R") {
            shape << QPoint(0, 0) << QPoint(w, h / 2) << QPoint(0, h);
            if (caption_ != "CON-R") {
                colour = QColor(0, 160, 0);
                text = caption_ == "IN-ON-R" ? "ON" : caption_ == "IN-OFF-R" ? "OFF" : "CLK";
            }
        } else if (caption_ == "CON-U") {
            shape << QPoint(0, h) << QPoint(w / 2, 0) << QPoint(w, h);
        } else if (caption_ == "CON-D" || caption_ == "IN-D") {
            shape << QPoint(0, 0) << QPoint(w / 2, h) << QPoint(w, 0);
            if (caption_ == "IN-D")
                colour = QColor(0, 160, 0);
        } else if (caption_ == "AND-R") {
            shape << QPoint(0, 0) << QPoint(w * 2 / 3, 0) << QPoint(w, h / 2) << QPoint(w * 2 / 3, h)
                  << QPoint(0, h);
            colour = Qt::black;
            text = "AND";
        } else {
            // Any caption not matched above ends here. The octagon's corners are cut by a third of
            // the width: with w = 30, c is 10 and the top edge runs from x = 10 to x = 20.
            const int c = w / 3;
            shape << QPoint(c, 0) << QPoint(w - c, 0) << QPoint(w, c) << QPoint(w, h - c) << QPoint(w - c, h)
                  << QPoint(c, h) << QPoint(0, h - c) << QPoint(0, c);
            colour = QColor(255, 0, 0);
            text = "BREAK";
        }
        painter.setBrush(caption_ == "AND-R" ? QBrush(Qt::white) : QBrush(colour));
        painter.setPen(colour);
        painter.drawPolygon(shape);
        if (!text.isEmpty()) {
            QFont small = font();
            // A third of the height, but at least 6 pixels: h = 30 gives 10, while h = 12 would
            // give 4 and is raised to 6.
            small.setPixelSize(std::max(6, h / 3));
            painter.setFont(small);
            painter.setPen(caption_ == "AND-R" ? Qt::black : Qt::white);
            painter.drawText(rect(), Qt::AlignCenter, text);
        }
    }

private:
    std::string caption_;
};

} // namespace

// The model's units come from the same character width and line height that build() measures, so
// lines and connectors share one scale. build() has to precede rebuild(), which fills the
// controls, and blink(), which writes on the Activate button.
KivSetup1::KivSetup1(KivSetupDoc& document, QWidget* parent)
    : QWidget(parent), document_(&document),
      model_(KivRouteUnits::fromBaseUnits(QFontMetrics(font()).averageCharWidth(),
                                          QFontMetrics(font()).height())),
      timers_(new ui::WindowTimers(this, [this](unsigned id) {
          if (id == blinkTimer)
              blink();
      })) {
    setObjectName("KivSetup1");
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(grey);
    // Move events then arrive only while a button is held, which is all a drag needs.
    setMouseTracking(false);
    build();
    QPointer<KivSetup1> self(this);
    // The document tells its views from whichever thread changed it; the form rebuilds on its own.
    viewId_ = document_->addView(
        [self] {
            // Queued even when the change was made on the form's own thread, so the rebuild does
            // not run inside the document's notification.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->rebuild();
                },
                Qt::QueuedConnection);
        },
        [self] {
            // The document is destroyed as soon as this returns: the form lets go of it first.
            const auto letGo = [self] {
                if (self)
                    self->documentGone();
            };
            // On the application's thread the call is direct, because a blocking queued call to
            // one's own thread would deadlock. Any other thread waits here until documentGone()
            // has run, so the document outlives the form's last use of it.
            QCoreApplication* application = QCoreApplication::instance();
            if (QThread::currentThread() == application->thread())
                letGo();
            else
                QMetaObject::invokeMethod(application, letGo, Qt::BlockingQueuedConnection);
        });
    auto* cut = new QShortcut(QKeySequence::Cut, this);
    connect(cut, &QShortcut::activated, this, [this] { onCommand(idCut); });
    // The program's hot keys reach the main window's commands from every control of the form; its Cut
    // is the form's own.
    new HotKeyFilter(this, [this](int id) {
        if (id != idCut)
            return false;
        onCommand(id);
        return true;
    });
    rebuild();
    timers_->start(blinkTimer, 1000);
}

KivSetup1::~KivSetup1() {
    // After documentGone() there is no view left to remove, and document_ is null.
    if (document_ != nullptr)
        document_->removeView(viewId_);
    drm_.disconnect();
    eval_.disconnect();
}

// The form's units: x in quarters of the average character's width, y in eighths of the line's height.
struct KivSetup1::Units {
    int bw;
    int bh;
    // Multiplying before dividing keeps the fraction to the end: with bw = 6, px(5) is 30 / 4 = 7,
    // whereas 6 / 4 * 5 would give 5.
    int px(int x) const { return x * bw / 4; }
    int py(int y) const { return y * bh / 8; }
    // Position and size are rounded apart, so an edge can differ by a pixel from the scaled sum:
    // with bw = 6, x = 1 and w = 1 end at 1 + 1 = 2, while px(2) is 3.
    QRect rect(int x, int y, int w, int h) const { return QRect(px(x), py(y), px(w), py(h)); }
};

namespace {

// Group boxes and labels stand behind the lines' clicks: the form takes them.
void makeGroup(QWidget* form, const char* title, int id, QRect where) {
    auto* box = new QGroupBox(QString::fromUtf8(title), form);
    ui::setControlId(box, id);
    box->setGeometry(where);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Puts the box beneath the form's other children, so controls placed over its area stay in
    // front of it.
    box->lower();
}

void makeLabel(QWidget* form, QPoint at, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), form);
    l->move(at);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPushButton* makeButton(QWidget* form, const char* text, int id, QRect where) {
    auto* b = new QPushButton(QString::fromUtf8(text), form);
    ui::setControlId(b, id);
    b->setGeometry(where);
    return b;
}

QLineEdit* makeEdit(QWidget* form, int id, QRect where) {
    auto* e = new QLineEdit(form);
    ui::setControlId(e, id);
    e->setGeometry(where);
    return e;
}

} // namespace

void KivSetup1::build() {
    const QFontMetrics metrics(font());
    const Units units{metrics.averageCharWidth(), metrics.height()};
    setMinimumSize(units.px(formWidth), units.py(formHeight));
    resize(units.px(formWidth), units.py(formHeight));
    addGroupsAndLabels(units);
    addMatchButtons(units);
    addSignalChecks(units);
    addValues(units);
    addCommandButtons(units);
    addDescription(units);
    addConnectors(units);
}

void KivSetup1::addLabel(const Units& units, const char* text, int x, int y) {
    makeLabel(this, QPoint(units.px(x), units.py(y)), text);
}

void KivSetup1::addGroupsAndLabels(const Units& units) {
    const auto group = [&](const char* title, int id, QRect where) { makeGroup(this, title, id, where); };
    const auto label = [&](const char* text, int x, int y) { addLabel(units, text, x, y); };
    const auto rect = [&](int x, int y, int w, int h) { return units.rect(x, y, w, h); };
    group("CPU Cycle", 1239, rect(2, 0, 49, 86));
    const char* cycles[] = {"Any", "Fetch", "Read", "Write", "IORead", "IOWrite", "IntAck"};
    // Seven rows ten units apart, from Any at 10 to IntAck at 70, inside the group's height of 86.
    for (int i = 0; i < 7; ++i)
        label(cycles[i], 5, 10 + 10 * i);
    group("Address", 1251, rect(2, 87, 49, 45));
    group("Data", 1252, rect(2, 132, 49, 36));
    group("Ext Signal", 1255, rect(2, 171, 49, 45));
    group("Counter1", 1256, rect(193, 82, 54, 44));
    group("Counter2", 1257, rect(193, 135, 54, 44));
    group("Sequencer", 1253, rect(100, 186, 98, 30));
    group("Trace", 1264, rect(259, 0, 62, 46));
    group("Current setup", 1341, rect(1, 216, 243, 46));
    label("Event1", 83, 36);
    label("Event2", 74, 62);
    label("Event3", 65, 89);
    label("CPU Run", 128, 1);
    label("Zero", 216, 114);
    label("Zero", 216, 168);
    label("Level1 .. Level8", 104, 188);
    label("Out", 181, 188);
    label("Cntr", 262, 35);
    label("Zero", 281, 25);
    label("Full", 298, 25);
}

void KivSetup1::addMatchButtons(const Units& units) {
    const auto button = [&](const char* text, int id, QRect where) {
        return makeButton(this, text, id, where);
    };
    const auto rect = [&](int x, int y, int w, int h) { return units.rect(x, y, w, h); };
    // Captions repeat between the Address and Data groups, so only the identifiers tell the
    // buttons apart. They have to agree with idMatch, by which the loop below finds each button.
    button("Match1", 1279, rect(5, 96, 30, 10));
    button("Match2", 1284, rect(5, 106, 30, 10));
    button("Match3", 1285, rect(5, 117, 30, 10));
    button("Match1", 1286, rect(5, 141, 30, 10));
    button("Match2", 1287, rect(5, 152, 30, 10));
    // Ends before DataMatch3, the list that has no button: its dialog is reached through
    // onCommand() instead.
    for (int list = 0; list < KivSetupContent::DataMatch3; ++list)
        connect(ui::findControl<QPushButton>(this, idMatch[list]), &QPushButton::clicked, this,
                [this, list] { editMatches(list); });
}

void KivSetup1::addSignalChecks(const Units& units) {
    hiActive_ = new QCheckBox(QStringLiteral("HiActive"), this);
    ui::setControlId(hiActive_, idHiActive);
    hiActive_->setGeometry(units.rect(5, 180, 44, 10));
    risingEdge_ = new QCheckBox(QStringLiteral("Raising\nEdge"), this);
    ui::setControlId(risingEdge_, idRisingEdge);
    risingEdge_->setGeometry(units.rect(5, 194, 44, 18));
}

void KivSetup1::addValues(const Units& units) {
    const auto rect = [&](int x, int y, int w, int h) { return units.rect(x, y, w, h); };
    addLabel(units, "Value", 222, 84);
    addLabel(units, "Value", 222, 137);
    counter1_ = makeEdit(this, idCounter1, rect(218, 91, 26, 10));
    counter2_ = makeEdit(this, idCounter2, rect(218, 144, 26, 10));
    traceCount_ = makeEdit(this, idTraceCount, rect(270, 34, 30, 10));
    // textEdited is emitted for the user's typing but not for setText(), so loadForm() can fill
    // the fields without marking the document as modified.
    for (QLineEdit* value : {counter1_, counter2_, traceCount_})
        connect(value, &QLineEdit::textEdited, this, [this] {
            if (document_ != nullptr)
                document_->setModifiedFlag(true);
        });
}

void KivSetup1::addCommandButtons(const Units& units) {
    const auto button = [&](const char* text, int id, QRect where) {
        return makeButton(this, text, id, where);
    };
    const auto rect = [&](int x, int y, int w, int h) { return units.rect(x, y, w, h); };
    // Kept in a member because blink() rewrites its caption.
    activate_ = button("Activate", idActivate, rect(5, 226, 40, 14));
    activate_->setDefault(true);
    connect(activate_, &QPushButton::clicked, this, [this] { activate(); });
    connect(button("Clear", idClear, rect(48, 226, 40, 14)), &QPushButton::clicked, this,
            [this] { clear(); });
    button("Suspend", idSuspend, rect(91, 226, 40, 14));
    button("List ...", idList, rect(134, 226, 40, 14));
    connect(button("Save ...", idSave, rect(177, 226, 30, 14)), &QPushButton::clicked, this,
            [this] { save(); });
    connect(button("Load ...", idLoad, rect(210, 226, 30, 14)), &QPushButton::clicked, this,
            [this] { load(); });
}

void KivSetup1::addDescription(const Units& units) {
    addLabel(units, "Description:", 5, 243);
    description_ = makeEdit(this, idDescription, units.rect(50, 242, 190, 10));
    addLabel(units, "Name:", 5, 253);
    name_ = makeEdit(this, idName, units.rect(50, 252, 190, 10));
    // The name is the file's, written by load() and save() and emptied by clear(); it is not
    // something to type.
    name_->setReadOnly(true);
}

void KivSetup1::addConnectors(const Units& units) {
    const std::vector<KivConnectorPlace>& places = setupConnectorPlaces();
    // The index is also the connector's number in the model, so a place without a control is
    // skipped but still counted.
    for (std::size_t i = 0; i < places.size(); ++i) {
        const KivConnectorPlace& place = places[i];
        if (place.controlId == 0)
            continue;
        auto* connector = new KivConnectorButton(place.caption, this);
        ui::setControlId(connector, place.controlId);
        connector->move(units.px(place.x), units.py(place.y));
        // The model gets pixels of the form, the same coordinates that the mouse handlers pass to
        // it.
        model_.place(static_cast<int>(i), {units.px(place.x), units.py(place.y)},
                     connectorBitmapSize(place.caption));
    }
}

QPoint KivSetup1::connectorCentre(const char* name) const {
    return toQt(model_.centre(model_.findConnector(name)));
}

// A queued notification that is delivered after documentGone() finds no document and changes
// nothing.
void KivSetup1::rebuild() {
    if (document_ == nullptr)
        return;
    model_.rebuild(document_->content());
    loadForm();
    update();
}

void KivSetup1::loadForm() {
    if (document_ == nullptr)
        return;
    // One copy serves all the fields. The name field is left alone, since the file's name is not
    // taken from the content.
    const KivSetupContent content = document_->content();
    description_->setText(QString::fromStdString(content.description));
    counter1_->setText(QString::number(content.counter1));
    counter2_->setText(QString::number(content.counter2));
    traceCount_->setText(QString::number(content.traceCount));
    hiActive_->setChecked(content.hiActive != 0);
    risingEdge_->setChecked(content.risingEdge != 0);
}

// All three numbers are checked before change() is called, so the document takes either the whole
// form or none of it. The first bad field gets the focus and ends the check.
bool KivSetup1::saveForm() {
    if (document_ == nullptr)
        return false;
    struct Field {
        QLineEdit* edit;
        std::uint32_t limit;
        std::uint32_t value = 0;
    };
    Field fields[] = {{counter1_, 65535}, {counter2_, 65535}, {traceCount_, 255}};
    for (Field& field : fields) {
        bool ok = false;
        // Empty text and letters leave ok false. The wide type matters for long numbers:
        // 4294967301 is compared with the limit as it stands and refused, while cut to 32 bits it
        // would pass as 5.
        const qulonglong value = field.edit->text().trimmed().toULongLong(&ok);
        if (!ok || value > field.limit) {
            ui::messageBox(this,
                           {"Please enter an integer between 0 and " + std::to_string(field.limit) + ".", "",
                            platform::MessageButtons::Ok, platform::MessageIcon::Warning});
            field.edit->setFocus();
            return false;
        }
        field.value = static_cast<std::uint32_t>(value);
    }
    // The widgets are read into locals first, so the function given to change() touches only these
    // and the content.
    const std::string description = description_->text().toStdString();
    const bool hi = hiActive_->isChecked();
    const bool rising = risingEdge_->isChecked();
    document_->change(
        [&](KivSetupContent& content) {
            content.description = description;
            content.counter1 = fields[0].value;
            content.counter2 = fields[1].value;
            content.traceCount = fields[2].value;
            content.hiActive = hi ? 1 : 0;
            content.risingEdge = rising ? 1 : 0;
        },
        false);
    return true;
}

// An empty function means that no server is connected, which mouseMoveEvent() treats like a
// pointer over no connector. The returned function holds this, so it must not outlive the form. It
// takes the gate's key anew for each question and answers false when the key gives no server or a
// name is empty.
KivCanConnect KivSetup1::canConnect() {
    if (drm_.connectedServer() == nullptr)
        return nullptr;
    return [this](const std::string& source, const std::string& sink) {
        KivKey<KivLoDrm> drm{drm_};
        return drm && !source.empty() && !sink.empty() &&
               drm->hasSignalBit(source.c_str(), sink.c_str()) != 0;
    };
}

void KivSetup1::activate() {
    // Out-of-range values were refused: the previous ones are applied.
    saveForm();
    // Tested only now because saveForm() may have shown its message box, during which
    // documentGone() can run.
    if (document_ == nullptr)
        return;
    const KivSetupDoc::ApplyResult result = document_->applySetup();
    // A negative failedList means that every list was applied.
    if (result.failedList >= 0) {
        // The hardware was not loaded: the setup stays modified and keeps blinking.
        ui::messageBox(
            this, {result.message(), "Activate", platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return;
    }
    document_->setModifiedFlag(false);
    // With the flag just cleared, this shows "Reload" at once instead of at the next tick.
    blink();
}

void KivSetup1::clear() {
    // The question comes first and the document is tested second, because the document can go
    // while the box is open.
    if (ui::messageBox(this, {"You are about to erase this setup. Are you sure?", "Warning!",
                              platform::MessageButtons::OkCancel, platform::MessageIcon::Error}) !=
            platform::AnswerOk ||
        document_ == nullptr)
        return;
    name_->clear();
    // Other views hear of the change through updateAllViews(). This form's own rebuild is only
    // queued by it, so loadForm() empties the fields right away.
    document_->deleteContents();
    document_->updateAllViews();
    loadForm();
}

// Gives no value when the user cancels. Callers have to test document_ after it, as the dialog
// runs its own event loop.
std::optional<std::string> KivSetup1::askFile(bool forSave) {
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Keeps the user from renaming, deleting or creating folders within the dialog; it does not
    // stop a file from being chosen for saving.
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A setup is saved under a new name as well; only loading needs a file that exists.
    dialog.setFileMode(forSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A name typed without an extension gets this one: "test" becomes "test.stp".
    dialog.setDefaultSuffix(QStringLiteral("stp"));
    dialog.setNameFilter(QString::fromUtf8(fileFilter));
    dialog.selectFile(name_->text());
    if (ui::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

void KivSetup1::load() {
    const std::optional<std::string> file = askFile(false);
    if (!file || document_ == nullptr)
        return;
    std::string error;
    // On failure the name field keeps the earlier file's name, and the document's own error text
    // is shown.
    if (!document_->openDocument(*file, error)) {
        ui::messageBox(this, {error, "Load", platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return;
    }
    name_->setText(QFileInfo(QString::fromStdString(*file)).fileName());
    loadForm();
}

void KivSetup1::save() {
    const std::optional<std::string> file = askFile(true);
    if (!file)
        return;
    // saveDocument() writes the document, not the form, so the typed values have to be copied in
    // first.
    saveForm();
    if (document_ == nullptr)
        return;
    // The flag stands for a setup not yet activated: activate() clears it once the hardware is
    // loaded, and blink() shows it. Writing a file loads no hardware, so the state from before the
    // write is put back afterwards. It is read after saveForm(), so that a change made there
    // counts.
    const bool modified = document_->isModified();
    std::string error;
    if (!document_->saveDocument(*file, error)) {
        ui::messageBox(this, {error, "Save", platform::MessageButtons::Ok, platform::MessageIcon::Error});
        return;
    }
    document_->setModifiedFlag(modified);
    name_->setText(QFileInfo(QString::fromStdString(*file)).fileName());
    document_->updateAllViews();
}

void KivSetup1::editMatches(int list) {
    if (document_ == nullptr)
        return;
    KivMatchDialog dialog(this);
    KivMatchList& matches = dialog.list();
    matches.title = KivSetupDoc::listTitle(list);
    {
        // The block gives the key back before the dialog opens. Held longer, it would keep the
        // evaluator's gate taken for as long as the user leaves the dialog open. Without an
        // evaluator the dialog opens all the same.
        KivKey<KivEval> eval{eval_};
        if (eval)
            matches.evalGate.connect(eval.get());
    }
    for (const KivSetupRange& range : document_->content().ranges[list]) {
        matches.fromTexts.push_back(range.low);
        matches.toTexts.push_back(range.high);
    }
    // Cancelling leaves the document's list as it was, since the dialog worked on its own texts.
    if (ui::execModal(dialog) != QDialog::Accepted || document_ == nullptr)
        return;
    std::vector<KivSetupRange> ranges;
    // Texts are paired by position, up to the shorter list: three lower and two upper bounds give
    // two ranges.
    for (std::size_t i = 0; i < matches.fromTexts.size() && i < matches.toTexts.size(); ++i)
        ranges.push_back({matches.fromTexts[i], matches.toTexts[i]});
    // The whole list is replaced, so an emptied dialog removes all its ranges. The move leaves
    // ranges empty, which makes this function good for a single run.
    document_->change([&](KivSetupContent& content) { content.ranges[list] = std::move(ranges); });
}

void KivSetup1::onCommand(int id) {
    if (document_ == nullptr)
        return;
    if (id == idCut) {
        // Repaints only when cut() reports that it did something.
        if (model_.cut(*document_))
            update();
    } else if (id == idRepaint) {
        update();
    } else if (id == idModified) {
        document_->setModifiedFlag(true);
    } else if (id == idActivate) {
        activate();
    } else {
        // Command 1288, for example, stands at index 5 and opens the dialog for list 5. An
        // identifier that is not in the table has no effect.
        for (int list = 0; list < KivSetupContent::ListCount; ++list)
            if (id == idMatch[list])
                editMatches(list);
    }
}

// Runs while the document is on its way out, so it calls nothing on it. With document_ null, the
// handlers, the commands and a queued rebuild all turn back at their first test, and the
// destructor skips removeView().
void KivSetup1::documentGone() {
    document_ = nullptr;
    viewId_ = 0;
    timers_->stop(blinkTimer);
    setEnabled(false);
    // Nothing is left to show: the window closes once the code that deleted the target has returned.
    QWidget* frame = isWindow() ? this : nullptr;
    // The frame to close is the form itself if it is a window, otherwise the nearest MDI subwindow
    // above it. With neither, the form stays in place, disabled.
    for (QWidget* above = parentWidget(); above != nullptr && frame == nullptr; above = above->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(above) != nullptr)
            frame = above;
    if (frame != nullptr)
        QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
}

// While the setup is modified each tick flips blink_: from 1 it goes to 0 and the caption is
// blank, then back to 1 and "Activate" returns. An unmodified setup shows "Reload" and resets
// blink_ to 1, so the next blinking starts with the blank.
void KivSetup1::blink() {
    if (document_ == nullptr)
        return;
    if (!document_->isModified()) {
        activate_->setText(QStringLiteral("Reload"));
        blink_ = 1;
        return;
    }
    blink_ = blink_ != 0 ? 0 : 1;
    activate_->setText(blink_ == 1 ? QStringLiteral("Activate") : QString());
}

void KivSetup1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    const auto draw = [&](const std::vector<KivPoint>& points, const QColor& colour, int width) {
        painter.setPen(QPen(colour, width));
        // Written as i + 1 < size() because size() - 1 would wrap round for an empty route. Three
        // points give two segments, one or none give nothing.
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            painter.drawLine(toQt(points[i]), toQt(points[i + 1]));
    };
    const std::vector<KivConnection>& drawn = model_.connections();
    // Later lines cover earlier ones, so the order is a ranking: red connections, thin blue
    // previews, the green selected connection, and the magenta drag line on top.
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (static_cast<int>(i) != model_.selected())
            draw(model_.line(drawn[i]), QColor(255, 0, 0), 2);
    for (const KivConnection& preview : previews_)
        draw(model_.line(preview), QColor(0, 0, 255), 1);
    if (model_.selected() >= 0)
        draw(model_.line(drawn[static_cast<std::size_t>(model_.selected())]), QColor(0, 255, 0), 2);
    if (model_.dragging())
        draw(band_, QColor(255, 0, 255), 2);
}

void KivSetup1::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || document_ == nullptr)
        return QWidget::mousePressEvent(event);
    // Connector widgets let the mouse through, so the event arrives here in the form's
    // coordinates, which are the model's as well.
    const QPoint at = event->position().toPoint();
    const KivSetupConnections::Press press = model_.press({at.x(), at.y()}, canConnect(), *document_);
    previews_ = press.previews;
    band_.clear();
    // Remembers the cursor from before the drag: moves change it, and the release puts it back.
    if (press.dragStarted)
        dragCursor_ = cursor();
    if (press.repaint || press.dragStarted)
        update();
}

// Shows what a release at this point would do. Over a connector that may be joined, the band takes
// the route of the finished connection and the cursor is a cross. Over one that may not, the
// cursor forbids and the band is a straight line from the anchor. Elsewhere, or with no server
// connected, the line is straight and the cursor is the one from before the drag.
void KivSetup1::mouseMoveEvent(QMouseEvent* event) {
    if (!model_.dragging())
        return QWidget::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    const KivPoint point{at.x(), at.y()};
    const int over = model_.connectorAt(point);
    const KivCanConnect allowed = canConnect();
    KivConnection made;
    const auto straight = [&] { band_ = {model_.centre(model_.anchor()), point}; };
    if (over >= 0 && allowed) {
        if (model_.roles(model_.anchor(), over, allowed, made)) {
            setCursor(Qt::CrossCursor);
            band_ = model_.line(made);
        } else {
            setCursor(Qt::ForbiddenCursor);
            straight();
        }
    } else {
        setCursor(dragCursor_);
        straight();
    }
    update();
}

void KivSetup1::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_.dragging() || document_ == nullptr)
        return QWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    // The model still needs its drag state here, so it is asked first. Cursor, band and previews
    // are then reset whether or not a connection was made.
    model_.release({at.x(), at.y()}, canConnect(), *document_);
    setCursor(dragCursor_);
    band_.clear();
    previews_.clear();
    update();
}
