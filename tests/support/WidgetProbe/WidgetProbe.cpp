// A Qt plug-in that an end-to-end test loads into the program it starts, through Qt's own loading of
// generic plug-ins (QT_PLUGIN_PATH naming the folder above "generic", QT_QPA_GENERIC_PLUGINS
// "kivwidgetprobe:<file>"). The program itself is not changed: when the test leaves "<file>.ask", the
// program's GUI thread writes to <file> where its windows, tool bars and controls lie and how much of each
// shows, so a test that drives the program with synthetic input can also read what the user sees.
//
// One line per item, fields separated by tabs (the texts with their tabs and line ends made blanks):
//   screen  w h
//   area    x y w h                       the MDI client's viewport, in screen coordinates
//   window  kind title x y w h minW minH visible minimized maximized   (kind: mdi, or panel for a panel
//                                          beside the windows); x and y in the viewport's coordinates
//   control title class name text w h shownW shownH enabled x y w h digitW    the part of a control its
//                                          window shows; where it is on the screen; the width of "8" in
//                                          its font
//   text    title lineHeight charWidth viewportW viewportH hScrollMax content    content: the text it shows
//   row     title index text...            a top-level row of a tree or list view, the text of each column
//   column  title index x w shownW needW wholeW   a column of a tree, list or table view with a header:
//                                          where its heading starts in the view's viewport and how wide it
//                                          is, how much of it the viewport shows, the width its widest text
//                                          and heading ask for (as the view measures them, from the rows in
//                                          sight), the width the widest text of all its rows asks for, and
//                                          for a list that shortens its texts itself (one that answers
//                                          shownText(row, column)), how many of the column's texts it cuts
//   toolbar name title visible x y w h extension                  in screen coordinates
//   tool    bar text enabled shown x y w h label tip               a tool-bar button, in screen coordinates,
//                                          with the label it shows and its tool tip (the controls of a
//                                          dialog bar are control lines titled with the bar's name, those
//                                          of the status bar "statusbar")
//   ink     title class room right     a widget that paints itself beside a scroll bar of its own: the
//                                          x where the bar begins, and the right end of what the widget
//                                          paints (0 when nothing), its children left out
//   menubar text enabled x y w h                                  a menu of the main window's menu bar
//   windowmenu title text enabled x y w h                         a menu of an MDI window's own menu bar
//   menuitem menu text enabled x y w h                            an item of an open menu
//   dialog  class title x y w h                                   a visible top-level window but the main one
//   tip     text x y w h                                          a tool tip that shows (also a dialog line)
//   statusmessage text                    the message the status bar shows over its panes for a while (the
//                                          prompt of a hovered menu item or button), when it shows one
//   tooltip text                          the tool tip that shows, when one does
//   insight title whole rows              how many of a list or tree view's top-level rows lie whole in its
//                                          sight, of how many
//   view    title x y w h                                         an MDI window's view, in screen coordinates
//   clipboard index text                                          a line of the clipboard's text
//   shown   title index text              a row that a view which paints its own rows painted last
//   focus   title class name active text top  the widget that has the keyboard focus: the title of the
//                                          MDI window (or other top-level window) it is in, its class and
//                                          object name; active 1 while the program's window is active;
//                                          the text of a line edit (also one inside a view, editing a cell);
//                                          the title of its own top-level window (a dialog of an MDI
//                                          window's)
//   pointer class cursor x y w h       the widget under the pointer, the cursor shape (Qt's number) it shows
//                                          there and where it is on the screen

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFontMetrics>
#include <QGenericPlugin>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStringList>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVariant>

#include <algorithm>

namespace {

QString field(QString text) {
    text.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return text;
}

QString line(const QStringList& fields) {
    QStringList parts;
    for (const QString& each : fields)
        parts << field(each);
    return parts.join('\t') + '\n';
}

QString num(int value) {
    return QString::number(value);
}

QStringList rectFields(const QRect& r) {
    return {num(r.x()), num(r.y()), num(r.width()), num(r.height())};
}

bool isControl(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget) != nullptr ||
        qobject_cast<const QMdiArea*>(widget) != nullptr)
        return false;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QSlider*>(widget) != nullptr ||
           qobject_cast<const QTabBar*>(widget) != nullptr ||
           (qobject_cast<const QAbstractScrollArea*>(widget) != nullptr &&
            qobject_cast<const QScrollArea*>(widget) == nullptr);
}

// Controls whose inner widgets are parts of them rather than controls of their own.
bool isCompound(const QWidget* widget) {
    return qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           (qobject_cast<const QAbstractScrollArea*>(widget) != nullptr &&
            qobject_cast<const QScrollArea*>(widget) == nullptr);
}

QString controlText(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return {};
}

// The part of the widget that its ancestors up to the window leave visible.
QRect shownPart(const QWidget* widget, const QWidget* window) {
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != window; up = up->parentWidget())
        shown &= QRect(up->mapTo(window, QPoint(0, 0)), up->size());
    shown &= window->contentsRect();
    return shown;
}

class WidgetProbe : public QObject {
public:
    explicit WidgetProbe(const QString& file) : file_(file) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(100);
    }

private:
    void poll() {
        const QString ask = file_ + ".ask";
        if (!QFile::exists(ask))
            return;
        QFile::remove(ask);
        QSaveFile out(file_);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        QString text;
        describe(text);
        out.write(text.toUtf8());
        out.commit();
    }

    // A view with a large model (a symbol list) would make every answer slow; a test reads what is in sight.
    static constexpr int maxRows = 500;

    void describeRows(QString& text, const QString& title, const QAbstractItemModel& model,
                      const QModelIndex& root) {
        const int rows = std::min(model.rowCount(root), maxRows);
        for (int row = 0; row < rows; ++row) {
            QStringList fields{"row", title, num(row)};
            for (int column = 0; column < model.columnCount(root); ++column)
                fields << model.index(row, column, root).data(Qt::DisplayRole).toString();
            text += line(fields);
        }
    }

    // How many of a view's top-level rows lie whole inside its viewport, top to bottom.
    void describeRowsInSight(QString& text, const QString& title, const QAbstractItemView& view) {
        const QAbstractItemModel* model = view.model();
        const int rows = std::min(model->rowCount(view.rootIndex()), maxRows);
        const QRect sight = view.viewport()->rect();
        int whole = 0;
        for (int row = 0; row < rows; ++row) {
            const QRect at = view.visualRect(model->index(row, 0, view.rootIndex()));
            if (at.isValid() && at.top() >= sight.top() && at.bottom() <= sight.bottom())
                ++whole;
        }
        text += line({"insight", title, num(whole), num(rows)});
    }

    // The columns under a view's horizontal header, as the header lays them out in the view's viewport.
    void describeColumns(QString& text, const QString& title, const QAbstractItemView& view) {
        const QHeaderView* header = nullptr;
        if (const auto* tree = qobject_cast<const QTreeView*>(&view);
            tree != nullptr && !tree->isHeaderHidden())
            header = tree->header();
        else if (const auto* table = qobject_cast<const QTableView*>(&view))
            header = table->horizontalHeader();
        if (header == nullptr || !header->isVisible())
            return;
        const int visible = view.viewport()->width();
        for (int index = 0; index < header->count(); ++index) {
            if (header->isSectionHidden(index))
                continue;
            const int x = header->sectionViewportPosition(index);
            const int w = header->sectionSize(index);
            const int shown = std::max(0, std::min(x + w, visible) - std::max(x, 0));
            const int needed = std::max(view.sizeHintForColumn(index), header->sectionSizeHint(index));
            // Every row's text, also those out of sight, as the view's delegate sizes it; a tree's first
            // column adds the rows' indentation.
            int whole = 0;
            const QAbstractItemModel* model = view.model();
            const int rows = model != nullptr ? std::min(model->rowCount(view.rootIndex()), maxRows) : 0;
            const auto* tree = qobject_cast<const QTreeView*>(&view);
            const int indent =
                tree != nullptr && index == 0 && tree->rootIsDecorated() ? tree->indentation() : 0;
            for (int row = 0; row < rows; ++row)
                whole = std::max(whole,
                                 view.sizeHintForIndex(model->index(row, index, view.rootIndex())).width() +
                                     indent);
            // A list that draws its own rows shortens a text that does not fit with "..."; what it shows is
            // asked of it, row by row.
            int cut = 0;
            auto* asked = const_cast<QAbstractItemView*>(&view);
            const bool shortens = view.metaObject()->indexOfMethod("shownText(int,int)") >= 0;
            for (int row = 0; shortens && row < rows; ++row) {
                QString shownText;
                if (QMetaObject::invokeMethod(asked, "shownText", Qt::DirectConnection,
                                              Q_RETURN_ARG(QString, shownText), Q_ARG(int, row),
                                              Q_ARG(int, index)) &&
                    shownText != model->index(row, index, view.rootIndex()).data(Qt::DisplayRole).toString())
                    ++cut;
            }
            text += line(
                {"column", title, num(index), num(x), num(w), num(shown), num(needed), num(whole), num(cut)});
        }
    }

    // What a widget paints under its own scroll bar is lost to the user; painted alone, without the bar
    // over it, it shows how far the widget's drawing reaches.
    void describeInk(QString& text, const QString& title, QWidget* widget) {
        const QScrollBar* bar = nullptr;
        for (const QScrollBar* each :
             widget->findChildren<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly))
            if (each->isVisible() && each->orientation() == Qt::Vertical)
                bar = each;
        if (bar == nullptr || widget->width() <= 0 || widget->height() <= 0)
            return;
        QImage image(widget->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // The last pixel: below the last whole line, where nothing is drawn on the background.
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        int right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() - 1; x >= right; --x)
                if (image.pixel(x, y) != background) {
                    right = x + 1;
                    break;
                }
        text += line({"ink", title, widget->metaObject()->className(), num(bar->x()), num(right)});
    }

    void describeControls(QString& text, const QString& title, QWidget* window, QWidget* from) {
        for (QObject* child : from->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget == nullptr || widget->isWindow() || !widget->isVisibleTo(window))
                continue;
            if (isControl(widget)) {
                const QRect shown = shownPart(widget, window);
                text += line(QStringList{"control", title, widget->metaObject()->className(),
                                         widget->objectName(), controlText(widget), num(widget->width()),
                                         num(widget->height()), num(shown.width()), num(shown.height()),
                                         num(widget->isEnabled())} +
                             rectFields(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size())) +
                             QStringList{num(widget->fontMetrics().horizontalAdvance(QLatin1Char('8')))});
            }
            if (const auto* view = qobject_cast<const QAbstractScrollArea*>(widget);
                view != nullptr && (qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
                                    qobject_cast<const QTextEdit*>(widget) != nullptr)) {
                const QFontMetrics metrics(view->font());
                const auto* plain = qobject_cast<const QPlainTextEdit*>(widget);
                const auto* rich = qobject_cast<const QTextEdit*>(widget);
                text += line({"text", title, num(metrics.height()), num(metrics.averageCharWidth()),
                              num(view->viewport()->width()), num(view->viewport()->height()),
                              num(view->horizontalScrollBar()->maximum()),
                              plain != nullptr ? plain->toPlainText() : rich->toPlainText()});
            }
            if (const QStringList shown = widget->property("kivShownLines").toStringList(); !shown.isEmpty())
                for (qsizetype i = 0; i < shown.size(); ++i)
                    text += line({"shown", title, num(int(i)), shown[i]});
            if (qobject_cast<const QAbstractScrollArea*>(widget) == nullptr)
                describeInk(text, title, widget);
            if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
                view != nullptr && view->model() != nullptr) {
                describeRows(text, title, *view->model(), view->rootIndex());
                describeColumns(text, title, *view);
                describeRowsInSight(text, title, *view);
            }
            if (!isCompound(widget))
                describeControls(text, title, window, widget);
        }
    }

    void describe(QString& text) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            text += line({"screen", num(screen->geometry().width()), num(screen->geometry().height())});
        if (const QClipboard* board = QGuiApplication::clipboard(); !board->text().isEmpty()) {
            const QStringList lines = board->text().split('\n');
            for (int i = 0; i < lines.size(); ++i)
                text += line({"clipboard", num(i), lines[i]});
        }
        if (QWidget* focus = QApplication::focusWidget()) {
            QString title = focus->window()->windowTitle();
            for (QWidget* up = focus; up != nullptr; up = up->parentWidget())
                if (auto* window = qobject_cast<QMdiSubWindow*>(up)) {
                    title = window->windowTitle();
                    break;
                }
            const auto* edit = qobject_cast<const QLineEdit*>(focus);
            text += line({"focus", title, focus->metaObject()->className(), focus->objectName(),
                          num(QApplication::activeWindow() != nullptr),
                          edit != nullptr ? edit->text() : QString(), focus->window()->windowTitle()});
        }
        // The widget under the pointer, the cursor it shows there and where it stands on the screen.
        if (QWidget* under = QApplication::widgetAt(QCursor::pos()))
            text += line(
                QStringList{"pointer", under->metaObject()->className(), num(int(under->cursor().shape()))} +
                rectFields(QRect(under->mapToGlobal(QPoint(0, 0)), under->size())));
        // The words the tool tip shows, as a user reads them: a tip may hold them as rich text.
        if (QToolTip::isVisible())
            text += line({"tooltip", Qt::mightBeRichText(QToolTip::text())
                                         ? QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText()
                                         : QToolTip::text()});
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto* menu = qobject_cast<QMenu*>(top)) {
                for (QAction* action : menu->actions())
                    if (!action->isSeparator() && action->isVisible())
                        text += line(
                            QStringList{"menuitem", menu->title(), action->text(), num(action->isEnabled())} +
                            rectFields(menu->actionGeometry(action).translated(menu->pos())));
                continue;
            }
            if (const auto* tip = qobject_cast<const QLabel*>(top);
                tip != nullptr && top->inherits("QTipLabel"))
                text += line(QStringList{"tip", tip->text()} + rectFields(top->geometry()));
            auto* main = qobject_cast<QMainWindow*>(top);
            if (main == nullptr) {
                // How wide its caption is in a title bar's bold letters, for a reader who checks that the
                // window leaves room for it.
                QFont bold = top->font();
                bold.setBold(true);
                text += line(QStringList{"dialog", top->metaObject()->className(), top->windowTitle()} +
                             rectFields(top->geometry()) +
                             QStringList{num(QFontMetrics(bold).horizontalAdvance(top->windowTitle()))});
                describeControls(text, top->windowTitle(), top, top);
                continue;
            }
            if (QMenuBar* bar = main->menuBar())
                for (QAction* action : bar->actions())
                    text += line(
                        QStringList{"menubar", action->text(), num(action->isEnabled())} +
                        rectFields(bar->actionGeometry(action).translated(bar->mapToGlobal(QPoint(0, 0)))));
            for (QToolBar* bar : main->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
                const auto* extension = bar->findChild<QWidget*>("qt_toolbar_ext_button");
                const QRect barRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
                text += line(
                    QStringList{"toolbar", bar->objectName(), bar->windowTitle(), num(bar->isVisible())} +
                    rectFields(barRect) + QStringList{num(extension != nullptr && extension->isVisible())});
                if (!bar->isVisible())
                    continue;
                // The target bar's controls (its selector, run state and last log line) under its name.
                if (bar->property("kivDialogBar").toBool())
                    describeControls(text, bar->objectName(), bar, bar);
                for (QAction* action : bar->actions()) {
                    if (action->isSeparator())
                        continue;
                    const QWidget* button = bar->widgetForAction(action);
                    const bool shown = button != nullptr && button->isVisible() &&
                                       bar->rect().contains(QRect(button->pos(), button->size()));
                    const QRect where = button != nullptr
                                            ? QRect(button->mapToGlobal(QPoint(0, 0)), button->size())
                                            : QRect();
                    const auto* tool = qobject_cast<const QToolButton*>(button);
                    text += line(QStringList{"tool", bar->objectName(), action->text(),
                                             num(action->isEnabled()), num(shown)} +
                                 rectFields(where) +
                                 QStringList{tool != nullptr ? tool->text() : QString(), action->toolTip()});
                }
            }
            if (auto* status = main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
                status != nullptr && status->isVisible()) {
                describeControls(text, "statusbar", status, status);
                if (!status->currentMessage().isEmpty())
                    text += line({"statusmessage", status->currentMessage()});
            }
            auto* area = main->findChild<QMdiArea*>();
            if (area == nullptr)
                continue;
            const QWidget* viewport = area->viewport();
            text += line(QStringList{"area"} +
                         rectFields(QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size())));
            for (QObject* child : area->children()) {
                auto* panel = qobject_cast<QWidget*>(child);
                // The viewport and the scroll bars' containers are the area's own.
                if (panel == nullptr || panel == viewport || !panel->isVisible() ||
                    panel->objectName().startsWith("qt_"))
                    continue;
                // A panel is the area's child, beside the viewport rather than in it.
                const QRect where(viewport->mapFromGlobal(panel->mapToGlobal(QPoint(0, 0))), panel->size());
                const QSize least = panel->minimumSizeHint().expandedTo(panel->minimumSize());
                text += line(QStringList{"window", "panel", panel->objectName()} + rectFields(where) +
                             QStringList{num(least.width()), num(least.height()), "1", "0", "0"});
                describeControls(text, panel->objectName(), panel, panel);
            }
            for (QMdiSubWindow* window : area->subWindowList(QMdiArea::StackingOrder)) {
                const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
                text += line(QStringList{"window", "mdi", window->windowTitle()} +
                             rectFields(window->geometry()) +
                             QStringList{num(least.width()), num(least.height()), num(window->isVisible()),
                                         num(window->isMinimized()), num(window->isMaximized())});
                if (window->isVisible() && window->widget() != nullptr) {
                    const QWidget* view = window->widget();
                    text += line(QStringList{"view", window->windowTitle()} +
                                 rectFields(QRect(view->mapToGlobal(QPoint(0, 0)), view->size())));
                    describeControls(text, window->windowTitle(), window, window);
                    for (const QMenuBar* bar : view->findChildren<QMenuBar*>())
                        if (bar->isVisible())
                            for (QAction* action : bar->actions())
                                text += line(QStringList{"windowmenu", window->windowTitle(), action->text(),
                                                         num(action->isEnabled())} +
                                             rectFields(bar->actionGeometry(action).translated(
                                                 bar->mapToGlobal(QPoint(0, 0)))));
                }
            }
        }
    }

    QString file_;
    QTimer timer_;
};

} // namespace

class KivWidgetProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WidgetProbe.json")
public:
    QObject* create(const QString& key, const QString& specification) override {
        if (key.compare("kivwidgetprobe", Qt::CaseInsensitive) != 0 || specification.isEmpty())
            return nullptr;
        return new WidgetProbe(specification);
    }
};

#include "WidgetProbe.moc"
