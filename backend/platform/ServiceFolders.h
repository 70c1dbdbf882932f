#pragma once

#include "Folder.h"

#include <QString>
#include <QStringList>

namespace platform {

// Where the service keeps its files, whoever talks to it: its program folder
// is the folder of its own executable (where the launcher found it), its data
// folder the fixed /run/corvashelm, made by the service for its own user alone.
class ServiceFolders {
public:
    static QString dataFolderParent(); // "/run"
    static QString dataFolderName();   // "corvashelm"
    static QString dataFolderPath();
    // The folder of this process's executable; empty when the kernel names none.
    static QString programFolderPath();

    // The program folder, checked to hold this very executable.
    static Folder openProgramFolder(QString* error);
    // The data folder, made private to this user; `emptied`: what an earlier
    // start left there goes, except the files of keptAcrossStarts(). What
    // could not be removed is named in error; the folder is open all the same.
    static Folder openDataFolder(bool emptied, QString* error);
    // The resolver file that the DNS repair replaced: kept for the administrator.
    static QString savedResolvConfName();
    static QStringList keptAcrossStarts();
};

} // namespace platform
