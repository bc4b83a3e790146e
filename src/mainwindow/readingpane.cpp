/*
 * Gives the text of list rows to callers that walk them, and turns mouse events over the pane into
 * link selection and opening. A row's text comes through messageText_, while readAheadFrom
 * compares each row with the one before it and asks the services for a batch once the rows follow
 * one another. Links are kept in URLpos_ as pairs of start and end: linkAt finds the pair under a
 * point, a press stores its index, and the release uses that index up and hands the link's text to
 * openLink.
 */
#include "mainwindow/readingpane.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QUrl>
#include <cstdlib>
#include <utility>

#include "editing/editfieldundoabletextedit.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/messagelist.h"
#include "platform/alerts.h"

namespace mainwindow {

readingPane::readingPane(messageList& list, editFieldUndoableTextEdit& pane, platform::Desktop& desktop,
                         messageTextFn messageText, ownNameFn ownName)
    : list_(list), pane_(pane), desktop_(desktop), messageText_(std::move(messageText)), ownName_(std::move(ownName)) {}

QString readingPane::rowSubject(int row) const { return list_.cell(row, 4); }

bool readingPane::rowText(int row, QString& text) const {
    if (row < 0 || row >= list_.rowCount()) return false;
    // rowTextAtHand has already run the read-ahead for the row it recorded. Running it again would
    // give a step of 0, which counts as a jump and would clear days_. The mark is used up here
    // whether or not it matches.
    if (std::exchange(rowAskedFor_, -2) != row) readAheadFrom(row);
    return messageText_(list_.rowMessageID(row), text, days_);
}

bool readingPane::rowTextAtHand(int row, int64_t waitMicroseconds) const {
    if (row < 0 || row >= list_.rowCount()) return true;  // rowText answers at once
    if (rowAskedFor_ != row) readAheadFrom(row);
    rowAskedFor_ = row;
    return !list_.services() || list_.services()->messageAtHand(list_.rowMessageID(row), waitMicroseconds);
}

void readingPane::readAheadFrom(int row) const {
    // lastRow_ starts at -2, so a first request for row 0 gives a step of 2 and counts as a jump.
    // Nothing is asked for ahead until a neighbouring row follows.
    const int step = row - std::exchange(lastRow_, row);
    if (step != 1 && step != -1) days_.clear();
    if (!list_.services()) return;
    if (step != 1 && step != -1) {
        aheadStep_ = 0;  // a jump: what was asked for ahead is not what comes next
        return;
    }
    // Still inside the rows asked for ahead, in the same direction.
    if (step == aheadStep_ && (step > 0 ? row < aheadEnd_ : row > aheadEnd_)) return;
    // Going down from row 10 of a long list asks for rows 10 to 2057 and leaves aheadEnd_ at 2058,
    // so the next batch goes out when row 2058 is reached.
    QStringList ids;
    int r = row;
    for (; r >= 0 && r < list_.rowCount() && ids.size() < rowsReadAhead; r += step) ids << list_.rowMessageID(r);
    aheadStep_ = step;
    aheadEnd_ = r;
    list_.services()->readMessagesAhead(ids);
}

void readingPane::selectOnlyRow(int row) {
    if (row >= 0 && row < list_.rowCount()) list_.selectOnlyThisRow(row);
    else list_.clearSelection();
}

int readingPane::selStart() const { return pane_.textCursor().selectionStart(); }

int readingPane::selLength() const {
    const QTextCursor c = pane_.textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void readingPane::setSelection(int start, int length) {
    QTextCursor c(pane_.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    pane_.setTextCursor(c);
    pane_.ensureCursorVisible();
}

void readingPane::focus() { pane_.setFocus(Qt::OtherFocusReason); }

int readingPane::characterAt(QPoint point) const {
    const QTextCursor near = pane_.cursorForPosition(point);
    const int n = pane_.document()->characterCount() - 1;  // without the final paragraph end
    // The cursor position is a gap between characters, and the point may lie on either side of it,
    // so both neighbours are tested.
    for (int i : {near.position() - 1, near.position()}) {
        if (i < 0 || i >= n) continue;
        QTextCursor a(pane_.document());
        a.setPosition(i);
        QTextCursor b(pane_.document());
        b.setPosition(i + 1);
        const QRect ra = pane_.cursorRect(a), rb = pane_.cursorRect(b);
        if (ra.top() != rb.top()) continue;  // the character ends its line: a paragraph end
        if (point.x() >= ra.left() && point.x() < rb.left() && point.y() >= ra.top() && point.y() <= ra.bottom())
            return i;
    }
    return -1;
}

int readingPane::linkAt(QPoint point) const {
    const int c = characterAt(point);
    if (c < 0) return -1;
    // A link at 10 of length 5 is stored as 10 and 16. Its characters 10 to 14 give p from 11 to
    // 15 and match, while 9 and 15 fall outside.
    const int p = c + 1;
    for (int k = 0; 2 * k + 1 < URLpos_.size(); ++k)
        if (URLpos_[2 * k] < p && p < URLpos_[2 * k + 1]) return 2 * k;
    return -1;
}

void readingPane::inBox_MouseMove(int x, int y) {
    pane_.viewport()->setCursor(linkAt(QPoint(x, y)) >= 0 ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

bool readingPane::inBox_mouseDown(int x, int y) {
    const int k = linkAt(QPoint(x, y));
    if (k < 0) return false;
    Xpos_ = x;
    Ypos_ = y;
    URLindex_ = k;
    return true;
}

void readingPane::inBox_MouseUp(int x, int y) {
    // setURLpos may have replaced the positions since the press, so the stored index is checked
    // against the present list.
    if (URLindex_ < 0 || URLindex_ + 1 >= URLpos_.size()) return;
    const int start = URLpos_[URLindex_];
    const int length = URLpos_[URLindex_ + 1] - start - 1;
    URLindex_ = -1;
    QTextCursor c(pane_.document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    pane_.setTextCursor(c);
    if (std::abs(x - Xpos_) <= 2 && std::abs(y - Ypos_) <= 2) openLink(c.selectedText());
}

bool readingPane::openLink(const QString& text) {
    // One run of non-blank, non-@ characters on each side of a single @ and a dot: linear time.
    static const QRegularExpression email(QStringLiteral("^[^\\s@]+@[^\\s@.]+(\\.[^\\s@.]+)+$"));
    QString link = text.trimmed();
    if (email.match(link).hasMatch()) link = QStringLiteral("mailto:") + link;
    else if (link.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) link = QStringLiteral("http://") + link;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool allowed = url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                           scheme == QLatin1String("ftp") || scheme == QLatin1String("mailto"));
    // A mailto link has no host part, while the other schemes must name one.
    if (!allowed || ((scheme != QLatin1String("mailto")) && url.host().isEmpty())) {
        desktop_.beep();
        return false;
    }
    desktop_.openURL(url.toString(QUrl::FullyEncoded));
    return true;
}

QString readingPane::printHeaderTemplate() const {
    return QStringLiteral("Printed for ") + ownName_() + QStringLiteral(" on $1 $2,  Page: $3");
}

}  // namespace mainwindow
