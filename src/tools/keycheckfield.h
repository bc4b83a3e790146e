// A one-line field that filters typed and pasted text against a character
// list, beeping at what it refuses. It stands where the undoable filtering
// field of the editing controls goes, with the same init rule, so that the
// dialogs here can take that field in its place.
#pragma once

#include <QLineEdit>

namespace platform {
class Desktop;
}

namespace tools {

class keyCheckField : public QLineEdit {
    Q_OBJECT
public:
    keyCheckField(platform::Desktop& desktop, QWidget* parent = nullptr);

    // excludeTheChr true: every listed character is refused. False: only the
    // listed characters are taken. A key or paste holding a refused character
    // inserts nothing and beeps.
    void init(bool excludeTheChr, const QString& importantCharactersString);

private:
    platform::Desktop& desktop_;
};

}  // namespace tools
