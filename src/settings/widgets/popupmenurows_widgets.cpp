#include "settings/widgets/popupmenurows_widgets.h"
