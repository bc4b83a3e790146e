// What the main window needs of the application: the messenger's stores and
// commands, the folder names and the general preferences. The application
// implements it; tests hand in an in-memory fake.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "desk/messageheader.h"
#include "records/deliverystatus.h"
#include "records/sendrequest.h"
#include "settings/textattributes.h"

class KVfolders;
class KVgroups;
class KVtemplates;
class QImage;
class QWidget;
class RLattacher;
class RLdestinationList;
class RLenvelope;
class RLmessage;
class RLtransferProgressInterface;

namespace mainwindow {

class WindowMain;

// One search through the main window's messages (the tool windows' find
// state behind a small face): it walks the folders from the window's
// current position and selects what it finds.
class messageFind {
public:
    virtual ~messageFind() = default;
    // The text searched for, offered again by the next Find.
    virtual QString searchString() const = 0;
    // A new search from the current position; done(false) when nothing matched.
    virtual void find(int direction, std::function<void(bool)> done) = 0;
    // Steps past the last match and searches on.
    virtual void findAgain(int direction, std::function<void(bool)> done) = 0;
    // Moves the search on to the next folder in the direction and shows it.
    virtual void nextFolder(int direction) = 0;
};

// One walk over the stored envelopes, on the key list as it was when the walk
// began. A step may give no envelope (a key whose value is not an envelope).
class envelopeWalk {
public:
    virtual ~envelopeWalk() = default;
    // False at the end; otherwise true, with the next key's envelope or none.
    virtual bool nextEnvelope(std::shared_ptr<RLenvelope>& envelope) = 0;
};

class mainServices {
public:
    virtual ~mainServices() = default;

    // The messenger.
    virtual std::unique_ptr<envelopeWalk> iterateEnvelopes() = 0;
    virtual bool amServer() = 0;
    virtual std::shared_ptr<RLenvelope> getEnvelope(const QString& id) = 0;
    // Stores the envelope under its id (written through to disk).
    virtual void putEnvelope(const std::shared_ptr<RLenvelope>& envelope) = 0;
    virtual std::shared_ptr<RLmessage> getMessage(const QString& id) = 0;
    // A count that moves with every write and deletion in the envelope store
    // (the list's rows are current while it stands); none where the store
    // keeps no such count, and then nothing is kept between loads.
    virtual std::optional<uint64_t> envelopeChanges() { return std::nullopt; }
    // The messages getMessage will be asked for next, in that order: they
    // may be read beside the loop meanwhile.
    virtual void readMessagesAhead(const QStringList& /*ids*/) {}
    // Whether getMessage(id) answers without waiting for those readers,
    // once they have been waited for up to waitMicroseconds.
    virtual bool messageAtHand(const QString& /*id*/, int64_t /*waitMicroseconds*/) { return true; }
    virtual void setMessageStatus(const QString& id, deliveryStatus status) = 0;
    virtual void abortMessageSend(const QString& id) = 0;
    virtual void deleteMessages(const QStringList& ids, bool returnPending, const QString& reason) = 0;
    // While the value is held, the store keeps the ids of deletions in its
    // journal from one deleteMessages to the next and empties it once, when
    // the last holder lets go: a deletion of ids stored in parts. What it
    // reads of those messages is read beside the loop meanwhile.
    virtual std::shared_ptr<void> holdDeletions(const QStringList& /*ids*/) { return nullptr; }
    // Runs the store writes as one group: they are in place when it returns,
    // and their syncs go with the store's next batch, off the loop.
    virtual void writeTogether(const std::function<void()>& writes) { writes(); }
    virtual void deleteFolder(int32_t folderID) = 0;

    // The folder registry: "All", "In", "Sent", "Trash", user folders; empty when unknown.
    virtual QString getFolderName(int32_t folderID) = 0;

    // The general preferences (text of a key, set with listeners told, save).
    virtual QString prefText(const QString& key) = 0;
    virtual void setPref(const QString& key, int32_t value) = 0;
    virtual void savePrefs() = 0;

    // The application's log.
    virtual void logLine(const QString& line) = 0;

    // ---- What the window's commands and events ask of the application.
    // Each has a harmless default (nothing happens, or the cautious answer)
    // so that a partial host still builds; the application gives the real ones.

    // A stored text style ("styleHeader", "styleWebLink", "stylePrintBody"...).
    virtual TextAttributes prefStyle(const QString& key) { return TextAttributes(); }
    // The user's own name (the node's).
    virtual QString myName() { return QString(); }
    // Forms of dates and times in message headers.
    virtual QLocale locale() { return QLocale::system(); }
    // The header of a message (the same text wherever a message is shown,
    // saved, printed or searched); the default builds it from the envelope
    // store and myName.
    virtual QString makeMessageHeader(const QString& id, const QString& kind, const QString& from, const QString& to,
                                      const QString& cc, const QString& bcc, const QDateTime& date, bool shortDate,
                                      const QString& attachmentNames);
    // The number of user folders in the folder registry.
    virtual int32_t userFolderCount() { return 0; }
    // The inactivity lock's count starts again (a user command ran).
    virtual void resetInactivity() {}
    // Whether the application is quitting (the main window closes only then).
    virtual bool isQuitting() { return false; }
    // Hides the whole application (the main window's close box).
    virtual void hideApplication() {}
    // The messenger's deletion of a folder's old mail (0 hours: all before now).
    virtual void deleteMailOlderThan(int32_t hours, int32_t folder) {}
    // The messenger's network scan.
    virtual bool hasMessenger() { return true; }
    virtual bool scanInProgress() { return false; }
    virtual void scanNetwork() {}
    // The confirmation dialog with "Don't show again" (which turns the Boolean
    // preference off); true on OK.
    virtual bool confirm(const QString& prefKey, const QString& message) { return false; }
    // The Find dialog: true on OK with the text replaced.
    virtual bool askFindText(QString& text) { return false; }
    // A new search of the window's messages for the text.
    virtual std::unique_ptr<messageFind> newFind(const QString& searchText, WindowMain& window) { return nullptr; }
    // The administrator-code dialog, which checks the code itself; true
    // when the user confirmed a matching code. The window never sees the code.
    virtual bool askAdminCode() { return false; }
    // A new administration window, open; none when it can't be made.
    virtual QWidget* openAdminWindow() { return nullptr; }
    // Brings a window forward through the hiding handler.
    virtual void showWindow(QWidget* window) {}

    // Composing and folders. A window made without the destination list
    // composes nothing.
    // Hands a message to the messenger and returns at once. The attacher
    // must be kept until the message has been built from it.
    virtual void send(sendRequest request) {}
    virtual std::shared_ptr<RLdestinationList> destinations() { return nullptr; }
    // The groups, templates and folder stores: every host gives them, and
    // they outlive the window.
    virtual KVgroups& groups() = 0;
    virtual KVtemplates& templates() = 0;
    virtual KVfolders& folders() = 0;
    // The groups and templates editors.
    virtual void doEditGroups() {}
    virtual void doEditTemplates() {}

private:
    // The date texts the default header keeps between headers.
    messageHeader::headerDates headerDates_;
};

}  // namespace mainwindow
