// An in-memory stand-in for the application's services of the main window:
// envelopes in store order, messages, folder names, preferences, real
// groups, templates and folder stores, and a record of every messenger
// command the window gives.
#pragma once

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <vector>

#include "builtin/builtinresources.h"
#include "mainwindow/mainservices.h"
#include "platform/clock.h"
#include "records/rlenvelope.h"
#include "records/rlenvelopedelivery.h"
#include "records/rlmessage.h"
#include "settings/kvfolders.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplates.h"

namespace mainwindowtest {

class fakeServices : public mainwindow::mainServices {
public:
    struct walk : mainwindow::envelopeWalk {
        fakeServices* owner;
        QStringList keys;
        int at = 0;
        bool nextEnvelope(std::shared_ptr<RLenvelope>& envelope) override {
            if (at >= keys.size()) return false;
            const QString key = keys[at++];
            envelope = owner->envelopes.count(key) ? owner->envelopes[key] : nullptr;
            return true;
        }
    };

    std::unique_ptr<mainwindow::envelopeWalk> iterateEnvelopes() override {
        ++walks;
        auto w = std::make_unique<walk>();
        w->owner = this;
        w->keys = order;
        return w;
    }
    std::optional<uint64_t> envelopeChanges() override {
        return countChanges ? std::optional<uint64_t>(changes) : std::nullopt;
    }
    bool amServer() override {
        ++amServerCalls;
        return server;
    }
    std::shared_ptr<RLenvelope> getEnvelope(const QString& id) override {
        auto it = envelopes.find(id);
        return it == envelopes.end() ? nullptr : it->second;
    }
    void putEnvelope(const std::shared_ptr<RLenvelope>& e) override {
        if (!envelopes.count(e->id)) order.append(e->id);
        envelopes[e->id] = e;
        ++puts;
        ++changes;
        if (onWrite) onWrite();
    }
    void writeTogether(const std::function<void()>& writes) override {
        ++writeGroups;
        const bool outer = std::exchange(inGroup, true);
        writes();
        inGroup = outer;
    }
    std::shared_ptr<RLmessage> getMessage(const QString& id) override {
        auto it = messages.find(id);
        return it == messages.end() ? nullptr : it->second;
    }
    void readMessagesAhead(const QStringList& ids) override { readAhead << ids.join(QLatin1Char(',')); }
    bool messageAtHand(const QString& id, int64_t waitMicroseconds) override {
        atHandAsked << QStringLiteral("%1 %2").arg(id).arg(waitMicroseconds);
        return !notAtHand.contains(id);
    }
    void setMessageStatus(const QString& id, deliveryStatus status) override {
        calls << QStringLiteral("setMessageStatus %1 %2").arg(id, deliveryStatusText(status));
        if (auto e = getEnvelope(id); e && e->status != status && e->status != deliveryStatus::sending) {
            e->status = status;
            ++changes;
        }
        if (onWrite) onWrite();
    }
    void abortMessageSend(const QString& id) override { calls << QStringLiteral("abortMessageSend %1").arg(id); }
    void deleteMessages(const QStringList& ids, bool returnPending, const QString& reason) override {
        calls << QStringLiteral("deleteMessages %1 %2 %3")
                     .arg(ids.join(QLatin1Char(',')), returnPending ? "true" : "false", reason);
        if (onWrite)
            for (qsizetype i = 0; i < ids.size(); ++i) onWrite();
    }
    // Holds of the deletion journal taken and not let go yet.
    std::shared_ptr<int> deletionHolds = std::make_shared<int>(0);
    std::shared_ptr<void> holdDeletions(const QStringList& /*ids*/) override {
        ++*deletionHolds;
        return std::shared_ptr<void>(nullptr, [holds = deletionHolds](void*) { --*holds; });
    }
    void deleteFolder(int32_t folderID) override { calls << QStringLiteral("deleteFolder %1").arg(folderID); }
    QString getFolderName(int32_t id) override { return folderNames.value(id); }
    QString prefText(const QString& key) override { return prefs.value(key); }
    void setPref(const QString& key, int32_t value) override { prefs[key] = QString::number(value); }
    void savePrefs() override { ++prefSaves; }
    void logLine(const QString& line) override { log << line; }
    KVgroups& groups() override { return *makeStores().groupsStore; }
    KVtemplates& templates() override { return *makeStores().templatesStore; }
    KVfolders& folders() override { return *makeStores().foldersStore; }

    // Makes the stores a test didn't hand in, in a temporary folder of the
    // fake's own, as the program makes them in its data folder.
    fakeServices& makeStores() {
        if (groupsStore && templatesStore && foldersStore) return *this;
        if (!storeFolder) storeFolder = std::make_unique<QTemporaryDir>();
        const auto noWindow = []() -> settingsMainWindow* { return nullptr; };
        if (!groupsStore) groupsStore = KVgroups::create(storeFolder->path(), noWindow);
        if (!templatesStore) templatesStore = KVtemplates::create(storeFolder->path(), storePictures, noWindow);
        if (!foldersStore) foldersStore = KVfolders::create(storeFolder->path(), storeClock);
        return *this;
    }

    // Files an envelope in store order.
    std::shared_ptr<RLenvelope> add(const QString& id, int32_t folder, double date, const QString& subject = "s",
                                    const QString& status = "0", const QString& who = "ann") {
        auto e = std::make_shared<RLenvelope>(id, who, date, subject, folder, false);
        e->setStatusText(status);
        e->enclosures = -1;
        putEnvelope(e);
        return e;
    }

    bool server = false;
    // Whether the store counts its changes (envelopeChanges), and the count.
    bool countChanges = false;
    uint64_t changes = 0;
    int walks = 0;  // of iterateEnvelopes
    QMap<int, QString> folderNames{{0, "All"}, {1, "In"}, {2, "Sent"}, {3, "Trash"}, {4, "Work"}, {5, "Delete"}};
    int amServerCalls = 0;
    int puts = 0;
    // Runs at each write (a put, a status, each message deleted); writeGroups counts the
    // groups asked for, inGroup tells whether one is open.
    std::function<void()> onWrite;
    int writeGroups = 0;
    bool inGroup = false;
    int prefSaves = 0;
    QStringList order;
    std::map<QString, std::shared_ptr<RLenvelope>> envelopes;
    std::map<QString, std::shared_ptr<RLmessage>> messages;
    QStringList calls;
    QStringList readAhead;    // each request's ids, joined
    QSet<QString> notAtHand;  // messages the readers ahead have not read yet
    QStringList atHandAsked;  // "id wait" of each messageAtHand
    QStringList log;
    QMap<QString, QString> prefs{{"colWwho", "120"}, {"colwFolder", "90"}, {"colwDate", "120"}};
    std::unique_ptr<QTemporaryDir> storeFolder;
    builtin::builtinResources storePictures;
    platform::FakeClock storeClock;
    KVgroupsPtr groupsStore;
    KVtemplatesPtr templatesStore;
    KVfoldersPtr foldersStore;
};

}  // namespace mainwindowtest
