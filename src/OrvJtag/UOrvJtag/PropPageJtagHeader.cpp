/*
 * Shows and edits the settings of one JTAG header, with the value set v between the controls and
 * the stored record. open() fills v from the record or from defaults. Handlers then change v and
 * call refresh(), which reads the simple controls, applies the pin and reset rules, writes the
 * outcome back to the controls and redraws the picture. leave() checks the numbers and writes v to
 * the record. Hardware is held for one operation at a time: a successful JtagOpen() is paired with
 * JtagClose(), and an acquired interface is released before its result is used.
 */
#include "PropPageJtagHeader.h"

#include "JtagClockText.h"
#include "JtagDevicesRules.h"
#include "PinsSetDlg.h"
#include "interfaces/IOrvJtagLow.h"
#include "interfaces/IOrvJtagUtil.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>

using namespace jtag_header;
using platform::MessageButtons;
using platform::MessageIcon;

namespace {

constexpr const char* NoTest = "No access to JTAG - cannot execute the test";
constexpr const char* NoPins = "NO access to JTAG - cannot set pins";
// Column headings for the pin function radios. The position equals the radio's id in its group:
// heading 0 stands in grid column 1, above the radios with id 0.
constexpr const char* const FunctionCaptions[] = {"Controlled by the debugger or driver",
                                                  "Pull-up\nin an emulator", "Driven low by an emulator",
                                                  "Used as CPU reset"};

int showMessage(QWidget* parent, const std::string& text, const char* caption, MessageButtons buttons,
                MessageIcon icon) {
    return ui::messageBox(parent, {text, caption, buttons, icon});
}

// The lowest byte is red and the third byte is blue, so 0x0000FF gives pure red and 0xFF0000 gives
// pure blue. Bits above the third byte are dropped.
QColor colourOf(uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QPushButton* makeButton(QWidget* page, const char* label, int id) {
    auto* b = new QPushButton(label, page);
    ui::setControlId(b, id);
    return b;
}

QCheckBox* makeCheck(QWidget* page, const char* label, int id) {
    auto* b = new QCheckBox(label, page);
    ui::setControlId(b, id);
    return b;
}

// One row of radio buttons in the box's layout, as one group the page owns.
QButtonGroup* makeRadios(QWidget* page, QGroupBox* box, QGridLayout* layout, int row, const int* ids,
                         const char* const* captions, int count, int firstColumn) {
    auto* group = new QButtonGroup(page);
    for (int i = 0; i < count; ++i) {
        // Rows that pass no captions get bare radios, since their meaning comes from the column
        // headings above them.
        auto* r = new QRadioButton(captions ? captions[i] : "", box);
        ui::setControlId(r, ids[i]);
        // The id within the group is the position from 0, not the control id, so checkedId() can
        // be used directly as a function or clock index. It is -1 when nothing is checked.
        group->addButton(r, i);
        layout->addWidget(r, row, firstColumn + i);
    }
    return group;
}

} // namespace

// The probe picture control: paints the page's picture model and hands double clicks back.
class ProbePictureView : public QWidget {
public:
    ProbePictureView(PropPageJtagHeader* page) : QWidget(page), owner(page) { setMinimumSize(300, 250); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ProbePicture& p = owner->picture();
        if (!p.drawn)
            return;
        QPainter painter(this);
        QFont font("Arial");
        font.setPointSize(8);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        // With a one pixel pen, drawRect() covers one pixel more than the given size. The -1 keeps
        // the right and bottom edges inside the frame: a frame from 0 to 300 gets width 299 and
        // its right edge on pixel 299.
        painter.drawRect(p.frame.left, p.frame.top, p.frame.right - p.frame.left - 1,
                         p.frame.bottom - p.frame.top - 1);
        painter.drawRect(p.body.left, p.body.top, p.body.right - p.body.left, p.body.bottom - p.body.top);
        for (const PictureLine& l : p.lines)
            painter.drawLine(l.x1, l.y1, l.x2, l.y2);
        QFontMetrics metrics(font);
        for (const PictureText& t : p.texts) {
            QString text = QString::fromStdString(t.text);
            int width = metrics.horizontalAdvance(text);
            // The x of a text is its right end, middle or left end, depending on its alignment. At
            // x 100 and a width of 30, drawing starts at 70, 85 or 100.
            int x = t.align == PictureText::Right    ? t.x - width
                    : t.align == PictureText::Centre ? t.x - width / 2
                                                     : t.x;
            painter.setPen(colourOf(t.colour));
            // drawText() wants the baseline while the picture gives the top of the text, so the
            // ascent is added.
            painter.drawText(x, t.y + metrics.ascent(), text);
        }
        for (const PictureCircle& c : p.circles) {
            QColor fill = c.fill == PictureCircle::Black ? QColor(Qt::black)
                          : c.fill == PictureCircle::Grey
                              ? palette().color(QPalette::Disabled, QPalette::Text)
                              : QColor(Qt::white);
            // Set anew for each circle, because the text loop leaves its last colour in the pen
            // and a labelled circle leaves it white.
            painter.setPen(Qt::black);
            painter.setBrush(fill);
            painter.drawEllipse(QPoint(c.x, c.y), CircleRadius, CircleRadius);
            if (!c.label.empty()) {
                painter.setPen(Qt::white);
                painter.drawText(QRect(c.x - CircleRadius, c.y - 6, 2 * CircleRadius, 12),
                                 Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(c.label));
            }
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // No conversion is needed: redrawPicture() lays the picture out from 0,0 over this
        // widget's own size, and the event position is relative to the same corner.
        owner->pictureDoubleClicked(event->position().toPoint().x(), event->position().toPoint().y());
    }

private:
    PropPageJtagHeader* owner;
};

// Setup is copied, so the page keeps the interface pointers but does not free them. The add
// functions must run before connectControls(), which uses the controls they create. The values are
// not loaded until open() is called.
PropPageJtagHeader::PropPageJtagHeader(const Setup& setup, QWidget* parent) : QWidget(parent), s(setup) {
    setWindowTitle("JTAG Header and Clock");
    auto* grid = new QGridLayout(this);
    addProbe(grid);
    addPinFunctions(grid);
    addPowerUp(grid);
    addClock(grid);
    addActivity(grid);
    addReset(grid);
    addTiming(grid);
    connectControls();
}

void PropPageJtagHeader::addProbe(QGridLayout* grid) {
    auto* probe = new QGroupBox("JTAG Probe", this);
    auto* probeLayout = new QGridLayout(probe);
    header = new QComboBox(probe);
    // The position in the list is the number kept as JtagHeader, so reordering Headers would
    // change what existing records mean.
    for (const char* item : Headers)
        header->addItem(item);
    ui::setControlId(header, IdHeader);
    probeLayout->addWidget(header, 0, 0);
    defaults = makeButton(this, "Defaults", IdDefaults);
    probeLayout->addWidget(defaults, 0, 1);
    statusLine = new QLineEdit(this);
    statusLine->setReadOnly(true);
    ui::setControlId(statusLine, IdStatus);
    grid->addWidget(probe, 0, 0);
    grid->addWidget(statusLine, 1, 0, 1, 2);
}

void PropPageJtagHeader::addPinFunctions(QGridLayout* grid) {
    auto* functions = new QGroupBox("JTAG Pins Functions", this);
    auto* fl = new QGridLayout(functions);
    pinDefaults = makeCheck(this, "Use Default Pins Functions", IdPinDefaults);
    fl->addWidget(pinDefaults, 0, 0, 1, 5);
    for (int c = 0; c < 4; ++c)
        fl->addWidget(new QLabel(FunctionCaptions[c], functions), 1, 1 + c);
    fl->addWidget(new QLabel("TCK", functions), 2, 0);
    static constexpr int TckIds[] = {IdTckLow, IdTckHigh};
    static constexpr const char* TckCaptions[] = {"TCK pulses low", "TCK pulses high"};
    tckGroup = makeRadios(this, functions, fl, 2, TckIds, TckCaptions, 2, 1);
    fl->addWidget(new QLabel("TRST", functions), 3, 0);
    static constexpr int TrstIds[] = {IdTrst0, IdTrst1, IdTrst2};
    trstGroup = makeRadios(this, functions, fl, 3, TrstIds, nullptr, 3, 1);
    // Headers differ in their extra lines, so three rows are made once and refresh() names, shows
    // or hides them for the chosen header. The label ids run on from IdRowLabel1: 3026, 3027,
    // 3028.
    for (int r = 0; r < 3; ++r) {
        rowLabels[static_cast<size_t>(r)] = new QLabel(functions);
        ui::setControlId(rowLabels[static_cast<size_t>(r)], IdRowLabel1 + r);
        fl->addWidget(rowLabels[static_cast<size_t>(r)], 4 + r, 0);
        rowGroups[static_cast<size_t>(r)] =
            makeRadios(this, functions, fl, 4 + r, RowRadioIds[r], nullptr, 4, 1);
    }
    grid->addWidget(functions, 2, 0);
}

void PropPageJtagHeader::addPowerUp(QGridLayout* grid) {
    auto* power = new QGroupBox("Power Up State", this);
    auto* pl = new QGridLayout(power);
    powerUp = new QPlainTextEdit(power);
    powerUp->setReadOnly(true);
    ui::setControlId(powerUp, IdPowerUpText);
    pl->addWidget(powerUp, 0, 0);
    editPins = makeButton(this, "Edit \nPins ...", IdEditPins);
    pl->addWidget(editPins, 0, 1);
    grid->addWidget(power, 3, 0);
}

void PropPageJtagHeader::addClock(QGridLayout* grid) {
    auto* clockBox = new QGroupBox("JTAG Clock", this);
    auto* cl = new QGridLayout(clockBox);
    autoBox = makeCheck(this, "Automatically Determine JTAG Speed", IdAuto);
    cl->addWidget(autoBox, 0, 0, 1, 3);
    clockGroup = new QButtonGroup(this);
    for (int i = 0; i < ClockRadioCount; ++i) {
        auto* r = new QRadioButton(ClockRadios[i], clockBox);
        ui::setControlId(r, ClockRadioIds[i]);
        clockGroup->addButton(r, i);
        // Three radios to a row below the check box: index 4 lands in row 2, column 1.
        cl->addWidget(r, 1 + i / 3, i % 3);
    }
    clock = new QComboBox(clockBox);
    clock->setEditable(true);
    for (const char* item : ClockItems)
        clock->addItem(item);
    ui::setControlId(clock, IdClock);
    cl->addWidget(clock, 4, 1, 1, 2);
    testClock = makeButton(this, "Test Clock", IdTestClock);
    cl->addWidget(testClock, 5, 0);
    grid->addWidget(clockBox, 4, 0);
}

void PropPageJtagHeader::addActivity(QGridLayout* grid) {
    auto* activity = new QGroupBox("JTAG Activity (top view of Strovik probe)", this);
    auto* al = new QGridLayout(activity);
    pictureView = new ProbePictureView(this);
    ui::setControlId(pictureView, IdPicture);
    al->addWidget(pictureView, 0, 0, 1, 3);
    al->addWidget(new QLabel("NOTE: Double click a pin to change it's value", activity), 1, 0, 1, 3);
    setPins = makeButton(this, "Set...", IdSetPins);
    loop = makeCheck(this, "Loop (0.5s)", IdLoop);
    read = makeButton(this, "Read", IdRead);
    al->addWidget(setPins, 2, 0);
    al->addWidget(loop, 2, 1);
    al->addWidget(read, 2, 2);
    grid->addWidget(activity, 0, 1, 3, 1);
}

void PropPageJtagHeader::addReset(QGridLayout* grid) {
    auto* reset = new QGroupBox("CPU Reset and TRST", this);
    auto* rl = new QGridLayout(reset);
    trstResets = makeCheck(this, "TRST resets JTAG", IdTrstResets);
    cpuResets = makeCheck(this, "CPU reset resets JTAG", IdCpuResets);
    detect = makeButton(this, "Detect", IdDetect);
    rl->addWidget(trstResets, 0, 0);
    rl->addWidget(cpuResets, 1, 0);
    rl->addWidget(detect, 0, 1);
    grid->addWidget(reset, 3, 1);
}

void PropPageJtagHeader::addTiming(QGridLayout* grid) {
    auto* timing = new QGroupBox("Timing", this);
    auto* tl = new QGridLayout(timing);
    auto edit = [&](const char* label, int id, int row) {
        tl->addWidget(new QLabel(label, timing), row, 0);
        auto* e = new QLineEdit(timing);
        ui::setControlId(e, id);
        tl->addWidget(e, row, 1);
        return e;
    };
    initDelay = edit("Init (ms):", IdInitDelay, 0);
    resetTime = edit("RESET (ms):", IdResetTime, 1);
    trstTime = edit("TRST (us):", IdTrstTime, 2);
    grid->addWidget(timing, 4, 1);
}

// The signals used here come from the user's actions: clicked, idClicked and activated are not
// sent when code calls setChecked() or setCurrentIndex(). That lets refresh() and fillControls()
// set the controls without calling the handlers again.
void PropPageJtagHeader::connectControls() {
    connect(header, &QComboBox::activated, this, [this] { onHeaderChosen(); });
    connect(defaults, &QPushButton::clicked, this, [this] { onDefaults(); });
    connect(pinDefaults, &QCheckBox::clicked, this, [this] { refresh(); });
    for (QButtonGroup* group : {tckGroup, trstGroup, rowGroups[0], rowGroups[1], rowGroups[2]})
        connect(group, &QButtonGroup::idClicked, this, [this] { onFunctionClicked(); });
    connect(clockGroup, &QButtonGroup::idClicked, this, [this](int index) { onClockRadio(index); });
    connect(clock, &QComboBox::activated, this, [this] { onClockEdited(); });
    connect(clock->lineEdit(), &QLineEdit::editingFinished, this, [this] { onClockEdited(); });
    connect(autoBox, &QCheckBox::clicked, this, [this](bool on) { onAuto(on); });
    connect(testClock, &QPushButton::clicked, this, [this] { onTestClock(); });
    connect(detect, &QPushButton::clicked, this, [this] { onDetect(); });
    connect(setPins, &QPushButton::clicked, this, [this] { onSetPins(); });
    connect(editPins, &QPushButton::clicked, this, [this] { onEditPins(); });
    connect(read, &QPushButton::clicked, this, [this] { redrawPicture(); });
    // The bit must be in v before refresh(), because refresh() sets this box from TrstMode and
    // would otherwise undo the click.
    connect(trstResets, &QCheckBox::clicked, this, [this](bool on) {
        setTrstModeBit(v, 0, on);
        refresh();
    });
    connect(cpuResets, &QCheckBox::clicked, this, [this](bool on) {
        setTrstModeBit(v, 1, on);
        refresh();
    });
}

PropPageJtagHeader::~PropPageJtagHeader() = default;

// The numbers index the tables below and are not range checked. Buttons: 0 is OK, 1 is Yes/No.
// Icon: 0 is error, 1 information, 2 question. So 1, 2 asks a yes or no question.
int PropPageJtagHeader::message(const std::string& text, const char* caption, int buttons, int icon) {
    static constexpr MessageButtons Buttons[] = {MessageButtons::Ok, MessageButtons::YesNo};
    static constexpr MessageIcon Icons[] = {MessageIcon::Error, MessageIcon::Information,
                                            MessageIcon::Question};
    return showMessage(this, text, caption, Buttons[buttons], Icons[icon]);
}

std::string PropPageJtagHeader::status() const {
    if (s.noAccess)
        return jtag_devices::NoAccess;
    return "Clock: " + clockPart + ", TRST/Reset: " + resetPart;
}

void PropPageJtagHeader::showStatus() {
    setStatusText(status());
}

void PropPageJtagHeader::setStatusText(const std::string& text) {
    statusLine->setText(QString::fromStdString(text));
    // setText() only schedules a paint. The tests block the event loop right after their "Busy"
    // text is set, so it has to be painted at once to be seen.
    statusLine->repaint();
}

// A record with a PinDefaults key is shown as stored. One without it has its values loaded and the
// defaults laid over them, and with no record at all the start is header 0. In both default cases
// fillControls() must come before onDefaults(), which begins by reading the controls and would
// otherwise overwrite v with what they held before.
void PropPageJtagHeader::open() {
    clockPart = resetPart = "Not tested";
    showStatus();
    if (s.cfg && s.record) {
        v = readValues(s.cfg, s.record);
        if (s.cfg->HasKey(s.record, "PinDefaults")) {
            fillControls();
            refresh();
        } else {
            // Defaults keep the header the record names.
            fillControls();
            onDefaults();
        }
    } else {
        v[JtagHeader] = 0;
        fillControls();
        onDefaults();
    }
    // open() may run more than once; the check keeps it to a single timer. It ticks whether or not
    // Loop is on, and timerEvent() decides if there is anything to do.
    if (!timerId)
        timerId = startTimer(500);
}

void PropPageJtagHeader::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId && !s.noAccess && loop->isChecked())
        redrawPicture();
}

// The controls are read first so that applyDefaults() works from the header now chosen. The result
// has to reach the controls before refresh(), since refresh() reads them back into v and would
// restore the old settings.
void PropPageJtagHeader::onDefaults() {
    readControls();
    applyDefaults(v);
    fillControls();
    refresh();
}

// Takes over only what a control holds outright. The pin functions, the clock and TrstMode are not
// read here; their handlers put them into v themselves.
void PropPageJtagHeader::readControls() {
    v[PinDefaults] = pinDefaults->isChecked() ? 1 : 0;
    v[JtagSpeedAuto] = autoBox->isChecked() ? 1 : 0;
    v[JtagHeader] = header->currentIndex();
    clockRadio = clockGroup->checkedId();
    // A number that cannot be read keeps the last one; leaving the page names the field.
    for (auto [edit, key] : {std::pair{initDelay, InitDelay}, {resetTime, ResetTime}, {trstTime, TrstTime}}) {
        bool ok = false;
        // The range is not checked here: 12000 is accepted into v, and leave() is what refuses it.
        long value = edit->text().trimmed().toLong(&ok);
        if (ok)
            v[key] = value;
    }
}

void PropPageJtagHeader::fillControls() {
    pinDefaults->setChecked(v[PinDefaults] != 0);
    autoBox->setChecked(v[JtagSpeedAuto] != 0);
    // A header number outside the list is shown as the first entry, and the next readControls()
    // then puts 0 into v.
    header->setCurrentIndex(
        v[JtagHeader] >= 0 && v[JtagHeader] < HeaderCount ? static_cast<int>(v[JtagHeader]) : 0);
    initDelay->setText(QString::number(v[InitDelay]));
    resetTime->setText(QString::number(v[ResetTime]));
    trstTime->setText(QString::number(v[TrstTime]));
}

// The common end of nearly every handler. It starts with readControls(), so a handler that changes
// a value held by a check box, the header list or a time field must update that control first, or
// the change is lost. Values that readControls() does not cover only need to be in v.
void PropPageJtagHeader::refresh() {
    readControls();
    pinDefaults->setChecked(v[PinDefaults] != 0);
    autoBox->setChecked(v[JtagSpeedAuto] != 0);

    // Has to run before functionsOf(), so that the radios below show the functions it leaves in v.
    applyDefaultPinFunctions(v);
    bool free = v[PinDefaults] == 0;
    Functions f = functionsOf(v);
    // button() gives null for an id the group does not have, such as -1, and the selection then
    // stays as it was.
    auto choose = [](QButtonGroup* group, int index) {
        if (QAbstractButton* b = group->button(index))
            b->setChecked(true);
    };
    for (QButtonGroup* group : {tckGroup, trstGroup, rowGroups[0], rowGroups[1], rowGroups[2]})
        for (QAbstractButton* b : group->buttons())
            b->setEnabled(free);
    choose(tckGroup, f.tck);
    choose(trstGroup, f.trst);
    std::span<const ExtraLine> rows = extraLines(static_cast<int>(v[JtagHeader]));
    // Goes over all three rows, not just the used ones, so that names and radios of the previous
    // header disappear. With one extra line, row 0 is shown and rows 1 and 2 are blanked.
    for (size_t r = 0; r < 3; ++r) {
        bool used = r < rows.size();
        rowLabels[r]->setText(used ? rows[r].name : "");
        for (QAbstractButton* b : rowGroups[r]->buttons())
            b->setVisible(used);
        if (used)
            choose(rowGroups[r], f.extra[r]);
    }

    // The text is rewritten from v on each refresh, so a typed clock must be stored in JtagSpeed
    // before refresh() is called.
    clock->setEditText(QString::fromStdString(formatClockText("", static_cast<int>(v[JtagSpeed]))));
    bool manual = v[JtagSpeedAuto] == 0;
    for (QAbstractButton* b : clockGroup->buttons())
        b->setEnabled(manual);
    // "Other:" stays selected even when the clock equals one of the fixed ones, which keeps the
    // field open for typing. Otherwise the radio follows the clock, and a clock without a radio
    // leaves the selection alone.
    if (clockRadio != ClockOther) {
        int match = clockRadioFor(static_cast<int>(v[JtagSpeed]));
        if (match >= 0)
            clockRadio = match;
    }
    if (clockRadio >= 0)
        choose(clockGroup, clockRadio);
    clock->setEnabled(manual && (clockRadio < 0 || clockRadio == ClockOther));

    powerUp->setPlainText(QString::fromStdString(powerUpText(v)));

    // The rules decide which boxes can be clicked, while the ticks come from TrstMode: bit 0 for
    // TRST and bit 1 for CPU reset, so 3 ticks both.
    ResetBoxes boxes = applyResetBoxRules(v);
    trstResets->setEnabled(boxes.trstEnabled);
    cpuResets->setEnabled(boxes.cpuEnabled);
    trstResets->setChecked(v[TrstMode] & 1);
    cpuResets->setChecked(v[TrstMode] & 2);

    bool access = !s.noAccess;
    // These controls need the hardware. The Edit Pins button is left out because onEditPins()
    // keeps the chosen state even without access.
    for (QWidget* w : std::initializer_list<QWidget*>{read, loop, detect, setPins, testClock})
        w->setEnabled(access);
    fillControls();
    // The picture depends on the header, so it is redrawn here. With access to the hardware this
    // means that each refresh() opens the chain to read the lines.
    redrawPicture();
}

void PropPageJtagHeader::onFunctionClicked() {
    readControls();
    Functions f;
    f.tck = tckGroup->checkedId();
    f.trst = trstGroup->checkedId();
    // A hidden row means that the header has no such line, which is passed on as -1. isVisible()
    // is also false while the page itself is not shown, so this relies on being called from a
    // click.
    for (size_t r = 0; r < 3; ++r)
        f.extra[r] = rowGroups[r]->buttons().front()->isVisible() ? rowGroups[r]->checkedId() : -1;
    applyFunctions(v, f);
    refresh();
}

void PropPageJtagHeader::onHeaderChosen() {
    // Kept before readControls(), which overwrites JtagHeader with the new choice.
    long before = v[JtagHeader];
    readControls();
    if (v[JtagHeader] < 0 || v[JtagHeader] >= HeaderCount)
        v[JtagHeader] = 0;
    // Another header turns the default pin functions back on. The check box is updated as well,
    // because refresh() reads it back into v.
    if (v[JtagHeader] != before)
        v[PinDefaults] = 1;
    pinDefaults->setChecked(v[PinDefaults] != 0);
    refresh();
}

void PropPageJtagHeader::onClockRadio(int index) {
    readControls();
    // "Other:" changes no clock; it only lets refresh() open the field. For the remaining radios
    // the caption itself is parsed as the clock.
    if (index != ClockOther)
        v[JtagSpeed] = parseClockText(ClockRadios[index]);
    refresh();
}

void PropPageJtagHeader::onClockEdited() {
    // A clock typed under "Other:" is the clock from now on; a text that is none keeps the last one.
    int value = parseClockText(clock->currentText().toStdString().c_str());
    if (value >= 0 && value != v[JtagSpeed])
        v[JtagSpeed] = value;
    clockPart = "Not tested";
    showStatus();
    refresh();
}

void PropPageJtagHeader::onAuto(bool on) {
    readControls();
    v[JtagSpeedAuto] = on ? 1 : 0;
    refresh();
    if (on) {
        // Answering No leaves automatic mode on here, unlike onAuto() of the small page, which
        // switches it off again.
        if (message("Do you want to determine frequency now?", "", 1, 2) == platform::AnswerYes)
            onTestClock();
        else
            refresh();
    }
}

void PropPageJtagHeader::onTestClock() {
    readControls();
    refresh();
    auto* util = s.jtag ? reinterpret_cast<IOrvJtagUtil*>(s.jtag->AcquireInterface("IOrvJtagUtil")) : nullptr;
    if (!util) {
        message(NoTest, "", 0, 1);
        return;
    }
    setStatusText(v[JtagSpeedAuto] ? "Busy - detecting JTAG clock ..." : "Busy - testing JTAG clock ...");
    int speed = parseClockText(clock->currentText().toStdString().c_str());
    // Automatic mode is passed to ClockTest() as a negative clock: 5000 becomes -5000. Zero cannot
    // carry a sign, so -100 is sent in its place.
    if (v[JtagSpeedAuto])
        speed = speed == 0 ? -100 : -speed;
    int rc = util->ClockTest(s.jtag, &speed, clockTestResetFlags(v, s.cfg != nullptr));
    s.jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(util));
    // A negative result is an error code. JtagSpeed has not been touched at this point, so
    // refresh() shows the earlier clock again.
    if (rc < 0) {
        setStatusText("Error - JTAG clock test failed");
        refresh();
        message(testResultText(rc), "JTAG clock test failed", 0, 0);
        return;
    }
    // ClockTest() works on the local variable, so its clock is stored here. refresh() must run
    // before the next line but one, which takes the status text from the field that refresh() has
    // just formatted.
    v[JtagSpeed] = speed;
    refresh();
    clockPart = clock->currentText().toStdString();
    showStatus();
}

void PropPageJtagHeader::onDetect() {
    auto* util = s.jtag ? reinterpret_cast<IOrvJtagUtil*>(s.jtag->AcquireInterface("IOrvJtagUtil")) : nullptr;
    if (!util) {
        message(NoTest, "", 0, 1);
        return;
    }
    setStatusText("Busy - checking TRST/Reset ...");
    int rc = util->ScanTest(s.jtag, resetTestRequest(v));
    s.jtag->ReleaseInterface(reinterpret_cast<IOrvInterface*>(util));
    // Only negative values are errors. Otherwise bit 0 stands for TRST and bit 1 for CPU reset: a
    // result of 2 ticks just the CPU reset box.
    if (rc < 0) {
        resetPart = "test failed";
        showStatus();
        message(testResultText(rc), "TRST/Reset test failed", 0, 0);
        return;
    }
    resetPart = "tested OK";
    showStatus();
    trstResets->setChecked(rc & 1);
    cpuResets->setChecked(rc & 2);
    message(resetTestReport(rc, v), "TRST/Reset tested OK", 0, 1);
}

IOrvJtagLow* PropPageJtagHeader::openLow() {
    if (!s.jtag)
        return nullptr;
    IOrvJtagAcc* access = s.jtag->JtagOpen();
    IOrvJtagLow* low = access ? access->GetLow() : nullptr;
    // Callers close the chain only when they get a packet object, so an open chain without one has
    // to be closed here. After a non-null return the caller must call JtagClose().
    if (!low && access)
        s.jtag->JtagClose();
    return low;
}

std::vector<ExtraPinRow> PropPageJtagHeader::pinRows() const {
    std::vector<ExtraPinRow> rows;
    for (const ExtraLine& line : extraLines(static_cast<int>(v[JtagHeader])))
        rows.push_back({static_cast<uint8_t>(line.bit), line.name});
    return rows;
}

void PropPageJtagHeader::onSetPins() {
    IOrvJtagLow* low = openLow();
    if (!low) {
        message(NoPins, "", 0, 1);
        return;
    }
    // The present line states are read first, so the dialog starts from them. The chain is closed
    // before the dialog opens and opened again for each Set, so it is not held while the user
    // thinks.
    low->Cmd0(CMD0_PINS_GET);
    auto pins = static_cast<uint8_t>(low->ReadByte());
    low->Cmd0(CMD0_XPINS_GET);
    auto xpins = static_cast<uint8_t>(low->ReadByte());
    s.jtag->JtagClose();
    // The dialog comes back after each "Set" until it is closed.
    while (editJtagPins(this, "Set Pins", pins, xpins, pinRows(), true)) {
        if (IOrvJtagLow* set = openLow()) {
            // Only the low six bits are sent: 0xC5 goes out as 0x05. pictureDoubleClicked() uses
            // the same commands with 0x40 added for a single pin, so bit 6 must stay clear here.
            set->Cmd1(CMD1_PINS_CHANGE, pins & 0x3F);
            set->Cmd1(CMD1_XPINS_CHANGE, xpins & 0x3F);
            set->Execute();
            s.jtag->JtagClose();
            refresh();
        } else {
            message(NoPins, "", 0, 1);
        }
    }
}

void PropPageJtagHeader::onEditPins() {
    // The dialog works on copies. v changes only once the dialog has been accepted and the
    // question answered with Yes.
    auto pins = static_cast<uint8_t>(v[PinPowerUp]);
    auto xpins = static_cast<uint8_t>(v[XPinPowerUp]);
    if (!editJtagPins(this, "PowerUp State", pins, xpins, pinRows(), false))
        return;
    if (message("Do you want to set power-up pins?", "About to set power-up pins", 1, 2) !=
        platform::AnswerYes)
        return;
    v[PinPowerUp] = pins;
    v[XPinPowerUp] = xpins;
    // The state is kept all the same; a debugging session's hardware is not touched.
    if (IOrvJtagLow* low = s.noAccess ? nullptr : openLow()) {
        low->Cmd1(CMD1_PARAM_SELECT, 3);
        low->Cmd1(CMD1_PARAM_SET, powerUpParameter(v[PinPowerUp], v[XPinPowerUp]));
        low->Execute();
        s.jtag->JtagClose();
    } else {
        message(NoPins, "", 0, 1);
    }
    refresh();
}

void PropPageJtagHeader::redrawPicture() {
    // Cleared first, so that without access the picture is drawn from empty readings and not from
    // the last ones.
    lines = {};
    // While a debugging session holds the hardware the page does not touch it.
    if (!s.noAccess && s.jtag) {
        if (IOrvJtagAcc* access = s.jtag->JtagOpen()) {
            lines.delta = access->GetXPinsDelta();
            lines.xpins = access->GetXPins();
            // The packet object may be missing even though the chain is open. Then only lines.pins
            // keeps its cleared state, and the chain is still closed below.
            if (IOrvJtagLow* low = access->GetLow()) {
                low->Cmd0(CMD0_PINS_GET);
                lines.pins = low->ReadByte();
            }
            s.jtag->JtagClose();
        }
    }
    // shown is kept after drawing because it serves two readers: the view paints from it, and
    // pictureDoubleClicked() looks up the clicked pin in it.
    shown = drawPicture(static_cast<int>(v[JtagHeader]), {0, 0, pictureView->width(), pictureView->height()},
                        s.noAccess, lines);
    pictureView->update();
}

void PropPageJtagHeader::pictureDoubleClicked(int x, int y) {
    int headerIndex = static_cast<int>(v[JtagHeader]);
    int index = pinAt(shown, headerIndex, x, y);
    if (index < 0)
        return;
    const HeaderPin& pin = headerPins(headerIndex)[static_cast<size_t>(index)];
    // Kind 0 ignores the click and kind 1 explains that the pin is no output. Other kinds go on to
    // the hardware.
    if (pin.kind == 0)
        return;
    if (pin.kind == 1) {
        message("This is not an output pin.", "", 0, 1);
        return;
    }
    IOrvJtagLow* low = s.noAccess ? nullptr : openLow();
    if (!low) {
        message(NoPins, "", 0, 1);
        return;
    }
    // The pin's line selects the command and its number goes into the low six bits: bit 3 is sent
    // as 0x43.
    low->Cmd1(pin.line == 'X' ? CMD1_XPINS_CHANGE : CMD1_PINS_CHANGE, 0x40 + (pin.bit & 0x3F));
    low->Execute();
    s.jtag->JtagClose();
    // Reads the lines back, so the picture shows their actual state and not an assumed one.
    redrawPicture();
}

bool PropPageJtagHeader::leave() {
    refresh();
    for (QLineEdit* edit : {initDelay, resetTime, trstTime}) {
        bool ok = false;
        long value = edit->text().trimmed().toLong(&ok);
        // Both ends are allowed: 0 and 9999 pass, 10000 does not. The first field that fails gets
        // the focus, and nothing is written, as writeValues() runs only after the whole loop.
        if (!ok || value < 0 || value > 9999) {
            message("Please enter an integer between 0 and 9999.", "", 0, 0);
            edit->setFocus();
            return false;
        }
    }
    if (s.jtag && s.cfg && s.record)
        writeValues(s.cfg, s.record, v);
    return true;
}
