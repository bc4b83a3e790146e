// The hidden default window, made at start-up and never shown. The print
// command lays out the styled text it prints in its `scrap` field; the menu
// bar is set on it by the menus.
#pragma once

#include <QTextEdit>
#include <QWidget>

class Window1 : public QWidget {
public:
    explicit Window1(QWidget* parent = nullptr);
    QTextEdit* scrap;

protected:
    // Closing it is never refused.
    void closeEvent(QCloseEvent* event) override;
};
