/*
 * Filters a line edit through a validator that checks the whole resulting text on each edit; Qt
 * drops an edit the validator calls Invalid.
 */
#include "tools/keycheckfield.h"

#include <QValidator>

#include "platform/alerts.h"

namespace tools {

namespace {
class charFilter : public QValidator {
public:
    charFilter(platform::Desktop& desktop, bool exclude, QString chars, QObject* parent)
        : QValidator(parent), desktop_(desktop), exclude_(exclude), chars_(std::move(chars)) {}
    State validate(QString& input, int&) const override {
        for (QChar c : input) {
            // One test serves both rules: with "/" listed, "a/b" is refused when excluding, and
            // "a" is refused otherwise.
            if (chars_.contains(c) == exclude_) {
                desktop_.beep();
                return Invalid;
            }
        }
        return Acceptable;
    }

private:
    platform::Desktop& desktop_;
    bool exclude_;
    QString chars_;
};
}  // namespace

keyCheckField::keyCheckField(platform::Desktop& desktop, QWidget* parent) : QLineEdit(parent), desktop_(desktop) {}

void keyCheckField::init(bool excludeTheChr, const QString& importantCharactersString) {
    // The field is the validator's parent and so deletes it.
    setValidator(new charFilter(desktop_, excludeTheChr, importantCharactersString, this));
}

}  // namespace tools
