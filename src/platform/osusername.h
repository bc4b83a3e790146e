// The name of the user logged in to the system, as the account database
// gives it.
#pragma once

#include <QString>

namespace OSuserName {
// The full name of the current user: the first comma-separated field of the
// account's GECOS entry, else the login name; empty when neither is known.
QString OSUserName();
// The rule itself, for one account entry.
QString fullNameOf(const QByteArray& gecos, const QByteArray& login);
}  // namespace OSuserName
