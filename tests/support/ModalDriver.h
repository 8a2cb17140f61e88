#pragma once
// Drives the modal windows that a loaded library shows through its own copy of the window layer, where the
// test's scripted responder cannot reach: each step waits for a modal window of its title and acts on it
// as a user would, and the action must close it. A modal window nobody expected, or one an action left
// open, fails the test and is closed, so a test never hangs on a modal loop.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>

class ModalDriver {
public:
    using Action = std::function<void(QWidget&)>;

    ModalDriver() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    ~ModalDriver() {
        timer_.stop();
        if (!steps_.empty())
            ADD_FAILURE() << "modal window \"" << steps_.front().title << "\" never came up";
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    void expect(const std::string& title, Action action) { steps_.push_back({title, std::move(action)}); }

    // A message box of that title and text, answered with the button.
    void answerBox(const std::string& title, const std::string& text, QMessageBox::StandardButton button) {
        expect(title, [text, button](QWidget& w) {
            auto* box = qobject_cast<QMessageBox*>(&w);
            ASSERT_NE(box, nullptr) << "not a message box";
            EXPECT_EQ(box->text().toStdString(), text);
            if (QAbstractButton* b = box->button(button))
                b->click();
        });
    }

private:
    struct Step {
        std::string title;
        Action action;
    };

    static void close(QWidget& w) {
        if (auto* dialog = qobject_cast<QDialog*>(&w))
            dialog->reject();
        else
            w.close();
    }

    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr)
            return;
        if (w == handling_) {
            if (since_.elapsed() > 5000) {
                ADD_FAILURE() << "modal window \"" << w->windowTitle().toStdString() << "\" was left open";
                close(*w);
            }
            return;
        }
        if (steps_.empty() || w->windowTitle().toStdString() != steps_.front().title) {
            // A window that stays modal after a nested one closed shows for a moment before it closes
            // too; only one that stays is unexpected.
            if (w != unexpected_) {
                unexpected_ = w;
                since_.start();
            } else if (since_.elapsed() > 1000) {
                ADD_FAILURE() << "unexpected modal window \"" << w->windowTitle().toStdString() << "\"";
                close(*w);
            }
            return;
        }
        handling_ = w;
        since_.start();
        Action action = std::move(steps_.front().action);
        steps_.pop_front();
        // Run from a timer of its own: the action may open a nested modal loop, in which this poll must
        // keep running.
        QTimer::singleShot(0, w, [w, action] { action(*w); });
    }

    QTimer timer_;
    std::deque<Step> steps_;
    QPointer<QWidget> handling_;
    QPointer<QWidget> unexpected_;
    QElapsedTimer since_;
};
