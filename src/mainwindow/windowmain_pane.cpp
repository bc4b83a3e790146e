// The reading pane: showing the selected message, marking it read, the
// count label or the attachment well in the toolbar, and the one way a
// message becomes text (header and body joined), which saving, printing and
// find share with the pane.
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "foundation/list.h"
#include "mainwindow/mainservices.h"
#include "editing/editfieldundoabletextedit.h"
#include "editing/speller.h"
#include "mainwindow/windowmain.h"
#include "platform/datevalue.h"
#include "records/rlmessage.h"
#include "settings/widgets/textattributesappliers.h"
#include "records/messagekeys.h"

namespace mainwindow {

namespace {
// Texts keep CR between lines; the pane holds one paragraph per line, so an
// offset in the text is the same offset in the pane.
QString asPaneText(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

// The recipients the header names: "<unknown>" when there are none.
const QString& shownTo(const RLmessage::readingTexts& r) {
    static const QString unknown = QStringLiteral("<unknown>");
    return r.to.isEmpty() && r.cc.isEmpty() ? unknown : r.to;
}
}  // namespace

bool WindowMain::isMessageOpen() const { return message_lb()->selCount() == 1; }

void WindowMain::cmdOpenClose(bool open) {
    inCmdOpenClose = true;
    services_.app.resetInactivity();
    if (open) {
        const QString id = message_lb()->getSelectedMessageID();
        if (!id.isEmpty()) {
            message_lb()->updateMessageCountText(true);
            setEditFieldWithMessageText(inBox_, id, false, true, headerAtBottom_);
            const int row = message_lb()->listIndex();
            if (row >= 0 && message_lb()->rowStatus(row) == deliveryStatus::unread) {
                message_lb()->setRowStatus(row, deliveryStatus::read, true);
                message_lb()->updateMessageCountText();  // the unread count just went down
            }
        }
    } else {
        inBox_->clear();
        pane_->setURLpos({});
        message_lb()->updateMessageCountText(false);
    }
    inCmdOpenClose = false;
    doMessageListChange();
}

void WindowMain::doMessageListChange() {
    if (!inCmdOpenClose) {
        enableInBoxButtons();
        const int row = message_lb()->listIndex();
        mainAttachmentWell* well = attach_well();
        if (well && message_lb()->selCount() == 1 && message_lb()->hasEnc(row)) {
            well->clearAttachments();
            messageCount_txt_->hide();
            if (auto message = message_lb()->getSelectedMessage(); message && message->hasAttachments())
                well->addAttachments(*message);
            well->setVisible(true);
        } else {
            if (well && well->isVisible()) well->setVisible(false);
            if (messageCount_txt_->isHidden()) messageCount_txt_->show();
        }
    }
    message_lb()->viewport()->update();
}

bool WindowMain::getMessage(const QString& messageID, QString& kind, QString& from, QString& to, QString& cc,
                            QString& bcc, QString& body, QDateTime& date, QString& attachmentNames,
                            platform::LocalDays* days) {
    to.clear();
    cc.clear();
    bcc.clear();
    auto message = message_lb()->getIDMessage(messageID);
    if (message) {
        const RLmessage::readingTexts& r = message->reading();
        date = shownDate(r.date, days);
        from = r.from;
        to = shownTo(r);
        cc = r.cc;
        bcc = r.bcc;
        body = r.body;
        attachmentNames = r.attachmentNames;
        kind = r.kind;
    } else {
        date = services_.clock.now();
        body = QStringLiteral("message ") + messageID + QStringLiteral(" isn't there!");
    }
    return true;
}

int WindowMain::putTogetherHeaderBody(const QString& header, const QString& body, QString& combined) const {
    if (headerAtBottom_ && body.isEmpty()) {
        combined = header;
        return 0;
    }
    // One buffer of the whole size: a search puts together every message it reads.
    const QString& first = headerAtBottom_ ? body : header;
    const QString& second = headerAtBottom_ ? header : body;
    QString out;
    out.reserve(first.size() + 2 + second.size());
    out += first;
    out += QLatin1String("\r\r");
    out += second;
    combined = std::move(out);
    return headerAtBottom_ ? int(body.size()) + 2 : 0;
}

QDateTime WindowMain::shownDate(double seconds, platform::LocalDays* days) {
    const auto stored = platform::DateValue::fromTotalSeconds(seconds);
    return days ? days->toDateTime(stored) : stored.toDateTime();
}

bool WindowMain::messageText(const QString& messageID, QString& text, platform::LocalDays* days) {
    const auto message = message_lb()->getIDMessage(messageID);
    if (!message) {
        QString kind, from, to, cc, bcc, body, attachmentNames;
        QDateTime date;
        if (!getMessage(messageID, kind, from, to, cc, bcc, body, date, attachmentNames, days)) return false;
        putTogetherHeaderBody(
            services_.app.makeMessageHeader(messageID, kind, from, to, cc, bcc, date, false, attachmentNames), body,
            text);
        return true;
    }
    // The message's own texts, not copies: a search puts together the
    // text of every message it reads. The same header getMessage gives.
    const RLmessage::readingTexts& r = message->reading();
    const QString header = services_.app.makeMessageHeader(messageID, r.kind, r.from, shownTo(r), r.cc, r.bcc,
                                                           shownDate(r.date, days), false, r.attachmentNames);
    putTogetherHeaderBody(header, r.body, text);
    return true;
}

void WindowMain::setEditFieldWithMessageText(QWidget* target, const QString& messageID, bool keepPosition, bool styled,
                                             bool) {
    auto* field = qobject_cast<QTextEdit*>(target);
    if (!field) return;
    pane_->setURLpos({});
    // Emptying the document drops every earlier style run at once.
    field->clear();
    field->setTextColor(Qt::black);
    const TextAttributes headerStyle = services_.app.prefStyle(QStringLiteral("styleHeader"));
    QString kind, from, to, cc, bcc, body, attachmentNames;
    QDateTime date;
    if (!getMessage(messageID, kind, from, to, cc, bcc, body, date, attachmentNames)) return;
    const QString header =
        services_.app.makeMessageHeader(messageID, kind, from, to, cc, bcc, date, false, attachmentNames);
    QString combined;
    const int headerAt = putTogetherHeaderBody(header, body, combined);
    field->setPlainText(asPaneText(combined));
    if (styled) {
        QTextCursor c(field->document());
        c.setPosition(headerAt);
        c.setPosition(std::min<int>(headerAt + int(header.size()), field->document()->characterCount() - 1),
                      QTextCursor::KeepAnchor);
        QTextCharFormat colour;
        colour.setForeground(QColor(headerStyle.theColor.r, headerStyle.theColor.g, headerStyle.theColor.b));
        c.mergeCharFormat(colour);
        list positions;
        textAttributesAppliers::setEditFieldURLstyle(services_.app.prefStyle(QStringLiteral("styleWebLink")), field, 0,
                                                     positions);
        QList<int32_t> links;
        for (const Value& v : positions.a) links.append(v.toInt());
        pane_->setURLpos(std::move(links));
    }
    if (!keepPosition) {
        QTextCursor top(field->document());
        field->setTextCursor(top);
        field->verticalScrollBar()->setValue(0);
    }
}

void WindowMain::switchHeaderPref() {
    // The stored value, not a flip: a write that keeps the value changes nothing.
    headerAtBottom_ = prefBool(QStringLiteral("headerAtBottom"), true);
    if (isMessageOpen())
        setEditFieldWithMessageText(inBox_, message_lb()->getSelectedMessageID(), false, true, headerAtBottom_);
}

}  // namespace mainwindow
