#pragma once

#include "platform/Settings.h"

// The program's own settings domain, named after its bundle identifier:
// what the window keeps (tab, Songs folder, frame, recent documents) and
// the catalogue's trust state.
Settings::Domain programSettingsDomain();
