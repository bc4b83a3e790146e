// What the program asks of the desktop: a modal alert, a message box, opening
// a link, an orderly quit, the beep, held keys and buttons and the pointer.
// The application's services (platform/services.h) hold the real desktop;
// tests hold fakes that record the calls.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>
#include <deque>
#include <optional>

#include "platform/services.h"

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // A movable modal standard alert of the given kind (2 is the caution alert).
    virtual void systemAlert(int kind, const QString& message, const QString& explanation) = 0;
    // The same alert with two buttons, "OK" and "Cancel" when okCancel is
    // true, else "Yes" and "No"; the first is the default button. True when
    // the first was chosen. Without a desktop nobody can answer: false.
    virtual bool question(int kind, const QString& message, const QString& explanation, bool okCancel);
    // The same alert with the buttons named, the first the default and none
    // chosen by Escape: the index of the button chosen, -1 when nobody can
    // answer (no desktop).
    virtual int choice(int kind, const QString& message, const QString& explanation, const QStringList& buttons);
    // A modal prompt for one line of text under the label, shown as dots when
    // secret: the text once OK is chosen, none after Cancel or without a desktop.
    virtual std::optional<QString> askText(const QString& message, const QString& label, bool secret);
    // The plain modal message box.
    virtual void messageBox(const QString& text) = 0;
    // Opens a link with the default handler for its kind.
    virtual void openURL(const QString& url) = 0;
    // Ends the program in order with the given exit status.
    virtual void quit(int status) = 0;

    // The system beep.
    virtual void beep();
    // The modifier keys held now (Command is Ctrl, Option is Alt).
    virtual Qt::KeyboardModifiers keyboardModifiers() const;
    // The mouse buttons held now.
    virtual Qt::MouseButtons mouseButtons() const;
    // The pointer's position in global screen coordinates.
    virtual QPoint pointerPosition() const;
};

// The desktop of the current services (platform/services.h).
Desktop& desktop();

// The desktop without a screen: logs alerts to standard error, opens links
// with QDesktopServices when a GUI exists, and quits the Qt event loop.
class HeadlessDesktop : public Desktop {
public:
    void systemAlert(int kind, const QString& message, const QString& explanation) override;
    void messageBox(const QString& text) override;
    void openURL(const QString& url) override;
    void quit(int status) override;
};

// A Desktop that only records what it was asked.
class FakeDesktop : public Desktop {
public:
    void systemAlert(int kind, const QString& message, const QString& explanation) override {
        alerts << QString::number(kind) + ":" + message;
    }
    // Records the question and answers the next scripted answer (false when none is left).
    bool question(int kind, const QString& message, const QString& explanation, bool okCancel) override {
        questions << QString::number(kind) + ":" + message + (okCancel ? ":okCancel" : ":yesNo");
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    // Records the choice and answers the next scripted index (-1 when none is left).
    int choice(int kind, const QString& message, const QString& explanation, const QStringList& captions) override {
        choices << QString::number(kind) + ":" + message + ":" + captions.join('|');
        if (choiceAnswers.empty()) return -1;
        const int a = choiceAnswers.front();
        choiceAnswers.pop_front();
        return a;
    }
    // Records the prompt and answers the next scripted text (none when none is left).
    std::optional<QString> askText(const QString& message, const QString& label, bool secret) override {
        prompts << message + (secret ? ":secret" : ":plain");
        if (textAnswers.empty()) return std::nullopt;
        auto a = textAnswers.front();
        textAnswers.pop_front();
        return a;
    }
    void messageBox(const QString& text) override { boxes << text; }
    void openURL(const QString& url) override { urls << url; }
    void quit(int status) override {
        quits++;
        lastStatus = status;
    }
    void beep() override { beeps++; }
    Qt::KeyboardModifiers keyboardModifiers() const override { return modifiers; }
    Qt::MouseButtons mouseButtons() const override { return buttons; }
    QPoint pointerPosition() const override { return pointer; }
    QStringList alerts, boxes, urls, questions, choices, prompts;
    std::deque<bool> answers;
    std::deque<int> choiceAnswers;
    std::deque<std::optional<QString>> textAnswers;
    int beeps = 0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::MouseButtons buttons = Qt::NoButton;
    QPoint pointer;
    int quits = 0;
    int lastStatus = -1;
};

// The current services with a FakeDesktop, for the lifetime of this object.
class ScopedFakeDesktop {
public:
    ScopedFakeDesktop() : scope_(withFake(fake)) {}
    FakeDesktop fake;

private:
    static Services withFake(FakeDesktop& d) {
        Services s = services();
        s.desktop = &d;
        return s;
    }
    ServicesScope scope_;
};

}  // namespace platform
