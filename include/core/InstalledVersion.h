// The installation's version record, read when the configuration loads.
#pragma once

#include "core/AppConfig.h"

// The version the client runs as: the one the program was built as, or a
// later one that the installation's version record names. A setup that
// installs a client writes that record (the attribute "ver" of "version" in
// ver.xml beside the program, "major.minor.build.revision"), so that the
// client knows what was installed: the updater then does not offer it
// again, and the what's-new prompt announces it once. A record that is
// missing, does not read as four numbers in their ranges, or names an older
// version leaves the built one.
AppVersion InstalledClientVersion(const CString& recordFile, const AppVersion& built);
