// What the list editors take from the application: the desktop services, the
// clock, the pictures, the stores they edit, the screen grabber of the icon
// capture and the user names of the recipient lists. The application builds
// one and hands it to the editors' open commands.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <type_traits>

#include "foundation/betastuff.h"
#include "foundation/preferences.h"
#include "settings/kvflickbacks.h"
#include "settings/kvgroups.h"
#include "settings/kvtemplates.h"
#include "settings/rlautoreplies.h"

namespace platform {
class Clock;
class Desktop;
class ScreenGrabber;
}  // namespace platform
namespace builtin {
class builtinResources;
}
namespace controls {
class destsListBox;
}
class RLdestinationList;

namespace editors {

// A recipients list: a destsListBox filled with the known users' names,
// whose chosen rows (selected, or checked in check-box mode) are read and set
// by name. The main window's recipients controller implements it; until then
// nodeDestsChooser does over the names of the destination list.
class destsChooser {
public:
    virtual ~destsChooser() = default;
    // The names of the chosen rows, in list order, joined by ";"; empty when none.
    virtual QString getCurrentSelections() = 0;
    // Chooses exactly the rows whose names are among the ";"-separated names
    // (letter case ignored); names without a row are ignored.
    virtual void setCurrentSelections(const QString& names) = 0;
    virtual void clearAllSelections() = 0;
    // Chooses every row.
    virtual void chooseAll() = 0;
    virtual int rowCount() = 0;
    // Stops following the destination list.
    virtual void cleanup() = 0;
    // Called after every change of the chosen rows, by the user or the program.
    std::function<void()> changed;
};

struct destsListOptions {
    bool checkBoxes = false;     // rows with check boxes (else several rows can be selected)
    bool includeHidden = false;  // also the users marked hidden
};

// The users' names in the order the lists show them.
using userNamesFn = std::function<QStringList(bool includeHidden)>;
// Makes the controller of a recipients list.
using destsChooserFactory =
    std::function<std::unique_ptr<destsChooser>(controls::destsListBox& box, destsListOptions options)>;

// Every known user of the destination list, sorted by name, or by last name
// while sortByLastName() holds; the users marked hidden ("h") only with includeHidden.
userNamesFn namesFromDestinationList(std::shared_ptr<RLdestinationList> list, std::function<bool()> sortByLastName);

// The plain controller: fills the box once with the names and keeps the
// chosen rows in the box's selection or check boxes.
std::unique_ptr<destsChooser> makeNodeDestsChooser(controls::destsListBox& box, destsListOptions options,
                                                   const userNamesFn& names);

class WindowPreferencesOrdered;
class WindowGroups;

struct editorServices {
    platform::Desktop& desktop;
    platform::Clock& clock;
    builtin::builtinResources& pictures;
    platform::ScreenGrabber& grabber;
    preferencesPtr winStates;
    KVflickbacksPtr flickbacks;
    RLautoRepliesPtr autoReplies;
    KVtemplatesPtr templates;
    KVgroupsPtr groups;
    userNamesFn userNames;
    // The recipients controller of the template dialog and the groups editor;
    // unset: makeNodeDestsChooser over userNames.
    destsChooserFactory destsChoosers;

    std::unique_ptr<destsChooser> makeDestsChooser(controls::destsListBox& box, destsListOptions options) const {
        return destsChoosers ? destsChoosers(box, options) : makeNodeDestsChooser(box, options, userNames);
    }
    // The group mark and the capture cursor, drawn for Kavimo.
    static QImage groupsPicture();
    static QCursor grabCursor();
    // The mail icon (a white 16 x 16 square when the picture is missing).
    QImage iconMail() const;
};

// The application's open editors, each empty while its kind is not being edited.
struct openEditors {
    QPointer<WindowPreferencesOrdered> editTemplatesWin;
    QPointer<WindowPreferencesOrdered> editFlickbacksWin;
    QPointer<WindowPreferencesOrdered> editAutoRepliesWin;
    QPointer<WindowGroups> theWindowGroups;
};

// The open commands: show and raise the open editor of the kind, or make a
// new one and keep it in its slot. The slot is emptied when the editor closes.
WindowPreferencesOrdered* doEditFlickbacks(editorServices& services, openEditors& open);
WindowPreferencesOrdered* doEditAutoReplies(editorServices& services, openEditors& open);
WindowPreferencesOrdered* doEditTemplates(editorServices& services, openEditors& open);
WindowGroups* doEditGroups(editorServices& services, openEditors& open);

// Calls f with the arguments when it takes them, else with none.
template <class F, class... A>
void callWithOrWithout(const F& f, A&&... args) {
    if constexpr (std::is_invocable_v<const F&, A...>)
        f(std::forward<A>(args)...);
    else
        f();
}

// A slot that hands a failure to the exception reporter under the tag (the
// event loop calls it).
template <class F>
auto guarded(const char* tag, F f) {
    return [tag, f](auto&&... args) {
        betaStuff::guard(QString::fromLatin1(tag), [&] { callWithOrWithout(f, args...); });
    };
}

// Shows a window and brings it to the front.
void showAndRaise(QWidget* w);

}  // namespace editors
