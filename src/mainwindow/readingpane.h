// The main window's message list and reading pane as a search reads and
// drives them (a row's subject and whole text, one row selected, the pane's
// selection and focus), the links of the text the pane shows, and the
// header its text is printed under.
#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/localdays.h"

class editFieldUndoableTextEdit;

namespace platform {
class Desktop;
}

namespace mainwindow {

class messageList;

class readingPane {
public:
    // A message's text as the pane shows it (header and body joined); false
    // when it can't be read. days reads the dates of a run of rows.
    using messageTextFn = std::function<bool(const QString& messageID, QString& text, platform::LocalDays& days)>;
    // The user's own name, as the printed header names them.
    using ownNameFn = std::function<QString()>;

    readingPane(messageList& list, editFieldUndoableTextEdit& pane, platform::Desktop& desktop,
                messageTextFn messageText, ownNameFn ownName);

    // The list's rows: a row's subject, and the text the pane would show for
    // its message (false past the rows or when the message can't be read).
    QString rowSubject(int row) const;
    bool rowText(int row, QString& text) const;
    // Whether rowText(row) answers without waiting for the messages read
    // beside the loop, once they have been waited for up to waitMicroseconds.
    // The row counts as asked for: rowText(row) next reads it as it would.
    bool rowTextAtHand(int row, int64_t waitMicroseconds) const;
    // Selects exactly that row; a row outside the list clears the selection.
    void selectOnlyRow(int row);

    // The pane's selection (start and length), set and scrolled into view.
    int selStart() const;
    int selLength() const;
    void setSelection(int start, int length);
    void focus();
    // The pane's text field, as the text styles reach it.
    editFieldUndoableTextEdit* inBox() const { return &pane_; }

    // The link positions of the pane's text: start and start + length + 1
    // per link, set as the pane is filled.
    const QList<int32_t>& URLpos() const { return URLpos_; }
    void setURLpos(QList<int32_t> positions) { URLpos_ = std::move(positions); }
    // The link under a point of the pane's viewport: its index in the link
    // positions (2k), or -1.
    int linkAt(QPoint point) const;

    // The pane's mouse (points in its viewport): the pointer shows a hand
    // over a link; a press on a link is the pane's own, and its release
    // selects the link's text and opens it when the pointer stayed within
    // 2 pixels. True when the press was on a link.
    void inBox_MouseMove(int x, int y);
    bool inBox_mouseDown(int x, int y);
    void inBox_MouseUp(int x, int y);
    // A press on a link waits for its release.
    bool pressingLink() const { return URLindex_ >= 0; }
    // Opens a link of a received message: http, https, ftp or mailto only
    // ("www." gets "http://", a whole e-mail address "mailto:"); anything
    // else beeps. True when it was handed to the desktop.
    bool openLink(const QString& text);

    // The printed pages' header: "Printed for <name> on $1 $2,  Page: $3".
    QString printHeaderTemplate() const;

    // Rows asked for one after another, up or down: so many messages
    // ahead of the row asked for are read beside the loop.
    static constexpr int rowsReadAhead = 2048;

private:
    // The 0-based position of the character under a viewport point, or -1 past the text.
    int characterAt(QPoint point) const;
    // Asks for the messages of the rows from this one on in the direction
    // the rows are asked for, once the ones asked for before run out.
    void readAheadFrom(int row) const;

    messageList& list_;
    editFieldUndoableTextEdit& pane_;
    platform::Desktop& desktop_;
    QList<int32_t> URLpos_;
    // The press on a link: its point and the link's index in URLpos_ (-1: none).
    int Xpos_ = 0, Ypos_ = 0, URLindex_ = -1;
    messageTextFn messageText_;
    ownNameFn ownName_;
    mutable int lastRow_ = -2;
    // The row rowTextAtHand asked for, not read yet (-2: none).
    mutable int rowAskedFor_ = -2;
    mutable int aheadStep_ = 0;
    mutable int aheadEnd_ = -1;  // the first row not asked for ahead
    // The local days of the dates of rows asked for one after another; a
    // jump starts them again.
    mutable platform::LocalDays days_;
};

}  // namespace mainwindow
