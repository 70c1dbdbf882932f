#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QTcpSocket;

// A handler of one control command: it reads the request's arguments, acts on
// the current controller and writes exactly one reply with the request's tag.
using CommandHandler = void (*)(QTcpSocket* socket, const QStringList& arguments,
                                const QString& tag);

// The twelve commands by name (exact, case-sensitive), built once.
const QHash<QString, CommandHandler>& commandHandlers();

// The server and cluster texts of "ZMR_SET_SERVERS_LIST": split at every
// "<<<>>>", empty pieces skipped.
QStringList splitListText(const QString& text);
