// Shared pieces of the attachment well tests: bundles made by the attacher in
// a temporary folder, a scripted drop target and a scripted save dialog.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

#include "widgets/attachmentwell.h"
#include "common/testutil.h"
#include "foundation/fileutilities.h"
#include "platform/alerts.h"
#include "platform/clock.h"
#include "records/attachmentsstuff.h"
#include "records/extractionregistry.h"
#include "records/rlattacher.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace welltest {

inline void makeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    testutil::writeFile(path, bytes);
}

// A received bundle: its file, its catalog and its extraction folder.
struct Bundle {
    QString bundle;
    attachmentsCatalogPtr catalog;
    QString folder;
};

// A drop target in place of the platform's drag: records what it was given
// and moves, copies or refuses the files.
struct ScriptedDropTarget : RLwellDragger {
    enum class Mode { Move, Copy, Refuse } mode = Mode::Move;
    QString into;  // the folder the files are dropped in
    QList<QList<QUrl>> drags;
    std::function<void()> during;  // runs while the drag is on
    Qt::DropAction drag(QWidget*, std::unique_ptr<QMimeData> data, const QPixmap& picture) override {
        drags << data->urls();
        if (during) during();
        EXPECT_FALSE(picture.isNull());
        if (mode == Mode::Refuse) return Qt::IgnoreAction;
        for (const QUrl& url : data->urls()) {
            const QString from = url.toLocalFile();
            const QString to = QDir(into).filePath(QFileInfo(from).fileName());
            if (mode == Mode::Move) fileUtilities::fileUtilsMoveFileOrFolder(from, to);
            else fileUtilities::fileUtilsCopyFileOrFolder(from, to);
        }
        return mode == Mode::Move ? Qt::MoveAction : Qt::CopyAction;
    }
};

struct WellFixture : ::testing::Test {
    platform::ScopedFakeClock clock;
    platform::ScopedFakeDesktop desk;
    QTemporaryDir dir;
    ScriptedDropTarget target;
    RLextractionRegistry registry;
    QImage placeholder;
    // The save dialog: every proposed name, and the answer ("" cancels).
    QStringList asked;
    std::function<QString(const QString&)> answer;
    fileUtilities::ScopedSaveDialog saveDialog{[this](const QString& name, const QString& type) {
        EXPECT_EQ(type, "special/any");
        asked << name;
        return answer(name);
    }};

    void SetUp() override {
        placeholder = QImage(16, 16, QImage::Format_ARGB32);
        placeholder.fill(QColor(0, 0, 255));
        QDir().mkpath(path("dest"));
        target.into = path("dest");
        answer = [this](const QString& name) { return path("dest/" + name); };
    }
    QString path(const QString& rel) const { return dir.filePath(rel); }
    RLwellServices services() { return RLwellServices{clock.fake, desk.fake, target, &placeholder, &registry}; }

    // Bundles the items under src/<name> (files "f:<name>", folders "d:<name>"
    // with three files each) and, when extract is true, unpacks the bundle.
    Bundle bundle(const QString& name, const QStringList& items, bool extract = true) {
        RLattacher attacher;
        for (const QString& item : items) {
            const QString p = path("src/" + name + "/" + item.mid(2));
            if (item.startsWith("d:"))
                for (int i = 1; i <= 3; ++i) makeFile(p + "/inner" + QString::number(i), "inside");
            else makeFile(p, "data of " + item.toUtf8());
            attacher.add(p);
        }
        auto made = attacher.bundleAttachments(path("attachments"), false, "none");
        EXPECT_NE(made, nullptr);
        if (!made) return {};
        Bundle b{made->bundle->path(), made->catalog,
                 attachmentsStuff::getAttachmentFolderFromBundle(made->bundle->path())};
        if (extract) attachmentsStuff::detachFilesFromBundle(b.catalog, b.bundle, b.folder);
        return b;
    }

    // Runs virtual time in 10-ms steps, letting posted resumptions run.
    void run(int64_t ms) {
        for (int64_t t = 0; t < ms; t += 10) {
            clock.fake.advance(10);
            testutil::pumpEvents(3);
        }
    }
    static QString shotPath(const QString& name) { return QCoreApplication::applicationDirPath() + "/" + name; }
};

}  // namespace welltest
