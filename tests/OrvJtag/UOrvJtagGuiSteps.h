#pragma once
// What the configuration window tests do as a user would: find a control, click it, answer a box.

#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QAbstractButton>
#include <gtest/gtest.h>
#include <string>

template <class T> T* control(const QWidget* w, int id) {
    T* c = ui::findControl<T>(w, id);
    EXPECT_NE(c, nullptr) << "control " << id;
    return c;
}

inline void click(const QWidget* w, int id) {
    if (auto* b = control<QAbstractButton>(w, id))
        b->click();
}

// Answers the next box after checking its text and caption.
inline void expectMessage(const std::string& text, const std::string& caption,
                          int answer = platform::AnswerOk) {
    ui::Responder::instance().answerMessage([=](const platform::MessageRequest& r) {
        EXPECT_EQ(r.text, text);
        EXPECT_EQ(r.caption, caption);
        return answer;
    });
}
