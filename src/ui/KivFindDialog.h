#pragma once
// The find dialog of the source view: the search text, the direction (which the view walks itself) and
// the matching options. It lives with its view, so its settings last between uses.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <string>

namespace ui {

class KivFindDialog : public QDialog {
public:
    explicit KivFindDialog(QWidget* parent = nullptr);

    // Loads the settings into the controls; run it modally after this.
    void prepare();
    void accept() override;

    // Searches the subject for text under the options; the match's position and length.
    bool find(const std::string& subject, int& position, int& length) const;

    std::string text;
    int direction = 1; // 0 up, 1 down
    bool matchCase = true;
    // The "Regular expression" box: the wildcards "*" and "?" of the text matcher.
    bool regularExpression = false;
    bool wholeWord = false;

private:
    QComboBox* textBox_;
    QRadioButton* up_;
    QRadioButton* down_;
    QCheckBox* matchCaseBox_;
    QCheckBox* regularExpressionBox_;
    QCheckBox* wholeWordBox_;
};

} // namespace ui
