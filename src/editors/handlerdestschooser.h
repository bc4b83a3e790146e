// The recipients controller of the main window's lists serving the editors'
// recipients lists: a destsChooser over an RLdestsListBoxHandler, which keeps
// the list in step with the destination list while the editor is open. Lists
// with check boxes or with the hidden users (the groups editor) keep the
// plain chooser over the destination list's names, made again whenever users
// arrive, leave or change.
#pragma once

#include "editors/editorservices.h"
#include "node/rldestinationlist.h"

namespace editors {

// The factory for editorServices::destsChoosers. sortByLastName and
// showOnOff give the general settings at the moment a list is made.
destsChooserFactory handlerDestsChoosers(RLdestinationListPtr list, std::function<bool()> sortByLastName,
                                         std::function<bool()> showOnOff);

}  // namespace editors
