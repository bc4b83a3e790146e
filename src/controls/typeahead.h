// The completion hint beside the recipients list: what the user has typed
// (knownText) followed by the rest of the guessed name (guessText) in grey.
// The owner writes both texts and calls update(); clear() empties them.
#pragma once

#include <QString>
#include <QWidget>

namespace controls {

class typeAhead : public QWidget {
    Q_OBJECT
public:
    explicit typeAhead(QWidget* parent = nullptr);

    QString knownText;
    QString guessText;

    // Empties both texts and redraws, background only.
    void clear();

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace controls
