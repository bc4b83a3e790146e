// Reply and forward: a message of the list becomes the compose area's text
// (subject with "Re: " or "Fwd:  ", optionally the quoted message), with the
// sender (and for reply to all the other recipients) chosen, or with the
// forwarded message's extracted attachments attached.
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "editing/speller.h"
#include "widgets/kvdestslistboxhandler.h"
#include "mainwindow/mainservices.h"
#include "mainwindow/messagelist.h"
#include "mainwindow/composearea.h"
#include "mainwindow/windowrecipients.h"
#include "platform/alerts.h"
#include "platform/task.h"
#include "records/attachmentscatalog.h"
#include "records/attachmentsstuff.h"
#include "records/rlmessage.h"
#include "settings/textstrings.h"
#include "records/messagekeys.h"

namespace mainwindow {

namespace {

QString field(RLmessage& m, const QString& key) { return m.defined(key) ? m.get(key).toString() : QString(); }

// A boolean preference's text; empty is the default.
bool prefOn(const QString& text, bool byDefault) {
    if (text.isEmpty()) return byDefault;
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

// The quoted message under its separator line.
QString quoteBlock(RLmessage& m) {
    QString header =
        TextStrings::GTsub(TextStrings::quoteHeaderTemplate, field(m, QStringLiteral("date")).toDouble(), true);
    const int f = header.indexOf(QLatin1String("$F"));
    if (f >= 0) header.replace(f, 2, field(m, messageKeys::orig));
    return header + field(m, QStringLiteral("text"));
}

// The items of a forwarded message that were extracted here: the catalog's
// top-level entries whose names stay one item directly inside the
// extraction folder, in catalog order, each once.
QStringList forwardedItems(RLmessage& m) {
    QStringList out;
    if (!m.defined(messageKeys::encs) || !m.defined(messageKeys::encsCat)) return out;
    const auto bundle = m.get(messageKeys::encs).as<FileRef>();
    const auto catalog = m.get(messageKeys::encsCat).as<attachmentsCatalog>();
    if (!bundle || !catalog) return out;
    const QString folder = attachmentsStuff::getAttachmentFolderFromBundle(bundle->path());
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) return out;
    const QString canonicalFolder = folderInfo.canonicalFilePath();
    // The entries that exist, whatever "count" claims: no entry lies beyond
    // the catalog's own keys.
    bool isNumber = false;
    const qlonglong claimed = catalog->text(QStringLiteral("count")).toLongLong(&isNumber);
    const int64_t count = isNumber && claimed > 0 ? std::min<int64_t>(claimed, catalog->size()) : 0;
    for (int64_t i = 0; i < count; ++i) {
        const QString k = QString::number(i);
        if (catalog->has(QStringLiteral("folderID") + k)) continue;  // inside an attached folder
        const QString name = catalog->getFileName(k);
        if (!attachmentsStuff::isSafeName(name)) continue;
        // The item must resolve to a direct child of the folder (a link out of it is refused).
        const QString resolved = QFileInfo(folder + QLatin1Char('/') + name).canonicalFilePath();
        if (resolved.isEmpty() || QFileInfo(resolved).absolutePath() != canonicalFolder) continue;
        if (!out.contains(resolved)) out << resolved;
        platform::syncYield();
    }
    return out;
}

}  // namespace

QString composeArea::makeReplyForwardSubject(int row, const QString& prefix) {
    QString subject = host_.list.cell(row, 4);
    if (subject.left(prefix.size()).compare(prefix, Qt::CaseInsensitive) != 0) subject = prefix + subject;
    return subject + QLatin1Char('\r');
}

void composeArea::clearOutBoxToText(const QString& text) {
    fields_.outBox->setText(text);
    outBoxIsTemplateFill_ = false;
    clearOutBox_();
}

void composeArea::doReply(int row) {
    const auto option = [this] { return bool(host_.desktop.keyboardModifiers() & Qt::AltModifier); };
    const bool optionDown = option();
    const QString subject = makeReplyForwardSubject(row, QStringLiteral("Re: "));
    std::shared_ptr<RLmessage> message = host_.list.getRowMessage(row);
    const bool quote = prefOn(host_.app.prefText(QStringLiteral("copyOnReply")), false) != optionDown;
    clearOutBoxToText(quote && message ? subject + quoteBlock(*message) : subject);
    KVdestsListBoxHandler* h = destsHandler();
    if (h) h->clearAllSelections();
    fields_.outBox->setSelection(int(subject.size()), 0);
    if (!message) return;
    replyingToID_ = field(*message, QStringLiteral("id"));
    if (!h) return;
    h->selectDest(field(*message, messageKeys::orig), 1, -1);
    if (prefOn(host_.app.prefText(QStringLiteral("replyToAll")), true) != option()) {
        list to;
        listPtr cc;
        message->getToCCDestNames(to, cc);
        const QString me = host_.app.myName();
        for (const Value& v : to.a) {
            const QString name = v.toString();
            if (name.compare(me, Qt::CaseInsensitive) != 0) h->selectDest(name, 1, -1);
            platform::syncYield();
        }
        if (cc)
            for (const Value& v : cc->a) {
                h->selectDest(v.toString(), 2, -1);
                platform::syncYield();
            }
    }
    replyingDests_ = h->getCurrentSelections();
}

void composeArea::doForward(int row) {
    const QString subject = makeReplyForwardSubject(row, QStringLiteral("Fwd:  "));
    std::shared_ptr<RLmessage> message = host_.list.getRowMessage(row);
    if (outBoxKeyStrokes_ > 0)
        if (KVdestsListBoxHandler* h = destsHandler()) h->clearAllSelections();
    clearOutBoxToText(message ? subject + quoteBlock(*message) : subject);
    fields_.outBox->setSelection(int(subject.size()), 0);
    if (message && host_.list.hasEnc(row))
        for (const QString& item : forwardedItems(*message)) attachmentsAdd(item);
}

}  // namespace mainwindow
