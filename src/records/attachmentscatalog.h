// The attachment catalog as a message carries it, the finished attachment set
// that a message takes its bundle from, and where a bundle's extraction
// folder lies. Only what the message, envelope and delivery records use is
// here; building catalogs and bundles and extracting them live with the
// attachment code.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "foundation/serializable.h"
#include "foundation/value.h"

class attachmentsCatalog : public Serializable {
public:
    attachmentsCatalog() = default;

    // Text form: key "." value pairs joined by ":", nothing escaped.
    QByteArray serialize() override;
    // Replaces the catalog by the pairs of the text; a piece without "." is
    // dropped. Always true.
    bool unserialize(const QByteArray& text) override;
    QString type() const override { return QStringLiteral("attachmentsCatalog"); }

    Dictionary catalog;
    bool missingFile = false;
};
using attachmentsCatalogPtr = std::shared_ptr<attachmentsCatalog>;

// A finished attachment set: the bundle file and its catalog.
class RLattachments {
public:
    RLattachments(std::shared_ptr<FileRef> bundle, attachmentsCatalogPtr catalog)
        : bundle(std::move(bundle)), catalog(std::move(catalog)) {}
    std::shared_ptr<FileRef> bundle;
    attachmentsCatalogPtr catalog;
};

namespace attachmentsStuff {
// The folder beside the bundle named after it plus "f"; neither tested nor made.
QString getAttachmentFolderFromBundle(const QString& bundlePath);
}  // namespace attachmentsStuff
