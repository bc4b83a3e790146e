// One message template: a text for the compose area, its recipients (user
// names joined by ";", or a group) and a 16 x 16 icon.
#pragma once

#include <QImage>
#include <QString>
#include <memory>

#include "foundation/serializable.h"

class KVtemplate : public Serializable {
public:
    static inline const QString typeTag = QStringLiteral("template");

    KVtemplate() = default;
    KVtemplate(QString body, QString destinations, QString group, QImage picture)
        : body(std::move(body)),
          destinations(std::move(destinations)),
          group(std::move(group)),
          picture(std::move(picture)) {}

    // Three string lines (body, destinations, group), then the icon as 1536
    // hexadecimal digits when there is one.
    QByteArray serialize() override;
    QString type() const override { return typeTag; }
    // Reads the text form. The icon is taken only when exactly 1536
    // hexadecimal digits follow the third line (a CR LF after them allowed);
    // anything else leaves the template without a picture and is logged.
    bool unserialize(const QByteArray& text) override;

    // The maker the record factory uses for the tag "template".
    static SerializablePtr makeEmpty() { return std::make_shared<KVtemplate>(); }

    QString body;          // lines end in a single CR
    QString destinations;  // user names joined by ";"
    QString group;         // a group's name ("All" for everybody); wins over destinations
    QImage picture;        // null for none
};
using KVtemplatePtr = std::shared_ptr<KVtemplate>;
